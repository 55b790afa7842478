/*
 * Tests when the sync state holder starts engine runs and what its state tells the screen. The
 * fixture plays the connectivity plugin over an in-process messenger and swaps the engine's steps
 * for a counter, so a run is seen without any request. Runs depend on three things the tests vary:
 * network reports, a signed-in session and the hand-moved clock. Two tests put a real engine back
 * to see orders and the syncing flag.
 */
#include <QCborArray>

#include "core/method_channel.h"
#include "features/sync/bloc/sync_cubit.h"
#include "qm_method_codec.h"
#include "services/connectivity.h"
#include "services/session_identifier.h"
#include "sync_test_support.h"
#include "tables/setting_table.h"

namespace {

// The connectivity plugin played by the test: it answers "check" with `current` and pushes reports.
class CubitConnectivityTest : public SyncDbTest {
 protected:
  void SetUp() override {
    SyncDbTest::SetUp();
    // Reads the list at the moment of the call, so a test that wants to launch offline must change
    // it before creating the cubit.
    messenger.setPlatformHandler(Connectivity::methodChannel, [this](const QByteArray&, BinaryMessenger::Reply reply) {
      ++checks;
      QCborArray kinds;
      for (const QString& kind : current) kinds << kind;
      reply(qm::codec::encodeSuccess(kinds));
    });
    sessionIdentifier = QStringLiteral(R"({"userid":"7","token":"t"})");  // a signed-in till
    // flushAll is counted, not sent
    engine->setSteps({{QStringLiteral("count"), [this]() -> QCoro::Task<void> {
                         ++runs;
                         co_return;
                       }}});
  }
  void TearDown() override {
    // The cubit holds on to the engine and the messenger, so it goes first. The session is global
    // and would leave the next test signed in.
    cubit.reset();
    sessionIdentifier.clear();
    SyncDbTest::TearDown();
  }
  void makeCubit() {
    cubit = std::make_unique<SyncCubit>(*engine, &messenger);
    settle();
  }
  void report(const QStringList& kinds) {
    QCborArray list;
    for (const QString& kind : kinds) list << kind;
    messenger.sendToModule(Connectivity::eventChannel, qm::codec::encodeSuccess(list));
    settle();
  }
  void settle() {
    // Several rounds, because handling one event can queue another. Used where nothing is expected
    // to happen and there is no condition to wait for.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }

  InProcessMessenger messenger;
  QStringList current{QStringLiteral("wifi")};
  int checks = 0;
  int runs = 0;
  std::unique_ptr<SyncCubit> cubit;
};

TEST_F(CubitConnectivityTest, ALaunchOnlineRunsAtOnceAndEveryFortyFiveSeconds) {
  makeCubit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 10000));
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(cubit->state().online);
  // One millisecond short of the period must not start a run, and the last millisecond must.
  clock.advance(SyncCubit::kPeriodMs - 1);
  settle();
  EXPECT_EQ(runs, 1);
  clock.advance(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 10000));
  clock.advance(SyncCubit::kPeriodMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 3; }, 10000));
}

TEST_F(CubitConnectivityTest, NothingRunsWhileNobodyIsSignedIn) {
  sessionIdentifier.clear();
  makeCubit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return checks == 1; }, 10000));
  for (int i = 0; i < 3; ++i) {
    clock.advance(SyncCubit::kPeriodMs);
    settle();
  }
  EXPECT_EQ(runs, 0);
  sessionIdentifier = QStringLiteral(R"({"userid":"7","token":"t"})");
  // Signing in is picked up at the next period; the cubit need not be created again.
  clock.advance(SyncCubit::kPeriodMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 10000));
}

TEST_F(CubitConnectivityTest, OfflineNothingRunsUntilAReportShowsANetwork) {
  current = {QStringLiteral("none")};
  makeCubit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return checks == 1; }, 10000));
  settle();
  EXPECT_FALSE(cubit->state().online);
  clock.advance(SyncCubit::kPeriodMs * 3);
  settle();
  EXPECT_EQ(runs, 0);

  report({});  // an empty report is offline too
  EXPECT_EQ(runs, 0);
  // One kind other than "none" is enough to count as online. Coming back runs at once, without
  // waiting for the period.
  report({QStringLiteral("none"), QStringLiteral("mobile")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 10000));
  EXPECT_TRUE(cubit->state().online);
  clock.advance(SyncCubit::kPeriodMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 10000));
  report({QStringLiteral("none")});
  EXPECT_FALSE(cubit->state().online);
  clock.advance(SyncCubit::kPeriodMs);
  settle();
  EXPECT_EQ(runs, 2);
}

