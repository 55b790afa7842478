#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>
#include <tuple>

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/category/screen/qm_more_menu.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/orders_history/bloc/orders_history_cubit.h"
#include "features/orders_history/models/unified_order.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tips/repository/tip_config_repository.h"
#include "features/tips/repository/tip_report_repository.h"
#include "main/routes.h"
#include "support/fake_back_office/valor_terminal.h"
#include "data_protection.h"
#include "enviroment/enviroment.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/repository/open_check_settlements.h"
#include "support/card_sale_run.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "tables/order_table.h"
#include "tables/phone_order_table.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "services/qm_storage.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"
#include "services/money.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "services/sync_engine.h"
#include "support/wait_task.h"

using Json = nlohmann::ordered_json;

namespace {
const QString demoServer = QStringLiteral("https://demo.example/webservice_ionic/tevApiNew");
const QString liveServer = QStringLiteral("https://live.example/webservice_ionic/tevApiNew");

QString identifierOf(const char* userId, const char* token) {
  return QString::fromStdString(Json{{"userid", userId}, {"token", token}}.dump());
}

// Punches and planned shifts left unsent by one account, then a sign-in, on the program's database.
class AccountOutboxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logDir.isValid());
    AppLogFile::waitForIdle();
    AppLogFile::resetForTesting();
    previousLogDir = AppLogFile::directory;
    AppLogFile::directory = [this] { return logDir.path(); };
    StoreHooks::readSync() = [this](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return server;
      return std::nullopt;
    };
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    engineSteps = SyncEngine::instance().steps();
    SyncEngine::instance().setSteps({});
    for (const char* table :
         {"time_punch_table", "scheduled_shift_table", "setting_table", "order_table", "product_sync_table",
          "phone_order_table"}) {
      waitTask(db().customStatement(QStringLiteral("DELETE FROM \"%1\"").arg(QLatin1String(table))));
    }
    removeRecoveryFiles();
  }
  void TearDown() override {
    sessionIdentifier.clear();
    // as sign-out leaves it: no account's record stays stored for the tests after this one
    waitTask(Storage().removeIdentifierStorage());
    SyncEngine::instance().setSteps(engineSteps);
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    QmStorage::resetForTesting();
    AppLogFile::waitForIdle();
    AppLogFile::directory = previousLogDir;
    AppLogFile::resetForTesting();
    removeRecoveryFiles();
  }

  AppDatabase& db() { return DbHelper::instance().database(); }
  void addPunch(const QString& status) {
    TimePunchTableCompanion p;
    p.clientPunchId = QStringLiteral("punch-") + status;
    p.staffId = 4;
    p.staffName = QStringLiteral("Ann");
    p.type = QStringLiteral("clock_in");
    p.punchedAt = QDateTime::currentDateTimeUtc();
    p.deviceAt = QDateTime::currentDateTimeUtc();
    p.syncStatus = status;
    waitTask(TimePunchStore(db()).insertPunch(p));
  }
  void addShift(const QString& status) {
    const ScheduledShiftTableData row = waitTask(ScheduledShiftStore(db()).insertNew(
        PlannedShift{.staffId = 4, .staffName = QStringLiteral("Ann"), .position = QStringLiteral("Cook"),
                     .localDate = QStringLiteral("2025-03-10"), .startLocal = QStringLiteral("09:00"),
                     .endLocal = QStringLiteral("17:00")}));
    waitTask(db().customStatement(
        QStringLiteral("UPDATE \"scheduled_shift_table\" SET \"sync_status\" = ?, \"client_shift_id\" = ? WHERE \"id\" = ?"),
        {status, QStringLiteral("shift-") + status, row.id}));
  }
  QStringList statusesOf(const char* table) {
    const auto rows = waitTask(db().customSelect(
        QStringLiteral("SELECT \"sync_status\" FROM \"%1\" ORDER BY \"sync_status\"").arg(QLatin1String(table))));
    QStringList out;
    for (const auto& r : rows) {
      QString s;
      tables::fromSql(r.at(0), s);
      out << s;
    }
    return out;
  }
  // What sign-out leaves and a sign-in does, as the program runs them.
  void signOut(const QString& identifier) {
    sessionIdentifier = identifier;
    waitTask(SessionCleanup::clearAll());
    sessionIdentifier.clear();
  }
  void signIn(const QString& identifier) {
    AuthenticationBloc bloc;
    bloc.add(AuthenticationStarted{identifier});
    QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<Authenticated>(bloc.state()), 10000);
  }
  static QStringList recoveryFiles() {
    return QDir(AppFolders::documentsDir())
        .entryList({SessionCleanup::recoveryFilePrefix + QStringLiteral("*.json")}, QDir::Files);
  }
  static void removeRecoveryFiles() {
    for (const QString& f : recoveryFiles()) QFile::remove(QDir(AppFolders::documentsDir()).filePath(f));
  }
  static Json recoveryContent() {
    const QStringList files = recoveryFiles();
    if (files.size() != 1) return Json();
    return SessionCleanup::readRecoveryFile(QDir(AppFolders::documentsDir()).filePath(files.front())).value_or(Json());
  }
  void addUnsentAndSent() {
    for (const char* s : {"pending", "failed", "synced", "rejected"}) addPunch(QString::fromLatin1(s));
    for (const char* s : {"pending", "conflict", "synced"}) addShift(QString::fromLatin1(s));
  }

  QTemporaryDir logDir;
  std::function<QString()> previousLogDir;
  QString server = demoServer;
  std::vector<SyncEngine::Step> engineSteps;
};

struct HandOverCase {
  const char* name;
  const char* userId;
  QString server;
  bool moved;
};

class AccountHandOverTest : public AccountOutboxesTest, public ::testing::WithParamInterface<HandOverCase> {};
}  // namespace

TEST_P(AccountHandOverTest, UnsentPunchesAndShiftsStayOnlyWithTheAccountThatMadeThem) {
  const HandOverCase& c = GetParam();
  addUnsentAndSent();
  signOut(identifierOf("1001", "token-a"));
  server = c.server;
  signIn(identifierOf(c.userId, "token-b"));

  if (!c.moved) {
    EXPECT_EQ(statusesOf("time_punch_table"), (QStringList{"failed", "pending", "rejected", "synced"}));
    EXPECT_EQ(statusesOf("scheduled_shift_table"), (QStringList{"conflict", "pending", "synced"}));
    EXPECT_TRUE(recoveryFiles().isEmpty());
    return;
  }
  // Only what can never be sent again stays.
  EXPECT_EQ(statusesOf("time_punch_table"), (QStringList{"rejected", "synced"}));
  EXPECT_EQ(statusesOf("scheduled_shift_table"), (QStringList{"synced"}));
  const Json content = recoveryContent();
  ASSERT_TRUE(content.is_object()) << recoveryFiles().join(',').toStdString();
  EXPECT_EQ(content["account"], (demoServer + QStringLiteral(" 1001")).toStdString());
  ASSERT_EQ(content["time_punch_table"].size(), 2u);
  EXPECT_EQ(content["time_punch_table"][0]["clientPunchId"], "punch-pending");
  EXPECT_EQ(content["time_punch_table"][1]["clientPunchId"], "punch-failed");
  ASSERT_EQ(content["scheduled_shift_table"].size(), 2u);
  EXPECT_EQ(content["scheduled_shift_table"][1]["clientShiftId"], "shift-conflict");

  // The new account's own rows then stay with it over its next sign-out and sign-in.
  addPunch(QStringLiteral("pending"));
  signOut(identifierOf(c.userId, "token-b"));
  removeRecoveryFiles();
  signIn(identifierOf(c.userId, "token-c"));
  EXPECT_EQ(statusesOf("time_punch_table"), (QStringList{"pending", "rejected", "synced"}));
  EXPECT_TRUE(recoveryFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Accounts, AccountHandOverTest,
                         ::testing::Values(HandOverCase{"sameAccount", "1001", demoServer, false},
                                           HandOverCase{"otherUser", "1002", demoServer, true},
                                           HandOverCase{"sameUserOtherServer", "1001", liveServer, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountOutboxesTest, RowsOfAnAccountNotKnownLeaveAtSignIn) {
  // No sign-out since they were made: whose they are is not known, so they are not sent.
  addUnsentAndSent();
  signIn(identifierOf("1001", "token-a"));
  EXPECT_EQ(statusesOf("time_punch_table"), (QStringList{"rejected", "synced"}));
  const Json content = recoveryContent();
  ASSERT_TRUE(content.is_object());
  EXPECT_TRUE(content["account"].is_null());
  EXPECT_EQ(content["time_punch_table"].size(), 2u);
}

TEST_F(AccountOutboxesTest, AccountIsTheServerAndTheUser) {
  EXPECT_EQ(SessionCleanup::accountOf(identifierOf("1001", "t")), demoServer + QStringLiteral(" 1001"));
  EXPECT_EQ(SessionCleanup::accountOf(R"({"userid":7,"token":"t"})"), demoServer + QStringLiteral(" 7"));
  EXPECT_EQ(SessionCleanup::accountOf(R"({"useremail":"a@b.c","token":"t"})"), demoServer + QStringLiteral(" a@b.c"));
  EXPECT_EQ(SessionCleanup::accountOf(R"({"token":"t"})"), QString());
  EXPECT_EQ(SessionCleanup::accountOf(QStringLiteral("not json")), QString());
}

namespace {
using Reply = FakeBackOffice::Reply;

// The same, with the back-office fake as the server and the engine's own steps: what is sent,
// and under whose token.
class AccountOrdersTest : public AccountOutboxesTest {
 protected:
  void SetUp() override {
    AccountOutboxesTest::SetUp();
    ASSERT_TRUE(fake.isListening());
    Clock::setInstance(&clock);
    server = fake.baseUrl();
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
    SyncEngine::instance().setSteps(engineSteps);
    fake.route(QStringLiteral("order/settle"), Reply::json({{"success", 1}}));
  }
  void TearDown() override {
    Enviroment::reset();
    AccountOutboxesTest::TearDown();
    Clock::setInstance(nullptr);
  }
  QString addSale() {
    clock.advance(1000);
    const RecordedOrder made = waitTask(OrderRecords(db()).insertOrder(OrderTableCompanion{
        .order = QStringLiteral("[]"), .payloadJson = std::optional<QString>(QStringLiteral(R"({"total":4.5})")), .total = 4.5}));
    return *waitTask(OrderRecords(db()).byId(made.id))->clientOrderId;
  }
  // An open check of `total`, held as the register holds a phone order, not sent yet.
  RecordedOrder holdOpenCheck(double total) {
    OrderTableCompanion open;
    open.order = QStringLiteral("[]");
    Json payload = Json::object();
    payload["total"] = total;
    payload["payment_type"] = "open";
    open.payloadJson = std::optional<QString>(QString::fromStdString(payload.dump()));
    open.paymentType = std::optional<QString>(QStringLiteral("open"));
    open.payStatus = QStringLiteral("open");
    open.total = total;
    return waitTask(OrderRecords(db()).insertOpenCheck(open));
  }
  // A run a sign-in or a tap started may be under way, and a flush then skips its outbox: wait
  // for it first, as the sync's own timer would come round again.
  void flushAll() {
    (void)QTest::qWaitFor([] { return SyncEngine::runsUnderWay() == 0; }, 10000);
    try {
      waitTask(SyncEngine::instance().flushAll());
    } catch (const std::exception&) {
      // each step logs its own failure
    }
  }
  // The tokens under which the order of `clientId` was posted to `path`, refused posts included.
  QStringList tokensOf(const QString& clientId, const QString& path = QStringLiteral("checkout")) const {
    QStringList out;
    for (const auto& r : fake.requestsTo(path))
      if (r.json().value("client_order_id", std::string()) == clientId.toStdString())
        out << QString::fromLatin1(r.header("Authorization"));
    return out;
  }
  // A folder where the recovery file's temporary copy would go now: no file can be written.
  QString blockRecoveryFile() {
    const QString stamp = clock.now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString blocker =
        QDir(AppFolders::documentsDir()).filePath(SessionCleanup::recoveryFilePrefix + stamp + QStringLiteral(".json.tmp"));
    EXPECT_TRUE(QDir().mkpath(blocker));
    return blocker;
  }
  qint64 orderRows() { return waitTask(db().select(db().orderTable).count()); }

  FakeClock clock;
  FakeBackOffice fake;
  OrderDesk desk{fake};
};
}  // namespace

TEST_F(AccountOrdersTest, AnUnsentSaleIsNeverPostedWithTheNextAccountsToken) {
  signIn(identifierOf("1001", "token-a"));
  const QString sale = addSale();
  // the server is down during the sign-out, and the recovery file cannot be written
  fake.script(QStringLiteral("checkout"), Reply::json({{"message", "down"}}, 503));
  const QString blocker = blockRecoveryFile();
  signOut(identifierOf("1001", "token-a"));
  ASSERT_EQ(orderRows(), 1);  // the sale stays in its table

  // the next account signs in while the file still cannot be written: the sale stays, unsent
  signIn(identifierOf("2002", "token-b"));
  flushAll();
  EXPECT_EQ(orderRows(), 1);
  QDir(blocker).removeRecursively();
  clock.advance(60000);
  // once the file can be written, the next run moves it aside and sends the new account's own
  const QString own = addSale();
  flushAll();
  flushAll();
  EXPECT_EQ(tokensOf(own), QStringList{"Bearer token-b"});
  const QStringList posted = tokensOf(sale);
  EXPECT_FALSE(posted.contains(QStringLiteral("Bearer token-b"))) << posted.join(',').toStdString();
  EXPECT_EQ(desk.find(sale), nullptr);
  ASSERT_EQ(recoveryFiles().size(), 1);
  EXPECT_EQ(recoveryContent()["account"], (fake.baseUrl() + QStringLiteral(" 1001")).toStdString());

  // its own account signs in again: the sale goes back into the outbox and is sent once, its own
  signOut(identifierOf("2002", "token-b"));
  signIn(identifierOf("1001", "token-c"));
  EXPECT_TRUE(recoveryFiles().isEmpty());
  flushAll();
  // the post refused at the first sign-out, then the delivery: both under the sale's own account
  EXPECT_EQ(tokensOf(sale), (QStringList{"Bearer token-a", "Bearer token-c"}));
  ASSERT_NE(desk.find(sale), nullptr);
  EXPECT_EQ(desk.find(sale)->posts, 1);
}

TEST_F(AccountOrdersTest, AKeptSettlementSurvivesSignOutAndIsPostedForItsOwnAccount) {
  signIn(identifierOf("1001", "token-a"));
  const QString sale = addSale();
  flushAll();
  ASSERT_NE(desk.find(sale), nullptr);
  // the card payment of the check, its post refused for now
  const OrderTableData row = *waitTask(OrderRecords(db()).byClientId(sale));
  AppDatabase* dbp = &db();
  waitTask(db().transaction<void>([dbp, id = row.id](tables::Session& s) {
    OpenCheckSettlements::keep(*dbp, s, id, Json{{"payment_type", "card"}, {"tip", 2.0}});
  }));
  fake.script(QStringLiteral("order/settle"), Reply::json({{"message", "down"}}, 503));
  signOut(identifierOf("1001", "token-a"));
  EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), 1);

  // another account: it leaves with the account's other rows, never posted under this token
  signIn(identifierOf("2002", "token-b"));
  flushAll();
  EXPECT_TRUE(tokensOf(sale, QStringLiteral("order/settle")).size() == 1);  // the refused post only
  EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), 0);
  signOut(identifierOf("2002", "token-b"));

  signIn(identifierOf("1001", "token-c"));
  flushAll();
  EXPECT_EQ(tokensOf(sale, QStringLiteral("order/settle")), (QStringList{"Bearer token-a", "Bearer token-c"}));
  const auto settle = fake.requestsTo(QStringLiteral("order/settle")).last().json();
  EXPECT_EQ(settle["payment_type"], "card");
  EXPECT_EQ(settle["orderid"], std::to_string(desk.find(sale)->serverId));
  EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), 0);
  EXPECT_EQ(desk.find(sale)->posts, 1);  // the sale itself is not sent again
}

