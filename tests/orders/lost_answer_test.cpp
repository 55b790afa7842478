#include <QTest>
#include <QUuid>
#include <memory>
#include <nlohmann/json.hpp>

#include "features/order/repository/check_out_repository.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/orders_history/bloc/orders_history_cubit.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "services/pos_device_identity.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/card_sale_run.h"
#include "support/fake_back_office/order_history_routes.h"
#include "support/fake_back_office/valor_terminal.h"
#include "sync/sync_test_support.h"

namespace {

using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

const QString kLostAnswerCart = QStringLiteral(
    R"([{"12_1":{"id":"12","res_id":"42","name":"Tea","price":10.0,"quantity":2,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"Yes","tax":10.0}}])");

// Every request that takes, records or undoes money, sent by the till's own call while the server
// takes each and closes the connection before answering, or answers with a redirect that would turn
// the post into a read of some page: the server gets it once, and the till handles the lost answer
// by its own rules.
enum class MoneyRoute { start, cancel, checkout, settle, voidSale, refund };
struct LostAnswerCase {
  const char* name;
  MoneyRoute route;
  const char* path;
  int redirect = 0;  // the answer is a redirect of this status to a page answering 200; 0: none comes
  // With a 307 or 308: the redirect leads to an address of the same server that is no route of
  // its, answering this status (404: the server's own "Not found") instead of a page answering 200.
  int elsewhere = 0;
  friend void PrintTo(const LostAnswerCase& c, std::ostream* os) { *os << c.name; }
};

class LostAnswerTest : public SyncDbTest, public ::testing::WithParamInterface<LostAnswerCase> {
 protected:
  void SetUp() override {
    SyncDbTest::SetUp();
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::data()->clear();
    QmStorage::session()->clear();
    QmStorage::session()->set(StorageKeys::identifier, QStringLiteral(R"({"userid":"42","username":"Owner","tax":10})"));
    SaleTypeCubit::current = SaleTypeState::toGo();
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    history = installOrderHistoryRoutes(server, desk);
    history->now = [this] { return clock.now(); };
    installOrderSettleRoute(server, desk, history);
    server.route(QStringLiteral("moved"), Reply::json({{"success", 1}}));
    device = std::make_unique<PosDeviceIdentity>(*db);
    repository = std::make_unique<CheckOutRepository>(*db, *engine, *device);
  }
  void TearDown() override {
    bloc.reset();
    drainRuns();
    repository.reset();
    device.reset();
    activeSubCheck.reset();
    SaleTypeCubit::current = SaleTypeState::toGo();
    QmStorage::resetForTesting();
    SyncDbTest::TearDown();
  }
  void loseAnswersOf(const char* path, int redirect = 0, int elsewhere = 0) {
    if (elsewhere) {
      if (elsewhere != 404)
        server.route(QStringLiteral("nowhere"), Reply::json({{"success", 0}, {"message", "No such route"}}, elsewhere));
      server.redirectAnswersOf(QString::fromLatin1(path), redirect, server.url(QStringLiteral("nowhere")));
      return;
    }
    if (redirect) {
      server.redirectAnswersOf(QString::fromLatin1(path), redirect, server.url(QStringLiteral("moved")));
      return;
    }
    server.setFaults(FakeBackOffice::Faults{.lostAfterStore = 1, .paths = {QString::fromLatin1(path)}});
  }
  int received(const char* path) const { return int(server.requestsTo(QString::fromLatin1(path)).size()); }
  // A cash sale of the tea cart the server has, as the order history shows it.
  UnifiedOrder deliveredSale(OrdersHistoryCubit& cubit) {
    waitTask(repository->checkOut(CheckOutPress{.paymentType = QStringLiteral("cash"), .cart = kLostAnswerCart}));
    drainRuns();
    waitTask(cubit.load());
    const auto* loaded = std::get_if<OrdersHistoryLoaded>(&cubit.state());
    if (!loaded || loaded->orders.empty()) return {};
    return loaded->orders.front();
  }

