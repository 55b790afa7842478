/*
 * Runs the printing blocs' events to their end and checks both what reaches a printer and which
 * state the bloc is left in. The stored printer choice decides the path: a direct socket, a print
 * queue, or a Bluetooth link. Tests write that choice, hand an event to the bloc, then read the
 * bytes at a loopback printer, the fake queue's list or a recording link. The expected bytes
 * mostly come from the same repository the bloc prints with. The last test covers the bloc that
 * keeps the list of saved network printers.
 */
#include <QCborArray>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include "features/find_printer/bloc/saved_printer_bloc.h"
#include "features/find_printer/repository/print_order_repository.h"
#include "features/find_printer/service/blue_printer_service.h"
#include "features/find_printer/service/esc_pos_ticket.h"
#include "features/find_printer/service/raw_tcp_printer.h"
#include "services/money.h"
#include "printing_test_support.h"
#include "support/loopback_printer.h"

namespace {
using json = nlohmann::ordered_json;

// The printing holder against a loopback network printer, fake queue and system-printer plugins
// and a real database file.
class PrintDispatchTest : public ChecksFixture {
 protected:
  void SetUp() override {
    ChecksFixture::SetUp();
    waitTask(QmStorage::init());
    Clock::setInstance(nullptr);  // sockets and the connect time-out run on real time here
    // A queue plugin reduced to three calls. It captures the fixture, so a test changes its
    // answers by setting queues and refuseQueueJobs.
    platform.answer(PrinterQueueClient::channelName, [this](const QString& method, const QCborValue& args) -> QCborValue {
      if (method == QStringLiteral("listPrinters")) {
        QCborArray out;
        for (const PrinterQueue& q : queues) out.append(QCborMap{{QStringLiteral("name"), q.name}, {QStringLiteral("model"), q.model}});
        return out;
      }
      const QString name = args.toMap().value(QStringLiteral("name")).toString();
      // Only the first queue in the list can be opened; another name gets 0.
      if (method == QStringLiteral("openPrinter")) return name == queues.value(0).name ? 1 : 0;
      if (method == QStringLiteral("printBytes")) {
        // A refused job is not recorded, so queueJobs holds only what the queue took.
        if (refuseQueueJobs) throw QStringLiteral("print_failed");
        queueJobs.append(args.toMap().value(QStringLiteral("bytes")).toByteArray());
        return 1;
      }
      throw QStringLiteral("not_implemented");
    });
    platform.answer(SystemPrintingClient::channelName, [this](const QString& method, const QCborValue&) -> QCborValue {
      // This channel only lists printers here; a test that tried to print a document through it
      // would get an error.
      if (method != QStringLiteral("listPrinters")) throw QStringLiteral("not_implemented");
      QCborArray out;
      for (const PrinterEntry& p : systemPrinters) {
        QCborMap m{{QStringLiteral("url"), p.url}, {QStringLiteral("name"), p.name}, {QStringLiteral("model"), p.model}};
        // The key is left out when there is no location, which keeps a missing one apart from an
        // empty one.
        if (p.location) m.insert(QStringLiteral("location"), *p.location);
        out.append(m);
      }
      return out;
    });
    // The log watches the bloc, so it is made after it and released before it in TearDown.
    bloc = std::make_unique<TestFindPrinterBloc>(*db, &platform.messenger);
    log = std::make_unique<StateLog>(*bloc);
    invoice = addOrder();
  }
  void TearDown() override {
    log.reset();
    bloc.reset();
    // Both choices are stored outside the fixture and would otherwise decide where the next test
    // prints.
    waitTask(Storage().removeStorage(StorageKeys::selectedPrinter));
    waitTask(Storage().removeStorage(StorageKeys::kitchenPrinter));
    ChecksFixture::TearDown();
  }
  qint64 addOrder() {
    // The amounts are set by hand and not reckoned from the cart: 40.00 less 12.5 percent is
    // 35.00, while two burgers at 8.50 would be 17.00.
    OrderTableCompanion row = orderRow(cartText(json::array({cartLine("k1", "Burger", 8.5, 2)})), 40.0, 35.0);
    row.discountPercent = 12.5;
    row.paymentType = std::optional<QString>(QStringLiteral("cash"));
    return waitTask(OrderRecords(*db).insertOrder(row)).invoiceNo;
  }
  void store(const QString& key, const QString& id) { waitTask(Storage().saveStorage(id, key)); }
  // Returns when the handler has finished, so its states are already in the log on the next line.
  void run(FindPrinterEvent e) { waitTask(bloc->handle(std::move(e))); }
  FindPrinterPrint cashSale() const {
    FindPrinterPrint p;
    p.orderId = QString::number(invoice);
    // An empty cart, because the receipt of a recorded sale is built from the order with this
    // number.
    p.cart = QStringLiteral("[]");
    // Tender and change are plain texts that are printed as given; they need not agree with the
    // order's total.
    p.tender = QStringLiteral("$20.00");
    p.change = QStringLiteral("$3.50");
    p.paymentMethod = QStringLiteral("CASH");
    p.completesSale = true;
    return p;
  }
  QByteArray expectedReceipt(const FindPrinterPrint& p) {
    PrintOrderRepository repo(*db);
    ReceiptOptions o;
    o.paymentMethod = p.paymentMethod;
    o.tender = p.tender;
    o.change = p.change;
    // A print that completes a sale carries the drawer pulse inside the receipt, and a reprint
    // does not.
    o.openDrawer = p.completesSale;
    // Needs an order number; a print without one has no expected receipt.
    return waitTask(repo.makeReceipt(*p.orderId, p.note, o));
  }
  qint64 addPrinterRow(const QString& name, const QString& address, const QString& port) {
    return waitTask(PrinterQueries(*db).addOrUpdateAddressPrinter(name, address, port));
  }

