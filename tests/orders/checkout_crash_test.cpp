#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cstdio>
#include <functional>
#include <numeric>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "core/calculator_widget.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/models/order_tenders.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/repository/dining_table_repository.h"
#include "services/money.h"
#include "services/storage.h"
#include "services/pos_device_identity.h"
#include "services/qm_storage.h"
#include "services/store_hooks.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_desk.h"
#include "support/wait_task.h"
#include "tables/app_database.h"

namespace {

const char* kChildDb = "QM_CHECKOUT_CHILD_DB";
const char* kChildServer = "QM_CHECKOUT_CHILD_SERVER";
const char* kChildTill = "QM_CHECKOUT_CHILD_TILL";

const QString kCrashCart = QStringLiteral(
    R"([{"12_1":{"id":"12","res_id":"42","name":"Tea","price":3.5,"quantity":1,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"Yes","tax":0.0}}])");

// A check of three Pops (1.00 each) at 8.875 % tax, paid in three parts of one Pop: the whole
// check comes to 3.26 (tax 0.26), which its parts must add up to.
const QString kSplitCart = QStringLiteral(
    R"([{"15_1":{"id":"15","res_id":"42","name":"Pop","price":1.0,"quantity":3,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"Yes","tax":8.875}}])");
constexpr int kSplitParts = 3;
constexpr qint64 kSplitCheckCents = 326;

// A Tea (3.50, 3.81 with the account's tax) asked of the card, which approves 2.00; the rest,
// 1.81, is paid in cash.
constexpr double kCardAsked = 3.81;
constexpr double kCardApproved = 2.0;
constexpr double kCashRest = 1.81;

// The table number of a recorded sale (its payload's "table_no").
QString tableNoOf(const OrderTableData& row) {
  const nlohmann::ordered_json payload = nlohmann::ordered_json::parse(row.payloadJson.value_or(QString()).toStdString(), nullptr, false);
  return payload.is_object() && payload.contains("table_no") && payload["table_no"].is_string()
             ? QString::fromStdString(payload["table_no"].get<std::string>())
             : QString();
}

void pointCrashEndpointsAt(const QString& base) {
  StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
    if (key == QStringLiteral("SERVER_URL")) return base;
    return std::nullopt;
  };
  Enviroment::reset();
  waitTask(Enviroment::loadEnvStored());
}

