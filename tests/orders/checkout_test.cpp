/*
 * Drives the checkout, open-check and settlement code over a real database against a fake back
 * office, and compares the stored row, the JSON sent and what the server ends up holding. The
 * fixtures build on each other: CheckoutTest supplies storage, account and repository,
 * HeldCheckTest adds a check settled in cash, SettlingServerTest adds server-side settlement
 * books, and OpenChecksScreenTest adds the widget. Sale type, active sub check, tip settings and
 * card charger are static or global, so SetUp and TearDown put them back. Time is a fake clock:
 * timeouts, retries and terminal polls move on when a test advances it. Background flushes outlive
 * the call that started them, so a test waits with settle() before it reads their result.
 */
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/card_sale_run.h"
#include "support/closed_port.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/home/screen/register_dialogs.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "support/fake_back_office/order_history_routes.h"
#include "support/fake_back_office/valor_terminal.h"

#include "features/order/bloc/check_out_bloc.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/orders_history/bloc/orders_history_cubit.h"
#include "features/orders_history/repository/orders_history_repository.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "features/tips/repository/tip_config_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "services/pos_device_identity.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "sync/sync_test_support.h"
#include "tables/setting_table.h"

namespace {

using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

// Two teas at 10.00 with 10 % tax: subtotal 20.00, tax 2.00.
const QString kTeaCart = QStringLiteral(
    R"([{"12_1":{"id":"12","res_id":"42","name":"Tea","price":10.0,"quantity":2,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"Yes","tax":10.0}}])");
// An address where nothing listens: a server that is down.
QString checkoutDownBase() { return closedBackOfficeBase(); }

// Signing this account out changes the amounts as well as the staff: the no_staff case expects tax
// 0.00 and total 20.00 for the cart that otherwise gives 2.00 and 22.00.
const char* kOwner = R"({"userid":"42","username":"Owner","tax":10})";

// Checkout over a real database file, the back-office fake (orders once per client id) and a
// signed-in account.
class CheckoutTest : public SyncDbTest {
 protected:
  // The base fixture comes first, since the storage and the repositories work on what it sets up.
  // The sale type and the active sub check are shared by the whole process, so a value left by an
  // earlier test would end up in this test's payloads.
  void SetUp() override {
    SyncDbTest::SetUp();
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::data()->clear();
    QmStorage::session()->clear();
    // Has to follow the session clear above, which would otherwise wipe the account again.
    signIn(kOwner);
    SaleTypeCubit::current = SaleTypeState::toGo();
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
  }
  // Ends the runs first, because a flush started by a checkout can still be working when the test
  // body returns, and it must not meet storage or a database that is being taken down.
  void TearDown() override {
    drainRuns();
    activeSubCheck.reset();
    SaleTypeCubit::current = SaleTypeState::toGo();
    QmStorage::resetForTesting();
    SyncDbTest::TearDown();
  }
  // A null account means signed out: the identifier is removed rather than stored empty. It writes
  // to the session, so the storage must be initialised before the call.
  static void signIn(const char* account) {
    if (account) QmStorage::session()->set(StorageKeys::identifier, QString::fromUtf8(account));
    else QmStorage::session()->remove(StorageKeys::identifier);
  }
  // Each call builds a new device identity and repository and destroys the previous pair, so a
  // reference from one call must not be used after the next. Tests can still fire a check through
  // one instance and settle it through another, because what links the two steps is in the
  // database.
  CheckOutRepository& repository() {
    device = std::make_unique<PosDeviceIdentity>(*db);
    repo = std::make_unique<CheckOutRepository>(*db, *engine, *device);
    return *repo;
  }
  // Calls repository() for the device it creates, then builds a separate instance on that device.
  // A later repository() or checkOut() call replaces the device, so be done with the shared
  // instance before making one.
  std::shared_ptr<CheckOutRepository> sharedRepository() {
    repository();
    return std::make_shared<CheckOutRepository>(*db, *engine, *device);
  }
  // Waits until the recording has ended, including its push to the server, and lets an exception
  // from the repository through. A refused sale can therefore be checked with EXPECT_ANY_THROW.
  CheckoutModel checkOut(const CheckOutPress& press) { return waitTask(repository().checkOut(press)); }
  // The plainest sale: two teas, no tip and no discount, so 20.00 + 2.00 tax = 22.00 to pay.
  static CheckOutPress cash() { return CheckOutPress{.paymentType = QStringLiteral("cash"), .cart = kTeaCart}; }
  // Sorted by id, so front() is the first sale recorded and the indexes follow the order in which
  // the test made its sales.
  std::vector<OrderTableData> rows() { return waitTask(db->select(db->orderTable).orderBy({db->orderTable.id.asc()}).get()); }
  // The row must hold a payload, as the optional is read without a check. Tests compare key
  // sequences that are not alphabetical, so Json has to keep the order in which the text lists its
  // keys.
  Json payloadOf(const OrderTableData& row) { return Json::parse(row.payloadJson->toStdString()); }
  std::optional<QString> setting(const QString& name) { return waitTask(SettingRows(*db).value(name)); }
  // Lets the flush started after a checkout end.
  void settle() { ASSERT_TRUE(QTest::qWaitFor([] { return SyncEngine::runsUnderWay() == 0; }, 10000)); }

  // Declared before repo so that it is destroyed after it: the repository is built on this device.
  std::unique_ptr<PosDeviceIdentity> device;
  std::unique_ptr<CheckOutRepository> repo;
};

// ---- invoice numbers

TEST_F(CheckoutTest, InvoiceNumberIsOneMoreThanTheCounterOrTheHighestOrder) {
  // With no counter and no orders both sides count as 0, so the first number is 0 + 1 = 1, and the
  // counter is stored along with it.
  EXPECT_EQ(checkOut(cash()).invoiceNo, QStringLiteral("1"));  // empty database
  EXPECT_EQ(setting(SettingNames::invoiceNo), QStringLiteral("1"));

  // An order that did not come from this till's counter: it carries 57 while the counter stands at
  // 1.
  OrderTableCompanion old{.invoiceNo = 57, .order = QStringLiteral("[]"), .clientOrderId = std::optional<QString>(QStringLiteral("old"))};
  waitTask(db->into(db->orderTable).insert(old));
  // Sets the counter below the highest order. The next number is max(41, 57) + 1 = 58, which shows
  // that a counter lagging behind cannot hand out a number twice.
  waitTask(SettingRows(*db).setValue(SettingNames::invoiceNo, QStringLiteral("41")));
  EXPECT_EQ(checkOut(cash()).invoiceNo, QStringLiteral("58"));
  EXPECT_EQ(setting(SettingNames::invoiceNo), QStringLiteral("58"));

  // The highest order is now 58, so an unreadable counter still gives max(0, 58) + 1 = 59 instead
  // of starting over at 1.
  waitTask(SettingRows(*db).setValue(SettingNames::invoiceNo, QStringLiteral("abc")));  // not a number: 0
  EXPECT_EQ(checkOut(cash()).invoiceNo, QStringLiteral("59"));
}

// ---- the payload and the row

struct PayloadCase {
  // One sale and what it must leave behind. The name becomes part of the test's name, so it may
  // hold only letters, digits and underscores.
  const char* name;
  CheckOutPress press;
  // When false, the account is removed before the sale, which drops staff_id and staff_name from
  // the payload and the tax from the total.
  bool signedIn;
  bool subCheck;
  std::vector<std::string> addedKeys;  // after the totals' 40 keys
  // Tax and total are expected both in the payload and in the row, so the two cannot drift apart.
  double tax;
  double total;
};

class CheckoutPayloadTest : public CheckoutTest, public ::testing::WithParamInterface<PayloadCase> {};

// Records one sale, then reads it back three ways: the payload text in the row, the row's own
// columns and the order on the fake server. The payload must end with exactly the added keys, in
// order, and the client order id must be the same in all three places.
TEST_P(CheckoutPayloadTest, AddsItsKeysInOrderAndWritesTheRow) {
  const PayloadCase& c = GetParam();
  signIn(c.signedIn ? kOwner : nullptr);
  // The press carries no sub check: the repository picks it up from these globals, so they must be
  // set before the checkout.
  if (c.subCheck) {
    activeSubCheck = SubCheck::create(2);
    activeSubCheckTableId = 4;
  }
  const CheckoutModel model = checkOut(c.press);
  ASSERT_EQ(rows().size(), 1u);
  const OrderTableData row = rows().front();
  const Json payload = payloadOf(row);
  std::vector<std::string> keys;
  // Collects the keys as they were written. The first 40 belong to the totals; the cash case adds
  // 4 staff keys and 2 ids, which makes 46.
  for (const auto& [key, value] : payload.items()) keys.push_back(key);
  ASSERT_EQ(keys.size(), 40 + c.addedKeys.size());  // "payment_type" replaces the totals' own
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 40, keys.end()), c.addedKeys);
  EXPECT_EQ(payload["payment_type"], c.press.paymentType.toStdString());
  EXPECT_EQ(payload["tax"].get<double>(), c.tax);
  EXPECT_EQ(payload["total"].get<double>(), c.total);
  // The tip travels as "staff_tip", while the totals' own "tip" stays at 0 even when the sale has
  // one. In the cash case that is 3.00 against 0.00.
  EXPECT_EQ(payload["staff_tip"].get<double>(), c.press.tip);
  EXPECT_EQ(payload["tip"].get<double>(), 0.0);
  EXPECT_EQ(payload["device_uuid"].get<std::string>().size(), 32u);
  // A sub check brings its own client order id instead of getting a new one per sale. That is what
  // lets a second payment of the same sub check be recognised.
  if (c.subCheck) EXPECT_EQ(payload["client_order_id"], activeSubCheck->clientOrderId.toStdString());
  EXPECT_EQ(row.clientOrderId, QString::fromStdString(payload["client_order_id"].get<std::string>()));

  EXPECT_EQ(model.invoiceNo, QString::number(row.invoiceNo));
  EXPECT_EQ(row.order, kTeaCart);
  EXPECT_EQ(row.subtotal, 20.0);
  EXPECT_EQ(row.tax, c.tax);
  EXPECT_EQ(row.total, c.total);
  // In the cash_discount case the total stays 22.00 while paid is 22.00 - 0.70 = 21.30. The
  // discount lowers what is taken, not the recorded total.
  EXPECT_EQ(row.paid, toPrecision(c.total - c.press.cashDiscount, 2));  // cash at the cash price: what the drawer took
  EXPECT_EQ(row.change, 0.0);
  EXPECT_EQ(row.paymentType, c.press.paymentType);
  EXPECT_EQ(row.tipAmount, c.press.tip);
  EXPECT_EQ(row.tipMethod, c.press.tipMethod);
  EXPECT_EQ(row.payStatus, QStringLiteral("paid"));
  EXPECT_EQ(row.orderStatus, QStringLiteral("active"));
  // Stays unset even in the sub_check case, where the active table id is 4.
  EXPECT_FALSE(row.tableNo);
  if (c.signedIn) {
    EXPECT_EQ(row.staffId, 42);
    EXPECT_EQ(row.staffName, QStringLiteral("Owner"));
    EXPECT_EQ(payload["staff_id"], 42);
  } else {
    EXPECT_FALSE(row.staffId);
    EXPECT_FALSE(row.staffName);
  }
  // Holds with and without a signed-in account, unlike staffName just above.
  EXPECT_EQ(row.tipStaffName, QStringLiteral("Default Staff"));
  // pushed at once: the server has it under the same client id
  EXPECT_EQ(row.syncStatus, QStringLiteral("synced"));
  // The number comes from the server's answer. checkOut() waited for the push, so the model
  // returned and the stored row already agree on it.
  EXPECT_EQ(model.orderNumber, row.orderNumber);
  ASSERT_NE(desk.find(*row.clientOrderId), nullptr);
}

