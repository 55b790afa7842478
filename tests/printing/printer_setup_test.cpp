// The receipt preview and the printer setup: its three tabs, the saved network printers and the
// Bluetooth printers.
#include <QCborArray>
#include <QCborMap>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/app_scope.h"
#include "features/auth/bloc/user_bloc.h"
#include "core/snack_bar.h"
#include "core/switch_button.h"
#include "features/dashboard/screen/dashboard_screen.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/find_printer/bloc/printer_bluetooth_bloc.h"
#include "features/find_printer/bloc/saved_printer_bloc.h"
#include "features/find_printer/screen/find_printer.h"
#include "features/find_printer/screen/printer_bluetooth_widget.h"
#include "features/find_printer/screen/receipt_preview_dialog.h"
#include "features/find_printer/screen/saved_printers.h"
#include "features/find_printer/service/blue_printer_service.h"
#include "printing_test_support.h"
#include "services/money.h"
#include "tables/printer_table.h"

namespace {

// ---- the receipt preview

QString previewCart() {
  // One line holds the whole sum: (12.50 + 2.00 for the add-on) x 2 = 29.00, the subtotal the
  // tests pass in. The instruction is padded with blanks on purpose, since the receipt must show
  // it trimmed.
  return QStringLiteral(
      R"([{"7_1":{"id":"7","res_id":"42","name":"Pho Bowl","price":12.5,"quantity":2,"size_name":"Large","menu_code":"N4",)"
      R"("addons":{"1":{"addon_name":"Extra beef","addon_price":"2.00","addon_qty":"1"}},"cartAddons":["Extra beef"],)"
      R"("addonsString":{},"instruction":" no onions ","tax_able":"Yes","tax":0}}])");
}

// The discount is a percentage while tax and tip are amounts of money: previewTotals(29.0, 2.9,
// 10, 3) means 10% off, or 2.90, and a tip of 3.00.
TotalCartModel previewTotals(double subtotal, double tax, double discountPercent = 0, double tip = 0) {
  TotalCartModel t;
  t.subTotal = subtotal;
  t.tax = tax;
  t.discountPercent = discountPercent;
  t.tip = tip;
  return t;
}

// Gives the preview a signed-in store to read its header from, and reduces a dialog to its text
// lines so the tests can compare plain strings.
class ReceiptPreviewTest : public ChecksFixture {
 protected:
  // The session entry can only be written once init() has finished, so the order is base fixture,
  // reset, init, then the identifier. Name, address, phone and tax label on the receipt come from
  // this entry; the blanks around the phone number check that it is trimmed.
  void SetUp() override {
    ChecksFixture::SetUp();
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::session()->set(StorageKeys::identifier,
                              QStringLiteral(R"({"userid":"42","username":"Pho Corner","tax":10,"tax_label":"Sales Tax",)"
                                             R"("useraddress":"12 Main St","usercity":"Springfield","userstate":"IL",)"
                                             R"("userzip":"62701","userphone":" 555 0100 "})"));
  }
  void TearDown() override {
    QmStorage::resetForTesting();
    ChecksFixture::TearDown();
  }
  // The dialog is a temporary that is never shown. Its lines are taken into the returned list
  // before it is destroyed, so nothing has to be cleaned up.
  QStringList shown(ReceiptPreviewDialog::Sale sale) { return ReceiptPreviewDialog(std::move(sale)).lines(); }
};

// Compares the complete list, so a missing, extra or misplaced line fails as surely as a wrong
// amount.
TEST_F(ReceiptPreviewTest, ShowsTheReceiptInThePrintedOrder) {
  ReceiptPreviewDialog::Sale sale;
  sale.cart = previewCart();
  // Expected total: 29.00 + 2.90 tax - 2.90 discount (10% of 29.00) + 3.00 tip = 32.00.
  sale.totals = previewTotals(29.0, 2.9, 10, 3);
  sale.orderId = QStringLiteral("100120250101QM07");
  sale.paymentMethod = QStringLiteral("CASH");
  // Received and change are handed over as finished text and expected back unchanged; the preview
  // does not work the change out from the total.
  sale.received = QStringLiteral("$40.00");
  sale.change = QStringLiteral("$7.10");
  sale.tip = 3;
  const QStringList lines = shown(sale);
  // A separator is 32 dashes wide, and it has to match to the character.
  const QString dashes(32, QLatin1Char('-'));
  const QStringList expected = {
      QStringLiteral("PHO CORNER"),
      QStringLiteral("12 Main St, Springfield, IL 62701"),
      QStringLiteral("555 0100"),
      dashes,
      QStringLiteral("Order #: ") + orderShortCode(QStringLiteral("100120250101QM07")),
      QStringLiteral("Date: 2025-03-07 14:05"),
      dashes,
      QStringLiteral("ITEM | QTY | TOTAL"),
      dashes,
      QStringLiteral("(N4) Pho Bowl (Large) | 2 | $29.00"),  // case kept
      QStringLiteral("  + Extra beef"),
      QStringLiteral("  * no onions"),
      dashes,
      QStringLiteral("SUBTOTAL: $29.00"),
      QStringLiteral("SALES TAX: $2.90"),
      QStringLiteral("DISCOUNT: -$2.90"),  // a minus and no percent
      QStringLiteral("TIP: $3.00"),
      QStringLiteral("TOTAL: $32.00"),
      QStringLiteral("TENDER: CASH"),
      QStringLiteral("RECEIVED: $40.00"),
      QStringLiteral("CHANGE: $7.10"),
      dashes,
      QStringLiteral("Thank you for your order!"),
  };
  EXPECT_EQ(lines, expected);
}

// Each case lists pieces of text that must appear and pieces that must not, so it stays
// independent of the line order that the test above pins down.
TEST_F(ReceiptPreviewTest, WhatEachKindOfSaleLeavesOut) {
  struct Case {
    const char* name;
    QString cart;
    // Without an order id the "Order #" line is left out altogether instead of being shown empty.
    std::optional<QString> orderId;
    QString method;
    bool ebt;
    std::vector<QString> present;
    std::vector<QString> absent;
  };
  // A cart that is an object and not a list yields no items, yet header and totals remain: 29.00 +
  // 2.90 = 31.90. An EBT sale drops the tax line and also the tax from the total, leaving 29.00
  // from the same totals. The card sale has no received amount or change set and shows neither
  // line.
  const std::vector<Case> cases = {
      {"not a list", QStringLiteral("{\"a\":1}"), std::nullopt, QStringLiteral("CASH"), false,
       {QStringLiteral("PHO CORNER"), QStringLiteral("SUBTOTAL: $29.00"), QStringLiteral("TOTAL: $31.90")},
       {QStringLiteral("Pho Bowl"), QStringLiteral("Order #")}},
      {"EBT", previewCart(), QStringLiteral("57"), QStringLiteral("EBT"), true,
       {QStringLiteral("TOTAL: $29.00"), QStringLiteral("Order #: 57")},
       {QStringLiteral("SALES TAX")}},
      {"card", previewCart(), QStringLiteral("57"), QStringLiteral("CARD"), false,
       {QStringLiteral("TENDER: CARD")},
       {QStringLiteral("RECEIVED"), QStringLiteral("CHANGE")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiptPreviewDialog::Sale sale;
    sale.cart = c.cart;
    sale.totals = previewTotals(29.0, 2.9);
    sale.orderId = c.orderId;
    sale.paymentMethod = c.method;
    // The EBT flag is separate from the payment method, so a case has to set both.
    sale.ebt = c.ebt;
    // Joined into one text, so an expected piece may sit anywhere within a line; a failed match
    // prints the whole receipt.
    const QString text = shown(sale).join(QLatin1Char('\n'));
    for (const QString& p : c.present) EXPECT_TRUE(text.contains(p)) << p.toStdString() << "\n" << text.toStdString();
    for (const QString& a : c.absent) EXPECT_FALSE(text.contains(a)) << a.toStdString();
  }
}

// ---- the printer setup

class PrinterSetupTest : public ChecksFixture {
 protected:
  // Both stored printer choices are removed before the holders are created, so a choice saved by
  // an earlier run cannot show up as a switched-on mark.
  void SetUp() override {
    ChecksFixture::SetUp();
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    waitTask(Storage().removeStorage(StorageKeys::selectedPrinter));
    waitTask(Storage().removeStorage(StorageKeys::kitchenPrinter));
    // The answer reads systemPrinters at the time of each call, so a test can change the list, or
    // take it away, while the setup is open.
    platform.answer(SystemPrintingClient::channelName, [this](const QString& method, const QCborValue&) -> QCborValue {
      if (method != QLatin1String("listPrinters")) throw QStringLiteral("unknown");
      // An unset list makes the call fail, which is different from an empty array: that would be a
      // successful reading with no printers.
      if (!systemPrinters) throw QStringLiteral("no_service");
      return *systemPrinters;
    });
    // The fixture owns the three holders; the setup is only lent them through Holders, and
    // TearDown deletes them.
    printers = new FindPrinterBloc(*db, &platform.messenger);
    saved = new SavedPrinterBloc(*db);
    bluetooth = new PrinterBluetoothBloc(*db);
  }
  // The setup goes first because it uses the holders, and the short wait lets pending events run
  // before the holders are deleted. Deleting a setup that is already gone does nothing, as the
  // QPointer is null by then.
  void TearDown() override {
    delete setup.data();
    QTest::qWait(1);
    delete printers;
    delete saved;
    delete bluetooth;
    // The Bluetooth test registers an object local to its own body, so the pointer must not stay
    // behind for the next test.
    BluetoothPrinterTransport::setInstance(nullptr);
    QmStorage::resetForTesting();
    ChecksFixture::TearDown();
  }
  // Replaces the pointer without deleting an earlier setup: a test that opens more than one must
  // delete the previous one itself. The short wait lets the show and layout events run before
  // anything is measured or clicked.
  void open(QSize size = {1280, 720}) {
    setup = new FindPrinter(nullptr, FindPrinter::Holders{printers, saved, bluetooth});
    setup->resize(size);
    setup->show();
    QTest::qWait(10);
  }
  SavedPrinters* panel() const { return setup->findChild<SavedPrinters*>(); }
  // Waits up to five seconds for the holder and the panel to agree: list fetched, no handler
  // running, the right count and no spinner. The state type is tested first because std::get
  // throws on any other state.
  bool panelShows(int cards) const {
    return QTest::qWaitFor([&] {
      return std::holds_alternative<SavedPrinterFetched>(saved->state()) && saved->runningHandlers() == 0 &&
             int(std::get<SavedPrinterFetched>(saved->state()).printers.size()) == cards && !panel()->showsSpinner();
    }, 5000);
  }
  // Goes through the real fields and button, so the form's checks apply. It does not wait for the
  // save; the caller has to.
  void addPrinter(const QString& name, const QString& address, const QString& port) {
    setup->nameField()->setText(name);
    setup->addressField()->setText(address);
    setup->portField()->setText(port);
    QTest::mouseClick(setup->addButton(), Qt::LeftButton);
  }
  // Reads the table directly and not through the holder, so a test can tell what was stored from
  // what is displayed.
  std::vector<PrinterTableData> rows() { return waitTask(PrinterQueries(*db).savedAddressPrinters()); }
  // A press, a drag `dx` to the side and a release on `card`.
  static void swipe(QWidget* card, int dx) {
    // Starts 20 pixels in from the right edge at half height, which leaves nearly the full width
    // for a drag to the left. A negative dx moves left.
    const QPointF from(card->width() - 20, card->height() / 2.0);
    const QPointF to = from + QPointF(dx, 0);
    QMouseEvent press(QEvent::MouseButtonPress, from, card->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, card->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, card->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QTest::mousePress(card, Qt::LeftButton, {}, from.toPoint());
    QTest::mouseMove(card, to.toPoint());
    QTest::mouseRelease(card, Qt::LeftButton, {}, to.toPoint());
    Q_UNUSED(press);
    Q_UNUSED(move);
    Q_UNUSED(release);
  }
  // The delete dialog once it shows; a wait of 0 looks only at what shows now.
  QDialog* deleteDialog(int waitMs = 5000) const {
    // The result travels through found, not through the return value of the wait. The condition is
    // tried once before any waiting, which is why a wait of 0 still gives an answer.
    QDialog* found = nullptr;
    QTest::qWaitFor([&] {
      // The dialog is a window of its own, so it is looked for among the top-level widgets. Asking
      // for visibility skips one that was closed but still exists.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("deletePrinterDialog") && w->isVisible()) found = static_cast<QDialog*>(w);
      return found != nullptr;
    }, waitMs);
    return found;
  }

  FakePlatform platform;
  // Unset means the platform's printer service fails; tests that want a list assign one before
  // opening the setup.
  std::optional<QCborArray> systemPrinters;
  FindPrinterBloc* printers = nullptr;
  SavedPrinterBloc* saved = nullptr;
  PrinterBluetoothBloc* bluetooth = nullptr;
  // Becomes null by itself when the setup is deleted, so a test may delete it early without a
  // second deletion in TearDown.
  QPointer<FindPrinter> setup;
};

// Calls the two checks as plain functions, so no window is needed.
TEST_F(PrinterSetupTest, TheAddressIsAnIpv4AddressOrAHostNameAndThePortIsInRange) {
  struct Case {
    const char* text;
    std::optional<QString> error;
  };
  const std::optional<QString> invalid = QStringLiteral("Enter a valid IP address");
  // Digits and dots alone must form a full IPv4 address: "1.2.3" does not pass as a host name, and
  // neither does "printer.123" with its numeric last part. Leading zeros are accepted. Blanks
  // around the address are an error, unlike those around the port below.
  const Case cases[] = {
      {"", QStringLiteral("Please enter an IP address")},
      {"192.168.1.50", std::nullopt},
      {"001.002.003.004", std::nullopt},
      {"kitchen-printer.local", std::nullopt},
      {"bar", std::nullopt},
      {"256.1.1.1", invalid},
      {"1.2.3", invalid},
      {"1.2.3.4.5", invalid},
      {" 1.2.3.4", invalid},
      {"1.2.3.4 ", invalid},
      {"-bar.local", invalid},
      {"bar_printer", invalid},
      {"printer.123", invalid},
      {"a..b", invalid},
      {"10.0.0.1:9100", invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindPrinter::addressError(QString::fromLatin1(c.text)), c.error);
  }
  struct Port {
    const char* text;
    std::optional<int> port;
  };
  // Blanks are trimmed and leading zeros read as decimal, so "09100" gives 9100. The limits are
  // tested on both sides: 1 and 65535 pass, 0 and 65536 do not.
  const Port ports[] = {{"9100", 9100}, {"09100", 9100}, {" 80 ", 80}, {"1", 1}, {"65535", 65535}, {"", std::nullopt},
                        {"0", std::nullopt}, {"65536", std::nullopt}, {"-5", std::nullopt}, {"91a", std::nullopt}};
  for (const Port& p : ports) {
    SCOPED_TRACE(p.text);
    EXPECT_EQ(FindPrinter::portOf(QString::fromLatin1(p.text)), p.port);
  }
}

// Follows one printer from rejected input through saving and moving to being marked, checking the
// table as well as the panel.
TEST_F(PrinterSetupTest, AddSaveChecksTheFormAndTheListFollowsEveryChange) {
  open();
  ASSERT_TRUE(panelShows(0));
  EXPECT_EQ(setup->portField()->text(), QStringLiteral("9100"));

  addPrinter(QStringLiteral("Bar Printer"), QStringLiteral("1.2.3"), QStringLiteral("9100"));
  EXPECT_TRUE(setup->addressMessage()->isVisibleTo(setup));
  EXPECT_EQ(setup->addressMessage()->text(), QStringLiteral("Enter a valid IP address"));
  // The address is valid this time, so only the port, 70000, can stop the save.
  addPrinter(QStringLiteral("Bar Printer"), QStringLiteral("10.0.0.5"), QStringLiteral("70000"));
  EXPECT_EQ(setup->portMessage()->text(), QStringLiteral("Enter a port from 1 to 65535"));
  // Saving runs asynchronously; without this pause the check for an empty table could pass before
  // a wrong save had arrived.
  QTest::qWait(20);
  EXPECT_TRUE(rows().empty());

  addPrinter(QStringLiteral("Bar Printer"), QStringLiteral("10.0.0.5"), QStringLiteral("09100"));
  EXPECT_FALSE(setup->addressMessage()->isVisibleTo(setup));
  ASSERT_TRUE(panelShows(1));
  // Cards are found by the row's id, so the id is read from the table first.
  QWidget* card = panel()->cardOf(rows()[0].id);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("savedPrinterText"))->text(),
            QStringLiteral("Name: bar_printer (Model: Network (10.0.0.5:9100))"));
  EXPECT_EQ(setup->nameField()->text(), QStringLiteral("Bar Printer"));  // the fields keep their text

  // the same name again moves the printer, and the host name form is accepted
  addPrinter(QStringLiteral("bar printer"), QStringLiteral("bar.local"), QStringLiteral("9101"));
  // "Bar Printer" and "bar printer" both become bar_printer and therefore share a row. The count
  // is 1 before and after the change, so the wait has to look at the location; the size is tested
  // first to keep rows()[0] valid.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1 && rows()[0].location == QStringLiteral("bar.local:9101"); }, 5000));
  ASSERT_TRUE(panelShows(1));

  // the switches store the marks
  card = panel()->cardOf(rows()[0].id);
  auto* kitchen = card->findChild<SwitchButton*>(QStringLiteral("kitchenSwitch"));
  ASSERT_NE(kitchen, nullptr);
  QTest::mouseClick(kitchen, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows()[0].isKitchenPrinter; }, 5000));
  ASSERT_TRUE(panelShows(1));
  // The card is looked up again and not reused, so the check holds even if the refresh replaced
  // the widget.
  EXPECT_TRUE(panel()->cardOf(rows()[0].id)->findChild<SwitchButton*>(QStringLiteral("kitchenSwitch"))->isChecked());
}

