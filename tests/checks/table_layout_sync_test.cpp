/*
 * Exercises the exchange of floors and tables between the till's database and a fake back office.
 * A push sends the local rows under their local ids and records the server ids that come back; a
 * pull merges the server's lists by those server ids, keeping rows that have none unless their
 * floor goes. The fixture points the configured endpoints at the fake, whose answers come from an
 * editable layout or from replies scripted for the next request. Tests then compare the rows, the
 * requests sent and the log.
 */
#include <QDir>
#include <QFile>
#include <cstdint>
#include <limits>

#include "checks_test_support.h"
#include "enviroment/enviroment.h"
#include "features/tables/repository/restaurant_table_repository.h"
#include "features/tables/repository/table_layout_sync.h"
#include "services/app_log.h"
#include "services/store_hooks.h"
#include "support/wait_task.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/table_layout_routes.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// The layout exchange against the back-office fake, with the endpoints pointing at it.
class TableLayoutSyncTest : public ChecksFixture {
 protected:
  // The base fixture goes first because it provides the database and folder used below. The hook
  // must be in place before the environment is loaded, since the endpoint addresses are derived
  // from the SERVER_URL it answers.
  void SetUp() override {
    ChecksFixture::SetUp();
    ASSERT_TRUE(server.isListening());
    const QString base = server.baseUrl();
    // The hook outlives this method, so it holds its own copy of the address.
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
    // Stops the test here if the derived address is not the fake's; later failures would otherwise
    // look like faults of the exchange.
    ASSERT_EQ(Enviroment::tablesLayoutUrl(), server.url(QStringLiteral("tables/layout")));
    layout = installTableLayoutRoutes(server);
    logDir = dir.filePath(QStringLiteral("logs"));
    QDir().mkpath(logDir);
    savedLogDirectory = AppLogFile::directory;
    AppLogFile::directory = [folder = logDir] { return folder; };
    AppLogFile::resetForTesting();
    // Starts without floors, so floors()[0] is the first one a test adds.
    await(db->customStatement(QStringLiteral("DELETE FROM floor_table")));
  }
  void TearDown() override {
    // Waits for log writes still under way before the folder setting changes back, so they do not
    // end up in another test's log.
    AppLogFile::waitForIdle();
    AppLogFile::directory = savedLogDirectory;
    AppLogFile::resetForTesting();
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    ChecksFixture::TearDown();
  }

