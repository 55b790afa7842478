#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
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
#include "features/order/models/card_sale_context.h"
#include "features/order/models/order_tenders.h"
#include "features/order/repository/card_sale_recorder.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/orders_history/models/unified_order.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/screen/split_bill_dialog.h"
#include "register/register_sale_support.h"
#include "services/app_folders.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/order_desk.h"
#include "tables/order_table.h"

using namespace register_test;

// A seeded random service: the register, its payment screen (cash, the card terminal, the rest
// of a card approved for less), the split dialog, HOLD FOR PICKUP, the table and phone pickers,
// CANCEL, Open Checks' settle, sign-out and sign-in of the same or the other account, and a kill
// and restart of the till, in random order against the fake terminal (approve, approve for less,
// decline, cancel, never, late) and the fake back office (500, lost reply, no reply, slow). After
// every action the money is checked: what the terminal charged plus the cash taken against the
// tenders the till recorded (a card sale without a final status apart, and still kept), each
// check's tenders against what it owes and whether it is closed, the sales of each table against
// its check; at the day's end the sales report's figures, and every record on the server once
// under the account that made it.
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

// The seeds CI runs: about a minute under the sanitizers. 300228: a split part's late card
// approval recorded after its table grew (it took what the terminal approved).
const std::vector<quint32> kCiSeeds = {1, 2, 3, 4, 6, 7, 8, 11, 12, 24, 300228};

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

// One open table as the run made it: what its whole check comes to.
struct TableCheck {
  qint64 total = 0;
  bool split = false;
  bool cancelled = false;
};