// Covers both swipes that must be ignored, then a cancelled deletion and a confirmed one on the
// same card.
TEST_F(PrinterSetupTest, ASwipedCardIsDeletedOnlyAfterDelete) {
  waitTask(PrinterQueries(*db).addOrUpdateAddressPrinter(QStringLiteral("Kitchen 1"), QStringLiteral("10.0.0.7"), QStringLiteral("9100")));
  open();
  ASSERT_TRUE(panelShows(1));
  const qint64 id = rows()[0].id;

  swipe(panel()->cardOf(id), -40);  // too short: nothing asked
  // Gives a dialog opened by mistake the time to appear, since the next line looks only once.
  QTest::qWait(20);
  EXPECT_EQ(deleteDialog(0), nullptr);
  swipe(panel()->cardOf(id), 300);  // only to the left
  QTest::qWait(20);
  EXPECT_EQ(deleteDialog(0), nullptr);

  // Three quarters of the card's width to the left, scaled to the card so that it counts as a full
  // swipe at any size: a 400 pixel card is dragged by -300.
  swipe(panel()->cardOf(id), -(panel()->cardOf(id)->width() * 3 / 4));
  QDialog* dialog = deleteDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("deletePrinterText"))->text(),
            QStringLiteral("Are you sure you want to delete \"kitchen_1\"?"));
  dialog->findChild<QPushButton*>(QStringLiteral("cancelDelete"))->click();
  QTest::qWait(20);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(panel()->cardOf(id)->pos().x(), 0);  // put back

  // Repeats the same swipe to show that a cancelled deletion leaves the card usable.
  swipe(panel()->cardOf(id), -(panel()->cardOf(id)->width() * 3 / 4));
  dialog = deleteDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>(QStringLiteral("confirmDelete"))->click();
  ASSERT_TRUE(panelShows(0));
  EXPECT_TRUE(rows().empty());
  // The message uses the stored form of the name, kitchen_1, and not "Kitchen 1" as it was
  // entered.
  SnackBar* bar = SnackBar::of(setup);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), QStringLiteral("kitchen_1 deleted"));
}

