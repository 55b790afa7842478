#include <QApplication>
#include <QCheckBox>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "features/auth/bloc/authentication_bloc.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/dailog_subcategory/screen/detail_product.h"
#include "features/dailog_subcategory/screen/menu_selection_widgets.h"
#include "features/home/screen/qm_discount_dialog.h"
#include "features/home/service/register_cart_write_through.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/models/cart_item.h"
#include "features/order/models/order_tenders.h"
#include "features/order/repository/card_sale_recorder.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/orders_history/models/unified_order.h"
#include "features/orders_history/repository/orders_history_repository.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/staff/screen/lock_password_widget.h"
#include "features/staff/service/staff_identity.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/floor_repository.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/models/table_status.h"
#include "features/tables/repository/restaurant_table_repository.h"
#include "features/tables/screen/floor_canvas.h"
#include "features/tables/screen/floor_plan_screen.h"
#include "features/tables/screen/split_bill_dialog.h"
#include "features/tables/screen/tables_screen.h"
#include "features/tips/repository/tip_report_repository.h"
#include "features/tips/screen/tip_selector.h"
#include "register/register_sale_support.h"
#include "services/app_folders.h"
#include "services/passcode_digest.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "tables/order_table.h"

using namespace register_test;

// A seeded random service: the register, its payment screen (cash, the card terminal, EBT Food
// and EBT Cash, tips on the screen or the terminal, the rest of a card approved for less), the
// discount dialog, the split dialog, HOLD FOR PICKUP, the table and phone pickers, CANCEL, Open
// Checks' settle, voids and refunds on the order history, Remove table on the tables list and
// Free table on the floor plan, a staff member taking the till at the lock, sign-out and sign-in
// of the same or the other account (each sign-in with its own dual pricing: none, card prices
// marked up or cash prices lowered), and a kill and restart of the till, in random order against
// the fake terminal (approve, approve for less, decline, cancel, never, late) and the fake back
// office (500, lost reply, no reply, slow, a money post answered with a redirect, a card sale's
// start answered never or after the till gave up, a void or refund taken and its answer lost,
// then tapped again). After every action the money is checked: what the terminal charged (less the card
// mark-up) plus the cash taken against the tenders the till recorded (a card sale without a final
// status apart, and still kept), each check's tenders against what it owes and whether it is
// closed, the sales of each table against its check, each card sale recorded at the cart,
// discount, tax and staff it was asked at (closed when approved in full), no tender taken for a
// cart while a start of its card sale may still charge, no settlement sent for a sale the server
// never had, a to-go cart keeping the lines a card sale that may still charge was asked for and
// letting go of them once it is recorded, the due a screen showed being what it records as taken;
// at the day's end the sales report's and the tips report's figures, every settlement sent, every
// record on the server once under the account that made it, and each sale's status the server's.
//
// A second random stream, drawn only by the actions it picks (and by the terminal's plans for the
// card sales they ask), adds after each step now and then: a Smoothie (two sizes) or a Melt (an
// add-on) rung; the size or add-on of such a line a card sale that may still charge was asked for
// edited on its dialog (a to-go cart's, a table's or a split part's), which must be put back, the
// sale recording the line as asked once it is approved; a late sale approved for less found by the
// payment screen's "Check status", whose "Card approved for less" box must come, name the due Open
// Checks lists for its invoice and go when read (any such box a main action brings up is read so
// too); money posts answered for a few actions with a 307 or 308 to an address of the same server
// that has no such route (404) or refuses what is there (400, 409, 422), after which nothing may
// be kept refused that the back office holds; and a held phone order resumed and held again
// smaller, or paid by EBT Food. At the day's end of each account the till's sales report (the
// order history's summary, read with the server's list) and its tips report are the back
// office's, tender by tender, and each sale the report lists has the server's status. The main
// stream's draws stay as they were: a seed's own actions change only where the state the side
// actions left differs.
//
// A kill is the process's memory lost at that point (screens, holders, cart texts, runs under
// way) with its files kept, then the launch; a kill inside one SQLite transaction is the checkout
// crash test's.
//
//   QM_SERVICE_SEED=<seed>                  replays one seed alone
//   QM_SERVICE_RUNS=<n> [QM_SERVICE_FIRST=<s>]  runs n seeds from s (tools/service-run.sh)
//   QM_SERVICE_ACTIONS=<n>                  actions per seed (default 40)
//   QM_SERVICE_SIGNOUT_FAULTS=1             the back office keeps failing while the till signs out
//   QM_SERVICE_VERBOSE=1                    prints every action as it is taken, and the till's log at a failure
namespace service_run {

using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

qint64 cents(double x) { return std::llround(x * 100.0); }
std::string money(qint64 c) {
  char out[32];
  std::snprintf(out, sizeof out, "%s%lld.%02lld", c < 0 ? "-" : "", std::llabs(c) / 100, std::llabs(c) % 100);
  return out;
}

// The seeds CI runs: about a minute under the sanitizers. Between them they give discounts (7, 8,
// 700181), EBT Food and Cash (1, 2, 8, 12, 14, 23), tips on the screen (1, 6, 12), staff at the
// lock (all but 11), voids and refunds (1, 6, 7, 12, 14), Remove table and Free table (7, 8, 11, 12,
// 23, 700181), card sales whose start got no answer (24, 700014, 700181), split checks (1, 2,
// 6, 12, 23), a to-go line taken off while its card sale may charge coming back (2), a late
// approval letting go of the to-go lines it paid (2), Open Checks' sheet outdated by a card sale
// recorded behind it (23), a void or refund whose answer was lost tapped again (14) and money
// posts answered with a redirect (most); from the side stream, an asked Melt's add-on edited and
// put back (700014), an asked Smoothie's size edited and put back (700181), a "Card approved
// for less" box read (1), money posts redirected to routes that do not exist (1, 2, 6, 11, 12, 23,
// 700181), a held phone order held again smaller (7, 12) and a held phone order paid by EBT Food
// whose check is then paid for less than the server's copy, its void refused (32).
const std::vector<quint32> kCiSeeds = {1, 2, 6, 7, 8, 11, 12, 14, 23, 24, 32, 700014, 700181};

std::vector<quint32> seedsToRun() {
  bool ok = false;
  const quint32 one = quint32(qEnvironmentVariableIntValue("QM_SERVICE_SEED", &ok));
  if (ok) return {one};
  const int runs = qEnvironmentVariableIntValue("QM_SERVICE_RUNS", &ok);
  if (ok && runs > 0) {
    bool firstOk = false;
    const quint32 first = quint32(qEnvironmentVariableIntValue("QM_SERVICE_FIRST", &firstOk));
    std::vector<quint32> seeds;
    for (int i = 0; i < runs; ++i) seeds.push_back((firstOk ? first : 1000) + quint32(i));
    return seeds;
  }
  return kCiSeeds;
}

int actionsPerSeed() {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("QM_SERVICE_ACTIONS", &ok);
  return ok && n > 0 ? n : 40;
}

// What all seeds of this process ran, for the last line.
struct Totals {
  int seeds = 0;
  int actions = 0;
  int refusals = 0;
  int charges = 0;
  int faults = 0;
  int restarts = 0;
  std::vector<std::string> failed;  // "seed: invariant"
};
Totals& runTotals() {
  static Totals t;
  return t;
}

// The two accounts that sign in on the till, by user id.
const char* const kAccounts[] = {"42", "77"};

// The staff of both accounts, who take the till at the lock with their passcodes; the owner takes
// it back with hers.
struct StaffMember {
  qint64 id;
  const char* name;
  const char* passcode;
};
const StaffMember kStaff[] = {{501, "Maria Lopez", "111111"}, {502, "Sam Carter", "222222"}};
const char* const kOwnerPasscode = "123456";
// Digests take a while under the sanitizers: one per passcode and process.
const QString& passcodeDigest(const char* passcode) {
  static std::map<std::string, QString> digests;
  auto [it, fresh] = digests.try_emplace(passcode);
  if (fresh) it->second = PasscodeDigest::digest(QString::fromLatin1(passcode));
  return it->second;
}

// What the till held when a card sale was asked of the terminal: what its record must show.
struct Asked {
  bool onRegister = false;  // a register sale (not an open check's)
  bool ebt = false;
  bool partial = false;     // the terminal approves less than asked
  qint64 amount = 0;        // asked, tip included
  qint64 markup = 0;        // the card price's mark-up in it
  QString cart;
  double discount = 0;
  qint64 tax = 0;           // none for EBT
  std::optional<StaffRef> staff;
  StaffRef payee;
  QString key;              // the cart's: see cartKey()
  QString cartId;           // a to-go cart's identity (registerCartId)
};

// A card sale whose start got no answer: the back office takes it later, or never.
struct LostStart {
  Asked asked;
  std::string what;
  bool queued = true;          // waiting in front of the back office
  QString reqTxnId;            // the terminal's sale once the back office took the start
  int step = 0;                // the action that asked it
  // A table's rows recorded before it was asked, but the part's it was asked for: checks of
  // their own (a part sold or paid in part), whose lines the sale does not hold nor pay.
  std::set<QString> otherChecks;
};

// One open table as the run made it: what its whole check comes to.
struct TableCheck {
  qint64 total = 0;
  bool split = false;
  bool cancelled = false;
};

class ServiceRun : public RegisterSaleTest {
 public:
  explicit ServiceRun(quint32 seed) : seed_(seed), rng_(seed), side_(seed ^ 0x51dea5u) {}