// Two sign-outs in the same second write their recovery files under one name: the second file,
// read back at the next sign-in, is not taken for the first one already read.
TEST_F(AccountOrdersTest, ASecondRecoveryFileUnderTheSameNameIsReadBack) {
  signIn(identifierOf("1001", "token-a"));
  const QString first = addSale();
  fake.script(QStringLiteral("checkout"), Reply::json({{"message", "down"}}, 503));
  signOut(identifierOf("1001", "token-a"));
  ASSERT_EQ(recoveryFiles().size(), 1);
  const QString name = recoveryFiles().front();
  fake.route(QStringLiteral("checkout"), Reply::json({{"message", "down"}}, 503));
  signIn(identifierOf("1001", "token-b"));
  ASSERT_EQ(orderRows(), 1);
  ASSERT_TRUE(recoveryFiles().isEmpty());

  const QString second = addSale();
  signOut(identifierOf("1001", "token-b"));
  ASSERT_EQ(recoveryFiles().size(), 1);
  // written in the same second as the first, it has the first one's name
  const QDir documents(AppFolders::documentsDir());
  ASSERT_TRUE(QFile::rename(documents.filePath(recoveryFiles().front()), documents.filePath(name)));
  signIn(identifierOf("1001", "token-c"));
  EXPECT_EQ(orderRows(), 2) << "the second file was taken for the first and dropped unread";
  EXPECT_NE(waitTask(OrderRecords(db()).byClientId(second)), std::nullopt);
}

TEST_F(AccountOrdersTest, TheSameAccountSigningInAgainSendsItsSavedSaleOnceAndOthersFilesStay) {
  signIn(identifierOf("1001", "token-a"));
  const QString sale = addSale();
  // the server is down during the sign-out: the sale goes to the recovery file
  fake.script(QStringLiteral("checkout"), Reply::json({{"message", "down"}}, 503));
  signOut(identifierOf("1001", "token-a"));
  ASSERT_EQ(recoveryFiles().size(), 1);
  EXPECT_EQ(orderRows(), 0);

  // the file this till wrote: protected, no row readable in it
  {
    QFile f(QDir(AppFolders::documentsDir()).filePath(recoveryFiles().front()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(DataProtection::isProtected(bytes));
    EXPECT_FALSE(bytes.contains(sale.toUtf8()));
  }
  // another account's own file, written by an earlier hand-over on this till
  const QString theirs = QDir(AppFolders::documentsDir()).filePath(SessionCleanup::recoveryFilePrefix + QStringLiteral("20240101_000000.json"));
  {
    QFile f(theirs);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(DataProtection::protect(QByteArray::fromStdString(
        Json{{"account", "https://elsewhere.example 7"},
             {"order_table", Json::array({{{"clientOrderId", "other-sale"}, {"invoiceNo", 3}, {"order", "[]"},
                                           {"payloadJson", "{}"}, {"syncStatus", "pending"}}})}}
            .dump())));
  }
  signIn(identifierOf("1001", "token-b"));
  EXPECT_EQ(recoveryFiles(), QStringList{SessionCleanup::recoveryFilePrefix + QStringLiteral("20240101_000000.json")});
  ASSERT_EQ(orderRows(), 1);
  // its last post failed at the sign-out: it is due again after the retry gap
  clock.advance(OrderOutbox::kRetryGapMs);
  flushAll();
  EXPECT_EQ(tokensOf(sale), (QStringList{"Bearer token-a", "Bearer token-b"}));
  EXPECT_EQ(desk.stored(), 1);
  EXPECT_EQ(desk.find(QStringLiteral("other-sale")), nullptr);

  // a second sign-in finds nothing more to read back
  signOut(identifierOf("1001", "token-b"));
  signIn(identifierOf("1001", "token-c"));
  clock.advance(OrderOutbox::kRetryGapMs);
  flushAll();
  EXPECT_EQ(tokensOf(sale), (QStringList{"Bearer token-a", "Bearer token-b"}));
  EXPECT_EQ(desk.find(sale)->posts, 1);
  QFile::remove(theirs);
}

namespace {
using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

// One untaxed bowl at `price`, as the register's cart.
QString signOutBowlCart(double price) {
  return QStringLiteral(
             R"([{"7_1":{"id":"7","res_id":"42","name":"Bowl","price":%1,"quantity":1,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"No","tax":0}}])")
      .arg(price, 0, 'f', 2);
}

// The till around a sign-out, as the cashier uses it: the register's payment screen on the
// program's database, the settings menu under the app's routes and the app's sign-in holder,
// the fake terminal behind the back office.
class CardSaleTillTest : public AccountOrdersTest {
 protected:
  void SetUp() override {
    AccountOrdersTest::SetUp();
    scope.provide<AuthenticationBloc>(AppScope::Creation::Lazy, [] { return new AuthenticationBloc; });
    AppScope::setInstance(&scope);
    SaleTypeCubit::current = SaleTypeState::toGo();
    TipConfigRepository::current = TipConfig{};
    CashDiscountConfigRepository::current = CashDiscountConfig{};
    totals = new TotalCartBloc;
    lines = new GetCartBloc;
  }
  void TearDown() override {
    delete screen.data();
    delete nav.data();
    QTest::qWait(1);
    delete totals;
    delete lines;
    registerCartJson.clear();
    AppScope::setInstance(nullptr);
    waitTask(db().customStatement(QStringLiteral("DELETE FROM \"setting_table\"")));
    AccountOrdersTest::TearDown();
  }
  AuthenticationBloc* auth() { return scope.read<AuthenticationBloc>(); }
  void signInAs(const QString& identifier) {
    auth()->add(AuthenticationStarted{identifier});
    QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<Authenticated>(auth()->state()), 10000);
  }
  bool totalsReady() const {
    return std::holds_alternative<FetchedTotalCart>(totals->state()) && totals->model().has_value() &&
           totals->runningHandlers() == 0;
  }
  // The register holds `cart` and its payment screen opens on it.
  void openPaymentScreen(const QString& cart) {
    registerCartJson = cart;
    lines->add(GetCartPress{cart});
    totals->add(TotalCartPress{cart});
    EXPECT_TRUE(QTest::qWaitFor([&] { return totalsReady(); }, 10000));
    screen = new PopUpPayment({}, nullptr, PopUpPayment::Holders{totals, lines, nullptr, nullptr});
    screen->resize(1280, 720);
    screen->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return totalsReady(); }, 10000));
  }
  // A card sale of `price` that the terminal neither ends nor lets cancel: the payment screen
  // gives up on it and is closed. Answers its request id.
  QString timedOutCardSale(double price) {
    openPaymentScreen(signOutBowlCart(price));
    screen->chooseTender(QStringLiteral("card"));
    terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
    screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
    ValorCloudBloc* bloc = screen->valorBloc();
    QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
    QTest::qWaitFor([&] { return std::holds_alternative<ValorSaleProcessing>(bloc->state()) || !bloc->saleLive(); }, 10000);
    for (int i = 0; i < 60 && bloc->saleLive(); ++i) {
      const int before = bloc->statusChecks();
      clock.advance(ValorCloudBloc::kPollMs);
      QTest::qWaitFor([&] { return bloc->statusChecks() > before || !bloc->saleLive(); }, 10000);
    }
    screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 10000));
    delete screen.data();
    return terminal.sales().isEmpty() ? QString() : terminal.sales().back().reqTxnId;
  }
  // Logout from the settings menu; through the warning when one comes, whose text it answers.
  QString logOutFromTheMenu() {
    nav = new Navigator(&generateRoute);
    nav->resize(1280, 720);
    nav->show();
    nav->push(PageRoute{RouteSettings{QStringLiteral("register"), {}},
                        [this] {
                          auto* page = new QWidget;
                          gear = new QmMoreMenu(page);
                          return page;
                        },
                        true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gear.isNull(); }, 10000));
    QPointer<QMenu> menu = gear->buildMenu();  // the menu's own: it goes with it
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String("Logout")) a->trigger();
    QString warning;
    QTest::qWaitFor([&] {
      for (QDialog* d : nav->findChildren<QDialog*>(QStringLiteral("UnsentSignOutDialog"))) {
        if (!d->isVisible()) continue;
        warning = d->findChild<QLabel*>(QStringLiteral("text"))->text();
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("signOutAnyway")), Qt::LeftButton);
        return true;
      }
      return !std::holds_alternative<Authenticated>(auth()->state());
    }, 5000);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      clock.advance(250);  // the sign-out's pause before the login
      return std::holds_alternative<NotAuthenticated>(auth()->state());
    }, 20000));
    delete nav.data();
    return warning;
  }
  // The register's cart `cart`, paid in cash from the payment screen: the snack bar's text, empty
  // when none showed (the screen stays open for the caller to look at).
  QString payCash(const QString& cart) {
    openPaymentScreen(cart);
    screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
    auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return exact && exact->isVisible() && screen->dueOfTender() > 0; }, 10000));
    exact->click();
    screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
    const auto snack = [&] {
      SnackBar* s = SnackBar::of(screen);
      return s && s->isVisible() ? s->text() : QString();
    };
    QTest::qWaitFor([&] { return screen->isPaid() || !snack().isEmpty(); }, 5000);
    QTest::qWait(50);
    return screen ? snack() : QString();
  }
  // The signed-in account's card sale of 11.00 for the register's cart gets no final status; the
  // account signs out (the terminal approves the sale then, when `approved`), and account 2002
  // signs in: the sale goes aside with the first account's rows. Answers its request id.
  QString cardSaleGoneAside(bool approved) {
    const QString sale = timedOutCardSale(11);
    EXPECT_FALSE(sale.isEmpty());
    logOutFromTheMenu();
    if (approved) terminal.finish(sale, Outcome::approve);
    signInAs(identifierOf("2002", "token-b"));
    QTest::qWait(50);
    EXPECT_EQ(cardSaleRows(), 0) << "the card sale stayed in the book for another account";
    return sale;
  }
  qint64 cardSaleRows() {
    return waitTask(db().select(db().settingTable).where(db().settingTable.name.like(CardSaleBook::prefix + QStringLiteral("%"))).count());
  }
  std::vector<OrderTableData> orders() { return waitTask(db().select(db().orderTable).get()); }

  ValorTerminal terminal{fake};
  AppScope scope;
  TotalCartBloc* totals = nullptr;
  GetCartBloc* lines = nullptr;
  QPointer<PopUpPayment> screen;
  QPointer<Navigator> nav;
  QPointer<QmMoreMenu> gear;
};
// Parameter: another account signs in between.
class CardSaleSignOutTest : public CardSaleTillTest, public ::testing::WithParamInterface<bool> {};
}  // namespace