// The child: records cash sales in a loop against the parent's fake and reports each one
// ("<invoice> <client order id>") once checkout returned. Runs only when started by the test below.
TEST(CheckoutCrashChild, RecordsSalesUntilKilled) {
  const QByteArray path = qgetenv(kChildDb);
  if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
  pointCrashEndpointsAt(QString::fromUtf8(qgetenv(kChildServer)));
  waitTask(QmStorage::init());
  AppDatabase db(AppDatabase::openConnection(QString::fromUtf8(path)));
  SyncEngine engine(db);
  PosDeviceIdentity device(db);
  const CheckOutRepository repository(db, engine, device);
  QmStorage::session()->set(StorageKeys::identifier, QStringLiteral(R"({"userid":"42","tax":8.875})"));
  DiningTableRepository checks(db);
  for (int i = 1;; ++i) {
    if (i % 2 == 0) {
      // every other sale is a split check, paid part by part; each part is reported as it is paid
      const QString table = QStringLiteral("split-%1-%2").arg(QCoreApplication::applicationPid()).arg(i);
      waitTask(checks.openTable(table, kSplitCart, std::nullopt));
      const qint64 id = waitTask(checks.getByTableNo(table))->id;
      SaleTypeState dineIn;
      dineIn.type = SaleType::dineIn;
      dineIn.diningCheckId = id;
      dineIn.tableNo = table;
      for (int part = 1; part <= kSplitParts; ++part) {
        SubCheck sub = SubCheck::create(part);
        sub.units = {{QStringLiteral("15_1"), 1}};
        const QString share = SplitCartMath::extractUnits(waitTask(checks.getById(id))->cart, sub.units);
        const CheckoutModel model = waitTask(repository.checkOut(
            CheckOutPress{.paymentType = "cash", .cart = share, .source = SaleSource{dineIn, sub, id}}));
        std::printf("%s %s\n", qPrintable(model.invoiceNo), qPrintable(sub.clientOrderId));
        std::fflush(stdout);
      }
      continue;
    }
    if (i % 4 == 1) {
      // a card sale approved for less, kept in the card-sale book as the terminal answered, then
      // paid up in cash: one sale whose tenders add up to it
      CardSaleContext context;
      context.cart = kCrashCart;
      context.clientOrderId = QUuid::createUuid().toString(QUuid::WithoutBraces);
      CardSale card;
      card.reqTxnId = QStringLiteral("kill-%1-%2").arg(QCoreApplication::applicationPid()).arg(i);
      card.amount = kCardAsked;
      card.context = context.toJson();
      ValorSaleResult approval;
      approval.state = QStringLiteral("approved");
      approval.approved = true;
      approval.transactionId = QStringLiteral("T") + card.reqTxnId;
      approval.approvedAmount = kCardApproved;
      card.approval = approval;
      waitTask(CardSaleBook(db).keep(card));
      CheckOutPress press = context.paidUpSale(approval, QStringLiteral("cash"), kCashRest, 0.0);
      press.cardSale = card.reqTxnId;
      const CheckoutModel model = waitTask(repository.checkOut(press));
      std::printf("%s %s\n", qPrintable(model.invoiceNo), qPrintable(context.clientOrderId));
      std::fflush(stdout);
      continue;
    }
    // a sub-check's client id is known before the sale, so it can be reported with it
    activeSubCheck = SubCheck::create(i);
    const QString client = activeSubCheck->clientOrderId;
    const CheckoutModel model = waitTask(repository.checkOut(CheckOutPress{.paymentType = "cash", .cart = kCrashCart}));
    std::printf("%s %s\n", qPrintable(model.invoiceNo), qPrintable(client));
    std::fflush(stdout);
  }
}


// The child at a dine-in till: opens a check, pays it in cash on the payment screen, and
// reports the check's table number once the screen shows it paid; again and again until killed.
TEST(CheckoutCrashChild, PaysDineInChecksUntilKilled) {
  const QByteArray path = qgetenv(kChildDb);
  if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
  pointCrashEndpointsAt(QString::fromUtf8(qgetenv(kChildServer)));
  waitTask(QmStorage::init());
  AppDatabase db(AppDatabase::openConnection(QString::fromUtf8(path)));
  SyncEngine engine(db);
  PosDeviceIdentity device(db);
  auto repository = std::make_shared<CheckOutRepository>(db, engine, device);
  DiningTableRepository checks(db);
  TotalCartBloc totals;
  GetCartBloc lines;
  SaleTypeCubit saleType;
  const QString till = QString::fromUtf8(qgetenv(kChildTill));
  for (int i = 1;; ++i) {
    const QString table = QStringLiteral("%1-%2-%3").arg(till).arg(QCoreApplication::applicationPid()).arg(i);
    waitTask(checks.openTable(table, kCrashCart, std::nullopt));
    const qint64 id = waitTask(checks.getByTableNo(table))->id;
    saleType.setDineIn(id, table);
    registerCartJson = kCrashCart;
    QmStorage::data()->set(QStringLiteral("cart"), kCrashCart);  // the totals read the stored cart
    totals.add(TotalCartPress{kCrashCart});
    QTest::qWaitFor([&] { return totals.model() && totals.model()->toPay() > 0 && totals.runningHandlers() == 0; }, 10000);
    auto* screen = new PopUpPayment({}, nullptr, PopUpPayment::Holders{&totals, &lines, nullptr, &saleType}, repository,
                                    nullptr, &db);
    // the screen totals the cart again as it opens (its tip starts at none)
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->dueOfTender() > 0 && totals.runningHandlers() == 0; }, 20000));
    screen->calculator()->selectAmount(10);
    screen->payNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid(); }, 20000));
    std::printf("%s\n", qPrintable(table));
    std::fflush(stdout);
    screen->payNow();  // DONE
    delete screen;
  }
}

