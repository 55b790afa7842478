/*
 * Covers the photo library from the server's catalogue to files on disk. The repository reads the
 * catalogue page by page and replaces the stored one only when the whole read has succeeded;
 * search then works on the stored rows. The cache separately fetches picture files by size and
 * name, or by web path, and keeps them under the photos folder. Tests steer the server either
 * through the fake library, whose version and photos they change, or through scripted pages that
 * are answered in order.
 */
#include <QDir>
#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "features/photo_Library/repository/photo_repository.h"
#include "features/photo_Library/service/photo_cache.h"
#include "menu_catalog_support.h"
#include "support/fake_back_office/menu_editor_routes.h"

namespace {

using PhotoReply = FakeBackOffice::Reply;

// Keeps the order of the photos, so comparing the ids also checks the sorting.
std::vector<qint64> idsOfPhotos(const std::vector<Photo>& photos) {
  std::vector<qint64> ids;
  for (const Photo& p : photos) ids.push_back(p.id);
  return ids;
}

// `photos` is a vector: a braced list of one Json would be a copy of it for one compiler and an
// array of it for another.
Json catalogPage(const std::vector<Json>& photos, bool more, Json folders = Json::array(), Json version = "v2") {
  return Json{{"status", true},
              {"data", {{"catalog_version", version}, {"unchanged", false}, {"folders", folders}, {"photos", Json(photos)}, {"has_more", more}}}};
}

// The file name follows from the id, 10 giving p10.png. The folder is a Json value so that a test
// can pass null for a photo without one.
Json photoEntry(int id, const char* title = "", const char* tags = "", Json folder = 1) {
  return Json{{"id", id}, {"folder_id", folder}, {"file_name", "p" + std::to_string(id) + ".png"}, {"title", title}, {"tags", tags}};
}

// A real picture, small.
QByteArray tinyPng() {
  // Encoded by Qt itself, so the bytes pass a check that they really are a picture, which made up
  // text would not.
  QByteArray bytes;
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "png");
  return bytes;
}

// Every file under `root`, relative to it.
QStringList filesUnder(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
  // The iterator promises no order; sorting makes the list comparable.
  files.sort();
  return files;
}

}  // namespace

class PhotoCatalogTest : public MenuCatalogTest {
 protected:
  // The base comes first, since the server and the database used below are ready only after it. A
  // page size of 2 spreads the library's six photos over three pages, so a plain refresh already
  // exercises the paging.
  void SetUp() override {
    MenuCatalogTest::SetUp();
    library = installPhotoLibraryRoutes(server);
    library->pageSize = 2;
    repo = std::make_unique<PhotoRepository>(db.get());
  }
  std::optional<QString> storedVersion() { return Storage().getStorageSync(StorageKeys::photoCatalogVersion); }
  qsizetype photoPosts() const { return server.requestsTo(QStringLiteral("photos")).size(); }
  // No folder and an empty query match all photos, returned with the highest id first.
  std::vector<qint64> storedIds() { return idsOfPhotos(waitTask(repo->search(std::nullopt, QString()))); }

  std::shared_ptr<FakePhotoLibrary> library;
  std::unique_ptr<PhotoRepository> repo;
};

