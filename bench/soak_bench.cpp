// A day of sales: the register's holders and payment screen, off screen, take N sales (default
// 10,000) against the back office running in a child process (the fake back office, its card
// terminal, its incoming-order book and its real-time broadcaster), with the sync engine's holder,
// the incoming-orders poll and the real-time channel running on the module's clock, which moves one
// second per sale. The mix: cash, card on the simulated terminal, dine-in checks with a second
// round, phone orders, held carts taken back, and voids; a kiosk order now and then. Prints last:
// resident memory growth per 1,000 sales after the first 1,000, open file descriptors at the end
// minus at the start, and the orders delivered once, lost and duplicated.
//   bench_soak_bench [--sales N]
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <iostream>
#include <unistd.h>

#include "core/clock.h"
#include "core/serial_worker.h"
#include "core/method_channel.h"
#include "enviroment/enviroment.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/kiosk_orders/service/kiosk_ticket_printer.h"
#include "features/kiosk_orders/service/pos_realtime_service.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/pop_up_payment.h"
#include "core/calculator_widget.h"
#include "features/orders_history/repository/orders_history_repository.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sync/bloc/sync_cubit.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/fired_rounds_store.h"
#include "services/api_provider.h"
#include "services/pos_device_identity.h"
#include "services/qm_storage.h"
#include "services/session_identifier.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/fake_pusher_server.h"
#include "support/fake_back_office/incoming_order_routes.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "support/fake_back_office/valor_terminal.h"
#include "support/wait_task.h"
#include "tables/app_database.h"
#include "tables/holded_cart_table.h"

namespace {

using Json = nlohmann::ordered_json;

// Runs the event loop until `done` holds; false after `ms`.
bool spin(const std::function<bool()>& done, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

template <class T>
T wait(QCoro::Task<T> task) {
  return waitTask(std::move(task));
}
inline void wait(QCoro::Task<void> task) { waitTask(std::move(task)); }

// ---- the back office, in its own process so that its books do not count as the till's memory

int serveBackOffice(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  FakeBackOffice server;
  FakePusherServer pusher;
  OrderDesk desk(server);
  installOrderHistoryRoutes(server, desk);
  ValorTerminal terminal(server);  // approves each sale after one pending reply
  const std::shared_ptr<FakeIncomingOrders> book = installIncomingOrderRoutes(server);
  book->appKey = pusher.appKey();
  server.route(QStringLiteral("order/settle"), [](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object() || body.value("client_order_id", "").empty())
      return FakeBackOffice::Reply::json({{"success", 0}, {"message", "Unknown order"}}, 422);
    return FakeBackOffice::Reply::json({{"success", 1}, {"message", "Order settled"}});
  });
  // A kiosk order placed: listed by "orders/incoming" and announced on the channel.
  qint64 nextKiosk = 9000;
  server.route(QStringLiteral("soak/kiosk"), [&](const FakeBackOffice::Request&) {
    const qint64 id = ++nextKiosk;
    book->orders = Json::array({FakeIncomingOrders::order(id, QStringLiteral("kiosk"))});
    pusher.trigger(QStringLiteral("private-restaurant.42.pos"), QStringLiteral("kiosk.order.placed"),
                   {{"orderid", id}, {"ordergenerateid", "K-" + std::to_string(id)}});
    return FakeBackOffice::Reply::json({{"orderid", id}});
  });
  server.route(QStringLiteral("soak/summary"), [&](const FakeBackOffice::Request&) {
    Json ids = Json::array();
    Json posts = Json::array();
    for (const QString& id : desk.clientIdsInOrder()) {
      ids.push_back(id.toStdString());
      posts.push_back(desk.find(id)->posts);
    }
    return FakeBackOffice::Reply::json(
        {{"stored", desk.stored()}, {"duplicates", desk.duplicates()}, {"client_ids", ids}, {"posts", posts}});
  });
  // the request log would grow all day
  QObject::connect(&server, &FakeBackOffice::requestReceived, &server, [&server](const QString&) { server.clearLog(); });
  std::cout << server.baseUrl().toStdString() << ' ' << pusher.port() << ' ' << pusher.appKey().toStdString() << std::endl;
  return app.exec();
}

// ---- the till

qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size()); }