// The staff block of a signed-in sale. The order matters because the test compares sequences, not
// sets.
const std::vector<std::string> kStaffKeys{"staff_id", "staff_name", "tip_staff_id", "tip_staff_name"};
// Builds the expected tail of a payload: the staff block, then what the payment adds, then the two
// ids that close it. Signed out, the block shrinks to the two tip staff keys. For ebt that is 4 +
// 1 + 2 = 7 keys after the 40.
std::vector<std::string> keysWith(std::vector<std::string> middle, bool staff = true) {
  std::vector<std::string> keys;  // "payment_type" keeps its place among the totals' keys
  if (staff) keys.insert(keys.end(), kStaffKeys.begin(), kStaffKeys.end());
  else keys.insert(keys.end(), {"tip_staff_id", "tip_staff_name"});
  keys.insert(keys.end(), middle.begin(), middle.end());
  keys.insert(keys.end(), {"client_order_id", "device_uuid"});
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Sales, CheckoutPayloadTest,
    ::testing::Values(
        // a transaction id given with cash is left out
        PayloadCase{"cash", {.paymentType = "cash", .cart = kTeaCart, .transactionId = "T1", .tip = 3.0, .tipMethod = "custom"},
                    true, false, keysWith({}), 2.0, 25.0},
        PayloadCase{"cash_discount", {.paymentType = "cash", .cart = kTeaCart, .cashDiscount = 0.7},
                    true, false, keysWith({"cash_discount"}), 2.0, 22.0},
        PayloadCase{"ebt", {.paymentType = "ebt", .cart = kTeaCart, .transactionId = "T9", .tranNo = "", .ebt = true},
                    true, false, keysWith({"transaction_id"}), 0.0, 20.0},
        PayloadCase{"card_differential", {.paymentType = "valor", .cart = kTeaCart, .transactionId = "T2", .tranNo = "N2",
                                          .tip = 4.0, .tipMethod = "terminal", .cardDifferential = 1.5},
                    true, false, keysWith({"transaction_id", "tran_no", "card_differential"}), 2.0, 26.0},
        PayloadCase{"no_staff", {.paymentType = "cash", .cart = kTeaCart}, false, false, keysWith({}, false), 0.0, 20.0},
        PayloadCase{"sub_check", {.paymentType = "cash", .cart = kTeaCart}, true, true, keysWith({}), 2.0, 22.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckoutTest, AmountsBesideTheTotalsAreTextsWithTwoDecimals) {
  // The press gives 1.5 as a number, and the payload must carry the text "1.50" while the total
  // remains a JSON number.
  checkOut(CheckOutPress{.paymentType = "valor", .cart = kTeaCart, .cardDifferential = 1.5});
  const Json payload = payloadOf(rows().front());
  EXPECT_EQ(payload["card_differential"], "1.50");
  EXPECT_EQ(payload["total"].get<double>(), 22.0);  // beside the totals, not in them
}

// The press has no sale type of its own. Setting one on a local cubit is enough to change what the
// repository records, because the current type is shared. The second sale also shows that a phone
// type replaces the dine-in one.
TEST_F(CheckoutTest, OrderTypeComesFromTheRegistersCurrentType) {
  SaleTypeCubit cubit;
  cubit.setDineIn(9, QStringLiteral("12"));
  checkOut(cash());
  cubit.setPhone(QStringLiteral("Ann"), QStringLiteral("5551234"), 3);
  checkOut(cash());
  // Read once after both sales: index 0 is the dine-in sale and index 1 the phone sale.
  const auto all = rows();
  const Json dineIn = payloadOf(all[0]);
  EXPECT_EQ(dineIn["orderType"], "Dine-In");
  EXPECT_EQ(dineIn["order_source"], "pos");
  EXPECT_EQ(dineIn["table_no"], "12");
  EXPECT_FALSE(all[0].tableNo);  // the row's column stays empty
  const Json phone = payloadOf(all[1]);
  EXPECT_EQ(phone["orderType"], "takeaway");
  EXPECT_EQ(phone["order_source"], "phone");
  EXPECT_EQ(phone["customer_name"], "Ann");
  EXPECT_EQ(phone["customer_phone"], "5551234");
}

// ---- the push

TEST_F(CheckoutTest, ASlowServerHoldsTheSaleFourSecondsAtMostAndTheRowSyncsLater) {
  // Holding the route parks the request on the server without an answer, which leaves the test
  // time to look at the database in the middle of a push.
  server.hold(QStringLiteral("checkout"));
  // Kept as a task instead of being waited for, since checkOut() cannot end while its request is
  // parked and the clock stands still.
  auto task = repository().checkOut(cash());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
  ASSERT_EQ(rows().size(), 1u);  // written before anything was sent
  EXPECT_EQ(rows().front().retryCount, 0);
  EXPECT_EQ(rows().front().syncStatus, QStringLiteral("syncing"));  // claimed from "pending" by the push
  // One millisecond short of the limit: 3999 must still hold the sale, and the one added below
  // reaches 4000 and lets it go.
  clock.advance(3999);
  // Real time for the event loop, so that a sale ending too early would be noticed by the check
  // that follows.
  QTest::qWait(20);
  EXPECT_FALSE(task.isReady());
  clock.advance(1);
  const CheckoutModel model = waitTask(std::move(task));
  EXPECT_EQ(model.invoiceNo, QStringLiteral("1"));
  // The customer is served with the till's own invoice number; the server's order number is not
  // known yet.
  EXPECT_TRUE(model.orderNumber.isEmpty());

  server.release(QStringLiteral("checkout"));  // the server answers after 10 s
  // The sale has returned, but its request was not dropped: the late answer still marks the row
  // synced and fills in the order number.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().front().syncStatus == QStringLiteral("synced"); }, 10000));
  EXPECT_FALSE(rows().front().orderNumber->isEmpty());
  settle();
  EXPECT_EQ(checkouts().size(), 1);  // the flush after the sale left the claimed row alone
}

// Recording must not depend on the server: the sale gets its invoice number, the row stays behind
// as failed with one try counted, and a later flush delivers that same row.
TEST_F(CheckoutTest, AServerThatIsDownLeavesTheRowFailedForTheSyncEngine) {
  pointAt(checkoutDownBase());
  const CheckoutModel model = checkOut(cash());
  settle();
  EXPECT_EQ(model.invoiceNo, QStringLiteral("1"));
  EXPECT_TRUE(model.orderNumber.isEmpty());
  OrderTableData row = rows().front();
  EXPECT_EQ(row.syncStatus, QStringLiteral("failed"));
  EXPECT_EQ(row.retryCount, 1);
  EXPECT_TRUE(row.lastError && !row.lastError->isEmpty());

  pointAt(server.baseUrl());
  // A failed row is due again once the retry gap has passed, so the clock moves before the flush
  // is asked to send it.
  clock.advance(OrderOutbox::kRetryGapMs);
  waitTask(engine->flush());
  row = rows().front();
  EXPECT_EQ(row.syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(desk.stored(), 1);
}

// ---- recorded once

TEST_F(CheckoutTest, ADoubleTapOnPayRecordsAndSendsTheSaleOnce) {
  server.hold(QStringLiteral("checkout"));
  CheckOutBloc bloc(sharedRepository());
  std::vector<CheckOutState> states;
  // Records each state change, so that a dropped press that still caused a change would show up in
  // the count below.
  QObject::connect(&bloc, &StateHolder::stateChanged, [&] { states.push_back(bloc.state()); });
  bloc.add(cash());
  bloc.add(cash());  // the second tap while the first records
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
  // By now the row is written and the request parked, which is a different moment from the second
  // tap above; this press must be dropped as well.
  bloc.add(cash());
  server.release(QStringLiteral("checkout"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<FetchedCheckOut>(bloc.state()); }, 10000));
  settle();
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(checkouts().size(), 1);
  // Two states for three presses: fetching once and fetched once.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<FetchingCheckOut>(states[0]));
  EXPECT_EQ(std::get<FetchedCheckOut>(states[1]).model.invoiceNo, QStringLiteral("1"));
  EXPECT_EQ(std::get<FetchedCheckOut>(states[1]).cart, kTeaCart);

  bloc.add(cash());  // the next sale, once the first is done
  // Waits for the second row before looking at the state. The bloc still holds the first sale's
  // FetchedCheckOut until it starts on the new press, so checking the state alone could pass too
  // early.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2u; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<FetchedCheckOut>(bloc.state()); }, 10000));
  EXPECT_EQ(std::get<FetchedCheckOut>(bloc.state()).model.invoiceNo, QStringLiteral("2"));
}

TEST_F(CheckoutTest, AFailedRecordingKeepsNothingAndUsesNoInvoiceNumber) {
  CheckOutBloc bloc(sharedRepository());
  // The cart is valid JSON but an object instead of a list, so the recording fails on its content.
  bloc.add(CheckOutPress{.paymentType = "cash", .cart = QStringLiteral(R"({"not":"a list"})")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ErrorCheckOut>(bloc.state()); }, 10000));
  EXPECT_FALSE(std::get<ErrorCheckOut>(bloc.state()).message.isEmpty());
  EXPECT_TRUE(rows().empty());
  // The number is still 1: the failed recording neither left a row nor moved the counter.
  EXPECT_EQ(checkOut(cash()).invoiceNo, QStringLiteral("1"));
}

// The sub check keeps one client order id for both payments, so the second insert is refused and
// checkOut() throws. The server sees no duplicate, because the refused sale is stopped at the
// database and not sent.
TEST_F(CheckoutTest, ASubCheckPaidTwiceIsRecordedAndSentOnce) {
  activeSubCheck = SubCheck::create(1);
  checkOut(cash());
  EXPECT_ANY_THROW(checkOut(cash()));
  settle();
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(desk.stored(), 1);
  EXPECT_EQ(desk.duplicates(), 0);
  EXPECT_EQ(setting(SettingNames::invoiceNo), QStringLiteral("1"));  // the refused insert drew no number
}

// ---- open checks

TEST_F(CheckoutTest, AnOpenCheckIsRecordedUnpaidAndSettledWithItsTip) {
  // Ten percent of 20.00 takes off 2.00, while the tax stays 2.00 as on the full 20.00.
  QmStorage::data()->set(QStringLiteral("discountPercent"), QStringLiteral("10"));
  SaleTypeCubit cubit;
  cubit.setPhone(QStringLiteral("Ann"), QStringLiteral("5551234"), 3);
  const CheckoutModel fired = waitTask(repository().fireOpenCheck(kTeaCart));
  EXPECT_EQ(fired.invoiceNo, QStringLiteral("1"));
  EXPECT_TRUE(fired.orderNumber.isEmpty());
  // Firing returns without the server's order number, so the push is left to a flush. It has to
  // end before the check is settled, as the settlement below must carry the server's order id.
  settle();
  std::vector<OrderTableData> open = waitTask(repository().openChecks());
  ASSERT_EQ(open.size(), 1u);
  const OrderTableData row = open.front();
  EXPECT_EQ(row.total, 20.0);  // 20 + 2 tax - 2 discount, no tip
  EXPECT_EQ(row.paid, 0.0);
  EXPECT_EQ(row.payStatus, QStringLiteral("open"));
  EXPECT_EQ(row.paymentType, QStringLiteral("open"));
  // An open check stores an empty table number for a phone order, whereas a checkout leaves the
  // column unset.
  EXPECT_EQ(row.tableNo, QString());
  const Json payload = payloadOf(row);
  EXPECT_EQ(payload["payment_type"], "open");
  EXPECT_EQ(payload["order_source"], "phone");
  EXPECT_EQ(payload["table_no"], "");

  // The tip is added when the check is settled: 20.00 + 2.00 = 22.00, which becomes both total and
  // paid.
  const CheckoutModel settled = waitTask(repository().settleOpenCheck(row.id, "cod", "custom", 2.0));
  // The settled model repeats the invoice number drawn at firing, so settling uses up no new one.
  EXPECT_EQ(settled, (CheckoutModel{QStringLiteral("1"), QString()}));
  const OrderTableData after = *waitTask(OrderRecords(*db).byId(row.id));
  EXPECT_EQ(after.total, 22.0);
  EXPECT_EQ(after.paid, 22.0);
  EXPECT_EQ(after.payStatus, QStringLiteral("paid"));
  EXPECT_EQ(after.paymentType, QStringLiteral("cod"));
  EXPECT_EQ(after.tipMethod, QStringLiteral("custom"));
  EXPECT_TRUE(waitTask(repository().openChecks()).empty());

  const auto posts = server.requestsTo(QStringLiteral("order/settle"));
  ASSERT_EQ(posts.size(), 1);
  const Json body = posts.front().json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  // The sequence is part of what is checked. A cash settlement carries no transaction, tran number
  // or differential, and the settlement's own id comes last.
  EXPECT_EQ(keys, (std::vector<std::string>{"client_order_id", "orderid", "payment_type", "staff_tip", "tip_method",
                                            "client_settlement_id"}));
  EXPECT_EQ(body["client_order_id"], after.clientOrderId->toStdString());
  // The server's id goes out as text, although the row stores it as a number.
  EXPECT_EQ(body["orderid"], std::to_string(*after.serverOrderId));
  EXPECT_EQ(body["staff_tip"].get<double>(), 2.0);

  // a second settlement of the same check changes nothing
  EXPECT_EQ(waitTask(repository().settleOpenCheck(row.id, "cod", "custom", 2.0)), CheckoutModel{});
  // Had the second call gone through, its tip of 2.00 would have raised the total to 24.00.
  EXPECT_EQ(waitTask(OrderRecords(*db).byId(row.id))->total, 22.0);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 1);
  // An id without a row gets the same empty model as a check already settled, not an exception.
  EXPECT_EQ(waitTask(repository().settleOpenCheck(9999, "cod", "none", 0.0)), CheckoutModel{});
}

