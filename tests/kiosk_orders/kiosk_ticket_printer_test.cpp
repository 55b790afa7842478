/*
 * Checks how a stored printer text becomes a target and how a ticket then travels: the printer is
 * looked up, the back office renders the bytes, and they go to a network socket or a print queue.
 * Loopback printers and a fake queue plugin record what arrives, to be compared with the bytes
 * expected for the same order. Other tests cover repeats of a ticket already printed, fallbacks
 * between printers, and failures that must leave a ticket open for another try.
 */
#include <QCborArray>

#include "features/find_printer/repository/saved_printer_repository.h"
#include "features/kiosk_orders/service/kiosk_ticket_printer.h"
#include "kiosk_test_support.h"
#include "support/loopback_printer.h"

namespace {

using Json = nlohmann::ordered_json;

// Four fields are type, name, model and location; three are name, model and location, with the
// type worked out. Type words are trimmed and matched without case, and "thermal" falls back to
// usb.
TEST(PrinterIdentifierTest, ReadsFourAndThreeFieldForms) {
  struct Case {
    const char* text;
    std::optional<PrintTarget> target;
  };
  const auto t = [](const char* type, const char* name, const char* model, const char* location) {
    return std::optional<PrintTarget>(PrintTarget{type, name, model, location});
  };
  // In the three-field form the location decides: "Front|Generic|" has a blank one and becomes
  // usb, while "Back|Generic|Room 2" becomes ip. A fifth field is dropped, and fewer than three
  // give no target.
  for (const Case& c : {Case{"ip|Kitchen|Network|10.0.0.5", t("ip", "Kitchen", "Network", "10.0.0.5")},
                        Case{" NetWork |Bar|Network|10.0.0.6:9101", t("ip", "Bar", "Network", "10.0.0.6:9101")},
                        Case{"Bluetooth|BT-58|00:11:22|00:11:22", t("bluetooth", "BT-58", "00:11:22", "00:11:22")},
                        Case{"thermal|Star|TSP100|", t("usb", "Star", "TSP100", "")},
                        Case{"ip|A|B|C|extra", t("ip", "A", "B", "C")},
                        Case{"Front|Generic|", t("usb", "Front", "Generic", "")},
                        Case{"Front|Generic|  ", t("usb", "Front", "Generic", "")},
                        Case{"Back|Generic|Room 2", t("ip", "Back", "Generic", "Room 2")},
                        Case{"no bars", std::nullopt}, Case{"one|bar", std::nullopt}, Case{"   ", std::nullopt},
                        Case{"", std::nullopt}}) {
    EXPECT_EQ(parsePrinterIdentifier(QString::fromLatin1(c.text)), c.target) << c.text;
  }
  EXPECT_EQ(parsePrinterIdentifier(std::nullopt), std::nullopt);
}

// Tickets rendered by the back-office fake, sent to loopback printers, a fake queue plugin and a
// real database file for the saved printers.
class KioskTicketPrinterTest : public KioskFixture {
 protected:
  void SetUp() override {
    KioskFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir.filePath(QStringLiteral("kiosk.sqlite"))));
    messenger.setPlatformHandler(QStringLiteral("quillmart/raw_printer"), [this](const QByteArray& message, BinaryMessenger::Reply respond) {
      const auto call = qm::codec::decodeMethodCall(message);
      if (call->method == QStringLiteral("listPrinters")) {
        QCborArray list;
        list.append(QCborMap{{QStringLiteral("name"), QStringLiteral("Counter")}, {QStringLiteral("model"), QStringLiteral("TM-T20")}});
        respond(qm::codec::encodeSuccess(list));
      } else if (call->method == QStringLiteral("openPrinter")) {
        respond(qm::codec::encodeSuccess(1));
      } else {
        // Any call besides the two above is kept as a job, so the size of queueJobs tells how many
        // such calls were made.
        queueJobs << call->args.toMap().value(QStringLiteral("bytes")).toByteArray();
        respond(qm::codec::encodeSuccess(1));
      }
    });
    printer = std::make_unique<KioskTicketPrinter>(db.get(), &messenger);
  }
  void TearDown() override {
    // A ticket whose bytes the printer already holds may still be closing its connection.
    if (printer) EXPECT_TRUE(waitFor([&] { return printer->printsUnderWay() == 0; }));
    // The printer was given raw pointers to the database and the messenger, so it goes first; only
    // then is the connection drained and closed.
    printer.reset();
    if (db) drain(db->connection());
    db.reset();
    KioskFixture::TearDown();
  }
  void store(const QString& key, const QString& id) { waitTask(Storage().saveStorage(id, key)); }
  QString at(const LoopbackPrinter& p) const { return QStringLiteral("127.0.0.1:") + QString::number(p.port()); }
  QList<FakeBackOffice::Request> renders() const { return server.requestsTo(QStringLiteral("printOrder")); }

  QTemporaryDir dir;
  std::unique_ptr<AppDatabase> db;
  InProcessMessenger messenger;
  QList<QByteArray> queueJobs;
  std::unique_ptr<KioskTicketPrinter> printer;
  LoopbackPrinter kitchen;
  LoopbackPrinter front;
};

