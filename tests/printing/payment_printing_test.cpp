// The payment screen's footer against real printers: a loopback network printer, and a CUPS raw
// queue where the scheduler is installed.
#include <QApplication>
#include <QCborArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/snack_bar.h"
#include "core/snack_bar_action.h"
#include "cups_scheduler.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/find_printer/repository/print_order_repository.h"
#include "features/find_printer/screen/find_printer.h"
#include "features/find_printer/screen/receipt_preview_dialog.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/tips/repository/tip_config_repository.h"
#include "printing_test_support.h"
#include "document_printer_calls.h"
#include "raw_printer_calls.h"
#include "services/pos_device_identity.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/card_sale_run.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/valor_terminal.h"
#include "support/loopback_printer.h"
#include "sync/sync_test_support.h"
#include "tables/printer_table.h"

namespace {

// Two lines, one taxed, the other with an add-on and a note.
QString paidCart() {
  // A bowl is 12.50 plus 2.00 for the beef, so two come to 29.00. The shop's 10 percent adds 2.90
  // of tax, and the untaxed tea at 3.00 brings the total to 34.90.
  return QStringLiteral(
      R"([{"7_1":{"id":"7","res_id":"42","name":"Pho Bowl","price":12.5,"quantity":2,"size_name":"Large","menu_code":"N4",)"
      R"("addons":{"1":{"addon_name":"Extra beef","addon_price":"2.00","addon_qty":"1"}},"cartAddons":["Extra beef"],)"
      R"("addonsString":{},"instruction":"no onions","tax_able":"Yes","tax":0}},)"
      R"({"9_1":{"id":"9","res_id":"42","name":"Iced Tea","price":3.0,"quantity":1,"addons":{},"cartAddons":[],)"
      R"("addonsString":{},"tax_able":"No","tax":0}}])");
}

// Shares no dish with paidCart(), so its name on a receipt would show that the wrong sale was
// printed.
QString nextCart() {
  return QStringLiteral(
      R"([{"5_1":{"id":"5","res_id":"42","name":"Spring Rolls","price":6.0,"quantity":3,"addons":{},"cartAddons":[],)"
      R"("addonsString":{},"tax_able":"No","tax":0}}])");
}

// Sent over a direct socket: a single five-byte pulse.
const QByteArray kNetworkDrawerPulse = QByteArray::fromHex("1b70303330");
// Sent through a print queue: two five-byte pulses in one job, alike but for the third byte, 00
// and then 01.
const QByteArray kQueueDrawerPulses = QByteArray::fromHex("1b700019fa1b700119fa");

// Drives the payment screen as a cashier would, with the real blocs and repositories behind it,
// and reads the result at the loopback printer. A test usually calls saveNetworkPrinter(), load(),
// open() and pay() in that order: the screen needs a cart with ready totals, and printing needs a
// recorded sale.
class PaymentPrintingTest : public SyncDbTest {
 protected:
  void SetUp() override {
    SyncDbTest::SetUp();
    // The storage is static and outlives a test, so it is reset and emptied before anything is put
    // in.
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::data()->clear();
    QmStorage::session()->clear();
    // The signed-in shop: its tax of 10 percent feeds the totals, and the tests that load a user
    // read this same entry.
    QmStorage::session()->set(StorageKeys::identifier,
                              QStringLiteral(R"({"userid":"42","username":"Pho Corner","tax":10,"useraddress":"12 Main St",)"
                                             R"("usercity":"Springfield","userstate":"IL","userzip":"62701","userphone":"5550100100"})"));
    const QString base = server.baseUrl();
    // Only the server's address is replaced, by the fake back office; other keys are read from the
    // storage that the save hook below writes to.
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return QmStorage::data()->get(key);
    };
    StoreHooks::save() = [](const QString& value, const QString& key) { QmStorage::data()->set(key, value); };
    // These are static as well. A sale type, sub-check, tip or discount setting left by another
    // test would change the totals and so the receipts.
    SaleTypeCubit::current = SaleTypeState::toGo();
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    TipConfigRepository::current = TipConfig{};
    CashDiscountConfigRepository::current = CashDiscountConfig{};
    device = std::make_unique<PosDeviceIdentity>(*db);
    repository = std::make_shared<CheckOutRepository>(*db, *engine, *device);
    // Plain pointers without a parent: TearDown deletes them itself, because they must go after
    // the screen and before the database.
    totals = new TotalCartBloc;
    lines = new GetCartBloc;
    printers = new FindPrinterBloc(*db, &platform.messenger);
  }
  void TearDown() override {
    // The screen goes first because it was given the blocs deleted below. Where a test has already
    // deleted it, the QPointer is null and this does nothing.
    delete screen.data();
    QTest::qWait(1);
    // Work still running may use the blocs and the database, so it is let finish before they are
    // deleted.
    drainRuns();
    delete printers;
    delete user;
    delete totals;
    delete lines;
    registerCartJson.clear();
    // From here on a late save goes nowhere, since the storage is about to be reset.
    StoreHooks::save() = [](const QString&, const QString&) {};
    QmStorage::resetForTesting();
    SyncDbTest::TearDown();
  }