TEST_F(CheckoutTest, ACardSettlementSendsTheTerminalNumbers) {
  const CheckoutModel fired = waitTask(repository().fireOpenCheck(kTeaCart));
  settle();
  const qint64 id = waitTask(repository().openChecks()).front().id;
  // The tran number comes before the transaction id in the argument list, so "N7" must arrive as
  // tran_no and "T7" as transaction_id. Both are plain strings, and swapping them would still
  // compile.
  waitTask(repository().settleOpenCheck(id, "valor", "terminal", 3.0, 0.66, "N7", "T7"));
  // Here the differential is part of the total: 22.00 + 3.00 + 0.66 = 25.66. A direct checkout
  // keeps it beside the total instead.
  EXPECT_EQ(waitTask(OrderRecords(*db).byId(id))->total, 22.0 + 3.0 + 0.66);
  const Json body = server.requestsTo(QStringLiteral("order/settle")).front().json();
  EXPECT_EQ(body["transaction_id"], "T7");
  EXPECT_EQ(body["tran_no"], "N7");
  EXPECT_EQ(body["card_differential"], "0.66");
  EXPECT_EQ(fired.invoiceNo, QStringLiteral("1"));
}

TEST_F(CheckoutTest, ARefusedSettlementIsRetriedUntilTheServerTakesItAlsoAfterARestart) {
  // The route's standing answer is success. The two scripted replies below are used up first, so
  // the sends get 500, then 503, then success.
  server.route(QStringLiteral("order/settle"), Reply::json({{"success", 1}}));
  server.script(QStringLiteral("order/settle"), Reply::json({{"message", "busy"}}, 500));
  server.script(QStringLiteral("order/settle"), Reply::json({{"message", "busy"}}, 503));
  waitTask(repository().fireOpenCheck(kTeaCart));
  settle();
  const qint64 id = waitTask(repository().openChecks()).front().id;
  // The failure does not reach the caller: the check counts as settled at the till and the
  // settlement is kept for a later run.
  waitTask(repository().settleOpenCheck(id, "cod", "none", 0.0));
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 1);
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 1);  // kept for the next run

  // The restart shows that the kept settlement lives in the database and not in the memory of the
  // engine that first sent it.
  restart();
  // Unlike settleOpenCheck(), flushAll() reports a failed settlement by throwing.
  EXPECT_ANY_THROW(waitTask(engine->flushAll()));  // refused again
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 2);
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 1);

  restart();
  waitTask(engine->flushAll());
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 3);
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);
  // An extra run with nothing left to send. The request count must stay at 3.
  waitTask(engine->flushAll());
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 3);  // taken: never sent again
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).back().json()["client_order_id"],
            waitTask(OrderRecords(*db).byId(id))->clientOrderId->toStdString());
}

TEST_F(CheckoutTest, ASettlementWaitsForItsOrderToReachTheServer) {
  server.route(QStringLiteral("order/settle"), Reply::json({{"success", 1}}));
  // With the server down the order gets no server id, so the settlement made next has nothing to
  // refer to yet.
  pointAt(checkoutDownBase());
  waitTask(repository().fireOpenCheck(kTeaCart));
  settle();
  const qint64 id = waitTask(repository().openChecks()).front().id;
  waitTask(repository().settleOpenCheck(id, "cod", "none", 0.0));
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 1);

  pointAt(server.baseUrl());
  clock.advance(OrderOutbox::kRetryGapMs);
  // One run does both: it delivers the order first, then sends the settlement with the id the
  // server has just given.
  waitTask(engine->flushAll());
  const auto order = waitTask(OrderRecords(*db).byId(id));
  EXPECT_EQ(order->syncStatus, QStringLiteral("synced"));
  ASSERT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).front().json()["orderid"], std::to_string(*order->serverOrderId));
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);
}