// The stored version travels as "since" and lets the server say that nothing has changed. It
// belongs to the first page alone; the later pages send it empty.
TEST_F(PhotoCatalogTest, RefreshReadsEveryPageAndStoresTheVersion) {
  waitTask(repo->refresh());
  EXPECT_EQ(storedIds(), (std::vector<qint64>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(waitTask(repo->folders()).size(), 3u);
  EXPECT_EQ(storedVersion(), QStringLiteral("1"));
  const auto sent = server.requestsTo(QStringLiteral("photos"));
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(sent[0].json(), (Json{{"since", ""}, {"page", 1}}));
  EXPECT_EQ(sent[2].json(), (Json{{"since", ""}, {"page", 3}}));

  // with a stored version only page 1 says it; an unchanged catalogue writes nothing
  library->version = "2";
  // Five photos still need three pages of two. The removed one must vanish locally as well,
  // because a refresh replaces the catalogue instead of merging into it.
  library->photos.erase(library->photos.begin());
  server.clearLog();
  waitTask(repo->refresh());
  const auto again = server.requestsTo(QStringLiteral("photos"));
  ASSERT_EQ(again.size(), 3);
  EXPECT_EQ(again[0].json(), (Json{{"since", "1"}, {"page", 1}}));
  EXPECT_EQ(again[1].json(), (Json{{"since", ""}, {"page", 2}}));
  EXPECT_EQ(storedIds(), (std::vector<qint64>{6, 5, 4, 3, 2}));
  EXPECT_EQ(storedVersion(), QStringLiteral("2"));
  // The version is still "2", the same as the stored one, so the emptied list is not taken over.
  library->photos.clear();
  waitTask(repo->refresh());
  EXPECT_EQ(storedIds(), (std::vector<qint64>{6, 5, 4, 3, 2}));
}

// A refresh is all or nothing: pages already read are dropped when a later one fails, and the
// version stays too. Were the version stored without its photos, the next refresh could be told
// that nothing changed and the gap would remain.
TEST_F(PhotoCatalogTest, AnyFailureOnTheWayWritesNothing) {
  waitTask(repo->refresh());
  const std::vector<qint64> before = storedIds();
  // The pages are served in the listed order, one per request. In the cases with two pages the
  // first is good, so the failure comes when photo 10 has already been read.
  struct Case {
    const char* name;
    std::vector<PhotoReply> pages;
  } cases[] = {
      {"page 2 fails", {PhotoReply::json(catalogPage({photoEntry(10)}, true)), PhotoReply::json({{"message", "down"}}, 500)}},
      {"page 2 has no status", {PhotoReply::json(catalogPage({photoEntry(10)}, true)), PhotoReply::json(Json{{"data", {}}})}},
      {"status 1 is not true", {PhotoReply::json(Json{{"status", 1}, {"data", catalogPage({photoEntry(10)}, false)["data"]}})}},
      {"photos is no list", {PhotoReply::json(Json{{"status", true}, {"data", {{"photos", "x"}}}})}},
      {"two photos with one id", {PhotoReply::json(catalogPage({photoEntry(10), photoEntry(10)}, false))}},
      {"page 2 is a web page", {PhotoReply::json(catalogPage({photoEntry(10)}, true)), PhotoReply::text("<html>")}},
      {"unchanged", {PhotoReply::json(Json{{"status", true}, {"data", {{"unchanged", true}, {"catalog_version", "v9"}}}})}},
  };
  for (const Case& c : cases) {
    for (const PhotoReply& page : c.pages) server.script(QStringLiteral("photos"), page);
    waitTask(repo->refresh());
    // Photo 10 appears in most of the cases and must not show up here, nor may "v9" from the
    // unchanged answer become the stored version.
    EXPECT_EQ(storedIds(), before) << c.name;
    EXPECT_EQ(storedVersion(), QStringLiteral("1")) << c.name;
  }
  goOffline();
  waitTask(repo->refresh());
  EXPECT_EQ(storedIds(), before);
}

// Photos are gathered from both pages, but folders are taken from page 1, so "Late" on page 2 is
// ignored.
TEST_F(PhotoCatalogTest, OnlyTheFirstPagesFoldersAndTheLastVersionCount) {
  waitTask(Storage().saveStorage(QStringLiteral("old"), StorageKeys::photoCatalogVersion));
  server.script(QStringLiteral("photos"),
                PhotoReply::json(catalogPage({photoEntry(1)}, true, Json::array({{{"id", 1}, {"name", "Mains"}}}), "a")));
  // The null version on the last page also overrides the "a" of the first: neither is stored and
  // "old" remains.
  server.script(QStringLiteral("photos"),
                PhotoReply::json(catalogPage({photoEntry(2)}, false, Json::array({{{"id", 2}, {"name", "Late"}}}), nullptr)));
  waitTask(repo->refresh());
  const std::vector<PhotoFolder> folders = waitTask(repo->folders());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].name, "Mains");
  EXPECT_EQ(storedIds(), (std::vector<qint64>{2, 1}));
  EXPECT_EQ(storedVersion(), QStringLiteral("old"));  // the last page named no version
  EXPECT_EQ(server.requestsTo(QStringLiteral("photos"))[0].json()["since"], "old");
}