  // The loopback printer saved as the receipt printer (a selected "ip" row).
  void saveNetworkPrinter(bool kitchen = false) {
    const qint64 id = waitTask(PrinterQueries(*db).addOrUpdateAddressPrinter(QStringLiteral("Bar"), QStringLiteral("127.0.0.1"),
                                                                            QString::number(tcp.port())));
    // The same row then serves both kinds of ticket, so receipts and kitchen tickets arrive at tcp
    // in the order they were sent.
    if (kitchen) waitTask(PrinterQueries(*db).markKitchen(id, true));
  }
  // A fetched state alone is not enough: it may be left from an earlier cart while a handler is
  // still reckoning the new one.
  bool totalsReady() const {
    return std::holds_alternative<FetchedTotalCart>(totals->state()) && totals->model().has_value() &&
           totals->runningHandlers() == 0;
  }
  void load(const QString& cart) {
    // The cart is kept in three places that have to agree: the register's global, the stored
    // "cart" entry, and the two blocs that get it as an event.
    registerCartJson = cart;
    QmStorage::data()->set(QStringLiteral("cart"), cart);
    lines->add(GetCartPress{cart});
    totals->add(TotalCartPress{cart});
    // An ASSERT in a helper leaves only the helper, so the test itself goes on after a failure
    // here. The same holds for open() and pay().
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady(); }, 10000));
  }
  void open(QSize size = {1280, 720}) {
    // Replaces the pointer without deleting an earlier screen, so a test that opens more than one
    // deletes each before the next. user stays null unless the test made a bloc for it.
    screen = new PopUpPayment({}, nullptr, PopUpPayment::Holders{totals, lines, nullptr, nullptr, printers, user}, repository,
                              nullptr, db.get());
    screen->resize(size);
    screen->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady(); }, 10000));
  }
  QPushButton* button(const char* name) const { return screen->findChild<QPushButton*>(QString::fromLatin1(name)); }
  QString snack() const {
    SnackBar* bar = SnackBar::of(screen);
    // Gives text only while the bar is visible, so waiting for a message also checks that it is on
    // show.
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Pays the register's cart with `tender`: cash of $40, a reward, or an approved card.
  void pay(const QString& tender) {
    screen->chooseTender(tender);
    if (tender == QLatin1String("card")) {
      button("valorPay")->click();
      ValorCloudBloc* bloc = screen->valorBloc();
      // The card sale can be played only once it is live. The second condition ends the wait early
      // when the screen has given up on it.
      QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
      // Plays the sale through to approval on the test clock.
      runCardSale(clock, bloc);
    } else {
      // The reward needs no amount; only cash has one keyed in.
      if (tender == QLatin1String("cash")) screen->calculator()->selectAmount(40);
      button("payNow")->click();
    }
    // Paid is not enough: the sale's row must be there too, since fixSaleTime() and the receipt
    // work on the recorded order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid() && screen->paidSale() && screen->paidSale()->row; }, 10000));
  }
  // The recorded sale's time, fixed so that its receipt can be compared byte for byte.
  void fixSaleTime() {
    // The update has no filter, so it sets the time of each order in the table. It has to run
    // after pay() and before the receipt is printed or built.
    waitTask(db->update(db->orderTable).write(OrderTableCompanion{.createdAt = QDateTime(QDate(2025, 3, 7), QTime(14, 5))}));
  }
  QByteArray expectedReceipt(const QString& method, const QString& tender, const QString& change) {
    // openDrawer is left at its default: on this screen the pulse goes out as a job of its own
    // when the sale is recorded, not inside the receipt.
    ReceiptOptions options;
    options.paymentMethod = method;
    options.tender = tender;
    options.change = change;
    return waitTask(PrintOrderRepository(*db).makeReceipt(screen->orderLabel(), QString(), options));
  }

  FakePlatform platform;
  LoopbackPrinter tcp;
  ValorTerminal terminal{server};
  std::unique_ptr<PosDeviceIdentity> device;
  std::shared_ptr<CheckOutRepository> repository;
  TotalCartBloc* totals = nullptr;
  GetCartBloc* lines = nullptr;
  FindPrinterBloc* printers = nullptr;
  UserBloc* user = nullptr;
  // A QPointer, so that it turns null when a test deletes the screen and TearDown does not delete
  // it again.
  QPointer<PopUpPayment> screen;
};