TEST_F(PrinterSetupTest, TheNetworkTabListsTheSystemsPrintersWithTheStoredMarks) {
  // The two entries differ in what they leave out: the first has no "available" and counts as
  // online, the second has an empty model and is shown as unknown.
  systemPrinters = QCborArray{QCborMap{{QStringLiteral("url"), QStringLiteral("Front")}, {QStringLiteral("name"), QStringLiteral("Front")},
                                       {QStringLiteral("model"), QStringLiteral("TM-T88")}, {QStringLiteral("location"), QStringLiteral("")}},
                              QCborMap{{QStringLiteral("url"), QStringLiteral("Back")}, {QStringLiteral("name"), QStringLiteral("Back")},
                                       {QStringLiteral("model"), QStringLiteral("")}, {QStringLiteral("available"), false}}};
  open();
  setup->tabs()->setCurrentIndex(1);
  auto* list = setup->findChild<QWidget*>(QStringLiteral("networkPrinters"));
  // Waiting for the second card means the first can be read as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->findChild<QWidget*>(QStringLiteral("systemPrinter_1")) != nullptr; }, 5000));
  auto model = [&](int n) {
    return list->findChild<QWidget*>(QStringLiteral("systemPrinter_%1").arg(n))->findChild<QLabel*>(QStringLiteral("printerModel"))->text();
  };
  EXPECT_EQ(model(0), QStringLiteral("Model: TM-T88 (online)"));
  EXPECT_EQ(model(1), QStringLiteral("Model: Unknown model (offline)"));

  QTest::mouseClick(list->findChild<QWidget*>(QStringLiteral("systemPrinter_0"))->findChild<SwitchButton*>(QStringLiteral("selectedSwitch")),
                    Qt::LeftButton);
  // The card is searched for anew on every try and may be missing for a moment while the list is
  // refreshed, hence the null check.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    auto* card = list->findChild<QWidget*>(QStringLiteral("systemPrinter_0"));
    return card && card->findChild<SwitchButton*>(QStringLiteral("selectedSwitch"))->isChecked();
  }, 5000));
  // The choice is stored as parts joined by bars; the last part is empty here, as is the printer's
  // location.
  EXPECT_EQ(waitTask(FindPrinterRepository().getIdentifier()), QStringLiteral("Front|TM-T88|"));

  // a reading that fails says so
  systemPrinters.reset();
  // Asks for the list again; with systemPrinters unset the platform call now fails, and the cards
  // must give way to the message.
  printers->add(FindPrinterList{});
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->findChild<QLabel*>(QStringLiteral("noPrinter")) != nullptr; }, 5000));
  EXPECT_EQ(list->findChild<QLabel*>(QStringLiteral("noPrinter"))->text(), QStringLiteral("No printer found."));
}

