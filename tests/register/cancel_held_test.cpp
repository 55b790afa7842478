#include <QPushButton>

#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/order/service/check_discard.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "register_sale_support.h"
#include "services/sync_engine.h"
#include "support/closed_port.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "tables/order_table.h"

using namespace register_test;

// CANCEL on a phone order held for pickup and resumed on the register: its open check ends with
// it, whatever the server holds of it, or CANCEL is refused while money was taken on it. Nothing
// is left to collect for cancelled goods, on Open Checks or on the server.
namespace cancel_held_test {

using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

class CancelHeldTest : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}});
    addUntaxedPlate(30, "Platter", 40.0, 1);
    history = installOrderHistoryRoutes(server, desk);
    history->now = [this] { return clock.now(); };
    installOrderSettleRoute(server, desk, history);
  }
  void TearDown() override {
    delete checksScreen;
    delete historyScreen;
    RegisterSaleTest::TearDown();
  }
  static constexpr int kPlatter = 1;

  // The back office unreachable (nothing listens: no post leaves the till), or back.
  void serverDown(bool down) {
    StoreHooks::readSync() = [this, down](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return down ? closedBackOfficeBase() : server.baseUrl();
      return QmStorage::data()->get(key);
    };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
  }
  // Omar's phone order of two platters (80.00) held for pickup; its open check's row id.
  qint64 holdOmar() {
    pickNewCaller(QStringLiteral("555-0180"), QStringLiteral("Omar"));
    tapDrink(kPlatter);
    tapDrink(kPlatter);
    press(QStringLiteral("HOLD FOR PICKUP"));
    EXPECT_TRUE(waitSnack(QStringLiteral("Held for pickup — Omar")));
    const std::vector<OrderTableData> rows = orders();
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? 0 : rows.back().id;
  }
  void resumeOmar() {
    ASSERT_NO_FATAL_FAILURE(chooseCaller(QStringLiteral("Omar")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::phone && registerCartJson.contains("Platter"); }, 10000));
    settledTotals();
  }
  OrderTableData row(qint64 id) { return waitTask(OrderRecords(tdb()).byId(id)).value_or(OrderTableData{}); }
  qint64 phoneOrders() { return waitTask(tdb().select(tdb().phoneOrderTable).count()); }
  OpenChecksScreen* openChecks() {
    delete checksScreen;
    checksScreen = new OpenChecksScreen(std::make_shared<CheckOutRepository>());
    checksScreen->resize(1280, 720);
    checksScreen->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return checksScreen->bodyKind() != QLatin1String("loading"); }, 10000));
    return checksScreen;
  }
  // The badge the order history shows for the check of `id`.
  QString historyBadge(qint64 id) {
    delete historyScreen;
    historyScreen = new OrdersHistoryScreen(tdb(), std::nullopt);
    historyScreen->resize(1280, 720);
    historyScreen->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return historyScreen->bodyKind() == QLatin1String("list"); }, 10000));
    settle(30);
    const QString invoice = QStringLiteral("#") + QString::number(row(id).invoiceNo);
    for (int i = 0; i < historyScreen->model()->rowCount(); ++i) {
      const QModelIndex at = historyScreen->model()->index(i);
      if (at.data(OrdersHistoryModel::InvoiceRole).toString() == invoice) return at.data(OrdersHistoryModel::StatusRole).toString();
    }
    return QString();
  }
  // Runs the order outbox, past each retry gap, until `id` has the server's word (or rounds run out).
  void sendUntilSynced(qint64 id) {
    for (int round = 0; round < 6; ++round) {
      // a send under way (the hold's own, or the void owed after it) ends first
      (void)QTest::qWaitFor([&] { return row(id).syncStatus != OrderSync::syncing; }, 10000);
      if (row(id).syncStatus == OrderSync::synced) return;
      clock.advance(OrderOutbox::kRetryGapMs + 1000);
      waitTask(SyncEngine::instance().flush());
      settle(20);
    }
  }

  OrderDesk desk{server};
  std::shared_ptr<FakeOrderHistory> history;
  QPointer<OpenChecksScreen> checksScreen;
  QPointer<OrdersHistoryScreen> historyScreen;
};

// ---- CANCEL ends the held check, whatever the server holds of it

struct HeldCase {
  const char* name;
  enum { neverSent, delivered, answerLost, inFlight, voidAnswerLost, voidWhileDown } state;
};