TEST_F(PaymentPrintingTest, ACashSaleOpensTheDrawerAndPrintsItsRecordedReceipt) {
  saveNetworkPrinter(true);
  load(paidCart());
  open();
  // Before the sale there is no recorded order to print, so only the preview is open to the
  // cashier.
  for (const char* name : {"kitchenPrinter", "sendToKitchen", "printReceipt"}) EXPECT_FALSE(button(name)->isEnabled()) << name;
  EXPECT_TRUE(button("previewReceipt")->isEnabled());
  pay(QStringLiteral("cash"));
  // the drawer, once, right after the sale is recorded
  ASSERT_TRUE(tcp.waitForJobs(1));
  EXPECT_EQ(tcp.jobs().at(0), kNetworkDrawerPulse);
  for (const char* name : {"kitchenPrinter", "sendToKitchen", "printReceipt"}) EXPECT_TRUE(button(name)->isEnabled()) << name;

  // Has to come before the click, because the receipt is built from the row at that moment.
  fixSaleTime();
  button("printReceipt")->click();
  ASSERT_TRUE(tcp.waitForJobs(2));
  // The golden file pins the content; the next check pins that the printed bytes are those the
  // repository builds for the same sale. Either could fail alone.
  expectGolden(QStringLiteral("payment_cash_receipt.bin"), tcp.jobs().at(1));
  // 40.00 less the total of 34.90 leaves the 5.10.
  EXPECT_EQ(tcp.jobs().at(1), expectedReceipt(QStringLiteral("CASH"), QStringLiteral("$40.00"), QStringLiteral("$5.10")));

  button("kitchenPrinter")->click();
  ASSERT_TRUE(tcp.waitForJobs(3));
  // Tender and change stay unset, as a kitchen ticket is asked for with the kitchen flag alone.
  ReceiptOptions kitchen;
  kitchen.kitchen = true;
  EXPECT_EQ(tcp.jobs().at(2), waitTask(PrintOrderRepository(*db).makeReceipt(screen->orderLabel(), QString(), kitchen)));

  // DONE, after the cashier read the change (a tap within a double tap of Pay Now is ignored)
  clock.advance(QApplication::doubleClickInterval());
  button("payNow")->click();
  EXPECT_EQ(screen->result(), int(PopUpPayment::kPaidEmptied));
  // Gives a stray job time to arrive, so that the count below means something.
  QTest::qWait(50);
  EXPECT_EQ(tcp.jobs().size(), 3);  // no second drawer pulse
}