// Guards against a server that claims more pages forever. Reaching the limit counts as a failure,
// so nothing of what was read is stored.
TEST_F(PhotoCatalogTest, AServerThatNeverEndsIsLeftAfterThePageLimit) {
  int served = 0;
  server.route(QStringLiteral("photos"), [&served](const FakeBackOffice::Request&) {
    ++served;
    // A new id per page keeps duplicates from ending the refresh before the limit does.
    return PhotoReply::json(catalogPage({photoEntry(served)}, true));
  });
  waitTask(repo->refresh());
  EXPECT_EQ(served, PhotoRepository::kPageLimit);
  EXPECT_TRUE(storedIds().empty());
  EXPECT_TRUE(log().contains(QStringLiteral("Photo catalog refresh stopped after 1000 pages")));
}

// The words may be spread over title and tags. For "red wine", photo 1 has red in the title and
// wine in the tags, photo 3 the other way round, photo 4 both in the title; photo 2 lacks wine.
// Extra spaces between the words do not matter.
TEST_F(PhotoCatalogTest, SearchNarrowsByFolderAndWords) {
  await(photo_library::replaceCatalog(*db, {},
                                      {photo_library::photoFromCatalog(photoEntry(1, "Red sauce", "wine")),
                                       photo_library::photoFromCatalog(photoEntry(2, "Red sauce", "")),
                                       photo_library::photoFromCatalog(photoEntry(3, "Wine glass", "red", 2)),
                                       photo_library::photoFromCatalog(photoEntry(4, "Red wine", "", nullptr))}));
  struct Case {
    std::optional<qint64> folder;
    const char* query;
    std::vector<qint64> expected;
  } cases[] = {{std::nullopt, "  red   wine ", {4, 3, 1}},
               {1, "red wine", {1}},
               {std::nullopt, "", {4, 3, 2, 1}},
               {2, "", {3}},
               {7, "", {}}};
  // Photo 4 has no folder and so turns up only when no folder is asked for. Folder 7 does not
  // exist and gives an empty list, not an error.
  for (const Case& c : cases)
    EXPECT_EQ(idsOfPhotos(waitTask(repo->search(c.folder, QString::fromUtf8(c.query)))), c.expected) << c.query;
  EXPECT_EQ(waitTask(repo->byId(3))->title, "Wine glass");
  // An unknown id gives an empty optional, which callers must check before use.
  EXPECT_FALSE(waitTask(repo->byId(9)).has_value());
}

// The path returned is the same whether the file was just downloaded or already there, so callers
// need not tell the two apart.
TEST_F(PhotoCatalogTest, ACachedFileMakesNoRequest) {
  PhotoCache& cache = PhotoCache::instance();
  const auto first = waitTask(cache.ensure(PhotoSize::grid, QStringLiteral("stock_cake.png")));
  ASSERT_TRUE(first);
  EXPECT_EQ(QDir::fromNativeSeparators(*first), dir.path() + QStringLiteral("/photos/grid/stock_cake.png"));
  EXPECT_FALSE(QImage(*first).isNull());
  EXPECT_EQ(waitTask(cache.ensure(PhotoSize::grid, QStringLiteral("stock_cake.png"))), first);
  // Looks the name up without being told a size and finds the grid copy.
  EXPECT_EQ(waitTask(cache.cached(QStringLiteral("stock_cake.png"))), first);
  EXPECT_EQ(waitTask(cache.cached(QStringLiteral("stock_lemonade.png"))), std::nullopt);
  const auto sent = server.requestsTo(QStringLiteral("/assets/uploaded_image/menu/grid/stock_cake.png"));
  // Three calls asked for the cake, and one download served them all.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_FALSE(sent[0].hasHeader("Authorization"));  // the API's headers stay with the API
  EXPECT_FALSE(sent[0].hasHeader("bearerAuth"));
  // a missing file and an empty name give nothing
  EXPECT_EQ(waitTask(cache.ensure(PhotoSize::grid, QStringLiteral("missing.png"))), std::nullopt);
  EXPECT_EQ(waitTask(cache.ensure(PhotoSize::grid, QString())), std::nullopt);
  // The failed download left no file that a later call would take for the picture.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("photos/grid/missing.png"))));
}