// Opens a new setup for each size and checks toolbar, tab bar, form rows, panel margins and
// closing by a tap outside.
TEST_F(PrinterSetupTest, TheLayoutFollowsTheWindowSize) {
  struct Case {
    QSize size;
    bool toolbar;
    int barHeight;
    bool scrolls;
    bool oneRow;
  };
  // 800x500 is the case that separates the rules: it loses the toolbar and the taller tab bar like
  // the narrow window, but keeps the form on one row and needs no scroll buttons.
  const Case cases[] = {
      {{1280, 720}, true, 60, false, true},
      {{590, 720}, false, 48, true, false},
      {{800, 500}, false, 48, false, true},
  };
  // Stored once before the loop; each newly opened setup reads the same row, so every pass expects
  // one card.
  waitTask(PrinterQueries(*db).addOrUpdateAddressPrinter(QStringLiteral("kitchen_1"), QStringLiteral("kitchen-printer.local"),
                                                        QStringLiteral("9100")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width());
    open(c.size);
    // a saved printer's card is as high as its wrapped text, however narrow the window
    ASSERT_TRUE(panelShows(1));
    const auto* text = panel()->findChild<QLabel*>(QStringLiteral("savedPrinterText"));
    ASSERT_NE(text, nullptr);
    // Compares the label's real height with what its text needs at the current width. It is polled
    // because the layout may take several events to settle.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text->height() >= text->heightForWidth(text->width()); }, 2000))
        << text->height() << " < " << text->heightForWidth(text->width());
    EXPECT_EQ(setup->findChild<QWidget*>(QStringLiteral("printerToolbar"))->isVisibleTo(setup), c.toolbar);
    EXPECT_NEAR(setup->tabs()->tabBar()->height(), c.barHeight, 2);
    EXPECT_EQ(setup->tabs()->tabBar()->usesScrollButtons(), c.scrolls);
    // The panel keeps a margin of a tenth on every side. QRect's second point is inclusive, hence
    // the -1: at 1280x720 the corners are (128, 72) and (1151, 647), a panel of 1024x576.
    EXPECT_EQ(setup->panel()->geometry(), QRect(QPoint(int(c.size.width() * 0.1), int(c.size.height() * 0.1)),
                                                 QPoint(c.size.width() - int(c.size.width() * 0.1) - 1,
                                                        c.size.height() - int(c.size.height() * 0.1) - 1)));
    // Both fields are mapped to the setup's coordinates first, because their own positions are
    // relative to their parents.
    const bool sameRow = setup->portField()->mapTo(setup, QPoint()).y() == setup->nameField()->mapTo(setup, QPoint()).y();
    EXPECT_EQ(sameRow, c.oneRow);
    // a tap outside the panel closes the setup
    QTest::mouseClick(setup, Qt::LeftButton, {}, QPoint(3, 3));
    // The point (3, 3) lies in the margin at every size; the smallest margin is 50 pixels, a tenth
    // of the height of 500.
    EXPECT_FALSE(setup->isVisible());
    // Closing only hid the setup, so it is deleted here before the next pass replaces the pointer.
    delete setup.data();
  }
}