TEST_F(PaymentPrintingTest, OnlyCashAndRewardSalesOpenTheDrawer) {
  // One tender, whether it opens the drawer, and the three texts its receipt is expected to be
  // built with.
  struct Case {
    const char* tender;
    bool drawer;
    const char* label;
    const char* tenderText;
    const char* changeText;
  };
  const Case cases[] = {
      {"cash", true, "CASH", "$40.00", "$5.10"},
      {"reward", true, "REWARD", "$0.00", "$0.00"},
      {"card", false, "CARD", "Card Payment", "Card Payment"},
  };
  saveNetworkPrinter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tender);
    // The printer is shared by the three cases, so jobs are counted from here. Cash starts at 0
    // and ends at 2, the reward goes from 2 to 4, and the card from 4 to 5.
    const int before = int(tcp.jobs().size());
    load(paidCart());
    open();
    pay(QString::fromLatin1(c.tender));
    // Waiting for the pulse first keeps the order of the jobs known: the pulse at index before,
    // the receipt last.
    if (c.drawer) ASSERT_TRUE(tcp.waitForJobs(before + 1));
    // For the card no pulse is awaited, so this pause is what would let a wrong one show up in the
    // count.
    drainRuns();
    QTest::qWait(50);
    fixSaleTime();
    button("printReceipt")->click();
    const int expected = before + (c.drawer ? 2 : 1);
    ASSERT_TRUE(tcp.waitForJobs(expected));
    // waitForJobs() returns once enough jobs are there; the pause lets one too many arrive before
    // the exact count is checked.
    QTest::qWait(50);
    ASSERT_EQ(int(tcp.jobs().size()), expected);
    if (c.drawer) EXPECT_EQ(tcp.jobs().at(before), kNetworkDrawerPulse);
    const QByteArray receipt = tcp.jobs().last();
    EXPECT_EQ(receipt, expectedReceipt(QString::fromLatin1(c.label), QString::fromLatin1(c.tenderText), QString::fromLatin1(c.changeText)));
    // the receipt itself carries no pulse: the drawer opened once, with the sale
    EXPECT_FALSE(receipt.contains(kNetworkDrawerPulse.left(3)));
    // The cash receipt has its golden check in other tests, so only the card's is compared here.
    if (QString::fromLatin1(c.tender) == QLatin1String("card")) expectGolden(QStringLiteral("payment_card_receipt.bin"), receipt);
    // The next round opens a new screen, and this one must not go on listening to the shared
    // blocs.
    delete screen.data();
  }
}

TEST_F(PaymentPrintingTest, TheNextSaleOnTheRegisterDoesNotChangeThePaidSalesReceipt) {
  saveNetworkPrinter();
  load(paidCart());
  open();
  pay(QStringLiteral("cash"));
  ASSERT_TRUE(tcp.waitForJobs(1));
  fixSaleTime();
  // the cashier rings up the next customer before printing
  load(nextCart());
  // Changing the tender as well shows that the receipt keeps the paid sale's method, not the one
  // now chosen on the screen.
  screen->chooseTender(QStringLiteral("card"));
  button("printReceipt")->click();
  ASSERT_TRUE(tcp.waitForJobs(2));
  // The same golden file as for a cash sale with no customer after it: the new cart left no trace.
  expectGolden(QStringLiteral("payment_cash_receipt.bin"), tcp.jobs().at(1));

  button("previewReceipt")->click();
  ReceiptPreviewDialog* preview = nullptr;
  // The dialog does not have to be there when click() returns, so it is looked for until it
  // appears. If it never does, the snack bar's text says why.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (preview = screen->findChild<ReceiptPreviewDialog*>()) != nullptr; }, 5000))
      << snack().toStdString();
  const QString shown = preview->lines().join(QLatin1Char('\n'));
  // The add-on is part of the line's amount: 12.50 plus 2.00, times 2, is 29.00.
  EXPECT_TRUE(shown.contains(QStringLiteral("(N4) Pho Bowl (Large) | 2 | $29.00"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("Spring Rolls")));
  EXPECT_TRUE(shown.contains(QStringLiteral("TENDER: CASH")));
  EXPECT_TRUE(shown.contains(QStringLiteral("RECEIVED: $40.00")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Order #: ")));
}

TEST_F(PaymentPrintingTest, TheOwnersIconsFollowWhoIsAtTheTill) {
  // Each case is an account as the storage would hold it, and whether the owner's icons are then
  // on show.
  struct Case {
    const char* name;
    const char* account;  // nullptr: no user holder state loaded
    bool shown;
  };
  const Case cases[] = {
      {"owner", R"({"userid":"42","username":"Pho Corner","tax":10})", true},
      {"staff at the till", R"({"userid":"42","username":"Pho Corner","tax":10,"loginUser":{"username":"Ann","id":3}})", false},
      {"nobody loaded", nullptr, true},
  };
  saveNetworkPrinter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The screen that used the earlier bloc was deleted at the end of the last round, so nothing
    // points at it here.
    delete user;
    user = new UserBloc;
    // Without an account no event is sent, so the bloc stays in its first state and no user is
    // ever loaded.
    if (c.account) {
      QmStorage::session()->set(StorageKeys::identifier, QString::fromLatin1(c.account));
      user->add(RetrieveLoginUserEvent{clock.now()});
      ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<UserLoaded>(user->state()); }, 5000));
    }
    load(paidCart());
    open();
    auto* icons = screen->findChild<QWidget*>(QStringLiteral("ownerIcons"));
    EXPECT_EQ(icons->isVisible(), c.shown);
    // the drawer stays shut until a cash or reward sale is recorded
    EXPECT_FALSE(button("ownerDrawer")->isEnabled());
    // The icons show while nobody is loaded, but the print icon refuses with a message instead of
    // printing.
    if (!c.account) {
      button("ownerPrint")->click();
      EXPECT_EQ(snack(), QStringLiteral("Required shop owner!"));
    }
    delete screen.data();
  }
  // None of the three rounds may have printed or pulsed, the refused click included.
  QTest::qWait(50);
  EXPECT_TRUE(tcp.jobs().isEmpty());

  // after a cash sale the owner's cash icon opens the drawer again
  load(paidCart());
  open();
  // user is still the last case's bloc with nobody loaded, and the drawer icon works all the same
  // once a cash sale is recorded.
  pay(QStringLiteral("cash"));
  ASSERT_TRUE(tcp.waitForJobs(1));
  ASSERT_TRUE(button("ownerDrawer")->isEnabled());
  button("ownerDrawer")->click();
  ASSERT_TRUE(tcp.waitForJobs(2));
  EXPECT_EQ(tcp.jobs().at(1), kNetworkDrawerPulse);
}