// order/settle as the server answers it: an order it does not have (no id, or another id) is
// not found.
void settleOnlyKnownOrders(FakeBackOffice& server, const OrderDesk& desk) {
  // The handler keeps a reference to the desk, so the desk must live for as long as the route can
  // be called.
  server.route(QStringLiteral("order/settle"), [&desk](const FakeBackOffice::Request& req) {
    const nlohmann::ordered_json body = req.json();
    // A body that is not an object is treated like an unknown order, because value() throws on
    // anything else.
    const OrderDesk::Order* order =
        body.is_object() ? desk.find(QString::fromStdString(body.value("client_order_id", std::string()))) : nullptr;
    // Both ids must fit the same order: a known client id with an empty or different server id is
    // still answered with 404.
    if (!order || body.value("orderid", std::string()) != std::to_string(order->serverId))
      return FakeBackOffice::Reply::json({{"success", 0}, {"message", "Order not found"}}, 404);
    return FakeBackOffice::Reply::json({{"success", 1}});
  });
}

// A settlement belongs to a sale the server has. While order posts fail, a phone order is held
// and settled in cash; the server then never gets its sale (voided in the order history before it
// was sent), or takes it without naming its id. No settlement goes out without the server's id,
// and the next check's settlement is sent.
struct ServerlessSaleCase {
  // Two ways in which a settled check can be without a server id: it was voided before it was
  // sent, or the server took it and named no id.
  const char* name;
  bool voided;  // else the server's reply to its order carries no id
};
// GoogleTest finds this by argument type and prints the case name in failures; without it, it
// would print the struct's raw bytes. It must stay in the same namespace as the struct.
void PrintTo(const ServerlessSaleCase& c, std::ostream* os) { *os << c.name; }

class HeldCheckTest : public CheckoutTest {
 protected:
  // A phone order held for pickup, then settled in cash on Open Checks: its order row id.
  qint64 holdAndSettleInCash() {
    // Relies on no other check being open, since front() below is taken to be the one just fired.
    // Settling it keeps that true for the next call, so a test may call this several times.
    waitTask(repository().fireOpenCheck(kTeaCart));
    settle();
    const qint64 id = waitTask(repository().openChecks()).front().id;
    waitTask(repository().settleOpenCheck(id, "cod", "none", 0.0));
    return id;
  }
};

class ServerlessSaleSettlementTest : public HeldCheckTest, public ::testing::WithParamInterface<ServerlessSaleCase> {};

// Two checks are held and settled while posts fail, and the first one stays without a server id.
// The run that follows must send one settlement, the second check's, with that check's own id, and
// must not throw because of the first.
TEST_P(ServerlessSaleSettlementTest, NoSettlementGoesOutWithoutTheServersIdNorHoldsBackTheNext) {
  settleOnlyKnownOrders(server, desk);
  pointAt(checkoutDownBase());
  const qint64 first = holdAndSettleInCash();
  if (GetParam().voided) {
    // An empty result means the void was accepted. It works on the till's own row, without the
    // server, and takes the kept settlement with it.
    EXPECT_EQ(waitTask(OrdersHistoryRepository(*db).voidLocalSale(first)), std::nullopt);
    EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0) << "the void left its settlement";
  } else {
    // Answers the next order post with an order number but no id. The first check is posted first
    // and uses this reply up, so the second gets the desk's normal answer.
    server.script(QStringLiteral("checkout"), Reply::json({{"response", Json::array({{{"ordergenerateid", "A9"}}})}}));
  }
  const qint64 next = holdAndSettleInCash();

  pointAt(server.baseUrl());
  clock.advance(OrderOutbox::kRetryGapMs);
  EXPECT_NO_THROW(waitTask(engine->flushAll()));
  const auto settles = server.requestsTo(QStringLiteral("order/settle"));
  // Looks at every settlement sent and not just the last, so one sent with an empty id cannot hide
  // behind a correct one.
  for (const auto& request : settles) EXPECT_NE(request.json()["orderid"], "") << "a settlement went out without the server's id";
  ASSERT_EQ(settles.size(), 1) << "the next check's settlement was not sent";
  const OrderTableData sent = *waitTask(OrderRecords(*db).byId(next));
  EXPECT_EQ(settles.front().json()["client_order_id"], sent.clientOrderId->toStdString());
  EXPECT_EQ(settles.front().json()["orderid"], std::to_string(*sent.serverOrderId));
  // the one without an id waits for it; the voided one is gone with its void
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), GetParam().voided ? 0 : 1);
  // The first check is read again: the void must have stayed, and in the other case the order must
  // remain active while its settlement waits.
  EXPECT_EQ(waitTask(OrderRecords(*db).byId(first))->orderStatus.toStdString(), GetParam().voided ? "voided" : "active");
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerlessSaleSettlementTest,
                         ::testing::Values(ServerlessSaleCase{"VoidedBeforeItWasSent", true},
                                           ServerlessSaleCase{"TakenWithoutAnId", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The back office's own order history and settlements, as the simulator keeps them.
class SettlingServerTest : public HeldCheckTest {
 protected:
  // The history comes before the settle route, which records each settlement it applies in that
  // same history object.
  void SetUp() override {
    HeldCheckTest::SetUp();
    history = installOrderHistoryRoutes(server, desk);
    installOrderSettleRoute(server, desk, history);
  }
  // Returns one entry per request, with an empty string where the key is missing or not a string.
  // A send without a key therefore shows up in the comparison instead of being skipped.
  std::vector<std::string> keysOf(const QString& path) const {
    std::vector<std::string> keys;
    for (const auto& request : server.requestsTo(path)) {
      const Json body = request.json();
      keys.push_back(body.contains("client_settlement_id") && body["client_settlement_id"].is_string()
                         ? body["client_settlement_id"].get<std::string>()
                         : std::string());
    }
    return keys;
  }
  // Shared with the routes installed in SetUp: they write what the server holds, and the tests
  // read it from here.
  std::shared_ptr<FakeOrderHistory> history;
};

// Open Checks takes 10.00 of a 22.00 check by card; the server applies the settlement and its
// answer is lost, once more on the next run, then the till restarts and sends it again: every send
// carries the key it was kept with, and the server holds one settlement of 10.00.
TEST_F(SettlingServerTest, ASettlementSentAgainAfterItsAnswerWasLostIsAppliedOnce) {
  waitTask(repository().fireOpenCheck(kTeaCart));
  settle();
  const OrderTableData check = waitTask(repository().openChecks()).front();
  ASSERT_TRUE(check.serverOrderId);
  ASSERT_EQ(check.total, 22.0);
  // The fault stays on until clearFaults(): the server applies the settlement but the till gets no
  // answer, both on the first send and on the run after it.
  server.setFaults(FakeBackOffice::Faults{.lostAfterStore = 1, .paths = {QStringLiteral("order/settle")}});
  // The last argument is the amount taken now: 10.00 of 22.00, which leaves 12.00 open.
  waitTask(repository().settleOpenCheck(check.id, "valor", "none", 0.0, 0.0, "N1", "T1", QString(), 10.0));
  ASSERT_GE(server.requestsTo(QStringLiteral("order/settle")).size(), 1);
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 1);  // kept: no answer came
  EXPECT_ANY_THROW(waitTask(engine->flushAll()));
  restart();
  server.clearFaults();
  waitTask(engine->flushAll());
  // A second run after the successful one, to show that nothing is left to send.
  waitTask(engine->flushAll());
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);

  const std::vector<std::string> keys = keysOf(QStringLiteral("order/settle"));
  // At least three sends: the one from settling, the failed run, and the run after the restart.
  ASSERT_GE(keys.size(), 3u);
  EXPECT_FALSE(keys.front().empty());
  // The key is what lets the server recognise a repeat. A new key per send would make the 10.00
  // count again each time.
  for (const std::string& key : keys) EXPECT_EQ(key, keys.front());
  // the members the server reads, as before, and the key after them
  std::vector<std::string> members;
  const Json last = server.requestsTo(QStringLiteral("order/settle")).back().json();
  for (const auto& [key, value] : last.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"client_order_id", "orderid", "payment_type", "staff_tip", "tip_method",
                                               "transaction_id", "tran_no", "amount", "client_settlement_id"}));
  const FakeOrderHistory::Settled& settled = history->settledById[*check.serverOrderId];
  // One settlement although several sends arrived, and 10.00 rather than 20.00 or 30.00.
  EXPECT_EQ(settled.count, 1);
  EXPECT_DOUBLE_EQ(settled.paid, 10.0);
  EXPECT_FALSE(settled.paidInFull);
}

// A card sale of 23.59 with a tip of 1.59 approved for 10.00 only: it is recorded as an open check
// that holds the tip, and Open Checks takes the rest in cash, with or without a tip of its own.
// The server is sent each tip once, so it holds the order paid in full at what the till took,
// with the tips the till counts.
struct ShortCardTipCase {
  const char* name;
  double cashTip;  // the tip added when the rest is settled in cash
};
void PrintTo(const ShortCardTipCase& c, std::ostream* os) { *os << c.name; }

class ShortCardTipTest : public SettlingServerTest, public ::testing::WithParamInterface<ShortCardTipCase> {};