QString cartOf(int sale, int lines) {
  QStringList parts;
  for (int l = 0; l < lines; ++l) {
    const int id = 10 + (sale + l) % 40;
    parts << QStringLiteral(
                 R"({"%1_1":{"id":"%1","res_id":"42","name":"Dish %1","price":%2,"quantity":%3,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"Yes","tax":8.875}})")
                 .arg(id)
                 .arg(4.5 + id % 7, 0, 'f', 2)
                 .arg(1 + l % 2);
  }
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

struct Till {
  QTemporaryDir home;
  QTemporaryDir config;
  QProcess backOffice;
  QString baseUrl;
  FakeClock clock;
  InProcessMessenger messenger;
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<SyncEngine> engine;
  std::unique_ptr<SyncCubit> sync;
  std::unique_ptr<PosDeviceIdentity> device;
  std::shared_ptr<CheckOutRepository> checkout;
  std::unique_ptr<KioskTicketPrinter> printer;
  std::unique_ptr<IncomingOrdersCubit> incoming;
  TotalCartBloc totals;
  GetCartBloc lines;
  SaleTypeCubit saleType;
  QWidget window;
  int kioskOrders = 0;
  int voids = 0;

  bool start() {
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    QDir(home.path()).mkpath(QStringLiteral(".local/share"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    qputenv("QM_STATUS_ORIGIN", QByteArray("http://127.0.0.1:9"));

    backOffice.setProgram(QCoreApplication::applicationFilePath());
    backOffice.setArguments({QStringLiteral("--back-office")});
    backOffice.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    backOffice.start();
    if (!backOffice.waitForStarted(10000) || !spin([this] { return backOffice.canReadLine(); }, 20000)) return false;
    const QList<QByteArray> words = backOffice.readLine().trimmed().split(' ');
    if (words.size() != 3) return false;
    baseUrl = QString::fromUtf8(words[0]);

    Clock::setInstance(&clock);
    const QString base = baseUrl;
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return QmStorage::data()->get(key);
    };
    StoreHooks::save() = [](const QString& value, const QString& key) { QmStorage::data()->set(key, value); };
    QFile env(config.filePath(QStringLiteral(".env")));
    env.open(QIODevice::WriteOnly);
    env.write("REVERB_APP_KEY=" + words[2] + "\nREVERB_PORT=" + words[1] + "\n");
    env.close();
    Enviroment::setAssetFolder(config.path());
    wait(QmStorage::init());
    wait(Enviroment::loadEnvStored());
    const QString identifier = QStringLiteral(R"({"userid":"42","token":"demo-token","username":"Soak Till","tax":8.875})");
    QmStorage::session()->set(StorageKeys::identifier, identifier);
    sessionIdentifier = identifier;

    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(home.filePath(QStringLiteral("till.sqlite"))));
    engine = std::make_unique<SyncEngine>(*db);
    sync = std::make_unique<SyncCubit>(*engine, &messenger);
    device = std::make_unique<PosDeviceIdentity>(*db);
    checkout = std::make_shared<CheckOutRepository>(*db, *engine, *device);
    printer = std::make_unique<KioskTicketPrinter>(db.get(), &messenger);
    IncomingOrdersCubit::Services services;
    services.printer = printer.get();
    services.messenger = &messenger;
    incoming = std::make_unique<IncomingOrdersCubit>(services);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(1280, 720);
    window.show();
    return spin([this] { return incoming->realtime()->subscribed() && !incoming->isPolling(); });
  }

  bool totalsReady() const {
    return std::holds_alternative<FetchedTotalCart>(totals.state()) && totals.model().has_value() &&
           totals.runningHandlers() == 0;
  }

  // Puts `cart` on the register, opens the payment screen and pays the due in `tender`; the
  // recorded row, or none when the screen did not end paid.
  std::optional<OrderTableData> pay(const QString& cart, const QString& tender) {
    registerCartJson = cart;
    QmStorage::data()->set(QStringLiteral("cart"), cart);
    lines.add(GetCartPress{cart});
    totals.add(TotalCartPress{cart});
    if (!spin([this] { return totalsReady(); })) return std::nullopt;
    QPointer<PopUpPayment> screen =
        new PopUpPayment({}, &window, PopUpPayment::Holders{&totals, &lines, nullptr, &saleType}, checkout, nullptr, db.get());
    screen->resize(1280, 720);
    screen->show();
    std::optional<OrderTableData> row;
    if (spin([&] { return screen->dueOfTender() > 0 && totalsReady() && !screen->busy(); })) {
      if (tender == QStringLiteral("card")) {
        screen->chooseTender(QStringLiteral("card"));
        screen->startValorPayment(screen->dueOfTender());
        ValorCloudBloc* valor = screen->valorBloc();
        // the screen settles the book's card sales before it starts one
        spin([&] { return valor->saleLive() || !screen->busy(); });
        spin([&] { return std::holds_alternative<ValorSaleProcessing>(valor->state()) || !valor->saleLive(); });
        for (int i = 0; i < 60 && valor->saleLive(); ++i) {
          const int before = valor->statusChecks();
          clock.advance(ValorCloudBloc::kPollMs);
          spin([&] { return valor->statusChecks() > before || !valor->saleLive(); });
        }
      } else {
        screen->calculator()->selectAmount(std::ceil(screen->dueOfTender()));
        screen->payNow();
      }
      if (spin([&] { return screen->isPaid() && screen->paidSale() && screen->paidSale()->row; })) row = screen->paidSale()->row;
      if (screen) screen->payNow();  // DONE
    }
    delete screen.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return row;
  }

  std::optional<OrderTableData> cashOrCard(int sale, bool card) { return pay(cartOf(sale, 1 + sale % 3), card ? QStringLiteral("card") : QStringLiteral("cash")); }

  // A check opened at a table, a second round fired to the kitchen, then paid in cash.
  std::optional<OrderTableData> dineIn(int sale) {
    DiningTableRepository checks(*db);
    const QString table = QStringLiteral("T%1").arg(sale);
    const QString first = cartOf(sale, 2);
    wait(checks.openTable(table, first, std::nullopt));
    const std::optional<DiningTableTableData> check = wait(checks.getByTableNo(table));
    if (!check) return std::nullopt;
    wait(FiredRoundsStore::markFired(check->id, first, *db));
    const QString second = cartOf(sale, 4);
    wait(checks.updateTableCart(check->id, second));
    (void)wait(FiredRoundsStore::computeDeltaCart(check->id, second, *db));
    wait(FiredRoundsStore::markFired(check->id, second, *db));
    saleType.setDineIn(check->id, table);
    std::optional<OrderTableData> row = pay(second, QStringLiteral("cash"));
    saleType.setToGo();
    return row;
  }

  // A phone order taken, then paid by card.
  std::optional<OrderTableData> phone(int sale) {
    PhoneOrderRepository phones(*db);
    const QString cart = cartOf(sale, 2);
    const QString number = QStringLiteral("555-%1").arg(sale % 10000, 4, 10, QLatin1Char('0'));
    const qint64 id = wait(phones.open(cart, QStringLiteral("Caller %1").arg(sale), number));
    saleType.setPhone(QStringLiteral("Caller %1").arg(sale), number, id);
    std::optional<OrderTableData> row = pay(cart, QStringLiteral("card"));
    saleType.setToGo();
    wait(phones.remove(id));
    return row;
  }

  // A cart held, taken back from the held carts, and paid in cash.
  std::optional<OrderTableData> held(int sale) {
    HeldCarts carts(*db);
    wait(carts.hold(QStringLiteral("Held %1").arg(sale), cartOf(sale, 3)));
    const std::vector<HoldedCartTableData> all = wait(carts.all());
    if (all.empty()) return std::nullopt;
    const HoldedCartTableData back = all.back();
    wait(carts.remove(back));
    return pay(back.cart, QStringLiteral("cash"));
  }

  // A cash sale voided at once from the history.
  std::optional<OrderTableData> voided(int sale) {
    std::optional<OrderTableData> row = pay(cartOf(sale, 1), QStringLiteral("cash"));
    if (!row) return row;
    OrdersHistoryRepository history(*db);
    if (wait(history.voidLocalSale(row->id))) ++voids;  // a message: refused
    return row;
  }

  // A kiosk order placed at the back office: heard on the channel, polled, acknowledged.
  void kioskOrder() {
    ApiProvider api;
    const ApiReply reply = wait(api.post(baseUrl + QStringLiteral("/soak/kiosk"), Json::object()));
    const qint64 id = reply.data.is_object() ? reply.data.value("orderid", qint64(0)) : 0;
    if (id == 0) return;
    if (spin([&] { return std::any_of(incoming->state().pending.begin(), incoming->state().pending.end(),
                                      [id](const IncomingOrder& o) { return o.orderId == id; }); }, 10000)) {
      ++kioskOrders;
      wait(incoming->acknowledgeAll({id}));
    }
  }

  std::vector<OrderTableData> rows() { return wait(db->select(db->orderTable).get()); }

  // The sync engine's runs until every sale is sent, or a limit.
  void flushAll() {
    for (int run = 0; run < 500; ++run) {
      const std::vector<OrderTableData> all = rows();
      if (std::none_of(all.begin(), all.end(), [](const OrderTableData& r) { return r.syncStatus != QStringLiteral("synced"); })) break;
      clock.advance(OrderOutbox::kRetryGapMs);
      wait(engine->flushAll());
    }
  }
};

int run(int argc, char** argv) {
  if (argc > 1 && QByteArray(argv[1]) == "--back-office") return serveBackOffice(argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int sales = 10000;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--sales") sales = std::max(2, QByteArray(argv[i + 1]).toInt());
  // the first 1,000 sales warm the caches; a shorter run measures from its middle
  const int warmUp = std::min(1000, sales / 2);

  Till till;
  if (!till.start()) {
    std::cerr << "the till could not start against the back office\n";
    return 1;
  }
  const int fdsAtStart = openDescriptors();
  qint64 rssAfterFirst = 0;
  int fdsAfterFirst = fdsAtStart;
  int recorded = 0, failed = 0;
  const bool traceSales = qEnvironmentVariableIsSet("QM_SOAK_TRACE");
  QElapsedTimer saleTimer;
  for (int sale = 0; sale < sales; ++sale) {
    saleTimer.start();
    std::optional<OrderTableData> row;
    switch (sale % 10) {
      case 0: case 1: case 2: row = till.cashOrCard(sale, false); break;
      case 3: case 4: row = till.cashOrCard(sale, true); break;
      case 5: row = till.dineIn(sale); break;
      case 6: row = till.phone(sale); break;
      case 7: row = till.held(sale); break;
      case 8: row = till.voided(sale); break;
      default: row = till.cashOrCard(sale, sale % 20 == 9); break;
    }
    row ? ++recorded : ++failed;
    if (traceSales) std::cerr << "sale " << sale << " kind " << sale % 10 << ": " << saleTimer.elapsed() << " ms\n";
    if (sale % 25 == 24) till.kioskOrder();
    till.clock.advance(1000);
    QCoreApplication::processEvents();
    if (sale + 1 == warmUp) {
      rssAfterFirst = residentBytes();
      fdsAfterFirst = openDescriptors();
    }
    if ((sale + 1) % 1000 == 0) {
      std::cerr << (sale + 1) << " sales, resident " << residentBytes() / 1024 << " KiB, " << openDescriptors()
                << " open descriptors\n";
    }
  }
  const qint64 rssAtEnd = residentBytes();
  till.flushAll();
  const int fdsAtEnd = openDescriptors();

  ApiProvider api;
  const ApiReply summary = wait(api.get(till.baseUrl + QStringLiteral("/soak/summary")));
  QSet<QString> atServer;
  int postedTwice = 0;
  if (summary.data.is_object()) {
    const Json& ids = summary.data["client_ids"];
    const Json& posts = summary.data["posts"];
    for (size_t i = 0; i < ids.size(); ++i) {
      atServer.insert(QString::fromStdString(ids[i].get<std::string>()));
      if (posts[i].get<int>() > 1) ++postedTwice;
    }
  }
  int deliveredOnce = 0, lost = 0;
  QSet<QString> local;
  for (const OrderTableData& row : till.rows()) {
    const QString id = row.clientOrderId.value_or(QString());
    local.insert(id);
    atServer.contains(id) ? ++deliveredOnce : ++lost;
  }
  // an order at the server the till never recorded, or one sent again after the server took it
  int duplicated = postedTwice;
  for (const QString& id : atServer)
    if (!local.contains(id)) ++duplicated;
  deliveredOnce -= postedTwice;

  till.backOffice.kill();
  till.backOffice.waitForFinished(5000);

  std::cout << "sales recorded: " << recorded << " (not recorded: " << failed << ", voids refused: " << till.voids
            << ", kiosk orders heard: " << till.kioskOrders << ")\n";
  std::cout << "resident memory after " << warmUp << " sales: " << rssAfterFirst / 1024 << " KiB, at the end: " << rssAtEnd / 1024
            << " KiB\n";
  std::cout << "resident memory growth per 1,000 sales: "
            << double(rssAtEnd - rssAfterFirst) / 1024.0 / 1024.0 / (double(sales - warmUp) / 1000.0) << " MB\n";
  // the first sales open the connections and files the till keeps for the day
  std::cout << "open file descriptors after " << warmUp << " sales minus at the start: " << (fdsAfterFirst - fdsAtStart)
            << " fds\n";
  std::cout << "open file descriptors end minus after " << warmUp << " sales: " << (fdsAtEnd - fdsAfterFirst) << " fds\n";
  std::cout << "orders delivered once: " << deliveredOnce << " orders\n";
  std::cout << "orders lost: " << lost << " orders\n";
  std::cout << "orders duplicated: " << duplicated << " orders\n";
  return 0;
}
}  // namespace

// Workers end before main returns: none may run while the statics are destroyed.
int main(int argc, char** argv) {
  const int code = run(argc, argv);
  SerialWorker::stopAll();
  return code;
}