TEST_F(PaymentPrintingTest, TheFooterIsOneRowWhenWideAndWrapsWhenNarrow) {
  load(paidCart());
  // One width on each side of 600, where the footer changes its layout.
  for (const int width : {1280, 560}) {
    SCOPED_TRACE(width);
    open(QSize(width, 720));
    QTest::qWait(20);
    QPushButton* done = button("payNow");
    auto* footer = screen->findChild<QWidget*>(QStringLiteral("paymentFooter"));
    // At 1280 this is 42, from 42.24 cut down; at 560 it would be 18, so the floor of 40 applies.
    const int height = std::max(40, int(width * 0.033));
    EXPECT_EQ(done->height(), height);
    // At 1280 a tenth of the width gives 128; below 600 the button has a fixed width of 120.
    EXPECT_EQ(done->width(), width >= 600 ? std::max(100, int(width * 0.10)) : 120);
    // Rows are told from the height: more than one button's height and 4 pixels to spare can only
    // be a second row.
    const int rows = footer->height() > height + 4 ? 2 : 1;
    EXPECT_EQ(rows, width >= 600 ? 1 : 2);
    // the final button stays at the right edge
    EXPECT_NEAR(done->geometry().right(), footer->width() - 1, 2);
    delete screen.data();
  }
  // An empty cart has nothing to preview, so the button answers with a message and opens no
  // dialog.
  load(QStringLiteral("[]"));
  open();
  button("previewReceipt")->click();
  QTest::qWait(10);
  EXPECT_EQ(snack(), QStringLiteral("Your cart is empty"));
  EXPECT_EQ(screen->findChild<ReceiptPreviewDialog*>(), nullptr);
}

// On a small till every action of the footer is in reach, the owner's print and drawer icons
// among them: each shows whole, inside the window, over no other, before and after the sale.
TEST_F(PaymentPrintingTest, EveryFooterActionIsInReachOnASmallTill) {
  // The account from SetUp has no staff login in it, so the owner's icons belong on this screen.
  user = new UserBloc;
  user->add(RetrieveLoginUserEvent{clock.now()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<UserLoaded>(user->state()); }, 5000));
  const char* names[] = {"ownerPrint", "ownerDrawer", "kitchenPrinter", "sendToKitchen", "printReceipt", "previewReceipt", "payNow"};
  for (const QSize size : {QSize(800, 600), QSize(1024, 768)}) {
    // Paying enables buttons and may change the layout, so both states are measured at both sizes.
    for (const bool paid : {false, true}) {
      SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(paid ? "paid" : "due").toStdString());
      load(paidCart());
      open(size);
      if (paid) pay(QStringLiteral("cash"));
      QTest::qWait(20);
      const QRect window = screen->rect();
      std::vector<QRect> taken;
      for (const char* name : names) {
        SCOPED_TRACE(name);
        QPushButton* b = button(name);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isVisibleTo(screen)) << "gone";
        // The buttons may sit in different parents, so their places are compared only after
        // mapping to the screen's coordinates.
        const QRect r(b->mapTo(screen, QPoint(0, 0)), b->size());
        EXPECT_TRUE(window.contains(r)) << "cut by the window";
        // A button without text is measured by its icon, one with text by the width of that text
        // in its own font.
        EXPECT_GE(r.width(), b->text().isEmpty() ? b->iconSize().width() : b->fontMetrics().horizontalAdvance(b->text()))
            << "narrower than what it shows";
        // Each button is checked against those before it, which covers each pair once.
        for (const QRect& other : taken) EXPECT_FALSE(other.intersects(r)) << "over another action";
        taken.push_back(r);
      }
      delete screen.data();
    }
  }
}