  std::shared_ptr<FakeOrderHistory> history;
  ValorTerminal terminal{server};
  std::unique_ptr<PosDeviceIdentity> device;
  std::unique_ptr<CheckOutRepository> repository;
  std::unique_ptr<ValorCloudBloc> bloc;
};

TEST_P(LostAnswerTest, TheServerGetsItOnceAndTheTillKeepsItsLostAnswer) {
  const LostAnswerCase& c = GetParam();
  switch (c.route) {
    case MoneyRoute::start: {
      // a start without an answer stays a sale that may charge
      bloc = std::make_unique<ValorCloudBloc>();
      loseAnswersOf(c.path, c.redirect, c.elsewhere);
      bloc->add(StartValorSale{.amount = 18.88});
      ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ValorSaleUnanswered>(bloc->state()); }, 10000));
      EXPECT_EQ(received(c.path), 1);
      EXPECT_EQ(terminal.sales().size(), 1);
      const std::vector<CardSale> book = waitTask(bloc->book()->all());
      ASSERT_EQ(book.size(), 1u);
      EXPECT_TRUE(book[0].unanswered);
      waitTask(bloc->book()->forget(book[0].reqTxnId));
      break;
    }
    case MoneyRoute::cancel: {
      // the cancel reached the terminal; the sale's status, asked next, ends it
      bloc = std::make_unique<ValorCloudBloc>();
      terminal.queue(Plan{.outcome = Outcome::never});
      bloc->add(StartValorSale{.amount = 18.88});
      ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ValorSaleProcessing>(bloc->state()); }, 10000));
      loseAnswersOf(c.path, c.redirect, c.elsewhere);
      bloc->add(CancelValorSale{std::get<ValorSaleProcessing>(bloc->state()).reqTxnId});
      ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
      EXPECT_EQ(received(c.path), 1);
      ASSERT_EQ(terminal.sales().size(), 1);
      EXPECT_EQ(terminal.sales().front().cancels, 1);
      EXPECT_EQ(terminal.sales().front().state, QStringLiteral("cancelled"));
      EXPECT_TRUE(std::holds_alternative<ValorSaleCancelled>(bloc->state()));
      EXPECT_EQ(terminal.charges(), 0);
      break;
    }
    case MoneyRoute::checkout: {
      // the order stays unsent, and the sync engine sends it again on purpose
      loseAnswersOf(c.path, c.redirect, c.elsewhere);
      waitTask(repository->checkOut(CheckOutPress{.paymentType = QStringLiteral("cash"), .cart = kLostAnswerCart}));
      drainRuns();
      EXPECT_EQ(received(c.path), 1);
      const std::vector<OrderTableData> rows = waitTask(db->select(db->orderTable).get());
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].syncStatus, OrderSync::failed);
      EXPECT_FALSE(rows[0].serverOrderId);
      EXPECT_TRUE(rows[0].mayBeOnServer);
      EXPECT_EQ(desk.stored(), 1);
      server.clearFaults();
      clock.advance(OrderOutbox::kRetryGapMs);
      waitTask(engine->flushAll());
      EXPECT_EQ(order(rows[0].id).syncStatus, OrderSync::synced);
      EXPECT_EQ(order(rows[0].id).serverOrderId, desk.find(*rows[0].clientOrderId)->serverId);
      EXPECT_EQ(received(c.path), 2);
      EXPECT_EQ(desk.stored(), 1);
      break;
    }
    case MoneyRoute::settle: {
      // the settlement is kept, and sent again on purpose by the next run
      waitTask(repository->fireOpenCheck(kLostAnswerCart));
      drainRuns();
      const OrderTableData check = waitTask(repository->openChecks()).front();
      ASSERT_TRUE(check.serverOrderId);
      loseAnswersOf(c.path, c.redirect, c.elsewhere);
      waitTask(repository->settleOpenCheck(check.id, "cod", "none", 0.0));
      drainRuns();
      EXPECT_EQ(received(c.path), 1);
      EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 1);
      server.clearFaults();
      waitTask(engine->flushAll());
      EXPECT_EQ(received(c.path), 2);
      EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);
      EXPECT_EQ(history->settledById[*check.serverOrderId].count, 1);
      break;
    }
    case MoneyRoute::voidSale:
    case MoneyRoute::refund: {
      // it may be done: kept at the till and owed to the server, and the cashier is told so
      OrdersHistoryCubit cubit(*db, std::nullopt);
      const UnifiedOrder sale = deliveredSale(cubit);
      ASSERT_TRUE(sale.serverOrderId);
      ASSERT_TRUE(sale.localId);
      const bool refund = c.route == MoneyRoute::refund;
      const QString status = refund ? QStringLiteral("refunded") : QStringLiteral("voided");
      loseAnswersOf(c.path, c.redirect, c.elsewhere);
      const std::optional<QString> said = waitTask(refund ? cubit.refundOrder(sale) : cubit.voidOrder(sale));
      if (c.elsewhere) {
        // the page a 307/308 led to says nothing of it; the server's own list, read at once, holds it
        // undone, and the till follows that word: nothing is owed, nothing sent again
        EXPECT_FALSE(said) << said.value_or(QString()).toStdString();
        EXPECT_EQ(received(c.path), 1);
        EXPECT_EQ(order(*sale.localId).orderStatus, status);
        EXPECT_EQ(order(*sale.localId).syncStatus, OrderSync::synced);
        EXPECT_EQ(history->statusOf(*sale.serverOrderId), status);
        waitTask(engine->flushAll());
        EXPECT_EQ(received(c.path), 1);
        break;
      }
      ASSERT_TRUE(said);
      // an answer came, but not the route's word on it: the cashier is not told there was none
      const QString expected = c.redirect ? QStringLiteral("The server answered without confirming the ")
                                          : QStringLiteral("The server did not answer.");
      EXPECT_TRUE(said->startsWith(expected)) << said->toStdString();
      EXPECT_EQ(received(c.path), 1);
      EXPECT_EQ(order(*sale.localId).orderStatus, status);
      EXPECT_EQ(order(*sale.localId).syncStatus, OrderSync::pending);
      EXPECT_EQ(history->statusOf(*sale.serverOrderId), status);
      break;
    }
  }
  EXPECT_EQ(received("moved"), 0);  // the page a redirect pointed to is never read
}