TEST_P(ShortCardTipTest, TheTipOfACardSaleApprovedForLessReachesTheServerOnce) {
  const double cashTip = GetParam().cashTip;
  const CheckOutPress sale{.paymentType = QStringLiteral("valor"),
                           .cart = kTeaCart,
                           .transactionId = QStringLiteral("T1"),
                           .tranNo = QStringLiteral("N1"),
                           .tip = 1.59,
                           .tipMethod = QStringLiteral("custom"),
                           .paid = 10.0};
  waitTask(repository().checkOut(sale));
  settle();
  const std::vector<OrderTableData> open = waitTask(repository().openChecks());
  ASSERT_EQ(open.size(), 1u);
  const OrderTableData check = open.front();
  // Preconditions checked with ASSERT: the check holds the full total, the part paid and the tip.
  // If these were off, the later sums would say nothing about what was sent.
  ASSERT_EQ(check.total, 23.59);
  ASSERT_EQ(check.paid, 10.0);
  ASSERT_EQ(check.tipAmount, 1.59);
  waitTask(repository().settleOpenCheck(check.id, "cod", cashTip > 0 ? "custom" : "none", cashTip));
  settle();
  waitTask(engine->flushAll());

  const OrderTableData paid = *waitTask(OrderRecords(*db).byId(check.id));
  ASSERT_EQ(paid.payStatus, QStringLiteral("paid"));
  // Rounded to two decimals because sums such as 1.59 + 0.50 need not be exact in binary, and the
  // stored value is compared for equality.
  const double tips = toPrecision(1.59 + cashTip, 2);
  ASSERT_EQ(paid.tipAmount, tips);
  ASSERT_EQ(paid.paid, toPrecision(23.59 + cashTip, 2));
  ASSERT_TRUE(paid.serverOrderId);
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);
  // the tips of the checkout and of each settlement the server applied add up to the till's
  const OrderDesk::Order* sent = desk.find(paid.clientOrderId.value_or(QString()));
  ASSERT_NE(sent, nullptr);
  const FakeOrderHistory::Settled& settled = history->settledById[*paid.serverOrderId];
  // The test settles once, so the other of the two settlements comes from the checkout itself, for
  // the part the card paid.
  EXPECT_EQ(settled.count, 2);
  // With a cash tip of 0.50 both parts must add up to 2.09. If the first tip went out again with a
  // settlement, the sum would be 3.68.
  EXPECT_NEAR(sent->body.value("staff_tip", 0.0) + settled.tips, tips, 0.001) << "a tip was sent twice";
  EXPECT_TRUE(settled.paidInFull) << "the server holds the order open";
  std::optional<Json> listed;
  // Finds the order by the server's id in the list the server would show, so the check covers the
  // reported figures as well as the stored ones.
  for (const Json& row : history->list(desk))
    if (row.value("orderid", Json()) == Json(*paid.serverOrderId)) listed = row;
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["pay_status"], "paid");
  EXPECT_NEAR((*listed)["staff_tip"].get<double>(), tips, 0.001);
  EXPECT_NEAR((*listed)["total"].get<double>(), paid.total, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortCardTipTest,
                         ::testing::Values(ShortCardTipCase{"RestInCashWithoutTip", 0.0},
                                           ShortCardTipCase{"RestInCashWithItsOwnTip", 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A phone order held while the back office hung (its post stored there, the answer lost), settled
// in cash on Open Checks and voided in Orders: once the server is well it takes the order once,
// then its settlement once, then the void.
TEST_F(SettlingServerTest, AHeldOrderSettledAndVoidedWhileItsPostWasLostReachesTheServerWhole) {
  // The order post, the order list and the settlement are all hit. The void route is left alone,
  // so the count of 0 further down means that no void was tried.
  server.setFaults(FakeBackOffice::Faults{
      .lostAfterStore = 1, .paths = {QStringLiteral("checkout"), QStringLiteral("orders"), QStringLiteral("order/settle")}});
  SaleTypeCubit phone;
  phone.setPhone(QStringLiteral("Ann"), QStringLiteral("5551234"), 3);
  const qint64 id = holdAndSettleInCash();
  // Both sides disagree on purpose: the server has stored the order, while the till marks its row
  // as failed because no answer came.
  ASSERT_EQ(desk.stored(), 1);
  ASSERT_EQ(order(id).syncStatus, OrderSync::failed);
  ASSERT_EQ(order(id).payStatus, QStringLiteral("paid"));

  OrdersHistoryCubit orders(*db, std::nullopt);
  waitTask(orders.load());
  const auto* state = std::get_if<OrdersHistoryLoaded>(&orders.state());
  ASSERT_NE(state, nullptr);
  std::optional<UnifiedOrder> shown;
  // Searched by local id, since the till has no server id for this order yet.
  for (const UnifiedOrder& o : state->orders)
    if (o.localId == id) shown = o;
  ASSERT_TRUE(shown);
  EXPECT_EQ(waitTask(orders.voidOrder(*shown)), std::nullopt);
  EXPECT_EQ(order(id).orderStatus, QStringLiteral("voided"));
  // Without a server id the void can only be noted at the till; it goes out once the order is
  // known there.
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/void")).size(), 0);

  server.clearFaults();
  // Two runs, each after a retry gap, give the order, its settlement and the void their turn.
  clock.advance(OrderOutbox::kRetryGapMs);
  waitTask(engine->flushAll());
  clock.advance(OrderOutbox::kRetryGapMs);
  waitTask(engine->flushAll());
  const OrderTableData after = order(id);
  ASSERT_TRUE(after.serverOrderId);
  EXPECT_EQ(after.syncStatus, OrderSync::synced);
  // The order was posted again, but under the same client id, so the server still holds one.
  EXPECT_EQ(desk.stored(), 1);
  EXPECT_EQ(desk.find(*after.clientOrderId)->serverId, *after.serverOrderId);
  const FakeOrderHistory::Settled& settled = history->settledById[*after.serverOrderId];
  EXPECT_EQ(settled.count, 1);
  // The payment was taken before the void: a voided order with 22.00 settled, not one whose
  // payment was lost.
  EXPECT_DOUBLE_EQ(settled.paid, 22.0);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/void")).size(), 1);
  EXPECT_EQ(history->statusOf(*after.serverOrderId), QStringLiteral("voided"));
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);
}

// A held check the server has, settled in cash while the server failed the settlement, then voided
// in Orders: the void waits until the settlement is taken (the server takes no payment for a
// voided sale), and the settlement goes first.
TEST_F(SettlingServerTest, AVoidOfADeliveredCheckSendsItsKeptSettlementFirst) {
  waitTask(repository().fireOpenCheck(kTeaCart));
  settle();
  const qint64 id = waitTask(repository().openChecks()).front().id;
  ASSERT_TRUE(order(id).serverOrderId);
  const qint64 serverId = *order(id).serverOrderId;
  // Here the server fails without applying anything, unlike the lost answers in the tests above.
  server.setFaults(FakeBackOffice::Faults{.serverError = 1, .paths = {QStringLiteral("order/settle")}});
  waitTask(repository().settleOpenCheck(id, "cod", "none", 0.0));
  ASSERT_EQ(waitTask(OpenCheckSettlements(*db).count()), 1);

  OrdersHistoryCubit orders(*db, std::nullopt);
  waitTask(orders.load());
  // Looks the order up in the cubit's current state on each call, so the second void works with
  // what the history shows then, not with a copy from before the first attempt. It returns empty
  // when the list is not loaded or the order is absent.
  const auto shownOrder = [&] {
    std::optional<UnifiedOrder> shown;
    if (const auto* state = std::get_if<OrdersHistoryLoaded>(&orders.state()))
      for (const UnifiedOrder& o : state->orders)
        if (o.localId == id) shown = o;
    return shown;
  };
  ASSERT_TRUE(shownOrder());
  // The history already knows the server's id, so this void has to go through the server and
  // cannot stay at the till.
  ASSERT_EQ(shownOrder()->serverOrderId, serverId);
  // the settlement still fails: the void is refused, nothing changes
  const std::optional<QString> refused = waitTask(orders.voidOrder(*shownOrder()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, OrdersHistoryRepository::kPaymentNotSent);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/void")).size(), 0);
  EXPECT_EQ(order(id).orderStatus, QStringLiteral("active"));

  server.clearFaults();
  // No flush is run in between: voiding itself sends the kept settlement and then the void.
  EXPECT_EQ(waitTask(orders.voidOrder(*shownOrder())), std::nullopt);
  EXPECT_EQ(order(id).orderStatus, QStringLiteral("voided"));
  const FakeOrderHistory::Settled& settled = history->settledById[serverId];
  EXPECT_EQ(settled.count, 1);
  // The full 22.00 is with the server even though the order ends as voided, which could not be if
  // the void had gone first.
  EXPECT_DOUBLE_EQ(settled.paid, 22.0);
  EXPECT_EQ(history->statusOf(serverId), QStringLiteral("voided"));
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);
}

// A settlement the server reads and refuses is kept refused, with the server's reason in the order
// history, never sent again, and holds back no later settlement; a server error still stops the
// run, and the next run sends it.
struct SettlementAnswerCase {
  // The HTTP status decides what becomes of the settlement; the reply body is the same in each
  // case.
  const char* name;
  int status;
  // True when the status ends the matter for this settlement, false when the same one must be sent
  // again.
  bool refused;
};
void PrintTo(const SettlementAnswerCase& c, std::ostream* os) { *os << c.name; }

class SettlementAnswerTest : public HeldCheckTest, public ::testing::WithParamInterface<SettlementAnswerCase> {};

// Two settlements wait, and the server turns down the first. For a refusal the run goes on to the
// second and does not throw; for a server error it stops there, and the next run starts again with
// the first.
TEST_P(SettlementAnswerTest, ARefusedSettlementIsKeptRefusedAndHoldsBackNoOther) {
  const SettlementAnswerCase& c = GetParam();
  server.route(QStringLiteral("order/settle"), Reply::json({{"success", 1}}));
  pointAt(checkoutDownBase());
  const qint64 first = holdAndSettleInCash();
  const qint64 second = holdAndSettleInCash();
  // One scripted answer, used up by the first settlement; later ones get the route's success.
  server.script(QStringLiteral("order/settle"), Reply::json({{"success", 0}, {"message", "Order already closed"}}, c.status));

  pointAt(server.baseUrl());
  clock.advance(OrderOutbox::kRetryGapMs);
  const auto clientId = [&](qint64 id) { return waitTask(OrderRecords(*db).byId(id))->clientOrderId->toStdString(); };
  if (!c.refused) {
    EXPECT_ANY_THROW(waitTask(engine->flushAll()));
    ASSERT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 1);  // stopped at the first
    // Both are still kept: the failed one, and the second, which the run did not reach.
    EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 2);
    waitTask(engine->flushAll());
    const auto settles = server.requestsTo(QStringLiteral("order/settle"));
    // One send from the stopped run plus two from this one. Index 0 is the failed try, so the new
    // sends are at 1 and 2, still in the order of settling.
    ASSERT_EQ(settles.size(), 3);
    EXPECT_EQ(settles[1].json()["client_order_id"], clientId(first));
    EXPECT_EQ(settles[2].json()["client_order_id"], clientId(second));
    EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);
    return;
  }
  EXPECT_NO_THROW(waitTask(engine->flushAll()));
  auto settles = server.requestsTo(QStringLiteral("order/settle"));
  ASSERT_EQ(settles.size(), 2) << "the refused settlement held back the next";
  EXPECT_EQ(settles[0].json()["client_order_id"], clientId(first));
  EXPECT_EQ(settles[1].json()["client_order_id"], clientId(second));
  // kept, refused, with the server's reason where the order history shows a refused sale
  const std::vector<UnifiedOrder> history = waitTask(OrdersHistoryRepository(*db).fetchMerged());
  // The two rows are found by local id, so the check does not depend on how the history sorts
  // them.
  const auto shown = std::find_if(history.begin(), history.end(), [&](const UnifiedOrder& o) { return o.localId == first; });
  ASSERT_NE(shown, history.end());
  EXPECT_EQ(OrderCardText::noteLine(*shown).toStdString(),
            QStringLiteral("Settlement rejected by the server: HTTP %1 Order already closed").arg(c.status).toStdString());
  const auto other = std::find_if(history.begin(), history.end(), [&](const UnifiedOrder& o) { return o.localId == second; });
  ASSERT_NE(other, history.end());
  // The note belongs to the refused check alone; its neighbour must show nothing.
  EXPECT_TRUE(OrderCardText::noteLine(*other).isEmpty());
  // never sent again, also after a restart
  restart();
  waitTask(engine->flushAll());
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 2);
}