  static void TearDownTestSuite() {
    const Totals& t = runTotals();
    if (t.failed.empty()) {
      std::printf("service run: %d seeds, %d actions (%d refused by the till, %d card charges, %d back-office faults, "
                  "%d kills and restarts): every invariant held\n",
                  t.seeds, t.actions, t.refusals, t.charges, t.faults, t.restarts);
    } else {
      std::string list;
      for (const std::string& f : t.failed) list += (list.empty() ? "" : "; ") + f;
      std::printf("service run: %d seeds, %d actions: %zu FAILED: %s (replay one with QM_SERVICE_SEED=<seed>)\n", t.seeds,
                  t.actions, t.failed.size(), list.c_str());
    }
    std::fflush(stdout);
  }

 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}, {"Juice", 4.0}, {"Bun", 1.05}, {"Pop", 1.0}});
    removeRecoveryFiles();
    // the server settles only an order it has
    server.route(QStringLiteral("order/settle"), [this](const FakeBackOffice::Request& r) {
      const Json body = r.json();
      const QString client = body.is_object() ? QString::fromStdString(body.value("client_order_id", std::string())) : QString();
      if (!desk.find(client)) {
        settledUnknown_.push_back(client);
        return FakeBackOffice::Reply::json({{"message", "Order not found"}}, 422);
      }
      // applied once per key of the till's own; a settlement without one each time it comes
      const Json key = body.value("client_settlement_id", Json());
      if (!key.is_string() || settlementKeys_[client].insert(key.get<std::string>()).second) applied_[client].push_back(body);
      // the back office's list of orders shows what its settlements took
      if (historySettles_) (void)historySettles_(r);
      return FakeBackOffice::Reply::json({{"success", 1}, {"message", "Order settled"}});
    });
    history_ = installOrderHistoryRoutes(server, desk);
    historySettles_ = orderSettleHandler(desk, history_);
    history_->now = [this] { return clock.now(); };
    terminal.setPlanner([this](const Json& body) { return planFor(body); });
    scope->provide<AuthenticationBloc>(AppScope::Creation::Lazy, [] { return new AuthenticationBloc; });
    signInAs(0);
  }
  void TearDown() override {
    delete checksScreen.data();
    delete historyScreen.data();
    delete tablesScreen.data();
    delete floorPlan.data();
    sessionIdentifier.clear();
    RegisterSaleTest::TearDown();
    removeRecoveryFiles();
  }

  // ---- accounts

  // Each sign-in brings the account's settings: EBT and tips on, tips on the terminal or not,
  // dual pricing off, card prices marked up or cash prices lowered, and the staff's passcodes.
  QString identifierOf(int account) {
    Json id{{"userid", kAccounts[account]},
            {"username", "Green Fork"},
            {"tax", 8.875},
            {"tax_label", "Tax"},
            {"token", "tok-" + std::string(kAccounts[account]) + "-" + std::to_string(++signIns_)},
            {"ebt_enabled", 1},
            {"tip_ask_in_person", 1},
            {"tip_ask_on_terminal", terminalTips_ ? 1 : 0}};
    if (pricing_ != Pricing::none) {
      id["cash_discount"] = 1;
      id["cash_discount_percentage"] = 4;
      id["cash_discount_markup_prices"] = pricing_ == Pricing::cardMarkedUp ? 1 : 0;
    }
    id["passcode"] = passcodeDigest(kOwnerPasscode).toStdString();
    Json employees = Json::array();
    for (const StaffMember& m : kStaff)
      employees.push_back({{"userid", std::to_string(m.id)},
                           {"username", m.name},
                           {"useremail", ""},
                           {"userphone", ""},
                           {"type", "2"},
                           {"passcode", passcodeDigest(m.passcode).toStdString()}});
    id["employees"] = employees;
    return QString::fromStdString(id.dump());
  }
  static int accountOfToken(const QByteArray& authorization) {
    for (int a = 0; a < 2; ++a)
      if (authorization.startsWith("Bearer tok-" + QByteArray(kAccounts[a]) + "-")) return a;
    return -1;
  }
  // Sign-in as the program runs it: the session saved, other accounts' rows handed over, this
  // account's kept card sales settled; the menu then comes from the server again.
  void signInAs(int account) {
    account_ = account;
    everSignedIn_.insert(account);
    pricing_ = Pricing(below(3));
    if (pricing_ == Pricing::cashLowered) ++cashLowered_;
    terminalTips_ = chance(0.5);
    const QString identifier = identifierOf(account);
    QmStorage::session()->set(StorageKeys::identifier, identifier);
    AuthenticationBloc* auth = scope->read<AuthenticationBloc>();
    auth->add(AuthenticationStarted{identifier});
    pump([&] { return std::holds_alternative<Authenticated>(auth->state()); }, 200);
    settle(30);
    waitTask(tdb().deleteFrom(tdb().categoryTable).go());
    waitTask(tdb().deleteFrom(tdb().productTable).go());
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}, {"Juice", 4.0}, {"Bun", 1.05}, {"Pop", 1.0}});
  }
  // Sign-out's files of unsent records: each seed starts without any.
  static void removeRecoveryFiles() {
    const QDir documents(AppFolders::documentsDir());
    for (const QString& f : documents.entryList({SessionCleanup::recoveryFilePrefix + QStringLiteral("*.json")}, QDir::Files))
      QFile::remove(documents.filePath(f));
  }

  void TestBody() override {
    // the back office fails at random: 500, the reply lost after the record was stored, no reply
    setFaults(seed_);
    keepDeletedRows();
    openRegister();
    const int actions = actionsPerSeed();
    for (step_ = 1; step_ <= actions && !broken_; ++step_) {
      act();
      if (!broken_) sideAct();
      ++runTotals().actions;
      if (!broken_) check();
      // a step's own assertion (a button or card it could not find) fails the seed as an invariant does
      if (!broken_ && HasFailure()) broke("a step of the test failed (see its failure above)");
    }
    if (!broken_) endOfDay();
    if (!broken_ && HasFailure()) broke("a step of the day's end failed (see its failure above)");
    ++runTotals().seeds;
    runTotals().faults += server.faultCount();
    runTotals().charges += terminal.charges();
    if (broken_) {
      runTotals().failed.push_back(std::to_string(seed_) + ": " + brokenInvariant_);
      std::printf("service run seed %u FAILED at action %d: %s\n", seed_, step_, brokenInvariant_.c_str());
      std::fflush(stdout);
    }
  }

  // ---- random draws

  int below(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(*draws_)); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(*draws_) < p; }

  // The terminal's answer to each card sale: approve, approve for less, decline, cancelled on the
  // terminal, never (the till gives up; it may still end later) or late (approved after the till
  // gave up).
  Plan planFor(const Json& body) {
    const double asked = QString::fromStdString(body.value("amount", std::string("0"))).toDouble();
    Plan plan;
    plan.pendingPolls = below(3);
    if (body.value("terminal_tip", std::string()) == "1" && chance(0.4)) plan.terminalTip = double(25 + below(300)) / 100.0;
    int draw = below(100);
    // a to-go cart's or an open check's sale is approved late more often: the cart is edited, or
    // the check settled, while it may still charge
    const bool heldLater = !replayAsk_ && (body.contains("invoice") || toGoOnRegister());
    if (heldLater && draw < 84 && chance(0.2)) draw = 90;
    const auto less = [&] { return double(std::max<qint64>(1, cents(asked) * (30 + below(50)) / 100)) / 100.0; };
    if (draw < 40) {
      plan.outcome = Outcome::approve;
      lastPlan_ = "approve";
    } else if (draw < 55 && asked >= 0.5) {
      plan.outcome = Outcome::approve;
      plan.approvedAmount = less();
      lastPlan_ = "approve " + money(cents(*plan.approvedAmount)) + " of " + money(cents(asked));
    } else if (draw < 65) {
      plan.outcome = Outcome::decline;
      lastPlan_ = "decline";
    } else if (draw < 75) {
      plan.outcome = Outcome::cancelOnTerminal;
      lastPlan_ = "cancel on the terminal";
    } else if (draw < 84) {
      plan.outcome = Outcome::never;  // the till's cancel at its limit ends it
      lastPlan_ = "never answer; the till cancels it";
    } else {
      // the terminal keeps it through the till's cancel: it ends later, or never
      plan.outcome = Outcome::never;
      plan.ignoreCancel = true;
      if (chance(heldLater ? 0.5 : 0.3) && asked >= 0.5) plan.approvedAmount = less();
      const bool late = draw < 97;
      lastPlan_ = late ? "late" : "never answer, keeping the sale through a cancel";
      if (late) late_.push_back(QString());  // named once the sale has its id
    }
    // what the till holds as it asks (a start the back office takes late: as it was asked)
    Asked a = replayAsk_ ? *std::exchange(replayAsk_, std::nullopt) : askNow(body.contains("invoice"), body.value("payment_mode", std::string()) == "ebt", cents(asked));
    a.partial = plan.approvedAmount.has_value();
    asked_.push_back(a);
    return plan;
  }

  // The register's cart as the test names it: a table's check (all its parts), a caller's order,
  // or a to-go cart by its lines.
  static QString cartKey() {
    const SaleTypeState& t = SaleTypeCubit::current;
    if (t.type == SaleType::dineIn && t.tableNo) return QStringLiteral("table ") + *t.tableNo;
    if (t.type == SaleType::phone) return t.customerName;
    return QStringLiteral("to go ") + registerCartJson;
  }
  // What a card sale asked now is asked at.
  Asked askNow(bool openCheck, bool ebt, qint64 amount) {
    Asked a;
    a.onRegister = !openCheck;
    a.ebt = ebt;
    a.amount = amount;
    a.staff = StaffIdentity::activeStaff();
    a.payee = StaffIdentity::tipPayee();
    if (openCheck) return a;
    a.cart = registerCartJson;
    a.key = cartKey();
    if (toGoOnRegister()) a.cartId = registerCartId();
    if (const std::optional<TotalCartModel> m = scope->read<TotalCartBloc>()->model()) {
      a.discount = m->discountPercent;
      a.tax = ebt ? 0 : cents(m->tax);
      // what the card was asked beyond the cart: the card price's mark-up (as the screen priced it)
      if (!ebt) a.markup = std::max<qint64>(0, amount - cents(m->toPay()));
    }
    return a;
  }

  // ---- waiting on the fake clock

  // Runs the event loop until `done`; when nothing happens the clock moves on, so the terminal's
  // polls, the pushes' limits and the retries come due.
  bool pump(const std::function<bool()>& done, int rounds = 400) {
    for (int i = 0; i < rounds; ++i) {
      if (done()) return true;
      QTest::qWait(3);
      if (i % 3 == 2) clock.advance(1500);
    }
    return done();
  }
  // pump(), then, on a loaded machine, up to `realMs` more of real time with the clock held: for
  // what must come (a dialog the till always asks, the answer to a confirmed refund), so that a
  // slow run neither moves the clock further than a quick one nor gives up early.
  bool pumpUntilCome(const std::function<bool()>& done, int rounds, int realMs = 20000) {
    if (pump(done, rounds)) return true;
    return QTest::qWaitFor(done, realMs);
  }
  // A task run to its end while the clock moves on (a push it makes may wait for its limit).
  void runTask(QCoro::Task<void> task) {
    const auto finished = std::make_shared<bool>(false);
    auto watch = [](QCoro::Task<void> run, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
      try {
        co_await std::move(run);
      } catch (...) {
      }
      *flag = true;
    };
    QCoro::Task<void> watched = watch(std::move(task), finished);
    if (!pump([&] { return *finished; }, 2000)) ADD_FAILURE() << "a task did not end";
    QCoro::waitFor(std::move(watched));
  }
  bool registerEmpty() const { return registerCartJson.isEmpty() || registerCartJson == QLatin1String("[]"); }

  void note(const std::string& what) {
    log_.push_back(std::to_string(step_) + ". " + what);
    // as it happens: a seed that hangs shows where
    if (qEnvironmentVariableIsSet("QM_SERVICE_VERBOSE")) {
      std::printf("  %s\n", log_.back().c_str());
      std::fflush(stdout);
    }
  }
  void broke(const std::string& invariant) {
    if (broken_) return;
    broken_ = true;
    brokenInvariant_ = invariant;
    std::string tail;
    const size_t from = log_.size() > 25 ? log_.size() - 25 : 0;
    for (size_t i = from; i < log_.size(); ++i) tail += "\n    " + log_[i];
    if (qEnvironmentVariableIsSet("QM_SERVICE_VERBOSE")) {
      AppLogFile::waitForIdle();
      QFile f(dir.filePath(AppLogFile::fileName));
      if (f.open(QIODevice::ReadOnly)) std::printf("the till's log:\n%s\n", f.readAll().constData());
      std::printf("the rows recorded, as last seen:\n");
      for (const auto& [client, row] : ledger_) {
        std::string tenders;
        for (const OrderTender& t : tendersOf(row)) tenders += " " + t.paymentType.toStdString() + " " + money(cents(t.amount));
        std::printf("  %s #%lld %s %s total %.2f paid %.2f %s %s:%s%s\n", client.toStdString().c_str(),
                    static_cast<long long>(row.invoiceNo), row.orderStatus.toStdString().c_str(),
                    row.paymentType.value_or(QString()).toStdString().c_str(), row.total, row.paid, row.payStatus.toStdString().c_str(),
                    row.syncStatus.toStdString().c_str(), tenders.c_str(),
                    row.lastError ? (" (" + row.lastError->toStdString() + ")").c_str() : "");
      }
    }
    ADD_FAILURE() << "seed " << seed_ << " (replay with QM_SERVICE_SEED=" << seed_ << "), after action " << step_
                  << ": invariant broken: " << invariant << "\n  the actions:" << tail;
  }

  // ---- the actions

  void act() {
    closeStrayDialogs();
    if (chance(0.2)) {
      note("the background sync runs");
      syncNow();
    }
    if (slowFor_ > 0 && --slowFor_ == 0) {
      note("the back office answers again");
      releaseSlow();
    }
    if (redirectFor_ > 0 && --redirectFor_ == 0) {
      note("the back office answers " + redirectPath_.toStdString() + " again");
      server.stopRedirecting(redirectPath_);
    }
    std::vector<std::pair<int, std::function<void()>>> menu;
    const bool empty = registerEmpty();
    const SaleTypeState type = SaleTypeCubit::current;
    if (empty || type.type == SaleType::dineIn) menu.push_back({6, [this] { startSale(); }});
    if (!empty) menu.push_back({8, [this] { pay(); }});
    if (!empty && discountable()) menu.push_back({2, [this] { discountCart(); }});
    menu.push_back({2, [this] { staffTakesTill(); }});
    if (!ledger_.empty()) menu.push_back({undoAgain_ ? 6 : 2, [this] { undoSale(); }});
    if (!ledger_.empty()) menu.push_back({2, [this] { undoAndLeave(); }});
    menu.push_back({1, [this] { refusingBackOffice(); }});
    if (!tables_.empty()) menu.push_back({2, [this] { discardTable(); }});
    if (std::any_of(lostStarts_.begin(), lostStarts_.end(), [this](const LostStart& l) { return unended(l); }))
      menu.push_back({3, [this] { lostStartGoesOn(); }});
    if (!empty && !(type.type == SaleType::dineIn && type.tableNo && tableSold(*type.tableNo)))
      menu.push_back({2, [this] { addDrink(); }});
    if (!empty && type.type == SaleType::phone) menu.push_back({5, [this] { holdForPickup(); }});
    // a to-go cart edited or carried away, most often while a card sale of it may charge (its
    // start got no answer, or it has no final status)
    if (!empty && type.type == SaleType::toGo) {
      const bool held = heldByLostStart() || !bookSalesOfToGoCart().empty();
      menu.push_back({held ? 14 : 3, [this] { editToGoCart(); }});
      menu.push_back({held ? 5 : 2, [this] { carryToGoCart(); }});
    }
    // the other account signs in on the same till and terminal while a sale may charge
    if (anyLostStartMayCharge()) menu.push_back({3, [this] { signOutAndIn(1 - account_); }});
    if (!tables_.empty()) menu.push_back({3, [this] { resumeTable(); }});
    if (!callers_.empty()) menu.push_back({3, [this] { resumeCaller(); }});
    menu.push_back({latePending() ? 6 : 4, [this] { settleOnOpenChecks(); }});
    if (!late_.empty()) menu.push_back({4, [this] { terminalEndsLateSale(); }});
    if (slowFor_ == 0) menu.push_back({2, [this] { slowServer(); }});
    if (redirectFor_ == 0) menu.push_back({2, [this] { redirectingServer(); }});
    menu.push_back({2, [this] { signOutAndIn(); }});
    menu.push_back({2, [this] { killAndRestart(); }});
    if (type.type == SaleType::dineIn && !empty) menu.push_back({5, [this] { splitTable(); }});
    if (!empty) menu.push_back({2, [this] { cancelCart(); }});
    if (empty && !callers_.empty()) menu.push_back({2, [this] { cancelHeldOrder(); }});
    int weight = 0;
    for (const auto& [w, f] : menu) weight += w;
    int draw = below(weight);
    const bool toGo = toGoOnRegister();
    const QString before = cartKey();
    for (const auto& [w, f] : menu) {
      if (draw < w) {
        f();
        // a to-go cart still on the register is the one the action began with, as the register
        // made it (a drink more, a line put back, the lines a late card sale paid let go)
        if (!broken_ && toGo && toGoOnRegister()) {
          settleRegister();
          cartMoved(before);
        }
        return;
      }
      draw -= w;
    }
  }

  // The last message goes before the next tap, so each tap is judged by its own.
  void clearSnack() {
    if (window)
      if (SnackBar* bar = SnackBar::of(window)) bar->hide();
  }

  void closeStrayDialogs() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (QPushButton* b : top->findChildren<QPushButton*>(QStringLiteral("valorEndClose")))
        if (b->isVisible()) b->click();
    }
    settle(5);
    clearSnack();
  }

  void startSale() {
    const int kind = below(3);
    if (kind == 0 && registerEmpty() && SaleTypeCubit::current.type == SaleType::toGo) {
      note("a to-go sale");
    } else if (kind <= 1) {
      const QString table = QString::number(++tableSerial_);
      note("table " + table.toStdString() + " opened");
      if (chance(0.5)) floorTableFor(table);  // on the floor plan too
      enterNewTable(table);
      if (!pump([&] { return SaleTypeCubit::current.tableNo == table && SaleTypeCubit::current.diningCheckId; }, 100))
        return note("  the table did not open: " + snack().toStdString());
      tables_[table] = TableCheck{};
    } else {
      const QString name = QStringLiteral("Caller %1").arg(++callerSerial_);
      note(name.toStdString() + " phones an order");
      if (!startPhoneOrder(name)) return note("  no phone picker");
      if (!pump([&] { return SaleTypeCubit::current.type == SaleType::phone && SaleTypeCubit::current.customerName == name; }, 100))
        return note("  the phone order did not start: " + snack().toStdString());
      callers_.insert(name);
    }
    const int plates = 1 + below(3);
    for (int i = 0; i < plates; ++i) tap(below(5));
    rememberTableTotal();
  }

  // A table's whole check, as the register totals it once its row holds the cart.
  void rememberTableTotal() {
    const SaleTypeState type = SaleTypeCubit::current;
    if (type.type != SaleType::dineIn || !type.tableNo || !tables_.count(*type.tableNo)) return;
    TableCheck& check = tables_[*type.tableNo];
    // a drink added after a split grows the whole check, until a part of it is paid
    if (activeSubCheck || tableSold(*type.tableNo)) return;
    pump([&] {
      const auto row = waitTask(DiningTableRepository().getByTableNo(*type.tableNo));
      return row && row->cart == registerCartJson;
    });
    // the check is what the cart owes; a tip chosen on a payment screen before stays with the cart's
    // totals, but is the payee's, not the check's
    if (const std::optional<TotalCartModel> t = settledTotals()) check.total = cents(t->toPay()) - cents(t->tip);
  }

  // A tap on a drink's tile; a tap the register does not take is noted.
  void tap(int index) {
    QmProductPart* drinks = home->categoryPart()->list()->parts().at(0);
    const QString cart = registerCartJson;
    QTest::mouseClick(drinks, Qt::LeftButton, {}, drinks->tileRect(index).center().toPoint());
    if (!pump([&] { return registerCartJson != cart; }, 60)) note("  the tile did not add: " + snack().toStdString());
  }

  void addDrink() {
    note("a drink more");
    tap(below(5));
    rememberTableTotal();
  }

  void holdForPickup() {
    const QString name = SaleTypeCubit::current.customerName;
    note("HOLD FOR PICKUP for " + name.toStdString());
    press(QStringLiteral("HOLD FOR PICKUP"));
    pump([&] { return !snack().isEmpty(); }, 200);
    if (!snack().startsWith(QStringLiteral("Held for pickup"))) {
      ++runTotals().refusals;
      note("  refused: " + snack().toStdString());
    }
  }

  // The register holds a to-go cart with lines.
  bool toGoOnRegister() const {
    return !registerEmpty() && !activeSubCheck && SaleTypeCubit::current.type == SaleType::toGo;
  }
  // The card sales of the book asked for the register's to-go cart (through its edits): while one
  // is there it may still charge, and the cart keeps the lines it was asked for.
  std::vector<CardSale> bookSalesOfToGoCart() {
    std::vector<CardSale> out;
    if (!toGoOnRegister()) return out;
    const CheckDue::Subject subject = CheckDue::Subject::onRegister(SaleSource::current());
    for (const CardSale& sale : waitTask(CardSaleBook(tdb()).all()))
      if (CheckDue::sameCart(sale, subject)) out.push_back(sale);
    return out;
  }
  // Whether the register's cart holds at least `units`.
  static bool holds(const QString& cart, const SplitCartMath::Units& units) {
    const SplitCartMath::Units held = SplitCartMath::unitsOfCart(cart);
    for (auto it = units.begin(); it != units.end(); ++it)
      if (held.value(it.key(), 0) < it.value()) return false;
    return true;
  }
  static SplitCartMath::Units plus(SplitCartMath::Units a, const SplitCartMath::Units& b) {
    for (auto it = b.begin(); it != b.end(); ++it) a[it.key()] += it.value();
    return a;
  }
  // `a` less `b`, none below nothing.
  static SplitCartMath::Units less(const SplitCartMath::Units& a, const SplitCartMath::Units& b) {
    SplitCartMath::Units out;
    for (auto it = a.begin(); it != a.end(); ++it)
      if (it.value() > b.value(it.key(), 0)) out[it.key()] = it.value() - b.value(it.key(), 0);
    return out;
  }
  // The register done with a change: its writes (and a to-go cart's lines put back) and its cart
  // holders idle.
  bool registerIdle() const {
    if (RegisterCartWriteThrough::writing() > 0 || !scope) return RegisterCartWriteThrough::writing() == 0;
    return scope->read<CartExistsBloc>()->runningHandlers() == 0 && scope->read<GetCartBloc>()->runningHandlers() == 0 &&
           scope->read<TotalCartBloc>()->runningHandlers() == 0;
  }
  void settleRegister() {
    // idle twice over a few rounds: a line put back starts the holders again after the writes end
    for (int i = 0; i < 2; ++i) {
      (void)QTest::qWaitFor([&] { return registerIdle(); }, 10000);
      settle(5);
    }
    (void)QTest::qWaitFor([&] { return registerIdle(); }, 10000);
  }

  // Whether a start of a card sale that got no answer, and may still charge, is for the
  // register's cart.
  bool heldByLostStart() const {
    const QString key = cartKey();
    return std::any_of(lostStarts_.begin(), lostStarts_.end(), [&](const LostStart& l) { return mayCharge(l) && l.asked.key == key; });
  }
  // The cart the test knew as `before` is the register's cart now, edited or carried: the card
  // sales asked for it follow it.
  void cartMoved(const QString& before) {
    const QString now = cartKey();
    if (now == before) return;
    for (LostStart& l : lostStarts_)
      if (l.asked.key == before) l.asked.key = now;
    for (Asked& a : asked_)
      if (a.key == before) a.key = now;
  }

  // A line of the to-go cart taken off on its edit dialog, or a drink more. While a card sale of
  // the cart may still charge (its start got no answer, or it has no final status), the lines it
  // was asked for come back a moment after they are taken off: the edit is judged once the
  // register is done with it.
  void editToGoCart() {
    const QString before = cartKey();
    const QString cart = registerCartJson;
    const QList<CartItem> lines = readCartText(cart);
    const std::vector<CardSale> holding = bookSalesOfToGoCart();
    const std::string held = heldByLostStart() ? " (a start of its card sale may still charge)"
                             : !holding.empty() ? " (its card sale has no final status)"
                                                : "";
    bool takenOff = false;
    // a cart that may still be charged for loses even its last line now and then: it comes back
    if (lines.size() >= (held.empty() ? 2 : 1) && chance(held.empty() ? 0.5 : 0.6)) {
      const CartItem& line = lines[below(int(lines.size()))];
      note("to go: the " + line.name.toStdString() + " line taken off" + held);
      QPointer<DetailProduct> edit = DetailProduct::openForLine(window, line);
      if (!edit) return note("  no edit dialog");
      edit->deleteButton()->click();
      pump([&] { return registerCartJson != cart || !snack().isEmpty(); }, 60);
      delete edit.data();
      takenOff = true;
    } else {
      note("to go: a drink more" + held);
      tap(below(5));
    }
    settleRegister();
    settle(10);
    settleRegister();
    // the register's cart is the test's cart through what the register made of the edit
    cartMoved(before);
    if (SplitCartMath::unitsOfCart(registerCartJson) == SplitCartMath::unitsOfCart(cart)) {
      ++runTotals().refusals;
      return note(std::string(takenOff ? "  the line comes back: " : "  the cart stays as it was: ") + snack().toStdString());
    }
    // (that the lines a sale which may still charge was asked for stay on it is checked after
    // every action)
  }

  // The phone segment's picker, filled for a new caller (the serial's number) and started; false
  // when no picker opened.
  bool startPhoneOrder(const QString& name) {
    bar()->segment(2)->click();
    auto* sheet = waitFor<PhonePickerSheet>("PhonePickerSheet");
    if (!sheet) return false;
    QTest::keyClicks(sheet->phoneField(), QStringLiteral("555-01%1").arg(callerSerial_, 2, 10, QLatin1Char('0')));
    sheet->nameField()->setText(name);
    sheet->startButton()->click();
    return true;
  }

  // The to-go cart carried to a new table or a new caller's phone order; refused while a start
  // of its card sale may still charge.
  void carryToGoCart() {
    const QString before = cartKey();
    const bool held = heldByLostStart();
    const std::string what = "the to-go cart" + std::string(held ? " (a start of its card sale may still charge)" : "");
    QString table, name;
    if (chance(0.5)) {
      table = QString::number(++tableSerial_);
      note(what + " carried to a new table " + table.toStdString());
      if (chance(0.5)) floorTableFor(table);
      enterNewTable(table);
      pump([&] { return (SaleTypeCubit::current.tableNo == table && SaleTypeCubit::current.diningCheckId) || !snack().isEmpty(); }, 100);
    } else {
      name = QStringLiteral("Caller %1").arg(++callerSerial_);
      note(what + " carried to " + name.toStdString() + "'s phone order");
      if (!startPhoneOrder(name)) return note("  no phone picker");
      pump([&] { return (SaleTypeCubit::current.type == SaleType::phone && SaleTypeCubit::current.customerName == name) || !snack().isEmpty(); }, 100);
    }
    settle(20);
    closeStrayDialogs();
    if (SaleTypeCubit::current.type == SaleType::toGo) {
      ++runTotals().refusals;
      return note("  refused: " + snack().toStdString());
    }
    if (held)
      return broke(what + " was carried to " + describeRegister() + " while the start of its card sale may still charge");
    if (!table.isEmpty()) {
      tables_[table] = TableCheck{};
      rememberTableTotal();
    } else {
      callers_.insert(name);
    }
    cartMoved(before);
  }

  // Taps the card showing `text` on the picker of order type `segment`. A check closed in the
  // background since the run chose it (a late card sale recorded after a sign-in) is no longer
  // listed: the picker is closed and false answered. One still open must be listed.
  template <class Sheet>
  bool pickOnSheet(int segment, const char* sheetName, const QString& text, const std::function<bool()>& stillOpen) {
    bar()->segment(segment)->click();
    QPointer<Sheet> sheet = waitFor<Sheet>(sheetName);
    if (!sheet) {
      ADD_FAILURE() << "no " << sheetName;
      return false;
    }
    if (!QTest::qWaitFor([&] { return sheet && sheet->listKind() != QLatin1String("loading"); }, 10000)) {
      ADD_FAILURE() << sheetName << " never listed its open checks";
      return false;
    }
    if (PickCard* card = cardShowing(sheet, text)) {
      QTest::mouseClick(card, Qt::LeftButton);
      return true;
    }
    if (stillOpen()) ADD_FAILURE() << "no card " << text.toStdString() << " on the " << sheetName << " though it is open";
    else note("  " + text.toStdString() + " was closed meanwhile: not on the picker");
    if (sheet) sheet->reject();
    if (!QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 10000)) ADD_FAILURE() << sheetName << " did not close";
    return false;
  }

  void resumeTable() {
    std::vector<QString> open;
    for (const auto& [table, check] : tables_)
      if (waitTask(DiningTableRepository().getByTableNo(table))) open.push_back(table);
    if (open.empty()) return;
    const QString table = open[size_t(below(int(open.size())))];
    note("table " + table.toStdString() + " resumed from the table picker");
    if (!pickOnSheet<TablePickerSheet>(1, "TablePickerSheet", QStringLiteral("Table ") + table,
                                       [&] { return waitTask(DiningTableRepository().getByTableNo(table)).has_value(); }))
      return;
    pump([&] { return SaleTypeCubit::current.tableNo == table; }, 100);
    settle(20);
    // the check as the register totals it now (a part may have been paid meanwhile)
    rememberTableTotal();
  }

  void resumeCaller() {
    std::vector<QString> held;
    for (const PhoneOrderTableData& p : waitTask(tdb().select(tdb().phoneOrderTable).get()))
      if (callers_.count(p.customerName)) held.push_back(p.customerName);
    if (held.empty()) return;
    const QString name = held[size_t(below(int(held.size())))];
    note(name.toStdString() + "'s order resumed from the phone picker");
    const auto stillHeld = [&] {
      for (const PhoneOrderTableData& p : waitTask(tdb().select(tdb().phoneOrderTable).get()))
        if (p.customerName == name) return true;
      return false;
    };
    if (!pickOnSheet<PhonePickerSheet>(2, "PhonePickerSheet", name, stillHeld)) return;
    pump([&] { return SaleTypeCubit::current.type == SaleType::phone && SaleTypeCubit::current.customerName == name; }, 100);
    settle(20);
  }

  // The screen's tender: cash or the terminal; what it takes in cash is counted as taken.
  void pay() {
    note("PAY (" + describeRegister() + ")");
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    if (!screen) {
      ++runTotals().refusals;
      note("  no payment screen: " + snack().toStdString());
      return;
    }
    pump([&] { return !screen || (!screen->busy() && (screen->dueOfTender() > 0 || screen->isPaid())); }, 100);
    if (!screen) return;
    if (screen->isPaid()) return finishScreen(screen);
    confirmNoTerminalSale(screen);
    if (!screen) return;
    payOn(screen);
    if (killNow("before DONE")) return;
    finishScreen(screen);
  }

  void payOn(QPointer<PopUpPayment> screen) {
    const int draw = below(10);
    if (draw >= 7 && screen->ebtOffered()) {
      chargeEbtOn(screen);  // no tip: an EBT card takes none
    } else {
      if (chance(0.3)) tipOn(screen);
      if (!screen) return;
      if (draw < 4) {
        payCashOn(screen);
        return;
      }
      chargeCardOn(screen);
    }
    if (killNow("with the card's answer on the payment screen")) return;
    if (!screen || screen->isPaid()) return;
    if (screen->partlyPaid()) {
      if (chance(0.7)) {
        note("  the rest in cash");
        screen->chooseTender(QStringLiteral("cash"));
        payCashOn(screen);
      } else {
        note("  the partly approved card sale is cancelled");
        screen->cancelPartialSale();
        pump([&] { return !screen || !screen->busy(); }, 100);
      }
      return;
    }
    if (chance(0.4)) payCashOn(screen);
  }

  void payCashOn(QPointer<PopUpPayment> screen) {
    screen->chooseTender(QStringLiteral("cash"));
    // the keypad shown now: the screen builds it anew as the tender or the amount due changes, and
    // the one it replaced is deleted later
    const auto exact = [&]() -> QPushButton* {
      if (screen)
        for (QPushButton* b : screen->findChildren<QPushButton*>(QStringLiteral("quickExact")))
          if (b->isVisible()) return b;
      return nullptr;
    };
    pump([&] { return !screen || (!screen->busy() && exact() && screen->dueOfTender() > 0); }, 100);
    if (!exact()) {
      note("  cash not offered");
      return;
    }
    const qint64 due = cents(screen->dueOfTender());
    exact()->click();
    if (QPushButton* payNow = screen ? screen->findChild<QPushButton*>(QStringLiteral("payNow")) : nullptr) payNow->click();
    pump([&] { return !screen || screen->isPaid() || (!screen->busy() && !snack().isEmpty()); }, 100);
    // neither paid nor refused with a reason: on a loaded machine the record may still be on its
    // way, and the clock need not move for it
    if (screen && !screen->isPaid() && snack().isEmpty())
      (void)QTest::qWaitFor([&] { return !screen || screen->isPaid() || !snack().isEmpty(); }, 10000);
    if (screen && screen->isPaid() && screen->paidSale() && screen->paidSale()->late) {
      // the screen found the cart's late card sale and recorded it: the cash was not taken
      note("  paid by a late " + screen->paidSale()->tender.toStdString() + " sale; no cash taken");
    } else if (screen && screen->isPaid()) {
      cashTaken_ += due;
      note("  cash " + money(due) + " taken");
      // the due the screen showed is the cash its sale records as taken
      const std::optional<OrderTableData> row = screen->paidSale() ? screen->paidSale()->row : std::nullopt;
      const std::vector<OrderTender> tenders = row ? tendersOf(*row) : std::vector<OrderTender>();
      if (row && (tenders.empty() || !isCash(tenders.back().paymentType) || cents(tenders.back().amount) != due))
        return broke("the payment screen showed " + money(due) + " due in cash and invoice " + std::to_string(row->invoiceNo) +
                     " records " + (tenders.empty() ? std::string("no tender") : tenders.back().paymentType.toStdString() + " " +
                                                                                 money(cents(tenders.back().amount))));
    } else {
      ++runTotals().refusals;
      note("  cash refused: " + snack().toStdString());
    }
  }

  // A tip button of the screen's tip strip.
  void tipOn(QPointer<PopUpPayment> screen) {
    TipSelector* tips = screen->tipSelector();
    if (!tips || tips->isEmptyStrip()) return;
    QList<QPushButton*> buttons;
    for (QPushButton* b : tips->findChildren<QPushButton*>())
      if (b->objectName().startsWith(QStringLiteral("tip_"))) buttons << b;
    if (buttons.isEmpty()) return;
    QPushButton* b = buttons[below(int(buttons.size()))];
    note("  a tip of " + b->objectName().mid(4).toStdString() + " on the screen");
    b->click();
    settledTotals();
    pump([&] { return !screen || !screen->busy(); }, 50);
  }

  void chargeCardOn(QPointer<PopUpPayment> screen) {
    screen->chooseTender(QStringLiteral("card"));
    chargeOn(screen, screen->findChild<QPushButton*>(QStringLiteral("valorPay")), false, "card");
  }
  void chargeEbtOn(QPointer<PopUpPayment> screen) {
    screen->chooseTender(QStringLiteral("ebt"));
    const bool food = chance(0.5);
    chargeOn(screen, screen->findChild<QPushButton*>(QString::fromLatin1(food ? "ebtFood" : "ebtCash")), true,
             food ? "EBT Food" : "EBT Cash");
  }

  // The terminal asked to charge what the screen's button asks; now and then its start gets no
  // answer: the back office holds it, and takes it later or never.
  void chargeOn(QPointer<PopUpPayment> screen, QPushButton* button, bool ebt, const char* what) {
    if (!screen || !button) return;
    const qsizetype before = terminal.sales().size();
    const qint64 due = cents(screen->dueOfTender());
    const std::string holding = unendedLostStart();
    // more often for a to-go cart, which may then be edited or carried
    const bool lose = !anyLostStartMayCharge() && chance(SaleTypeCubit::current.type == SaleType::toGo ? 0.15 : 0.06);
    // the back office takes the start at once and its answer comes after the till gave up, or it
    // holds the start itself, or it takes it and the connection closes before its answer, or it
    // takes it and answers with a redirect
    enum class Lost { queued, answeredLate, connectionClosed, redirected };
    const Lost how = Lost(lose ? below(4) : 0);
    const int redirect = how == Lost::redirected ? 301 + below(3) : 0;
    Asked asked;
    if (lose) {
      if (how == Lost::answeredLate) server.hold(QStringLiteral("valor/sale"));
      else if (how == Lost::queued) server.queueNext(QStringLiteral("valor/sale"));
      else if (how == Lost::redirected) server.redirectAnswersOf(QStringLiteral("valor/sale"), redirect, server.url(QStringLiteral("moved")));
      else server.loseAnswerOfNext(QStringLiteral("valor/sale"));
      asked = askNow(false, ebt, due);
    }
    button->click();
    ValorCloudBloc* bloc = screen->valorBloc();
    if (lose) {
      // the till waits for the start's answer until it gives up
      pump([&] { return !screen || (!bloc->saleLive() && !screen->busy()); }, 400);
      if (how == Lost::redirected) server.stopRedirecting(QStringLiteral("valor/sale"));
      LostStart lost{asked, std::string(what) + " " + money(due) + " for " + describeRegister(), how == Lost::queued, QString(), step_};
      for (const auto& [client, row] : ledger_)
        if (!tableOf(row).isEmpty() && asked.key == QStringLiteral("table ") + tableOf(row) &&
            !(activeSubCheck && activeSubCheck->clientOrderId == client))
          lost.otherChecks.insert(client);
      if (how == Lost::answeredLate && terminal.sales().size() > before) {
        lost.reqTxnId = terminal.sales().back().reqTxnId;
        server.release(QStringLiteral("valor/sale"));  // the answer comes after the till gave up
        note("  " + lost.what + ": the terminal takes it (" + lost.reqTxnId.toStdString() +
             ") and the start's answer comes after the till gave up");
      } else if ((how == Lost::connectionClosed || how == Lost::redirected) && terminal.sales().size() > before) {
        lost.reqTxnId = terminal.sales().back().reqTxnId;
        note("  " + lost.what + ": the terminal takes it (" + lost.reqTxnId.toStdString() + ") and " +
             (redirect ? "the back office answers its start with a " + std::to_string(redirect) + " redirect"
                       : std::string("the connection closes before the start's answer")));
        if (terminal.sales().size() > before + 1)
          return broke("one tap on " + std::string(what) + " put " + std::to_string(terminal.sales().size() - before) +
                       " sales on the terminal after the start's connection closed");
      } else if (how == Lost::queued && server.queuedCount(QStringLiteral("valor/sale")) > 0) {
        note("  " + lost.what + ": its start gets no answer (the back office holds it)");
      } else {
        if (how == Lost::answeredLate) server.release(QStringLiteral("valor/sale"));
        else if (how == Lost::queued) server.dropQueued(QStringLiteral("valor/sale"));
        else if (how == Lost::connectionClosed) server.keepAnswersOf(QStringLiteral("valor/sale"));
        ++runTotals().refusals;
        note(std::string("  ") + what + " refused: " + snack().toStdString());
        return;
      }
      lostStarts_.push_back(lost);
      return;
    }
    pump([&] { return !screen || bloc->saleLive() || !screen->busy(); }, 100);
    if (!screen) return;
    if (!holding.empty() && terminal.sales().size() > before)
      return broke(std::string(what) + " " + money(due) + " went to the terminal while " + holding + " may still charge");
    runCardSale(clock, bloc);
    pump([&] { return !screen || !screen->busy(); }, 200);
    if (terminal.sales().size() > before) {
      note(std::string("  ") + what + " " + money(due) + ": the terminal will " + lastPlan_);
      nameLateSale();
    } else {
      ++runTotals().refusals;
      note(std::string("  ") + what + " refused: " + snack().toStdString());
    }
  }

  // A start without an answer goes on: the back office never takes the one it holds (the
  // terminal never shows the sale) or takes it late; a sale the terminal has is charged (the
  // customer taps the card) or cancelled there by the cashier.
  bool unended(const LostStart& l) const {
    return l.queued || (!l.reqTxnId.isEmpty() && terminal.find(l.reqTxnId) &&
                        terminal.find(l.reqTxnId)->state == QLatin1String("pending"));
  }
  void lostStartGoesOn() {
    auto it = std::find_if(lostStarts_.begin(), lostStarts_.end(), [this](const LostStart& l) { return unended(l); });
    if (it == lostStarts_.end()) return;
    if (it->queued) {
      it->queued = false;
      if (chance(0.4)) {
        note("the back office never takes the start of " + it->what + ": the terminal never shows it");
        server.dropQueued(QStringLiteral("valor/sale"));
        return;
      }
      const qsizetype before = terminal.sales().size();
      replayAsk_ = it->asked;
      server.takeQueued(QStringLiteral("valor/sale"));
      replayAsk_.reset();
      if (terminal.sales().size() == before) return note("the back office takes the start of " + it->what + ", and refuses it");
      it->reqTxnId = terminal.sales().back().reqTxnId;
      note("the back office takes the start of " + it->what + " late: the terminal shows " + it->reqTxnId.toStdString());
      if (chance(0.5)) return;
    }
    const bool charged = chance(0.35);
    terminal.end(it->reqTxnId, charged ? Outcome::approve : Outcome::cancelOnTerminal);
    note("the terminal's sale " + it->reqTxnId.toStdString() + " of " + it->what + ": " +
         (charged ? "the customer's card is charged" : "the cashier cancels it on the terminal"));
    settle(10);
  }

  // Whether the start of a card sale that got no answer may still charge: it waits in front of
  // the back office, or the terminal holds its sale unended or charged.
  bool mayCharge(const LostStart& l) const {
    if (l.queued) return true;
    if (l.reqTxnId.isEmpty()) return false;
    const ValorTerminal::Sale* sale = terminal.find(l.reqTxnId);
    return sale && (sale->state == QLatin1String("pending") || sale->state == QLatin1String("approved"));
  }
  bool anyLostStartMayCharge() const {
    return std::any_of(lostStarts_.begin(), lostStarts_.end(), [this](const LostStart& l) { return mayCharge(l); });
  }
  // A start without an answer, of either account, that the back office still holds or whose
  // sale the terminal still shows: no other card sale may start on the one terminal. Empty when
  // there is none.
  std::string unendedLostStart() const {
    for (const LostStart& l : lostStarts_)
      if (unended(l))
        return "the start of " + l.what + " (" +
               (l.queued ? std::string("held by the back office") : "the terminal's sale " + l.reqTxnId.toStdString()) + ")";
    return std::string();
  }

  // The payment screen names a card sale whose start got no answer: the cashier looks at the
  // terminal and confirms it shows no such sale, only when it does not.
  void confirmNoTerminalSale(QPointer<PopUpPayment> screen) {
    auto* giveUp = screen->findChild<QPushButton*>(QStringLiteral("giveUpCardSale"));
    if (!giveUp || !giveUp->isVisible()) return;
    if (anyLostStartMayCharge()) return note("  the terminal still shows the unanswered card sale: the cashier leaves it");
    pump([&] { return !screen || (giveUp->isEnabled() && !screen->busy()); }, 50);
    if (!screen || !giveUp->isEnabled()) return;
    note("  the cashier confirms the terminal shows no sale for the unanswered card sale");
    giveUp->click();
    QMessageBox* ask = nullptr;
    pump([&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        for (QMessageBox* m : top->findChildren<QMessageBox*>(QStringLiteral("confirmNoTerminalSale")))
          if (m->isVisible()) ask = m;
      return ask != nullptr;
    }, 50);
    if (!ask) return note("  no question asked");
    if (auto* none = ask->findChild<QPushButton*>(QStringLiteral("forgetCardSale"))) none->click();
    pump([&] { return !screen || !giveUp->isVisible(); }, 50);
  }

  // ---- the discount, the lock, the order history, the tables list and the floor plan

  // A table's whole check is known until a part of it is sold or split, and while no card sale
  // for it may still charge (it is recorded at the discount it was asked at).
  bool discountable() {
    const SaleTypeState type = SaleTypeCubit::current;
    if (activeSubCheck) return false;
    if (type.type != SaleType::dineIn || !type.tableNo) return true;
    const QString table = *type.tableNo;
    if (!tables_.count(table) || tables_[table].split || tableSold(table)) return false;
    return !cardSaleOpenFor(type.diningCheckId, QStringLiteral("table ") + table);
  }
  // Whether a card sale of the dining check `checkId` (or of a part of it) has no final status:
  // in the book, or a start without an answer that may still charge.
  bool cardSaleOpenFor(std::optional<qint64> checkId, const QString& key) {
    for (const LostStart& l : lostStarts_)
      if (mayCharge(l) && l.asked.key == key) return true;
    if (!checkId) return false;
    // the book's, and those put aside for another account: recorded when it signs in, as asked
    std::vector<CardSale> sales = waitTask(CardSaleBook(tdb()).all());
    for (CardSale& sale : waitTask(CardSaleBook(tdb()).aside())) sales.push_back(std::move(sale));
    for (const CardSale& sale : sales) {
      const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
      if (c && (c->source.saleType.diningCheckId == checkId || c->source.subCheckTableId == checkId)) return true;
    }
    return false;
  }

  void discountCart() {
    static const int percents[] = {0, 5, 10, 15, 20};
    const int pick = below(5);
    note("DISCOUNT " + std::to_string(percents[pick]) + "% on " + describeRegister());
    QPointer<QmDiscountDialog> d = QmDiscountDialog::openOn(window);
    if (!d) return note("  no discount dialog");
    d->stepButtons()[pick]->click();
    d->applyButton()->click();
    pump([&] { return !d || !d->isVisible(); }, 50);
    if (d && d->isVisible()) {
      note("  the discount dialog stays open: " + snack().toStdString());
      delete d.data();
    }
    settledTotals();
    rememberTableTotal();
  }

  // The lock icon of the register: a staff member takes the till with their passcode, or the
  // owner takes it back with hers.
  void staffTakesTill() {
    LockPasswordWidget* lock = home ? home->findChild<LockPasswordWidget*>() : nullptr;
    const int who = below(3);
    const std::string name = who == 0 ? "the owner" : kStaff[who - 1].name;
    note("the lock: " + name + " takes the till");
    if (!lock) return note("  no lock icon");
    lock->loadPasscode();
    pump([&] { return lock->showLock(); }, 30);
    lock->showPasscodeDialog();
    QPointer<PasscodeKeypadDialog> dialog = lock->dialog();
    if (!dialog) return note("  no passcode dialog");
    for (const QChar digit : QString::fromLatin1(who == 0 ? kOwnerPasscode : kStaff[who - 1].passcode))
      QTest::mouseClick(dialog->keyButton(QString(digit)), Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return !dialog || !dialog->isVisible() || !dialog->isTesting(); }, 10000);
    if (dialog && dialog->isVisible()) {
      note("  refused: " + dialog->errorText().value_or(QString()).toStdString());
      dialog->reject();
      settle(10);
    }
    const std::optional<StaffRef> at = StaffIdentity::activeStaff();
    note("  at the till: " + (at ? at->name.toStdString() : std::string("nobody")));
  }

  // The order history: a paid sale of this till voided or refunded; now and then the back office
  // takes it and its answer is lost, and the cashier taps Void or Refund again on that sale.
  void undoSale() {
    delete historyScreen.data();
    historyScreen = new OrdersHistoryScreen(tdb(), std::nullopt);
    historyScreen->resize(1280, 720);
    historyScreen->show();
    pump([&] { return historyScreen->bodyKind() != QLatin1String("loading"); }, 100);
    std::vector<int> rows;
    const std::optional<qint64> again = std::exchange(undoAgain_, std::nullopt);
    for (int i = 0; i < historyScreen->model()->rowCount(); ++i) {
      const UnifiedOrder& o = historyScreen->model()->orderAt(i);
      if (again && o.localId == again) rows = {i};
      if (again) continue;
      if (o.localId && o.canUndo()) rows.push_back(i);
    }
    if (rows.empty()) {
      note("Orders: nothing to void or refund");
      delete historyScreen.data();
      return;
    }
    const int row = rows[size_t(below(int(rows.size())))];
    const UnifiedOrder order = historyScreen->model()->orderAt(row);
    const bool refund = chance(0.4);
    const char* label = refund ? "Refund" : "Void";
    const QString path = QString::fromLatin1(refund ? "order/refund" : "order/void");
    const bool lose = !again && chance(0.2);
    note(std::string("Orders: ") + label + (again ? " again on " : " ") + order.invoiceLabel.toStdString() + " (" +
         money(cents(order.paid)) + ")" + (lose ? ": the back office takes it and its answer is lost" : ""));
    if (lose) server.loseAnswerOfNext(path);
    // a sale the server never had is undone at the till alone: the loss waits for no request
    const auto keepAnswers = [&] {
      if (lose) server.keepAnswersOf(path);
    };
    QMenu* menu = historyScreen->openActions(row);
    QAction* action = nullptr;
    for (QAction* a : menu ? menu->actions() : QList<QAction*>())
      if (a->text() == QLatin1String(label)) action = a;
    if (!action || !action->isEnabled()) {
      ++runTotals().refusals;
      note("  not offered");
      if (menu) menu->close();
      delete historyScreen.data();
      keepAnswers();
      return;
    }
    action->trigger();
    menu->close();
    // a card sale of an earlier day is refunded instead: asked twice then
    for (int ask = 0; ask < 2; ++ask) {
      QPushButton* yes = nullptr;
      const auto asked = [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
          for (QDialog* d : top->findChildren<QDialog*>(QStringLiteral("ConfirmDialog")))
            if (d->isVisible()) yes = d->findChild<QPushButton*>(QStringLiteral("confirm"));
        return yes != nullptr;
      };
      // the first question always comes; the second only for a card sale of an earlier day
      if (ask == 0) pumpUntilCome(asked, 50);
      else pump(asked, 10);
      if (!yes) break;
      yes->click();
      settle(5);
    }
    const auto said = [&] {
      SnackBar* bar = historyScreen ? SnackBar::of(historyScreen) : nullptr;
      return bar && bar->isVisible() ? bar->text() : QString();
    };
    // A void or refund held behind its sale's post or settlements may wait on a time-out of the
    // clock held meanwhile: a short real wait, since no answer yet counts as done below.
    pumpUntilCome([&] { return !said().isEmpty(); }, 300, 5000);
    keepAnswers();
    const QString result = said();
    if (result.startsWith(QStringLiteral("The server did not answer.")) && order.localId) undoAgain_ = order.localId;
    // kept on the row whether or not an answer came that does not say: the till's row is undone
    const QString status = QString::fromLatin1(refund ? "refunded" : "voided");
    const bool kept = result == OrdersHistoryRepository::keptText(status, false) || result == OrdersHistoryRepository::keptText(status, true);
    if (result.contains(QStringLiteral(" done for receipt "))) {
      ++undone_;
      note("  " + result.toStdString());
    } else if (kept || result.startsWith(QStringLiteral("The server did not answer.")) ||
               result.endsWith(QStringLiteral(" on the server."))) {
      // kept at the till until the server's word, or undone there already: the till's row is undone
      ++undone_;
      note("  " + result.toStdString());
    } else if (result.isEmpty()) {
      // no answer yet: the till may still do it, so it counts as done where the figures are read
      ++undone_;
      note("  no answer yet");
    } else {
      ++runTotals().refusals;
      note("  refused: " + result.toStdString());
    }
    delete historyScreen.data();
    settle(10);
  }

  // Orders: a void or refund of a sale of this till, and the history is left before the back office
  // answers (its answer sometimes lost). The till's row must end as the server holds the sale.
  void undoAndLeave() {
    delete historyScreen.data();
    historyScreen = new OrdersHistoryScreen(tdb(), std::nullopt);
    historyScreen->resize(1280, 720);
    historyScreen->show();
    pump([&] { return historyScreen->bodyKind() != QLatin1String("loading"); }, 100);
    std::vector<int> rows;
    for (int i = 0; i < historyScreen->model()->rowCount(); ++i) {
      const UnifiedOrder& o = historyScreen->model()->orderAt(i);
      if (o.localId && o.canVoid()) rows.push_back(i);
    }
    if (rows.empty()) {
      note("Orders: nothing to void or refund");
      delete historyScreen.data();
      return;
    }
    const int row = rows[size_t(below(int(rows.size())))];
    const UnifiedOrder order = historyScreen->model()->orderAt(row);
    const bool refund = chance(0.4);
    const char* label = refund ? "Refund" : "Void";
    const QString path = QString::fromLatin1(refund ? "order/refund" : "order/void");
    const bool lose = chance(0.3);
    note(std::string("Orders: ") + label + " " + order.invoiceLabel.toStdString() + ", left before the back office answers" +
         (lose ? " (its answer lost)" : ""));
    server.hold(path);
    if (lose) server.loseAnswerOfNext(path);
    const int before = server.parkedCount(path);
    QMenu* menu = historyScreen->openActions(row);
    QAction* action = nullptr;
    for (QAction* a : menu ? menu->actions() : QList<QAction*>())
      if (a->text() == QLatin1String(label)) action = a;
    if (action && action->isEnabled()) {
      action->trigger();
      menu->close();
      QPushButton* yes = nullptr;
      pumpUntilCome([&] {
        for (QDialog* d : historyScreen->findChildren<QDialog*>(QStringLiteral("ConfirmDialog")))
          if (d->isVisible()) yes = d->findChild<QPushButton*>(QStringLiteral("confirm"));
        return yes != nullptr;
      }, 50);
      if (yes) yes->click();
      // a sale the server has: its request reaches the back office (real time: the clock held)
      (void)QTest::qWaitFor([&] { return server.parkedCount(path) > before; }, 2000);
    } else {
      ++runTotals().refusals;
      note("  not offered");
      if (menu) menu->close();
    }
    delete historyScreen.data();
    settle(2);
    server.release(path);
    if (lose) server.keepAnswersOf(path);
    settle(10);
    ++undone_;
  }

  // The back office refuses the next void and the next refund, the sale staying active there
  // ("This order can no longer be voided."): a first request or a kept one sent again.
  void refusingBackOffice() {
    note("the back office refuses the next void and refund");
    const Json refusal{{"success", 0}, {"message", "This order can no longer be voided."}};
    for (const char* name : {"order/void", "order/refund"}) {
      const QString path = QString::fromLatin1(name);
      // one refusal waiting at a time: the requests after it are taken as usual
      const qsizetype received = server.requestsTo(path).size();
      if (refusalAt_.count(path) && refusalAt_[path] == received) continue;
      refusalAt_[path] = received;
      server.script(path, FakeBackOffice::Reply::json(refusal, 422));
    }
  }

  // A table for the floor plan with each table number the run opens.
  void floorTableFor(const QString& number) {
    qint64 floorId = 0;
    const std::vector<FloorTableData> floors = waitTask(FloorRepository().getFloors());
    if (floors.empty()) floorId = waitTask(FloorRepository().addFloor(QStringLiteral("Main")));
    else floorId = floors.front().id;
    for (const RestaurantTableData& t : waitTask(RestaurantTableRepository().allTables()))
      if (t.tableNo == number) return;
    const int n = number.toInt();
    waitTask(RestaurantTableRepository().addTable(floorId, number, 4, QStringLiteral("square"), 24 + (n % 9) * 120,
                                                  24 + (n / 9 % 5) * 120, 96));
  }

  // The open check of a table thrown away: Remove table on the tables list, or Free table on
  // the floor plan; refused while a card sale for it has no final status.
  void discardTable() {
    std::vector<DiningTableTableData> open;
    for (const DiningTableTableData& c : waitTask(tdb().select(tdb().diningTableTable).get()))
      if (tables_.count(c.tableNo)) open.push_back(c);
    if (open.empty()) return;
    const DiningTableTableData check = open[size_t(below(int(open.size())))];
    const bool onPlan = check.tableId.has_value() && chance(0.5);
    const bool onTerminal = cardSaleOpenFor(check.id, QStringLiteral("table ") + check.tableNo);
    const std::string what = "table " + check.tableNo.toStdString();
    note(std::string(onPlan ? "the floor plan: Free table " : "the tables list: Remove table ") + check.tableNo.toStdString() +
         (onTerminal ? " (a card sale for it without a final status)" : ""));
    QWidget* screen = nullptr;
    if (onPlan) {
      delete floorPlan.data();
      floorPlan = new FloorPlanScreen;
      screen = floorPlan;
    } else {
      delete tablesScreen.data();
      tablesScreen = new TablesScreen;
      screen = tablesScreen;
    }
    QPointer<QWidget> guard(screen);
    screen->resize(1280, 720);
    screen->show();
    if (onPlan) {
      pump([&] {
        for (const FloorCanvas::Item& i : floorPlan->canvas()->items())
          if (i.table.id == *check.tableId && i.status == TableStatus::occupied) return true;
        return false;
      }, 100);
      floorPlan->tapTable(*check.tableId);
    } else {
      pump([&] {
        for (const DiningTableTableData& c : tablesScreen->shownChecks())
          if (c.id == check.id) return true;
        return false;
      }, 100);
      tablesScreen->tapCard(check.id);
    }
    const auto tapIn = [&](const char* dialogName, const QString& label) {
      QPushButton* found = nullptr;
      pump([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
          for (QDialog* d : top->findChildren<QDialog*>(QString::fromLatin1(dialogName)))
            if (d->isVisible())
              for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == label) found = b;
        return found != nullptr;
      }, 50);
      if (found) found->click();
      return found != nullptr;
    };
    if (!tapIn("TableActionSheet", QString::fromLatin1(onPlan ? "Free table (discard check)" : "Remove table"))) {
      note("  not offered");
      closeStrayDialogs();
      delete guard.data();
      return;
    }
    if (!tapIn("confirmDialog", QString::fromLatin1(onPlan ? "Free table" : "Remove"))) note("  not asked");
    const auto gone = [&] { return !waitTask(DiningTableRepository().getByTableNo(check.tableNo)).has_value(); };
    pump([&] { return gone() || (guard && SnackBar::of(guard) && SnackBar::of(guard)->isVisible()); }, 100);
    settle(10);
    const bool discarded = gone();
    const SnackBar* bar = guard ? SnackBar::of(guard) : nullptr;
    const std::string said = bar && bar->isVisible() ? bar->text().toStdString() : std::string();
    delete guard.data();
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QDialog* d : top->findChildren<QDialog*>())
        if (d->isVisible() && (d->objectName() == QLatin1String("confirmDialog") || d->objectName() == QLatin1String("TableActionSheet")))
          d->reject();
    settle(10);
    if (!discarded) {
      ++runTotals().refusals;
      note("  refused: " + said);
      return;
    }
    // the door itself may have asked the terminal first and learnt the sale's final status, which
    // lets the check go
    if (onTerminal && cardSaleOpenFor(check.id, QStringLiteral("table ") + check.tableNo))
      return broke(std::string(onPlan ? "Free table" : "Remove table") + " threw away " + what +
                   "'s check while a card sale for it has no final status");
    tables_[check.tableNo].cancelled = true;
  }

  // A sale approved late that the terminal still has without a final status.
  bool latePending() const {
    return std::any_of(late_.begin(), late_.end(), [this](const QString& id) {
      return !id.isEmpty() && terminal.find(id) && terminal.find(id)->state == QLatin1String("pending");
    });
  }

  void nameLateSale() {
    if (!late_.empty() && late_.back().isEmpty() && lastPlan_ == "late") late_.back() = terminal.sales().back().reqTxnId;
  }

  // DONE once paid, else the close button; a screen that may not close yet is left open.
  void finishScreen(QPointer<PopUpPayment> screen) {
    closeStrayDialogs();
    if (!screen) return;
    if (screen->isPaid()) {
      clock.advance(1000);
      screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
    } else {
      screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    }
    pump([&] { return !screen || !screen->isVisible(); }, 100);
    if (screen && screen->isVisible()) {
      note("  the payment screen may not close: " + screen->closeRefusal().value_or(QString()).toStdString());
      // the cashier cancels what holds it and closes it
      if (screen->partlyPaid()) screen->cancelPartialSale();
      pump([&] { return !screen || !screen->busy(); }, 100);
      if (screen) screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
      pump([&] { return !screen || !screen->isVisible(); }, 100);
      if (screen && screen->isVisible()) {
        note("  the payment screen stays open; deleted");
        delete screen.data();
      }
    }
    settle(20);
  }

  // SPLIT BILL on the payment screen: a new split spreads the table's units over two or three
  // checks at random; then one unpaid check is paid.
  void splitTable() {
    const QString table = SaleTypeCubit::current.tableNo.value_or(QString());
    note("table " + table.toStdString() + ": PAY, SPLIT BILL");
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    if (!screen) {
      ++runTotals().refusals;
      note("  no payment screen: " + snack().toStdString());
      return;
    }
    pump([&] { return !screen || !screen->busy(); }, 100);
    auto* split = screen ? screen->findChild<QPushButton*>(QStringLiteral("tender_split")) : nullptr;
    if (!split || !split->isVisible()) {
      note("  SPLIT BILL not offered");
      return finishScreen(screen);
    }
    split->click();
    QPointer<SplitBillDialog> dialog;
    pump([&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        for (SplitBillDialog* d : top->findChildren<SplitBillDialog*>())
          if (d->isVisible()) dialog = d;
      return (dialog && dialog->isLoaded()) || !snack().isEmpty();
    }, 100);
    if (!dialog) {
      ++runTotals().refusals;
      note("  refused: " + snack().toStdString());
      return finishScreen(screen);
    }
    if (tables_.count(table)) tables_[table].split = true;
    bool assigned = false;
    for (const SubCheck& c : dialog->checks()) assigned = assigned || !c.isEmpty();
    if (!assigned) {
      const int parts = 2 + below(2);
      for (int i = 1; i < parts; ++i) dialog->_addCheck();
      for (const CartLineView& line : decodeCartLines(registerCartJson)) {
        for (qint64 u = 0; u < line.quantity; ++u) {
          dialog->select(below(parts));
          dialog->_take(line.key);
        }
      }
      note("  split in " + std::to_string(parts) + " checks");
    }
    std::vector<int> payable;
    for (int i = 0; i < int(dialog->checks().size()); ++i)
      if (!dialog->checks()[size_t(i)].paid && !dialog->checks()[size_t(i)].isEmpty()) payable.push_back(i);
    if (payable.empty()) {
      note("  no check left to pay");
      dialog->reject();
      settle(10);
      return finishScreen(payment());
    }
    const int chosen = payable[size_t(below(int(payable.size())))];
    note("  check " + std::to_string(chosen + 1) + " paid");
    dialog->select(chosen);
    dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
    QPointer<PopUpPayment> part;
    pump([&] {
      part = payment();
      return part && activeSubCheck.has_value() && !part->busy() && part->dueOfTender() > 0;
    }, 100);
    if (!part) return broke("the split dialog's Pay opened no payment screen");
    payOn(part);
    if (killNow("before DONE")) return;
    finishScreen(part);
  }

  // CANCEL on the register: the cart goes, refused while a card sale for it has no final status.
  // ---- a held order cancelled

  // The callers' phone orders held for pickup whose check is still open: name and check id.
  std::vector<std::pair<QString, qint64>> heldForPickup() {
    std::vector<std::pair<QString, qint64>> out;
    for (const PhoneOrderTableData& p : waitTask(tdb().select(tdb().phoneOrderTable).get())) {
      const std::optional<qint64> check = PhoneOrderQueries::heldOrderOf(p);
      if (!check || !callers_.count(p.customerName)) continue;
      const std::optional<OrderTableData> row = waitTask(OrderRecords(tdb()).byId(*check));
      if (row && OrderRecords::settleable(*row)) out.emplace_back(p.customerName, *check);
    }
    return out;
  }

  // A phone order held for pickup, resumed and cancelled. Nothing is owed on a cancelled order:
  // no open check for it on Open Checks, no tender taken for it, and the server's copy voided or
  // never sent (checkServer, once the outboxes are drained). CANCEL may be refused only while
  // money was taken on its check, or a card sale may still take it.
  void cancelHeldOrder() {
    const std::vector<std::pair<QString, qint64>> held = heldForPickup();
    if (held.empty() || !registerEmpty()) return;
    const std::pair<QString, qint64> chosen = held[size_t(below(int(held.size())))];
    const QString name = chosen.first;
    const qint64 check = chosen.second;
    note(name.toStdString() + "'s held order resumed to cancel it");
    const auto stillHeld = [&] {
      for (const PhoneOrderTableData& p : waitTask(tdb().select(tdb().phoneOrderTable).get()))
        if (p.customerName == name) return true;
      return false;
    };
    if (!pickOnSheet<PhonePickerSheet>(2, "PhonePickerSheet", name, stillHeld)) return;
    if (!pump([&] { return SaleTypeCubit::current.type == SaleType::phone && SaleTypeCubit::current.customerName == name; }, 100))
      return note("  not resumed: " + snack().toStdString());
    settle(20);
    const qint64 phone = SaleTypeCubit::current.phoneOrderId.value_or(0);
    note("CANCEL (" + describeRegister() + ")");
    press(QStringLiteral("CANCEL"));
    pump([&] { return registerEmpty() || !snack().isEmpty(); }, 100);
    settle(20);
    const std::optional<OrderTableData> row = waitTask(OrderRecords(tdb()).byId(check));
    if (!registerEmpty()) {
      ++runTotals().refusals;
      note("  refused: " + snack().toStdString());
      if (snack() == CheckOutRepository::kPaidInPart && row && !(row->paid > 0))
        broke("CANCEL of " + name.toStdString() + "'s held order was refused as paid in part, but nothing was taken on its check");
      return;
    }
    if (waitTask(tdb().select(tdb().phoneOrderTable).where(tdb().phoneOrderTable.id.equals(phone)).count()) > 0)
      return broke("CANCEL emptied the register but " + name.toStdString() + "'s phone order stayed");
    if (!row) return;  // moved to a recovery file meanwhile: its account's sign-in brings it back
    if (OrderRecords::settleable(*row))
      return broke(name.toStdString() + "'s order was cancelled, but its check (invoice " + std::to_string(row->invoiceNo) +
                   ") is still open on Open Checks, owing " + money(cents(CheckDue::owed(*row))));
    // withdrawn: active again only as the back office keeps it once it refused the void
    if ((row->orderStatus != QLatin1String("voided") && row->payStatus != OrderPay::withdrawn) || row->paid > 0)
      return broke(name.toStdString() + "'s cancelled order's check is " + row->orderStatus.toStdString() + " with " +
                   money(cents(row->paid)) + " taken");
    for (const OrderTableData& open : waitTask(OrderRecords(tdb()).openChecks()))
      if (open.id == check) return broke("Open Checks lists the check of " + name.toStdString() + "'s cancelled order");
  }

  void cancelCart() {
    const SaleTypeState type = SaleTypeCubit::current;
    const std::string what = describeRegister();
    // a card sale in the book for this cart: CANCEL must be refused, unless the door itself learns
    // the sale's final status first (it asks the terminal) and the book lets it go
    // with the register's cart identity, as the till's doors ask: two carts of the same lines
    // (one Juice rung in the same second) are not one cart
    const CheckDue::Subject subject = CheckDue::Subject::onRegister(SaleSource::current());
    const auto inBook = [&] {
      bool held = false;
      for (const CardSale& sale : waitTask(CardSaleBook(tdb()).all())) {
        const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
        if (!c) continue;
        const bool sameTable = type.type == SaleType::dineIn && type.diningCheckId &&
                               (c->source.saleType.diningCheckId == type.diningCheckId || c->source.subCheckTableId == type.diningCheckId);
        const bool samePhone = type.type == SaleType::phone && type.phoneOrderId && c->source.saleType.phoneOrderId == type.phoneOrderId;
        held = held || sameTable || samePhone || CheckDue::sameCart(sale, subject);
      }
      return held;
    };
    bool onTerminal = inBook();
    // or a start of its card sale that got no answer and may still charge
    for (const LostStart& l : lostStarts_) onTerminal = onTerminal || (mayCharge(l) && l.asked.key == cartKey());
    note("CANCEL (" + what + (onTerminal ? ", a card sale for it without a final status" : "") + ")");
    press(QStringLiteral("CANCEL"));
    pump([&] { return registerEmpty() || !snack().isEmpty(); }, 100);
    settle(20);
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QMessageBox* ask : top->findChildren<QMessageBox*>())
        if (ask->isVisible()) ask->reject();
    const bool gone = registerEmpty();
    if (!gone) {
      ++runTotals().refusals;
      note("  refused: " + snack().toStdString());
      return;
    }
    if (onTerminal && inBook())
      return broke("CANCEL threw away " + what + " while a card sale for it has no final status: the cart, and what the card may still charge for, went");
    if (type.type == SaleType::dineIn && type.tableNo && tables_.count(*type.tableNo) &&
        !waitTask(DiningTableRepository().getByTableNo(*type.tableNo)))
      tables_[*type.tableNo].cancelled = true;
  }

  OpenChecksScreen* openChecks() {
    delete checksScreen.data();
    checksScreen = new OpenChecksScreen(std::make_shared<CheckOutRepository>());
    checksScreen->resize(1280, 720);
    checksScreen->show();
    pump([&] { return checksScreen->bodyKind() != QLatin1String("loading"); }, 100);
    return checksScreen;
  }
  QString checksSnack() const {
    SnackBar* bar = checksScreen ? SnackBar::of(checksScreen) : nullptr;
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  // Open Checks from the register's menu: a check settled in cash or on the terminal. Now and then
  // a late card sale is approved while the settle sheet is open and recorded in the background,
  // as a sign-in or another door records it: the sheet's due may be out of date by the tap.
  void settleOnOpenChecks() {
    openChecks();
    const std::vector<OrderTableData> shown = checksScreen->shownRows();
    if (shown.empty()) {
      note("Open Checks: nothing open");
      delete checksScreen.data();
      return;
    }
    OrderTableData row = shown[size_t(below(int(shown.size())))];
    // a late card sale to approve while the sheet is open: most often one of a shown check
    QString late;
    if (!late_.empty() && chance(0.7)) {
      for (const QString& id : late_) {
        const ValorTerminal::Sale* sale = id.isEmpty() ? nullptr : terminal.find(id);
        if (!sale || sale->state != QLatin1String("pending")) continue;
        if (late.isEmpty()) late = id;
        const QString invoice = QString::fromStdString(sale->body.value("invoice", std::string()));
        for (const OrderTableData& r : shown) {
          if (invoice.isEmpty() || QString::number(r.invoiceNo) != invoice) continue;
          row = r;
          late = id;
        }
      }
    }
    const bool card = chance(0.5);
    const qint64 owed = cents(CheckDue::owed(row));
    note("Open Checks: " + OpenChecksScreen::identity(row).title.toStdString() + " (" + money(owed) + " due) settled " +
         (card ? "by card" : "in cash"));
    const qsizetype before = terminal.sales().size();
    const std::string holding = card ? unendedLostStart() : std::string();
    const auto startedWhileHeld = [&] {
      if (holding.empty() || terminal.sales().size() == before) return false;
      broke("Open Checks' card sale went to the terminal while " + holding + " may still charge");
      return true;
    };
    checksScreen->settle(row.id);
    QPointer<QDialog> sheet;
    pump([&] {
      for (QDialog* d : checksScreen->findChildren<QDialog*>(QStringLiteral("settleSheet")))
        if (d->isVisible()) sheet = d;
      return sheet != nullptr;
    }, 100);
    if (!sheet) return broke("Open Checks offered no tender for a shown check");
    // what the sheet shows due: what the cashier takes in cash, and what the terminal may ask
    const QLabel* title = sheet->findChild<QLabel*>(QStringLiteral("settleTitle"));
    const QString head = title ? title->text() : QString();
    const qint64 shownDue = cents(head.mid(head.lastIndexOf(QLatin1Char('$')) + 1).remove(QStringLiteral("</b>")).toDouble());
    if (shownDue != owed) return broke("Open Checks' settle sheet shows " + money(shownDue) + " due for a check listed at " + money(owed));
    const auto recordedInBackground = std::make_shared<bool>(true);
    if (!late.isEmpty()) {
      late_.erase(std::find(late_.begin(), late_.end(), late));
      const bool approve = chance(0.8);
      note("  with the sheet open the terminal " + std::string(approve ? "approves" : "declines") + " late sale " +
           late.toStdString() + ", and a sign-in's run records the card sales in the background");
      terminal.finish(late, approve ? Outcome::approve : Outcome::decline);
      *recordedInBackground = false;
      QCoro::Task<void> recording = [](std::shared_ptr<bool> done) -> QCoro::Task<void> {
        try {
          QCoro::Task<void> settling = CardSaleRecorder::settleAtLaunch();
          co_await std::move(settling);
        } catch (...) {
        }
        *done = true;
      }(recordedInBackground);
      StateHolder::launch(std::move(recording));
      // recorded before the tap, or racing it
      if (chance(0.6)) pumpUntilCome([&] { return *recordedInBackground; }, 200);
    }
    sheet->findChild<QPushButton*>(QString::fromLatin1(card ? "settleCard" : "settleCash"))->click();
    if (card && chance(0.1)) {
      pump([&] { return terminal.sales().size() > before; }, 60);
      for (int i = 0; i < 2; ++i) clock.advance(ValorCloudBloc::kPollMs), settle(10);
      if (startedWhileHeld()) return;
      if (terminal.sales().size() > before) nameLateSale();
      note("  killed while the terminal works (it will " + lastPlan_ + ")");
      pumpUntilCome([&] { return *recordedInBackground; }, 200);
      killAndRestart();
      return;
    }
    pump([&] { return !checksScreen->isLocked(row.id) && !checksSnack().isEmpty(); }, 300);
    // the settlement's word, read as it shows: the wait for the background run below moves the
    // clock past its time on screen
    QString said = checksSnack();
    pump([&] { return !checksScreen->isLocked(row.id); }, 300);
    pumpUntilCome([&] { return *recordedInBackground; }, 200);
    closeStrayDialogs();
    if (said.isEmpty()) said = checksSnack();
    // a check whose due changed after its sheet was shown takes nothing: settled again, it shows
    // the due it owes now
    const bool dueChanged = said.contains(QStringLiteral(" is due now, not $")) && said.endsWith(QStringLiteral("Settle it again."));
    if (card) {
      if (startedWhileHeld()) return;
      if (dueChanged && terminal.sales().size() > before)
        return broke("Open Checks' card door charged the terminal and refused the check's due as changed: " + said.toStdString());
      if (terminal.sales().size() > before) {
        const ValorTerminal::Sale& sale = terminal.sales().back();
        if (cents(sale.amount) - cents(QString::fromStdString(sale.body.value("tip", std::string("0"))).toDouble()) != shownDue)
          return broke("Open Checks' card door asked the terminal for " + money(cents(sale.amount)) + " for a check its sheet showed " +
                       money(shownDue) + " due");
        note("  card " + money(owed) + ": the terminal will " + lastPlan_);
        nameLateSale();
      } else {
        ++runTotals().refusals;
        note("  card refused: " + said.toStdString());
      }
    } else if (said.endsWith(QStringLiteral(" settled")) || said.endsWith(QStringLiteral(" still due"))) {
      cashTaken_ += shownDue;
      note("  cash " + money(shownDue) + " taken");
      // the sheet's due is what the settlement records as taken
      std::optional<OrderTableData> now = waitTask(OrderRecords(tdb()).byId(row.id));
      // paid for less than the server's copy of the held check: the copy is voided (or kept, its
      // void refused) with nothing taken on it, the sale is a row of its own
      if (now && (now->orderStatus == QLatin1String("voided") || now->payStatus == OrderPay::withdrawn) && tendersOf(*now).empty())
        for (const OrderTableData& r : orders())
          if (r.id > row.id && r.orderStatus == QLatin1String("active")) now = r;
      const std::vector<OrderTender> tenders = now ? tendersOf(*now) : std::vector<OrderTender>();
      if (!now || tenders.empty() || !isCash(tenders.back().paymentType) || cents(tenders.back().amount) != shownDue)
        return broke("Open Checks showed " + money(shownDue) + " due and recorded " +
                     (tenders.empty() ? std::string("no tender") : tenders.back().paymentType.toStdString() + " " +
                                                                    money(cents(tenders.back().amount))) +
                     " for " + OpenChecksScreen::identity(row).title.toStdString());
    } else {
      ++runTotals().refusals;
      note("  cash refused: " + said.toStdString());
    }
    delete checksScreen.data();
    settle(10);
  }

  // A card sale the till gave up on ends at the terminal: approved (for what its plan says) or
  // declined. Whoever asks the terminal next records it.
  void terminalEndsLateSale() {
    const QString id = late_.front();
    late_.erase(late_.begin());
    if (id.isEmpty() || !terminal.find(id) || terminal.find(id)->state != QLatin1String("pending")) return;
    const bool approve = chance(0.75);
    note("the terminal " + std::string(approve ? "approves" : "declines") + " late sale " + id.toStdString());
    terminal.finish(id, approve ? Outcome::approve : Outcome::decline);
    // polled once by whoever asks next; here the till's launch check stands for that
    if (chance(0.5)) {
      note("  the till asks the terminal about its card sales");
      runTask(CardSaleRecorder::settleAtLaunch());
    }
  }

  // The account that made a record: the one whose card sale it records, else `seenFor` (the one
  // signed in when it was first seen, or the one whose recovery file it was first seen in).
  int ownerOf(const OrderTableData& row, int seenFor) {
    const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
    const QString txn = payload.is_object() ? QString::fromStdString(payload.value("transaction_id", std::string())) : QString();
    if (!txn.isEmpty()) {
      for (const ValorTerminal::Sale& sale : terminal.sales())
        if (sale.transactionId == txn) return accountOfToken(sale.authorization);
    }
    return seenFor;
  }

  static QString tableOf(const OrderTableData& row) {
    const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
    if (!payload.is_object() || !payload.contains("table_no") || !payload["table_no"].is_string()) return QString();
    return QString::fromStdString(payload["table_no"].get<std::string>());
  }
  // Whether a sale of the table is recorded: its check then holds only the rest. A sale another
  // account's sign-in put aside is still one, though its row is out of the table for now.
  bool tableSold(const QString& table) {
    for (const OrderTableData& row : orders())
      if (tableOf(row) == table) return true;
    for (const auto& [client, row] : ledger_)
      if (tableOf(row) == table) return true;
    return false;
  }

  std::string describeRegister() const {
    const SaleTypeState& t = SaleTypeCubit::current;
    if (t.type == SaleType::dineIn) return "table " + t.tableNo.value_or(QString()).toStdString();
    if (t.type == SaleType::phone) return t.customerName.toStdString();
    return "to go";
  }

  // Whatever the register shows goes: the screens, the register's cart holders and its shared
  // cart texts, as when the window closes or the process ends.
  void closeEverything() {
    delete checksScreen.data();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top != window && (qobject_cast<QDialog*>(top) || top->inherits("PopUpPayment"))) delete top;
    delete window;
    window = nullptr;
    home = nullptr;
    settle(10);
  }
  // What the process held goes with it, the register cart's identity too: kept, the launch would
  // take the emptied register for the held to-go cart a card sale was asked for, and not bring it back.
  void freshRegisterState() {
    registerCartJson.clear();
    newRegisterCart();
    holdCartJson.clear();
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    SaleTypeCubit::current = SaleTypeState{};
  }

  // Logout from the register, then this account or the other signs in.
  void signOutAndIn() { signOutAndIn(chance(0.5) ? account_ : 1 - account_); }
  void signOutAndIn(int next) {
    note("sign-out of account " + std::string(kAccounts[account_]) + ", sign-in of account " + kAccounts[next]);
    check();  // the rows are seen before sign-out takes them
    if (broken_) return;
    ++signOuts_;
    closeEverything();
    // Sign-out's flush ending after its 6 s limit touches freed memory (see signOutWhileFailing):
    // unless asked, the back office answers well while the till signs out, and the sends still
    // out end first.
    const bool failing = signOutWhileFailing();
    if (!failing) {
      server.clearFaults();
      redirectFor_ = 0;
      if (slowFor_ > 0) releaseSlow();
      for (int i = 0; i < 50 && SyncEngine::runsUnderWay() > 0; ++i) {
        QTest::qWait(5);
        if (i % 10 == 9) clock.advance(ApiProvider::kSilenceTimeoutMs);
      }
    }
    sessionIdentifier = QmStorage::session()->get(StorageKeys::identifier).value_or(QString());
    AuthenticationBloc* auth = scope->read<AuthenticationBloc>();
    auth->add(LogoutPressed{});
    for (int i = 0; i < 600 && !std::holds_alternative<NotAuthenticated>(auth->state()); ++i) {
      QTest::qWait(3);
      if (i % 3 == 2) clock.advance(failing ? 1500 : 100);
    }
    freshRegisterState();
    signInAs(next);
    if (!failing) setFaults(seed_ + quint32(signIns_));
    openRegister();
  }

  // The till is killed (its memory lost, its files kept) and started again: the launch settles
  // the card sales the book holds.
  void killAndRestart() {
    note("the till is killed and started again");
    ++runTotals().restarts;
    SyncEngine::abandonRuns();
    closeEverything();
    freshRegisterState();
    AppScope::setInstance(nullptr);
    delete scope;
    scope = new AppScope;
    AppScope::setInstance(scope);
    using C = AppScope::Creation;
    scope->provide<UserBloc>(C::Lazy, [] { return new UserBloc; });
    scope->provide<CartExistsBloc>(C::Lazy, [] { return new CartExistsBloc; });
    scope->provide<GetCartBloc>(C::Lazy, [] { return new GetCartBloc; });
    scope->provide<TotalCartBloc>(C::Lazy, [] { return new TotalCartBloc; });
    scope->provide<CategoryBloc>(C::Lazy, [] {
      return new CategoryBloc(std::make_unique<CategoryRepositoryDatabaseCache>(&DbHelper::instance().database()));
    });
    scope->provide<SaleTypeCubit>(C::Lazy, [] { return new SaleTypeCubit; });
    BinaryMessenger* platform = &messenger;
    scope->provide<FindPrinterBloc>(C::Lazy, [platform] { return new FindPrinterBloc(DbHelper::instance().database(), platform); });
    scope->provide<AuthenticationBloc>(C::Lazy, [] { return new AuthenticationBloc; });
    PopUpPayment::install();
    // The killed till's own run may still wait on a request it sent: a real kill ended it; here it
    // ends as the request goes silent (on the fake clock), and then the launch's run has its turn.
    for (int i = 0; i < 200 && SyncEngine::runsUnderWay() > 0; ++i) {
      (void)QTest::qWaitFor([] { return SyncEngine::runsUnderWay() == 0; }, 5);
      if (i % 10 == 9) clock.advance(ApiProvider::kSilenceTimeoutMs);
    }
    // The launch opens the database, which puts the orders the killed till left "syncing" back
    // in the outbox (the file stays open here, so that step is taken by hand).
    std::function<int(tables::Session&)> recover = [](tables::Session& s) { return OrderRecords::recoverInterruptedSends(s); };
    waitTask(tdb().transaction<int>(std::move(recover)));
    const auto settled = std::make_shared<bool>(false);
    QCoro::Task<void> launch = [](std::shared_ptr<bool> done) -> QCoro::Task<void> {
      co_await CardSaleRecorder::settleAtLaunch();
      *done = true;
    }(settled);
    for (int i = 0; i < 200 && !*settled; ++i) {
      QTest::qWait(5);
      if (i % 10 == 9) clock.advance(ApiProvider::kSilenceTimeoutMs);
    }
    if (!*settled) broke("the card sales' run at launch never ended");
    else waitTask(std::move(launch));
    openRegister();
  }
  // A kill in the middle of an action, now and then.
  bool killNow(const char* where) {
    if (!chance(0.08)) return false;
    note(std::string("  killed ") + where);
    killAndRestart();
    return true;
  }

  // The back office fails at random: 500, the reply lost after the record was stored, no reply;
  // a card sale's cancel, a void and a refund lose their reply after the server took them. (A
  // start that loses its reply is drawn by chargeOn, which follows what the terminal took.)
  void setFaults(quint32 seed) {
    server.setFaults({.serverError = 0.08, .stall = 0.03, .lostAfterStore = 0.08, .seed = seed,
                      .paths = {QStringLiteral("checkout"), QStringLiteral("order/settle")},
                      .lostAfterStorePaths = {QStringLiteral("valor/sale/cancel"), QStringLiteral("order/void"),
                                              QStringLiteral("order/refund")}});
  }
  static bool signOutWhileFailing() { return qEnvironmentVariableIsSet("QM_SERVICE_SIGNOUT_FAULTS"); }

  // The back office keeps its answers to orders and settlements for a few actions.
  void slowServer() {
    slowFor_ = 1 + below(4);
    note("the back office is slow for " + std::to_string(slowFor_) + " action(s)");
    server.hold(QStringLiteral("checkout"));
    server.hold(QStringLiteral("order/settle"));
  }
  // The back office takes the money posts of one route and answers them with a redirect (301, 302
  // or 303) for a few actions: each is a lost answer to the till.
  void redirectingServer() {
    static const char* const paths[] = {"checkout", "order/settle", "order/void", "order/refund"};
    redirectPath_ = QString::fromLatin1(paths[below(4)]);
    const int status = 301 + below(3);
    redirectFor_ = 1 + below(3);
    note("the back office answers " + redirectPath_.toStdString() + " with a " + std::to_string(status) + " redirect for " +
         std::to_string(redirectFor_) + " action(s)");
    server.redirectAnswersOf(redirectPath_, status, server.url(QStringLiteral("moved")));
  }
  void releaseSlow() {
    slowFor_ = 0;
    server.release(QStringLiteral("checkout"));
    server.release(QStringLiteral("order/settle"));
    settle(10);
  }

  // ---- actions of their own random stream
  //
  // After its action a step may take one of these; they and the terminal's plans for what they ask
  // draw from the side stream, so the actions the fixed seeds were picked for keep their draws.
  // Each leaves the register as an action of the main stream would.
  struct SideDraws {
    explicit SideDraws(ServiceRun* run) : run(run), was(std::exchange(run->draws_, &run->side_)) {}
    ~SideDraws() { run->draws_ = was; }
    ServiceRun* run;
    std::mt19937* was;
  };
  void sideAct() {
    SideDraws side(this);
    readShortfallBoxes();  // a box a main action brought up
    if (broken_) return;
    std::vector<std::pair<int, std::function<void()>>> menu;
    menu.push_back({40, [] {}});  // most steps take none
    const bool empty = registerEmpty();
    const SaleTypeState type = SaleTypeCubit::current;
    const bool ringable = !empty && !activeSubCheck &&
                          (type.type == SaleType::toGo || (type.type == SaleType::dineIn && type.tableNo && !tableSold(*type.tableNo)));
    if (ringable) menu.push_back({5, [this] { ringChoiceLine(); }});
    if (!askedChoiceLines().empty()) menu.push_back({14, [this] { editAskedLine(); }});
    if (lateForLessOnRegister()) menu.push_back({14, [this] { checkStatusFindsLess(); }});
    if (redirectFor_ == 0) menu.push_back({2, [this] { redirectingNowhere(); }});
    if (empty && !heldForPickup().empty()) menu.push_back({5, [this] { reworkHeldOrder(); }});
    int draw = below([&] { int w = 0; for (const auto& m : menu) w += m.first; return w; }());
    const bool toGo = toGoOnRegister();
    const QString before = cartKey();
    for (const auto& [w, f] : menu) {
      if (draw < w) {
        f();
        if (!broken_ && toGo && toGoOnRegister()) {
          settleRegister();
          cartMoved(before);
        }
        return;
      }
      draw -= w;
    }
  }

  // A product with a choice: Smoothie in two sizes, or Melt with an add-on (ids the menu's tiles
  // do not use).
  static ProductModel choiceProduct(bool sized) {
    ProductModel p;
    p.id = sized ? 41 : 42;
    p.maincateid = 1;
    p.maincatename = QStringLiteral("Drinks");
    p.menuName = QString::fromLatin1(sized ? "Smoothie" : "Melt");
    p.menuPrice = sized ? 4.0 : 3.0;
    p.showItemPrice = p.menuPrice;
    p.tax = 8.875;
    p.taxable = true;
    if (sized) {
      ProductSize regular;
      regular.menuSliceId = QStringLiteral("1");
      regular.menuSliceName = QStringLiteral("Regular");
      regular.menuSlicePrice = 4.0;
      ProductSize large = regular;
      large.menuSliceId = QStringLiteral("2");
      large.menuSliceName = QStringLiteral("Large");
      large.menuSlicePrice = 6.0;
      p.productSizes = {regular, large};
    } else {
      Child cheese;
      cheese.menuaddonsId = 501;
      cheese.menuaddonsAddonsname = QStringLiteral("Extra cheese");
      cheese.menuaddonsPrice = 1.0;
      cheese.menuaddonsAddonscount = 1;
      ProductAddon extras;
      extras.menuaddonsAddonsname = QStringLiteral("Extras");
      extras.menuaddonsId = 50;
      extras.childs = QList<Child>{cheese};
      p.productAddons = {extras};
    }
    return p;
  }
  // A Smoothie (of a size) or a Melt (with its cheese or without) rung through its dialog.
  void ringChoiceLine() {
    const bool sized = chance(0.5);
    const bool other = chance(0.5);  // Large, or the cheese ticked
    note(std::string("a ") + (sized ? (other ? "Large Smoothie" : "Smoothie") : (other ? "Melt with cheese" : "Melt")) + " rung");
    const QString before = registerCartJson;
    QPointer<DetailProduct> dialog = DetailProduct::openForProduct(window, choiceProduct(sized), 1);
    if (!dialog) return note("  no dialog");
    if (sized && other) dialog->sizes()->choose(1);
    if (!sized && other)
      for (ChildCard* card : dialog->findChildren<ChildCard*>()) card->checkBox()->setChecked(true);
    dialog->mainButton()->click();
    pump([&] { return registerCartJson != before || !snack().isEmpty(); }, 60);
    delete dialog.data();
    settleRegister();
    if (registerCartJson == before) {
      ++runTotals().refusals;
      note("  not taken: " + snack().toStdString());
    }
    rememberTableTotal();
  }

  // A line as a card sale was asked for it: all but its quantity.
  struct AskedLine {
    QString sale;  // the terminal's request id; empty for a start without an answer
    QString key;
    QString name;
    double price = 0;
    qint64 sizeId = 0;
    QString addons;
    static AskedLine of(const QString& sale, const CartItem& l) { return {sale, l.cartKey, l.name, l.price, l.sizeId, l.addonSignature()}; }
    bool sameAs(const CartItem& l) const {
      return l.cartKey == key && l.name == name && std::abs(l.price - price) < 1e-9 && l.sizeId == sizeId && l.addonSignature() == addons;
    }
    std::string text() const {
      return name.toStdString() + " (size " + std::to_string(sizeId) + ", add-ons [" + addons.left(60).toStdString() + "], " + money(cents(price)) + ")";
    }
  };
  // The card sales that may still charge for the register's cart (a to-go cart, a table's check or
  // a part of it, a caller's order), with the cart each was asked for.
  std::vector<std::pair<QString, QString>> askedCartsOnRegister() {
    std::vector<std::pair<QString, QString>> out;
    const SaleTypeState type = SaleTypeCubit::current;
    if (registerEmpty()) return out;
    const QString key = cartKey();
    for (const LostStart& l : lostStarts_)
      if (mayCharge(l) && l.asked.key == key) out.emplace_back(l.reqTxnId, l.asked.cart);
    const CheckDue::Subject subject = CheckDue::Subject::onRegister(SaleSource::current());
    for (const CardSale& sale : waitTask(CardSaleBook(tdb()).all())) {
      const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
      if (!c) continue;
      const bool table = type.type == SaleType::dineIn && type.diningCheckId &&
                         (c->source.saleType.diningCheckId == type.diningCheckId || c->source.subCheckTableId == type.diningCheckId);
      const bool phone = type.type == SaleType::phone && type.phoneOrderId && c->source.saleType.phoneOrderId == type.phoneOrderId;
      if (table || phone || (toGoOnRegister() && CheckDue::sameCart(sale, subject))) out.emplace_back(sale.reqTxnId, c->cart);
    }
    return out;
  }
  // The register's lines with a size or an add-on to choose that such a sale was asked for, as asked.
  std::vector<AskedLine> askedChoiceLines() {
    std::vector<AskedLine> out;
    const QList<CartItem> now = readCartText(registerCartJson);
    for (const auto& [sale, cart] : askedCartsOnRegister())
      for (const CartItem& asked : readCartText(cart)) {
        if (asked.name != QLatin1String("Smoothie") && asked.name != QLatin1String("Melt")) continue;
        const AskedLine line = AskedLine::of(sale, asked);
        if (std::any_of(now.begin(), now.end(), [&](const CartItem& l) { return line.sameAs(l); })) out.push_back(line);
      }
    return out;
  }
  // An asked line's size or add-on changed on its edit dialog: refused, the line stays as asked.
  void editAskedLine() {
    const std::vector<AskedLine> asked = askedChoiceLines();
    if (asked.empty()) return;
    const AskedLine line = asked[size_t(below(int(asked.size())))];
    const QList<CartItem> now = readCartText(registerCartJson);
    const auto it = std::find_if(now.begin(), now.end(), [&](const CartItem& l) { return line.sameAs(l); });
    const bool sized = line.name == QLatin1String("Smoothie");
    note(describeRegister() + ": the " + line.text() + " line, asked of a card sale that may still charge, edited by " +
         (sized ? "size" : "add-on"));
    const QString before = registerCartJson;
    QPointer<DetailProduct> dialog = DetailProduct::openForLine(window, *it);
    if (!dialog) return note("  no edit dialog");
    if (sized) dialog->sizes()->choose(line.sizeId == 2 ? 0 : 1);
    else
      for (ChildCard* card : dialog->findChildren<ChildCard*>()) card->checkBox()->setChecked(!card->checkBox()->isChecked());
    dialog->mainButton()->click();
    pump([&] { return !snack().isEmpty() || !dialog || !dialog->isVisible(); }, 60);
    delete dialog.data();
    settleRegister();
    settle(10);
    settleRegister();
    const QList<CartItem> after = readCartText(registerCartJson);
    if (!std::any_of(after.begin(), after.end(), [&](const CartItem& l) { return line.sameAs(l) && l.quantity >= it->quantity; }))
      return broke("an edit of the " + line.text() + " line of " + describeRegister() +
                   " was taken while a card sale asked for it may still charge: the register holds " +
                   registerCartJson.left(240).toStdString());
    ++runTotals().refusals;
    note("  put back: " + snack().toStdString());
    if (!line.sale.isEmpty()) editedAsked_.push_back(line);
  }

  // A late sale approved for less, of the register's cart, still without a final status.
  std::optional<QString> lateForLessOnRegisterId() {
    if (registerEmpty() || activeSubCheck) return std::nullopt;
    for (const auto& [sale, cart] : askedCartsOnRegister()) {
      if (sale.isEmpty()) continue;
      for (qsizetype i = 0; i < terminal.sales().size() && size_t(i) < asked_.size(); ++i)
        if (terminal.sales()[i].reqTxnId == sale && terminal.sales()[i].state == QLatin1String("pending") && asked_[size_t(i)].partial)
          return sale;
    }
    return std::nullopt;
  }
  bool lateForLessOnRegister() { return lateForLessOnRegisterId().has_value(); }
  // The terminal approves the sale for less; PAY, and the payment screen's "Check status" finds it.
  void checkStatusFindsLess() {
    const std::optional<QString> id = lateForLessOnRegisterId();
    if (!id) return;
    if (const auto l = std::find(late_.begin(), late_.end(), *id); l != late_.end()) late_.erase(l);
    note("the terminal approves late sale " + id->toStdString() + " for less; " + describeRegister() + ": PAY, Check status");
    terminal.finish(*id, Outcome::approve);
    const int seenBefore = shortfallsRead_;
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    if (!screen) {
      note("  no payment screen: " + snack().toStdString());
    } else {
      pump([&] { return !screen || !screen->busy() || shortfallBox(); }, 100);
      auto* check = screen ? screen->findChild<QPushButton*>(QStringLiteral("checkCardSale")) : nullptr;
      if (!shortfallBox() && check && check->isVisible() && check->isEnabled()) check->click();
    }
    pumpUntilCome([&] { return shortfallBox() != nullptr; }, 100, 5000);
    readShortfallBoxes();
    if (broken_) return;
    if (shortfallsRead_ == seenBefore && terminal.find(*id)->state == QLatin1String("approved")) {
      // recorded, for less than asked: the till must say so
      const ValorTerminal::Sale* s = terminal.find(*id);
      if (s->approvedAmount < s->amount)
        return broke("the payment screen recorded late sale " + id->toStdString() + " approved for " + money(cents(s->approvedAmount)) +
                     " of " + money(cents(s->amount)) + " without the \"Card approved for less\" box");
    }
    finishScreen(screen);
  }
  QMessageBox* shortfallBox() const {
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QMessageBox* m : top->findChildren<QMessageBox*>(QStringLiteral("lateShortfall")))
        if (m->isVisible()) return m;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMessageBox*>(top); m && m->isVisible() && m->objectName() == QLatin1String("lateShortfall")) return m;
    return nullptr;
  }
  // Each "Card approved for less" box shown: the due it names is what Open Checks lists for its
  // invoice; read (OK), it goes.
  void readShortfallBoxes() {
    for (int n = 0; n < 8; ++n) {
      QPointer<QMessageBox> box = shortfallBox();
      if (!box) return;
      ++shortfallsRead_;
      const QString text = box->text();
      const QString info = box->informativeText();
      note("  \"Card approved for less\": " + text.toStdString());
      const QRegularExpressionMatch due = QRegularExpression(QStringLiteral("\\$([0-9,]+\\.[0-9]{2}) is still due")).match(text);
      const QRegularExpressionMatch invoice = QRegularExpression(QStringLiteral("invoice #([0-9]+)")).match(info);
      if (!due.hasMatch() || !invoice.hasMatch())
        return broke("the \"Card approved for less\" box names no due or no invoice: " + text.toStdString() + " / " + info.toStdString());
      const qint64 named = cents(due.captured(1).remove(QLatin1Char(',')).toDouble());
      if (named > 0) {
        bool listed = false;
        std::string seen;
        openChecks();
        for (const OrderTableData& row : checksScreen->shownRows()) {
          if (QString::number(row.invoiceNo) != invoice.captured(1)) continue;
          seen = money(cents(CheckDue::owed(row)));
          listed = cents(CheckDue::owed(row)) == named;
        }
        delete checksScreen.data();
        if (!listed)
          return broke("the \"Card approved for less\" box names " + money(named) + " due on invoice #" + invoice.captured(1).toStdString() +
                       ", but Open Checks " + (seen.empty() ? std::string("does not list it") : "lists it at " + seen));
      }
      QPushButton* read = box ? box->findChild<QPushButton*>(QStringLiteral("shortfallRead")) : nullptr;
      if (!read) return broke("the \"Card approved for less\" box has no OK");
      read->click();
      pump([&] { return !box || !box->isVisible(); }, 20);
      if (box && box->isVisible()) return broke("the \"Card approved for less\" box stays after OK");
    }
  }

  // The back office takes the money posts of one route and answers them with a 307 or 308 to an
  // address of its own that has no such route: a 404, or a refusal (400, 409, 422) of what is there.
  void redirectingNowhere() {
    static const char* const paths[] = {"checkout", "order/settle", "order/void", "order/refund"};
    static const int refusals[] = {404, 400, 409, 422};
    redirectPath_ = QString::fromLatin1(paths[below(4)]);
    const int status = 307 + below(2);
    const int there = refusals[below(4)];
    redirectFor_ = 1 + below(3);
    const QString to = there == 404 ? QStringLiteral("gone/nothing") : QStringLiteral("gone/%1").arg(there);
    if (there != 404)
      server.route(to, [there](const FakeBackOffice::Request&) {
        return FakeBackOffice::Reply::json({{"message", "Invalid request"}}, there);
      });
    note("the back office answers " + redirectPath_.toStdString() + " with a " + std::to_string(status) + " to " + to.toStdString() +
         " (" + std::to_string(there) + ") for " + std::to_string(redirectFor_) + " action(s)");
    ++redirectsNowhere_;
    server.redirectAnswersOf(redirectPath_, status, server.url(to));
  }

  // A held phone order resumed and held again with fewer lines, or paid by EBT Food.
  void reworkHeldOrder() {
    const std::vector<std::pair<QString, qint64>> held = heldForPickup();
    if (held.empty() || !registerEmpty()) return;
    const QString name = held[size_t(below(int(held.size())))].first;
    const bool smaller = chance(0.5);
    note(name.toStdString() + "'s held order resumed to be " + (smaller ? "held again smaller" : "paid by EBT Food"));
    const auto stillHeld = [&] {
      for (const PhoneOrderTableData& p : waitTask(tdb().select(tdb().phoneOrderTable).get()))
        if (p.customerName == name) return true;
      return false;
    };
    if (!pickOnSheet<PhonePickerSheet>(2, "PhonePickerSheet", name, stillHeld)) return;
    if (!pump([&] { return SaleTypeCubit::current.type == SaleType::phone && SaleTypeCubit::current.customerName == name; }, 100))
      return note("  not resumed: " + snack().toStdString());
    settle(20);
    if (smaller) {
      const QString cart = registerCartJson;
      const QList<CartItem> lines = readCartText(cart);
      if (!lines.isEmpty() && (lines.size() > 1 || lines.front().quantity > 1)) {
        const CartItem& line = lines[below(int(lines.size()))];
        QPointer<DetailProduct> edit = DetailProduct::openForLine(window, line);
        if (edit && line.quantity > 1) {
          note("  one " + line.name.toStdString() + " fewer");
          edit->quantityStepper()->setValue(int(line.quantity) - 1);
          edit->mainButton()->click();
        } else if (edit) {
          note("  the " + line.name.toStdString() + " line taken off");
          edit->deleteButton()->click();
        }
        pump([&] { return registerCartJson != cart || !snack().isEmpty(); }, 60);
        delete edit.data();
        settleRegister();
        if (registerCartJson == cart) note("  the order stays as it was: " + snack().toStdString());
      }
      holdForPickup();
      return;
    }
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    if (!screen) {
      ++runTotals().refusals;
      return note("  no payment screen: " + snack().toStdString());
    }
    pump([&] { return !screen || (!screen->busy() && (screen->dueOfTender() > 0 || screen->isPaid())); }, 100);
    if (screen && !screen->isPaid() && screen->ebtOffered()) {
      screen->chooseTender(QStringLiteral("ebt"));
      chargeOn(screen, screen->findChild<QPushButton*>(QStringLiteral("ebtFood")), true, "EBT Food");
      if (screen && screen->partlyPaid() && !screen->isPaid()) {
        note("  the rest in cash");
        screen->chooseTender(QStringLiteral("cash"));
        payCashOn(screen);
      }
    } else if (screen && !screen->isPaid()) {
      note("  EBT not offered");
    }
    finishScreen(screen);
  }

  // A line edited while asked of a card sale is recorded as it was asked, once that sale is.
  void checkEditedAsked() {
    for (auto e = editedAsked_.begin(); e != editedAsked_.end();) {
      const ValorTerminal::Sale* sale = terminal.find(e->sale);
      if (!sale || sale->state == QLatin1String("declined") || sale->state == QLatin1String("cancelled")) {
        e = editedAsked_.erase(e);
        continue;
      }
      const OrderTableData* recorded = nullptr;
      for (const auto& [client, row] : ledger_) {
        const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
        if (sale->state == QLatin1String("approved") && payload.is_object() &&
            payload.value("transaction_id", std::string()) == sale->transactionId.toStdString())
          recorded = &row;
      }
      if (!recorded) {
        ++e;
        continue;
      }
      const QList<CartItem> paid = readCartText(recorded->order);
      if (!std::any_of(paid.begin(), paid.end(), [&](const CartItem& l) { return e->sameAs(l); }))
        return broke("invoice " + std::to_string(recorded->invoiceNo) + " recorded the late card sale " + e->sale.toStdString() +
                     " without the " + e->text() + " line as it was asked: " + recorded->order.left(240).toStdString());
      for (const CartItem& l : paid)
        if (l.cartKey == e->key && !e->sameAs(l))
          return broke("invoice " + std::to_string(recorded->invoiceNo) + " recorded the late card sale " + e->sale.toStdString() +
                       " with the " + e->text() + " line as edited after it was asked");
      e = editedAsked_.erase(e);
    }
  }

  // At the day's end, the server well and everything sent: the sales report (the order history's
  // summary) and the tips report are the back office's, tender by tender, and each sale the till
  // lists has the server's status. A sale the back office has is never kept refused at the till.
  void checkAgainstBackOffice() {
    for (const auto& [client, row] : ledger_)
      if (row.syncStatus == QLatin1String("rejected") && desk.find(client))
        return broke("invoice " + std::to_string(row.invoiceNo) + " is kept refused at the till (" + row.lastError.value_or(QString()).toStdString() +
                     ") though the back office holds it" + (redirectsNowhere_ ? " (posts were redirected to routes that do not exist)" : ""));
    std::vector<UnifiedOrder> server;
    qint64 serverTips = 0;
    for (const Json& o : history_->list(desk)) {
      server.push_back(UnifiedOrder::fromServer(o));
      // a sale of one tender took its total less what a cash price took off (the checkout carries it)
      UnifiedOrder& u = server.back();
      const OrderDesk::Order* sent = u.clientOrderId ? desk.find(*u.clientOrderId) : nullptr;
      if (!u.isOpen() && u.tenders.empty() && sent && sent->body.contains("cash_discount") && sent->body["cash_discount"].is_string())
        u.paid = u.total - QString::fromStdString(sent->body["cash_discount"].get<std::string>()).toDouble();
      if (o.value("pos_status", "active") != "active") continue;
      if (o.value("payment_type", "") == "open" || o.value("pay_status", "paid") == "open") continue;
      const Json tip = o.value("staff_tip", Json(0));
      serverTips += cents(tip.is_string() ? QString::fromStdString(tip.get<std::string>()).toDouble() : tip.is_number() ? tip.get<double>() : 0.0);
    }
    const OrdersSummary theirs = OrdersSummary::of(server);
    delete historyScreen.data();
    historyScreen = new OrdersHistoryScreen(tdb(), std::nullopt);
    historyScreen->resize(1280, 720);
    historyScreen->show();
    const auto loaded = [&] {
      return historyScreen->cubit()->serverReads() > 0 && std::holds_alternative<OrdersHistoryLoaded>(historyScreen->cubit()->state());
    };
    pumpUntilCome(loaded, 100);
    if (!loaded()) return broke("the order history never loaded at the day's end");
    const OrdersHistoryLoaded shown = std::get<OrdersHistoryLoaded>(historyScreen->cubit()->state());
    delete historyScreen.data();
    OrdersSummary ours = shown.summary;
    // a sale voided before it ever reached the server is withdrawn: nothing is sent for it, and
    // only the till lists it voided
    for (const UnifiedOrder& o : shown.orders)
      if (o.localId && !o.serverOrderId && o.posStatus == QLatin1String("voided") && o.syncStatus == OrderSync::synced &&
          o.clientOrderId && !desk.find(*o.clientOrderId))
        --ours.voided;
    const auto line = [](const OrdersSummary& s) {
      return "card " + money(cents(s.card)) + ", cash " + money(cents(s.cash)) + ", other " + money(cents(s.other)) + ", net " +
             money(cents(s.netSales)) + ", " + std::to_string(s.voided) + " voided, " + std::to_string(s.refunded) + " refunded";
    };
    if (cents(ours.card) != cents(theirs.card) || cents(ours.cash) != cents(theirs.cash) || cents(ours.other) != cents(theirs.other) ||
        cents(ours.netSales) != cents(theirs.netSales) || ours.voided != theirs.voided || ours.refunded != theirs.refunded) {
      // the sales that differ, as each reads them
      const auto sale = [](const UnifiedOrder& o) {
        std::string t = o.invoiceLabel.toStdString() + " " + o.posStatus.toStdString() + "/" + o.payStatus.toStdString() + " " +
                        o.paymentType.value_or(QString()).toStdString() + " total " + money(cents(o.total)) + " paid " + money(cents(o.paid));
        for (const OrderTender& x : o.tenders) t += " " + x.paymentType.toStdString() + " " + money(cents(x.amount));
        return t;
      };
      std::string differ;
      for (const UnifiedOrder& o : shown.orders) {
        const auto there = std::find_if(server.begin(), server.end(), [&](const UnifiedOrder& x) { return x.clientOrderId == o.clientOrderId; });
        if (there == server.end()) differ += "; till only: " + sale(o);
        else if (!(OrdersSummary::of({o}) == OrdersSummary::of({*there}))) differ += "; till " + sale(o) + " / back office " + sale(*there);
      }
      for (const UnifiedOrder& x : server)
        if (std::none_of(shown.orders.begin(), shown.orders.end(), [&](const UnifiedOrder& o) { return x.clientOrderId == o.clientOrderId; }))
          differ += "; back office only: " + sale(x);
      return broke("the till's sales report is not the back office's: till " + line(ours) + "; back office " + line(theirs) + differ);
    }
    for (const UnifiedOrder& o : shown.orders) {
      if (!o.serverOrderId || !o.clientOrderId || !desk.find(*o.clientOrderId)) continue;
      const QString there = history_->statusOf(*o.serverOrderId);
      if (o.posStatus != there)
        return broke("the sales report lists " + o.invoiceLabel.toStdString() + " " + o.posStatus.toStdString() + "; the back office holds it " +
                     there.toStdString());
    }
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(0), to = clock.now().addYears(1);
    qint64 reported = 0;
    for (const TipReportRow& r : waitTask(TipReportRepository(tdb()).byStaff(from, to))) reported += cents(r.totalTips());
    if (reported != serverTips) {
      std::string rows;
      for (const OrderTableData& row : waitTask(OrderRecords(tdb()).tipsInPeriod(from, to))) {
        rows += "; till invoice " + std::to_string(row.invoiceNo) + " tip " + money(cents(row.tipAmount)) + " " + row.payStatus.toStdString();
        if (const std::optional<Json> there = row.clientOrderId ? history_->find(desk, Json{{"client_order_id", row.clientOrderId->toStdString()}}) : std::nullopt) {
          for (const Json& o : history_->list(desk))
            if (o.value("orderid", Json()) == (*there)["orderid"])
              rows += " / back office " + o.value("pos_status", std::string("active")) + " " + o.value("pay_status", std::string("paid")) + " " +
                      o.value("payment_type", std::string()) + " staff_tip " + o.value("staff_tip", Json(0)).dump();
        } else {
          rows += " / not on the back office";
        }
      }
      return broke("the tips report counts " + money(reported) + " of tips; the back office's paid sales hold " + money(serverTips) + rows);
    }
  }

  // ---- the invariants

  struct Figures {
    qint64 recorded = 0;       // every tender recorded, in all rows
    qint64 recordedCard = 0;
    qint64 recordedCash = 0;
    qint64 recordedOther = 0;  // open checks paid in part: the tender is not named
    qint64 charged = 0;        // approved by the terminal, its sale no longer in the book
    qint64 chargedApart = 0;   // approved, still in the book (not recorded yet)
    int withoutFinal = 0;      // no final status, in the book
  };

  static std::vector<OrderTender> tendersOf(const OrderTableData& row) {
    std::vector<OrderTender> tenders = OrderTenders::ofPayload(row.payloadJson);
    if (tenders.empty() && row.paid > 0) tenders.push_back({row.paymentType.value_or(QString()), row.paid});
    return tenders;
  }
  // What a cash price took off the row's total.
  static qint64 cashDiscountOf(const OrderTableData& row) {
    const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
    if (!payload.is_object() || !payload.contains("cash_discount") || !payload["cash_discount"].is_string()) return 0;
    return cents(QString::fromStdString(payload["cash_discount"].get<std::string>()).toDouble());
  }
  static bool isEbt(const OrderTableData& row) {
    if (row.paymentType == QLatin1String("ebt")) return true;
    for (const OrderTender& t : tendersOf(row))
      if (t.paymentType == QLatin1String("ebt")) return true;
    return false;
  }
  static bool isCard(const QString& type) { return type == QLatin1String("valor") || type == QLatin1String("card"); }
  static bool isCash(const QString& type) { return type == QLatin1String("cash") || type == QLatin1String("cod"); }

  // What the till keeps out of its tables: the card sales of its book and of the recovery files,
  // and the order rows of those files (a sale recorded, then moved to a file by sign-out or
  // another account's sign-in before a check saw it, is recorded all the same), with the account
  // each file is for.
  struct Kept {
    std::set<QString> cardSales;
    int unanswered = 0;  // sales whose start got no answer
    std::vector<std::pair<OrderTableData, int>> filedRows;
  };
  Kept kept() {
    Kept out;
    for (const CardSale& sale : waitTask(CardSaleBook(tdb()).all())) {
      addSale(out.cardSales, sale);
      if (sale.unanswered) ++out.unanswered;
    }
    filedIn(out);
    return out;
  }
  // A kept sale by its key, and by the terminal's request id where that is not the key.
  static void addSale(std::set<QString>& to, const CardSale& sale) {
    to.insert(sale.reqTxnId);
    const Json json = sale.toJson();
    if (json.contains("terminal_id") && json["terminal_id"].is_string())
      to.insert(QString::fromStdString(json["terminal_id"].get<std::string>()));
  }
  // The recovery files' part of what the till keeps.
  void filedIn(Kept& out) {
    const QDir documents(AppFolders::documentsDir());
    for (const QString& f : documents.entryList({SessionCleanup::recoveryFilePrefix + QStringLiteral("*.json")}, QDir::Files)) {
      QString digest;
      const std::optional<Json> content = SessionCleanup::readRecoveryFile(documents.filePath(f), nullptr, &digest);
      if (!content) continue;
      // a file read back, in the moment before its removal: its rows are in the tables already
      const QString mark = SessionCleanup::recoveryReadPrefix + f + QLatin1Char('_') + digest;
      if (waitTask(tdb().select(tdb().settingTable).where(tdb().settingTable.name.equals(mark)).count()) > 0) continue;
      int account = account_;
      const std::string owner = content->value("account", Json()).is_string() ? (*content)["account"].get<std::string>() : "";
      for (int a = 0; a < 2; ++a)
        if (owner.ends_with(std::string(" ") + kAccounts[a])) account = a;
      const auto list = [&content](const char* key) {
        return content->contains(key) && (*content)[key].is_array() ? (*content)[key] : Json::array();
      };
      const auto file = [&](const Json& row) {
        if (!row.is_object()) return;
        out.filedRows.emplace_back(OrderTableData{}.copyWith(tables::companionFromJson<OrderTableCompanion>(row)), account);
      };
      for (const Json& row : list("order_table")) file(row);
      for (const char* key : {"order_settle", "card_sale"})
        for (const Json& item : list(key))
          if (item.is_object() && item.contains("order")) file(item["order"]);
      for (const Json& item : list("card_sale")) {
        if (!item.is_object() || !item.contains("sale") || !item["sale"].is_string()) continue;
        if (const std::optional<CardSale> sale = CardSale::fromJson(QString::fromStdString(item["sale"].get<std::string>()))) {
          addSale(out.cardSales, *sale);
          if (sale->unanswered) ++out.unanswered;
        }
      }
    }
  }

  // Every order row the till deletes (sign-out letting a delivered sale go, a row moved to a
  // recovery file) is copied first into a table of the test's own in the till's database (kept
  // through restarts): a sale recorded and let go within one action is still seen as recorded.
  // The database may have served an earlier seed in this process: its deleted rows go.
  void keepDeletedRows() {
    waitTask(tdb().transaction<void>([](tables::Session& s) {
      s.execute(QStringLiteral("DROP TRIGGER IF EXISTS \"service_keep_deleted\""));
      s.execute(QStringLiteral("DROP TABLE IF EXISTS \"service_deleted_orders\""));
      s.execute(QStringLiteral("CREATE TABLE \"service_deleted_orders\" AS SELECT * FROM \"order_table\" WHERE 0"));
      s.execute(QStringLiteral("CREATE TRIGGER \"service_keep_deleted\" BEFORE DELETE ON \"order_table\" BEGIN "
                               "INSERT INTO \"service_deleted_orders\" SELECT * FROM \"order_table\" WHERE \"id\" = OLD.\"id\"; END"));
    }));
  }
  // The order rows, those deleted so far and the card-sale book, as one transaction sees them:
  // a sale recorded between two reads would be counted twice, or not at all.
  struct Snapshot {
    std::vector<OrderTableData> rows;
    std::vector<OrderTableData> deleted;
    std::set<QString> book;        // by key, and by the terminal's request id where that is not the key
    int unanswered = 0;            // sales whose start got no answer
    std::set<QString> openTables;  // the numbers of the tables with a dining check
  };
  Snapshot snapshot() {
    AppDatabase* db = &tdb();
    return waitTask(db->transaction<Snapshot>([db](tables::Session& s) {
      Snapshot out;
      out.rows = db->select(db->orderTable).orderBy({db->orderTable.id.asc()}).get(s);
      QStringList columns;
      for (const tables::ColumnSpec& c : OrderTableTable::columnDefs()) columns << tables::quoted(c.sqlName);
      for (const tables::ResultRow& r :
           s.select(QStringLiteral("SELECT %1 FROM \"service_deleted_orders\" ORDER BY rowid").arg(columns.join(QStringLiteral(", "))))) {
        OrderTableData row;
        row.forEachField([&r](int i, auto& field) { tables::fromSql(r.at(size_t(i)), field); });
        out.deleted.push_back(std::move(row));
      }
      for (const SettingTableData& entry :
           db->select(db->settingTable).where(db->settingTable.name.like(CardSaleBook::prefix + QStringLiteral("%"))).get(s))
        if (entry.name.startsWith(CardSaleBook::prefix)) {
          out.book.insert(entry.name.mid(CardSaleBook::prefix.size()));
          const Json sale = Json::parse(entry.value.toStdString(), nullptr, false);
          if (!sale.is_object()) continue;
          if (sale.contains("terminal_id") && sale["terminal_id"].is_string())
            out.book.insert(QString::fromStdString(sale["terminal_id"].get<std::string>()));
          if (sale.value("unanswered", false) == true) ++out.unanswered;
        }
      for (const DiningTableTableData& check : db->select(db->diningTableTable).get(s)) out.openTables.insert(check.tableNo);
      return out;
    }));
  }

  void check() {
    if (broken_) return;
    const Snapshot snap = snapshot();
    Kept filed;
    filed.cardSales = snap.book;
    filedIn(filed);
    // a row in a recovery file is its account's, whenever it was deleted from the table
    for (const auto& [row, account] : filed.filedRows) {
      const QString client = row.clientOrderId.value_or(QString::number(row.id));
      if (!owner_.count(client)) owner_[client] = ownerOf(row, account);
    }
    for (const OrderTableData& row : snap.deleted) {
      const QString client = row.clientOrderId.value_or(QString::number(row.id));
      ledger_[client] = row;
      if (!owner_.count(client)) owner_[client] = ownerOf(row, account_);
    }
    for (const auto& [row, account] : filed.filedRows) ledger_[row.clientOrderId.value_or(QString::number(row.id))] = row;
    const std::vector<OrderTableData>& rows = snap.rows;
    for (const OrderTableData& row : rows) {
      const QString client = row.clientOrderId.value_or(QString::number(row.id));
      ledger_[client] = row;
      if (!owner_.count(client)) owner_[client] = ownerOf(row, account_);
    }
    const std::set<QString>& book = filed.cardSales;
    if (qEnvironmentVariableIsSet("QM_SERVICE_VERBOSE")) {
      // the state each check saw: where a record went missing shows between two of these
      std::string state = "    state: rows";
      for (const OrderTableData& row : rows)
        state += " #" + std::to_string(row.invoiceNo) + "(" + tableOf(row).toStdString() + " " + money(cents(row.paid)) + " " +
                 row.payStatus.toStdString() + ")";
      state += "; deleted " + std::to_string(snap.deleted.size()) + "; filed " + std::to_string(filed.filedRows.size()) + "; book";
      for (const CardSale& sale : waitTask(CardSaleBook(tdb()).all()))
        state += " " + sale.reqTxnId.toStdString() + (sale.approval ? "(approved)" : "");
      state += "; aside";
      for (const CardSale& sale : waitTask(CardSaleBook(tdb()).aside())) state += " " + sale.reqTxnId.toStdString();
      state += "; filed sales";
      for (const QString& id : book) state += " " + id.toStdString();
      state += "; files";
      for (const QString& f : QDir(AppFolders::documentsDir()).entryList({SessionCleanup::recoveryFilePrefix + QStringLiteral("*.json")}, QDir::Files))
        state += " " + f.toStdString();
      state += "; read marks";
      for (const SettingTableData& m :
           waitTask(tdb().select(tdb().settingTable).where(tdb().settingTable.name.like(SessionCleanup::recoveryReadPrefix + QStringLiteral("%"))).get()))
        state += " " + m.name.toStdString();
      state += "; tables";
      for (const auto& [table, check] : tables_)
        if (waitTask(DiningTableRepository().getByTableNo(table))) state += " " + table.toStdString();
      std::printf("%s\n", state.c_str());
      std::fflush(stdout);
    }

    Figures f;
    for (const auto& [client, row] : ledger_) {
      for (const OrderTender& t : tendersOf(row)) {
        f.recorded += cents(t.amount);
        if (isCard(t.paymentType)) f.recordedCard += cents(t.amount);
        else if (isCash(t.paymentType)) f.recordedCash += cents(t.amount);
        else f.recordedOther += cents(t.amount);
      }
    }
    // a sale whose start got no answer is kept in the book without the terminal's request id
    std::set<QString> lost;
    if (snap.unanswered + filed.unanswered > 0)
      for (const LostStart& l : lostStarts_)
        if (!l.reqTxnId.isEmpty()) lost.insert(l.reqTxnId);
    // The terminal holds no sale the till does not follow: each sale without a final status is in
    // the book by its id, or is one of the starts without an answer the book keeps, one for one.
    std::string unfollowed;
    int followedUnanswered = 0;
    for (qsizetype i = 0; i < terminal.sales().size(); ++i) {
      const ValorTerminal::Sale& sale = terminal.sales()[i];
      const bool known = book.count(sale.reqTxnId) || lost.count(sale.reqTxnId);
      // a start whose answer was lost is kept in the book without the terminal's id: counted one
      // for one below
      const bool kept = known || (sale.state == QLatin1String("pending") && snap.unanswered + filed.unanswered > 0);
      if (sale.state == QLatin1String("approved")) {
        (kept ? f.chargedApart : f.charged) += chargedFor(i);
      } else if (sale.state == QLatin1String("pending")) {
        ++f.withoutFinal;
        if (!kept)
          return broke("a card sale without a final status left the card-sale book: " + sale.reqTxnId.toStdString() +
                       " (" + money(cents(sale.amount)) + " asked)");
        if (!book.count(sale.reqTxnId)) {
          ++followedUnanswered;
          unfollowed += " " + sale.reqTxnId.toStdString() + " (" + money(cents(sale.amount)) + " asked)";
        }
      }
    }
    if (followedUnanswered > snap.unanswered + filed.unanswered)
      return broke("the terminal holds " + std::to_string(followedUnanswered) + " sale(s) without a final status that the till knows only as " +
                   std::to_string(snap.unanswered + filed.unanswered) + " start(s) without an answer:" + unfollowed);
    std::ostringstream figures;
    figures << "terminal charged " << money(f.charged) << " (+" << money(f.chargedApart) << " approved, still in the book; "
            << f.withoutFinal << " without a final status), cash taken " << money(cashTaken_) << "; recorded "
            << money(f.recorded) << " (card " << money(f.recordedCard) << ", cash " << money(f.recordedCash)
            << ", unnamed " << money(f.recordedOther) << ")";
    if (f.charged + cashTaken_ != f.recorded)
      return broke("money charged by the terminal plus cash taken is not what the till recorded: " + figures.str());

    // each row: never more than it owes; closed exactly when its tenders (and a cash price's
    // discount) cover it
    for (const auto& [client, row] : ledger_) {
      qint64 taken = 0;
      for (const OrderTender& t : tendersOf(row)) taken += cents(t.amount);
      qint64 off = cashDiscountOf(row);
      // a phone order's check paid on the register at the cash price keeps its discount nowhere
      // on the row: its cash tender, and the cash price's discount of the rest, cover it
      if (off == 0 && row.payStatus == QLatin1String("paid") && taken < cents(row.total) && cashLowered_ > 0) {
        const CashDiscountConfig lowered{true, false, 4, false};
        bool cash = false;
        for (const OrderTender& t : tendersOf(row)) cash = cash || isCash(t.paymentType);
        if (cash && taken + cents(lowered.cashDiscountAmount(row.total - row.tipAmount)) >= cents(row.total)) off = cents(row.total) - taken;
      }
      const std::string who = "invoice " + std::to_string(row.invoiceNo) + " (" + row.paymentType.value_or(QString()).toStdString() +
                              ", total " + money(cents(row.total)) + ")";
      if (taken != cents(row.paid))
        return broke("the tenders of " + who + " add up to " + money(taken) + " but it records paid " + money(cents(row.paid)));
      if (taken + off > cents(row.total))
        return broke("the tenders of " + who + " exceed what it owes: " + money(taken) + (off ? " and " + money(off) + " off" : ""));
      if (row.orderStatus != QLatin1String("active")) continue;
      const bool closed = row.payStatus == QLatin1String("paid");
      if (closed != (taken + off == cents(row.total)))
        return broke(who + " is " + (closed ? "closed" : "open") + " with " + money(taken) + " of " + money(cents(row.total)) +
                     " taken");
    }
    // a phone order's rows never take more than its cart
    std::map<QString, qint64> byCaller;
    std::map<QString, qint64> callerTotal;
    for (const auto& [client, row] : ledger_) {
      const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
      const QString name = payload.is_object() ? QString::fromStdString(payload.value("customer_name", std::string())) : QString();
      if (!callers_.count(name)) continue;
      byCaller[name] += cents(row.paid);
      callerTotal[name] = std::max(callerTotal[name], cents(row.total));
    }
    for (const auto& [name, paid] : byCaller)
      if (paid > callerTotal[name])
        return broke(name.toStdString() + "'s order took " + money(paid) + " in all, more than its cart (" +
                     money(callerTotal[name]) + ")");
    // a table's check: its sales never exceed it, and it is gone exactly when they cover it
    std::map<QString, qint64> byTable;
    std::map<QString, int> partsOf;
    std::set<QString> ebtPaid;  // an EBT sale is charged without the tax of what it paid
    for (const auto& [client, row] : ledger_) {
      const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
      if (!payload.is_object() || !payload.contains("table_no") || !payload["table_no"].is_string()) continue;
      const QString table = QString::fromStdString(payload["table_no"].get<std::string>());
      byTable[table] += cents(row.total) - cents(row.tipAmount);  // a tip is not the check's
      ++partsOf[table];
      if (isEbt(row)) ebtPaid.insert(table);
    }
    for (const auto& [table, check] : tables_) {
      const bool open = snap.openTables.count(table) > 0;
      const qint64 sold = byTable[table];
      const std::string what = "table " + table.toStdString() + " (a check of " + money(check.total) + ", " +
                               std::to_string(partsOf[table]) + " sale(s) of " + money(sold) + ")";
      if (sold > check.total) return broke("the sales of " + what + " exceed the check");
      if (!open && !check.cancelled && sold != check.total && !ebtPaid.count(table))
        return broke(what + " is closed but its sales do not add up to the check");
      if (open && sold == check.total && check.total > 0) return broke(what + " is paid in full but still open");
    }
    checkToGoCart();
    if (broken_) return;
    checkHeldGoodsPaidByTheirSaleOnly(snap.rows);
    if (broken_) return;
    checkAsked();
    if (broken_) return;
    checkLostStarts();
    if (broken_) return;
    checkEditedAsked();
    if (broken_) return;
    if (!settledUnknown_.empty()) {
      std::string rows;
      for (const QString& client : settledUnknown_)
        if (ledger_.count(client))
          rows += " invoice " + std::to_string(ledger_[client].invoiceNo) + " (" + ledger_[client].orderStatus.toStdString() +
                  ", " + ledger_[client].syncStatus.toStdString() + ")";
      return broke("a settlement was sent for an order the server never had:" + (rows.empty() ? std::string(" ?") : rows));
    }
    for (const auto& [client, row] : ledger_) paidSeen_[client] = cents(row.paid);
  }

  // The goods of a card sale that may still charge are never paid by another tender, whatever the
  // till went through meanwhile (a sign-out, another account's sign-in, a kill): while a card sale
  // of a to-go cart stays in the book from one check to the next, no to-go sale of the register
  // is recorded between them. (That cart is on the register again, held; the register has no other
  // to-go cart to take money for.)
  void checkHeldGoodsPaidByTheirSaleOnly(const std::vector<OrderTableData>& rows) {
    std::set<QString> held;
    for (const CardSale& sale : waitTask(CardSaleBook(tdb()).all())) {
      const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
      if (c && !c->source.subCheck && !c->source.saleType.diningCheckId && !c->source.saleType.phoneOrderId &&
          !TotalCartBloc::isEmptyCart(c->cart))
        held.insert(sale.reqTxnId);
    }
    std::set<QString> stillHeld;
    for (const QString& id : held)
      if (heldGoodsSales_.count(id)) stillHeld.insert(id);
    // another account's rows wait for their hand-over: its sales are in the book, not its rows
    const bool handOverDue = waitTask(tdb().select(tdb().settingTable)
                                          .where(tdb().settingTable.name.equals(SessionCleanup::pendingHandOverSetting))
                                          .count()) > 0;
    for (const OrderTableData& row : rows) {
      const QString client = row.clientOrderId.value_or(QString::number(row.id));
      if (!heldGoodsRows_.insert(client).second || stillHeld.empty() || handOverDue) continue;
      const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
      if (!payload.is_object() || payload.value("orderType", std::string()) != "takeaway" ||
          payload.value("order_source", std::string()) != "pos" || !tableOf(row).isEmpty())
        continue;
      std::string tenders;
      for (const OrderTender& t : tendersOf(row)) tenders += " " + t.paymentType.toStdString() + " " + money(cents(t.amount));
      return broke("invoice " + std::to_string(row.invoiceNo) + " took" + tenders + " for a to-go sale while the card sale " +
                   stillHeld.begin()->toStdString() + " of a to-go cart may still charge");
    }
    heldGoodsSales_ = held;
  }

  // A to-go cart keeps the lines a card sale that may still charge was asked for; once such a sale
  // is recorded, the register no longer holds them on top of what was added since (a payment
  // screen still showing that sale paid, before DONE, apart).
  void checkToGoCart() {
    (void)QTest::qWaitFor([&] { return registerIdle(); }, 10000);
    for (const CardSale& sale : bookSalesOfToGoCart()) {
      const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
      if (c && !holds(registerCartJson, SplitCartMath::unitsOfCart(c->cart)))
        return broke("a line of the to-go cart was taken off while its card sale " + sale.reqTxnId.toStdString() +
                     " may still charge: asked for " + c->cart.left(160).toStdString() + ", the register holds " +
                     registerCartJson.left(160).toStdString());
    }
    const auto screenShowsPaid = [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* screen = qobject_cast<PopUpPayment*>(top); screen && screen->isVisible() && screen->isPaid()) return true;
      return false;
    };
    for (qsizetype i = 0; i < terminal.sales().size() && size_t(i) < asked_.size(); ++i) {
      const ValorTerminal::Sale& sale = terminal.sales()[i];
      const Asked& a = asked_[size_t(i)];
      if (sale.state != QLatin1String("approved") || !a.onRegister || a.cartId.isEmpty() || toGoRecorded_.count(sale.reqTxnId))
        continue;
      const OrderTableData* recorded = nullptr;
      for (const auto& [client, row] : ledger_) {
        const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
        if (payload.is_object() && payload.value("transaction_id", std::string()) == sale.transactionId.toStdString() &&
            row.orderStatus == QLatin1String("active"))
          recorded = &row;
      }
      if (!recorded) continue;
      toGoRecorded_.insert(sale.reqTxnId);
      // the register held that very cart when the run last looked: what it held beyond the asked
      // lines was added since
      if (!lastRegister_.toGo || lastRegister_.cartId != a.cartId) continue;
      const SplitCartMath::Units asked = SplitCartMath::unitsOfCart(a.cart);
      const SplitCartMath::Units whole = plus(asked, less(lastRegister_.units, asked));
      const auto paidAgain = [&] { return toGoOnRegister() && holds(registerCartJson, whole) && !screenShowsPaid(); };
      if (paidAgain()) (void)QTest::qWaitFor([&] { return !paidAgain(); }, 5000);
      if (paidAgain())
        return broke("invoice " + std::to_string(recorded->invoiceNo) + " recorded the card sale " + sale.reqTxnId.toStdString() +
                     " of the to-go cart, and the register still holds the lines it paid on top of those added since: " +
                     registerCartJson.left(200).toStdString());
      note("  invoice " + std::to_string(recorded->invoiceNo) + " recorded the to-go cart's card sale " + sale.reqTxnId.toStdString() +
           ": the register holds " + (toGoOnRegister() ? std::to_string(readCartText(registerCartJson).size()) + " line(s) added since"
                                                       : std::string("no to-go cart")));
    }
    lastRegister_ = RegisterSeen{};
    if (toGoOnRegister()) lastRegister_ = RegisterSeen{true, registerCartId(), SplitCartMath::unitsOfCart(registerCartJson)};
  }

  // What the terminal charged for its sale `i`, less the card price's mark-up, which the sale
  // records apart (a card approved for less took no mark-up).
  qint64 chargedFor(qsizetype i) const {
    const ValorTerminal::Sale& sale = terminal.sales()[i];
    const qint64 charged = cents(sale.approvedAmount);
    if (size_t(i) >= asked_.size() || asked_[size_t(i)].partial) return charged;
    return charged - asked_[size_t(i)].markup;
  }

  // Each card sale of the register is recorded at the cart, discount, tax and staff it was asked
  // at, the tip going to whoever rang it; approved in full, it is paid in full.
  void checkAsked() {
    for (const auto& [client, row] : ledger_) {
      const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
      const QString txn = payload.is_object() ? QString::fromStdString(payload.value("transaction_id", std::string())) : QString();
      if (txn.isEmpty()) continue;
      qsizetype i = 0;
      while (i < terminal.sales().size() && terminal.sales()[i].transactionId != txn) ++i;
      if (i == terminal.sales().size() || size_t(i) >= asked_.size() || !asked_[size_t(i)].onRegister) continue;
      const Asked& a = asked_[size_t(i)];
      const std::string who = "invoice " + std::to_string(row.invoiceNo) + " (" + row.paymentType.value_or(QString()).toStdString() +
                              " " + terminal.sales()[i].reqTxnId.toStdString() + ", " + (a.ebt ? "EBT " : "card ") +
                              "asked " + money(a.amount) + " for " +
                              a.key.left(40).toStdString() + ")";
      const auto name = [](const std::optional<qint64>& id, const std::optional<QString>& n) {
        return id ? std::to_string(*id) + " " + n.value_or(QString()).toStdString() : std::string("none");
      };
      if (row.order != a.cart) return broke(who + " is recorded with another cart than it was asked for");
      if (std::abs(row.discountPercent - a.discount) > 1e-9)
        return broke(who + " is recorded at " + std::to_string(row.discountPercent) + "% off; it was asked at " +
                     std::to_string(a.discount) + "% off");
      if (!a.partial && cents(row.tax) != a.tax)
        return broke(who + " is recorded with tax " + money(cents(row.tax)) + "; it was asked with " + money(a.tax));
      const std::optional<qint64> askedStaff = a.staff ? std::optional<qint64>(a.staff->id) : std::nullopt;
      if (row.staffId != askedStaff)
        return broke(who + " is recorded as rung by " + name(row.staffId, row.staffName) + "; it was rung by " +
                     name(askedStaff, a.staff ? std::optional<QString>(a.staff->name) : std::nullopt));
      if (row.tipStaffId != a.payee.id)
        return broke(who + "'s tip " + money(cents(row.tipAmount)) + " is credited to " + name(row.tipStaffId, row.tipStaffName) +
                     "; the sale was rung with the tip going to " + name(a.payee.id, a.payee.name));
      if (!a.partial && row.payStatus != QLatin1String("paid"))
        return broke(who + ", approved in full, is left " + row.payStatus.toStdString() + " with " +
                     money(cents(row.total) - cents(row.paid)) + " due (total " + money(cents(row.total)) + ", tax " +
                     money(cents(row.tax)) + ")");
    }
  }

  // No tender is taken for a cart while a start of its card sale may still charge.
  void checkLostStarts() {
    for (const LostStart& l : lostStarts_) {
      if (l.step >= step_ || !mayCharge(l)) continue;
      for (const auto& [client, row] : ledger_) {
        const auto seen = paidSeen_.find(client);
        if (cents(row.paid) <= (seen == paidSeen_.end() ? 0 : seen->second)) continue;
        const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
        const QString txn = payload.is_object() ? QString::fromStdString(payload.value("transaction_id", std::string())) : QString();
        if (!l.reqTxnId.isEmpty() && terminal.find(l.reqTxnId) && txn == terminal.find(l.reqTxnId)->transactionId) continue;
        if (l.otherChecks.count(client)) continue;
        const QString table = tableOf(row);
        const QString caller = payload.is_object() ? QString::fromStdString(payload.value("customer_name", std::string())) : QString();
        const QString key = !table.isEmpty() ? QStringLiteral("table ") + table
                            : callers_.count(caller) ? caller
                                                     : QStringLiteral("to go ") + row.order;
        if (key != l.asked.key) continue;
        return broke("invoice " + std::to_string(row.invoiceNo) + " took " + money(cents(row.paid) - (seen == paidSeen_.end() ? 0 : seen->second)) +
                     " (" + row.paymentType.value_or(QString()).toStdString() + ") for " + l.what +
                     " while the start of that card sale may still charge (" +
                     (l.queued ? std::string("the back office holds it") : "the terminal's sale " + l.reqTxnId.toStdString() + " " +
                                                                              terminal.find(l.reqTxnId)->state.toStdString()) +
                     ")");
      }
    }
  }

  // The day's end: the last open checks paid in cash on Open Checks, the outboxes emptied with
  // the server well; then the report, and every record on the server once.
  void endOfDay() {
    note("end of the day");
    closeStrayDialogs();
    if (slowFor_ > 0) releaseSlow();
    server.clearFaults();
    redirectFor_ = 0;
    // each account that signed in closes its own day
    const int last = account_;
    for (const int account : {1 - last, last}) {
      if (account != account_) {
        if (!everSignedIn_.count(account)) continue;
        signOutAndIn(account);
        if (broken_) return;
      }
      awaitSignInsCardSales();
      for (int i = 0; i < 8 && !broken_; ++i) {
        const std::vector<OrderTableData> open = waitTask(CheckOutRepository().openChecks());
        if (open.empty()) break;
        settleOnOpenChecks();
        check();
      }
      if (broken_) return;
      drainOutboxes();
      check();
      if (broken_) return;
      const std::vector<SettingTableData> unsent =
          waitTask(tdb().select(tdb().settingTable).where(tdb().settingTable.name.like(QStringLiteral("order_settle_%"))).get());
      if (!unsent.empty()) {
        std::string names;
        for (const SettingTableData& e : unsent) {
          // what holds it back: its order's state as the outbox reads it, and the kept report
          names += " " + e.name.toStdString() + " (" + e.value.left(160).toStdString() + "; order ";
          const std::optional<qint64> id = OpenCheckSettlements::orderIdOf(e.name);
          bool found = false;
          for (const OrderTableData& row : orders()) {
            if (row.id != id) continue;
            found = true;
            names += "#" + std::to_string(row.invoiceNo) + " " + row.orderStatus.toStdString() + ", sync " +
                     row.syncStatus.toStdString() + (row.serverOrderId ? ", server id " + std::to_string(*row.serverOrderId) : ", no server id") +
                     (row.mayBeOnServer ? ", may be on the server" : "") + (row.lastError ? ", last error " + row.lastError->toStdString() : "");
          }
          names += found ? ")" : "gone)";
        }
        return broke("settlements still unsent at the day's end with the server well:" + names);
      }
      checkReport();
      if (broken_) return;
      checkAgainstBackOffice();
      if (broken_) return;
    }
    checkServer();
  }

  // A sign-in records in the background what the terminal ended for the card sales kept through
  // a sign-out: the day's end waits for it, or a sale recorded after the outboxes were emptied
  // would count as never sent.
  void awaitSignInsCardSales() {
    pumpUntilCome([&] {
      for (const CardSale& sale : waitTask(CardSaleBook(tdb()).all())) {
        const ValorTerminal::Sale* onTerminal = terminal.find(sale.reqTxnId);
        if (onTerminal && onTerminal->state != QLatin1String("pending")) return false;
      }
      return true;
    }, 100);
  }

  // The program's background sync: the orders, then the open checks' settlements.
  void syncNow() {
    runTask(SyncEngine::instance().flush());
    runTask(SyncEngine::instance().flushSettlements());
  }

  void drainOutboxes() {
    server.clearFaults();
    redirectFor_ = 0;
    releaseSlow();
    for (int run = 0; run < 30; ++run) {
      clock.advance(OrderOutbox::kRetryGapMs);
      syncNow();
      const auto counted = waitTask(tdb().customSelect(QStringLiteral(
          "SELECT COUNT(*) FROM order_table WHERE sync_status != 'synced' AND sync_status != 'rejected'")));
      qint64 unsent = 0;
      tables::fromSql(counted.front().at(0), unsent);
      const qint64 settlements = waitTask(tdb().select(tdb().settingTable)
                                              .where(tdb().settingTable.name.like(QStringLiteral("order_settle_%")))
                                              .count());
      if (unsent == 0 && settlements == 0) return;
    }
  }

  // The tips of the server's paid, active sales the till holds no row of.
  qint64 serverOnlyTips() {
    std::set<std::string> held;
    for (const OrderTableData& row : orders())
      if (row.clientOrderId) held.insert(row.clientOrderId->toStdString());
    qint64 tips = 0;
    for (const Json& o : history_->list(desk)) {
      if (held.count(o.value("client_order_id", "")) || o.value("pos_status", "active") != "active") continue;
      if (o.value("payment_type", "") == "open" || o.value("pay_status", "paid") == "open") continue;
      const Json tip = o.value("staff_tip", Json(0));
      tips += cents(tip.is_string() ? QString::fromStdString(tip.get<std::string>()).toDouble() : tip.is_number() ? tip.get<double>() : 0.0);
    }
    return tips;
  }

  // The sales report's figures against the tenders of the sales it counts.
  void checkReport() {
    std::vector<UnifiedOrder> unified;
    qint64 card = 0, cash = 0, other = 0, ebt = 0;  // the report counts EBT among the others
    bool partlyPaidOpen = false;
    for (const OrderTableData& row : orders()) {
      unified.push_back(UnifiedOrder::fromLocal(row));
      if (row.orderStatus != QLatin1String("active")) continue;
      // an open check counts what it took so far
      if (row.payStatus != QLatin1String("paid")) partlyPaidOpen = partlyPaidOpen || row.paid > 0;
      for (const OrderTender& t : tendersOf(row)) {
        if (isCard(t.paymentType)) card += cents(t.amount);
        else if (isCash(t.paymentType)) cash += cents(t.amount);
        else other += cents(t.amount);
        if (t.paymentType == QLatin1String("ebt")) ebt += cents(t.amount);
      }
    }
    // the tips report counts the tips of the sales still sold, and no other: the till's, and the
    // server's it no longer holds (a sign-out emptied them)
    qint64 tips = 0;
    for (const OrderTableData& row : orders())
      if (row.orderStatus == QLatin1String("active") && row.payStatus == QLatin1String("paid") && row.tipAmount > 0) tips += cents(row.tipAmount);
    tips += serverOnlyTips();
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(0), to = clock.now().addYears(1);
    for (const OrderTableData& row : waitTask(OrderRecords(tdb()).tipsInPeriod(from, to)))
      if (row.orderStatus != QLatin1String("active"))
        return broke("the tips report counts invoice " + std::to_string(row.invoiceNo) + "'s tip of " + money(cents(row.tipAmount)) +
                     ", a sale " + row.orderStatus.toStdString());
    qint64 reported = 0;
    for (const TipReportRow& r : waitTask(TipReportRepository(tdb()).byStaff(from, to))) reported += cents(r.totalTips());
    if (reported != tips)
      return broke("the tips report counts " + money(reported) + " of tips; the sales still sold took " + money(tips));
    const OrdersSummary summary = OrdersSummary::of(unified);
    std::ostringstream figures;
    figures << "report card " << money(cents(summary.card)) << ", cash " << money(cents(summary.cash)) << ", other "
            << money(cents(summary.other)) << "; tenders card " << money(card) << ", cash " << money(cash) << ", other "
            << money(other);
    if (cents(summary.card) != card || cents(summary.cash) != cash || cents(summary.other) != other)
      return broke("the sales report's figures are not the tenders': " + figures.str());
    // the till's history before a sign-out is on the server only
    if (partlyPaidOpen || signOuts_ > 0 || undone_ > 0) return;
    // with every check closed, what the terminal charged is the report's card and EBT, and the
    // cash taken its cash
    qint64 charged = 0;
    const Kept keptNow = kept();
    std::set<QString> book = keptNow.cardSales;
    if (snapshot().unanswered + keptNow.unanswered > 0)
      for (const LostStart& l : lostStarts_) book.insert(l.reqTxnId);
    for (qsizetype i = 0; i < terminal.sales().size(); ++i)
      if (terminal.sales()[i].state == QLatin1String("approved") && !book.count(terminal.sales()[i].reqTxnId)) charged += chargedFor(i);
    if (cents(summary.card) + ebt != charged || cents(summary.cash) != cashTaken_)
      return broke("the sales report's figures are not what the terminal charged (" + money(charged) +
                   ") and the cash taken (" + money(cashTaken_) + "): " + figures.str() + ", EBT " + money(ebt));
  }

  // Every recorded sale on the server once; every open check's tenders settled there once (the
  // settlements the server applied add up to the till's tenders); every void and refund done at
  // the till on the server.
  void checkServer() {
    std::map<std::string, std::vector<Json>> settled;  // by client order id, as the server applied them
    for (const auto& [client, list] : applied_) settled[client.toStdString()] = list;
    for (const QString& client : desk.clientIdsInOrder())
      if (!ledger_.count(client))
        return broke("the server holds an order the till has no record of (" +
                     desk.find(client)->body.value("payment_type", std::string()) + ", total " +
                     money(cents(desk.find(client)->body.value("total", 0.0))) + ")");
    for (const auto& [client, row] : ledger_) {
      if (row.orderStatus == QLatin1String("voided") || row.orderStatus == QLatin1String("refunded")) {
        // a sale the server never had is withdrawn at the till; one it has is undone there too
        if (!desk.find(client)) continue;
        const std::optional<Json> listed = history_->find(desk, Json{{"client_order_id", client.toStdString()}});
        const QString there = listed ? history_->statusOf((*listed)["orderid"].get<qint64>()) : QStringLiteral("unlisted");
        if (there != row.orderStatus)
          return broke("invoice " + std::to_string(row.invoiceNo) + " (" + row.paymentType.value_or(QString()).toStdString() + ", paid " +
                       money(cents(row.paid)) + ") is " + row.orderStatus.toStdString() + " at the till but " + there.toStdString() +
                       " on the server (" + std::to_string(server.requestsTo(QStringLiteral("order/void")).size()) + " void(s) and " +
                       std::to_string(server.requestsTo(QStringLiteral("order/refund")).size()) +
                       " refund(s) received in all; the till's row " + row.syncStatus.toStdString() + ")");
        continue;
      }
      if (row.orderStatus != QLatin1String("active")) continue;
      const OrderDesk::Order* order = desk.find(client);
      const std::string who = "invoice " + std::to_string(row.invoiceNo) + " (" + row.paymentType.value_or(QString()).toStdString() +
                              ", paid " + money(cents(row.paid)) + " of " + money(cents(row.total)) + ")";
      if (!order) return broke(who + " never reached the server (the till's row " + row.syncStatus.toStdString() + ")");
      // sold at the till, sold on the server: never undone there alone
      if (const std::optional<Json> listed = history_->find(desk, Json{{"client_order_id", client.toStdString()}})) {
        const QString there = history_->statusOf((*listed)["orderid"].get<qint64>());
        if (there != QLatin1String("active"))
          return broke(who + " is active at the till but " + there.toStdString() + " on the server (" +
                       std::to_string(server.requestsTo(QStringLiteral("order/void")).size()) + " void(s) and " +
                       std::to_string(server.requestsTo(QStringLiteral("order/refund")).size()) +
                       " refund(s) received in all; the till's row " + row.syncStatus.toStdString() + ")");
      }
      for (const char* path : {"checkout", "order/settle"}) {
        for (const FakeBackOffice::Request& r : server.requestsTo(QString::fromLatin1(path))) {
          const Json body = r.json();
          if (!body.is_object() || body.value("client_order_id", std::string()) != client.toStdString()) continue;
          const int by = accountOfToken(r.header("Authorization"));
          if (by != owner_[client])
            return broke(who + ", made by account " + kAccounts[owner_[client]] + ", was sent to " + path + " as account " +
                         (by < 0 ? std::string("nobody") : std::string(kAccounts[by])));
        }
      }
      qint64 onServer = 0;
      const bool open = order->body.value("payment_type", std::string()) == "open";
      if (!open) {
        // a sale of one tender is taken as paid in full
        const std::vector<OrderTender> sent = OrderTenders::ofJson(order->body);
        for (const OrderTender& t : sent) onServer += cents(t.amount);
        if (sent.empty()) {
          onServer = cents(order->body.value("total", 0.0));
          // less what a cash price took off
          if (order->body.contains("cash_discount") && order->body["cash_discount"].is_string())
            onServer -= cents(QString::fromStdString(order->body["cash_discount"].get<std::string>()).toDouble());
        }
      }
      qint64 serverTotal = cents(order->body.value("total", 0.0));
      for (const Json& s : settled[client.toStdString()]) {
        const qint64 tip = cents(s.value("staff_tip", 0.0));
        if (s.contains("amount")) onServer += cents(QString::fromStdString(s["amount"].get<std::string>()).toDouble());
        else onServer = serverTotal + tip;
        serverTotal += tip;
      }
      if (onServer != cents(row.paid)) {
        int received = 0;
        for (const FakeBackOffice::Request& r : server.requestsTo(QStringLiteral("order/settle"))) {
          const Json b = r.json();
          if (b.is_object() && b.value("client_order_id", std::string()) == client.toStdString()) ++received;
        }
        const qint64 kept = waitTask(tdb().select(tdb().settingTable)
                                         .where(tdb().settingTable.name.like(QStringLiteral("order_settle_%1%").arg(row.id)))
                                         .count());
        return broke(who + ": the server applied " + money(onServer) + " paid (" +
                     std::to_string(settled[client.toStdString()].size()) + " settlement(s) applied of " +
                     std::to_string(received) + " received, the order sent as " +
                     order->body.value("payment_type", std::string()) + " and posted " + std::to_string(order->posts) +
                     " time(s); the till's row " + row.syncStatus.toStdString() + ", " + std::to_string(kept) +
                     " settlement(s) still kept)");
      }
    }
  }

  // ---- state

  quint32 seed_;
  std::mt19937 rng_;
  std::mt19937 side_;            // the side actions' stream
  std::mt19937* draws_ = &rng_;  // the stream drawn from now
  int step_ = 0;
  bool broken_ = false;
  std::string brokenInvariant_;
  // checkHeldGoodsPaidByTheirSaleOnly: the to-go card sales in the book and the rows seen at the last check
  std::set<QString> heldGoodsSales_;
  std::set<QString> heldGoodsRows_;
  std::vector<std::string> log_;
  std::string lastPlan_;
  std::vector<QString> late_;  // card sales the terminal ends later, by request id
  int tableSerial_ = 0;
  int callerSerial_ = 0;
  int slowFor_ = 0;
  int redirectFor_ = 0;  // actions the back office redirects its answers to redirectPath_ for
  QString redirectPath_;
  int account_ = 0;
  int signIns_ = 0;
  int signOuts_ = 0;
  std::set<int> everSignedIn_;
  std::map<QString, int> owner_;  // the account that made each record  // actions the back office keeps its answers for
  std::map<QString, TableCheck> tables_;
  std::set<QString> callers_;
  qint64 cashTaken_ = 0;
  std::map<QString, OrderTableData> ledger_;  // every row the till recorded, as last seen
  OrderDesk desk{server};
  std::shared_ptr<FakeOrderHistory> history_;
  FakeBackOffice::Handler historySettles_;  // the history's own settle route, fed each settlement
  QPointer<OpenChecksScreen> checksScreen;
  QPointer<OrdersHistoryScreen> historyScreen;
  QPointer<TablesScreen> tablesScreen;
  QPointer<FloorPlanScreen> floorPlan;
  enum class Pricing { none, cardMarkedUp, cashLowered };
  Pricing pricing_ = Pricing::none;  // dual pricing of the sign-in
  bool terminalTips_ = false;
  int cashLowered_ = 0;  // sign-ins with cash prices lowered
  std::vector<Asked> asked_;          // by terminal sale, in order
  std::optional<Asked> replayAsk_;    // a held start as it was asked, when the back office takes it
  std::vector<LostStart> lostStarts_;
  std::vector<QString> settledUnknown_;  // settlements of orders the server never had, by client id
  std::map<QString, std::vector<Json>> applied_;             // settlements the server applied, by client id
  std::map<QString, std::set<std::string>> settlementKeys_;  // their keys of the till's own
  std::map<QString, qint64> paidSeen_;   // what each row had taken at the last check
  int undone_ = 0;                       // sales voided or refunded
  std::optional<qint64> undoAgain_;      // a sale whose void or refund got no answer, by its till id
  std::map<QString, qsizetype> refusalAt_;  // by path: the requests received when a refusal was scripted
  // The register as the last check saw it, when it held a to-go cart.
  struct RegisterSeen {
    bool toGo = false;
    QString cartId;
    SplitCartMath::Units units;
  };
  RegisterSeen lastRegister_;
  std::set<QString> toGoRecorded_;  // the terminal's to-go sales seen recorded, by request id
  std::vector<AskedLine> editedAsked_;  // asked lines whose edit was put back, until their sale is recorded
  int shortfallsRead_ = 0;              // "Card approved for less" boxes read
  int redirectsNowhere_ = 0;            // redirects to routes that do not exist
};

// One test per seed, named after it.
const bool registered = [] {
  for (const quint32 seed : seedsToRun()) {
    ::testing::RegisterTest("ServiceRun", ("Seed" + std::to_string(seed)).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [seed]() -> ServiceRun* { return new ServiceRun(seed); });
  }
  return true;
}();

}  // namespace service_run