  FakePlatform platform;
  QList<PrinterQueue> queues;
  // What the queue accepted, in order, one entry for each job.
  QList<QByteArray> queueJobs;
  bool refuseQueueJobs = false;
  QList<PrinterEntry> systemPrinters;
  std::unique_ptr<TestFindPrinterBloc> bloc;
  std::unique_ptr<StateLog> log;
  qint64 invoice = 0;
};

TEST(RawTcpPrinterTest, LocationsSplitIntoHostAndPort) {
  struct Case {
    const char* location;
    bool valid;
    const char* host;
    quint16 port;
  };
  const Case cases[] = {{"192.168.1.50:9100", true, "192.168.1.50", 9100}, {"192.168.1.50:9101", true, "192.168.1.50", 9101},
                        {"192.168.1.50:abc", true, "192.168.1.50", 9100},  {"192.168.1.50:", true, "192.168.1.50", 9100},
                        {"192.168.1.50:70000", true, "192.168.1.50", 9100}, {"192.168.1.50", false, "", 0},
                        {"fe80::1:9100", false, "", 0},                    {":9100", false, "", 0}};
  for (const Case& c : cases) {
    const auto a = RawTcpPrinter::parseLocation(QString::fromLatin1(c.location));
    ASSERT_EQ(a.has_value(), c.valid) << c.location;
    // A refused location has no host or port to compare.
    if (!a) continue;
    EXPECT_EQ(a->host, QString::fromLatin1(c.host)) << c.location;
    EXPECT_EQ(a->port, c.port) << c.location;
  }
}

TEST_F(PrintDispatchTest, NetworkReceiptArrivesByteForByteOnItsOwnConnection) {
  LoopbackPrinter printer;
  // The stored form is the kind, the name, the model and the location, split by bars. "ip" with
  // the model "Network" means a direct socket.
  store(StorageKeys::selectedPrinter, QStringLiteral("ip|Bar|Network|127.0.0.1:%1").arg(printer.port()));
  const FindPrinterPrint sale = cashSale();
  run(sale);
  ASSERT_TRUE(printer.waitForJobs(1));
  EXPECT_EQ(printer.jobs().at(0), expectedReceipt(sale));
  EXPECT_EQ(readFile(goldenPath(QStringLiteral("cash_receipt.bin"))).size() > 0, true);
  ASSERT_TRUE(log->last<FindPrinterSaved>());
  // The final state names the printer that was used, so a screen can show it.
  const auto& saved = std::get<FindPrinterSaved>(log->states.back());
  ASSERT_TRUE(saved.printer.printer);
  EXPECT_EQ(saved.printer.printer->location, QStringLiteral("127.0.0.1:%1").arg(printer.port()));
  EXPECT_TRUE(saved.printer.isSelected);

  // A second job opens a second connection.
  run(sale);
  ASSERT_TRUE(printer.waitForJobs(2));
  // A job ends with its connection, which is how the printer tells two jobs apart; sharing one
  // would join them.
  EXPECT_EQ(printer.connections(), 2);
  EXPECT_EQ(printer.jobs().at(1), printer.jobs().at(0));
}

TEST_F(PrintDispatchTest, GoldenReceiptReachesTheLoopbackPrinterUnchanged) {
  LoopbackPrinter printer;
  const QByteArray golden = readFile(goldenPath(QStringLiteral("kitchen_ticket.bin")));
  ASSERT_FALSE(golden.isEmpty());
  // Goes straight to the socket code without the bloc, so a difference here could only come from
  // the sending.
  EXPECT_TRUE(waitTask(RawTcpPrinter::sendJob(QStringLiteral("127.0.0.1"), printer.port(), golden)));
  ASSERT_TRUE(printer.waitForJobs(1));
  EXPECT_EQ(printer.jobs().at(0), golden);
}

// Tests run side by side: a port freed for "nothing listens" could be taken by another test's
// server, and a request meant to fail would wait on it instead.
TEST(ClosedLoopbackPortTest, StaysRefusedAndCannotBeTakenByAnotherServer) {
  const quint16 port = closedLoopbackPort();
  ASSERT_NE(port, 0);
  QTcpServer thief;
  // The port cannot be bound by someone else, although nothing accepts connections on it.
  EXPECT_FALSE(thief.listen(QHostAddress::LocalHost, port));
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, port);
  EXPECT_FALSE(probe.waitForConnected(3000));
  // Refused, not timed out: a test that needs a failure gets it at once.
  EXPECT_EQ(probe.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST_F(PrintDispatchTest, ClosedPortEndsInErrorWithinTheTimeOut) {
  store(StorageKeys::selectedPrinter, QStringLiteral("ip|Bar|Network|127.0.0.1:%1").arg(closedLoopbackPort()));
  QElapsedTimer timer;
  timer.start();
  run(cashSale());
  // A refused connection has to end the print by itself, without waiting for the time-out to run
  // out.
  EXPECT_LT(timer.elapsed(), RawTcpPrinter::kConnectTimeoutMs);
  EXPECT_TRUE(log->last<FindPrinterError>());

  // The kitchen ticket and the drawer to that printer fail the same way: the kitchen never got it.
  store(StorageKeys::kitchenPrinter, QStringLiteral("ip|Bar|Network|127.0.0.1:%1").arg(closedLoopbackPort()));
  run(FindPrinterKitchenPrint{QString::number(invoice), QStringLiteral("[]"), QStringLiteral("Table 2")});
  EXPECT_TRUE(log->last<FindPrinterError>());
  run(FindPrinterEjectDrawer{});
  EXPECT_TRUE(log->last<FindPrinterError>());
}

TEST_F(PrintDispatchTest, UnbuildableTicketSendsNothingAndReportsError) {
  LoopbackPrinter printer;
  store(StorageKeys::selectedPrinter, QStringLiteral("ip|Bar|Network|127.0.0.1:%1").arg(printer.port()));
  FindPrinterPrint noOrder = cashSale();
  // A network receipt is built from the recorded order, so without a number there is nothing to
  // build it from.
  noOrder.orderId = std::nullopt;  // a table pre-receipt carries only the cart
  run(noOrder);
  EXPECT_TRUE(log->last<FindPrinterError>());
  // The connection is opened and closed again without a byte, which the loopback printer counts as
  // one empty job.
  QTest::qWaitFor([&] { return !printer.jobs().isEmpty(); }, 2000);
  ASSERT_EQ(printer.jobs().size(), 1);
  EXPECT_TRUE(printer.jobs().at(0).isEmpty());
}

TEST_F(PrintDispatchTest, DrawerPulsesForNetworkAndQueuePrinters) {
  LoopbackPrinter printer;
  store(StorageKeys::selectedPrinter, QStringLiteral("ip|Bar|Network|127.0.0.1:%1").arg(printer.port()));
  run(FindPrinterEjectDrawer{QDateTime::currentDateTime()});
  ASSERT_TRUE(printer.waitForJobs(1));
  // The length is given by hand, so the array holds exactly these five bytes whatever their
  // values.
  EXPECT_EQ(printer.jobs().at(0), QByteArray("\x1b\x70\x30\x33\x30", 5));
  EXPECT_TRUE(log->last<FindPrinterSaved>());

  queues = {PrinterQueue{QStringLiteral("Front"), QStringLiteral("Generic Text")}};
  // The third field is the location, empty for a queue.
  store(StorageKeys::selectedPrinter, QStringLiteral("Front|Generic Text|"));
  run(FindPrinterEjectDrawer{QDateTime::currentDateTime()});
  ASSERT_EQ(queueJobs.size(), 1);
  // A queue gets two pulses in one job, where the network printer above got one.
  EXPECT_EQ(queueJobs.at(0), QByteArray::fromHex("1b700019fa1b700119fa"));
  ASSERT_TRUE(log->last<FindPrinterSaved>());
  // For a queue the state holds neither a printer entry nor a Bluetooth device, only the mark of
  // the receipt printer.
  EXPECT_EQ(std::get<FindPrinterSaved>(log->states.back()).printer, (OstrelPrinter{std::nullopt, std::nullopt, true, false}));

  // A queue that refuses the pulse is an error, not a success.
  refuseQueueJobs = true;
  run(FindPrinterEjectDrawer{QDateTime::currentDateTime()});
  EXPECT_TRUE(log->last<FindPrinterError>());
}

TEST_F(PrintDispatchTest, QueueReceiptsMatchOnlyNameModelAndAnEmptyLocation) {
  queues = {PrinterQueue{QStringLiteral("Kitchen"), QStringLiteral("Generic")}};
  // Name and model fit the queue, but the location is not empty, so the entry is not taken for
  // this queue.
  store(StorageKeys::selectedPrinter, QStringLiteral("Kitchen|Generic|Room 2"));
  run(cashSale());
  EXPECT_TRUE(queueJobs.isEmpty());
  // Such a choice matches nothing and the print ends without success and without an error.
  EXPECT_FALSE(log->last<FindPrinterSaved>());
  EXPECT_FALSE(log->last<FindPrinterError>());

  store(StorageKeys::selectedPrinter, QStringLiteral("Kitchen|Generic|"));
  run(cashSale());
  ASSERT_EQ(queueJobs.size(), 1);
  // The queue receives the same bytes as a network printer would, the drawer pulse of a completed
  // sale included.
  EXPECT_EQ(queueJobs.at(0), expectedReceipt(cashSale()));
  EXPECT_TRUE(log->last<FindPrinterSaved>());

  // The same choice as before; only the plugin's refusal turns the result into an error.
  refuseQueueJobs = true;
  run(cashSale());
  EXPECT_TRUE(log->last<FindPrinterError>());
}

TEST_F(PrintDispatchTest, KitchenTicketsUseTheKitchenChoiceThenTheMarkedRow) {
  // A kitchen ticket with nowhere to go is an error, unlike a receipt, which ends quietly in that
  // case.
  run(FindPrinterKitchenPrint{QString::number(invoice), QStringLiteral("[]"), QStringLiteral("Table 2")});
  EXPECT_TRUE(log->last<FindPrinterError>());  // no kitchen printer at all

  LoopbackPrinter kitchen;
  LoopbackPrinter front;
  // The receipt choice is never read for kitchen tickets.
  store(StorageKeys::selectedPrinter, QStringLiteral("ip|Front|Network|127.0.0.1:%1").arg(front.port()));
  const qint64 id = addPrinterRow(QStringLiteral("Line"), QStringLiteral("127.0.0.1"), QString::number(kitchen.port()));
  // No kitchen choice is stored, so the row marked here is what the bloc falls back to.
  waitTask(PrinterQueries(*db).markKitchen(id, true));
  run(FindPrinterKitchenPrint{QString::number(invoice), QStringLiteral("[]"), QStringLiteral("Table 2")});
  ASSERT_TRUE(kitchen.waitForJobs(1));
  PrintOrderRepository repo(*db);
  ReceiptOptions k;
  k.kitchen = true;
  // The text given with the event is the note on the ticket.
  EXPECT_EQ(kitchen.jobs().at(0), waitTask(repo.makeReceipt(QString::number(invoice), QStringLiteral("Table 2"), k)));
  // No connection at all, which is stronger than no job.
  EXPECT_EQ(front.connections(), 0);
  EXPECT_TRUE(log->last<FindPrinterSaved>());
}

TEST_F(PrintDispatchTest, ReceiptFallsBackToTheFirstSelectedSavedPrinter) {
  LoopbackPrinter first;
  LoopbackPrinter second;
  // Adding a printer also selects it, so both rows are candidates and the order decides.
  addPrinterRow(QStringLiteral("First"), QStringLiteral("127.0.0.1"), QString::number(first.port()));
  addPrinterRow(QStringLiteral("Second"), QStringLiteral("127.0.0.1"), QString::number(second.port()));
  run(cashSale());
  ASSERT_TRUE(first.waitForJobs(1));
  EXPECT_EQ(second.connections(), 0);

  // Nothing chosen and nothing marked: the receipt ends quietly.
  for (const auto& row : waitTask(PrinterQueries(*db).savedAddressPrinters())) waitTask(PrinterQueries(*db).markSelected(row.id, false));
  // States from the first print would otherwise be taken for the result of the next one.
  log->states.clear();
  run(cashSale());
  // Quiet means that no state came, or only the initial one; a success or an error would both fail
  // here.
  EXPECT_TRUE(log->states.empty() || log->last<FindPrinterInitial>());
}

TEST_F(PrintDispatchTest, ListAndTogglesKeepOneReceiptAndOneKitchenPrinter) {
  // One printer without a location and one with, because the location is part of the stored
  // identifier.
  systemPrinters = {PrinterEntry{QStringLiteral("Front"), QStringLiteral("Front"), QStringLiteral("Generic"), QString()},
                    PrinterEntry{QStringLiteral("Back"), QStringLiteral("Back"), QStringLiteral("Generic"), QStringLiteral("Room 2")}};
  run(FindPrinterList{});
  ASSERT_TRUE(log->last<FindPrinterFetched>());
  auto printers = std::get<FindPrinterFetched>(log->states.back()).printers;
  ASSERT_EQ(printers.size(), 2);
  EXPECT_FALSE(printers[0].isSelected);

  run(FindPrinterToggleSelected{printers[0]});
  // The identifier is name, model and location; with no location it ends in a bar.
  EXPECT_EQ(waitTask(FindPrinterRepository().getIdentifier()), QStringLiteral("Front|Generic|"));
  // One printer may hold both roles, since the two choices are stored under separate keys.
  run(FindPrinterToggleKitchen{printers[0]});
  run(FindPrinterToggleSelected{printers[1]});  // replaces the receipt printer
  EXPECT_EQ(waitTask(FindPrinterRepository().getIdentifier()), QStringLiteral("Back|Generic|Room 2"));
  run(FindPrinterList{});
  printers = std::get<FindPrinterFetched>(log->states.back()).printers;
  // The list takes its marks from the stored choices: Front lost the receipt role to Back and kept
  // the kitchen.
  EXPECT_FALSE(printers[0].isSelected);
  EXPECT_TRUE(printers[0].isKitchen);
  EXPECT_TRUE(printers[1].isSelected);
  EXPECT_FALSE(printers[1].isKitchen);

  // The entry from the fresh list is marked as selected, and toggling it again clears the choice
  // instead of storing it anew.
  run(FindPrinterToggleSelected{printers[1]});  // off: the key goes
  EXPECT_EQ(waitTask(FindPrinterRepository().getIdentifier()), std::nullopt);
  // Clearing the receipt printer leaves the kitchen's key alone.
  EXPECT_EQ(waitTask(FindPrinterRepository().getKitchenPrinter()), QStringLiteral("Front|Generic|"));
}

TEST_F(PrintDispatchTest, PhoneNumbersOfTenDigitsAreFormatted) {
  // Separators are dropped before counting: 555.010.0100 has ten digits and is rewritten.
  EXPECT_EQ(FindPrinterBloc::_formatPhoneNumber(QStringLiteral("555.010.0100")), QStringLiteral("(555) 010-0100"));
  // Eleven digits with the leading 1, so the text is returned as it came.
  EXPECT_EQ(FindPrinterBloc::_formatPhoneNumber(QStringLiteral("+1 (555) 010-0100")), QStringLiteral("+1 (555) 010-0100"));
  EXPECT_EQ(FindPrinterBloc::_formatPhoneNumber(std::nullopt), std::nullopt);
}

TEST_F(PrintDispatchTest, BluetoothWithoutSupportReportsErrorAndTheDrawerStillLogs) {
  // The three fields after the kind are alike: a Bluetooth choice has no model or location of its
  // own.
  store(StorageKeys::selectedPrinter, QStringLiteral("bluetooth|AA:BB|AA:BB|AA:BB"));
  FindPrinterPrint sale = cashSale();
  // The Bluetooth path works from the cart, so it needs a line here to have something to print.
  sale.cart = cartText(json::array({cartLine("k1", "Burger", 8.5, 2)}));
  run(sale);
  EXPECT_TRUE(log->last<FindPrinterError>());

  log->states.clear();
  sale.cart = QStringLiteral("[]");  // an empty cart prints nothing and says nothing more
  // No lines means the link is not used at all, which is why the missing support raises no error
  // this time.
  run(sale);
  EXPECT_TRUE(log->states.empty() || log->last<FindPrinterInitial>());
}

// Makes the event handler callable and awaitable, so that the state can be read as soon as
// handle() is done.
class TestSavedPrinterBloc : public SavedPrinterBloc {
 public:
  using SavedPrinterBloc::SavedPrinterBloc;
  // The event is taken by value and so lives in the coroutine until it ends, even if the caller's
  // copy is gone.
  QCoro::Task<void> handle(SavedPrinterEvent e) { co_await onEvent(std::move(e)); }
};

// A Bluetooth link that keeps what it is given.
class RecordingBluetooth : public BluetoothPrinterTransport {
 public:
  QCoro::Task<QList<BluetoothDevice>> pairedDevices() override { co_return QList<BluetoothDevice>{}; }
  // Always connected, so a print is never held up by the link.
  QCoro::Task<std::optional<bool>> isConnected() override { co_return true; }
  QCoro::Task<void> connect(BluetoothDevice) override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  QCoro::Task<void> writeBytes(QByteArray bytes) override {
    // Appends, because a receipt may come in several writes; a test clears it between two prints.
    written += bytes;
    co_return;
  }
  QByteArray written;
};

TEST_F(PrintDispatchTest, BluetoothReceiptTotalsAndPulses) {
  RecordingBluetooth link;
  // The link is a local object set as the shared one, so the last line of the test takes it out
  // again before it goes away.
  BluetoothPrinterTransport::setInstance(&link);
  store(StorageKeys::selectedPrinter, QStringLiteral("bluetooth|AA:BB|AA:BB|AA:BB"));
  FindPrinterPrint sale = cashSale();
  sale.orderId.reset();  // no recorded sale: the figures are reckoned from the cart
  // Two at 10.00 make 20.00; 10 percent off takes 2.00 and the tip adds 2.00, so the total is
  // 20.00 again.
  sale.cart = cartText(json::array({cartLine("k1", "Burger", 10.0, 2)}));
  sale.discountPercent = 10;
  sale.tip = 2;
  run(sale);
  ASSERT_TRUE(log->last<FindPrinterSaved>());
  EXPECT_EQ(std::get<FindPrinterSaved>(log->states.back()).printer.device, (BluetoothDevice{"AA:BB", "AA:BB"}));
  EXPECT_TRUE(link.written.contains("DISCOUNT (10%): -$2.00"));
  EXPECT_TRUE(link.written.contains("TIP: $2.00"));
  EXPECT_TRUE(link.written.contains("TOTAL: $20.00"));
  EXPECT_TRUE(link.written.contains("RECEIVED: $20.00"));
  // A completed cash sale ends with two pulses that differ in the third byte, 30 and 31.
  EXPECT_TRUE(link.written.endsWith(QByteArray("\x1b\x70\x30\x33\x30\x1b\x70\x31\x33\x30", 10)));

  link.written.clear();
  // As a reprint it must not open the drawer, so the receipt now ends before the pulses. UNPAID is
  // also printed without a received amount.
  sale.completesSale = false;  // a reprint
  sale.paymentMethod = QStringLiteral("UNPAID");
  run(sale);
  EXPECT_TRUE(link.written.contains("TENDER: UNPAID"));
  EXPECT_FALSE(link.written.contains("RECEIVED"));
  EXPECT_TRUE(link.written.endsWith(QByteArray("\x1d\x56\x30", 3)));

  link.written.clear();
  store(StorageKeys::kitchenPrinter, QStringLiteral("bluetooth|AA:BB|AA:BB|AA:BB"));
  // Without an order number the ticket is still printed, from the cart, and it shows the note but
  // nothing about payment.
  run(FindPrinterKitchenPrint{std::nullopt, sale.cart, QStringLiteral("Phone - Ann")});
  EXPECT_FALSE(link.written.contains("TENDER"));
  EXPECT_TRUE(link.written.contains("NOTE: Phone - Ann"));
  EXPECT_TRUE(link.written.endsWith(QByteArray("\x1d\x56\x30", 3)));
  BluetoothPrinterTransport::setInstance(nullptr);
}

// A recorded sale prints the figures it was taken with, as the network receipt does: a split
// check's part took its share of the check's tax and discount (0.11 each), not its own bun's.
TEST_F(PrintDispatchTest, ABluetoothReceiptOfARecordedSaleShowsWhatItWasTakenWith) {
  const QString bun = cartText(json::array({cartLine("b1", "Bun", 1.05, 1)}));
  OrderTableCompanion part = orderRow(bun, 1.05, 1.05);
  // The share of the check's tax is written to the row and to the payload, so the receipt can show
  // it without reckoning it from the bun.
  part.tax = 0.11;
  part.discountPercent = 10;
  part.paymentType = std::optional<QString>(QStringLiteral("cash"));
  // The figures agree among themselves: 1.05 plus 0.11 of tax less 0.11 of discount is 1.05.
  part.payloadJson = std::optional<QString>(
      QStringLiteral(R"({"sub_total":1.05,"service_fee":0,"tax":0.11,"staff_tip":0,"discountPercent":10,"total":1.05})"));
  const qint64 partInvoice = waitTask(OrderRecords(*db).insertOrder(part)).invoiceNo;

  RecordingBluetooth link;
  BluetoothPrinterTransport::setInstance(&link);
  store(StorageKeys::selectedPrinter, QStringLiteral("bluetooth|AA:BB|AA:BB|AA:BB"));
  FindPrinterPrint sale = cashSale();
  sale.orderId = QString::number(partInvoice);
  sale.cart = bun;
  // The cart and the percentage are sent along too, so the check is that the recorded figures win
  // over reckoning from them.
  sale.discountPercent = 10;
  run(sale);
  // The tax line is headed by whatever label is in force, so the test asks for it instead of
  // writing it out.
  const QString tax = TaxLabel::current().toUpper();
  for (const QString& line : {QStringLiteral("SUBTOTAL: $1.05"), tax + QStringLiteral(": $0.11"),
                              QStringLiteral("DISCOUNT (10%): -$0.11"), QStringLiteral("TOTAL: $1.05")})
    EXPECT_TRUE(link.written.contains(line.toUtf8())) << line.toStdString() << " in " << link.written.toStdString();
  BluetoothPrinterTransport::setInstance(nullptr);
}

TEST_F(PrintDispatchTest, SavedPrintersAreMarkedAndListed) {
  TestSavedPrinterBloc saved(*db);
  auto handle = [&](SavedPrinterEvent e) { waitTask(saved.handle(std::move(e))); };
  handle(SavedPrinterAdd{QStringLiteral("Kitchen 1"), QStringLiteral("192.168.1.50:9100")});
  ASSERT_TRUE(std::holds_alternative<SavedPrinterAdded>(saved.state()));
  // The event's answer keeps the name as it was typed; the list further down shows it as stored.
  EXPECT_EQ(std::get<SavedPrinterAdded>(saved.state()).printer.printer,
            (PrinterEntry{"192.168.1.50:9100", "Kitchen 1", "Network", QStringLiteral("192.168.1.50:9100"), false, true}));
  handle(SavedPrinterList{});
  auto rows = std::get<SavedPrinterFetched>(saved.state()).printers;
  ASSERT_EQ(rows.size(), 1u);
  // Marked before the printer is added again, to see whether the mark survives that.
  handle(SavedPrinterToggleKitchen{rows[0].id, true});
  EXPECT_TRUE(std::holds_alternative<SavedPrinterSelected>(saved.state()));
  // Stored names are in lower case with the space turned into an underscore, so this is the same
  // printer as "Kitchen 1": its row gets the new address and no second row appears.
  handle(SavedPrinterAdd{QStringLiteral("kitchen 1"), QStringLiteral("192.168.1.51:9101")});
  handle(SavedPrinterAdd{QStringLiteral("Bar"), QStringLiteral("192.168.1.52:9100")});
  handle(SavedPrinterList{});
  rows = std::get<SavedPrinterFetched>(saved.state()).printers;
  // Three were added, and two of them share a name.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, QStringLiteral("kitchen_1"));
  EXPECT_EQ(rows[0].location, QStringLiteral("192.168.1.51:9101"));
  EXPECT_TRUE(rows[0].isSelected);
  // Changing the address kept the kitchen mark.
  EXPECT_TRUE(rows[0].isKitchenPrinter);
  EXPECT_TRUE(rows[1].isSelected);  // both selected at once
  EXPECT_FALSE(rows[1].isKitchenPrinter);

  handle(SavedPrinterAdd{QStringLiteral("Broken"), QStringLiteral("192.168.1.53")});  // no port
  // The bloc answers with Added here too, but the count at the end shows that no row was stored.
  EXPECT_TRUE(std::holds_alternative<SavedPrinterAdded>(saved.state()));
  handle(SavedPrinterDelete{rows[1].id});
  EXPECT_EQ(std::get<SavedPrinterDeleted>(saved.state()).id, rows[1].id);
  handle(SavedPrinterList{});
  // Two rows less the deleted one leave one; a stored "Broken" would make it two.
  EXPECT_EQ(std::get<SavedPrinterFetched>(saved.state()).printers.size(), 1u);
}

}  // namespace