// The kitchen flag separates the two renders: a ticket asks with "kitchen":"1" and goes to the
// kitchen printer, a receipt leaves it out and goes to the selected one.
TEST_F(KioskTicketPrinterTest, KitchenTicketPrintsOnceUnlessForced) {
  store(StorageKeys::kitchenPrinter, QStringLiteral("ip|Kitchen|Network|") + at(kitchen));
  store(StorageKeys::selectedPrinter, QStringLiteral("ip|Front|Network|") + at(front));
  EXPECT_TRUE(waitTask(printer->printTicket(71)));
  ASSERT_TRUE(kitchen.waitForJobs(1));
  EXPECT_EQ(kitchen.jobs().first(), FakeIncomingOrders::ticketBytes(71, true));
  EXPECT_EQ(renders().last().body.toStdString(), R"({"order_id":"71","format":"escpos","kitchen":"1"})");
  EXPECT_TRUE(printer->printed(71));

  EXPECT_TRUE(waitTask(printer->printTicket(71)));  // nothing asked, nothing sent
  EXPECT_EQ(renders().size(), 1);
  // Forcing passes over the printed mark, which makes this the second kitchen job.
  EXPECT_TRUE(waitTask(printer->printTicket(71, true)));
  ASSERT_TRUE(kitchen.waitForJobs(2));

  EXPECT_TRUE(waitTask(printer->printReceipt(71)));
  ASSERT_TRUE(front.waitForJobs(1));
  EXPECT_EQ(front.jobs().first(), FakeIncomingOrders::ticketBytes(71, false));
  EXPECT_EQ(renders().last().body.toStdString(), R"({"order_id":"71","format":"escpos"})");
  EXPECT_EQ(kitchen.jobs().size(), 2);
}

TEST_F(KioskTicketPrinterTest, WithoutAKitchenPrinterBothGoToTheSelectedOne) {
  store(StorageKeys::selectedPrinter, QStringLiteral("Front|Network|") + at(front));
  EXPECT_TRUE(waitTask(printer->printTicket(5)));
  EXPECT_TRUE(waitTask(printer->printReceipt(5)));
  ASSERT_TRUE(front.waitForJobs(2));
  EXPECT_TRUE(kitchen.jobs().isEmpty());
}

// The printer is looked up before the render is requested, so with none chosen the back office
// sees no request.
TEST_F(KioskTicketPrinterTest, NoPrinterSendsNothing) {
  EXPECT_FALSE(waitTask(printer->printTicket(5)));
  EXPECT_FALSE(waitTask(printer->printReceipt(5)));
  EXPECT_TRUE(renders().isEmpty());
  EXPECT_FALSE(printer->printed(5));
}

