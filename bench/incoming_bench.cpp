// From a "kiosk.order.placed" event on the loopback broadcaster to the alert started (the audio
// plugin asked to play) and the kitchen ticket's bytes received by a loopback network printer:
// the real-time channel, the poll it triggers against the loopback back office, the ticket render
// and the raw TCP send. Prints the median last.
#include <benchmark/benchmark.h>

#include "median_reporter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>
#include <memory>

#include "core/method_channel.h"
#include "enviroment/enviroment.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/kiosk_orders/service/kiosk_ticket_printer.h"
#include "features/kiosk_orders/service/pos_realtime_service.h"
#include "qm_method_codec.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/fake_pusher_server.h"
#include "support/fake_back_office/incoming_order_routes.h"
#include "tables/app_database.h"

namespace {

// Runs the event loop until `done` holds; false after `ms`.
bool spin(const std::function<bool()>& done, int ms = 10000) {
  // The condition is tested before the deadline, so a state already reached returns true without
  // running the loop.
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // The one-millisecond timer wakes the loop even when nothing else happens, so the condition is
    // tested again about every millisecond without a busy wait.
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Both loads are awaited in turn, so the environment is read only once storage is ready.
QCoro::Task<bool> openStores() {
  co_await QmStorage::init();
  co_await Enviroment::loadEnvStored();
  co_return true;
}

// The till and all its counterparts in one process: back office, broadcaster and printer port on
// loopback, with counters the benchmark watches. The cubit is declared after the printer and
// messenger whose pointers it receives.
struct Rig {
  QTemporaryDir home;
  QTemporaryDir config;
  FakeBackOffice server;
  FakePusherServer pusher;
  std::shared_ptr<FakeIncomingOrders> book;
  QTcpServer printerPort;
  // Connections closed after delivering a kitchen ticket, at most one count for each connection.
  int tickets = 0;
  InProcessMessenger messenger;
  int plays = 0;
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<KioskTicketPrinter> printer;
  std::unique_ptr<IncomingOrdersCubit> cubit;
  // Raised before use, so the first order is 1001 and no id comes twice in a run.
  qint64 nextId = 1000;

  Rig() {
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    QDir(home.path()).mkpath(QStringLiteral(".local/share"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    book = installIncomingOrderRoutes(server);
    book->appKey = pusher.appKey();
    const QString base = server.baseUrl();
    // Sends the program to the loopback back office. The hook must be in place before the stores
    // and environment load below; other keys give no value. The address is captured by copy
    // because the hook outlives this constructor.
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    // Gives the real-time client the key and port of the loopback broadcaster. The file is closed
    // before loading so that its content is on disk when read.
    QFile env(config.filePath(QStringLiteral(".env")));
    env.open(QIODevice::WriteOnly);
    env.write(QStringLiteral("REVERB_APP_KEY=%1\nREVERB_PORT=%2\n").arg(pusher.appKey()).arg(pusher.port()).toUtf8());
    env.close();
    Enviroment::setAssetFolder(config.path());
    QCoro::waitFor(openStores());
    QmStorage::session()->set(StorageKeys::identifier,
                              QStringLiteral(R"({"userid":"42","token":"demo-token","username":"Bench Till"})"));
    // Signed in as the program signs in at launch: the stored session is checked and taken up, and
    // the till polls and listens for its account only from then on.
    AuthenticationBloc auth;
    auth.add(CheckingAuthenticationStarted{});
    if (!spin([&auth] { return std::holds_alternative<Authenticated>(auth.state()); }))
      std::cerr << "the stored session was not taken up\n";

    // Port 0 lets the system choose a free port, so listening must come before the printer setting
    // below, which reads the number back.
    printerPort.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&printerPort, &QTcpServer::newConnection, [this] {
      // One signal may stand for several waiting connections, so the queue is drained.
      while (QTcpSocket* s = printerPort.nextPendingConnection()) {
        // Each connection has its own buffer, shared by the two handlers below. TCP may split the
        // ticket anywhere, even inside the searched words, so the text is looked for only once the
        // connection has closed.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, buffer] { buffer->append(s->readAll()); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, s, buffer] {
          buffer->append(s->readAll());
          if (buffer->contains("KITCHEN TICKET")) ++tickets;
          // The socket is still emitting its signal here, so its deletion is left to the event
          // loop.
          s->deleteLater();
        });
      }
    });
    QmStorage::data()->set(StorageKeys::kitchenPrinter,
                           QStringLiteral("ip|Kitchen|Network|127.0.0.1:%1").arg(printerPort.serverPort()));
    // Takes the place of the audio plugin. Every call gets a success reply, but only "play" counts
    // as an alert.
    messenger.setPlatformHandler(QStringLiteral("quillmart/audio"), [this](const QByteArray& message, BinaryMessenger::Reply respond) {
      if (qm::codec::decodeMethodCall(message)->method == QStringLiteral("play")) ++plays;
      respond(qm::codec::encodeSuccess({}));
    });
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(home.filePath(QStringLiteral("bench.sqlite"))));
    printer = std::make_unique<KioskTicketPrinter>(db.get());
    IncomingOrdersCubit::Services services;
    services.printer = printer.get();
    services.messenger = &messenger;
    cubit = std::make_unique<IncomingOrdersCubit>(services);
    // Start-up must settle first: with a poll still running, an order could be picked up without
    // the event that is to be measured.
    if (!spin([this] { return cubit->realtime()->subscribed() && !cubit->isPolling(); }))
      std::cerr << "the real-time channel did not subscribe\n";
  }
};

// Allocated and not deleted, so its sockets and timers are not torn down at exit after the
// application object in main has gone.
Rig& rig() {
  static Rig* r = new Rig;
  return *r;
}

void BM_KioskEventToAlertAndTicket(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    const qint64 id = ++r.nextId;
    // The back office holds just this order before the event goes out, so the poll that follows
    // finds it.
    r.book->orders = nlohmann::ordered_json::array({FakeIncomingOrders::order(id, QStringLiteral("kiosk"))});
    // The counters run on across iterations, so each round waits for them to rise above these
    // values.
    const int plays = r.plays;
    const int tickets = r.tickets;
    QElapsedTimer timer;
    timer.start();
    // The 42 in the channel name is the userid of the stored session. Order 1001 is sent with the
    // number "K-1001".
    r.pusher.trigger(QStringLiteral("private-restaurant.42.pos"), QStringLiteral("kiosk.order.placed"),
                     {{"orderid", id}, {"ordergenerateid", "K-" + std::to_string(id)}});
    // Both must have happened, so the time runs to the later of the alert and the ticket.
    if (!spin([&] { return r.plays > plays && r.tickets > tickets; })) {
      bench_support::skipWithError(state, "no alert or no ticket");
      // A benchmark must leave its loop after an error is reported. The failure also makes
      // finish() print no figures.
      break;
    }
    // Taken before the acknowledgement, which therefore stays out of the manual time.
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    // Quiet again before the next event: acknowledged, and no poll left running.
    QCoro::waitFor(r.cubit->acknowledgeAll({id}));
    spin([&] { return !r.cubit->isPolling(); });
  }
}

// Twenty iterations in five repetitions send 100 events through the same rig, with ids 1001 to
// 1100.
BENCHMARK(BM_KioskEventToAlertAndTicket)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is constructed, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    std::cout << "kiosk order event to alert and kitchen ticket: " << reporter.times["BM_KioskEventToAlertAndTicket"] << " ms\n";
  });
}
