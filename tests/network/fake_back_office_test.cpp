/*
 * Drives the simulated back office through the API client and checks its replies, the demo sign-in
 * and the settling of an open check. The sign-in tests point the process-wide store hook at their
 * local server and load the configuration, and undo both at the end. The settlement tests place
 * one open check of 80.00, post settlements against it and compare the reply, the order list and
 * the day's sales. They share the history object with the server's routes, so clearing or editing
 * it changes what the server answers next.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "enviroment/enviroment.h"
#include "enviroment/server_settings.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/home/screen/server_health_widget.h"
#include "services/api_provider.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/demo_account.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "support/fake_back_office/report_routes.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

TEST(FakeBackOfficeTest, ScriptedRepliesGoFirstThenTheRoute) {
  FakeBackOffice server;
  ApiProvider api;
  // The order of set-up does not matter: scripted replies are used up first, one per request, so
  // the posts below get the 500, then the delayed text, then the route's answer.
  server.route("orders", Reply::json({{"from", "route"}}));
  server.script("orders", Reply::json({{"from", "script"}}, 500));
  server.script("orders", Reply::text("later").after(20));
  EXPECT_EQ(waitTask(api.post(server.url("orders"))).statusCode, 500);
  // A reply that is plain text arrives as a JSON string instead of an error.
  EXPECT_EQ(waitTask(api.post(server.url("orders"))).data, Json("later"));
  EXPECT_EQ(waitTask(api.post(server.url("orders"))).data, (Json{{"from", "route"}}));
  const ApiReply missing = waitTask(api.get(server.url("nothing/here")));
  EXPECT_EQ(missing.statusCode, 404);
  EXPECT_EQ(missing.data, (Json{{"message", "Not found"}}));
  // Scripted and routed answers both count as requests, and so does the unknown path that got the
  // 404.
  EXPECT_EQ(server.requestsTo("orders").size(), 3);
  EXPECT_EQ(server.requests().last().path, "nothing/here");
  EXPECT_EQ(server.requests().last().method, "GET");
  // ServerClock reads the server's time from this header, so even an error reply has to carry it.
  EXPECT_FALSE(missing.header("date").isEmpty());
}

// The program's own URLs reach the fake: a stored server outside the table uses ".env".
TEST(FakeBackOfficeTest, DemoAccountSignsInThroughConfiguredEndpoint) {
  FakeBackOffice server;
  installDemoAccount(server);
  // Captures the local server by reference, so the hook must be replaced before the test returns.
  StoreHooks::readSync() = [&server](const QString& key) -> std::optional<QString> {
    if (key == "SERVER_URL") return server.baseUrl();
    return std::nullopt;
  };
  // loadEnvStored() does nothing when a map is already loaded, so any earlier one is dropped
  // first.
  Enviroment::reset();
  waitTask(Enviroment::loadEnvStored());
  ApiProvider api;
  const DemoAccount demo;
  const ApiReply ok = waitTask(api.post(
      Enviroment::loginUrl(),
      Json{{"login_email", demo.email.toStdString()}, {"login_password", demo.password.toStdString()}}));
  EXPECT_EQ(ok.statusCode, 200);
  EXPECT_EQ(ok.data.value("userid", ""), "1001");
  EXPECT_EQ(ok.data.value("token", ""), demo.token.toStdString());

  const ApiReply refused =
      waitTask(api.post(Enviroment::loginUrl(), Json{{"login_email", "x"}, {"login_password", "y"}}));
  EXPECT_EQ(refused.statusCode, 401);
  EXPECT_EQ(refused.data.value("message", ""), "Invalid email or password");

  // One endpoint serves two lists: a body with resid gets the categories, one with maincateid gets
  // the items of that category.
  const ApiReply menu = waitTask(api.post(Enviroment::menuCategoryListUrl(), Json{{"resid", "1001"}}));
  EXPECT_EQ(menu.data["response"]["CateData"].size(), 6u);
  const ApiReply items = waitTask(api.post(Enviroment::menuCategoryListUrl(), Json{{"maincateid", "2"}}));
  EXPECT_EQ(items.data["response"]["MenuData"][0]["menu_name"], "Lemonade");

  StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
  Enviroment::reset();
}

// What a new user meets on the simulator: passcodes that are named, and a status dot that turns
// green once the status check points at the simulator (as tools/run.sh does).
TEST(FakeBackOfficeTest, TheDemoTillCanBeUnlockedAndShowsTheServerUp) {
  FakeBackOffice server;
  const DemoAccount demo;
  installDemoAccount(server, demo);
  StoreHooks::readSync() = [&server](const QString& key) -> std::optional<QString> {
    if (key == "SERVER_URL") return server.baseUrl();
    return std::nullopt;
  };
  Enviroment::reset();
  waitTask(Enviroment::loadEnvStored());
  ApiProvider api;
  const ApiReply signedIn = waitTask(api.post(
      Enviroment::loginUrl(),
      Json{{"login_email", demo.email.toStdString()}, {"login_password", demo.password.toStdString()}}));
  ASSERT_EQ(signedIn.statusCode, 200);

  // Every passcode the start-up lines name unlocks the till: the owner's and each active member's.
  const QStringList lines = demoPasscodeLines(demo);
  EXPECT_EQ(lines, (QStringList{"Owner passcode: 123456", "Maria Lopez (Manager) passcode: 111111",
                                "Sam Carter (Cashier) passcode: 222222"}));
  EXPECT_EQ(signedIn.data.value("passcode", ""), demo.ownerPasscode.toStdString());
  QStringList active;
  for (const Json& member : signedIn.data["employees"]) active << QString::fromStdString(member.value("passcode", ""));
  EXPECT_TRUE(active.contains("111111") && active.contains("222222"));

  // Has to be set before the widget is built, because the widget is given its status address on
  // construction.
  qputenv("QM_STATUS_ORIGIN", server.origin().toUtf8());
  ServerHealthWidget dot(ServerSettings::statusUrl());
  // The widget's check and the fake server both need the event loop, so the wait has to keep it
  // running instead of blocking.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dot.isChecking(); }, 10000));
  EXPECT_TRUE(dot.isOnline());
  qunsetenv("QM_STATUS_ORIGIN");

  StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
  Enviroment::reset();
}

// The simulator's back office with an open check of 80.00 it took from the till: its order list,
// void, settle and sales report routes.
class SimulatorSettleTest : public ::testing::Test {
 protected:
  // The order-list route creates the history that the settle and report routes are then given, so
  // it is installed first. The check is placed last, as a normal checkout with payment type open,
  // which leaves it unpaid.
  void SetUp() override {
    history = installOrderHistoryRoutes(server, desk);
    installOrderSettleRoute(server, desk, history);
    installSalesReportRoute(server, desk, history);
    const ApiReply placed = waitTask(api.post(server.url("checkout"), Json{{"total", 80.0},
                                                                          {"subtotal", 80.0},
                                                                          {"payment_type", "open"},
                                                                          {"client_order_id", "c-80"}}));
    ASSERT_EQ(placed.statusCode, 200);
    // The check carries both the till's id and the server's: the settlement body is built from
    // this object, and the history is keyed by the server's id.
    check.clientOrderId = QStringLiteral("c-80");
    check.serverOrderId = placed.data["response"][0].value("inserted_id", qint64(0));
  }
  // Posts a settlement of `check` as the till's settlement queue sends it.
  ApiReply settle(const Json& report) {
    return waitTask(api.post(server.url("order/settle"), OpenCheckSettlements::body(check, report)));
  }
  // Asks the server again on each call, so the result includes the settlements posted up to then.
  Json listed() { return waitTask(api.post(server.url("orders"), Json::object())).data["orders"]; }
  Json today() { return waitTask(api.post(server.url("report/sales"), Json::object())).data["report"]["today"]; }

  // Declared before `desk`, which is built on it; members are constructed in this order and
  // destroyed in reverse.
  FakeBackOffice server;
  OrderDesk desk{server};
  // Owned jointly with the routes, so a test can read what was settled, forget it, or change an
  // order's status without a request.
  std::shared_ptr<FakeOrderHistory> history;
  ApiProvider api;
  OrderTableData check;
};

TEST_F(SimulatorSettleTest, AnOrderIsListedWithWhatItsSettlementsTook) {
  const Json cash = {{"payment_type", "cash"}, {"staff_tip", 0.0}, {"tip_method", "none"}};
  // Takes the base report by value, so `cash` stays as it is for the next case; a key already
  // present, such as payment_type, is replaced.
  const auto with = [](Json report, const Json& more) {
    for (const auto& [key, value] : more.items()) report[key] = value;
    return report;
  };
  const struct {
    const char* name;
    std::vector<Json> reports;
    // After several settlements the last one's type is listed, so valor followed by cod shows cod.
    // A part payment leaves the order open.
    const char* paymentType;
    const char* payStatus;
    // A settlement without an amount takes the check plus its extras: 80.00 + 5.00 tip + 2.40
    // surcharge = 87.40. A full payment of 82.70 for a larger cart replaces the 80.00, while a
    // part of 30.00 leaves the total at 80.00.
    double total;
    double paid;
    size_t tenders;  // each one its settlements took
    // The report counts money taken, not order totals: 30.00 paid on the 80.00 check adds 30.00.
    double today;
  } cases[] = {
      {"held again with a larger cart, paid in cash", {with(cash, {{"amount", "82.70"}})}, "cash", "paid", 82.70, 82.70, 1, 82.70},
      {"by card with a tip and a surcharge, no amount",
       {{{"payment_type", "valor"}, {"staff_tip", 5.0}, {"tip_method", "custom"}, {"transaction_id", "tx-1"},
         {"tran_no", "7"}, {"card_differential", "2.40"}}},
       "valor", "paid", 87.40, 87.40, 1, 87.40},
      {"in two parts",
       {with(cash, {{"payment_type", "valor"}, {"amount", "50.00"}}), with(cash, {{"payment_type", "cod"}, {"amount", "30.00"}})},
       "cod", "paid", 80.0, 80.0, 2, 80.0},
      {"a card approved for less and the rest in cash, in one",
       {with(cash, {{"payment_type", "valor"}, {"tenders", Json::array({{{"payment_type", "valor"}, {"amount", "50.00"}},
                                                                        {{"payment_type", "cash"}, {"amount", "30.00"}}})}})},
       "valor", "paid", 80.0, 80.0, 2, 80.0},
      {"a part only", {with(cash, {{"amount", "30.00"}})}, "open", "open", 80.0, 30.0, 1, 30.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one check; dropping its settlements turns it back into the unpaid 80.00 one.
    history->settledById.clear();
    for (const Json& report : c.reports) {
      const ApiReply reply = settle(report);
      ASSERT_EQ(reply.statusCode, 200) << reply.data.dump();
    }
    const Json orders = listed();
    ASSERT_EQ(orders.size(), 1u);
    const Json& order = orders[0];
    EXPECT_EQ(order["payment_type"], std::string(c.paymentType)) << order.dump();
    EXPECT_EQ(order.value("pay_status", ""), c.payStatus) << order.dump();
    EXPECT_DOUBLE_EQ(order["total"].get<double>(), c.total) << order.dump();
    EXPECT_DOUBLE_EQ(order.value("paid", 0.0), c.paid) << order.dump();
    EXPECT_EQ(order.contains("tenders") ? order["tenders"].size() : 0u, c.tenders) << order.dump();
    EXPECT_DOUBLE_EQ(today().get<double>(), c.today);
  }
  // the tip and the surcharge are listed with the order
  history->settledById.clear();
  settle({{"payment_type", "valor"}, {"staff_tip", 5.0}, {"tip_method", "custom"}, {"card_differential", "2.40"}});
  const Json order = listed()[0];
  EXPECT_DOUBLE_EQ(order.value("staff_tip", 0.0), 5.0);
  EXPECT_EQ(order.value("tip_method", ""), "custom");
  EXPECT_DOUBLE_EQ(order.value("card_differential", 0.0), 2.40);
}

TEST_F(SimulatorSettleTest, ASettlementItCannotApplyIsRefusedWithAMessage) {
  const Json cash = {{"payment_type", "cash"}, {"staff_tip", 0.0}, {"tip_method", "none"}};
  // an order it does not have
  OrderTableData unknown;
  unknown.clientOrderId = QStringLiteral("c-missing");
  unknown.serverOrderId = 999999;
  ApiReply reply = waitTask(api.post(server.url("order/settle"), OpenCheckSettlements::body(unknown, cash)));
  EXPECT_EQ(reply.statusCode, 404);
  EXPECT_EQ(reply.data.value("message", ""), "Order not found");
  // A refused settlement must leave no entry behind for the unknown order.
  EXPECT_TRUE(history->settledById.isEmpty());

  // paid once: the same settlement again (its answer lost) is taken once, another one is refused
  ASSERT_EQ(settle(cash).statusCode, 200);
  // An identical report counts as a resend: it is answered with 200, and the paid sum stays at
  // 80.00 instead of growing to 160.00.
  reply = settle(cash);
  EXPECT_EQ(reply.statusCode, 200);
  // Another type and amount make this a new payment, which an order paid in full refuses.
  reply = settle(Json{{"payment_type", "valor"}, {"staff_tip", 0.0}, {"tip_method", "none"}, {"amount", "10.00"}});
  EXPECT_EQ(reply.statusCode, 422);
  EXPECT_EQ(reply.data.value("message", ""), "Order is already paid");
  EXPECT_DOUBLE_EQ(listed()[0].value("paid", 0.0), 80.0);
  EXPECT_DOUBLE_EQ(today().get<double>(), 80.0);

  // a voided order takes no payment
  history->settledById.clear();
  // Voids the order directly in the shared history. The settlements are cleared first, since
  // otherwise the same cash report would be answered as a resend.
  history->statusById.insert(*check.serverOrderId, QStringLiteral("voided"));
  reply = settle(cash);
  EXPECT_EQ(reply.statusCode, 422);
  EXPECT_EQ(reply.data.value("message", ""), "Order is already voided");
}

// A settlement the till sends again carries the same key: it is applied once, and answered as the
// first time, also once the order is paid or voided. Another key is another settlement.
TEST_F(SimulatorSettleTest, ASettlementIsAppliedOncePerKey) {
  // Builds a cash part payment whose key, not its amount, tells a resend from a new payment.
  const auto part = [](const char* key, const char* amount) {
    return Json{{"payment_type", "cash"}, {"staff_tip", 0.0}, {"tip_method", "none"}, {"amount", amount},
                {"client_settlement_id", key}};
  };
  const ApiReply first = settle(part("k-1", "30.00"));
  ASSERT_EQ(first.statusCode, 200);
  for (int resend = 0; resend < 2; ++resend) {
    const ApiReply again = settle(part("k-1", "30.00"));
    EXPECT_EQ(again.statusCode, 200);
    // The whole reply is compared, so a till that lost the first answer gets exactly the same one.
    EXPECT_EQ(again.data, first.data);
  }
  // Three posts under one key make one payment: 30.00 is paid, not 90.00.
  EXPECT_DOUBLE_EQ(listed()[0].value("paid", 0.0), 30.0);
  EXPECT_EQ(history->settledById[*check.serverOrderId].count, 1);

  // the same amount under another key is another payment
  ASSERT_EQ(settle(part("k-2", "30.00")).statusCode, 200);
  EXPECT_DOUBLE_EQ(listed()[0].value("paid", 0.0), 60.0);
  // 30.00 + 30.00 + 20.00 reaches the 80.00 of the check, so this part closes it.
  const ApiReply paying = settle(part("k-3", "20.00"));
  ASSERT_EQ(paying.statusCode, 200);
  EXPECT_EQ(listed()[0].value("pay_status", ""), "paid");

  // sent again once the order is paid, then voided: still the first answer, nothing applied
  history->statusById.insert(*check.serverOrderId, QStringLiteral("voided"));
  for (const char* key : {"k-1", "k-3"}) {
    const ApiReply again = settle(part(key, key == std::string("k-1") ? "30.00" : "20.00"));
    EXPECT_EQ(again.statusCode, 200) << key;
  }
  // A key not seen before is no resend, so the voided status applies. The count stays at the three
  // keys k-1 to k-3.
  EXPECT_EQ(settle(part("k-4", "1.00")).statusCode, 422);
  EXPECT_EQ(history->settledById[*check.serverOrderId].count, 3);
  EXPECT_DOUBLE_EQ(history->settledById[*check.serverOrderId].paid, 80.0);
}

}  // namespace