TEST_P(CardSaleSignOutTest, ATimedOutCardSaleSurvivesSignOutAndIsRecordedOnceForItsOwnAccount) {
  const bool anotherBetween = GetParam();
  signInAs(identifierOf("1001", "token-a"));
  const QString sale = timedOutCardSale(11);
  ASSERT_FALSE(sale.isEmpty());
  ASSERT_EQ(cardSaleRows(), 1);

  // the warning names it; signed out anyway, the card sale stays on the till
  const QString warning = logOutFromTheMenu();
  // its start reached the server: what is missing is the terminal's answer, not a send
  EXPECT_EQ(warning.toStdString(),
            "The terminal's answer to 1 card sale is not known yet. Stay signed in to wait for it, or sign out: it is "
            "kept on this till and asked for again when this account signs in here.");
  EXPECT_EQ(cardSaleRows(), 1);
  // the customer's card goes through while nobody is signed in
  terminal.finish(sale, Outcome::approve);

  if (anotherBetween) {
    // another account neither records it nor keeps it: it waits in the first account's file
    signInAs(identifierOf("2002", "token-b"));
    QTest::qWait(50);
    flushAll();
    EXPECT_TRUE(orders().empty());
    EXPECT_EQ(cardSaleRows(), 0);
    ASSERT_EQ(recoveryFiles().size(), 1);
    EXPECT_EQ(recoveryContent()["account"], (fake.baseUrl() + QStringLiteral(" 1001")).toStdString());
    EXPECT_EQ(recoveryContent()["card_sale"].size(), 1u);
    EXPECT_TRUE(logOutFromTheMenu().isEmpty());  // nothing of its own to warn about
  }

  // its account signs in again: the approval is recorded once, as that account's sale
  signInAs(identifierOf("1001", "token-c"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 1; }, 10000));
  // the sign-in's own send may still be on its way: a flush skips what another run has claimed
  ASSERT_TRUE(QTest::qWaitFor([&] {
    flushAll();
    return orders().front().syncStatus == QStringLiteral("synced");
  }, 10000));
  const OrderTableData row = orders().front();
  EXPECT_EQ(row.paymentType, QStringLiteral("valor"));
  EXPECT_EQ(row.total, 11.0);
  EXPECT_EQ(Json::parse(row.payloadJson->toStdString())["transaction_id"], terminal.find(sale)->transactionId.toStdString());
  EXPECT_EQ(cardSaleRows(), 0);
  EXPECT_TRUE(recoveryFiles().isEmpty());
  EXPECT_EQ(tokensOf(*row.clientOrderId), QStringList{"Bearer token-c"});
  ASSERT_NE(desk.find(*row.clientOrderId), nullptr);
  EXPECT_EQ(desk.find(*row.clientOrderId)->posts, 1);
  EXPECT_EQ(terminal.charges(), 1);

  // a sign-out and a sign-in more record nothing again
  EXPECT_TRUE(logOutFromTheMenu().isEmpty());
  signInAs(identifierOf("1001", "token-d"));
  QTest::qWait(50);
  flushAll();
  EXPECT_EQ(desk.stored(), 1);
  EXPECT_EQ(terminal.charges(), 1);
}

// A phone order held for pickup, its open check already on the server, resumed on the register
// and charged by card: the check and its phone order stay with the card sale through the sign-out,
// and the approval settles that check once instead of posting the order a second time.
TEST_P(CardSaleSignOutTest, ACardSaleOfAHeldPhoneOrderSettlesItsCheckOnceForItsOwnAccount) {
  const bool anotherBetween = GetParam();
  signInAs(identifierOf("1001", "token-a"));
  const QString cart = signOutBowlCart(11);
  SaleTypeCubit type;
  const qint64 phone =
      waitTask(PhoneOrderQueries(db()).openOrder(QStringLiteral("Omar"), QStringLiteral("555-0180"), cart));
  type.setPhone(QStringLiteral("Omar"), QStringLiteral("555-0180"), phone);
  waitTask(CheckOutRepository().fireOpenCheck(cart, phone));
  // the hold's own send may still be on its way: a flush skips what another run has claimed
  ASSERT_TRUE(QTest::qWaitFor([&] {
    flushAll();
    return orders().size() == 1 && orders().front().syncStatus == QStringLiteral("synced");
  }, 10000));
  const QString check = orders().front().clientOrderId.value_or(QString());
  ASSERT_NE(desk.find(check), nullptr);

  // resumed as that phone order, charged by card; signed out before the terminal answers
  const QString sale = timedOutCardSale(11);
  ASSERT_FALSE(sale.isEmpty());
  EXPECT_TRUE(logOutFromTheMenu().startsWith(QStringLiteral("The terminal's answer to 1 card sale is not known yet.")));
  EXPECT_EQ(cardSaleRows(), 1);
  EXPECT_EQ(orders().size(), 1u) << "the check the card sale pays left with the sign-out";
  EXPECT_EQ(waitTask(db().select(db().phoneOrderTable).count()), 1);
  terminal.finish(sale, Outcome::approve);

  if (anotherBetween) {
    signInAs(identifierOf("2002", "token-b"));
    QTest::qWait(50);
    flushAll();
    EXPECT_TRUE(orders().empty());
    EXPECT_EQ(cardSaleRows(), 0);
    EXPECT_TRUE(logOutFromTheMenu().isEmpty());
  }

  signInAs(identifierOf("1001", "token-c"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cardSaleRows() == 0; }, 10000));
  flushAll();
  EXPECT_EQ(desk.stored(), 1) << "the approval was posted as an order of its own";
  EXPECT_EQ(desk.find(check)->posts, 1);
  EXPECT_EQ(tokensOf(check, QStringLiteral("order/settle")).join(',').toStdString(), "Bearer token-c");
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().clientOrderId.value_or(QString()).toStdString(), check.toStdString());
  EXPECT_EQ(rows.front().payStatus, QStringLiteral("paid"));
  EXPECT_EQ(rows.front().paid, 11.0);
  EXPECT_EQ(waitTask(db().select(db().phoneOrderTable).count()), 0) << "the phone order outlived its paid check";
  EXPECT_TRUE(recoveryFiles().isEmpty());
  EXPECT_EQ(terminal.charges(), 1);
}

// A phone order charged by card under one account, still without a final status when another
// account signs in: its card sale goes aside with the first account's rows, but the phone order is
// the till's. The other account may not take money for it while that sale may still charge; the
// approval is recorded once, for the account that made it, when that account signs in again.
using CardSaleAsideTest = CardSaleSignOutTest;
TEST_F(CardSaleAsideTest, AnotherAccountTakesNoMoneyForACartWhoseCardSaleWentAside) {
  signInAs(identifierOf("1001", "token-a"));
  const QString cart = signOutBowlCart(11);
  SaleTypeCubit type;
  const qint64 phone =
      waitTask(PhoneOrderQueries(db()).openOrder(QStringLiteral("Omar"), QStringLiteral("555-0180"), cart));
  type.setPhone(QStringLiteral("Omar"), QStringLiteral("555-0180"), phone);
  ASSERT_FALSE(cardSaleGoneAside(true).isEmpty());
  // the other account resumes the same phone order and offers cash: refused, with the reason
  type.setPhone(QStringLiteral("Omar"), QStringLiteral("555-0180"), phone);
  EXPECT_EQ(payCash(cart), PopUpPayment::kCartOnOtherAccount);
  flushAll();
  EXPECT_FALSE(screen->isPaid());
  EXPECT_TRUE(orders().empty()) << "the other account sold the phone order the card sale pays";
  delete screen.data();
  EXPECT_TRUE(logOutFromTheMenu().isEmpty());

  // its own account signs in again: the approval is recorded once, as its sale
  signInAs(identifierOf("1001", "token-c"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 1; }, 10000));
  flushAll();
  const OrderTableData row = orders().front();
  EXPECT_EQ(row.paid, 11.0);
  EXPECT_EQ(row.payStatus, QStringLiteral("paid"));
  EXPECT_EQ(tokensOf(*row.clientOrderId), QStringList{"Bearer token-c"});
  EXPECT_EQ(desk.stored(), 1);
  EXPECT_EQ(waitTask(db().select(db().phoneOrderTable).count()), 0);
  EXPECT_EQ(terminal.charges(), 1);
}

// A to-go card sale goes aside with its account; its cart left the register at the sign-out. The
// next customer's bowl to go, the same items, is a sale of its own.
TEST_F(CardSaleAsideTest, AnotherAccountSellsTheSameItemsToGoWhileAToGoCardSaleIsAside) {
  signInAs(identifierOf("1001", "token-a"));
  ASSERT_FALSE(cardSaleGoneAside(false).isEmpty());
  ASSERT_TRUE(registerCartJson.isEmpty());
  const QString refusal = payCash(signOutBowlCart(11));
  EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
  EXPECT_TRUE(screen && screen->isPaid());
  EXPECT_EQ(orders().size(), 1u);
}

// The terminal is one, whoever is signed in: while another account's card sale put aside at this
// sign-in may still charge, no card or EBT sale of this account starts, and nothing reaches the
// terminal. Parameter: the tender and its button.
struct AsideStartCase {
  const char* name;
  const char* tender;
  const char* button;
};
class AsideStartTest : public CardSaleTillTest, public ::testing::WithParamInterface<AsideStartCase> {};