// 404 and 422 stand for a request the server has read and turned down, which another send would
// not change. 500 says nothing about the settlement itself, so it is tried again.
INSTANTIATE_TEST_SUITE_P(Cases, SettlementAnswerTest,
                         ::testing::Values(SettlementAnswerCase{"NotFound", 404, true},
                                           SettlementAnswerCase{"Unprocessable", 422, true},
                                           SettlementAnswerCase{"ServerError", 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---- the open-checks screen

namespace {

class OpenChecksScreenTest : public CheckoutTest {
 protected:
  // Settlements succeed unless a test says otherwise, and the tip settings start from their
  // defaults because they are static and would carry over from another test.
  void SetUp() override {
    CheckoutTest::SetUp();
    server.route(QStringLiteral("order/settle"), Reply::json({{"success", 1}}));
    TipConfigRepository::current = TipConfig{};
  }
  // The screen goes first, as it works on the repository and database that the base fixture takes
  // down. The static card charger is emptied because a test may have put in a lambda that refers
  // to its own local variables.
  void TearDown() override {
    screen.reset();
    OpenChecksScreen::cardCharger() = nullptr;
    TipConfigRepository::current = TipConfig{};
    CheckoutTest::TearDown();
  }
  // Writes an open check straight into the table, without a checkout and so without a push. The
  // clock moves one second per call, which gives each check its own time and keeps their order
  // definite.
  qint64 addOpen(const char* payload, double total, const QString& table = QString()) {
    clock.advance(1000);
    OrderTableCompanion row{.order = QStringLiteral("[]"),
                            .payloadJson = std::optional<QString>(QString::fromUtf8(payload)),
                            .paymentType = std::optional<QString>(QStringLiteral("open")),
                            .total = total,
                            .payStatus = QStringLiteral("open"),
                            .tableNo = std::optional<QString>(table)};
    return waitTask(OrderRecords(*db).insertOrder(row)).id;
  }
  // Returns once the first load has ended, so a test can rely on the body being the list or the
  // empty notice. The ASSERT leaves this helper, not the test that called it.
  void open() {
    screen = std::make_unique<OpenChecksScreen>(sharedRepository());
    screen->resize(1280, 720);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() != QStringLiteral("loading"); }, 10000));
  }
  // Polls for a child with this object name that is visible, for up to ten seconds, because
  // dialogs open some time after the tap. It returns null when none was found, so callers check
  // the result before using it.
  template <class W = QDialog>
  W* waitFor(const char* name) {
    W* found = nullptr;
    QTest::qWaitFor([&] { return (found = screen->findChild<W*>(QString::fromLatin1(name))) != nullptr && found->isVisible(); }, 10000);
    return found;
  }
  // Matches the whole label, amount included, and gives null when no button has it.
  QPushButton* button(QDialog* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  }
  // Reads the row anew on each call, so it can be used inside a wait. The id must exist, as the
  // result is used unchecked.
  OrderTableData row(qint64 id) { return *waitTask(OrderRecords(*db).byId(id)); }

  std::unique_ptr<OpenChecksScreen> screen;
};

struct IdentityCase {
  const char* name;
  // Empty stands for a row without any payload, which is different from a payload that cannot be
  // parsed.
  std::optional<const char*> payload;
  const char* table;
  bool phone;
  const char* title;
};

class OpenCheckIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(OpenCheckIdentityTest, TitleComesFromThePayload) {
  const IdentityCase& c = GetParam();
  OrderTableData row;
  if (c.payload) row.payloadJson = QString::fromUtf8(*c.payload);
  row.tableNo = QString::fromUtf8(c.table);
  const auto who = OpenChecksScreen::identity(row);
  EXPECT_EQ(who.phone, c.phone);
  EXPECT_EQ(who.title, QString::fromUtf8(c.title));
}

// The cases give the order of fallbacks: a phone order shows name and number, even with the number
// stored as a JSON number, and becomes "Phone order" when the name is null and no number is given.
// Everything else, including text that is not JSON, falls back to the table number, or a dash when
// that is empty.
INSTANTIATE_TEST_SUITE_P(
    Checks, OpenCheckIdentityTest,
    ::testing::Values(IdentityCase{"phone", R"({"order_source":"phone","customer_name":"Ann","customer_phone":5551234})", "", true, "Ann \u2014 5551234"},
                      IdentityCase{"phone_nameless", R"({"order_source":"phone","customer_name":null})", "", true, "Phone order"},
                      IdentityCase{"table", R"({"order_source":"pos"})", "7", false, "Table 7"},
                      IdentityCase{"table_without_number", R"({"order_source":"pos"})", "", false, "Table -"},
                      IdentityCase{"undecodable", "{oops", "3", false, "Table 3"},
                      IdentityCase{"no_payload", std::nullopt, "", false, "Table -"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CardTipCase {
  const char* name;
  double tillTip;
  // Empty when the terminal reported no tip at all, as opposed to 0.0, when it asked and the
  // customer gave none.
  std::optional<double> terminalTip;
  bool promptOn;
  bool terminalAsked;
  double recorded;
  const char* method;
};

class OpenCheckCardTipTest : public ::testing::TestWithParam<CardTipCase> {};

// Given the till's tip, the terminal's result and whether the terminal was to ask, cardTip() picks
// one amount and names its source. The two are not added up.
TEST_P(OpenCheckCardTipTest, RecordsTheTipThatWasCharged) {
  const CardTipCase& c = GetParam();
  OpenChecksScreen::CardResult result;
  result.tipAmount = c.terminalTip;
  const auto [tip, method] = OpenChecksScreen::cardTip(c.tillTip, result, c.promptOn, c.terminalAsked);
  EXPECT_EQ(tip, c.recorded);
  EXPECT_EQ(method, QString::fromLatin1(c.method));
}

// The last two cases belong together. With the prompt off and no till tip, a reported 4.00 is
// recorded as "terminal"; with 5.00 taken at the till and the terminal not asked, its 9.00 is
// passed over and 5.00 stays "custom".
INSTANTIATE_TEST_SUITE_P(
    Tips, OpenCheckCardTipTest,
    ::testing::Values(CardTipCase{"till_tip", 5.0, std::nullopt, true, false, 5.0, "custom"},
                      CardTipCase{"terminal_tip", 0.0, 6.0, true, true, 6.0, "terminal"},
                      CardTipCase{"terminal_none", 0.0, 0.0, true, true, 0.0, "none"},
                      CardTipCase{"prompt_off", 0.0, 4.0, false, false, 4.0, "terminal"},
                      CardTipCase{"terminal_ignored_when_not_asked", 5.0, 9.0, true, false, 5.0, "custom"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenChecksScreenTest, TheBackButtonAndEscLeaveTheScreen) {
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Esc" : "back button");
    Navigator nav([](const RouteSettings& s) { return PageRoute{s, [] { return new QWidget; }, true}; });
    nav.push(PageRoute{RouteSettings{QStringLiteral("landing"), {}}, [] { return new QWidget; }, true});
    // A guarded pointer, because the navigator owns the screen and may destroy it when the route
    // is left.
    QPointer<OpenChecksScreen> checks;
    nav.push(PageRoute{RouteSettings{QStringLiteral("/open_checks"), {}},
                       [&] { return checks = new OpenChecksScreen(sharedRepository()); }, true});
    nav.resize(1920, 1080);
    nav.show();
    // The window has to be on screen before focus and key events behave as they do for a user.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    ASSERT_TRUE(checks);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks->bodyKind() != QStringLiteral("loading"); }, 10000));
    EXPECT_TRUE(checks->backButton()->isVisible());
    if (byKey) {
      // The key goes where the window sends keys: the screen has taken the focus on showing.
      QWidget* focused = nav.focusWidget();
      ASSERT_TRUE(focused == checks || checks->isAncestorOf(focused));
      QTest::keyClick(focused, Qt::Key_Escape);
    } else {
      QTest::mouseClick(checks->backButton(), Qt::LeftButton);
    }
    // The route beneath must remain: leaving closes this one screen and not the whole stack.
    EXPECT_EQ(nav.routeNames(), QStringList{QStringLiteral("landing")});
  }
}

TEST_F(OpenChecksScreenTest, ListsTheOpenChecksInOrder) {
  open();
  EXPECT_EQ(screen->bodyKind(), QStringLiteral("empty"));
  addOpen(R"({"order_source":"phone","customer_name":"Ann","customer_phone":"5551234"})", 40.0);
  addOpen(R"({"order_source":"pos"})", 12.5, QStringLiteral("7"));
  // The checks were written behind the screen's back, so it shows them only after a reload.
  screen->refreshButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() == QStringLiteral("list"); }, 10000));
  ASSERT_EQ(screen->shownRows().size(), 2u);
  // The phone check was added first and must be listed first.
  const QModelIndex first = screen->listView()->model()->index(0, 0);
  EXPECT_EQ(first.data(Qt::UserRole + 1).toString(), QStringLiteral("Ann \u2014 5551234   \u2022   #1"));
  EXPECT_TRUE(first.data(Qt::UserRole + 2).toString().endsWith(QStringLiteral(".000")));
}

// Follows one check through sheet, tip dialog and report, with extra taps at two points. The check
// is worth 40.00 and 18 % of that is 7.20, so 47.20 is both the expected total and the proof that
// the tip was added once.
TEST_F(OpenChecksScreenTest, CashWithAPresetTipSettlesOnceAndTheCheckLeavesAtOnce) {
  TipConfigRepository::current = TipConfig{true, true, {15, 18, 20}, true};
  const qint64 id = addOpen(R"({"order_source":"phone","customer_name":"Ann","customer_phone":"5551234"})", 40.0);
  open();
  // Parks the report, so the moment between the local settlement and the server's answer can be
  // looked at.
  server.hold(QStringLiteral("order/settle"));
  screen->settle(id);
  QDialog* sheet = waitFor("settleSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(screen->isLocked(id));
  screen->settle(id);  // a second tap while the first is asked
  // Gives a second sheet time to appear, if the lock failed to stop it.
  QTest::qWait(20);
  EXPECT_EQ(screen->findChildren<QDialog*>(QStringLiteral("settleSheet")).size(), 1);
  EXPECT_FALSE(screen->findChild<QPushButton*>(QStringLiteral("settleCard"))->isEnabled());  // no terminal yet
  (screen->findChild<QPushButton*>(QStringLiteral("settleCash")))->click();

  QDialog* tip = waitFor("tipDialog");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("tipTitle"))->text(), QStringLiteral("Add a tip  \u00B7  $40.00"));
  QStringList labels;
  for (auto* b : tip->findChildren<QPushButton*>(QStringLiteral("tipOption"))) labels << b->text();
  // Amounts are worked out from the 40.00: 15 % is 6.00, 18 % is 7.20 and 20 % is 8.00.
  EXPECT_EQ(labels, (QStringList{"No tip", "15%  $6.00", "18%  $7.20", "20%  $8.00"}));
  (button(tip, QStringLiteral("18%  $7.20")))->click();

  // settling: the check is gone from the list and stays locked until the report ended
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("order/settle")) == 1; }, 10000));
  EXPECT_EQ(screen->bodyKind(), QStringLiteral("empty"));
  EXPECT_TRUE(screen->isLocked(id));
  // A tap after the check has left the list but before the report has ended. The lock must still
  // hold, or the tip and the payment would be booked a second time.
  screen->settle(id);
  // The database has the new total while the server has not answered, so the sale does not hang on
  // the report.
  EXPECT_EQ(row(id).total, 47.2);
  EXPECT_EQ(row(id).tipMethod, QStringLiteral("custom"));
  server.release(QStringLiteral("order/settle"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLocked(id); }, 10000));
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 1);
  EXPECT_EQ(row(id).total, 47.2);  // settled once
  EXPECT_EQ(row(id).paymentType, QStringLiteral("cod"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() == QStringLiteral("empty"); }, 10000));
}

