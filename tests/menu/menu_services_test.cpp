/*
 * Runs three services against a fake back office and a real database: the photo cache that turns a
 * web path into a local file, the push that sends a locally stored sort order later, and the dot
 * that shows whether the server answers. Timeouts and repeat intervals run on the fixture's clock,
 * which a test moves by hand, while network traffic still needs real event loop time. So a test
 * first waits until the request has reached the server, then advances the clock, then waits for
 * the outcome. Order pushes depend on a dirty flag in the settings, which decides whether anything
 * is sent.
 */
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>

#include "features/home/screen/server_health_widget.h"
#include "menu_catalog_support.h"
#include "tables/category_table.h"
#include "tables/product_table.h"

using Reply = FakeBackOffice::Reply;

// ---- the photo cache -------------------------------------------------------------------

using PhotoCacheTest = MenuCatalogTest;

// Lets a test look at a download while it is still running, which waitTask would block. The
// pointers are written after the call has returned, so their targets must outlive the task. The
// flag is set last: once it is true, the result is already in place.
QCoro::Task<void> cacheIntoForTest(QString path, std::optional<QString>* result, bool* done) {
  *result = co_await PhotoCache::instance().cacheFromWebPath(path);
  *done = true;
}

// The folder comes from the size segment of the path, and a path without one falls back to
// signage: uploads/menu/thumbs/a.png ends as photos/photo/a.png, while uploads/menu/d.png and the
// bare e.png both end in photos/signage.
TEST_F(PhotoCacheTest, EachWebPathLandsInItsSizeFolderOnce) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"uploads/menu/thumbs/a.png", "photo"},
      {"uploads/menu/grid/b.png", "grid"},
      {"uploads/menu/mini/c.png", "mini"},
      {"uploads/menu/d.png", "signage"},
      {"e.png", "signage"},
  };
  for (const auto& c : cases) {
    const QString path = QString::fromUtf8(c.path);
    server.route(QLatin1Char('/') + path, Reply::picture(QStringLiteral("bytes of ") + path));
    // The log is emptied per case so that the counts below speak of this path alone.
    server.clearLog();
    const std::optional<QString> file = waitTask(PhotoCache::instance().cacheFromWebPath(path));
    ASSERT_TRUE(file) << c.path;
    EXPECT_EQ(*file, QDir::toNativeSeparators(dir.filePath(QStringLiteral("photos/%1/%2").arg(QString::fromUtf8(c.folder), path.section('/', -1)))));
    QFile stored(*file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), FakeBackOffice::pictureBytes(QStringLiteral("bytes of ") + path));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().fullPath, QLatin1Char('/') + path);  // under the assets base URL
    // Pictures are fetched without the header that carries the API login.
    EXPECT_FALSE(server.requests().first().hasHeader("bearerAuth"));
    // once cached, no second download
    EXPECT_EQ(waitTask(PhotoCache::instance().cacheFromWebPath(path)), file);
    EXPECT_EQ(server.requests().size(), 1);
  }
}

// A path with a host of its own is requested as it stands, not appended to the assets base. The
// remaining cases show which inputs yield no file.
TEST_F(PhotoCacheTest, FullAddressesFailuresAndUnsafeNames) {
  server.route(QStringLiteral("/elsewhere/f.png"), Reply::picture(QStringLiteral("full")));
  EXPECT_TRUE(waitTask(PhotoCache::instance().cacheFromWebPath(server.origin() + QStringLiteral("/elsewhere/f.png"))));
  EXPECT_EQ(server.requests().last().fullPath, "/elsewhere/f.png");

  // An answer can succeed and still carry no bytes; it must count as a failure, or an empty file
  // would be served from the cache from then on.
  server.route(QStringLiteral("/empty.png"), Reply::text(QString()));
  // The last three end in something that cannot name a file: nothing after the slash, the parent
  // folder, and a name with a drive prefix.
  const struct {
    const char* name;
    std::optional<QString> path;
  } none[] = {
      {"absent", std::nullopt},
      {"blank", QStringLiteral("   ")},
      {"not on the server", QStringLiteral("uploads/none.png")},
      {"empty body", QStringLiteral("empty.png")},
      {"a folder, not a file", QStringLiteral("uploads/menu/")},
      {"a parent folder", QStringLiteral("uploads/..")},
      {"a drive", QStringLiteral("c:evil.png")},
  };
  for (const auto& c : none) EXPECT_EQ(waitTask(PhotoCache::instance().cacheFromWebPath(c.path)), std::nullopt) << c.name;
  // A failed download must leave no file behind, because an existing file is taken as a finished
  // one.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("photos/signage/none.png"))));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("photos/signage/empty.png"))));

  // a name with backslashes stays inside its folder
  server.route(QStringLiteral("/..\\..\\escape.png"), Reply::picture(QStringLiteral("x")));
  // Backslashes count as separators too, so the part after the last one, escape.png, becomes the
  // name. With only the slash as separator the whole string would be the name and could climb out
  // of the folder on Windows.
  const auto file = waitTask(PhotoCache::instance().cacheFromWebPath(QStringLiteral("..\\..\\escape.png")));
  ASSERT_TRUE(file);
  EXPECT_EQ(QDir::fromNativeSeparators(*file), dir.filePath(QStringLiteral("photos/signage/escape.png")));
}