TEST_F(PaymentPrintingTest, APrintWithoutAPrinterOrWithAFailedJobSaysSoInASnackBar) {
  user = new UserBloc;
  user->add(RetrieveLoginUserEvent{clock.now()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<UserLoaded>(user->state()); }, 5000));
  load(paidCart());
  open();
  const auto waitSnack = [&](const QString& text) {
    return QTest::qWaitFor([&] { return snack() == text; }, 10000);
  };
  // the owner's print icon before the sale, then Print Receipt and Kitchen Printer after it
  button("ownerPrint")->click();
  ASSERT_TRUE(waitSnack(QStringLiteral("No printer is set up"))) << snack().toStdString();
  pay(QStringLiteral("cash"));
  for (const char* name : {"printReceipt", "kitchenPrinter"}) {
    SCOPED_TRACE(name);
    // The message to come is the same as the one before, so the bar is first given other text;
    // otherwise the wait would be satisfied by the old message.
    SnackBar::show(screen, QStringLiteral("-"));
    button(name)->click();
    ASSERT_TRUE(waitSnack(QStringLiteral("No printer is set up"))) << snack().toStdString();
    QPushButton* setUp = snackBarAction(screen);
    ASSERT_NE(setUp, nullptr);
    EXPECT_EQ(setUp->text(), QStringLiteral("Printer setup"));
    // The action has to lie inside the bar, or it could not be clicked there.
    EXPECT_TRUE(SnackBar::of(screen)->rect().contains(setUp->geometry()));
    QTest::mouseClick(setUp, Qt::LeftButton);
    FindPrinter* setup = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (setup = screen->findChild<FindPrinter*>()) != nullptr; }, 5000));
    // Following the action also takes the message away.
    EXPECT_FALSE(SnackBar::of(screen)->isVisible());
    delete setup;
  }

  // a chosen printer that does not answer: the message names it and says why
  const quint16 closed = closedLoopbackPort();
  // The row is added under "Bar", but the message below names it "bar": the saved name is in lower
  // case.
  waitTask(PrinterQueries(*db).addOrUpdateAddressPrinter(QStringLiteral("Bar"), QStringLiteral("127.0.0.1"), QString::number(closed)));
  const QString why = QStringLiteral("it does not answer at 127.0.0.1:") + QString::number(closed);
  SnackBar::show(screen, QStringLiteral("-"));
  button("printReceipt")->click();
  ASSERT_TRUE(waitSnack(QStringLiteral("Receipt not printed on bar: ") + why)) << snack().toStdString();
  // Setting up a printer is offered only when there is none; a printer that fails gets an error
  // message without that action.
  EXPECT_EQ(snackBarAction(screen), nullptr);
  EXPECT_TRUE(SnackBar::of(screen)->isError());
}

// The system-printer paths: a raw queue of a real CUPS scheduler passes what it is given to a
// loopback printer, as raw bytes (a printer queue) or as a PDF job (a system printer).
class SystemPrinterPaymentTest : public PaymentPrintingTest {
 protected:
  void SetUp() override {
    PaymentPrintingTest::SetUp();
    QString why;
    // A machine without CUPS skips these tests. TearDown still runs after a skip, so the base
    // fixture is taken down as usual.
    if (!cups.start(&why)) GTEST_SKIP() << why.toStdString();
    // The queue delivers to the base fixture's loopback printer, so the tests read tcp just as
    // they do for a network printer.
    ASSERT_TRUE(cups.addRawQueue(QStringLiteral("till"), QStringLiteral("socket://127.0.0.1:%1").arg(tcp.port()), &why))
        << why.toStdString();
    previousServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", cups.server().toUtf8());
    // the printing plugins' own calls answer their channels, inside this process
    platform.answer(PrinterQueueClient::channelName, [](const QString& method, const QCborValue& args) -> QCborValue {
      try {
        return qm::raw_printer::call(method, args);
      } catch (const qm::raw_printer::CallError& e) {
        throw e.code;
      }
    });
    // The second channel carries whole documents; the first one carries raw bytes to a queue.
    platform.answer(SystemPrintingClient::channelName, [](const QString& method, const QCborValue& args) -> QCborValue {
      try {
        return qm::document_printer::call(method, args);
      } catch (const qm::document_printer::CallError& e) {
        throw e.code;
      }
    });
  }
  void TearDown() override {
    // A null array stands for a variable that was not set, so it is removed again instead of being
    // left empty.
    if (previousServer.isNull()) {
      qunsetenv("CUPS_SERVER");
    } else {
      qputenv("CUPS_SERVER", previousServer);
    }
    PaymentPrintingTest::TearDown();
  }