// The size segment picks the local folder, but the request keeps the path as given. Blanks around
// the path are cut off first, a full address keeps its host, and a name without folders is asked
// for at the root and stored as signage.
TEST_F(PhotoCatalogTest, WebPathsPickTheirSizeAndAddress) {
  PhotoCache& cache = PhotoCache::instance();
  struct Case {
    QString path;
    const char* folder;
    QString requested;
  } cases[] = {
      {QStringLiteral("assets/uploaded_image/menu/thumbs/stock_burger.png"), "photo",
       QStringLiteral("/assets/uploaded_image/menu/thumbs/stock_burger.png")},
      {QStringLiteral(" assets/uploaded_image/menu/mini/stock_burger.png "), "mini",
       QStringLiteral("/assets/uploaded_image/menu/mini/stock_burger.png")},
      {server.origin() + QStringLiteral("/assets/uploaded_image/menu/grid/stock_burger.png"), "grid",
       QStringLiteral("/assets/uploaded_image/menu/grid/stock_burger.png")},
      {QStringLiteral("stock_cheeseburger.png"), "signage", QStringLiteral("/stock_cheeseburger.png")},
  };
  server.route(QStringLiteral("/stock_cheeseburger.png"), PhotoReply::png(tinyPng()));
  for (const Case& c : cases) {
    // Emptied per case, so a single request is expected each time. The burger is not served from
    // an earlier case, because each size has its own folder.
    server.clearLog();
    const auto file = waitTask(cache.cacheFromWebPath(c.path));
    ASSERT_TRUE(file) << c.path.toStdString();
    EXPECT_EQ(QDir::fromNativeSeparators(*file), dir.path() + QStringLiteral("/photos/") + QLatin1String(c.folder) +
                                                     QLatin1Char('/') + QFileInfo(c.path.trimmed()).fileName());
    ASSERT_EQ(server.requests().size(), 1) << c.path.toStdString();
    EXPECT_EQ(server.requests()[0].path, c.requested);
  }
  EXPECT_EQ(waitTask(cache.cacheFromWebPath(QStringLiteral("  "))), std::nullopt);
}

// Here the name is given as a file name and must be one already, so anything with a separator is
// refused outright. A web path is treated differently: its last part is cut out first, and only
// that part has to be a plain name.
TEST_F(PhotoCatalogTest, NamesThatAreNoPlainFileNamesAreRefused) {
  PhotoCache& cache = PhotoCache::instance();
  const QString outside = QFileInfo(dir.path()).dir().filePath(QStringLiteral("x"));
  const QStringList names = {QStringLiteral("../../x"), QStringLiteral(".."), QStringLiteral("a\\..\\x"),
                             QStringLiteral("C:evil.png"), QStringLiteral("bad\nname.png"), QStringLiteral("/etc/x")};
  for (const QString& name : names) {
    // The server would answer for these names, so an empty result comes from the refusal and not
    // from a missing picture.
    server.route(QStringLiteral("/assets/uploaded_image/menu/") + name, PhotoReply::text("bytes"));
    EXPECT_EQ(waitTask(cache.ensure(PhotoSize::signage, name)), std::nullopt) << name.toStdString();
  }
  EXPECT_EQ(waitTask(cache.cacheFromWebPath(QStringLiteral("menu/.."))), std::nullopt);
  EXPECT_EQ(waitTask(cache.cacheFromWebPath(QStringLiteral("menu/bad\tname.png"))), std::nullopt);
  // Refused before any request goes out, not merely before the file is written.
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(filesUnder(dir.filePath(QStringLiteral("photos"))).isEmpty());
  EXPECT_FALSE(QFile::exists(outside));
  EXPECT_TRUE(log().contains(QStringLiteral("PhotoCache: refused the file name \"../../x\"")));
}