// Two paired printers on a stand-in for the platform's Bluetooth client.
class PairedPrinters : public BluetoothPrinterTransport {
 public:
  // Finishes without suspending, and always in the same order, so card 0 is Kitchen BT and card 1
  // is Bar BT.
  QCoro::Task<QList<BluetoothDevice>> pairedDevices() override {
    co_return QList<BluetoothDevice>{{QStringLiteral("Kitchen BT"), QStringLiteral("AA:BB:CC:00:00:01")},
                                     {QStringLiteral("Bar BT"), QStringLiteral("AA:BB:CC:00:00:02")}};
  }
  // Reports no connection, and the calls below do nothing: the test needs only the paired list,
  // since marks are kept in the database.
  QCoro::Task<std::optional<bool>> isConnected() override { co_return false; }
  QCoro::Task<void> connect(BluetoothDevice) override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  QCoro::Task<void> writeBytes(QByteArray) override { co_return; }
};

// Selects both printers, then clears the first, checking the stored rows after each stage.
TEST_F(PrinterSetupTest, TheBluetoothTabMarksPairedPrinters) {
  PairedPrinters paired;
  // Has to be registered before the setup opens, so that the tab reads this list and not the
  // platform's.
  BluetoothPrinterTransport::setInstance(&paired);
  open();
  setup->tabs()->setCurrentIndex(2);
  auto* tab = setup->findChild<PrinterBluetoothWidget*>();
  auto card = [&](int n) { return tab->findChild<QWidget*>(QStringLiteral("bluetoothPrinter_%1").arg(n)); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return card(1) != nullptr; }, 5000));
  EXPECT_EQ(card(0)->findChild<QLabel*>(QStringLiteral("printerModel"))->text(), QStringLiteral("Model: Kitchen BT (AA:BB:CC:00:00:01)"));

  // Each click waits until its switch is on and the list is fetched again, so the second click
  // does not land in the middle of the first change.
  for (int n : {0, 1}) {
    QTest::mouseClick(card(n)->findChild<SwitchButton*>(QStringLiteral("selectedSwitch")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return card(n) && card(n)->findChild<SwitchButton*>(QStringLiteral("selectedSwitch"))->isChecked() &&
             std::holds_alternative<PrinterBluetoothFetched>(bluetooth->state());
    }, 5000));
  }
  // both stay selected: a mark on one leaves the other alone
  const auto saved = waitTask(PrinterQueries(*db).savedBluetoothPrinters());
  ASSERT_EQ(saved.size(), 2u);
  for (const PrinterTableData& row : saved) {
    EXPECT_TRUE(row.isSelected);
    EXPECT_FALSE(row.isKitchenPrinter);
    // A Bluetooth row carries the same value as name and location, unlike a network row with its
    // separate host and port.
    EXPECT_EQ(row.name, row.location);
    EXPECT_EQ(row.type, QStringLiteral("bluetooth"));
  }
  // Waits for the handlers to finish as well, so the click that clears the mark meets a list at
  // rest.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return card(0) && std::holds_alternative<PrinterBluetoothFetched>(bluetooth->state()) && bluetooth->runningHandlers() == 0;
  }, 5000));
  QTest::mouseClick(card(0)->findChild<SwitchButton*>(QStringLiteral("selectedSwitch")), Qt::LeftButton);
  // Row 0 is taken to belong to card 0, which relies on the query returning rows in the order they
  // were marked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !waitTask(PrinterQueries(*db).savedBluetoothPrinters())[0].isSelected; }, 5000));
  EXPECT_EQ(waitTask(PrinterQueries(*db).savedBluetoothPrinters()).size(), 2u);  // the row stays
}