TEST_P(AsideStartTest, NoCardSaleStartsWhileAnotherAccountsSaleMayCharge) {
  const AsideStartCase c = GetParam();
  signInAs(identifierOf("1001", "token-a"));
  const QString sale = timedOutCardSale(11);
  ASSERT_FALSE(sale.isEmpty());
  logOutFromTheMenu();
  signInAs(QString::fromStdString(Json{{"userid", "2002"}, {"token", "token-b"}, {"ebt_enabled", 1}}.dump()));
  QTest::qWait(50);
  ASSERT_EQ(cardSaleRows(), 0);
  const int sent = terminal.sales().size();

  openPaymentScreen(signOutBowlCart(5));
  screen->chooseTender(QString::fromLatin1(c.tender));
  QPushButton* start = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    start = screen->findChild<QPushButton*>(QString::fromLatin1(c.button));
    return start && start->isVisible() && start->isEnabled() && !screen->busy();
  }, 10000)) << "no " << c.button << " on the " << c.tender << " tender";
  start->click();
  const auto snack = [&] {
    SnackBar* s = SnackBar::of(screen);
    return s && s->isVisible() ? s->text() : QString();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !snack().isEmpty() || terminal.sales().size() > sent; }, 10000));
  (void)QTest::qWaitFor([&] { return !screen->busy(); }, 10000);
  EXPECT_EQ(terminal.sales().size(), sent) << "a card sale started while another account's sale may charge";
  EXPECT_EQ(snack(), ValorCloudBloc::kOtherAccountOpen);
  EXPECT_EQ(cardSaleRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tenders, AsideStartTest,
                         ::testing::Values(AsideStartCase{"Card", "card", "valorPay"},
                                           AsideStartCase{"EbtFood", "ebt", "ebtFood"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A card sale of one phone order goes aside; another caller's phone order with the same items is
// not that order, and is paid.
TEST_F(CardSaleAsideTest, AnotherPhoneOrderWithTheSameItemsIsPaidWhileOnesCardSaleIsAside) {
  signInAs(identifierOf("1001", "token-a"));
  const QString cart = signOutBowlCart(11);
  SaleTypeCubit type;
  const qint64 omar = waitTask(PhoneOrderQueries(db()).openOrder(QStringLiteral("Omar"), QStringLiteral("555-0180"), cart));
  type.setPhone(QStringLiteral("Omar"), QStringLiteral("555-0180"), omar);
  ASSERT_FALSE(cardSaleGoneAside(false).isEmpty());
  const qint64 lena = waitTask(PhoneOrderQueries(db()).openOrder(QStringLiteral("Lena"), QStringLiteral("555-0199"), cart));
  ASSERT_NE(lena, omar);
  type.setPhone(QStringLiteral("Lena"), QStringLiteral("555-0199"), lena);
  const QString refusal = payCash(cart);
  EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
  EXPECT_TRUE(screen && screen->isPaid());
}

// A table's card sale goes aside; the next account joins that table into another one, whose
// check now holds the charged bowl. It may not take money for that bowl.
TEST_F(CardSaleAsideTest, AJoinedTableTakesNoMoneyForTheBowlAnAsideCardSaleCharges) {
  waitTask(db().customStatement(QStringLiteral("DELETE FROM \"dining_table_table\"")));
  const QString cart = signOutBowlCart(11);
  DiningTableRepository checks;
  waitTask(checks.openTable(QStringLiteral("5"), QStringLiteral("[]"), std::nullopt));
  waitTask(checks.openTable(QStringLiteral("7"), cart, std::nullopt));
  const qint64 five = waitTask(checks.getByTableNo(QStringLiteral("5")))->id;
  const qint64 seven = waitTask(checks.getByTableNo(QStringLiteral("7")))->id;
  ASSERT_LT(five, seven);
  signInAs(identifierOf("1001", "token-a"));
  SaleTypeCubit type;
  type.setDineIn(seven, QStringLiteral("7"));
  ASSERT_FALSE(cardSaleGoneAside(true).isEmpty());
  try {
    waitTask(checks.joinTables({five, seven}));
  } catch (const std::exception&) {
    // refused: the tables stay apart
  }
  const auto joined = waitTask(checks.getById(five));
  ASSERT_TRUE(joined.has_value());
  if (joined->cart.contains(QStringLiteral("Bowl"))) {
    type.setDineIn(five, joined->tableNo);
    const QString refusal = payCash(joined->cart);
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_FALSE(screen && screen->isPaid());
    delete screen.data();
  }
  EXPECT_TRUE(orders().empty()) << "the other account took money for the bowl the card sale charges";
  EXPECT_TRUE(logOutFromTheMenu().isEmpty());

  signInAs(identifierOf("1001", "token-c"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cardSaleRows() == 0; }, 10000));
  flushAll();
  EXPECT_EQ(desk.stored(), 1) << "one bowl, one charge, two sales";
  EXPECT_EQ(terminal.charges(), 1);
}

// The recovery file's rows are stored and its sale recorded, but the file is still there (its
// removal failed, or the till stopped before it): read back again, nothing is recorded twice.
TEST_F(CardSaleAsideTest, ARecoveryFileReadBackTwiceRecordsItsCardSaleOnce) {
  signInAs(identifierOf("1001", "token-a"));
  ASSERT_FALSE(cardSaleGoneAside(true).isEmpty());
  EXPECT_TRUE(logOutFromTheMenu().isEmpty());
  ASSERT_EQ(recoveryFiles().size(), 1);
  const QString path = QDir(AppFolders::documentsDir()).filePath(recoveryFiles().front());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray kept = file.readAll();
  file.close();

  signInAs(identifierOf("1001", "token-c"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 1; }, 10000));
  // the sign-in's own send may still be on its way: a flush skips what another run has claimed
  ASSERT_TRUE(QTest::qWaitFor([&] {
    flushAll();
    return desk.stored() == 1;
  }, 10000));
  const QString recorded = *orders().front().clientOrderId;
  // the file as it was before the read
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kept);
  file.close();
  EXPECT_TRUE(logOutFromTheMenu().isEmpty());

  signInAs(identifierOf("1001", "token-d"));
  QTest::qWait(200);
  flushAll();
  EXPECT_EQ(cardSaleRows(), 0) << "the recorded sale is in the book again";
  EXPECT_LE(orders().size(), 1u);
  EXPECT_EQ(desk.stored(), 1);
  EXPECT_EQ(desk.find(recorded)->posts, 1);
  EXPECT_EQ(terminal.charges(), 1);
}

INSTANTIATE_TEST_SUITE_P(Accounts, CardSaleSignOutTest, ::testing::Values(false, true), [](const auto& info) {
  return info.param ? std::string("AnotherAccountBetween") : std::string("SameAccountAgain");
});

// An open check's card sale approved but not recorded yet: its check stays with it through the
// sign-out and through another account's sign-in, and is settled by it for its own account.
TEST_F(AccountOrdersTest, AnOpenChecksCardSaleKeepsItsCheckAndSettlesItForItsOwnAccount) {
  signIn(identifierOf("1001", "token-a"));
  const RecordedOrder held = holdOpenCheck(8.0);
  flushAll();
  const QString client = *waitTask(OrderRecords(db()).byId(held.id))->clientOrderId;
  ASSERT_NE(desk.find(client), nullptr);
  const ValorSaleResult approval = terminalApproval(QStringLiteral("tx-77"), 8.0);
  CardSaleBook book(db());
  waitTask(book.keep(CardSale{.reqTxnId = QStringLiteral("r-77"), .amount = 8, .context = OpenCheckCardSale{held.id}.toJson(),
                              .approval = approval}));
  // the settling of the check cannot run now; the owner signs out
  AccountOrdersTest::signOut(identifierOf("1001", "token-a"));
  EXPECT_EQ(waitTask(book.all()).size(), 1u);
  EXPECT_EQ(orderRows(), 1);  // delivered, but the card sale pays it

  signIn(identifierOf("2002", "token-b"));
  const QString theirs = addSale();  // the other account's own rows take the ids
  flushAll();
  EXPECT_TRUE(waitTask(book.all()).empty());
  EXPECT_EQ(waitTask(OrderRecords(db()).byClientId(client)), std::nullopt);
  AccountOrdersTest::signOut(identifierOf("2002", "token-b"));

  signIn(identifierOf("1001", "token-c"));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto row = waitTask(OrderRecords(db()).byClientId(client));
    return row && row->payStatus == QStringLiteral("paid");
  }, 10000));
  const OrderTableData paid = *waitTask(OrderRecords(db()).byClientId(client));
  EXPECT_EQ(paid.paymentType, QStringLiteral("valor"));
  EXPECT_EQ(paid.paid, 8.0);
  EXPECT_TRUE(waitTask(book.all()).empty());
  // the sign-in's own send may still be on its way: a flush skips what another run has claimed
  EXPECT_TRUE(QTest::qWaitFor([&] {
    flushAll();
    return !tokensOf(client, QStringLiteral("order/settle")).isEmpty();
  }, 10000));
  EXPECT_EQ(tokensOf(client, QStringLiteral("order/settle")), QStringList{"Bearer token-c"});
  EXPECT_EQ(desk.find(client)->posts, 1);  // the check itself is not sent again
  EXPECT_EQ(tokensOf(theirs), QStringList{"Bearer token-b"});
}

// A door that asked the terminal before a sign-out (a payment screen's sale, the recorder) may
// report the approval after it: a sale recorded meanwhile is never put back in the book, and one
// of another account (in its rows or dropped from its book) is not taken by the account signed in now.
struct LateWordCase {
  const char* name;
  enum class Before {
    recorded,                // recorded, then its account signs out
    leftWithItsRows,         // left with its account's rows at another account's sign-in
    droppedAsTakingNothing,  // its cancel confirmed, then another account's sign-in
    droppedWhileHandOverDue,  // its cancel confirmed after another account's sign-in, its rows not moved yet
  } before;
  // that sign-in cannot write the recovery file at first: the rows wait for a later run
  bool fileFailsAtFirst = false;
};

void PrintTo(const LateWordCase& c, std::ostream* os) { *os << c.name; }

class LateWordTest : public AccountOrdersTest, public ::testing::WithParamInterface<LateWordCase> {};

TEST_P(LateWordTest, AnApprovalReportedAfterSignOutIsNeverRecordedTwiceNorForAnotherAccount) {
  signIn(identifierOf("1001", "token-a"));
  const RecordedOrder held = holdOpenCheck(8.0);
  flushAll();
  CardSaleBook book(db());
  CardSale sale{.reqTxnId = QStringLiteral("r-8"), .amount = 8, .context = OpenCheckCardSale{held.id}.toJson()};
  waitTask(book.keep(sale));
  const ValorSaleResult approval = terminalApproval(QStringLiteral("tx-8"), 8.0);
  sale.approval = approval;
  using Before = LateWordCase::Before;
  QString blocker;
  if (GetParam().before == Before::recorded) {
    waitTask(CheckOutRepository().settleOpenCheck(held.id, QStringLiteral("valor"), QStringLiteral("none"), 0.0, 0.0,
                                                  QString(), QStringLiteral("tx-8"), sale.reqTxnId, 8.0));
    flushAll();
    ASSERT_TRUE(QTest::qWaitFor([&] {
      flushAll();
      return fake.requestsTo(QStringLiteral("order/settle")).size() == 1;
    }, 10000));
    AccountOrdersTest::signOut(identifierOf("1001", "token-a"));
    ASSERT_EQ(orderRows(), 0);  // delivered and settled: sign-out lets it go
  } else {
    if (GetParam().before == Before::droppedAsTakingNothing) waitTask(book.drop(sale.reqTxnId));
    AccountOrdersTest::signOut(identifierOf("1001", "token-a"));
    if (GetParam().fileFailsAtFirst) blocker = blockRecoveryFile();
    signIn(identifierOf("2002", "token-b"));
    if (GetParam().before == Before::droppedWhileHandOverDue) waitTask(book.drop(sale.reqTxnId));
    if (!GetParam().fileFailsAtFirst) ASSERT_TRUE(waitTask(book.all()).empty());
  }

  // the late word
  const bool kept = waitTask(book.keepApproval(sale));
  if (GetParam().fileFailsAtFirst) {
    // the file can be written now: the next run moves the first account's rows aside
    QDir(blocker).removeRecursively();
    clock.advance(60000);
    flushAll();
  } else {
    EXPECT_FALSE(kept);
  }
  EXPECT_TRUE(waitTask(book.all()).empty()) << "the sale is in the book of the account signed in now";
  EXPECT_EQ(orderRows(), 0);
  if (GetParam().before != Before::recorded) {
    // its own account reads its file back: nothing is left in another account's file
    AccountOrdersTest::signOut(identifierOf("2002", "token-b"));
    signIn(identifierOf("1001", "token-c"));
    EXPECT_TRUE(recoveryFiles().isEmpty()) << "the sale went to the other account's file";
    if (kept) return;  // it came back approved: recorded at the sign-in
    // not approved: it asks about it again
    const std::vector<CardSale> back = waitTask(book.all());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front().reqTxnId, sale.reqTxnId);
  }
}