TEST_F(PhotoCacheTest, ADownloadGivesUpAfterThirtySeconds) {
  server.route(QStringLiteral("/slow.png"), Reply::neverAnswers());
  bool done = false;
  // Starts with a value so that the empty result at the end proves the coroutine wrote it.
  std::optional<QString> result = QStringLiteral("unset");
  QCoro::Task<void> task = cacheIntoForTest(QStringLiteral("slow.png"), &result, &done);
  // The clock may move only after the request has arrived; otherwise the time could pass before
  // the download's own limit has begun.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("/slow.png")).size() == 1; }, 10000));
  clock.advance(29000);
  // Gives a timer that fell due at 29 s the chance to fire, so that the check after it means
  // something.
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  // 29000 + 1000 ms reaches exactly the 30 s limit.
  clock.advance(1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  EXPECT_EQ(result, std::nullopt);
}

TEST_F(PhotoCacheTest, ASlowDownloadThatKeepsSendingIsSaved) {
  // 45 s in all, a part every second: the 30 s are a silence limit, not a limit on the whole
  QString label;
  // 4500 letters running through a to z, long enough to be cut into 45 parts.
  for (int i = 0; i < 45 * 100; ++i) label.append(QChar('a' + i % 26));
  const QByteArray picture = FakeBackOffice::pictureBytes(label);
  // With fewer bytes than parts, some parts would be empty and would not break the silence.
  ASSERT_GE(picture.size(), 45);
  server.route(QStringLiteral("/long.png"), Reply::inChunks(picture, 45));
  bool done = false;
  std::optional<QString> result;
  QCoro::Task<void> task = cacheIntoForTest(QStringLiteral("long.png"), &result, &done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("/long.png")).size() == 1; }, 10000));
  // One second passes before each part, so the silence never comes near 30 s although the sum
  // reaches 45 s. The loop stops early if the download ends, which leaves a failure to the checks
  // below.
  for (int part = 0; part < 45 && !done; ++part) {
    QTest::qWait(20);  // the headers or the part before reached the client
    clock.advance(1000);
    server.sendChunk(QStringLiteral("/long.png"));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  ASSERT_TRUE(result);
  QFile stored(*result);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  // Comparing all bytes shows that the parts were joined in order and none was lost.
  EXPECT_EQ(stored.readAll(), picture);
}

// ---- the later push of a local order ---------------------------------------------------

class SortOrderPushTest : public MenuCatalogTest {
 protected:
  // Runs one push to its end, so the flag and the request log can be read right after it.
  void push(bool products) {
    waitTask(products ? SortOrderPush::flushProductSortOrder(*db, api, busyMark)
                      : SortOrderPush::flushCategorySortOrder(*db, api, busyMark));
  }
  ApiProvider api;
  QList<bool> busy;
  // Records each busy signal in order. It captures the fixture, which outlives the pushes because
  // push waits for them.
  SortOrderPush::BusyMark busyMark = [this](bool on) { busy.append(on); };
};