// The dashboard's Printers tile opens the setup as a dialog over the dashboard.
TEST_F(PrinterSetupTest, ThePrintersTileOpensTheSetupOverTheDashboard) {
  AppScope scope;
  scope.provide<UserBloc>(AppScope::Creation::Lazy, [] { return new UserBloc; });
  scope.provide<FindPrinterBloc>(AppScope::Creation::Lazy, [this] { return new FindPrinterBloc(*db, &platform.messenger); });
  scope.provide<SavedPrinterBloc>(AppScope::Creation::Lazy, [this] { return new SavedPrinterBloc(*db); });
  scope.provide<PrinterBluetoothBloc>(AppScope::Creation::Lazy, [this] { return new PrinterBluetoothBloc(*db); });
  // Must be in place before the dashboard is built, so that the widgets can find their holders
  // through it.
  AppScope::setInstance(&scope);
  {
    // Lives in an inner block so that the window, with the dashboard and the setup inside it, is
    // destroyed while the scope is still registered.
    QWidget window;
    window.resize(1280, 720);
    auto* layout = new QVBoxLayout(&window);
    auto* dashboard = new DashboardScreen;
    layout->addWidget(dashboard);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DashboardTile* tile = nullptr;
    for (DashboardTile* t : dashboard->quickAccess()->tiles())
      if (t->app().label == QLatin1String("Printers")) tile = t;
    ASSERT_NE(tile, nullptr);
    // Pages hold ten tiles, so integer division gives the page: index 13 is on page 1. The tile's
    // page must be showing before it can be clicked.
    dashboard->quickAccess()->jumpToPage(int(dashboard->quickAccess()->tiles().indexOf(tile)) / 10);
    QTest::mouseClick(tile, Qt::LeftButton);
    FindPrinter* opened = nullptr;
    // The assignment inside the condition keeps the setup that was found for the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (opened = window.findChild<FindPrinter*>()) && opened->isVisible(); }, 5000));
    // The setup is a child of the whole window, not of the dashboard, and covers it completely.
    EXPECT_EQ(opened->parentWidget(), &window);
    EXPECT_EQ(opened->size(), window.size());
    // the one saved-printer holder of the app serves it
    EXPECT_TRUE(scope.exists<SavedPrinterBloc>());
    opened->findChild<QPushButton*>(QStringLiteral("backButton"))->click();
    EXPECT_FALSE(opened->isVisible());
  }
  // The scope is a local object, so it is unregistered before it goes out of existence.
  AppScope::setInstance(nullptr);
}

}  // namespace