TEST_F(OpenChecksScreenTest, ClosingTheSheetLeavesTheCheckOpenAndTappableAgain) {
  const qint64 id = addOpen(R"({"order_source":"pos"})", 12.0, QStringLiteral("4"));
  open();
  screen->settle(id);
  QDialog* sheet = waitFor("settleSheet");
  ASSERT_NE(sheet, nullptr);
  // Closing the sheet is a decision not to settle: the lock must be lifted, or the check could not
  // be tapped again.
  sheet->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLocked(id); }, 10000));
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
  EXPECT_EQ(screen->shownRows().size(), 1u);
}

// A settlement still on its way when what sent it goes: its screen closes, then the engine goes
// (the work goes on on what stays: the database and the engine's runs) or the runs are abandoned
// as a sign-out does (nothing more is posted: the settlement kept in the database goes with the
// next run). Either way it reaches the server once.
struct SettlementOwnerCase {
  const char* name;
  bool engineGoes;  // else the runs are abandoned
  // How many settlements have reached the server when the runs have ended: 1 when the work
  // outlives its engine, 0 when the runs are abandoned.
  int settledBeforeNextRun;
};

class OpenCheckSettlementOwnerTest : public OpenChecksScreenTest, public ::testing::WithParamInterface<SettlementOwnerCase> {};

// Stops a settlement between being kept and being sent, then takes its owner away. Whether it
// leaves at once or with the next run, the total afterwards must be one request and an empty
// store.
TEST_P(OpenCheckSettlementOwnerTest, ASettlementOnItsWayWhenItsOwnerGoesReachesTheServerOnce) {
  const SettlementOwnerCase& c = GetParam();
  const qint64 id = addOpen(R"({"order_source":"pos"})", 12.0, QStringLiteral("4"));
  waitTask(engine->flush());  // the server has the open check
  ASSERT_TRUE(row(id).serverOrderId);
  // This unsent order is the means of stopping: its post is parked, and the settlement waits
  // behind it in the same run.
  addOpen(R"({"order_source":"pos"})", 8.0, QStringLiteral("5"));  // another check, not sent yet
  server.hold(QStringLiteral("checkout"));
  open();
  screen->settle(id);
  ASSERT_NE(waitFor("settleSheet"), nullptr);
  screen->findChild<QPushButton*>(QStringLiteral("settleCash"))->click();
  // the settlement is kept, and its send waits behind the other check's order
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
  EXPECT_EQ(row(id).payStatus, QStringLiteral("paid"));
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 1);

  // The screen closes before the engine goes, in the order in which a till shuts down, and nothing
  // may be lost with either.
  screen.reset();
  if (c.engineGoes) engine.reset();
  else SyncEngine::abandonRuns();
  server.release(QStringLiteral("checkout"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SyncEngine::runsUnderWay() == 0; }, 10000));
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), c.settledBeforeNextRun);

  // Only the engine_goes case needs a new engine; after abandoned runs the old one is used again,
  // which shows that it can still send.
  if (!engine) engine = std::make_unique<SyncEngine>(*db);
  waitTask(engine->flushAll());
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 1);
  EXPECT_EQ(waitTask(OpenCheckSettlements(*db).count()), 0);
  EXPECT_EQ(row(id).payStatus, QStringLiteral("paid"));
}

INSTANTIATE_TEST_SUITE_P(Owners, OpenCheckSettlementOwnerTest,
                         ::testing::Values(SettlementOwnerCase{"engine_goes", true, 1},
                                           SettlementOwnerCase{"runs_abandoned", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenChecksScreenTest, CustomTipsThatAreNotAmountsCountAsNoTip) {
  TipConfigRepository::current = TipConfig{true, true, {}, true};
  const qint64 id = addOpen(R"({"order_source":"pos"})", 10.0, QStringLiteral("4"));
  open();
  screen->settle(id);
  ASSERT_NE(waitFor("settleSheet"), nullptr);
  (screen->findChild<QPushButton*>(QStringLiteral("settleCash")))->click();
  QDialog* tip = waitFor("tipDialog");
  ASSERT_NE(tip, nullptr);
  auto* field = tip->findChild<QLineEdit*>(QStringLiteral("customTip"));
  // A negative entry is accepted by the field but counts as 0, so the total stays 10.00 and the
  // method is "none" instead of "custom".
  field->setText(QStringLiteral("-3"));
  QTest::keyClick(field, Qt::Key_Return);
  // Waits for both conditions: the row is paid before the report has ended, and the lock is lifted
  // after it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !screen->isLocked(id); }, 10000));
  EXPECT_EQ(row(id).tipAmount, 0.0);
  EXPECT_EQ(row(id).tipMethod, QStringLiteral("none"));
  EXPECT_EQ(row(id).total, 10.0);
}

TEST_F(OpenChecksScreenTest, ACardSaleSettlesWithTheTerminalsNumbers) {
  TipConfigRepository::current = TipConfig{true, true, {15}, true};
  struct Call {
    double tip;
    bool terminalTip;
  };
  std::vector<Call> calls;
  // Stands in for the terminal and notes what it was asked. The lambda keeps a reference to the
  // local list, which is why TearDown has to empty this static.
  OpenChecksScreen::cardCharger() = [&calls](QWidget*, std::shared_ptr<CheckOutRepository>, OrderTableData, double tip,
                                             bool terminalTip) -> QCoro::Task<std::optional<OpenChecksScreen::CardResult>> {
    calls.push_back({tip, terminalTip});
    OpenChecksScreen::CardResult result;
    result.surchargeAmount = 1.2;
    result.tipAmount = 6.0;
    result.tranNo = QStringLiteral("N1");
    result.transactionId = QStringLiteral("T1");
    co_return result;
  };
  const qint64 id = addOpen(R"({"order_source":"pos"})", 40.0, QStringLiteral("4"));
  open();
  screen->settle(id);
  ASSERT_NE(waitFor("settleSheet"), nullptr);
  (screen->findChild<QPushButton*>(QStringLiteral("settleCard")))->click();
  QDialog* tip = waitFor("tipDialog");
  ASSERT_NE(tip, nullptr);
  (button(tip, QStringLiteral("No tip")))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !screen->isLocked(id); }, 10000));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tip, 0.0);
  EXPECT_TRUE(calls[0].terminalTip);  // no tip at the till: the terminal asks
  EXPECT_EQ(row(id).tipAmount, 6.0);
  EXPECT_EQ(row(id).tipMethod, QStringLiteral("terminal"));
  // 40.00 + 1.20 surcharge + 6.00 terminal tip = 47.20, although the charger was called with a tip
  // of 0.
  EXPECT_DOUBLE_EQ(row(id).total, 47.2);
  EXPECT_EQ(row(id).paymentType, QStringLiteral("valor"));
  const Json body = server.requestsTo(QStringLiteral("order/settle")).front().json();
  EXPECT_EQ(body["transaction_id"], "T1");
  // The surcharge is reported as the card differential, as text with two decimals.
  EXPECT_EQ(body["card_differential"], "1.20");
}