INSTANTIATE_TEST_SUITE_P(MoneyRoutes, LostAnswerTest,
                         ::testing::Values(LostAnswerCase{"CardSaleStart", MoneyRoute::start, "valor/sale"},
                                           LostAnswerCase{"CardSaleCancel", MoneyRoute::cancel, "valor/sale/cancel"},
                                           LostAnswerCase{"Checkout", MoneyRoute::checkout, "checkout"},
                                           LostAnswerCase{"Settlement", MoneyRoute::settle, "order/settle"},
                                           LostAnswerCase{"Void", MoneyRoute::voidSale, "order/void"},
                                           LostAnswerCase{"Refund", MoneyRoute::refund, "order/refund"}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(RedirectedMoneyRoutes, LostAnswerTest,
                         ::testing::Values(LostAnswerCase{"CardSaleStart", MoneyRoute::start, "valor/sale", 301},
                                           LostAnswerCase{"CardSaleCancel", MoneyRoute::cancel, "valor/sale/cancel", 303},
                                           LostAnswerCase{"Checkout", MoneyRoute::checkout, "checkout", 302},
                                           LostAnswerCase{"Settlement", MoneyRoute::settle, "order/settle", 303},
                                           LostAnswerCase{"Void", MoneyRoute::voidSale, "order/void", 302},
                                           LostAnswerCase{"Refund", MoneyRoute::refund, "order/refund", 301}),
                         [](const auto& info) { return std::string(info.param.name); });

// A void or refund whose answer was lost, asked again: the server answers that the sale is
// already undone, and the till takes that as done instead of keeping the sale live.
INSTANTIATE_TEST_SUITE_P(
    MoneyRoutesRedirectedElsewhere, LostAnswerTest,
    ::testing::Values(LostAnswerCase{"Settlement307To404", MoneyRoute::settle, "order/settle", 307, 404},
                      LostAnswerCase{"Settlement308To404", MoneyRoute::settle, "order/settle", 308, 404},
                      LostAnswerCase{"Settlement307To400", MoneyRoute::settle, "order/settle", 307, 400},
                      LostAnswerCase{"Settlement308To409", MoneyRoute::settle, "order/settle", 308, 409},
                      LostAnswerCase{"Settlement307To422", MoneyRoute::settle, "order/settle", 307, 422},
                      LostAnswerCase{"Checkout307To404", MoneyRoute::checkout, "checkout", 307, 404},
                      LostAnswerCase{"Checkout308To400", MoneyRoute::checkout, "checkout", 308, 400},
                      LostAnswerCase{"Checkout307To409", MoneyRoute::checkout, "checkout", 307, 409},
                      LostAnswerCase{"Checkout308To422", MoneyRoute::checkout, "checkout", 308, 422},
                      LostAnswerCase{"CardSaleStart307To404", MoneyRoute::start, "valor/sale", 307, 404},
                      LostAnswerCase{"CardSaleStart308To422", MoneyRoute::start, "valor/sale", 308, 422},
                      LostAnswerCase{"Void307To404", MoneyRoute::voidSale, "order/void", 307, 404},
                      LostAnswerCase{"Refund308To422", MoneyRoute::refund, "order/refund", 308, 422}),
    [](const auto& info) { return std::string(info.param.name); });

// A 200 that is not the route's own says nothing of the request: a proxy's or a captive portal's
// page, a JSON body that is not an object, or the page a 307/308 led to. None of them reached the
// route here: the sale, the settlement or the void stays owed, and the next run delivers it once.
struct PageCase {
  const char* name;
  MoneyRoute route;
  const char* path;
  enum { html, list, redirected } page;
  int redirect = 307;
  friend void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }
};
class NotTheRoutesOwnTest : public LostAnswerTest {
 protected:
  void answerNextWithAPage(const PageCase& c) {
    server.route(QStringLiteral("page"), Reply::json({{"success", 1}, {"message", "Welcome"}}));
    const QString path = QString::fromLatin1(c.path);
    switch (c.page) {
      case PageCase::html:
        server.script(path, Reply::text(QStringLiteral("<html><body>Sign in to the network</body></html>"), 200)
                                .withHeader("Content-Type", "text/html"));
        break;
      case PageCase::list:
        server.script(path, Reply::json(Json::array({Json{{"success", 1}}}), 200));
        break;
      case PageCase::redirected:
        server.script(path, Reply::text(QString(), c.redirect).withHeader("Location", server.url(QStringLiteral("page")).toUtf8()));
        break;
    }
  }
};

TEST_F(NotTheRoutesOwnTest, APageAnsweringTwoHundredAcceptsNothing) {
  const PageCase cases[] = {
      {"checkout answered by a portal's page", MoneyRoute::checkout, "checkout", PageCase::html},
      {"checkout answered by a JSON list", MoneyRoute::checkout, "checkout", PageCase::list},
      {"checkout led by a 307 to a page", MoneyRoute::checkout, "checkout", PageCase::redirected, 307},
      {"settlement answered by a portal's page", MoneyRoute::settle, "order/settle", PageCase::html},
      {"settlement led by a 308 to a page", MoneyRoute::settle, "order/settle", PageCase::redirected, 308},
      {"void led by a 307 to a page", MoneyRoute::voidSale, "order/void", PageCase::redirected, 307},
      {"refund led by a 308 to a page", MoneyRoute::refund, "order/refund", PageCase::redirected, 308},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearLog();
    switch (c.route) {
      case MoneyRoute::checkout: {
        const int storedBefore = desk.stored();
        answerNextWithAPage(c);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        waitTask(repository->checkOut(CheckOutPress{.paymentType = QStringLiteral("cash"), .cart = kLostAnswerCart, .clientOrderId = id}));
        drainRuns();
        EXPECT_EQ(received(c.path), 1);
        const std::optional<OrderTableData> row = waitTask(OrderRecords(*db).byClientId(id));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->syncStatus.toStdString(), OrderSync::failed.toStdString());
        EXPECT_TRUE(row->mayBeOnServer);
        EXPECT_EQ(desk.stored(), storedBefore);
        clock.advance(OrderOutbox::kRetryGapMs);
        waitTask(engine->flushAll());
        EXPECT_EQ(order(row->id).syncStatus.toStdString(), OrderSync::synced.toStdString());
        EXPECT_TRUE(desk.find(id) && order(row->id).serverOrderId == desk.find(id)->serverId);
        EXPECT_EQ(desk.stored(), storedBefore + 1);
        break;
      }
      case MoneyRoute::settle: {
        waitTask(repository->fireOpenCheck(kLostAnswerCart));
        drainRuns();
        const OrderTableData check = waitTask(repository->openChecks()).front();
        ASSERT_TRUE(check.serverOrderId);
        answerNextWithAPage(c);
        waitTask(repository->settleOpenCheck(check.id, "cod", "none", 0.0));
        drainRuns();
        EXPECT_EQ(received(c.path), 1);
        EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 1);
        EXPECT_EQ(history->settledById[*check.serverOrderId].count, 0);
        waitTask(engine->flushAll());
        EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);
        EXPECT_EQ(history->settledById[*check.serverOrderId].count, 1);
        break;
      }
      case MoneyRoute::voidSale:
      case MoneyRoute::refund: {
        OrdersHistoryCubit cubit(*db, std::nullopt);
        const UnifiedOrder sale = deliveredSale(cubit);
        ASSERT_TRUE(sale.serverOrderId);
        ASSERT_TRUE(sale.localId);
        const bool refund = c.route == MoneyRoute::refund;
        const QString status = refund ? QStringLiteral("refunded") : QStringLiteral("voided");
        const QString before = history->statusOf(*sale.serverOrderId);
        answerNextWithAPage(c);
        const std::optional<QString> said = waitTask(refund ? cubit.refundOrder(sale) : cubit.voidOrder(sale));
        // the cashier is not told it was done: the server has not done it
        EXPECT_TRUE(said && said->startsWith(QStringLiteral("The server answered without confirming the ")))
            << said.value_or(QStringLiteral("(told done)")).toStdString();
        EXPECT_EQ(history->statusOf(*sale.serverOrderId).toStdString(), before.toStdString());
        EXPECT_EQ(order(*sale.localId).syncStatus.toStdString(), OrderSync::pending.toStdString());
        clock.advance(OrderOutbox::kRetryGapMs);
        waitTask(engine->flushAll());
        EXPECT_EQ(history->statusOf(*sale.serverOrderId).toStdString(), status.toStdString());
        EXPECT_EQ(order(*sale.localId).syncStatus.toStdString(), OrderSync::synced.toStdString());
        break;
      }
      default:
        FAIL();
    }
  }
}