// While a download runs, a second call for the same file joins it. Two separate ones would fetch
// the picture twice and write to the same target.
TEST_F(PhotoCatalogTest, TwoRequestsForOneFileShareOneDownload) {
  PhotoCache& cache = PhotoCache::instance();
  const QString path = QStringLiteral("/assets/uploaded_image/menu/stock_cake.png");
  // The answer is held back so that the second call surely comes while the first is still waiting.
  server.hold(path);
  std::optional<QString> first;
  std::optional<QString> second;
  bool firstDone = false;
  bool secondDone = false;
  // The references live in the lambda object, not in the coroutine, so the lambda has to stay
  // alive until its task is done; a named local takes care of that.
  auto one = [&]() -> QCoro::Task<void> {
    QCoro::Task<std::optional<QString>> fetch = cache.ensure(PhotoSize::signage, QStringLiteral("stock_cake.png"));
    first = co_await std::move(fetch);
    firstDone = true;
  };
  auto two = [&]() -> QCoro::Task<void> {
    QCoro::Task<std::optional<QString>> fetch = cache.ensure(PhotoSize::signage, QStringLiteral("stock_cake.png"));
    second = co_await std::move(fetch);
    secondDone = true;
  };
  // QCoro tasks start at once, so both calls are under way before the event loop runs.
  QCoro::Task<void> a = one();
  QCoro::Task<void> b = two();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(path) == 1; }, 10000));
  server.release(path);
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone && secondDone; }, 10000));
  // Checked again at the end, because a second request could also have come after the first was
  // released.
  EXPECT_EQ(server.requestsTo(path).size(), 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  // A single entry also shows that no temporary file is left beside the picture.
  EXPECT_EQ(filesUnder(dir.filePath(QStringLiteral("photos"))), QStringList{QStringLiteral("signage/stock_cake.png")});
}

// Two different reasons to turn a reply away: too many bytes, and content that is no picture. Both
// ways into the cache have to apply them.
TEST_F(PhotoCatalogTest, APhotoPastTheLimitOrAPageThatIsNoPictureIsNeverKept) {
  PhotoCache& cache = PhotoCache::instance();
  // Five times the limit, so a reader that stopped only at the end would be far past the bound
  // checked below.
  constexpr qint64 kHuge = 320ll * 1024 * 1024;
  constexpr qint64 kLimit = 64ll * 1024 * 1024;
  // The huge replies begin like a real picture, so it is their size that must get them refused.
  const QByteArray pngStart = tinyPng();
  // What a network with a login page sends in place of the picture; kept, it would stand in the
  // cache as the photo.
  const PhotoReply portal =
      PhotoReply::text(QStringLiteral("<html><body>Sign in to use the Wi-Fi</body></html>")).withHeader("Content-Type", "text/html");
  struct Case {
    const char* name;
    PhotoReply reply;
    bool fromMenu;  // a web path of the menu; else a library photo
  } cases[] = {
      {"huge photo with its length", PhotoReply::streamed(pngStart, kHuge, true), false},
      {"huge photo without a length", PhotoReply::streamed(pngStart, kHuge, false), true},
      {"captive portal page", portal, false},
      {"captive portal page for the menu", portal, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name per case, so no result can come from a file or a download of the case before.
    const QString name = QStringLiteral("stock_big_%1.png").arg(++n);
    server.route(QStringLiteral("/assets/uploaded_image/menu/") + name, c.reply);
    // The counter runs on over all cases, so the difference is what counts.
    const qint64 before = server.streamedBytes();
    const auto file = c.fromMenu ? waitTask(cache.cacheFromWebPath(QStringLiteral("assets/uploaded_image/menu/") + name))
                                 : waitTask(cache.ensure(PhotoSize::signage, name));
    EXPECT_EQ(file, std::nullopt);
    EXPECT_TRUE(filesUnder(dir.filePath(QStringLiteral("photos"))).isEmpty())
        << filesUnder(dir.filePath(QStringLiteral("photos"))).join(',').toStdString();
    // stopped near the limit, never read whole
    EXPECT_LE(server.streamedBytes() - before, kLimit + 16 * 1024 * 1024);
  }
  // a real picture still comes in
  EXPECT_TRUE(waitTask(cache.ensure(PhotoSize::signage, QStringLiteral("stock_cake.png"))).has_value());
}