// The open-checks card sale on the terminal: the Part's texts, and a sale the terminal leaves
// without a final status kept until its late approval settles the check, once.
class OpenCheckCardSaleTest : public OpenChecksScreenTest {
 protected:
  // Keeps the register's checkout dialog before install(), since that setting is static and other
  // tests expect their own.
  void SetUp() override {
    OpenChecksScreenTest::SetUp();
    previousCheckout = RegisterDialogs::checkout();
    PopUpPayment::install();
  }
  void TearDown() override {
    RegisterDialogs::checkout() = previousCheckout;
    OpenChecksScreenTest::TearDown();
  }
  // Empty when there is no bar or it is hidden, so an expected text also proves that the message
  // can be seen. The screen must be shown for this to work.
  QString snack() const {
    SnackBar* bar = SnackBar::of(screen.get());
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Taps the check and pays by card; tips are off, so the charge starts at once.
  void payByCard(qint64 id) {
    screen->settle(id);
    ASSERT_NE(waitFor("settleSheet"), nullptr);
    screen->findChild<QPushButton*>(QStringLiteral("settleCard"))->click();
  }
  // Moves the fake clock to the next status poll once it is armed: what the last poll's answer put
  // on the screen is there to be seen first.
  void nextPoll() {
    // The clock may move only once the poll's timer is set; an advance before that would pass
    // without starting a poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pollArmed(clock); }, 10000));
    clock.advance(ValorCloudBloc::kPollMs);
  }
  // Moves the fake clock on, one status poll at a time, until `done`.
  void runUntil(const std::function<bool()>& done) {
    // Polling may end just before the last database or screen work does, so the condition is
    // waited for once more in real time.
    runPollsUntil(clock, done);
    ASSERT_TRUE(QTest::qWaitFor(done, 10000));
  }

  // Answers the terminal's routes on the fixture's own server, so a test can script or fail those
  // routes as well.
  ValorTerminal terminal{server};
  std::function<QDialog*(QWidget*)> previousCheckout;
};

TEST_F(OpenCheckCardSaleTest, TheChargeDialogAndEachOutcomeUseTheirTexts) {
  const qint64 id = addOpen(R"({"order_source":"pos"})", 40.0, QStringLiteral("4"));
  open();
  screen->show();
  // A plan applies to one sale. The third charge below has none queued and is approved.
  terminal.queue(Plan{.outcome = Outcome::decline, .message = QStringLiteral("Insufficient funds")});
  payByCard(id);
  QDialog* waiting = waitFor("valorWaiting");
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->findChild<QLabel*>(QStringLiteral("valorTitle"))->text(), QStringLiteral("Card payment"));
  EXPECT_EQ(waiting->findChild<QLabel*>(QStringLiteral("valorText"))->text(),
            QStringLiteral("Charging $40.00 — follow the prompts on the terminal."));
  runUntil([&] { return !screen->isLocked(id); });
  EXPECT_EQ(snack(), QStringLiteral("Card declined: Insufficient funds"));
  // A declined card leaves the check open and unlocked, so the same check can be charged again
  // right away.
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));

  terminal.queue(Plan{.outcome = Outcome::error, .message = QStringLiteral("Reader offline")});
  payByCard(id);
  runUntil([&] { return !screen->isLocked(id); });
  EXPECT_EQ(snack(), QStringLiteral("Terminal error: Reader offline"));

  payByCard(id);  // approved
  runUntil([&] { return row(id).payStatus == QStringLiteral("paid") && !screen->isLocked(id); });
  EXPECT_EQ(row(id).paymentType, QStringLiteral("valor"));
  // Three sales were started, but one was approved, and that is the one that took money.
  EXPECT_EQ(terminal.charges(), 1);
  // The book keeps card sales that are not finished. A decline, an error and a recorded approval
  // are all final, so nothing may remain.
  EXPECT_TRUE(waitTask(CardSaleBook(*db).all()).empty());
}

// The open check's charge dialog says, like the payment screen's, when the terminal's server gives
// no answer, and its usual words once it answers again.
TEST_F(OpenCheckCardSaleTest, TheChargeDialogSaysWhenTheTerminalsServerCannotBeReached) {
  const qint64 id = addOpen(R"({"order_source":"pos"})", 40.0, QStringLiteral("4"));
  open();
  screen->show();
  // The terminal answers one poll with "pending" before it approves. With the 502 scripted next,
  // this gives a failed poll, a pending one and then the approval.
  terminal.queue(Plan{.pendingPolls = 1});
  server.script(QStringLiteral("valor/sale/status"), FakeBackOffice::Reply::json({{"message", "Bad gateway"}}, 502));
  payByCard(id);
  QDialog* waiting = waitFor("valorWaiting");
  ASSERT_NE(waiting, nullptr);
  // The dialog may close while the test waits. The guarded pointer then turns null, the wait ends,
  // and the ASSERT after it reports this instead of a read of a deleted label.
  QPointer<QLabel> text = waiting->findChild<QLabel*>(QStringLiteral("valorText"));
  const QString usual = QStringLiteral("Charging $40.00 — follow the prompts on the terminal.");
  EXPECT_EQ(text->text(), usual);
  // each poll's answer is on the dialog until the clock moves to the next poll
  nextPoll();  // the server's 502
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text || text->text() == PopUpPayment::kServerUnreachable; }, 10000));
  ASSERT_TRUE(text);
  nextPoll();  // the terminal's "pending"
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text || text->text() == usual; }, 10000));
  ASSERT_TRUE(text);
  runUntil([&] { return row(id).payStatus == QStringLiteral("paid") && !screen->isLocked(id); });
  EXPECT_EQ(terminal.charges(), 1);
}

TEST_F(OpenCheckCardSaleTest, ALateApprovalSettlesTheCheckOnceAndNoCashMeanwhile) {
  const qint64 id = addOpen(R"({"order_source":"pos"})", 40.0, QStringLiteral("4"));
  open();
  screen->show();
  // The terminal gives no final status and disregards the cancel, so the till cannot know whether
  // the card will still be charged.
  terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
  payByCard(id);
  runUntil([&] { return !screen->isLocked(id); });
  EXPECT_EQ(snack(), QStringLiteral("Terminal timed out — a late approval is still recorded"));
  // Kept so that exactly this sale can be finished on the terminal later, after the screen that
  // started it is gone.
  const QString first = terminal.sales().front().reqTxnId;
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));

  // the screen closes; a new one refuses cash for that check while the sale may still charge
  screen.reset();
  // The new screen knows of the pending sale from the database alone, as everything the old one
  // held went with it.
  open();
  screen->show();
  screen->settle(id);
  ASSERT_NE(waitFor("settleSheet"), nullptr);
  screen->findChild<QPushButton*>(QStringLiteral("settleCash"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLocked(id); }, 10000));
  // Taking cash now could mean being paid twice, should the card still be approved. The check
  // therefore stays open and unlocked.
  EXPECT_EQ(snack(), OpenChecksScreen::kCheckOnTerminal);
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
  // nor a second card sale
  payByCard(id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLocked(id); }, 10000));
  EXPECT_EQ(snack(), OpenChecksScreen::kEarlierOnTerminal);
  // The refusal comes before anything is sent: the terminal still knows of one sale.
  EXPECT_EQ(terminal.sales().size(), 1);

  // the customer finished on the terminal: the next try records that approval instead
  terminal.finish(first, Outcome::approve);
  // The same tap as before, but the earlier sale now has a final status. It is recorded in place
  // of a new charge.
  payByCard(id);
  // the check is paid in the database before the charger comes back with its news
  ASSERT_TRUE(QTest::qWaitFor([&] { return snack() == QStringLiteral("An earlier card sale was approved and recorded."); }, 10000));
  EXPECT_EQ(row(id).payStatus, QStringLiteral("paid"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLocked(id); }, 10000));
  EXPECT_EQ(row(id).paymentType, QStringLiteral("valor"));
  // The check closes at its own 40.00, with no second amount added by the later attempt.
  EXPECT_EQ(row(id).total, 40.0);
  EXPECT_EQ(terminal.sales().size(), 1);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_TRUE(waitTask(CardSaleBook(*db).all()).empty());
}

}  // namespace