// The two pushes differ in what they send. Products go out with their stored sortorder, here 2 and
// 0. Categories go out with their position after sorting: stored values 5 for id 3 and 1 for id 4
// become 1 and 0.
TEST_F(SortOrderPushTest, OnlyADirtyFlagSendsTheWholeStoredOrder) {
  installMenuRoutes(server, std::make_shared<FakeMenu>());
  addProduct(1, 3, QStringLiteral("a"), 2);
  addProduct(2, 4, QStringLiteral("b"), 0);
  waitTask(categories::upsertServerCategory(*db, {3, QStringLiteral("C"), std::nullopt, 5}));
  waitTask(categories::upsertServerCategory(*db, {4, QStringLiteral("D"), std::nullopt, 1}));
  // no flag, or "0": nothing happens
  push(true);
  waitTask(SettingRows(*db).create(SettingNames::categorySortDirty, QStringLiteral("0")));
  push(false);
  // Without a set flag the push returns before it raises the busy mark, not just before the
  // request.
  EXPECT_EQ(server.requests().size(), 0);
  EXPECT_TRUE(busy.isEmpty());

  waitTask(SortOrderPush::markDirty(*db, SettingNames::productSortDirty));
  waitTask(SortOrderPush::markDirty(*db, SettingNames::categorySortDirty));
  push(true);
  push(false);
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu/changeSortOrder")).first().json(),
            (Json{{"menues", Json::array({{{"id", 1}, {"sortorder", 2}}, {{"id", 2}, {"sortorder", 0}}})}}));
  EXPECT_EQ(server.requestsTo(QStringLiteral("category/changeSortOrder")).first().json(),
            (Json{{"categories", Json::array({{{"id", 4}, {"new_sortorder", 0}}, {{"id", 3}, {"new_sortorder", 1}}})}}));
  // An accepted push writes "0" rather than leaving the mark, so the next push sends nothing.
  EXPECT_EQ(flag(SettingNames::productSortDirty), "0");
  EXPECT_EQ(flag(SettingNames::categorySortDirty), "0");
  // One on and off pair per push, the product push first.
  EXPECT_EQ(busy, (QList<bool>{true, false, true, false}));
  EXPECT_TRUE(log().contains("Product sort order synced (2 items)"));
  EXPECT_TRUE(log().contains("Category sort order synced (2 items)"));
}

// The flag means that the server is still owed an order. A refused request must keep it for the
// next attempt, while a table without rows has nothing to send and settles the debt without a
// request.
TEST_F(SortOrderPushTest, AFailureKeepsTheFlagAndAnEmptyTableClearsIt) {
  addProduct(1, 3, QStringLiteral("a"), 2);
  waitTask(SortOrderPush::markDirty(*db, SettingNames::productSortDirty));
  server.route(QStringLiteral("menu/changeSortOrder"), Reply::json({{"message", "down"}}, 503));
  push(true);
  EXPECT_EQ(flag(SettingNames::productSortDirty), "1");
  EXPECT_TRUE(log().contains("Product sort order sync failed: Exception: HTTP 503"));

  waitTask(products::deleteAll(*db));
  server.clearLog();
  push(true);
  EXPECT_EQ(server.requests().size(), 0);
  EXPECT_EQ(flag(SettingNames::productSortDirty), "0");
}

// Clearing the flag after a successful answer must not wipe out a mark set in the meantime, or the
// newer order would never be sent.
TEST_F(SortOrderPushTest, AnOrderStoredWhileAPushIsOnItsWayStaysMarked) {
  addProduct(1, 3, QStringLiteral("a"), 0);
  waitTask(SortOrderPush::markDirty(*db, SettingNames::productSortDirty));
  // the server answers only after a new reorder failed and marked the flag again
  server.route(QStringLiteral("menu/changeSortOrder"), [this](const FakeBackOffice::Request&) {
    // Started without waiting, because the handler has to return its answer; the write runs
    // alongside the push that is waiting for it.
    StateHolder::launch(SortOrderPush::markDirty(*db, SettingNames::productSortDirty));
    return Reply::json({{"message", "ok"}});
  });
  push(true);
  // The launched write may still be queued when the push returns, so it is finished before the
  // flag is read.
  drain(db->connection());
  EXPECT_EQ(flag(SettingNames::productSortDirty), "1");
  push(true);
  EXPECT_EQ(flag(SettingNames::productSortDirty), "1");  // marked again by the route: still owed
  // This answer no longer marks the flag, so the next push is the first that can clear it.
  server.route(QStringLiteral("menu/changeSortOrder"), Reply::json({{"message", "ok"}}));
  push(true);
  EXPECT_EQ(flag(SettingNames::productSortDirty), "0");
}

// ---- the server status dot -------------------------------------------------------------