TEST_F(CubitConnectivityTest, OfflineNoOrderIsSent) {
  current = {QStringLiteral("none")};
  // Replaced before the cubit exists, because the cubit is built on a reference to the engine.
  engine = std::make_unique<SyncEngine>(*db);  // the real steps
  addOrder();
  cubit = std::make_unique<SyncCubit>(*engine, &messenger);
  ASSERT_TRUE(QTest::qWaitFor([&] { return checks == 1; }, 10000));
  clock.advance(SyncCubit::kPeriodMs * 2);
  settle();
  EXPECT_TRUE(checkouts().isEmpty());
  report({QStringLiteral("ethernet")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return checkouts().size() == 1; }, 10000));
}

TEST_F(CubitConnectivityTest, PendingCountsOrdersMenuEditsAndTheDirtyProductOrder) {
  makeCubit();
  addOrder();
  const OrderTableData second = addOrder();
  waitTask(db->customStatement(QStringLiteral("UPDATE order_table SET sync_status = 'failed' WHERE id = ?"), {second.id}));
  waitTask(engine->productOutbox().queueSave(Json{{"menu_name", "Tea"}}, std::nullopt, false, false));
  waitTask(db->customStatement(QStringLiteral("UPDATE product_sync_table SET sync_status = 'failed'")));
  // Two orders, one of them failed, and one failed menu edit make 3: failed work is still waiting
  // to be sent.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit->state().pending == 3; }, 10000)) << cubit->state().pending;
  // written through the layer, as the reorder does, so watchers hear of it
  for (const QString& name : {SettingNames::categorySortDirty, SettingNames::productSortDirty}) {
    waitTask(db->into(db->settingTable).insert(SettingTableCompanion::insert({.name = name, .value = QStringLiteral("1")})));
  }
  // Both flags are set but the count rises by one, from 3 to 4. Clearing the product flag below
  // brings it back to 3 with the category flag still at 1, so just the product order counts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit->state().pending == 4; }, 10000)) << cubit->state().pending;
  auto clear = db->update(db->settingTable);
  clear.where(db->settingTable.name.equals(SettingNames::productSortDirty));
  waitTask(clear.write(SettingTableCompanion{.value = QStringLiteral("0")}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit->state().pending == 3; }, 10000)) << cubit->state().pending;
}

TEST_F(CubitConnectivityTest, SyncingFollowsTheEngineAndAClosedCubitEmitsNothing) {
  engine = std::make_unique<SyncEngine>(*db);
  makeCubit();
  // The run at launch must be over first, or the flush below would find the engine busy and return
  // at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->syncing(); }, 10000));
  int changes = 0;
  QObject::connect(cubit.get(), &StateHolder::stateChanged, [&changes] { ++changes; });
  addOrder();
  QCoro::Task<void> run = engine->flush();
  EXPECT_TRUE(cubit->state().syncing);
  waitTask(std::move(run));
  EXPECT_FALSE(cubit->state().syncing);
  EXPECT_GT(changes, 0);

  cubit->close();
  // Counted from zero after closing; the order, the offline report and the full period would each
  // have changed an open cubit.
  changes = 0;
  const SyncState before = cubit->state();
  addOrder();
  report({QStringLiteral("none")});
  clock.advance(SyncCubit::kPeriodMs);
  settle();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(cubit->state(), before);
}

TEST(SyncStateTest, CopyWithReplacesOnlyTheGivenFields) {
  const SyncState start;
  EXPECT_EQ(start, (SyncState{true, false, 0}));
  EXPECT_EQ(start.copyWith(false), (SyncState{false, false, 0}));
  // The arguments come in another order than the fields: pending is the second argument but the
  // third field, and syncing the other way round.
  EXPECT_EQ(start.copyWith(std::nullopt, 4), (SyncState{true, false, 4}));
  EXPECT_EQ(start.copyWith(std::nullopt, std::nullopt, true), (SyncState{true, true, 0}));
}

}  // namespace