class AskedAgainTest : public LostAnswerTest {};

// From the history: the till keeps the undo, and the outbox asks again; the cashier's own second
// tap is refused at the till.
TEST_P(AskedAgainTest, TheServersUndoneSaleIsUndoneAtTheTill) {
  const LostAnswerCase& c = GetParam();
  const bool refund = c.route == MoneyRoute::refund;
  const QString status = refund ? QStringLiteral("refunded") : QStringLiteral("voided");
  OrdersHistoryCubit cubit(*db, std::nullopt);
  const UnifiedOrder sale = deliveredSale(cubit);
  ASSERT_TRUE(sale.serverOrderId);
  ASSERT_TRUE(sale.localId);
  loseAnswersOf(c.path);
  ASSERT_TRUE(waitTask(refund ? cubit.refundOrder(sale) : cubit.voidOrder(sale)));
  server.clearFaults();
  const std::optional<QString> again = waitTask(refund ? cubit.refundOrder(sale) : cubit.voidOrder(sale));
  EXPECT_EQ(again, QStringLiteral("This order is already ") + status + QStringLiteral("."));
  EXPECT_EQ(received(c.path), 1);
  waitTask(engine->flushAll());
  EXPECT_EQ(received(c.path), 2);
  EXPECT_EQ(history->statusOf(*sale.serverOrderId).toStdString(), status.toStdString());
  EXPECT_EQ(order(*sale.localId).orderStatus.toStdString(), status.toStdString());
  EXPECT_EQ(order(*sale.localId).syncStatus.toStdString(), OrderSync::synced.toStdString())
      << order(*sale.localId).lastError.value_or(QString()).toStdString();
}