TEST_F(KioskTicketPrinterTest, SavedPrinterRowsStandInForStoredChoices) {
  SavedPrinterRepository rows(*db);
  waitTask(rows.addOrUpdatePrinter(at(front), QStringLiteral("Network"), QStringLiteral("Front")));
  waitTask(rows.addOrUpdatePrinter(at(kitchen), QStringLiteral("Network"), QStringLiteral("Kitchen")));
  const auto saved = waitTask(rows.getSavedPrinters());
  ASSERT_EQ(saved.size(), 2u);
  // The test relies on rows coming back in the order they were added: saved[0] is Front, saved[1]
  // is Kitchen. No choice is stored under the keys, so the marked rows decide.
  waitTask(rows.selectPrinter(saved[0].id, true));
  waitTask(rows.toggleKitchenPrinter(saved[1].id, true));
  EXPECT_TRUE(waitTask(printer->printTicket(8)));
  EXPECT_TRUE(waitTask(printer->printReceipt(8)));
  ASSERT_TRUE(kitchen.waitForJobs(1));
  ASSERT_TRUE(front.waitForJobs(1));
  EXPECT_EQ(kitchen.jobs().first(), FakeIncomingOrders::ticketBytes(8, true));
  EXPECT_EQ(front.jobs().first(), FakeIncomingOrders::ticketBytes(8, false));
}

TEST_F(KioskTicketPrinterTest, AClosedPortOrAFailedRenderLeavesTheTicketUnprinted) {
  const QString closed = QStringLiteral("127.0.0.1:") + QString::number(closedLoopbackPort());
  store(StorageKeys::kitchenPrinter, QStringLiteral("ip|Kitchen|Network|") + closed);
  EXPECT_FALSE(waitTask(printer->printTicket(9)));
  EXPECT_FALSE(printer->printed(9));

  store(StorageKeys::kitchenPrinter, QStringLiteral("ip|Kitchen|Network|") + at(kitchen));
  // The scripted error is used up by one request, as the print further down succeeds without it
  // being taken back. No connection reaches the printer, because the bytes are rendered before the
  // socket is opened.
  server.script(QStringLiteral("printOrder"), FakeBackOffice::Reply::json({{"message", "boom"}}, 500));
  EXPECT_FALSE(waitTask(printer->printTicket(9)));
  EXPECT_FALSE(printer->printed(9));
  EXPECT_EQ(kitchen.connections(), 0);

  // No force is needed here: neither failure marked ticket 9 as printed.
  EXPECT_TRUE(waitTask(printer->printTicket(9)));
  ASSERT_TRUE(kitchen.waitForJobs(1));
}

TEST_F(KioskTicketPrinterTest, QueuesMatchByNameAndStoredModel) {
  store(StorageKeys::kitchenPrinter, QStringLiteral("usb|Counter|TM-T88|"));
  EXPECT_FALSE(waitTask(printer->printTicket(3)));  // another model
  EXPECT_TRUE(queueJobs.isEmpty());
  // An empty stored model matches the queue by name alone.
  store(StorageKeys::kitchenPrinter, QStringLiteral("usb|Counter||"));
  EXPECT_TRUE(waitTask(printer->printTicket(3)));
  // The blank location makes this usb, and the model equals the one listed. Ticket 3 is already
  // printed, hence the force below.
  store(StorageKeys::kitchenPrinter, QStringLiteral("Counter|TM-T20|"));
  EXPECT_TRUE(waitTask(printer->printTicket(3, true)));
  ASSERT_EQ(queueJobs.size(), 2);
  EXPECT_EQ(queueJobs.first(), FakeIncomingOrders::ticketBytes(3, true));
}

// The text itself parses as a bluetooth target; it is the printing that answers false.
TEST_F(KioskTicketPrinterTest, BluetoothIsNotConnectedHere) {
  store(StorageKeys::kitchenPrinter, QStringLiteral("bluetooth|BT-58|BT-58|00:11:22:33:44:55"));
  EXPECT_FALSE(waitTask(printer->printTicket(4)));
}

}  // namespace