INSTANTIATE_TEST_SUITE_P(Accounts, LateWordTest,
                         ::testing::Values(LateWordCase{"RecordedBeforeSignOut", LateWordCase::Before::recorded},
                                           LateWordCase{"LeftWithItsAccountsRows", LateWordCase::Before::leftWithItsRows},
                                           LateWordCase{"DroppedAsTakingNothingThenAnotherAccount",
                                                        LateWordCase::Before::droppedAsTakingNothing},
                                           LateWordCase{"LeftWithItsAccountsRowsWhoseFileFailsAtFirst",
                                                        LateWordCase::Before::leftWithItsRows, true},
                                           LateWordCase{"DroppedThenAnotherAccountWhoseFileFailsAtFirst",
                                                        LateWordCase::Before::droppedAsTakingNothing, true},
                                           LateWordCase{"DroppedWhileItsRowsWaitForTheirFile",
                                                        LateWordCase::Before::droppedWhileHandOverDue, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A check settled before the server took it (its send was refused): the settlement stays with the
// check through the owner's sign-out and sign-in, whatever row the check comes back as, and is
// posted once the server has the check.
TEST_F(AccountOrdersTest, ACheckSettledBeforeTheServerTookItKeepsItsSettlementThroughSignOut) {
  signIn(identifierOf("1001", "token-a"));
  addSale();  // sent, and gone at sign-out: the check's row comes back under another id
  flushAll();
  fake.script(QStringLiteral("checkout"), Reply::json({{"message", "busy"}}, 503));
  const RecordedOrder held = holdOpenCheck(5.49);
  flushAll();
  const OrderTableData refused = *waitTask(OrderRecords(db()).byId(held.id));
  ASSERT_EQ(refused.syncStatus, OrderSync::failed);
  const QString client = *refused.clientOrderId;
  waitTask(CheckOutRepository().settleOpenCheck(held.id, QStringLiteral("cod"), QStringLiteral("none"), 0.0));
  ASSERT_EQ(waitTask(OrderRecords(db()).byId(held.id))->payStatus, QStringLiteral("paid"));
  ASSERT_EQ(waitTask(OpenCheckSettlements(db()).count()), 1);

  signOut(identifierOf("1001", "token-a"));
  signIn(identifierOf("1001", "token-c"));
  clock.advance(OrderOutbox::kRetryGapMs);
  flushAll();
  flushAll();
  ASSERT_NE(desk.find(client), nullptr);
  EXPECT_EQ(tokensOf(client, QStringLiteral("order/settle")), QStringList{"Bearer token-c"}) << "the server keeps the check open";
  EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), 0);
  const std::optional<OrderTableData> paid = waitTask(OrderRecords(db()).byClientId(client));
  ASSERT_TRUE(paid.has_value());
  EXPECT_EQ(paid->payStatus, QStringLiteral("paid"));
}

namespace {
// A phone order's check whose first post was still out when its account signed out, read back at
// the next sign-in, then paid: held again with another cart first or not, on the register or on
// Open Checks.
struct PostOutAtSignOutCase {
  const char* name;
  bool heldAgain;
  bool onOpenChecks;  // else on the register
};

void PrintTo(const PostOutAtSignOutCase& c, std::ostream* os) { *os << c.name; }

class PostOutAtSignOutTest : public AccountOrdersTest, public ::testing::WithParamInterface<PostOutAtSignOutCase> {};
}  // namespace

// The server stored the first post though its answer went nowhere: it keeps that open check under
// its client id, and is told in a settlement what the till took for it.
TEST_P(PostOutAtSignOutTest, ACheckWhosePostWasOutAtSignOutIsSettledOnTheServerForWhatWasTaken) {
  const PostOutAtSignOutCase c = GetParam();
  signIn(identifierOf("1001", "token-a"));
  const QString first = signOutBowlCart(11);
  const qint64 phone = waitTask(PhoneOrderQueries(db()).openOrder(QStringLiteral("Omar"), QStringLiteral("555-0180"), first));
  fake.hold(QStringLiteral("checkout"));
  waitTask(CheckOutRepository().fireOpenCheck(first, phone));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
  const QString client = waitTask(db().select(db().orderTable).get()).front().clientOrderId.value_or(QString());
  signOut(identifierOf("1001", "token-a"));
  ASSERT_EQ(orderRows(), 0);
  fake.release(QStringLiteral("checkout"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return desk.find(client) != nullptr; }, 10000));
  signIn(identifierOf("1001", "token-c"));
  ASSERT_EQ(orderRows(), 1);

  const QString cart = c.heldAgain ? signOutBowlCart(12) : first;
  if (c.heldAgain) {
    waitTask(CheckOutRepository().fireOpenCheck(cart, phone));
    flushAll();
  }
  const std::optional<OrderTableData> check = waitTask(OrderRecords(db()).byClientId(client));
  ASSERT_TRUE(check.has_value());
  if (c.onOpenChecks) {
    waitTask(CheckOutRepository().settleOpenCheck(check->id, QStringLiteral("cod"), QStringLiteral("none"), 0.0));
  } else {
    SaleTypeState type;
    type.type = SaleType::phone;
    type.customerName = QStringLiteral("Omar");
    type.customerPhone = QStringLiteral("555-0180");
    type.phoneOrderId = phone;
    waitTask(CheckOutRepository().checkOut(CheckOutPress{.paymentType = QStringLiteral("cash"), .cart = cart, .source = SaleSource{.saleType = type}}));
  }
  clock.advance(OrderOutbox::kRetryGapMs);
  flushAll();
  flushAll();
  const std::optional<OrderTableData> paid = waitTask(OrderRecords(db()).byClientId(client));
  ASSERT_TRUE(paid.has_value());
  ASSERT_EQ(paid->payStatus, QStringLiteral("paid"));
  EXPECT_EQ(desk.stored(), 1);
  const OrderDesk::Order* copy = desk.find(client);
  EXPECT_EQ(copy->body.value("payment_type", std::string()), "open");
  const auto settled = fake.requestsTo(QStringLiteral("order/settle"));
  ASSERT_EQ(settled.size(), 1) << "the server keeps the check open";
  // a settlement without an amount settles the server's copy at the total it holds
  const Json body = settled.front().json();
  const double told = body.contains("amount") ? QString::fromStdString(body.value("amount", std::string())).toDouble()
                                              : copy->body.value("total", 0.0);
  EXPECT_EQ(told, paid->paid) << "the server's copy holds " << copy->body.value("total", 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PostOutAtSignOutTest,
                         ::testing::Values(PostOutAtSignOutCase{"PaidOnTheRegister", false, false},
                                           PostOutAtSignOutCase{"HeldAgainPaidOnTheRegister", true, false},
                                           PostOutAtSignOutCase{"HeldAgainPaidOnOpenChecks", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
// What comes between the owner's sign-out and its next sign-in.
struct BetweenCase {
  const char* name;
  bool anotherAccount;  // another account signs in (the owner's rows go to a recovery file)
  bool fileReadTwice;   // that file is read back twice, as when it could not be removed
};

void PrintTo(const BetweenCase& c, std::ostream* os) { *os << c.name; }

class PartlyPaidSignOutTest : public AccountOrdersTest, public ::testing::WithParamInterface<BetweenCase> {};
}  // namespace

// A check paid in parts while the server takes no settlement: each part's settlement stays with
// its account through the sign-out and another account's sign-in, and is posted once.
TEST_P(PartlyPaidSignOutTest, EverySettlementOfACheckPaidInPartsIsPostedOnceForItsOwnAccount) {
  const BetweenCase between = GetParam();
  signIn(identifierOf("1001", "token-a"));
  const RecordedOrder held = holdOpenCheck(80.0);
  flushAll();
  const QString client = *waitTask(OrderRecords(db()).byId(held.id))->clientOrderId;
  ASSERT_NE(desk.find(client), nullptr);

  // the settle endpoint is down: the card takes 50.00 and cash the rest, as Open Checks records them
  fake.route(QStringLiteral("order/settle"), Reply::json({{"message", "down"}}, 503));
  const CheckOutRepository checks;
  waitTask(checks.settleOpenCheck(held.id, QStringLiteral("valor"), QStringLiteral("none"), 0.0, 0.0,
                                  QStringLiteral("tran-50"), QStringLiteral("tx-50"), QString(), 50.0));
  waitTask(checks.settleOpenCheck(held.id, QStringLiteral("cod"), QStringLiteral("none"), 0.0));
  ASSERT_EQ(waitTask(OrderRecords(db()).byId(held.id))->payStatus, QStringLiteral("paid"));
  ASSERT_EQ(waitTask(OpenCheckSettlements(db()).count()), 2);
  signOut(identifierOf("1001", "token-a"));
  EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), 2);
  if (between.anotherAccount) {
    signIn(identifierOf("2002", "token-b"));
    flushAll();
    EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), 0);
    signOut(identifierOf("2002", "token-b"));
    ASSERT_EQ(recoveryFiles().size(), 1);
    if (between.fileReadTwice) {
      const QDir documents(AppFolders::documentsDir());
      ASSERT_TRUE(QFile::copy(documents.filePath(recoveryFiles().front()),
                              documents.filePath(SessionCleanup::recoveryFilePrefix + QStringLiteral("20240101_000000.json"))));
    }
  }

  const qsizetype refused = fake.requestsTo(QStringLiteral("order/settle")).size();
  fake.route(QStringLiteral("order/settle"), Reply::json({{"success", 1}}));
  signIn(identifierOf("1001", "token-c"));
  flushAll();
  // what the server took once it answered: each part once, under the check's own account
  using Posted = std::vector<std::tuple<std::string, std::string, std::string>>;
  const auto posted = [&] {
    Posted out;
    const auto requests = fake.requestsTo(QStringLiteral("order/settle"));
    for (qsizetype i = refused; i < requests.size(); ++i) {
      const Json body = requests[i].json();
      out.emplace_back(body.value("payment_type", ""), body.value("amount", ""), requests[i].header("Authorization").toStdString());
    }
    return out;
  };
  const Posted expected{{"valor", "50.00", "Bearer token-c"}, {"cod", "30.00", "Bearer token-c"}};
  EXPECT_EQ(posted(), expected);
  EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), 0);
  EXPECT_EQ(desk.find(client)->posts, 1);
  EXPECT_TRUE(recoveryFiles().isEmpty());

  // nothing is posted again after another sign-out and sign-in
  signOut(identifierOf("1001", "token-c"));
  signIn(identifierOf("1001", "token-d"));
  flushAll();
  EXPECT_EQ(posted(), expected);
}