class ServiceRun : public RegisterSaleTest {
 public:
  explicit ServiceRun(quint32 seed) : seed_(seed), rng_(seed) {}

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
    server.route(QStringLiteral("order/settle"), FakeBackOffice::Reply::json({{"success", 1}, {"message", "Order settled"}}));
    terminal.setPlanner([this](const Json& body) { return planFor(body); });
    scope->provide<AuthenticationBloc>(AppScope::Creation::Lazy, [] { return new AuthenticationBloc; });
    signInAs(0);
  }
  void TearDown() override {
    delete checksScreen.data();
    sessionIdentifier.clear();
    RegisterSaleTest::TearDown();
    removeRecoveryFiles();
  }

  // ---- accounts

  QString identifierOf(int account) {
    return QString::fromStdString(Json{{"userid", kAccounts[account]},
                                       {"username", "Green Fork"},
                                       {"tax", 8.875},
                                       {"tax_label", "Tax"},
                                       {"token", "tok-" + std::string(kAccounts[account]) + "-" + std::to_string(++signIns_)}}
                                      .dump());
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
      ++runTotals().actions;
      if (!broken_) check();
    }
    if (!broken_) endOfDay();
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

  int below(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(rng_)); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }

  // The terminal's answer to each card sale: approve, approve for less, decline, cancelled on the
  // terminal, never (the till gives up; it may still end later) or late (approved after the till
  // gave up).
  Plan planFor(const Json& body) {
    const double asked = QString::fromStdString(body.value("amount", std::string("0"))).toDouble();
    Plan plan;
    plan.pendingPolls = below(3);
    const int draw = below(100);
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
      if (chance(0.3) && asked >= 0.5) plan.approvedAmount = less();
      const bool late = draw < 97;
      lastPlan_ = late ? "late" : "never answer, keeping the sale through a cancel";
      if (late) late_.push_back(QString());  // named once the sale has its id
    }
    return plan;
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
        std::printf("  %s #%lld %s total %.2f paid %.2f %s %s:%s\n", client.toStdString().c_str(),
                    static_cast<long long>(row.invoiceNo), row.paymentType.value_or(QString()).toStdString().c_str(), row.total,
                    row.paid, row.payStatus.toStdString().c_str(), row.syncStatus.toStdString().c_str(), tenders.c_str());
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
    std::vector<std::pair<int, std::function<void()>>> menu;
    const bool empty = registerEmpty();
    const SaleTypeState type = SaleTypeCubit::current;
    if (empty || type.type == SaleType::dineIn) menu.push_back({6, [this] { startSale(); }});
    if (!empty) menu.push_back({8, [this] { pay(); }});
    if (!empty && !(type.type == SaleType::dineIn && type.tableNo && tableSold(*type.tableNo)))
      menu.push_back({2, [this] { addDrink(); }});
    if (!empty && type.type == SaleType::phone) menu.push_back({5, [this] { holdForPickup(); }});
    if (!tables_.empty()) menu.push_back({3, [this] { resumeTable(); }});
    if (!callers_.empty()) menu.push_back({3, [this] { resumeCaller(); }});
    menu.push_back({4, [this] { settleOnOpenChecks(); }});
    if (!late_.empty()) menu.push_back({4, [this] { terminalEndsLateSale(); }});
    if (slowFor_ == 0) menu.push_back({2, [this] { slowServer(); }});
    menu.push_back({2, [this] { signOutAndIn(); }});
    menu.push_back({2, [this] { killAndRestart(); }});
    if (type.type == SaleType::dineIn && !empty) menu.push_back({5, [this] { splitTable(); }});
    if (!empty) menu.push_back({2, [this] { cancelCart(); }});
    int weight = 0;
    for (const auto& [w, f] : menu) weight += w;
    int draw = below(weight);
    for (const auto& [w, f] : menu) {
      if (draw < w) {
        f();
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
      enterNewTable(table);
      if (!pump([&] { return SaleTypeCubit::current.tableNo == table && SaleTypeCubit::current.diningCheckId; }, 100))
        return note("  the table did not open: " + snack().toStdString());
      tables_[table] = TableCheck{};
    } else {
      const QString name = QStringLiteral("Caller %1").arg(++callerSerial_);
      note(name.toStdString() + " phones an order");
      bar()->segment(2)->click();
      auto* sheet = waitFor<PhonePickerSheet>("PhonePickerSheet");
      if (!sheet) return note("  no phone picker");
      QTest::keyClicks(sheet->phoneField(), QStringLiteral("555-01%1").arg(callerSerial_, 2, 10, QLatin1Char('0')));
      sheet->nameField()->setText(name);
      sheet->startButton()->click();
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
    if (const std::optional<TotalCartModel> t = settledTotals()) check.total = cents(t->toPay());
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

  void resumeTable() {
    std::vector<QString> open;
    for (const auto& [table, check] : tables_)
      if (waitTask(DiningTableRepository().getByTableNo(table))) open.push_back(table);
    if (open.empty()) return;
    const QString table = open[size_t(below(int(open.size())))];
    note("table " + table.toStdString() + " resumed from the table picker");
    chooseTable(table);
    pump([&] { return SaleTypeCubit::current.tableNo == table; }, 100);
    settle(20);
  }

  void resumeCaller() {
    std::vector<QString> held;
    for (const PhoneOrderTableData& p : waitTask(tdb().select(tdb().phoneOrderTable).get()))
      if (callers_.count(p.customerName)) held.push_back(p.customerName);
    if (held.empty()) return;
    const QString name = held[size_t(below(int(held.size())))];
    note(name.toStdString() + "'s order resumed from the phone picker");
    chooseCaller(name);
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
    payOn(screen);
    if (killNow("before DONE")) return;
    finishScreen(screen);
  }

  void payOn(QPointer<PopUpPayment> screen) {
    if (chance(0.4)) {
      payCashOn(screen);
      return;
    }
    chargeCardOn(screen);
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
    auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
    pump([&] { return !screen || (!screen->busy() && exact && exact->isVisible() && screen->dueOfTender() > 0); }, 100);
    if (!screen || !exact || !exact->isVisible()) {
      note("  cash not offered");
      return;
    }
    const qint64 due = cents(screen->dueOfTender());
    exact->click();
    screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
    pump([&] { return !screen || screen->isPaid() || (!screen->busy() && !snack().isEmpty()); }, 100);
    // neither paid nor refused with a reason: on a loaded machine the record may still be on its
    // way, and the clock need not move for it
    if (screen && !screen->isPaid() && snack().isEmpty())
      (void)QTest::qWaitFor([&] { return !screen || screen->isPaid() || !snack().isEmpty(); }, 10000);
    if (screen && screen->isPaid()) {
      cashTaken_ += due;
      note("  cash " + money(due) + " taken");
    } else {
      ++runTotals().refusals;
      note("  cash refused: " + snack().toStdString());
    }
  }

  void chargeCardOn(QPointer<PopUpPayment> screen) {
    screen->chooseTender(QStringLiteral("card"));
    auto* valor = screen->findChild<QPushButton*>(QStringLiteral("valorPay"));
    if (!valor) return;
    const qsizetype before = terminal.sales().size();
    const qint64 due = cents(screen->dueOfTender());
    valor->click();
    ValorCloudBloc* bloc = screen->valorBloc();
    pump([&] { return !screen || bloc->saleLive() || !screen->busy(); }, 100);
    if (!screen) return;
    runCardSale(clock, bloc);
    pump([&] { return !screen || !screen->busy(); }, 200);
    if (terminal.sales().size() > before) {
      note("  card " + money(due) + ": the terminal will " + lastPlan_);
      nameLateSale();
    } else {
      ++runTotals().refusals;
      note("  card refused: " + snack().toStdString());
    }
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
  void cancelCart() {
    const SaleTypeState type = SaleTypeCubit::current;
    const std::string what = describeRegister();
    // a card sale in the book for this cart: CANCEL must be refused
    bool onTerminal = false;
    const CheckDue::Subject subject{SaleSource::current(), registerCartJson, std::nullopt};
    for (const CardSale& sale : waitTask(CardSaleBook(tdb()).all())) {
      const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
      if (!c) continue;
      const bool sameTable = type.type == SaleType::dineIn && type.diningCheckId &&
                             (c->source.saleType.diningCheckId == type.diningCheckId || c->source.subCheckTableId == type.diningCheckId);
      const bool samePhone = type.type == SaleType::phone && type.phoneOrderId && c->source.saleType.phoneOrderId == type.phoneOrderId;
      onTerminal = onTerminal || sameTable || samePhone || CheckDue::sameCart(sale, subject);
    }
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
    if (onTerminal)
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

  // Open Checks from the register's menu: a check settled in cash or on the terminal.
  void settleOnOpenChecks() {
    openChecks();
    const std::vector<OrderTableData> shown = checksScreen->shownRows();
    if (shown.empty()) {
      note("Open Checks: nothing open");
      delete checksScreen.data();
      return;
    }
    const OrderTableData row = shown[size_t(below(int(shown.size())))];
    const bool card = chance(0.5);
    const qint64 owed = cents(CheckDue::owed(row));
    note("Open Checks: " + OpenChecksScreen::identity(row).title.toStdString() + " (" + money(owed) + " due) settled " +
         (card ? "by card" : "in cash"));
    const qsizetype before = terminal.sales().size();
    checksScreen->settle(row.id);
    QDialog* sheet = nullptr;
    pump([&] {
      for (QDialog* d : checksScreen->findChildren<QDialog*>(QStringLiteral("settleSheet")))
        if (d->isVisible()) sheet = d;
      return sheet != nullptr;
    }, 100);
    if (!sheet) return broke("Open Checks offered no tender for a shown check");
    sheet->findChild<QPushButton*>(QString::fromLatin1(card ? "settleCard" : "settleCash"))->click();
    if (card && chance(0.1)) {
      pump([&] { return terminal.sales().size() > before; }, 60);
      for (int i = 0; i < 2; ++i) clock.advance(ValorCloudBloc::kPollMs), settle(10);
      if (terminal.sales().size() > before) nameLateSale();
      note("  killed while the terminal works (it will " + lastPlan_ + ")");
      killAndRestart();
      return;
    }
    pump([&] { return !checksScreen->isLocked(row.id) && !checksSnack().isEmpty(); }, 300);
    pump([&] { return !checksScreen->isLocked(row.id); }, 300);
    closeStrayDialogs();
    const QString said = checksSnack();
    if (card) {
      if (terminal.sales().size() > before) {
        note("  card " + money(owed) + ": the terminal will " + lastPlan_);
        nameLateSale();
      }
    } else if (said.endsWith(QStringLiteral(" settled")) || said.endsWith(QStringLiteral(" still due"))) {
      cashTaken_ += owed;
      note("  cash " + money(owed) + " taken");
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
      const QList<FakeBackOffice::Request> starts = server.requestsTo(QStringLiteral("valor/sale"));
      for (qsizetype i = 0; i < terminal.sales().size() && i < starts.size(); ++i)
        if (terminal.sales()[i].transactionId == txn) return accountOfToken(starts[i].header("Authorization"));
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
  void freshRegisterState() {
    registerCartJson.clear();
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

  // The back office fails at random: 500, the reply lost after the record was stored, no reply.
  void setFaults(quint32 seed) {
    server.setFaults({.serverError = 0.08, .stall = 0.03, .lostAfterStore = 0.08, .seed = seed,
                      .paths = {QStringLiteral("checkout"), QStringLiteral("order/settle")}});
  }
  static bool signOutWhileFailing() { return qEnvironmentVariableIsSet("QM_SERVICE_SIGNOUT_FAULTS"); }

  // The back office keeps its answers to orders and settlements for a few actions.
  void slowServer() {
    slowFor_ = 1 + below(4);
    note("the back office is slow for " + std::to_string(slowFor_) + " action(s)");
    server.hold(QStringLiteral("checkout"));
    server.hold(QStringLiteral("order/settle"));
  }
  void releaseSlow() {
    slowFor_ = 0;
    server.release(QStringLiteral("checkout"));
    server.release(QStringLiteral("order/settle"));
    settle(10);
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
  static bool isCard(const QString& type) { return type == QLatin1String("valor") || type == QLatin1String("card"); }
  static bool isCash(const QString& type) { return type == QLatin1String("cash") || type == QLatin1String("cod"); }

  // What the till keeps out of its tables: the card sales of its book and of the recovery files,
  // and the order rows of those files (a sale recorded, then moved to a file by sign-out or
  // another account's sign-in before a check saw it, is recorded all the same), with the account
  // each file is for.
  struct Kept {
    std::set<QString> cardSales;
    std::vector<std::pair<OrderTableData, int>> filedRows;
  };
  Kept kept() {
    Kept out;
    for (const CardSale& sale : waitTask(CardSaleBook(tdb()).all())) out.cardSales.insert(sale.reqTxnId);
    filedIn(out);
    return out;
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
        if (const std::optional<CardSale> sale = CardSale::fromJson(QString::fromStdString(item["sale"].get<std::string>())))
          out.cardSales.insert(sale->reqTxnId);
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
    std::set<QString> book;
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
        if (entry.name.startsWith(CardSaleBook::prefix)) out.book.insert(entry.name.mid(CardSaleBook::prefix.size()));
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
    for (const ValorTerminal::Sale& sale : terminal.sales()) {
      if (sale.state == QLatin1String("approved")) {
        (book.count(sale.reqTxnId) ? f.chargedApart : f.charged) += cents(sale.approvedAmount);
      } else if (sale.state == QLatin1String("pending")) {
        ++f.withoutFinal;
        if (!book.count(sale.reqTxnId))
          return broke("a card sale without a final status left the card-sale book: " + sale.reqTxnId.toStdString() +
                       " (" + money(cents(sale.amount)) + " asked)");
      }
    }
    std::ostringstream figures;
    figures << "terminal charged " << money(f.charged) << " (+" << money(f.chargedApart) << " approved, still in the book; "
            << f.withoutFinal << " without a final status), cash taken " << money(cashTaken_) << "; recorded "
            << money(f.recorded) << " (card " << money(f.recordedCard) << ", cash " << money(f.recordedCash)
            << ", unnamed " << money(f.recordedOther) << ")";
    if (f.charged + cashTaken_ != f.recorded)
      return broke("money charged by the terminal plus cash taken is not what the till recorded: " + figures.str());

    // each row: never more than it owes; closed exactly when its tenders cover it
    for (const auto& [client, row] : ledger_) {
      qint64 taken = 0;
      for (const OrderTender& t : tendersOf(row)) taken += cents(t.amount);
      const std::string who = "invoice " + std::to_string(row.invoiceNo) + " (" + row.paymentType.value_or(QString()).toStdString() +
                              ", total " + money(cents(row.total)) + ")";
      if (taken != cents(row.paid))
        return broke("the tenders of " + who + " add up to " + money(taken) + " but it records paid " + money(cents(row.paid)));
      if (taken > cents(row.total))
        return broke("the tenders of " + who + " exceed what it owes: " + money(taken));
      if (row.orderStatus != QLatin1String("active")) continue;
      const bool closed = row.payStatus == QLatin1String("paid");
      if (closed != (taken == cents(row.total)))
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
    for (const auto& [client, row] : ledger_) {
      const Json payload = Json::parse(row.payloadJson.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
      if (!payload.is_object() || !payload.contains("table_no") || !payload["table_no"].is_string()) continue;
      const QString table = QString::fromStdString(payload["table_no"].get<std::string>());
      byTable[table] += cents(row.total);
      ++partsOf[table];
    }
    for (const auto& [table, check] : tables_) {
      const bool open = snap.openTables.count(table) > 0;
      const qint64 sold = byTable[table];
      const std::string what = "table " + table.toStdString() + " (a check of " + money(check.total) + ", " +
                               std::to_string(partsOf[table]) + " sale(s) of " + money(sold) + ")";
      if (sold > check.total) return broke("the sales of " + what + " exceed the check");
      if (!open && !check.cancelled && sold != check.total)
        return broke(what + " is closed but its sales do not add up to the check");
      if (open && sold == check.total && check.total > 0) return broke(what + " is paid in full but still open");
    }
  }

  // The day's end: the last open checks paid in cash on Open Checks, the outboxes emptied with
  // the server well; then the report, and every record on the server once.
  void endOfDay() {
    note("end of the day");
    closeStrayDialogs();
    if (slowFor_ > 0) releaseSlow();
    server.clearFaults();
    // each account that signed in closes its own day
    const int last = account_;
    for (const int account : {1 - last, last}) {
      if (account != account_) {
        if (!everSignedIn_.count(account)) continue;
        signOutAndIn(account);
        if (broken_) return;
      }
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
      checkReport();
      if (broken_) return;
    }
    checkServer();
  }

  // The program's background sync: the orders, then the open checks' settlements.
  void syncNow() {
    runTask(SyncEngine::instance().flush());
    runTask(SyncEngine::instance().flushSettlements());
  }

  void drainOutboxes() {
    server.clearFaults();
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

  // The sales report's figures against the tenders of the sales it counts.
  void checkReport() {
    std::vector<UnifiedOrder> unified;
    qint64 card = 0, cash = 0, other = 0;
    bool partlyPaidOpen = false;
    for (const OrderTableData& row : orders()) {
      unified.push_back(UnifiedOrder::fromLocal(row));
      if (row.payStatus != QLatin1String("paid")) {
        partlyPaidOpen = partlyPaidOpen || row.paid > 0;
        continue;
      }
      if (row.orderStatus != QLatin1String("active")) continue;
      for (const OrderTender& t : tendersOf(row)) {
        if (isCard(t.paymentType)) card += cents(t.amount);
        else if (isCash(t.paymentType)) cash += cents(t.amount);
        else other += cents(t.amount);
      }
    }
    const OrdersSummary summary = OrdersSummary::of(unified);
    std::ostringstream figures;
    figures << "report card " << money(cents(summary.card)) << ", cash " << money(cents(summary.cash)) << ", other "
            << money(cents(summary.other)) << "; tenders card " << money(card) << ", cash " << money(cash) << ", other "
            << money(other);
    if (cents(summary.card) != card || cents(summary.cash) != cash || cents(summary.other) != other)
      return broke("the sales report's figures are not the tenders': " + figures.str());
    // the till's history before a sign-out is on the server only
    if (partlyPaidOpen || signOuts_ > 0) return;
    // with every check closed, what the terminal charged is the report's card and the cash taken its cash
    qint64 charged = 0;
    const std::set<QString> book = kept().cardSales;
    for (const ValorTerminal::Sale& sale : terminal.sales())
      if (sale.state == QLatin1String("approved") && !book.count(sale.reqTxnId)) charged += cents(sale.approvedAmount);
    if (cents(summary.card) != charged || cents(summary.cash) != cashTaken_)
      return broke("the sales report's figures are not what the terminal charged (" + money(charged) +
                   ") and the cash taken (" + money(cashTaken_) + "): " + figures.str());
  }

  // Every recorded sale on the server once; every open check's tenders settled there once.
  void checkServer() {
    std::map<std::string, std::vector<Json>> settled;  // by client order id, distinct bodies
    for (const FakeBackOffice::Request& r : server.requestsTo(QStringLiteral("order/settle"))) {
      Json body = r.json();
      if (!body.is_object()) continue;
      auto& list = settled[body.value("client_order_id", std::string())];
      if (std::find(list.begin(), list.end(), body) == list.end()) list.push_back(body);
    }
    for (const QString& client : desk.clientIdsInOrder())
      if (!ledger_.count(client))
        return broke("the server holds an order the till has no record of (" +
                     desk.find(client)->body.value("payment_type", std::string()) + ", total " +
                     money(cents(desk.find(client)->body.value("total", 0.0))) + ")");
    for (const auto& [client, row] : ledger_) {
      if (row.orderStatus != QLatin1String("active")) continue;
      const OrderDesk::Order* order = desk.find(client);
      const std::string who = "invoice " + std::to_string(row.invoiceNo) + " (" + row.paymentType.value_or(QString()).toStdString() +
                              ", paid " + money(cents(row.paid)) + " of " + money(cents(row.total)) + ")";
      if (!order) return broke(who + " never reached the server (the till's row " + row.syncStatus.toStdString() + ")");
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
        if (sent.empty()) onServer = cents(order->body.value("total", 0.0));
      }
      qint64 serverTotal = cents(order->body.value("total", 0.0));
      for (const Json& s : settled[client.toStdString()]) {
        const qint64 tip = cents(s.value("staff_tip", 0.0));
        if (s.contains("amount")) onServer += cents(QString::fromStdString(s["amount"].get<std::string>()).toDouble());
        else onServer = serverTotal + tip;
        serverTotal += tip;
      }
      if (onServer != cents(row.paid)) {
        const qint64 kept = waitTask(tdb().select(tdb().settingTable)
                                         .where(tdb().settingTable.name.like(QStringLiteral("order_settle_%1%").arg(row.id)))
                                         .count());
        return broke(who + ": the server was told of " + money(onServer) + " paid (" +
                     std::to_string(settled[client.toStdString()].size()) + " settlement(s), the order sent as " +
                     order->body.value("payment_type", std::string()) + " and posted " + std::to_string(order->posts) +
                     " time(s); the till's row " + row.syncStatus.toStdString() + ", " + std::to_string(kept) +
                     " settlement(s) still kept)");
      }
    }
  }

  // ---- state

  quint32 seed_;
  std::mt19937 rng_;
  int step_ = 0;
  bool broken_ = false;
  std::string brokenInvariant_;
  std::vector<std::string> log_;
  std::string lastPlan_;
  std::vector<QString> late_;  // card sales the terminal ends later, by request id
  int tableSerial_ = 0;
  int callerSerial_ = 0;
  int slowFor_ = 0;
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
  QPointer<OpenChecksScreen> checksScreen;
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