  // A member of the derived fixture, so it is destroyed before the base's tcp and the scheduler
  // stops while its printer still exists.
  CupsScheduler cups;
  QByteArray previousServer;
};

TEST_F(SystemPrinterPaymentTest, AReceiptReachesARawQueueByteForByte) {
  const QCborArray queues = qm::raw_printer::call(QStringLiteral("listPrinters"), {}).toArray();
  ASSERT_EQ(queues.size(), 1);
  const QString model = queues.at(0).toMap().value(QStringLiteral("model")).toString();
  // The stored choice is name, model and location, here with an empty location. The model is taken
  // from the plugin's own answer, because the entry has to match what the queue reports.
  waitTask(Storage().saveStorage(QStringLiteral("till|") + model + QLatin1Char('|'), StorageKeys::selectedPrinter));

  load(paidCart());
  open();
  pay(QStringLiteral("cash"));
  // Delivery goes through the scheduler's own process, hence the limit of a minute instead of the
  // default.
  ASSERT_TRUE(tcp.waitForJobs(1, 60000)) << "the scheduler did not deliver the drawer pulses";
  EXPECT_EQ(tcp.jobs().at(0), kQueueDrawerPulses);
  fixSaleTime();
  button("printReceipt")->click();
  ASSERT_TRUE(tcp.waitForJobs(2, 60000)) << "the scheduler did not deliver the receipt";
  // The same golden file as for the network printer: the queue adds nothing and changes nothing.
  expectGolden(QStringLiteral("payment_cash_receipt.bin"), tcp.jobs().at(1));
}

// A saved printer of another model than "Network" is a system printer: the server renders the
// ticket as a PDF page and the system prints it as it is, with no drawer pulse (a PDF cannot carry one).
TEST_F(SystemPrinterPaymentTest, AServerRenderedPdfGoesToTheSystemPrinterAsItIs) {
  FakeBackOffice::Reply rendered;
  rendered.body = "%PDF-1.4\n% the server's receipt\n%%EOF\n";
  rendered.contentType = "application/pdf";
  // The fake server hands out this body when it is asked to render, so the bytes at the printer
  // can be traced to it.
  server.script(QStringLiteral("printOrder"), rendered);
  // Four fields: the kind, the name, the model and the location. The model is not "Network", and
  // the location is the CUPS queue's name.
  waitTask(Storage().saveStorage(QStringLiteral("ip|Till|Generic PDF|till"), StorageKeys::selectedPrinter));
  load(paidCart());
  open();
  pay(QStringLiteral("cash"));
  button("printReceipt")->click();
  ASSERT_TRUE(tcp.waitForJobs(1, 60000)) << "the scheduler did not deliver the PDF";
  const QList<FakeBackOffice::Request> renders = server.requestsTo(QStringLiteral("printOrder"));
  // One print asks the server once.
  ASSERT_EQ(renders.size(), 1);
  const auto asked = renders.at(0).json();
  EXPECT_EQ(asked.value("format", ""), "roll76");
  EXPECT_EQ(QString::fromStdString(asked.value("order_id", "")), screen->orderLabel());
  EXPECT_NE(asked.value("kitchen", ""), "1");  // the receipt, not the kitchen ticket
  // The job is the body exactly as the server sent it. Being the first job, it also shows that no
  // pulse came before it.
  EXPECT_EQ(tcp.jobs().at(0), rendered.body);
  QTest::qWait(200);
  EXPECT_EQ(tcp.jobs().size(), 1);  // no drawer pulse went out
}

}  // namespace