INSTANTIATE_TEST_SUITE_P(Accounts, PartlyPaidSignOutTest,
                         ::testing::Values(BetweenCase{"SameAccountAgain", false, false},
                                           BetweenCase{"AnotherAccountBetween", true, false},
                                           BetweenCase{"RecoveryFileReadTwice", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
// How a recovery file not written by this till for this account is made.
struct PlantedCase {
  const char* name;
  QByteArray (*make)(const QByteArray& plain);
};

QByteArray asPlainText(const QByteArray& plain) { return plain; }

QByteArray underAnotherTillsKey(const QByteArray& plain) {
  QTemporaryDir other;
  DataProtection::setKeyFilePath(other.filePath(QStringLiteral("other_key")));
  const QByteArray out = DataProtection::protect(plain);
  DataProtection::setKeyFilePath(QString());
  return out;
}

QByteArray alteredAfterWriting(const QByteArray& plain) {
  QByteArray out = DataProtection::protect(plain);
  out[out.size() / 2] = char(out[out.size() / 2] ^ 0x01);
  return out;
}

class PlantedRecoveryFileTest : public AccountOrdersTest, public ::testing::WithParamInterface<PlantedCase> {
 protected:
  QString log() {
    AppLogFile::waitForIdle();
    QFile f(QDir(logDir.path()).filePath(AppLogFile::fileName));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};
}  // namespace

TEST_P(PlantedRecoveryFileTest, IsNotReadStaysAndIsNamedOnce) {
  fake.route(QStringLiteral("order/refund"), Reply::json({{"success", 1}}));
  // the account's name is all a planted file needs to guess
  const Json content{{"saved_at", 0},
                     {"account", (fake.baseUrl() + QStringLiteral(" 1001")).toStdString()},
                     {"order_table", Json::array({{{"invoiceNo", 9}, {"order", "[]"}, {"clientOrderId", "planted-555"},
                                                   {"syncStatus", "pending"}, {"serverOrderId", 555},
                                                   {"payloadJson", "{}"}, {"total", 80.0}, {"orderStatus", "refunded"}}})},
                     {"product_sync_table", Json::array()}};
  const QString name = SessionCleanup::recoveryFilePrefix + QStringLiteral("20240102_030405_") +
                       QString::fromLatin1(GetParam().name) + QStringLiteral(".json");
  const QString path = QDir(AppFolders::documentsDir()).filePath(name);
  {
    const std::string text = content.dump();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().make(QByteArray::fromStdString(text)));
  }

  for (const char* token : {"token-a", "token-b"}) {
    signIn(identifierOf("1001", token));
    flushAll();
    signOut(identifierOf("1001", token));
  }
  EXPECT_TRUE(fake.requestsTo(QStringLiteral("order/refund")).isEmpty());
  EXPECT_TRUE(tokensOf(QStringLiteral("planted-555")).isEmpty());
  EXPECT_FALSE(waitTask(OrderRecords(db()).byClientId(QStringLiteral("planted-555"))).has_value());
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_EQ(log().count(name), 1) << log().toStdString();
  QFile::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Forgeries, PlantedRecoveryFileTest,
                         ::testing::Values(PlantedCase{"plainText", &asPlainText},
                                           PlantedCase{"anotherTillsKey", &underAnotherTillsKey},
                                           PlantedCase{"altered", &alteredAfterWriting}),
                         [](const auto& info) { return std::string(info.param.name); });

// What sign-out writes, sign-in reads back: a backlog larger than one file may be goes to several,
// each within what the reader takes. A file refused is named with the reason it was refused.
TEST_F(AccountOutboxesTest, ABacklogLargerThanOneFileComesBackWholeAndARefusedFileIsNamedWithItsReason) {
  const auto log = [this] {
    AppLogFile::waitForIdle();
    QFile f(QDir(logDir.path()).filePath(AppLogFile::fileName));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  // 420 unsent sales of 90 kB each: more than the 32 MiB one file may hold
  const QString big(90000, QLatin1Char('x'));
  constexpr int kSales = 420;
  for (int i = 0; i < kSales; ++i)
    waitTask(OrderRecords(db()).insertOrder(OrderTableCompanion{.order = big, .total = 1.0}));
  signOut(identifierOf("1001", "token-a"));
  EXPECT_EQ(waitTask(db().select(db().orderTable).count()), 0);
  const QStringList written = recoveryFiles();
  EXPECT_GT(written.size(), 1);
  size_t saved = 0;
  for (const QString& name : written) {
    const std::optional<Json> content = SessionCleanup::readRecoveryFile(QDir(AppFolders::documentsDir()).filePath(name));
    EXPECT_TRUE(content.has_value()) << name.toStdString();
    if (content) saved += (*content)["order_table"].size();
  }
  EXPECT_EQ(saved, size_t(kSales));

  // beside them, a file too large to be one of ours and one in plain text
  const QString documents = AppFolders::documentsDir();
  const QString tooLarge = SessionCleanup::recoveryFilePrefix + QStringLiteral("20240101_000001.json");
  const QString plain = SessionCleanup::recoveryFilePrefix + QStringLiteral("20240101_000002.json");
  {
    QFile f(QDir(documents).filePath(tooLarge));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(40ll * 1024 * 1024));
    QFile g(QDir(documents).filePath(plain));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray::fromStdString(Json{{"account", (demoServer + QStringLiteral(" 1001")).toStdString()}}.dump()));
  }
  signIn(identifierOf("1001", "token-b"));
  EXPECT_EQ(waitTask(db().select(db().orderTable).count()), kSales);
  EXPECT_EQ(recoveryFiles(), (QStringList{tooLarge, plain}));
  const QString text = log();
  EXPECT_TRUE(text.contains(QStringLiteral("Recovery file %1 not read (larger than").arg(tooLarge))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Recovery file %1 not read (not one this till wrote").arg(plain))) << text.toStdString();
  for (const QString& name : {tooLarge, plain}) QFile::remove(QDir(documents).filePath(name));
}

namespace {
// An open check on the till when its account signs out: a phone order held for pickup, or a check
// whose card was approved for less than it owed.
enum class HeldCheck { phoneOrder, partlyPaid };
// What comes between that sign-out and the account's next sign-in.
enum class SignOutPath { sameAccountAgain, anotherAccountBetween, killedAfterSignOut, killedWithoutSignOut };

struct OpenCheckCase {
  const char* name;
  HeldCheck check;
  SignOutPath path;
};

void PrintTo(const OpenCheckCase& c, std::ostream* os) { *os << c.name; }

class OpenCheckSignOutTest : public AccountOrdersTest, public ::testing::WithParamInterface<OpenCheckCase> {
 protected:
  // Open Checks as the account signed in sees it: each check's client id and what it still owes.
  std::map<std::string, double> openChecks() {
    std::map<std::string, double> out;
    for (const OrderTableData& row : waitTask(CheckOutRepository().openChecks()))
      out[row.clientOrderId.value_or(QString()).toStdString()] = CheckDue::owed(row);
    return out;
  }
  // What the back office holds due on the order of `client`: its total less what its settlements took.
  double serverDue(const QString& client) {
    const OrderDesk::Order* order = desk.find(client);
    if (!order) return -1;
    double due = order->body.value("total", 0.0);
    for (const auto& r : fake.requestsTo(QStringLiteral("order/settle"))) {
      const Json body = r.json();
      if (body.value("orderid", std::string()) != std::to_string(order->serverId)) continue;
      due -= body.contains("amount") ? QString::fromStdString(body.value("amount", std::string())).toDouble() : due;
    }
    return toPrecision(due, 2);
  }
  // What a start of the program does to the database and the runs of the one before.
  void restart() {
    SyncEngine::abandonRuns();
    waitTask(db().transaction<int>([](tables::Session& s) { return OrderRecords::recoverInterruptedSends(s); }));
  }
};
}  // namespace

// The back office keeps the check open with what it still owes: so does the till, for the same
// account, whatever came between; another account never sees it.
TEST_P(OpenCheckSignOutTest, AnOpenCheckOwesTheSameOnTheTillAsOnTheServerForItsOwnAccountOnly) {
  const OpenCheckCase c = GetParam();
  signIn(identifierOf("1001", "token-a"));
  qint64 id = 0;
  if (c.check == HeldCheck::phoneOrder) {
    const QString cart = signOutBowlCart(2.11);
    const qint64 phone = waitTask(PhoneOrderQueries(db()).openOrder(QStringLiteral("Ann"), QStringLiteral("5550106"), cart));
    waitTask(CheckOutRepository().fireOpenCheck(cart, phone));
    id = waitTask(CheckOutRepository().openChecks()).front().id;
  } else {
    id = holdOpenCheck(8.0).id;
    flushAll();
    waitTask(CheckOutRepository().settleOpenCheck(id, QStringLiteral("valor"), QStringLiteral("none"), 0.0, 0.0,
                                                  QStringLiteral("tran-1"), QStringLiteral("tx-1"), QString(), 6.03));
  }
  flushAll();
  flushAll();
  const OrderTableData held = *waitTask(OrderRecords(db()).byId(id));
  const QString client = *held.clientOrderId;
  ASSERT_EQ(held.syncStatus, OrderSync::synced);
  const double due = serverDue(client);
  ASSERT_EQ(due, c.check == HeldCheck::phoneOrder ? 2.11 : 1.97);
  ASSERT_EQ(openChecks(), (std::map<std::string, double>{{client.toStdString(), due}}));

  QString theirs;
  switch (c.path) {
    case SignOutPath::sameAccountAgain:
      signOut(identifierOf("1001", "token-a"));
      signIn(identifierOf("1001", "token-c"));
      break;
    case SignOutPath::anotherAccountBetween: {
      signOut(identifierOf("1001", "token-a"));
      signIn(identifierOf("2002", "token-b"));
      EXPECT_TRUE(openChecks().empty()) << "another account's check on this account's Open Checks";
      const RecordedOrder own = holdOpenCheck(3.0);
      flushAll();
      theirs = *waitTask(OrderRecords(db()).byId(own.id))->clientOrderId;
      EXPECT_EQ(openChecks(), (std::map<std::string, double>{{theirs.toStdString(), 3.0}}));
      signOut(identifierOf("2002", "token-b"));
      signIn(identifierOf("1001", "token-c"));
      break;
    }
    case SignOutPath::killedAfterSignOut:
      signOut(identifierOf("1001", "token-a"));
      restart();
      signIn(identifierOf("1001", "token-c"));
      break;
    case SignOutPath::killedWithoutSignOut: {
      restart();
      AuthenticationBloc launch;
      launch.add(CheckingAuthenticationStarted{});
      QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<Authenticated>(launch.state()), 10000);
      break;
    }
  }
  EXPECT_EQ(openChecks(), (std::map<std::string, double>{{client.toStdString(), due}})) << "Open Checks differs from the back office";
  EXPECT_EQ(serverDue(client), due);

  // the rest is taken on this till and reaches the check's own copy, under its own account
  const std::vector<OrderTableData> listed = waitTask(CheckOutRepository().openChecks());
  ASSERT_EQ(listed.size(), 1u);
  const OrderTableData back = listed.front();
  waitTask(CheckOutRepository().settleOpenCheck(back.id, QStringLiteral("cod"), QStringLiteral("none"), 0.0));
  flushAll();
  EXPECT_EQ(serverDue(client), 0.0);
  for (const QString& token : tokensOf(client, QStringLiteral("order/settle")))
    EXPECT_NE(token, QStringLiteral("Bearer token-b"));
  EXPECT_EQ(desk.find(client)->posts, 1);
  if (!theirs.isEmpty()) {
    EXPECT_EQ(serverDue(theirs), 3.0);
    EXPECT_TRUE(openChecks().empty()) << "another account's check on this account's Open Checks";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OpenCheckSignOutTest,
    ::testing::Values(OpenCheckCase{"HeldPhoneOrderSameAccountAgain", HeldCheck::phoneOrder, SignOutPath::sameAccountAgain},
                      OpenCheckCase{"HeldPhoneOrderAnotherAccountBetween", HeldCheck::phoneOrder, SignOutPath::anotherAccountBetween},
                      OpenCheckCase{"HeldPhoneOrderKilledAfterSignOut", HeldCheck::phoneOrder, SignOutPath::killedAfterSignOut},
                      OpenCheckCase{"HeldPhoneOrderKilledWithoutSignOut", HeldCheck::phoneOrder, SignOutPath::killedWithoutSignOut},
                      OpenCheckCase{"PartlyPaidSameAccountAgain", HeldCheck::partlyPaid, SignOutPath::sameAccountAgain},
                      OpenCheckCase{"PartlyPaidAnotherAccountBetween", HeldCheck::partlyPaid, SignOutPath::anotherAccountBetween},
                      OpenCheckCase{"PartlyPaidKilledAfterSignOut", HeldCheck::partlyPaid, SignOutPath::killedAfterSignOut},
                      OpenCheckCase{"PartlyPaidKilledWithoutSignOut", HeldCheck::partlyPaid, SignOutPath::killedWithoutSignOut}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
// A phone order held for pickup whose open check went aside with its account's rows when another
// account signed in: its check is not on the till, so CANCEL cannot end it here and is refused,
// the phone order staying; its check is never left owed at the server with the order gone. Back
// under its own account, the check is on the till again and CANCEL ends the two, or is refused
// while money was taken on the check.
struct AsideCancelCase {
  const char* name;
  bool partlyPaid;  // a card took 1.00 of the check's 2.11
};

void PrintTo(const AsideCancelCase& c, std::ostream* os) { *os << c.name; }

class AsideCheckCancelTest : public AccountOrdersTest, public ::testing::WithParamInterface<AsideCancelCase> {
 protected:
  void SetUp() override {
    AccountOrdersTest::SetUp();
    history = installOrderHistoryRoutes(fake, desk);
  }
  qint64 phoneOrders() { return waitTask(db().select(db().phoneOrderTable).count()); }
  std::shared_ptr<FakeOrderHistory> history;
};
}  // namespace

TEST_P(AsideCheckCancelTest, CancelIsRefusedWhileTheHeldCheckIsWithAnotherSignIn) {
  const AsideCancelCase c = GetParam();
  signIn(identifierOf("1001", "token-a"));
  const QString cart = signOutBowlCart(2.11);
  const qint64 phone = waitTask(PhoneOrderQueries(db()).openOrder(QStringLiteral("Ann"), QStringLiteral("5550106"), cart));
  waitTask(CheckOutRepository().fireOpenCheck(cart, phone));
  const qint64 id = waitTask(CheckOutRepository().openChecks()).front().id;
  flushAll();
  if (c.partlyPaid) {
    waitTask(CheckOutRepository().settleOpenCheck(id, QStringLiteral("valor"), QStringLiteral("none"), 0.0, 0.0,
                                                  QStringLiteral("tran-1"), QStringLiteral("tx-1"), QString(), 1.0));
    flushAll();
  }
  const QString client = *waitTask(OrderRecords(db()).byId(id))->clientOrderId;
  ASSERT_NE(desk.find(client), nullptr);
  const qint64 serverId = desk.find(client)->serverId;

  signOut(identifierOf("1001", "token-a"));
  signIn(identifierOf("2002", "token-b"));
  ASSERT_TRUE(waitTask(CheckOutRepository().openChecks()).empty());
  ASSERT_EQ(phoneOrders(), 1);
  // CANCEL under the other account: refused, the phone order stays, nothing is voided
  EXPECT_EQ(waitTask(CheckOutRepository().cancelPhoneOrder(phone)), CheckOutRepository::kCheckNotHere);
  EXPECT_EQ(phoneOrders(), 1);
  flushAll();
  EXPECT_TRUE(fake.requestsTo(QStringLiteral("order/void")).isEmpty());
  EXPECT_EQ(history->statusOf(serverId).toStdString(), "active");

  // its own account again: the check is back, and CANCEL ends it (or is refused for the money taken)
  signOut(identifierOf("2002", "token-b"));
  signIn(identifierOf("1001", "token-c"));
  ASSERT_EQ(phoneOrders(), 1);
  const std::vector<OrderTableData> back = waitTask(CheckOutRepository().openChecks());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.front().clientOrderId, client);
  const std::optional<QString> said = waitTask(CheckOutRepository().cancelPhoneOrder(phone));
  flushAll();
  if (c.partlyPaid) {
    EXPECT_EQ(said, CheckOutRepository::kPaidInPart);
    EXPECT_EQ(phoneOrders(), 1);
    EXPECT_EQ(waitTask(CheckOutRepository().openChecks()).size(), 1u);
    EXPECT_EQ(history->statusOf(serverId).toStdString(), "active");
    EXPECT_TRUE(fake.requestsTo(QStringLiteral("order/void")).isEmpty());
  } else {
    EXPECT_EQ(said, std::nullopt);
    EXPECT_EQ(phoneOrders(), 0);
    EXPECT_TRUE(waitTask(CheckOutRepository().openChecks()).empty());
    EXPECT_EQ(history->statusOf(serverId).toStdString(), "voided");
    EXPECT_EQ(tokensOf(client, QStringLiteral("order/void")), QStringList{"Bearer token-c"});
  }
}

// A held phone order whose check has a card sale on Open Checks without a final status (the
// terminal may still charge it, or charged it and its order is not written yet): CANCEL is refused,
// so no card sale is ever recorded on cancelled goods.
TEST_F(AsideCheckCancelTest, CancelIsRefusedWhileACardSaleMayStillChargeTheCheck) {
  signIn(identifierOf("1001", "token-a"));
  const QString cart = signOutBowlCart(2.11);
  const qint64 phone = waitTask(PhoneOrderQueries(db()).openOrder(QStringLiteral("Ann"), QStringLiteral("5550106"), cart));
  waitTask(CheckOutRepository().fireOpenCheck(cart, phone));
  const qint64 id = waitTask(CheckOutRepository().openChecks()).front().id;
  CardSale sale;
  sale.reqTxnId = QStringLiteral("pos-open-check-sale");
  sale.amount = 2.11;
  sale.context = OpenCheckCardSale{.orderId = id}.toJson();
  sale.unanswered = true;
  waitTask(CardSaleBook(db()).keep(sale));

  EXPECT_EQ(waitTask(CheckOutRepository().cancelPhoneOrder(phone)), CheckOutRepository::kCheckCardSaleOpen);
  EXPECT_EQ(phoneOrders(), 1);
  EXPECT_EQ(waitTask(CheckOutRepository().openChecks()).size(), 1u) << "the check went with the cancelled order";
}

INSTANTIATE_TEST_SUITE_P(Cases, AsideCheckCancelTest,
                         ::testing::Values(AsideCancelCase{"Unpaid", false}, AsideCancelCase{"PartlyPaid", true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
// No recovery file can be written for a while, as on a full disk: every file written in the
// next `seconds` finds its temporary copy's place taken.
class FullDisk {
 public:
  FullDisk(const QDateTime& from, int seconds) {
    for (int i = 0; i <= seconds; ++i) {
      const QString stamp = from.addSecs(i).toString(QStringLiteral("yyyyMMdd_HHmmss"));
      const QString base = QDir(AppFolders::documentsDir()).filePath(SessionCleanup::recoveryFilePrefix + stamp);
      for (const QString& blocker : {base + QStringLiteral(".json.tmp"), base + QStringLiteral("_2.json.tmp")}) {
        QDir().mkpath(blocker);
        blockers_ << blocker;
      }
    }
  }
  ~FullDisk() { freed(); }
  void freed() {
    for (const QString& b : blockers_) QDir(b).removeRecursively();
    blockers_.clear();
  }

 private:
  QStringList blockers_;
};
}  // namespace

// Sales of two accounts left on the till while no file can be written: each is sent only under
// its own account's token, once files can be written again, at its own account's sign-in.
TEST_F(AccountOrdersTest, TwoAccountsSalesLeftOnAFullDiskAreEachSentOnlyWithTheirOwnToken) {
  signIn(identifierOf("3003", "token-c1"));
  const QString theirs = addSale();
  fake.script(QStringLiteral("checkout"), Reply::json({{"message", "down"}}, 503));
  FullDisk disk(clock.now(), 600);
  signOut(identifierOf("3003", "token-c1"));
  ASSERT_EQ(orderRows(), 1);

  signIn(identifierOf("1001", "token-a1"));
  flushAll();
  const QString mine = addSale();
  flushAll();
  signOut(identifierOf("1001", "token-a1"));
  ASSERT_EQ(orderRows(), 2);

  signIn(identifierOf("3003", "token-c2"));
  clock.advance(OrderOutbox::kRetryGapMs);
  flushAll();
  flushAll();
  const auto onlyWith = [this](const QString& client, const QString& prefix) {
    for (const QString& token : tokensOf(client))
      if (!token.startsWith(prefix)) return false;
    return true;
  };
  EXPECT_TRUE(onlyWith(mine, QStringLiteral("Bearer token-a"))) << tokensOf(mine).join(',').toStdString();
  EXPECT_TRUE(onlyWith(theirs, QStringLiteral("Bearer token-c"))) << tokensOf(theirs).join(',').toStdString();

  // files can be written again: the other account's sale leaves, this account's own goes out
  disk.freed();
  clock.advance(OrderOutbox::kRetryGapMs);
  flushAll();
  flushAll();
  EXPECT_EQ(tokensOf(theirs).join(',').toStdString(), "Bearer token-c1,Bearer token-c2");
  EXPECT_EQ(tokensOf(mine).join(',').toStdString(), "");
  signOut(identifierOf("3003", "token-c2"));
  signIn(identifierOf("1001", "token-a2"));
  flushAll();
  EXPECT_EQ(tokensOf(mine).join(',').toStdString(), "Bearer token-a2");
  ASSERT_NE(desk.find(mine), nullptr);
  EXPECT_EQ(desk.find(mine)->posts, 1);
  EXPECT_EQ(desk.find(theirs)->posts, 1);
  EXPECT_TRUE(recoveryFiles().isEmpty());
}

namespace {
// A settlement run under way when the next account signs in: waiting for the owner of the
// outboxes as the sign-in saves its record, or started while the hand-over runs.
struct RaceCase {
  const char* name;
  bool startedBeforeSignIn;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class SettlementRaceTest : public AccountOrdersTest, public ::testing::WithParamInterface<RaceCase> {};
}  // namespace

TEST_P(SettlementRaceTest, APreviousAccountsSettlementIsNeverPostedWithTheNewToken) {
  const RaceCase c = GetParam();
  signIn(identifierOf("1001", "token-a"));
  const QString sale = addSale();
  flushAll();
  ASSERT_NE(desk.find(sale), nullptr);
  const OrderTableData row = *waitTask(OrderRecords(db()).byClientId(sale));
  AppDatabase* dbp = &db();
  waitTask(db().transaction<void>([dbp, id = row.id](tables::Session& s) {
    OpenCheckSettlements::keep(*dbp, s, id, Json{{"payment_type", "cod"}, {"tip", 0.0}});
  }));
  // the hand-over cannot write the file: the settlement stays in the database
  FullDisk disk(clock.now(), 60);
  std::optional<QCoro::Task<void>> run;
  if (c.startedBeforeSignIn) {
    run.emplace(SyncEngine::instance().flushSettlements());  // waits for the outboxes' owner
  } else {
    // the sign-out's flush finds the settle endpoint down
    fake.script(QStringLiteral("order/settle"), Reply::json({{"message", "down"}}, 503));
    signOut(identifierOf("1001", "token-a"));
    waitTask(Storage().removeIdentifierStorage());
  }
  AuthenticationBloc bloc;
  bloc.add(AuthenticationStarted{identifierOf("2002", "token-b")});  // up to the hand-over's first wait
  if (!c.startedBeforeSignIn) run.emplace(SyncEngine::instance().flushSettlements());
  QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<Authenticated>(bloc.state()), 10000);
  waitTask(std::move(*run));
  flushAll();
  const auto posted = [&] { return tokensOf(sale, QStringLiteral("order/settle")).join(',').toStdString(); };
  EXPECT_EQ(posted(), c.startedBeforeSignIn ? "" : "Bearer token-a");

  // it goes out once, under its own account
  disk.freed();
  flushAll();
  signOut(identifierOf("2002", "token-b"));
  signIn(identifierOf("1001", "token-c"));
  flushAll();
  EXPECT_EQ(posted(), c.startedBeforeSignIn ? "Bearer token-c" : "Bearer token-a,Bearer token-c");
}

INSTANTIATE_TEST_SUITE_P(Runs, SettlementRaceTest,
                         ::testing::Values(RaceCase{"WaitingForTheOwnerAsTheNextAccountSignsIn", true},
                                           RaceCase{"StartedDuringTheHandOver", false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
// A till updated while an earlier version's hand-over was still due: the settings row held the
// last ids that were the owner's, and the rows past them were the accounts' signed in since.
struct EarlierMarksCase {
  const char* name;
  bool ownerSignsIn;  // else the account that signed in after the marks
};

void PrintTo(const EarlierMarksCase& c, std::ostream* os) { *os << c.name; }

class EarlierMarksTest : public AccountOrdersTest, public ::testing::WithParamInterface<EarlierMarksCase> {};
}  // namespace

TEST_P(EarlierMarksTest, RowsPastAnEarlierVersionsMarksAreNeverSentWithTheOwnersToken) {
  const EarlierMarksCase c = GetParam();
  const QString owner = fake.baseUrl() + QStringLiteral(" 3003");
  const QString theirs = addSale();
  const qint64 last = waitTask(OrderRecords(db()).byClientId(theirs))->id;
  const QString mine = addSale();
  waitTask(db().customStatement(QStringLiteral("INSERT INTO \"setting_table\" (\"name\", \"value\") VALUES (?, ?), (?, ?)"),
                                {SessionCleanup::outboxAccountSetting, owner, SessionCleanup::pendingHandOverSetting,
                                 QString::fromStdString(Json{{"order_table", last}, {"product_sync_table", 0},
                                                             {"time_punch_table", 0}, {"scheduled_shift_table", 0},
                                                             {"card_sale_book", 0}}.dump())}));
  signIn(c.ownerSignsIn ? identifierOf("3003", "token-c") : identifierOf("1001", "token-a"));
  flushAll();
  if (c.ownerSignsIn) {
    EXPECT_EQ(tokensOf(theirs).join(',').toStdString(), "Bearer token-c");
    EXPECT_EQ(tokensOf(mine).join(',').toStdString(), "") << "a row past the marks sent with the owner's token";
  } else {
    EXPECT_EQ(tokensOf(theirs).join(',').toStdString(), "") << "the owner's row sent with another token";
    EXPECT_EQ(tokensOf(mine).join(',').toStdString(), "Bearer token-a");
    signOut(identifierOf("1001", "token-a"));
    signIn(identifierOf("3003", "token-c"));
    flushAll();
    EXPECT_EQ(tokensOf(theirs).join(',').toStdString(), "Bearer token-c");
  }
}

INSTANTIATE_TEST_SUITE_P(Accounts, EarlierMarksTest,
                         ::testing::Values(EarlierMarksCase{"OwnerSignsIn", true}, EarlierMarksCase{"NextAccountSignsIn", false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
// A cash tender Open Checks takes on the check its sheet showed while the next account signs in:
// the sign-in saves its record first, then its hand-over and the tender reach the database in
// either order.
struct TenderRaceCase {
  const char* name;
  bool tenderFirst;  // asked for before the hand-over's transaction
  bool sessionLeft;  // the previous account's session still in memory (its sign-out not through yet)
};

void PrintTo(const TenderRaceCase& c, std::ostream* os) { *os << c.name; }

class TenderHandOverTest : public AccountOrdersTest, public ::testing::WithParamInterface<TenderRaceCase> {
 protected:
  std::map<std::string, double> openChecks() {
    std::map<std::string, double> out;
    for (const OrderTableData& row : waitTask(CheckOutRepository().openChecks()))
      out[row.clientOrderId.value_or(QString()).toStdString()] = CheckDue::owed(row);
    return out;
  }
};
}  // namespace

TEST_P(TenderHandOverTest, NoTenderIsTakenOnThePreviousAccountsCheckNorMovedAwayWithIt) {
  const TenderRaceCase c = GetParam();
  signIn(identifierOf("1001", "token-a"));
  const qint64 id = holdOpenCheck(5.44).id;
  flushAll();
  const OrderTableData held = *waitTask(OrderRecords(db()).byId(id));
  ASSERT_EQ(held.syncStatus, OrderSync::synced);
  const QString client = *held.clientOrderId;
  signOut(identifierOf("1001", "token-a"));
  waitTask(Storage().removeIdentifierStorage());

  const QString next = identifierOf("2002", "token-b");
  waitTask(Storage().saveIdentifierStorage(next));
  CheckOutRepository checkout;
  std::optional<QCoro::Task<CheckoutModel>> tender;
  const auto take = [&] {
    tender.emplace(checkout.settleOpenCheck(id, QStringLiteral("cod"), QStringLiteral("none"), 0.0, 0.0, QString(), QString(),
                                            QString(), std::nullopt, 5.44));
  };
  if (c.sessionLeft) sessionIdentifier = identifierOf("1001", "token-a");
  if (c.tenderFirst) take();
  sessionIdentifier.clear();
  AuthenticationBloc bloc;
  bloc.add(AuthenticationStarted{next});
  QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<Authenticated>(bloc.state()), 10000);
  if (!c.tenderFirst) take();
  try {
    const CheckoutModel taken = waitTask(std::move(*tender));
    ADD_FAILURE() << "the cashier was told the check is settled (invoice \"" << taken.invoiceNo.toStdString()
                  << "\") on a check that is not the signed-in account's";
  } catch (const CustomException& e) {
    EXPECT_TRUE(e.message().endsWith(QStringLiteral("Nothing was taken."))) << e.message().toStdString();
  }
  EXPECT_TRUE(openChecks().empty()) << "another account's check on this account's Open Checks";
  flushAll();
  EXPECT_EQ(tokensOf(client, QStringLiteral("order/settle")), QStringList{});

  // the check comes back to its own account as it was: nothing taken on it
  signOut(identifierOf("2002", "token-b"));
  signIn(identifierOf("1001", "token-c"));
  EXPECT_EQ(openChecks(), (std::map<std::string, double>{{client.toStdString(), 5.44}}));
}

INSTANTIATE_TEST_SUITE_P(Orders, TenderHandOverTest,
                         ::testing::Values(TenderRaceCase{"TenderBeforeTheHandOver", true, false},
                                           TenderRaceCase{"TenderBeforeTheHandOverWithThePreviousSessionInMemory", true, true},
                                           TenderRaceCase{"TenderAfterTheHandOver", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// No file could take the previous account's check at the sign-in: it stays on the till, but the
// account signed in neither sees it on Open Checks nor takes money on it.
TEST_F(AccountOrdersTest, AnotherAccountsCheckLeftOnAFullDiskIsNeitherShownNorPaidOnOpenChecks) {
  signIn(identifierOf("1001", "token-a"));
  const qint64 id = holdOpenCheck(5.44).id;
  flushAll();
  FullDisk disk(clock.now(), 600);
  signOut(identifierOf("1001", "token-a"));
  signIn(identifierOf("2002", "token-b"));
  ASSERT_EQ(orderRows(), 1);

  OpenChecksScreen screen(std::make_shared<CheckOutRepository>());
  QTRY_VERIFY_WITH_TIMEOUT(screen.bodyKind() != QStringLiteral("loading"), 5000);
  EXPECT_TRUE(screen.shownRows().empty()) << "another account's check on this account's Open Checks";
  EXPECT_TRUE(waitTask(CheckOutRepository().openChecks()).empty());
  EXPECT_THROW(waitTask(CheckOutRepository().settleOpenCheck(id, QStringLiteral("cod"), QStringLiteral("none"), 0.0, 0.0, QString(),
                                                             QString(), QString(), std::nullopt, 5.44)),
               CustomException);
  const OrderTableData after = *waitTask(OrderRecords(db()).byId(id));
  EXPECT_EQ(CheckDue::owed(after), 5.44);
  EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), 0);
}

namespace {
// The order history of the next account while the previous account's rows are still on the till
// (no file could take them at the sign-in): its void and refund doors on the previous account's sale.
struct OthersSaleCase {
  const char* name;
  bool delivered;  // a check the server has, paid here, its settlement not taken yet; else a sale never sent
  bool refund;
};

void PrintTo(const OthersSaleCase& c, std::ostream* os) { *os << c.name; }

class OthersSaleHistoryTest : public AccountOrdersTest, public ::testing::WithParamInterface<OthersSaleCase> {};
}  // namespace

TEST_P(OthersSaleHistoryTest, TheHistoryNeitherUndoesNorPostsAnotherAccountsSale) {
  const OthersSaleCase c = GetParam();
  signIn(identifierOf("1001", "token-a"));
  qint64 id = 0;
  if (c.delivered) {
    id = holdOpenCheck(8.0).id;
    flushAll();
    fake.route(QStringLiteral("order/settle"), Reply::json({{"message", "down"}}, 503));
    waitTask(CheckOutRepository().settleOpenCheck(id, QStringLiteral("cod"), QStringLiteral("none"), 0.0));
    ASSERT_EQ(waitTask(OpenCheckSettlements(db()).count()), 1);
  } else {
    fake.route(QStringLiteral("checkout"), Reply::json({{"message", "down"}}, 503));
    id = waitTask(OrderRecords(db()).byClientId(addSale()))->id;
  }
  FullDisk disk(clock.now(), 600);
  signOut(identifierOf("1001", "token-a"));
  signIn(identifierOf("2002", "token-b"));
  for (const char* path : {"order/settle", "order/void", "order/refund"})
    fake.route(QString::fromLatin1(path), Reply::json({{"success", 1}, {"message", "done"}}));
  const OrderTableData before = *waitTask(OrderRecords(db()).byId(id));
  ASSERT_EQ(before.payStatus, QStringLiteral("paid"));

  OrdersHistoryCubit history(db(), std::nullopt);
  const UnifiedOrder shown = UnifiedOrder::fromLocal(before);
  const std::optional<QString> said = waitTask(c.refund ? history.refundOrder(shown) : history.voidOrder(shown));
  EXPECT_TRUE(said.has_value()) << "another account's sale undone without a word";
  for (const char* path : {"order/settle", "order/void", "order/refund", "checkout"})
    for (const auto& r : fake.requestsTo(QString::fromLatin1(path)))
      EXPECT_NE(r.header("Authorization").toStdString(), "Bearer token-b") << path << " posted another account's sale with this one's token";
  const OrderTableData after = *waitTask(OrderRecords(db()).byId(id));
  EXPECT_EQ(after.orderStatus, QStringLiteral("active"));
  EXPECT_EQ(after.syncStatus, before.syncStatus);
  EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), c.delivered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Doors, OthersSaleHistoryTest,
                         ::testing::Values(OthersSaleCase{"VoidOfADeliveredCheck", true, false},
                                           OthersSaleCase{"RefundOfADeliveredCheck", true, true},
                                           OthersSaleCase{"VoidOfAnUnsentSale", false, false},
                                           OthersSaleCase{"RefundOfAnUnsentSale", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
// The register's doors on a phone order held for pickup by the previous account, whose check no
// file could take at the sign-in: it stays on the till, but it is that account's.
enum class HeldDoor { payCash, holdAgain, cancel };

struct OthersHeldCase {
  const char* name;
  HeldDoor door;
};

void PrintTo(const OthersHeldCase& c, std::ostream* os) { *os << c.name; }

class OthersHeldOrderTest : public CardSaleTillTest, public ::testing::WithParamInterface<OthersHeldCase> {};
}  // namespace

TEST_P(OthersHeldOrderTest, TheRegisterNeitherPaysNorChangesAnotherAccountsHeldCheck) {
  const OthersHeldCase c = GetParam();
  signInAs(identifierOf("1001", "token-a"));
  const QString cart = signOutBowlCart(2.11);
  SaleTypeCubit type;
  const qint64 phone = waitTask(PhoneOrderQueries(db()).openOrder(QStringLiteral("Ann"), QStringLiteral("5550106"), cart));
  type.setPhone(QStringLiteral("Ann"), QStringLiteral("5550106"), phone);
  waitTask(CheckOutRepository().fireOpenCheck(cart, phone));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    flushAll();
    return orders().size() == 1 && orders().front().syncStatus == OrderSync::synced;
  }, 10000));
  const OrderTableData before = orders().front();
  FullDisk disk(clock.now(), 600);
  EXPECT_TRUE(logOutFromTheMenu().isEmpty());
  signInAs(identifierOf("2002", "token-b"));
  ASSERT_EQ(orders().size(), 1u) << "no file took the previous account's check";

  // the other account resumes the phone order on the register
  type.setPhone(QStringLiteral("Ann"), QStringLiteral("5550106"), phone);
  switch (c.door) {
    case HeldDoor::payCash: {
      const QString said = payCash(cart);
      EXPECT_FALSE(screen && screen->isPaid()) << "another account's check paid on the register";
      EXPECT_FALSE(said.isEmpty());
      delete screen.data();
      break;
    }
    case HeldDoor::holdAgain:
      try {
        waitTask(CheckOutRepository().fireOpenCheck(signOutBowlCart(1.50), phone));
      } catch (const CustomException&) {
        // refused: the check is another account's
      }
      break;
    case HeldDoor::cancel:
      EXPECT_TRUE(waitTask(CheckOutRepository().cancelPhoneOrder(phone)).has_value())
          << "another account's held order cancelled";
      break;
  }
  flushAll();
  const std::vector<OrderTableData> after = orders();
  ASSERT_FALSE(after.empty());
  const OrderTableData check = after.front();
  EXPECT_EQ(check.clientOrderId, before.clientOrderId);
  EXPECT_EQ(check.order.toStdString(), before.order.toStdString());
  EXPECT_EQ(check.total, before.total);
  EXPECT_EQ(check.paid, 0.0) << "money taken on another account's check";
  EXPECT_EQ(check.payStatus.toStdString(), "open");
  EXPECT_EQ(check.orderStatus.toStdString(), "active");
  EXPECT_EQ(after.size(), 1u) << "the phone order got a check of this account beside the other's";
  EXPECT_EQ(waitTask(OpenCheckSettlements(db()).count()), 0);
  EXPECT_EQ(waitTask(db().select(db().phoneOrderTable).count()), 1);
}

INSTANTIATE_TEST_SUITE_P(Doors, OthersHeldOrderTest,
                         ::testing::Values(OthersHeldCase{"PayCash", HeldDoor::payCash},
                                           OthersHeldCase{"HoldAgain", HeldDoor::holdAgain},
                                           OthersHeldCase{"Cancel", HeldDoor::cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
// The previous account's sale left on the till (no file could take it at the sign-in), with a tip.
struct OthersReportCase {
  const char* name;
  bool delivered;  // a held check the server has, paid here, its settlement not taken yet; else a sale never sent
};

void PrintTo(const OthersReportCase& c, std::ostream* os) { *os << c.name; }

class OthersReportsTest : public AccountOrdersTest, public ::testing::WithParamInterface<OthersReportCase> {};
}  // namespace

TEST_P(OthersReportsTest, TheSalesAndTipsReportsLeaveOutAnotherAccountsSale) {
  const OthersReportCase c = GetParam();
  signIn(identifierOf("1001", "token-a"));
  if (c.delivered) {
    const qint64 id = holdOpenCheck(8.0).id;
    flushAll();
    fake.route(QStringLiteral("order/settle"), Reply::json({{"message", "down"}}, 503));
    waitTask(CheckOutRepository().settleOpenCheck(id, QStringLiteral("cod"), QStringLiteral("cash"), 2.0));
  } else {
    fake.route(QStringLiteral("checkout"), Reply::json({{"message", "down"}}, 503));
    const QString sale = addSale();
    const qint64 id = waitTask(OrderRecords(db()).byClientId(sale))->id;
    waitTask(db().customStatement(
        QStringLiteral("UPDATE \"order_table\" SET \"payment_type\" = 'cod', \"tip_amount\" = 2.0, \"tip_method\" = 'cash', "
                       "\"paid\" = 4.5, \"pay_status\" = 'paid' WHERE \"id\" = ?"),
        {id}));
  }
  FullDisk disk(clock.now(), 600);
  signOut(identifierOf("1001", "token-a"));
  signIn(identifierOf("2002", "token-b"));
  ASSERT_EQ(orderRows(), 1) << "no file took the previous account's sale";

  OrdersHistoryCubit history(db(), std::nullopt);
  waitTask(history.load());
  const auto* loaded = std::get_if<OrdersHistoryLoaded>(&history.state());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->orders.empty()) << "this account's history lists another account's sale";
  EXPECT_EQ(loaded->summary.netSales, 0.0) << "this account's sales report counts another account's sale";
  EXPECT_EQ(loaded->summary.cash, 0.0);
  const std::vector<TipReportRow> tips =
      waitTask(TipReportRepository(db()).byStaff(clock.now().addDays(-1), clock.now().addDays(1)));
  EXPECT_TRUE(tips.empty()) << "this account's tips report counts another account's tip";
}

INSTANTIATE_TEST_SUITE_P(Sales, OthersReportsTest,
                         ::testing::Values(OthersReportCase{"UnsentSale", false}, OthersReportCase{"SettledHeldCheck", true}),
                         [](const auto& info) { return std::string(info.param.name); });
