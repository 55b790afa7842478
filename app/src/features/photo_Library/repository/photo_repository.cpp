/*
 * Mirrors the server's photo catalogue in local tables. refresh() posts for page after page, has
 * readPage() turn each reply into records and gathers them in memory; only after the last page
 * does it replace the tables and then store the catalogue version. Searches and the other reads
 * use the local tables alone.
 */
#include "features/photo_Library/repository/photo_repository.h"

#include "enviroment/enviroment.h"
#include "services/app_log.h"
#include "services/data_util.h"
#include "services/db_helper.h"
#include "services/storage.h"
#include "tables/app_database.h"

namespace {

using Json = nlohmann::ordered_json;

// An absent or null list reads as empty; anything else that is no list makes the page unreadable.
const Json& listOf(const Json& data, const char* key) {
  // Static because a reference to it is returned, which must outlast the call.
  static const Json empty = Json::array();
  const Json* list = DataUtil::member(data, key);
  if (!list || list->is_null()) return empty;
  if (!list->is_array()) throw PhotoRepository::UnreadableCatalog{};
  return *list;
}

}  // namespace

// The address is held as a function, so it is worked out again for each page requested.
PhotoRepository::PhotoRepository(AppDatabase* db)
    : db_(db ? *db : DbHelper::instance().database()),
      url_([] { return Enviroment::endpointUrl(QStringLiteral("END_POINT_PHOTOS"), QStringLiteral("photos")); }) {}

PhotoRepository::CatalogPage PhotoRepository::readPage(const ApiReply& reply, bool withFolders) {
  CatalogPage read;
  const Json* status = DataUtil::member(reply.data, "status");
  // Only the JSON value true counts; the text "true" or the number 1 leaves the page unusable.
  if (reply.statusCode != 200 || !status || *status != Json(true)) return read;
  const Json* data = DataUtil::member(reply.data, "data");
  if (!data || !data->is_object()) return read;
  const Json* v = DataUtil::member(*data, "catalog_version");
  read.version = v && !v->is_null() ? std::optional<QString>(DataUtil::textOf(*v)) : std::nullopt;
  const Json* unchanged = DataUtil::member(*data, "unchanged");
  // An unchanged catalogue returns with usable still false, which ends the refresh and keeps the
  // local copy.
  if (unchanged && *unchanged == Json(true)) return read;
  if (withFolders) {
    for (const Json& f : listOf(*data, "folders")) read.folders.push_back(photo_library::folderFromCatalog(f));
  }
  for (const Json& p : listOf(*data, "photos")) read.photos.push_back(photo_library::photoFromCatalog(p));
  const Json* more = DataUtil::member(*data, "has_more");
  read.hasMore = more && *more == Json(true);
  // Set last, so each early return above hands back an unusable page.
  read.usable = true;
  return read;
}

QCoro::Task<void> PhotoRepository::refresh() {
  try {
    QCoro::Task<std::optional<QString>> read = Storage().getStorage(StorageKeys::photoCatalogVersion);
    const std::optional<QString> stored = co_await std::move(read);
    std::vector<PhotoFolder> folderList;
    std::vector<Photo> photoList;
    std::optional<QString> version;
    int page = 1;
    for (;; ++page) {
      // Pages 1 to 1000 are requested. If page 1000 still reports more, the refresh ends here and
      // what was gathered is dropped.
      if (page > kPageLimit) {
        dd(QStringLiteral("Photo catalog refresh stopped after %1 pages; nothing written").arg(kPageLimit));
        co_return;
      }
      Json body = Json::object();
      // The stored version goes out with page 1 only; later pages send an empty text, as page 1
      // does when nothing is stored.
      body["since"] = (page == 1 && stored ? *stored : QString()).toStdString();
      body["page"] = page;
      QCoro::Task<ApiReply> post = api_.post(url_(), body);
      const ApiReply reply = co_await std::move(post);
      CatalogPage read = readPage(reply, page == 1);
      // This holds for later pages too: if page 3 is unusable, pages 1 and 2 are dropped and the
      // old catalogue stays.
      if (!read.usable) co_return;
      // The last page's version is the one that counts. If it has none, the stored version is left
      // alone.
      version = std::move(read.version);
      for (PhotoFolder& f : read.folders) folderList.push_back(std::move(f));
      for (Photo& p : read.photos) photoList.push_back(std::move(p));
      if (!read.hasMore) break;
    }
    // The tables come before the version. If saving the version fails, the next refresh sends the
    // old one again; the other way round, a failed write would leave old tables under a new
    // version.
    QCoro::Task<> replace = photo_library::replaceCatalog(db_, std::move(folderList), std::move(photoList));
    co_await std::move(replace);
    if (version) {
      QCoro::Task<void> save = Storage().saveStorage(*version, StorageKeys::photoCatalogVersion);
      co_await std::move(save);
    }
  } catch (const PhotoRepository::UnreadableCatalog&) {
    // UnreadableCatalog is not a std::exception, so it needs a handler of its own.
    dd(QStringLiteral("Photo catalog refresh: the server's reply could not be read"));
  } catch (const std::exception& e) {
    dd(QStringLiteral("Photo catalog refresh failed: ") + QString::fromUtf8(e.what()));
  }
}

// Reads the whole photo table and filters it in memory, so the order of listPhotos() is kept.
QCoro::Task<std::vector<Photo>> PhotoRepository::search(std::optional<qint64> folderId, QString query) {
  QCoro::Task<std::vector<Photo>> read = photo_library::listPhotos(db_);
  std::vector<Photo> all = co_await std::move(read);
  std::vector<Photo> found;
  for (Photo& p : all) {
    if (folderId && p.folderId != folderId) continue;
    if (!photo_library::matchesSearch(p, query)) continue;
    found.push_back(std::move(p));
  }
  co_return found;
}

QCoro::Task<std::vector<PhotoFolder>> PhotoRepository::folders() { return photo_library::listFolders(db_); }

QCoro::Task<std::optional<Photo>> PhotoRepository::byId(qint64 id) { return photo_library::photoById(db_, id); }