class ServerHealthTest : public MenuCatalogTest {
 protected:
  // Creating the widget starts the first check by itself. The 30000 ms are the interval between
  // checks that the tests below step through.
  std::unique_ptr<ServerHealthWidget> dot() {
    return std::make_unique<ServerHealthWidget>(server.url(QStringLiteral("/up")), 30000, 16);
  }
  bool checked(ServerHealthWidget& w) {
    return QTest::qWaitFor([&] { return !w.isChecking(); }, 10000);
  }
  // Counts the checks that reached the server, answered or not.
  qsizetype asked() const { return server.requestsTo(QStringLiteral("/up")).size(); }
};

// The status decides, not the body: plain text with a success status is online, while a 503 and a
// dropped connection are both offline.
TEST_F(ServerHealthTest, TheAnswerSetsTheColourAndTheTooltip) {
  const struct {
    Reply reply;
    bool online;
  } cases[] = {{Reply::json({{"status", "up"}}), true}, {Reply::text(QStringLiteral("anything")), true},
               {Reply::json({}, 503), false}, {Reply::dropped(), false}};
  for (const auto& c : cases) {
    server.script(QStringLiteral("/up"), c.reply);
    auto w = dot();
    // Read before the event loop runs again, so the first answer cannot have arrived yet.
    EXPECT_TRUE(w->isChecking());
    EXPECT_EQ(w->tooltipText(), "Checking server...");
    ASSERT_TRUE(checked(*w));
    EXPECT_EQ(w->isOnline(), c.online);
    // The fixture's clock stands at 14:05:09 and is not moved here; the later tests add their own
    // steps to it.
    EXPECT_EQ(w->lastChecked(), "14:05:09");
    EXPECT_EQ(w->tooltipText(), QString(c.online ? "Server is online" : "Server is offline") + " (Last checked: 14:05:09)");
    EXPECT_EQ(w->toolTip(), w->tooltipText());
  }
  EXPECT_FALSE(server.requestsTo(QStringLiteral("/up")).first().hasHeader("bearerAuth"));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/up")).first().method, "GET");
}

TEST_F(ServerHealthTest, NoReplyWithinTenSecondsIsOffline) {
  server.route(QStringLiteral("/up"), Reply::neverAnswers());
  auto w = dot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 1; }, 10000));
  // One millisecond short of the limit the check must still be open; the next step completes 10000
  // ms.
  clock.advance(9999);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->isChecking());
  clock.advance(1);
  ASSERT_TRUE(checked(*w));
  EXPECT_FALSE(w->isOnline());
  // The moment of giving up is shown, not the start: 14:05:09 plus 10 s.
  EXPECT_EQ(w->lastChecked(), "14:05:19");
}

// The interval keeps running after a failed check, so the dot recovers without a tap once the
// server answers again.
TEST_F(ServerHealthTest, ChecksRepeatEveryIntervalAndOnATap) {
  server.route(QStringLiteral("/up"), Reply::json({}, 503));
  auto w = dot();
  ASSERT_TRUE(checked(*w));
  EXPECT_FALSE(w->isOnline());
  server.route(QStringLiteral("/up"), Reply::json({}));
  clock.advance(30000);
  // Waits for the colour rather than for the end of a check, since the widget is not checking at
  // the moment the clock moves.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->isOnline(); }, 10000));
  EXPECT_EQ(asked(), 2);
  EXPECT_EQ(w->lastChecked(), "14:05:39");

  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Delivered synchronously, so the new check has begun when the call returns.
  QCoreApplication::sendEvent(w.get(), &press);
  EXPECT_TRUE(w->isChecking());
  ASSERT_TRUE(checked(*w));
  EXPECT_EQ(asked(), 3);

  // gone while a check waits: nothing more happens and the timer stops
  server.route(QStringLiteral("/up"), Reply::neverAnswers());
  clock.advance(30000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 4; }, 10000));
  // Destroys the widget while the fourth request is unanswered. Neither the pending reply nor the
  // timer may touch it afterwards; two further intervals pass and the count stays at 4.
  w.reset();
  clock.advance(60000);
  QCoreApplication::processEvents();
  EXPECT_EQ(asked(), 4);
}

TEST_F(ServerHealthTest, TimeIsWrittenWithTwoDigitsEach) {
  EXPECT_EQ(ServerHealthWidget::formatTime(QDateTime(QDate(2025, 1, 2), QTime(9, 5, 30))), "09:05:30");
  EXPECT_EQ(ServerHealthWidget::formatTime(QDateTime(QDate(2025, 1, 2), QTime(23, 59, 0))), "23:59:00");
}