  // Each call makes a new TableLayoutSync, so no test depends on state kept in one object between
  // exchanges.
  bool pull() { return await(TableLayoutSync(*db, ApiProvider()).pull()); }
  bool push() { return await(TableLayoutSync(*db, ApiProvider()).push()); }
  // Ordered by local id, which lets tests address floors by the order they were added.
  std::vector<FloorTableData> floors() { return await(db->select(db->floorTable).orderBy({db->floorTable.id.asc()}).get()); }
  std::vector<RestaurantTableData> tables() { return await(RestaurantTableRepository(*db).allTables()); }
  // Without a server id the row is a local one the server has not acknowledged; with one it counts
  // as synced. Returns the local id.
  qint64 floor(const char* name, std::optional<qint64> serverId = {}) {
    return await(db->into(db->floorTable).insert(FloorTableCompanion::insert({.name = QString::fromUtf8(name), .serverId = serverId})));
  }
  qint64 table(qint64 floorId, const char* no, std::optional<qint64> serverId = {}) {
    return await(db->into(db->restaurantTable)
                     .insert(RestaurantTableCompanion::insert({.floorId = floorId, .tableNo = QString::fromUtf8(no), .serverId = serverId})));
  }
  // The check is tied to the table by tableId; that link is what keeps the table through a pull.
  void openCheckAt(qint64 tableId) {
    await(db->into(db->diningTableTable)
              .insert(DiningTableTableCompanion::insert({.tableNo = QStringLiteral("T") + QString::number(tableId), .cart = QStringLiteral("[]"), .tableId = tableId})));
  }
  QString log() {
    // Without this wait a line just logged might not be in the file yet.
    AppLogFile::waitForIdle();
    QFile f(logDir + QStringLiteral("/app_logs.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // The reply serves one pull only, so a test that pulls again scripts it again.
  void reply(const Json& body) { server.script(QStringLiteral("tables/layout"), Reply::json(body)); }

  FakeBackOffice server;
  // The fake server's own copy of the layout; editing it stands for a change made on another
  // device.
  std::shared_ptr<FakeTableLayout> layout;
  QString logDir;
  std::function<QString()> savedLogDirectory;
};

TEST_F(TableLayoutSyncTest, PushRecordsServerIdsAndPullBringsTheServersLayout) {
  const qint64 main = floor("Main");
  const qint64 patio = floor("Patio");
  const qint64 t1 = table(main, "1");
  table(patio, "P1");
  ASSERT_TRUE(push());

  Json sent = server.requestsTo(QStringLiteral("tables/layout/save")).last().json();
  EXPECT_EQ(sent["floors"][0], (Json{{"client_id", main}, {"name", "Main"}, {"sort_order", 0}}));
  // The table names its floor by the floor's local id, as neither has a server id yet. Seats,
  // shape and sizes were not set by table(), so these are the defaults of a new row.
  EXPECT_EQ(sent["tables"][0], (Json{{"client_id", t1}, {"floor_client_id", main}, {"table_no", "1"}, {"seats", 4},
                                     {"shape", "square"}, {"pos_x", 0.0}, {"pos_y", 0.0}, {"width", 96.0},
                                     {"height", 96.0}, {"rotation", 0.0}}));
  for (const auto& f : floors()) EXPECT_TRUE(f.serverId.has_value()) << f.name.toStdString();
  for (const auto& t : tables()) EXPECT_TRUE(t.serverId.has_value()) << t.tableNo.toStdString();

  // sent again, every row names its server id
  ASSERT_TRUE(push());
  sent = server.requestsTo(QStringLiteral("tables/layout/save")).last().json();
  EXPECT_EQ(sent["floors"][0]["server_id"], *floors()[0].serverId);
  EXPECT_EQ(sent["tables"][0]["server_id"], *tables()[0].serverId);

  // another device moves a table and adds one on the server; the pull merges it
  layout->tables[0]["pos_x"] = 240.5;
  layout->tables[0]["seats"] = "6";
  // The new table has no position or size and an unreadable seat count, so the merge has to fill
  // in defaults.
  layout->tables.push_back({{"id", 77}, {"floor_id", layout->floors[1]["id"]}, {"table_no", "P2"}, {"seats", "six"}, {"shape", "round"}});
  clock.setNowMs(1'900'000'000'000);
  ASSERT_TRUE(pull());
  const auto after = tables();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].id, t1);  // the same local row, updated
  EXPECT_EQ(after[0].posX, 240.5);
  EXPECT_EQ(after[0].seats, 6);
  EXPECT_EQ(after[0].updatedAt.toMSecsSinceEpoch(), 1'900'000'000'000);
  EXPECT_EQ(after[2].serverId, 77);
  // The server's floor id has been translated to the local id of the floor that carries it.
  EXPECT_EQ(after[2].floorId, patio);
  EXPECT_EQ(after[2].seats, 4);  // "six" is not a number
  EXPECT_EQ(after[2].width, 96.0);
  EXPECT_EQ(after[2].shape, QStringLiteral("round"));
}

// Covers each way a row can leave in a merge, beside the two that stay: "Mine" and its table "M"
// have no server id, so their absence from the reply means nothing.
TEST_F(TableLayoutSyncTest, PullReplacesSyncedRowsAndKeepsLocalOnes) {
  const qint64 synced = floor("Old", 10);
  const qint64 local = floor("Mine");
  table(synced, "1", 100);
  const qint64 mine = table(local, "M");
  // Synced, so it goes when the reply does not list 101, even though its floor is local and stays.
  const qint64 gone = table(local, "G", 101);
  // Never synced, but it goes too, because its floor 10 is no longer on the server.
  const qint64 orphanedByFloor = table(synced, "2");
  reply({{"type", "1"},
         {"floors", Json::array({{{"id", "11"}, {"name", "New"}, {"sort_order", 2}}})},
         {"tables", Json::array({{{"id", 102}, {"floor_id", 11}, {"table_no", "N"}},
                                 {{"id", 103}, {"floor_id", 99}, {"table_no", "nowhere"}}})}});
  ASSERT_TRUE(pull());
  std::vector<QString> names;
  for (const auto& f : floors()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Mine"), QStringLiteral("New")}));
  std::vector<QString> numbers;
  for (const auto& t : tables()) numbers.push_back(t.tableNo);
  // "nowhere" is left out: the reply has no floor 99 to put it on.
  EXPECT_EQ(numbers, (std::vector<QString>{QStringLiteral("M"), QStringLiteral("N")}));
  EXPECT_EQ(tables()[0].id, mine);
  (void)gone;
  (void)orphanedByFloor;
}

struct NoChangeCase {
  const char* name;
  Json body;
  // What pull() must return; true with no change is a valid outcome.
  bool result;
};

class PullWithoutChangeTest : public TableLayoutSyncTest, public ::testing::WithParamInterface<NoChangeCase> {};

// Replies that must leave the local layout as it is.
TEST_P(PullWithoutChangeTest, LeavesTheLayout) {
  // A synced floor and table, which a wrongly accepted empty list would delete, beside a local
  // floor.
  const qint64 f = floor("Main", 10);
  table(f, "1", 100);
  floor("Mine");
  server.script(QStringLiteral("tables/layout"), Reply::json(GetParam().body));
  const auto beforeFloors = floors();
  const auto beforeTables = tables();
  EXPECT_EQ(pull(), GetParam().result);
  EXPECT_EQ(floors(), beforeFloors);
  EXPECT_EQ(tables(), beforeTables);
}

// The type must be 1 or the text "1"; the real 1.0 is refused. Where the lists are malformed, one
// bad entry fails the whole pull before anything is stored: in floor_without_id the empty table
// list would otherwise have removed table 100.
INSTANTIATE_TEST_SUITE_P(
    Replies, PullWithoutChangeTest,
    ::testing::Values(
        // a missing list means "no change", not "the server has none"
        NoChangeCase{"no_lists", {{"type", 1}}, true},
        NoChangeCase{"null_lists", {{"type", "1"}, {"floors", nullptr}, {"tables", nullptr}}, true},
        NoChangeCase{"refused", {{"type", 0}, {"floors", Json::array()}, {"tables", Json::array()}}, false},
        NoChangeCase{"type_one_point_zero", {{"type", 1.0}, {"floors", Json::array()}}, false},
        NoChangeCase{"floor_without_id", {{"type", 1}, {"floors", Json::array({{{"name", "X"}}})}, {"tables", Json::array()}}, false},
        NoChangeCase{"floors_not_a_list", {{"type", 1}, {"floors", "x"}, {"tables", Json::array()}}, false},
        NoChangeCase{"table_not_an_object", {{"type", 1}, {"tables", Json::array({7})}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableLayoutSyncTest, MissingFloorsStillMergesTables) {
  const qint64 f = floor("Main", 10);
  table(f, "1", 100);
  table(f, "2", 101);
  reply({{"type", 1}, {"tables", Json::array({{{"id", 100}, {"floor_id", 10}, {"table_no", "1A"}}})}});
  ASSERT_TRUE(pull());
  // Table 100 was renamed and 101, absent from the list that was sent, was removed.
  ASSERT_EQ(tables().size(), 1u);
  EXPECT_EQ(tables()[0].tableNo, QStringLiteral("1A"));
  EXPECT_EQ(floors().size(), 1u);

  // an empty list is the server saying it has none
  reply({{"type", 1}, {"floors", Json::array()}});
  ASSERT_TRUE(pull());
  // Only the floor list was sent here, but the table goes as well, since its floor is gone.
  EXPECT_TRUE(floors().empty());
  EXPECT_TRUE(tables().empty());
}

TEST_F(TableLayoutSyncTest, ATableWithAnOpenCheckIsKeptUntilTheCheckCloses) {
  const qint64 f = floor("Main", 10);
  const qint64 busy = table(f, "1", 100);
  table(f, "2", 101);
  openCheckAt(busy);
  reply({{"type", 1}, {"floors", Json::array({{{"id", 10}, {"name", "Main"}}})}, {"tables", Json::array()}});
  ASSERT_TRUE(pull());
  // Table "2" was dropped by the same reply; only the one with the check is held back, and the log
  // says so.
  ASSERT_EQ(tables().size(), 1u);
  EXPECT_EQ(tables()[0].id, busy);
  EXPECT_TRUE(log().contains(QStringLiteral("Table layout pull kept table \"1\"")));

  // the server drops the floor as well: the busy table keeps its floor
  reply({{"type", 1}, {"floors", Json::array()}, {"tables", Json::array()}});
  ASSERT_TRUE(pull());
  EXPECT_EQ(tables().size(), 1u);
  EXPECT_EQ(floors().size(), 1u);

  // once the check is closed the next pull lets them go
  await(db->customStatement(QStringLiteral("DELETE FROM dining_table_table")));
  // Same reply as before, so the closed check is the only difference.
  reply({{"type", 1}, {"floors", Json::array()}, {"tables", Json::array()}});
  ASSERT_TRUE(pull());
  EXPECT_TRUE(tables().empty());
  EXPECT_TRUE(floors().empty());
}

TEST_F(TableLayoutSyncTest, PullAndPushRunOneAtATime) {
  const qint64 f = floor("Main");
  table(f, "1");
  // the server's layout comes late; a push started meanwhile waits for the pull's merge and
  // so sends the floor the pull brought
  server.script(QStringLiteral("tables/layout"),
                Reply::json({{"type", 1}, {"floors", Json::array({{{"id", 55}, {"name", "Terrace"}}})}, {"tables", Json::array()}})
                    .after(300));
  // Two separate objects, so the waiting cannot depend on state held inside one of them.
  TableLayoutSync a(*db, ApiProvider());
  TableLayoutSync b(*db, ApiProvider());
  auto pulling = a.pull();
  // Started before the pull is awaited, while its reply is still delayed.
  auto pushing = b.push();
  EXPECT_TRUE(await(std::move(pulling)));
  EXPECT_TRUE(await(std::move(pushing)));
  const auto sent = server.requestsTo(QStringLiteral("tables/layout/save"));
  ASSERT_EQ(sent.size(), 1);
  const Json body = sent[0].json();
  // A push that had not waited would have sent "Main" alone.
  ASSERT_EQ(body["floors"].size(), 2u);
  EXPECT_EQ(body["floors"][1]["name"], "Terrace");
  EXPECT_EQ(body["floors"][1]["server_id"], 55);
  // the pull kept the local-only rows, which the push then gave server ids
  EXPECT_TRUE(floors()[0].serverId.has_value());
  EXPECT_TRUE(tables()[0].serverId.has_value());
  EXPECT_EQ(floors()[1].serverId, 55);
}

TEST_F(TableLayoutSyncTest, PushRules) {
  // A table whose floor does not exist, so there is something local but no floor to send.
  table(1, "orphan");
  EXPECT_FALSE(push());  // no floors: nothing is sent
  EXPECT_TRUE(server.requestsTo(QStringLiteral("tables/layout/save")).isEmpty());

  const qint64 f = floor("Main");
  server.script(QStringLiteral("tables/layout/save"),
                Reply::json({{"type", 1}, {"floors", {{QString::number(f).toStdString(), 41}, {"999", 5}}}}));
  EXPECT_TRUE(push());
  // The reply maps local ids, written as text keys, to server ids. Key 999 belongs to no local
  // floor and is passed over without failing the push.
  EXPECT_EQ(floors()[0].serverId, 41);
  server.script(QStringLiteral("tables/layout/save"), Reply::json({{"type", "1"}, {"floors", {{QString::number(f).toStdString(), "x"}}}}));
  EXPECT_TRUE(push());
  // A server id that cannot be read still lets the push succeed, but it replaces the 41 recorded
  // before with none.
  EXPECT_FALSE(floors()[0].serverId.has_value());

  // failures: logged, nothing recorded
  server.script(QStringLiteral("tables/layout/save"), Reply::json({{"type", 1}, {"floors", {{"abc", 3}}}}));
  EXPECT_FALSE(push());
  EXPECT_TRUE(log().contains(QStringLiteral("Table layout push failed: ")));
  // Valid JSON, but a list where an object is expected.
  server.script(QStringLiteral("tables/layout/save"), Reply::text(QStringLiteral("[1]")));
  EXPECT_FALSE(push());
  server.script(QStringLiteral("tables/layout/save"), Reply::json({{"message", "nope"}}, 500));
  EXPECT_FALSE(push());
  EXPECT_FALSE(floors()[0].serverId.has_value());
}

// A save answered by a page that is not the route's own (a proxy's, or where a redirect led) took
// nothing: the change stays marked, and the next exchange sends it again.
class NotTheRoutesOwnLayoutTest : public TableLayoutSyncTest,
                                  public ::testing::WithParamInterface<FakeBackOffice::NotTheRoutesOwn> {};

TEST_P(NotTheRoutesOwnLayoutTest, KeepsTheChangeForTheNextPush) {
  const qint64 f = floor("Main");
  table(f, "1");
  // The mark is written inside a transaction through its session, so it is stored or rolled back
  // together with whatever else that transaction does.
  await(db->transaction<void>([&](tables::Session& s) { TableLayoutSync::markChanged(*db, s); }));
  server.scriptNotTheRoutesOwn(QStringLiteral("tables/layout/save"), GetParam());
  EXPECT_FALSE(push());
  EXPECT_FALSE(floors()[0].serverId.has_value());
  // Counts the failed push as well, so the check below sees exactly one further save.
  const auto before = server.requestsTo(QStringLiteral("tables/layout/save")).size();
  EXPECT_TRUE(pull());  // the marked change goes first
  EXPECT_EQ(server.requestsTo(QStringLiteral("tables/layout/save")).size(), before + 1);
  // The scripted page was used up by the first push, so the route's own answer now supplies the
  // id.
  EXPECT_TRUE(floors()[0].serverId.has_value());
}

INSTANTIATE_TEST_SUITE_P(Pages, NotTheRoutesOwnLayoutTest, ::testing::ValuesIn(FakeBackOffice::kNotTheRoutesOwn),
                         [](const auto& info) { return std::string(FakeBackOffice::nameOf(info.param)); });

TEST(TableLayoutReadingTest, NumbersOutsideTheIdRangeAreUnreadable) {
  struct Case {
    const char* name;
    Json value;
    std::optional<qint64> expected;
  };
  // Reals are cut toward zero, so -5.9 gives -5. The largest qint64 is 2^63 - 1; one more, held as
  // unsigned, would turn negative if simply cast. As a double that largest value rounds up to
  // 2^63, so the upper limit for reals has to exclude 2^63 itself.
  const std::vector<Case> cases = {
      {"integer", 5, 5},
      {"fraction cut", 5.9, 5},
      {"negative fraction cut", -5.9, -5},
      {"text", "6", 6},
      {"letters", "six", std::nullopt},
      {"largest id", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
      {"past the range, unsigned", std::uint64_t(std::numeric_limits<qint64>::max()) + 1, std::nullopt},
      {"huge real", 1e300, std::nullopt},
      {"huge negative real", -1e300, std::nullopt},
      {"2^63 as a real", 9223372036854775808.0, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as all of them share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TableLayoutSync::readInt(c.value), c.expected);
  }
}

TEST_F(TableLayoutSyncTest, AnIdPastTheRangeFailsThePullAndASeatCountTakesItsDefault) {
  const qint64 f = floor("Main", 10);
  table(f, "1", 100);
  const auto beforeFloors = floors();
  const auto beforeTables = tables();
  reply({{"type", 1}, {"floors", Json::array({{{"id", 1e300}, {"name", "Far"}}})}, {"tables", Json::array()}});
  // An id has no usable default because rows are matched by it, so the pull fails and even the
  // valid empty table list is not applied.
  EXPECT_FALSE(pull());
  EXPECT_EQ(floors(), beforeFloors);
  EXPECT_EQ(tables(), beforeTables);

  reply({{"type", 1}, {"floors", Json::array({{{"id", 10}, {"name", "Main"}}})},
         {"tables", Json::array({{{"id", 100}, {"floor_id", 10}, {"table_no", "1"}, {"seats", 1e300}}})}});
  ASSERT_TRUE(pull());
  ASSERT_EQ(tables().size(), 1u);
  // A seat count outside the range is treated like one that is no number: the row is still merged,
  // with 4 seats.
  EXPECT_EQ(tables()[0].seats, 4);
}

TEST_F(TableLayoutSyncTest, WithoutEndpointsNothingIsSent) {
  // Needed so that the push is not refused merely for having no floors.
  floor("Main", 10);
  Enviroment::reset();  // no endpoint configuration: nothing is sent
  const auto before = server.requests().size();
  EXPECT_FALSE(pull());
  EXPECT_FALSE(push());
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
