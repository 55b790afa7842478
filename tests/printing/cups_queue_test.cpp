#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "printing_test_support.h"
#include "raw_printer_calls.h"
#include "support/loopback_printer.h"

namespace {

// A CUPS scheduler of its own: configuration, spool and logs in a temporary folder, listening
// on a free loopback port only. Root runs its backends as "lp", so the folders are opened to it.
class CupsScheduler {
 public:
  bool start(QString* why) {
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/usr/local/sbin"});
    lpadmin_ = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {"/usr/sbin", "/usr/bin"});
    if (cupsd.isEmpty() || lpadmin_.isEmpty()) {
      *why = QStringLiteral("cupsd or lpadmin is not installed (tools/setup.sh installs cups)");
      return false;
    }
    if (!dir_.isValid()) return fail(why, QStringLiteral("no temporary folder"));
    port_ = closedLoopbackPort();
    const QString root = dir_.path();
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "ppd"}) QDir(root).mkpath(QString::fromLatin1(sub));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(root, open);
    for (const char* sub : {"spool", "cache", "state", "log", "ppd"}) QFile::setPermissions(root + "/" + sub, open);
    QFile::setPermissions(root + "/tmp", open | QFile::WriteGroup | QFile::WriteOther);
    write(root + "/cupsd.conf", QStringLiteral("Listen 127.0.0.1:%1\nLogLevel info\nBrowsing No\nWebInterface No\n"
                                               "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n"
                                               "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                               "  </Limit>\n</Policy>\n")
                                    .arg(port_));
    write(root + "/cups-files.conf",
          QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                         "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                         "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n")
              .arg(root));
    process_.setProgram(cupsd);
    process_.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), root + "/cupsd.conf", QStringLiteral("-s"),
                           root + "/cups-files.conf"});
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start();
    if (!process_.waitForStarted(5000)) return fail(why, QStringLiteral("cupsd did not start"));
    // Ready once it accepts connections.
    const bool up = QTest::qWaitFor(
        [&] {
          QTcpSocket probe;
          probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
          return probe.waitForConnected(200);
        },
        10000);
    if (!up) return fail(why, QStringLiteral("cupsd does not listen: ") + QString::fromLocal8Bit(process_.readAll()));
    return true;
  }

  bool addRawQueue(const QString& name, const QString& deviceUri, QString* why) {
    QProcess lpadmin;
    lpadmin.start(lpadmin_, {QStringLiteral("-h"), server(), QStringLiteral("-p"), name, QStringLiteral("-E"),
                             QStringLiteral("-v"), deviceUri, QStringLiteral("-m"), QStringLiteral("raw")});
    // The event loop keeps running while lpadmin waits for the scheduler.
    const bool done = QTest::qWaitFor([&] { return lpadmin.state() == QProcess::NotRunning; }, 15000);
    if (!done || lpadmin.exitCode() != 0) return fail(why, QStringLiteral("lpadmin: ") + QString::fromLocal8Bit(lpadmin.readAll()));
    return true;
  }

  QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

  ~CupsScheduler() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(5000)) process_.kill();
    }
  }

 private:
  static void write(const QString& path, const QString& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  }
  static bool fail(QString* why, const QString& text) {
    *why = text;
    return false;
  }
  QTemporaryDir dir_;
  QString lpadmin_;
  quint16 port_ = 0;
  QProcess process_;
};

class CupsQueueTest : public ChecksFixture {
 protected:
  void SetUp() override {
    ChecksFixture::SetUp();
    waitTask(QmStorage::init());
    Clock::setInstance(nullptr);
    QString why;
    if (!cups.start(&why)) GTEST_SKIP() << why.toStdString();
    if (!cups.addRawQueue(QStringLiteral("receipt"), QStringLiteral("socket://127.0.0.1:%1").arg(printer.port()), &why)) {
      FAIL() << why.toStdString();
    }
    previousServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", cups.server().toUtf8());
    // The raw-printing plugin's own calls answer the channel, inside this process.
    platform.answer(PrinterQueueClient::channelName, [](const QString& method, const QCborValue& args) -> QCborValue {
      try {
        return qm::raw_printer::call(method, args);
      } catch (const qm::raw_printer::CallError& e) {
        throw e.code;
      }
    });
  }
  void TearDown() override {
    if (previousServer.isNull()) {
      qunsetenv("CUPS_SERVER");
    } else {
      qputenv("CUPS_SERVER", previousServer);
    }
    waitTask(Storage().removeStorage(StorageKeys::selectedPrinter));
    ChecksFixture::TearDown();
  }

  LoopbackPrinter printer;
  CupsScheduler cups;
  FakePlatform platform;
  QByteArray previousServer;
};

TEST_F(CupsQueueTest, ReceiptThroughARawQueueArrivesByteForByte) {
  const QCborArray queues = qm::raw_printer::call(QStringLiteral("listPrinters"), {}).toArray();
  ASSERT_EQ(queues.size(), 1);
  const QString name = queues.at(0).toMap().value(QStringLiteral("name")).toString();
  const QString model = queues.at(0).toMap().value(QStringLiteral("model")).toString();
  EXPECT_EQ(name, QStringLiteral("receipt"));
  EXPECT_EQ(qm::raw_printer::call(QStringLiteral("openPrinter"), QCborMap{{QStringLiteral("name"), QStringLiteral("nope")}}).toInteger(), 0);

  OrderTableCompanion row = orderRow(cartText(nlohmann::ordered_json::array({cartLine("k1", "Caf\u00e9 latte", 4.5, 2)})), 9.0, 9.0);
  row.paymentType = std::optional<QString>(QStringLiteral("cash"));
  const qint64 invoice = waitTask(OrderRecords(*db).insertOrder(row)).invoiceNo;

  waitTask(Storage().saveStorage(name + QLatin1Char('|') + model + QLatin1Char('|'), StorageKeys::selectedPrinter));
  TestFindPrinterBloc bloc(*db, &platform.messenger);
  StateLog log(bloc);
  FindPrinterPrint sale;
  sale.orderId = QString::number(invoice);
  sale.cart = QStringLiteral("[]");
  sale.tender = QStringLiteral("$20.00");
  sale.change = QStringLiteral("$11.00");
  sale.paymentMethod = QStringLiteral("CASH");
  sale.completesSale = true;
  waitTask(bloc.handle(sale));
  ASSERT_TRUE(log.last<FindPrinterSaved>());

  ASSERT_TRUE(printer.waitForJobs(1, 60000)) << "the scheduler did not deliver the job";
  PrintOrderRepository repo(*db);
  ReceiptOptions options;
  options.paymentMethod = sale.paymentMethod;
  options.tender = sale.tender;
  options.change = sale.change;
  options.openDrawer = true;
  EXPECT_EQ(printer.jobs().at(0).toHex(' ').toStdString(),
            waitTask(repo.makeReceipt(QString::number(invoice), QString(), options)).toHex(' ').toStdString());

  // The queue drawer: its ten bytes, through the same queue.
  waitTask(bloc.handle(FindPrinterEjectDrawer{}));
  ASSERT_TRUE(printer.waitForJobs(2, 60000));
  EXPECT_EQ(printer.jobs().at(1), QByteArray::fromHex("1b700019fa1b700119fa"));
}

}  // namespace