// The same through the outbox: a sale whose post may be on the server is voided or refunded at
// the till, its status goes out after the sale, that answer is lost, and the next run's resend
// is answered "already": the row is done, not failed for ever.
TEST_P(AskedAgainTest, TheOutboxTakesTheServersUndoneSaleAsSent) {
  const LostAnswerCase& c = GetParam();
  const bool refund = c.route == MoneyRoute::refund;
  const QString status = refund ? QStringLiteral("refunded") : QStringLiteral("voided");
  loseAnswersOf("checkout");
  waitTask(repository->checkOut(CheckOutPress{.paymentType = QStringLiteral("cash"), .cart = kLostAnswerCart}));
  drainRuns();
  const std::vector<OrderTableData> rows = waitTask(db->select(db->orderTable).get());
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].mayBeOnServer);
  const qint64 id = rows[0].id;
  OrdersHistoryRepository historyRepository(*db);
  const std::optional<QString> undone =
      waitTask(refund ? historyRepository.refundLocalSale(id) : historyRepository.voidLocalSale(id));
  ASSERT_FALSE(undone) << undone.value_or(QString()).toStdString();
  loseAnswersOf(c.path);
  clock.advance(OrderOutbox::kRetryGapMs);
  waitTask(engine->flushAll());
  ASSERT_EQ(received(c.path), 1);
  ASSERT_TRUE(order(id).serverOrderId);
  EXPECT_EQ(history->statusOf(*order(id).serverOrderId).toStdString(), status.toStdString());
  server.clearFaults();
  clock.advance(OrderOutbox::kRetryGapMs);
  waitTask(engine->flushAll());
  EXPECT_EQ(received(c.path), 2);
  EXPECT_EQ(order(id).orderStatus.toStdString(), status.toStdString());
  EXPECT_EQ(order(id).syncStatus.toStdString(), OrderSync::synced.toStdString()) << order(id).lastError.value_or(QString()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(UndoRoutes, AskedAgainTest,
                         ::testing::Values(LostAnswerCase{"Void", MoneyRoute::voidSale, "order/void"},
                                           LostAnswerCase{"Refund", MoneyRoute::refund, "order/refund"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