struct Report {
  qint64 invoice = 0;
  QString client;
};

QProcess* startChild(const char* test, const QString& path, const QString& server, int till) {
  auto* child = new QProcess();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildDb), path);
  env.insert(QString::fromLatin1(kChildServer), server);
  env.insert(QString::fromLatin1(kChildTill), QString::number(till));
  child->setProcessEnvironment(env);
  child->setProgram(QCoreApplication::applicationFilePath());
  child->setArguments({QStringLiteral("--gtest_filter=CheckoutCrashChild.") + QString::fromLatin1(test)});
  child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child->start();
  return child;
}

// Children run `test` on their own files side by side (each one a till) and are killed with
// SIGKILL at a random moment, `rounds` times each. After every round `check` looks at each file
// with the lines that till's children reported so far.
void killRounds(const char* test, const QStringList& paths, int rounds, const QString& server,
                const std::function<void(int round, const QString& path, const QList<QByteArray>& reported)>& check) {
  const int tills = int(paths.size());
  auto* rng = QRandomGenerator::global();
  std::vector<QList<QByteArray>> reported(tills);
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<QByteArray> pending(tills);
    std::vector<int> seen(tills, 0), waitFor(tills, 0);
    for (int t = 0; t < tills; ++t) {
      children.emplace_back(startChild(test, paths[t], server, t));
      ASSERT_TRUE(children.back()->waitForStarted(10000));
      // reports to wait for: 0 kills during start-up, and up to the first split check's last part
      // (the fourth), so some rounds close a split check however long a loaded sale takes; the
      // random wait below only picks the moment within the next sale
      waitFor[t] = int(rng->bounded(kSplitParts + 2));
    }
    auto take = [&](int t) {
      pending[t] += children[t]->readAllStandardOutput();
      qsizetype nl;
      while ((nl = pending[t].indexOf('\n')) >= 0) {
        const QByteArray line = pending[t].left(nl).trimmed();
        pending[t].remove(0, nl + 1);
        if (line.isEmpty() || line.startsWith('[') || line.startsWith("Note:")) continue;  // gtest's own lines
        reported[t].append(line);
        ++seen[t];
      }
    };
    std::vector<bool> killed(tills, false);
    // the event loop runs meanwhile: the fake answers the children's posts
    QTest::qWaitFor([&] {
      bool all = true;
      for (int t = 0; t < tills; ++t) {
        if (killed[t]) continue;
        take(t);
        if (seen[t] >= waitFor[t] || children[t]->state() != QProcess::Running) {
          QTest::qWait(int(rng->bounded(25)));  // anywhere in the next sale
          children[t]->kill();
          killed[t] = true;
        } else {
          all = false;
        }
      }
      return all;
    }, 60000);
    for (int t = 0; t < tills; ++t) {
      children[t]->kill();
      children[t]->waitForFinished(10000);
      take(t);
    }
    for (int t = 0; t < tills; ++t) {
      check(round, paths[t], reported[t]);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// How many times the crash tests kill a till: QM_CHECKOUT_KILLS when set (tools/kill-run.sh), else
// 100. The tills share the kills; each is killed at least once.
int killCount() {
  bool ok = false;
  const int kills = qEnvironmentVariableIntValue("QM_CHECKOUT_KILLS", &ok);
  return ok && kills > 0 ? kills : 100;
}

int roundsFor(int tills) { return std::max(1, (killCount() + tills - 1) / tills); }

QStringList tillFiles(const QTemporaryDir& dir, int tills) {
  QStringList paths;
  for (int t = 0; t < tills; ++t) paths << dir.filePath(QStringLiteral("crash%1.sqlite").arg(t));
  return paths;
}

// A child records checkouts in a loop and is killed with SIGKILL at a random moment, killCount()
// times (four tills side by side, each on its own file: a child takes seconds to start). After
// each kill every sale it reported is in the table once and invoice numbers are unique; at the end
// a flush brings every sale to the server once. Prints the run's result line.
TEST(CheckoutCrash, KilledTillKeepsEveryReportedSaleOnceAndSendsItOnce) {
  constexpr int kTills = 4;
  const int kRounds = roundsFor(kTills);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeBackOffice server;
  OrderDesk desk(server);
  ASSERT_TRUE(server.isListening());
  const QStringList paths = tillFiles(dir, kTills);
  std::vector<QList<Report>> reported(kTills);
  int splitChecks = 0;  // closed split checks seen, counted again after each round
  killRounds("RecordsSalesUntilKilled", paths, kRounds, server.baseUrl(),
             [&](int round, const QString& path, const QList<QByteArray>& lines) {
               QList<Report>& reports = reported[paths.indexOf(path)];
               reports.clear();
               for (const QByteArray& line : lines) {
                 const QList<QByteArray> parts = line.split(' ');
                 if (parts.size() == 2) reports.append({parts[0].toLongLong(), QString::fromUtf8(parts[1])});
               }
               AppDatabase db(AppDatabase::openConnection(path));
               const std::vector<OrderTableData> rows = waitTask(db.select(db.orderTable).get());
               QSet<qint64> invoices;
               QHash<QString, int> clients;
               for (const OrderTableData& row : rows) {
                 invoices.insert(row.invoiceNo);
                 ++clients[row.clientOrderId.value_or(QString())];
               }
               ASSERT_EQ(qsizetype(invoices.size()), qsizetype(rows.size())) << "round " << round << ": an invoice number twice";
               for (const Report& r : reports) {
                 ASSERT_EQ(clients.value(r.client), 1) << "round " << round << ": sale " << r.invoice << " not kept once";
               }
               // a split check that is closed holds each of its parts once, adding up to the check
               QSet<QString> open;
               for (const DiningTableTableData& check : waitTask(db.select(db.diningTableTable).get())) open.insert(check.tableNo);
               QHash<QString, QList<qint64>> parts;
               for (const OrderTableData& row : rows) {
                 const QString table = tableNoOf(row);
                 if (table.startsWith(QStringLiteral("split-"))) parts[table].append(*wholeCents(row.total));
               }
               for (auto it = parts.constBegin(); it != parts.constEnd(); ++it) {
                 const qint64 sum = std::accumulate(it->begin(), it->end(), qint64(0));
                 if (open.contains(it.key())) {
                   ASSERT_LT(it->size(), kSplitParts) << "round " << round << ": check " << it.key().toStdString();
                   continue;
                 }
                 ++splitChecks;
                 ASSERT_EQ(it->size(), kSplitParts) << "round " << round << ": check " << it.key().toStdString();
                 ASSERT_EQ(sum, kSplitCheckCents) << "round " << round << ": the parts of " << it.key().toStdString()
                                                  << " do not add up to the check";
               }
               // a card sale paid up in cash is in the card-sale book or recorded, never both, and
               // its tenders add up to what the sale took
               QSet<QString> booked;
               for (const CardSale& card : waitTask(CardSaleBook(db).all()))
                 if (const std::optional<CardSaleContext> c = CardSaleContext::fromJson(card.context)) booked.insert(c->clientOrderId);
               for (const OrderTableData& row : rows) {
                 const std::vector<OrderTender> tenders = OrderTenders::ofPayload(row.payloadJson);
                 if (tenders.empty()) continue;
                 ASSERT_FALSE(booked.contains(row.clientOrderId.value_or(QString())))
                     << "round " << round << ": sale " << row.invoiceNo << " recorded and still in the card-sale book";
                 ASSERT_EQ(tenders.size(), 2u) << "round " << round;
                 EXPECT_EQ(tenders[0].paymentType, QStringLiteral("valor"));
                 EXPECT_EQ(wholeCents(tenders[0].amount), wholeCents(kCardApproved));
                 EXPECT_EQ(tenders[1].paymentType, QStringLiteral("cash"));
                 const qint64 taken = *wholeCents(tenders[0].amount) + *wholeCents(tenders[1].amount);
                 ASSERT_EQ(taken, *wholeCents(row.total)) << "round " << round << ": the tenders of sale " << row.invoiceNo
                                                          << " do not add up to it";
                 ASSERT_EQ(taken, *wholeCents(row.paid)) << "round " << round;
               }
               waitTask(db.connection()->run<void>([](tables::Session&) {}));
             });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  qsizetype total = 0;
  for (const auto& r : reported) total += r.size();
  EXPECT_GT(total, 50);  // the children really recorded, round after round
  EXPECT_GT(splitChecks, 0);  // and closed split checks

  FakeClock clock;
  Clock::setInstance(&clock);
  pointCrashEndpointsAt(server.baseUrl());
  int rowsInAll = 0;
  int deliveredInAll = 0;
  int paidUp = 0;  // card sales approved for less and paid up in cash
  for (const QString& path : paths) {
    AppDatabase db(AppDatabase::openConnection(path));
    SyncEngine engine(db);
    const auto unsent = [&db] {
      const std::vector<OrderTableData> rows = waitTask(db.select(db.orderTable).get());
      return std::count_if(rows.begin(), rows.end(), [](const OrderTableData& r) { return r.syncStatus != QStringLiteral("synced"); });
    };
    // a flush sends one batch: as many runs as the file needs, and some to spare
    for (int run = 0; run < 10 || (run < 1000 && unsent() > 0); ++run) {
      clock.advance(OrderOutbox::kRetryGapMs);
      waitTask(engine.flush());
    }
    const std::vector<OrderTableData> rows = waitTask(db.select(db.orderTable).get());
    QSet<qint64> invoices;
    for (const OrderTableData& row : rows) {
      if (!OrderTenders::ofPayload(row.payloadJson).empty()) ++paidUp;
      EXPECT_EQ(row.syncStatus, QStringLiteral("synced"));
      const bool delivered = desk.find(row.clientOrderId.value_or(QString())) != nullptr;
      EXPECT_TRUE(delivered);
      deliveredInAll += delivered ? 1 : 0;
      invoices.insert(row.invoiceNo);
    }
    EXPECT_EQ(qsizetype(invoices.size()), qsizetype(rows.size()));  // invoice numbers unique on the till
    rowsInAll += int(rows.size());
    waitTask(db.connection()->run<void>([](tables::Session&) {}));
  }
  EXPECT_EQ(desk.stored(), rowsInAll);  // each sale taken once as a new order
  EXPECT_GT(paidUp, 0);                 // card sales paid up in cash among them
  if (!::testing::Test::HasFailure()) {
    std::printf("checkout kill run: %d kills, %d sales (%lld reported before a kill): every sale present once, "
                "invoice numbers unique, %d delivered once (the server took %d orders; %d repeated posts after a kill "
                "answered as the first); split checks in it, every part present once, the parts of each closed check "
                "adding up to it; %d card sales approved for less and paid up in cash seen, each recorded once with its "
                "tenders adding up to it\n",
                kRounds * kTills, rowsInAll, qlonglong(total), deliveredInAll, desk.stored(), desk.duplicates(), paidUp);
    std::fflush(stdout);
  }
  StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
  Enviroment::reset();
  Clock::setInstance(nullptr);
}

}  // namespace

namespace {

// The table number of a recorded sale (its payload's "table_no").
QString tableOf(const OrderTableData& row) {
  const nlohmann::ordered_json payload = nlohmann::ordered_json::parse(row.payloadJson.value_or(QString()).toStdString(), nullptr, false);
  return payload.is_object() && payload.contains("table_no") && payload["table_no"].is_string()
             ? QString::fromStdString(payload["table_no"].get<std::string>())
             : QString();
}

// Every dining check of the file is either still open with no sale, or closed with its sale
// recorded once; never open with its sale. Each check reported paid is closed with its sale.
void expectEachCheckOpenOrPaidOnce(const QString& path, const QList<QByteArray>& reportedPaid, const std::string& where) {
  AppDatabase db(AppDatabase::openConnection(path));
  const std::vector<OrderTableData> orders = waitTask(db.select(db.orderTable).get());
  const std::vector<DiningTableTableData> open = waitTask(db.select(db.diningTableTable).get());
  QHash<QString, int> sales;
  for (const OrderTableData& row : orders) ++sales[tableOf(row)];
  QSet<QString> stillOpen;
  for (const DiningTableTableData& check : open) stillOpen.insert(check.tableNo);
  for (auto it = sales.constBegin(); it != sales.constEnd(); ++it) {
    EXPECT_EQ(it.value(), 1) << where << ": check " << it.key().toStdString() << " recorded twice";
    EXPECT_FALSE(stillOpen.contains(it.key())) << where << ": check " << it.key().toStdString() << " open and paid";
  }
  for (const QByteArray& table : reportedPaid) {
    EXPECT_EQ(sales.value(QString::fromUtf8(table)), 1) << where << ": paid check " << table.toStdString() << " without its sale";
  }
  waitTask(db.connection()->run<void>([](tables::Session&) {}));
}

// Dine-in tills paying checks on the payment screen, killed killCount() times: every killed run leaves
// each check either open or closed with its sale, never both.
TEST(CheckoutCrash, KilledDineInTillLeavesEachCheckOpenOrClosedWithItsSale) {
  constexpr int kTills = 4;
  const int kRounds = roundsFor(kTills);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeBackOffice server;
  OrderDesk desk(server);
  ASSERT_TRUE(server.isListening());
  int paidInAll = 0;
  killRounds("PaysDineInChecksUntilKilled", tillFiles(dir, kTills), kRounds, server.baseUrl(),
             [&](int round, const QString& path, const QList<QByteArray>& lines) {
               QList<QByteArray> paid;
               for (const QByteArray& line : lines)
                 if (QRegularExpression(QStringLiteral("^\\d+-\\d+-\\d+$")).match(QString::fromUtf8(line)).hasMatch()) paid.append(line);
               expectEachCheckOpenOrPaidOnce(path, paid, "round " + std::to_string(round));
               paidInAll = std::max(paidInAll, int(paid.size()));
             });
  EXPECT_GT(paidInAll, 5);  // the children really paid checks
}

// Killed while the server holds the push of a dine-in sale, after the sale's commit: after the
// restart the check is closed and the sale is there once; the outbox then sends it once.
TEST(CheckoutCrash, KilledBetweenTheCommitAndThePushLeavesTheCheckClosed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeBackOffice server;
  OrderDesk desk(server);
  ASSERT_TRUE(server.isListening());
  server.hold(QStringLiteral("checkout"));
  const QString path = dir.filePath(QStringLiteral("till.sqlite"));
  std::unique_ptr<QProcess> child(startChild("PaysDineInChecksUntilKilled", path, server.baseUrl(), 0));
  ASSERT_TRUE(child->waitForStarted(10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) >= 1; }, 60000));
  child->kill();
  child->waitForFinished(10000);
  server.release(QStringLiteral("checkout"));

  expectEachCheckOpenOrPaidOnce(path, {}, "after the kill");
  AppDatabase db(AppDatabase::openConnection(path));
  const std::vector<OrderTableData> orders = waitTask(db.select(db.orderTable).get());
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_TRUE(waitTask(db.select(db.diningTableTable).get()).empty());
  waitTask(db.connection()->run<void>([](tables::Session&) {}));
}

}  // namespace