class CancelEndsTest : public CancelHeldTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(CancelEndsTest, CancellingAHeldPhoneOrderEndsItsOpenCheck) {
  const HeldCase c = GetParam();
  openRegister();
  if (c.state == HeldCase::neverSent) serverDown(true);
  if (c.state == HeldCase::answerLost) server.loseAnswerOfNext(QStringLiteral("checkout"));
  if (c.state == HeldCase::inFlight) server.hold(QStringLiteral("checkout"));
  const qint64 id = holdOmar();
  ASSERT_NE(id, 0);
  const QString client = row(id).clientOrderId.value_or(QString());
  // the hold's own send has come to the state of the case
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const OrderTableData r = row(id);
    switch (c.state) {
      case HeldCase::neverSent:
        return r.syncStatus == OrderSync::failed;
      case HeldCase::answerLost:
        return r.mayBeOnServer && r.syncStatus != OrderSync::syncing;
      case HeldCase::inFlight:
        return server.parkedCount(QStringLiteral("checkout")) == 1;
      default:
        return r.serverOrderId.has_value();
    }
  }, 10000));
  if (c.state == HeldCase::neverSent) ASSERT_FALSE(row(id).mayBeOnServer);
  if (c.state == HeldCase::voidAnswerLost) server.loseAnswerOfNext(QStringLiteral("order/void"));
  if (c.state == HeldCase::voidWhileDown) serverDown(true);

  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  press(QStringLiteral("CANCEL"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::toGo && registerCartJson.isEmpty(); }, 10000));
  EXPECT_EQ(phoneOrders(), 0);
  // nothing is left to collect: the check is voided at once, gone from Open Checks and shown
  // voided in Orders, whatever the server's answer
  EXPECT_EQ(row(id).orderStatus.toStdString(), "voided");
  EXPECT_EQ(openChecks()->bodyKind().toStdString(), "empty");
  EXPECT_EQ(historyBadge(id).toStdString(), "VOIDED");

  // the void is kept until the server's word, in the database: the register's screen may go
  if (c.state == HeldCase::voidWhileDown) {
    delete window;
    window = nullptr;
    home = nullptr;
  }
  if (c.state == HeldCase::neverSent || c.state == HeldCase::voidWhileDown) serverDown(false);
  if (c.state == HeldCase::inFlight) server.release(QStringLiteral("checkout"));
  sendUntilSynced(id);
  const OrderTableData after = row(id);
  EXPECT_EQ(after.syncStatus.toStdString(), "synced");
  EXPECT_EQ(after.orderStatus.toStdString(), "voided");
  EXPECT_EQ(after.paid, 0.0);
  if (c.state == HeldCase::neverSent) {
    EXPECT_EQ(desk.stored(), 0) << "a check never sent was sent after its cancel";
  } else {
    ASSERT_EQ(desk.stored(), 1);
    const OrderDesk::Order* copy = desk.find(client);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(history->statusOf(copy->serverId).toStdString(), "voided") << "the server's copy is still open";
    EXPECT_FALSE(history->settledById.contains(copy->serverId));
  }
  if (c.state == HeldCase::voidAnswerLost) EXPECT_EQ(server.requestsTo(QStringLiteral("order/void")).size(), 2) << "the void was not sent again";
  EXPECT_EQ(openChecks()->bodyKind().toStdString(), "empty");
  EXPECT_EQ(historyBadge(id).toStdString(), "VOIDED");
  EXPECT_TRUE(server.requestsTo(QStringLiteral("order/settle")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelEndsTest,
                         ::testing::Values(HeldCase{"NeverSent", HeldCase::neverSent}, HeldCase{"Delivered", HeldCase::delivered},
                                           HeldCase{"AnswerLost", HeldCase::answerLost}, HeldCase{"SendInFlight", HeldCase::inFlight},
                                           HeldCase{"VoidAnswerLost", HeldCase::voidAnswerLost},
                                           HeldCase{"VoidWhileServerDown", HeldCase::voidWhileDown}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- CANCEL is refused while money was taken on the check, or may still be

struct RefusedCase {
  const char* name;
  bool partPaid;  // a card approved for 50.00 of the 80.00 on Open Checks; else a card sale that never answered
};

class CancelRefusedTest : public CancelHeldTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CancelRefusedTest, CancelIsRefusedWhileTheCheckTookOrMayTakeMoney) {
  const RefusedCase c = GetParam();
  openRegister();
  const qint64 id = holdOmar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).serverOrderId.has_value(); }, 10000));
  openChecks();
  terminal.queue(c.partPaid ? Plan{.approvedAmount = 50.0} : Plan{.outcome = Outcome::never, .ignoreCancel = true});
  checksScreen->settle(id);
  QDialog* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QDialog* d : checksScreen->findChildren<QDialog*>(QStringLiteral("settleSheet")))
      if (d->isVisible()) sheet = d;
    return sheet != nullptr;
  }, 10000));
  sheet->findChild<QPushButton*>(QStringLiteral("settleCard"))->click();
  runPollsUntil(clock, [&] { return !checksScreen->isLocked(id); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !checksScreen->isLocked(id); }, 10000));
  if (c.partPaid) ASSERT_EQ(row(id).paid, 50.0);
  delete checksScreen;

  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  press(QStringLiteral("CANCEL"));
  const QString refusal = c.partPaid ? CheckOutRepository::kPaidInPart : CheckDiscard::kRegisterOnTerminal;
  EXPECT_TRUE(waitSnack(refusal)) << snack().toStdString();
  settle(30);
  // the order and its check stay as they were: the rest is settled on Open Checks
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::phone);
  EXPECT_TRUE(registerCartJson.contains("Platter"));
  EXPECT_EQ(phoneOrders(), 1);
  const OrderTableData kept = row(id);
  EXPECT_EQ(kept.orderStatus.toStdString(), "active");
  EXPECT_EQ(kept.payStatus.toStdString(), "open");
  EXPECT_EQ(kept.paid, c.partPaid ? 50.0 : 0.0);
  EXPECT_EQ(openChecks()->bodyKind().toStdString(), "list");
  EXPECT_TRUE(server.requestsTo(QStringLiteral("order/void")).isEmpty());
  EXPECT_EQ(history->statusOf(desk.find(kept.clientOrderId.value_or(QString()))->serverId).toStdString(), "active");
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelRefusedTest,
                         ::testing::Values(RefusedCase{"PaidInPart", true}, RefusedCase{"CardSaleWithoutAnswer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace cancel_held_test
