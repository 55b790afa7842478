/*
 * Sends a receipt through a raw queue of a private CUPS scheduler and compares what comes out at a
 * loopback printer with the receipt the repository builds. SetUp starts the scheduler, adds the
 * queue, points CUPS_SERVER at it and lets the raw-printing plugin answer the bloc's channel. A
 * job thus runs from the bloc through the plugin and the scheduler to the printer. Where the
 * scheduler cannot start, the test is skipped with the reason.
 */
#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "printing_test_support.h"
#include "raw_printer_calls.h"
#include "cups_scheduler.h"
#include "support/loopback_printer.h"

namespace {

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
    // server() names a usable port only after start() has chosen one, so this comes after the
    // scheduler is up.
    qputenv("CUPS_SERVER", cups.server().toUtf8());
    // The raw-printing plugin's own calls answer the channel, inside this process.
    platform.answer(PrinterQueueClient::channelName, [](const QString& method, const QCborValue& args) -> QCborValue {
      try {
        return qm::raw_printer::call(method, args);
      } catch (const qm::raw_printer::CallError& e) {
        // Only the error's code leaves the handler, not the whole CallError.
        throw e.code;
      }
    });
  }
  void TearDown() override {
    // qgetenv gives a null array for a variable that is not set, so null means removing it, not
    // setting it empty.
    if (previousServer.isNull()) {
      qunsetenv("CUPS_SERVER");
    } else {
      qputenv("CUPS_SERVER", previousServer);
    }
    waitTask(Storage().removeStorage(StorageKeys::selectedPrinter));
    ChecksFixture::TearDown();
  }

  LoopbackPrinter printer;
  // Declared after printer, so it is destroyed first: the scheduler stops before the printer it
  // delivers to goes away.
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
  // An unknown queue is answered with 0, not with a thrown error.
  EXPECT_EQ(qm::raw_printer::call(QStringLiteral("openPrinter"), QCborMap{{QStringLiteral("name"), QStringLiteral("nope")}}).toInteger(), 0);

  // Two at 4.50 make 9.00, so $20.00 tendered leaves the $11.00 of change below.
  OrderTableCompanion row = orderRow(cartText(nlohmann::ordered_json::array({cartLine("k1", "Caf\u00e9 latte", 4.5, 2)})), 9.0, 9.0);
  row.paymentType = std::optional<QString>(QStringLiteral("cash"));
  const qint64 invoice = waitTask(OrderRecords(*db).insertOrder(row)).invoiceNo;

  waitTask(Storage().saveStorage(name + QLatin1Char('|') + model + QLatin1Char('|'), StorageKeys::selectedPrinter));
  TestFindPrinterBloc bloc(*db, &platform.messenger);
  StateLog log(bloc);
  FindPrinterPrint sale;
  sale.orderId = QString::number(invoice);
  // The cart is empty on purpose: the lines of the receipt come from the recorded order.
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
  // Compared as spaced hex, so that a mismatch prints readable bytes.
  EXPECT_EQ(printer.jobs().at(0).toHex(' ').toStdString(),
            waitTask(repo.makeReceipt(QString::number(invoice), QString(), options)).toHex(' ').toStdString());

  // The queue drawer: its ten bytes, through the same queue.
  waitTask(bloc.handle(FindPrinterEjectDrawer{}));
  ASSERT_TRUE(printer.waitForJobs(2, 60000));
  EXPECT_EQ(printer.jobs().at(1), QByteArray::fromHex("1b700019fa1b700119fa"));
}

}  // namespace
