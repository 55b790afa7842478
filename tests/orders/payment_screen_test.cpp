/*
 * Tests the payment screen from its parts up to whole sales. The first tests call the keypad, the
 * amount calculation and the tip strip directly. The others open the screen on a real database,
 * with a fake back office and a scripted card terminal, then pay and read back the recorded
 * orders, the terminal's sales and the messages shown. Time comes from a fake clock, so a test
 * moves it to make polls and timeouts happen. The usual path is load() for a cart, open() for the
 * screen, a tender, and then a wait for the recorded row.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/calculator_widget.h"
#include "core/snack_bar.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/order/bloc/check_out_bloc.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/fired_rounds_store.h"
#include "features/tables/repository/split_store.h"
#include "features/tips/repository/tip_config_repository.h"
#include "features/tips/screen/tip_selector.h"
#include "services/customer_display_service.h"
#include "services/pos_device_identity.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "support/card_sale_run.h"
#include "support/fake_back_office/valor_terminal.h"
#include "sync/sync_test_support.h"

namespace {

using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

// ---- the cash keypad

TEST(CalculatorWidgetTest, DigitsShiftInAsCents) {
  struct Case {
    const char* from;
    std::vector<int> keys;
    const char* entry;  // nullptr: the last key is refused
  };
  // The entry is a number of cents. A digit multiplies it by ten and adds itself, and the double
  // zero multiplies it by a hundred: 1.23 is 123 cents, then 12300, shown as 123.00.
  const int dz = CalculatorWidget::kDoubleZero;
  const std::vector<Case> cases = {
      {"0.00", {1}, "0.01"},
      {"0.00", {1, 2}, "0.12"},
      {"0.00", {1, 2, 3}, "1.23"},
      {"0.00", {1, 2, 3, dz}, "123.00"},
      {"0.00", {5, 0, 0}, "5.00"},
      {"12.34", {5}, "123.45"},
      {"0.00", {0}, "0.00"},
      {"1234567.89", {1}, nullptr},      // 8 digits before the decimals
      {"123456.78", {9}, "1234567.89"},  // 7 are fine
      {"123456.78", {dz}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    std::optional<QString> entry = QString::fromLatin1(c.from);
    // The previous result is read without a check, so a key that is expected to be refused has to
    // be the last of its case.
    for (int k : c.keys) entry = CalculatorWidget::typeKey(*entry, k);
    if (c.entry) EXPECT_EQ(entry, QString::fromLatin1(c.entry));
    else EXPECT_FALSE(entry);
  }
}

TEST(CalculatorWidgetTest, QuickCashRoundsUpToAtMostFourAmounts) {
  struct Case {
    double due;
    QList<double> amounts;
  };
  // The due itself is not among the amounts, as the exact button covers it: 20.00 offers 50 and
  // 100. For 12.34 the list stops at four, with 13, 15, 20 and 50. A due of 100.00 or of nothing
  // offers none.
  const std::vector<Case> cases = {{12.34, {13, 15, 20, 50}}, {20.00, {50, 100}}, {100.00, {}},
                                   {150.00, {160, 200}},      {0.50, {1, 5, 10, 20}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.due);
    EXPECT_EQ(CalculatorWidget::cashSuggestions(c.due), c.amounts);
  }
}

TEST(CalculatorWidgetTest, KeysQuickCashAndClearReportEveryAmount) {
  std::vector<double> reported;
  CalculatorWidget pad(12.34, [&](double v) { reported.push_back(v); });
  // Shown while the amount covers the due. The pad is not put on screen in this test, so
  // isHidden() is asked: isVisible() would be false either way.
  auto* check = pad.findChild<QLabel*>(QStringLiteral("checkMark"));
  pad.findChild<QPushButton*>(QStringLiteral("quickExact"))->click();
  EXPECT_EQ(pad.amount(), 12.34);
  EXPECT_FALSE(check->isHidden());
  // A quick amount is also the start of further typing: 12.34 followed by 5 becomes 123.45.
  pad.findChild<QPushButton*>(QStringLiteral("key_5"))->click();
  EXPECT_EQ(pad.entryText(), QStringLiteral("123.45"));
  pad.findChild<QPushButton*>(QStringLiteral("key_C"))->click();
  EXPECT_EQ(pad.entryText(), QStringLiteral("0.00"));
  EXPECT_TRUE(check->isHidden());
  pad.findChild<QPushButton*>(QStringLiteral("quick_20"))->click();
  // Clearing reports too, as 0.0. A screen that listens would otherwise keep the old amount.
  EXPECT_EQ(reported, (std::vector<double>{12.34, 123.45, 0.0, 20.0}));
  pad.setAmountDue(25);  // a tip raised the due: the amount stays, the check mark follows
  EXPECT_EQ(pad.amount(), 20.0);
  EXPECT_TRUE(check->isHidden());
  // An empty callback is accepted, and a due of zero still shows as an amount.
  EXPECT_EQ(CalculatorWidget(0, {}).findChild<QLabel*>(QStringLiteral("amountDue"))->text(), QStringLiteral("$0.00"));
}

// ---- amounts

TEST(PaymentAmountsTest, CashDiscountPricingGivesCashAndCardDues) {
  TotalCartModel totals;
  totals.subTotal = 10.0;
  totals.tip = 1.5;
  totals.tax = 0;
  struct Case {
    bool markup;
    double cash;
    double card;
  };
  // The 3 % is taken on the 10.00 of goods and not on the tip, which gives 0.30. Without markup
  // the goods and tip, 11.50, are the card price and cash pays 11.20. With markup 11.50 is the
  // cash price and the card pays 11.80.
  for (const Case& c : {Case{false, 11.20, 11.50}, Case{true, 11.50, 11.80}}) {
    SCOPED_TRACE(c.markup);
    const CashDiscountConfig config{true, false, 3.0, c.markup};
    const PopUpPayment::Amounts a = PopUpPayment::amountsFor(totals, config);
    EXPECT_NEAR(a.cashDue, c.cash, 1e-9);
    EXPECT_NEAR(a.cardDue, c.card, 1e-9);
    EXPECT_EQ(a.base, 10.0);
  }
  totals.tax = 0.8;
  const PopUpPayment::Amounts ebt = PopUpPayment::amountsFor(totals, CashDiscountConfig{});
  EXPECT_EQ(ebt.ebtDue, 11.5);  // tax left out, tip kept
  // Without totals the dues are zero, so a caller need not check first.
  EXPECT_EQ(PopUpPayment::amountsFor(std::nullopt, CashDiscountConfig{}).cashDue, 0.0);
}

TEST(PaymentAmountsTest, TheTerminalsTipIsReconciledWithTheTills) {
  // What the terminal reports set against what the till had chosen. An absent terminal tip differs
  // from a tip of zero: the first keeps the till's tip, the second says that the customer gave
  // none.
  struct Case {
    const char* name;
    std::optional<double> terminalTip;
    double posTip;
    bool enabled;
    bool asked;
    double recorded;
    QString method;
    double percent;
    bool notice;
  };
  // A difference below half a cent counts as equal: 2.004 against 2.0 keeps the till's tip and its
  // 18 %. With 3.0 against 2.0 the terminal's figure wins, because that is what was charged; the
  // percentage is dropped and the cashier is told. No notice is due where the terminal was to ask
  // for the tip or tips are off on the till.
  const std::vector<Case> cases = {
      {"terminal within half a cent", 2.004, 2.0, true, false, 2.0, QStringLiteral("percent"), 18, false},
      {"terminal charged more", 3.0, 2.0, true, false, 3.0, QStringLiteral("terminal"), 0, true},
      {"terminal asked", 1.5, 0.0, true, true, 1.5, QStringLiteral("terminal"), 0, false},
      {"terminal asked, no tip", 0.0, 0.0, true, true, 0.0, QStringLiteral("none"), 0, false},
      {"no tip in the result", std::nullopt, 2.0, true, false, 2.0, QStringLiteral("percent"), 18, false},
      {"tips off", 4.0, 0.0, false, false, 4.0, QStringLiteral("terminal"), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValorSaleResult r;
    r.approved = true;
    r.tipAmount = c.terminalTip;
    r.surchargeAmount = 0.25;
    r.transactionId = QStringLiteral("T1");
    r.tranNo = QStringLiteral("N1");
    // The context holds what was true when the card sale started. The record is built from it and
    // the terminal's result, not from the screen's present state.
    PopUpPayment::CardContext ctx;
    ctx.cart = QStringLiteral("[]");
    ctx.posTip = c.posTip;
    ctx.tipMethod = c.posTip > 0 ? QStringLiteral("percent") : QStringLiteral("none");
    ctx.tipPercent = c.posTip > 0 ? 18 : 0;
    ctx.tipsEnabled = c.enabled;
    ctx.terminalTip = c.asked;
    ctx.cardMarkup = 0.30;
    QString notice;
    const CheckOutPress press = PopUpPayment::approvedSale(r, ctx, &notice);
    EXPECT_EQ(press.tip, c.recorded);
    EXPECT_EQ(press.tipMethod, c.method);
    EXPECT_EQ(press.tipPercent, c.percent);
    EXPECT_EQ(!notice.isEmpty(), c.notice);
    EXPECT_EQ(press.paymentType, QStringLiteral("valor"));
    // The markup of 0.30 and the terminal's surcharge of 0.25 are added together.
    EXPECT_NEAR(press.cardDifferential, 0.55, 1e-9);
    EXPECT_EQ(press.transactionId, QStringLiteral("T1"));
  }
  PopUpPayment::CardContext ebt;
  ebt.ebt = true;
  ebt.cardMarkup = 0.30;
  ValorSaleResult r;
  r.surchargeAmount = 0.1;
  // The notice argument may be left out by a caller that shows no message.
  const CheckOutPress press = PopUpPayment::approvedSale(r, ebt);
  EXPECT_EQ(press.paymentType, QStringLiteral("ebt"));
  EXPECT_TRUE(press.ebt);
  EXPECT_NEAR(press.cardDifferential, 0.1, 1e-9);  // no markup on EBT; the surcharge stays
}


// ---- the tip strip

TotalCartModel totalsOf(double subtotal, double tip = 0, const QString& method = QStringLiteral("none"), double percent = 0) {
  // Tax stays at the model's default. The strip's total is then just the subtotal and the tip.
  TotalCartModel t;
  t.subTotal = subtotal;
  t.tip = tip;
  t.tipMethod = method;
  t.tipPercent = percent;
  return t;
}

TEST(TipSelectorTest, PresetsOfferTheirShareOfTheTipBase) {
  std::vector<std::tuple<double, QString, double>> reported;
  // The presets include a fraction on purpose: the button name carries the percentage as it is
  // written, so 12.5 gives tip_12.5% while 15 has no decimals.
  const TipConfig config{true, true, {15, 18, 20, 12.5}, true};
  TipSelector strip(totalsOf(50), config, [&](double t, const QString& m, double p) { reported.emplace_back(t, m, p); });
  ASSERT_FALSE(strip.isEmptyStrip());
  EXPECT_EQ(strip.findChild<QPushButton*>(QStringLiteral("tip_15%"))->text(), QStringLiteral("15%\n$7.50"));
  EXPECT_EQ(strip.findChild<QPushButton*>(QStringLiteral("tip_18%"))->text(), QStringLiteral("18%\n$9.00"));
  EXPECT_EQ(strip.findChild<QPushButton*>(QStringLiteral("tip_20%"))->text(), QStringLiteral("20%\n$10.00"));
  EXPECT_NE(strip.findChild<QPushButton*>(QStringLiteral("tip_12.5%")), nullptr);
  EXPECT_TRUE(strip.findChild<QPushButton*>(QStringLiteral("tipNone"))->isChecked());
  EXPECT_EQ(strip.summaryText(), QStringLiteral("No tip  ·  Total $50.00"));
  strip.findChild<QPushButton*>(QStringLiteral("tip_18%"))->click();
  ASSERT_EQ(reported.size(), 1u);
  // The callback gets the amount, the method and the percentage. For 18 % of 50 that is 9.0,
  // "percent" and 18.0.
  EXPECT_EQ(reported[0], std::make_tuple(9.0, QStringLiteral("percent"), 18.0));
}

TEST(TipSelectorTest, WhatTheStripShowsFollowsTheTotalsAndSettings) {
  const TipConfig on{true, true, {15, 18, 20}, true};
  // Three ways to end up with no strip at all: no totals yet, nothing to take a share of, and tips
  // switched off.
  EXPECT_TRUE(TipSelector(std::nullopt, on, {}).isEmptyStrip());
  EXPECT_TRUE(TipSelector(totalsOf(0), on, {}).isEmptyStrip());
  EXPECT_TRUE(TipSelector(totalsOf(30), TipConfig{}, {}).isEmptyStrip());  // tips off
  // A tip that came from the terminal belongs to none of the buttons. No button is checked, not
  // even "No tip", while the summary still counts the tip.
  TipSelector terminal(totalsOf(30, 4.5, QStringLiteral("terminal")), on, {});
  for (QPushButton* b : terminal.findChildren<QPushButton*>()) EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
  EXPECT_EQ(terminal.summaryText(), QStringLiteral("Tip $4.50  ·  Total $34.50"));
  // No presets and no custom amount: declining is still offered, so the strip is not empty.
  TipSelector bare(totalsOf(30), TipConfig{true, true, {}, false}, {});
  EXPECT_EQ(bare.findChildren<QPushButton*>().size(), 1);  // No tip only
  TipSelector custom(totalsOf(30, 3, QStringLiteral("custom")), on, {});
  EXPECT_EQ(custom.findChild<QPushButton*>(QStringLiteral("tipCustom"))->text(), QStringLiteral("Custom\n$3.00"));
  EXPECT_TRUE(custom.findChild<QPushButton*>(QStringLiteral("tipCustom"))->isChecked());
}

TEST(TipSelectorTest, TheCustomDialogReadsItsField) {
  struct Case {
    const char* text;
    std::optional<std::tuple<double, QString, double>> reported;
  };
  // The amount is rounded to cents, 3.456 to 3.46. Spaces are ignored, and zero or less means no
  // tip. For the order of 40 the ceiling is 400.00, so 400 is taken and 400.01 refused. Text that
  // is no number, or no finite one, reports nothing.
  const std::vector<Case> cases = {
      {"3.456", std::make_tuple(3.46, QStringLiteral("custom"), 0.0)},
      {" 0 ", std::make_tuple(0.0, QStringLiteral("none"), 0.0)},
      {"-2", std::make_tuple(0.0, QStringLiteral("none"), 0.0)},
      {"abc", std::nullopt},
      // nothing endless or absurd: the ceiling is ten times the order
      {"400", std::make_tuple(400.0, QStringLiteral("custom"), 0.0)},
      {"400.01", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
  };
  QWidget window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<std::tuple<double, QString, double>> reported;
    // The strip is a child of the window, and the dialog is looked up under that same window.
    auto* strip = new TipSelector(totalsOf(40), TipConfig{true, true, {15}, true},
                                  [&](double t, const QString& m, double p) { reported = std::make_tuple(t, m, p); }, &window);
    strip->findChild<QPushButton*>(QStringLiteral("tipCustom"))->click();
    // The click returns with the dialog already there, so the test can type into it without a
    // nested event loop.
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("customTipDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("customTip"));
    field->setText(QString::fromLatin1(c.text));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(dialog->isVisible(), !c.reported);  // a refused amount stays to be corrected
    delete dialog;
    delete strip;
    // Deletions still waiting are carried out here. A dialog left over from this case could
    // otherwise be the one found in the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// ---- the screen against the database, the back office and its terminal

// `quantity` of one untaxed item at `price`.
QString cartOf(double price, int quantity = 1) {
  // The line is untaxed, so the due is price times quantity even though the session sets a tax of
  // 10. The text is also compared with the recorded order later on, which works because the same
  // arguments give the same string.
  return QStringLiteral(
             R"([{"7_1":{"id":"7","res_id":"42","name":"Bowl","price":%1,"quantity":%2,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"No","tax":0}}])")
      .arg(price, 0, 'f', 2)
      .arg(quantity);
}

// Fixture for the tests on the whole screen. It owns the device, the repository and the two
// holders; the screen borrows them and is therefore the first to be deleted. A test may delete it
// earlier and open another, as the QPointer turns null.
class PaymentScreenTest : public SyncDbTest {
 protected:
  void SetUp() override {
    SyncDbTest::SetUp();
    // Storage is reset, started again and emptied before the session is written. Nothing that an
    // earlier test stored can reach the screen.
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::data()->clear();
    QmStorage::session()->clear();
    QmStorage::session()->set(StorageKeys::identifier, QStringLiteral(R"({"userid":"42","username":"Owner","tax":10})"));
    const QString base = server.baseUrl();
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return QmStorage::data()->get(key);
    };
    // Saves go to the same storage that the read hook above looks in, so a cart that is written
    // can be read back.
    StoreHooks::save() = [](const QString& value, const QString& key) { QmStorage::data()->set(key, value); };
    // Sale type, split part, tip and discount settings are process-wide. Left as another test set
    // them, they would change the dues computed here.
    SaleTypeCubit::current = SaleTypeState::toGo();
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    TipConfigRepository::current = TipConfig{};
    CashDiscountConfigRepository::current = CashDiscountConfig{};
    device = std::make_unique<PosDeviceIdentity>(*db);
    repository = std::make_shared<CheckOutRepository>(*db, *engine, *device);
    totals = new TotalCartBloc;
    lines = new GetCartBloc;
  }
  void TearDown() override {
    delete screen.data();
    QTest::qWait(1);
    // Jobs still running are drained while the holders and the repository exist. Only after that
    // are the holders deleted, and the database goes last.
    drainRuns();
    delete totals;
    delete lines;
    registerCartJson.clear();
    activeSubCheck.reset();
    // A hook that does nothing replaces the one that writes to storage, since a late save should
    // not reach storage that has been reset.
    StoreHooks::save() = [](const QString&, const QString&) {};
    QmStorage::resetForTesting();
    SyncDbTest::TearDown();
  }
  // What a restart does to the till: new holders and repositories on the same database file.
  void restartTill() {
    // The order matters: the screen first, then the running jobs, then the holders, the repository
    // and the device. The last two were built on the old database and engine, so they are gone
    // before restart() and are built again on what the fixture holds afterwards. A test has to
    // load() and open() again.
    delete screen.data();
    QTest::qWait(1);
    drainRuns();
    delete totals;
    delete lines;
    repository.reset();
    device.reset();
    restart();
    device = std::make_unique<PosDeviceIdentity>(*db);
    repository = std::make_shared<CheckOutRepository>(*db, *engine, *device);
    totals = new TotalCartBloc;
    lines = new GetCartBloc;
  }
  // Ends the card sale as the customer would, long after the till gave up on it.
  void approveLate(const QString& reqTxnId) { terminal.finish(reqTxnId, Outcome::approve); }
  // Waiting for the handlers as well keeps a test from reading a total that a queued event is
  // about to replace.
  bool totalsReady() const {
    return std::holds_alternative<FetchedTotalCart>(totals->state()) && totals->model().has_value() &&
           totals->runningHandlers() == 0;
  }
  // Puts `cart` on the register and totals it.
  void load(const QString& cart) {
    // The register and the stored cart are both set before the holders are told. A reader of
    // either one then sees the cart being totalled. This can also be called with the screen open,
    // to change the cart under it.
    registerCartJson = cart;
    QmStorage::data()->set(QStringLiteral("cart"), cart);
    lines->add(GetCartPress{cart});
    totals->add(TotalCartPress{cart});
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady(); }, 10000));
  }
  void open(QSize size = {1280, 720}) {
    screen = new PopUpPayment({}, nullptr, PopUpPayment::Holders{totals, lines, nullptr, nullptr}, repository, nullptr, db.get());
    screen->resize(size);
    screen->show();
    // Opening starts work on the totals, for instance dropping an earlier tip, so the wait is
    // needed although load() has already waited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady(); }, 10000));
  }
  // A hidden bar reads as an empty text. A message that has gone is therefore not mistaken for a
  // new one.
  QString snack() const {
    SnackBar* bar = SnackBar::of(screen);
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Sorted by id, so the first row is the oldest order left in the table.
  std::vector<OrderTableData> rows() { return waitTask(db->select(db->orderTable).orderBy({db->orderTable.id.asc()}).get()); }
  void typeCash(double amount) { screen->calculator()->selectAmount(amount); }
  // A 50.00 cart at 10 % tax on the screen, tips asked in person, 18 % (9.00) tapped on the strip.
  void openFiftyWithEighteenPercentTip() {
    QmStorage::session()->set(StorageKeys::identifier,
                              QStringLiteral(R"({"userid":"42","username":"Owner","tax":10,"tip_ask_in_person":1})"));
    load(cartOf(50));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tipSelector() && !screen->tipSelector()->isEmptyStrip(); }, 10000));
    screen->tipSelector()->findChild<QPushButton*>(QStringLiteral("tip_18%"))->click();
    // Waits for the tip itself, 18 % of 50.00, as the totals may look ready before the tap has
    // been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady() && totals->model()->tip == 9.0; }, 10000));
  }
  // Both conditions are needed: the screen says that it is paid, and the row can be read from the
  // table.
  bool paidSettled() {
    return QTest::qWaitFor([&] { return screen->isPaid() && !rows().empty(); }, 10000);
  }
  // Moves the clock on until the terminal sale has ended. The screen looks at the book's card
  // sales before it starts one: that look ends first.
  void runSale() {
    ValorCloudBloc* bloc = screen->valorBloc();
    // Ends as soon as a sale is live, or when the screen is no longer busy because the look at the
    // book led to no new sale. Moving the clock earlier would have no sale to act on.
    QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
    runCardSale(clock, bloc);
  }
  // `inner` lies wholly inside `outer`, both read in the screen's coordinates.
  bool inside(QWidget* inner, QWidget* outer) const {
    const QRect a(inner->mapTo(screen, QPoint(0, 0)), inner->size());
    const QRect b(outer->mapTo(screen, QPoint(0, 0)), outer->size());
    return b.contains(a);
  }
  // For tests that open several screens in turn: a sale left in the book would make the next
  // screen ask the terminal about it.
  void forgetCardSales() {
    CardSaleBook book(*db);
    for (const CardSale& sale : waitTask(book.all())) waitTask(book.drop(sale.reqTxnId));
  }
  // Waits up to ten seconds for the dialog to exist and be visible. The result is null when the
  // screen has no dialog of that name.
  QDialog* dialogNamed(const char* name) {
    QDialog* found = nullptr;
    QTest::qWaitFor([&] {
      found = screen->findChild<QDialog*>(QString::fromLatin1(name));
      return found && found->isVisible();
    }, 10000);
    return found;
  }

  // The scripted terminal answers on the same fake server that the till talks to. It keeps its
  // list of sales and charges when the till restarts, which is how a second charge would be
  // noticed.
  ValorTerminal terminal{server};
  std::unique_ptr<PosDeviceIdentity> device;
  std::shared_ptr<CheckOutRepository> repository;
  TotalCartBloc* totals = nullptr;
  GetCartBloc* lines = nullptr;
  QPointer<PopUpPayment> screen;
};

// A disabled control drawn as it is drawn enabled looks live to the cashier: a tap on it seems
// lost. Drawn both ways, the two pictures must differ.
bool looksUnavailable(QWidget* w) {
  // An enabled control is not unavailable, however it is drawn.
  if (w->isEnabled()) return false;
  QWidget* top = w;  // the outermost disabled one: enabling it enables `w` unless `w` is off itself
  while (top->parentWidget() && !top->parentWidget()->isEnabled()) top = top->parentWidget();
  // Remembers whether the widget was switched off itself or only through a parent, so that the
  // same condition can be put back.
  const bool ownOff = w->testAttribute(Qt::WA_ForceDisabled);
  const QImage shown = w->grab().toImage();
  top->setEnabled(true);
  // Needed besides enabling the parent: a widget that was switched off itself stays off when its
  // parent is enabled.
  w->setEnabled(true);
  const QImage live = w->grab().toImage();
  // The widget is restored before the parent. When both are the same widget, the last call leaves
  // it disabled, as it was found.
  w->setEnabled(!ownOff);
  top->setEnabled(false);
  return shown != live;
}

// The columns on a small till: 26 % for the summary, then the keypad and the change panel share
// the rest 10 : 11, whatever the tip strip holds.
TEST_F(PaymentScreenTest, TheColumnsKeepTheirSharesAndTheCashFieldsStayWhole) {
  // tips asked in person: the change panel carries the tip strip
  QmStorage::session()->set(StorageKeys::identifier,
                            QStringLiteral(R"({"userid":"42","username":"Owner","tax":10,"tip_ask_in_person":1})"));
  // Four digits before the decimals make both the fields and the quick-cash labels wide.
  load(cartOf(1234.56));
  for (const QSize size : {QSize(800, 600), QSize(1024, 768), QSize(1280, 720)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    open(size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tipSelector() && !screen->tipSelector()->isEmptyStrip(); }, 10000));
    QTest::qWait(20);
    auto* middle = screen->findChild<QWidget*>(QStringLiteral("middlePanel"));
    auto* change = screen->findChild<QWidget*>(QStringLiteral("changePanel"));
    ASSERT_TRUE(middle && change);
    // 26 % on the left, then 10 : 11
    const int rest = middle->width() + change->width();
    // For 1280 wide and without margins, 26 % is about 333. Of the 947 that remain, 10/21 is about
    // 451 for the keypad. The tolerance is two pixels.
    EXPECT_NEAR(middle->width(), rest * 10.0 / 21.0, 2.0);
    EXPECT_GE(middle->mapTo(screen, QPoint(0, 0)).x(), int(size.width() * 0.26));

    // the amount due and the cash received are whole inside the keypad's column, with no sideways bar
    CalculatorWidget* keypad = screen->calculator();
    ASSERT_NE(keypad, nullptr);
    auto* received = keypad->findChild<QWidget*>(QStringLiteral("entryBox"));
    ASSERT_NE(received, nullptr);
    auto* scroll = middle->findChild<QScrollArea*>(QStringLiteral("calculatorScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(inside(received, middle));
    EXPECT_TRUE(inside(received, scroll->viewport()));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // The hidden bar is not enough by itself: a keypad wider than its viewport would be cut off
    // without any bar to show it.
    EXPECT_LE(keypad->width(), scroll->viewport()->width());
    // each quick-cash label is whole inside its button; the largest suggestions give way first
    EXPECT_TRUE(keypad->findChild<QPushButton*>(QStringLiteral("quickExact"))->isVisible());
    for (QPushButton* quick : keypad->findChildren<QPushButton*>()) {
      // Suggestions that gave way are hidden and are not measured. The exact button was checked
      // above, so it cannot pass by being absent.
      if (!quick->objectName().startsWith(QLatin1String("quick")) || !quick->isVisible()) continue;
      const QFontMetrics metrics(quick->font());
      // A label may have two lines, each measured on its own. The six pixels leave room for the
      // button's edges.
      for (const QString& line : quick->text().split(QLatin1Char('\n')))
        EXPECT_LE(metrics.horizontalAdvance(line), quick->width() - 6) << line.toStdString();
    }

    // the tip buttons wrap inside the change panel instead of widening it
    for (QPushButton* tip : screen->tipSelector()->findChildren<QPushButton*>()) {
      EXPECT_TRUE(inside(tip, change)) << tip->objectName().toStdString();
      EXPECT_GT(tip->width(), 40) << tip->objectName().toStdString();
    }
    delete screen.data();
  }
}

TEST_F(PaymentScreenTest, CashIsComparedWithTheDueInWholeCents) {
  load(cartOf(12.34));
  open();
  EXPECT_EQ(screen->dueOfTender(), 12.34);
  // One cent short must be refused and the exact amount accepted, with a change of exactly 0.0.
  typeCash(12.33);
  screen->payNow();
  EXPECT_EQ(snack(), QStringLiteral("Insufficient paid amount"));
  // Gives a recording that was started by mistake the time to write its row before the table is
  // read.
  QTest::qWait(20);
  EXPECT_TRUE(rows().empty());
  typeCash(12.34);
  EXPECT_EQ(screen->change(), 0.0);
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  const std::vector<OrderTableData> recorded = rows();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].paymentType, QStringLiteral("cash"));
  EXPECT_EQ(recorded[0].total, 12.34);
  EXPECT_EQ(screen->findChild<QPushButton*>(QStringLiteral("payNow"))->text(), QStringLiteral("DONE"));
}

TEST_F(PaymentScreenTest, PayNowRefusalsComeInOrder) {
  struct Case {
    const char* name;
    QString cart;
    QString tender;
    QString message;
  };
  // The first two cases have no cash typed either. That they get their own message, not the one
  // about the amount, shows that those checks come first. A cart at price zero has nothing
  // outstanding, so it passes the cash check and needs a refusal of its own.
  const std::vector<Case> cases = {
      {"empty cart", QStringLiteral("[]"), QStringLiteral("cash"), QStringLiteral("Your cart is empty")},
      {"card", cartOf(5), QStringLiteral("card"), QStringLiteral("Tap 'Valor Pay' to charge the card")},
      {"nothing received", cartOf(5), QStringLiteral("cash"), QStringLiteral("Insufficient paid amount")},
      {"free", cartOf(0), QStringLiteral("cash"), QStringLiteral("Nothing to charge")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.cart);
    open();
    screen->chooseTender(c.tender);
    screen->payNow();
    EXPECT_EQ(snack(), c.message);
    delete screen.data();
  }
  EXPECT_TRUE(rows().empty());
}

TEST_F(PaymentScreenTest, TwoQuickTapsOnPayNowRecordOneOrder) {
  load(cartOf(8));
  open();
  typeCash(10);
  auto* pay = screen->findChild<QPushButton*>(QStringLiteral("payNow"));
  // Both clicks come before the event loop turns, so the second one arrives while the first
  // recording is still under way.
  pay->click();
  pay->click();
  ASSERT_TRUE(paidSettled());
  pay = screen->findChild<QPushButton*>(QStringLiteral("payNow"));
  QTest::qWait(20);
  drainRuns();
  // One row in the table and one order at the back office: the second tap may add to neither. Runs
  // are drained first so that a late second order would be counted.
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(desk.stored(), 1);
  EXPECT_EQ(screen->change(), 2.0);
}

TEST_F(PaymentScreenTest, ADoubleTapOnPayNowLeavesTheChangeOnScreen) {
  load(cartOf(8));
  open();
  typeCash(10);
  screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
  ASSERT_TRUE(paidSettled());
  auto* done = screen->findChild<QPushButton*>(QStringLiteral("payNow"));
  EXPECT_EQ(done->text(), QStringLiteral("DONE"));
  // Only the fake clock moves. A tap 150 ms after the last is treated as part of the double tap,
  // while one a further second later is a tap of its own.
  clock.advance(150);  // the second tap of the double tap lands on DONE
  done->click();
  QTest::qWait(0);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->isVisible()) << "the change closed before the cashier could read it";
  // Zero is the result of a dialog that has not been finished.
  EXPECT_EQ(screen->result(), 0);
  EXPECT_EQ(screen->change(), 2.0);
  // A tap of its own on DONE closes the screen.
  clock.advance(1000);
  done->click();
  EXPECT_FALSE(screen->isVisible());
  EXPECT_EQ(screen->result(), PopUpPayment::kPaidEmptied);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(PaymentScreenTest, ARewardNeedsNoCashAndTheScreenResetsTheTip) {
  load(cartOf(6));
  // The tip is put on the totals before the screen exists. Opening the screen has to take it off,
  // because a tip belongs to one payment.
  totals->add(ApplyTipEvent{2.0, QStringLiteral("custom"), 0});
  ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady() && totals->model()->tip == 2.0; }, 10000));
  open();
  EXPECT_EQ(totals->model()->tip, 0.0);
  // No cash is typed at all: with this tender the check on the received amount does not apply.
  screen->chooseTender(QStringLiteral("reward"));
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  EXPECT_EQ(rows()[0].paymentType, QStringLiteral("reward"));
}

TEST_F(PaymentScreenTest, ATipChosenOnTheStripRaisesTheDues) {
  ASSERT_NO_FATAL_FAILURE(openFiftyWithEighteenPercentTip());
  // 50.00 plus the 9.00 tip. The cart is untaxed, so the tax of 10 in the session adds nothing.
  EXPECT_EQ(screen->dueOfTender(), 59.0);
  typeCash(59);
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  EXPECT_EQ(rows()[0].tipAmount, 9.0);
  EXPECT_EQ(rows()[0].tipMethod, QStringLiteral("percent"));
  EXPECT_FALSE(screen->tipSelector());  // gone once paid
}

// Whatever took the tip off the totals after it was tapped (a new count of the cart drops it),
// cash is recorded at the due the screen showed and the cashier took, never with a tip that due
// left out.
TEST_F(PaymentScreenTest, CashIsRecordedAtTheDueShownWhenTheTotalsLostTheTip) {
  ASSERT_NO_FATAL_FAILURE(openFiftyWithEighteenPercentTip());
  // Goes straight to the totals and not through the strip, as a recount would.
  totals->add(ApplyTipEvent{0.0, QStringLiteral("none"), 0});
  ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady() && totals->model()->tip == 0.0; }, 10000));
  // The due shown must follow the totals down to 50.00 before any cash is taken; that shown figure
  // is then the one compared with the row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->dueOfTender() == 50.0; }, 10000)) << "the due still shows the tip";
  const double shown = screen->dueOfTender();
  typeCash(shown);
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  EXPECT_EQ(rows()[0].paid, shown) << "recorded other than the due the screen showed";
  EXPECT_EQ(rows()[0].total, shown);
}

// The same for the card: the terminal is asked for the due shown, tip and all, and the sale is
// recorded at what the card took, never with a tip the shown due left out.
TEST_F(PaymentScreenTest, ACardSaleIsAskedAndRecordedAtTheDueShownWhenTheTotalsLostTheTip) {
  ASSERT_NO_FATAL_FAILURE(openFiftyWithEighteenPercentTip());
  totals->add(ApplyTipEvent{0.0, QStringLiteral("none"), 0});
  ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady() && totals->model()->tip == 0.0; }, 10000));
  screen->chooseTender(QStringLiteral("card"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->dueOfTender() == 50.0; }, 10000)) << "the due still shows the tip";
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  runSale();
  ASSERT_TRUE(paidSettled());
  ASSERT_EQ(terminal.sales().size(), 1);
  const ValorTerminal::Sale& sale = terminal.sales().front();
  // The amounts travel as text with two decimals. Amount and tip are checked together, since a tip
  // that the amount does not include would leave the terminal and the order with different
  // figures.
  EXPECT_EQ(sale.body["amount"], "50.00");
  EXPECT_EQ(sale.body["tip"], "0.00") << "the terminal was told of a tip the amount left out";
  EXPECT_EQ(rows()[0].tipAmount, 0.0);
  EXPECT_EQ(rows()[0].total, 50.0);
  EXPECT_EQ(rows()[0].paid, sale.approvedAmount) << "recorded other than what the card took";
}

TEST_F(PaymentScreenTest, AnApprovedCardSaleIsRecordedWithTheTerminalsNumbers) {
  load(cartOf(20));
  open();
  screen->chooseTender(QStringLiteral("card"));
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  ASSERT_NE(dialogNamed("valorWaiting"), nullptr);
  // a second tap while the sale runs starts nothing
  screen->startValorPayment(20);
  runSale();
  ASSERT_TRUE(paidSettled());
  const OrderTableData row = rows().front();
  const ValorTerminal::Sale& sale = terminal.sales().front();
  EXPECT_EQ(row.paymentType, QStringLiteral("valor"));
  const Json payload = Json::parse(row.payloadJson->toStdString());
  EXPECT_EQ(payload["transaction_id"], sale.transactionId.toStdString());
  EXPECT_EQ(payload["tran_no"], sale.tranNo.toStdString());
  // Sales counts what was started on the terminal, charges what was taken from a card. Both must
  // be one.
  EXPECT_EQ(terminal.sales().size(), 1);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_FALSE(screen->waitingDialog());
}

TEST_F(PaymentScreenTest, PayAgainAfterADeclineChargesTheDueOfNow) {
  load(cartOf(20));
  open();
  screen->chooseTender(QStringLiteral("card"));
  // The plan applies to the next sale only. The one after it has no plan queued and is approved.
  terminal.queue(Plan{.outcome = Outcome::decline, .message = QStringLiteral("Insufficient funds")});
  screen->startValorPayment(screen->dueOfTender());
  runSale();
  QDialog* declined = dialogNamed("valorDeclined");
  ASSERT_NE(declined, nullptr);
  EXPECT_EQ(declined->findChild<QLabel*>(QStringLiteral("valorEndTitle"))->text(), QStringLiteral("Payment Declined"));
  EXPECT_EQ(declined->findChild<QLabel*>(QStringLiteral("valorEndMessage"))->text(), QStringLiteral("Insufficient funds"));
  // the cart changed while the dialog was up
  load(cartOf(20, 2));
  declined->findChild<QPushButton*>(QStringLiteral("valorPayAgain"))->click();
  runSale();
  ASSERT_TRUE(paidSettled());
  ASSERT_EQ(terminal.sales().size(), 2);
  EXPECT_EQ(terminal.sales()[0].body["amount"], "20.00");
  EXPECT_EQ(terminal.sales()[1].body["amount"], "40.00");
  // Two sales but one charge, as the declined one took no money.
  EXPECT_EQ(terminal.charges(), 1);
}

TEST_F(PaymentScreenTest, ASaleCancelledOnTheTerminalRecordsNothing) {
  load(cartOf(9));
  open();
  screen->chooseTender(QStringLiteral("card"));
  terminal.queue(Plan{.outcome = Outcome::cancelOnTerminal, .message = QStringLiteral("")});
  screen->startValorPayment(screen->dueOfTender());
  runSale();
  QDialog* cancelled = dialogNamed("valorCancelled");
  ASSERT_NE(cancelled, nullptr);
  EXPECT_EQ(cancelled->findChild<QLabel*>(QStringLiteral("valorEndTitle"))->text(), QStringLiteral("Transaction Cancelled"));
  // Closing the dialog goes back to a screen that is still unpaid, with no order written.
  cancelled->findChild<QPushButton*>(QStringLiteral("valorEndClose"))->click();
  QTest::qWait(20);
  EXPECT_FALSE(screen->isPaid());
  EXPECT_TRUE(rows().empty());
}

// The card is approved but its order cannot be written (the order table refuses inserts for a
// while): retried on the same screen, or recorded by the next screen after a restart; never a
// second charge, never a charge without its order.
TEST_F(PaymentScreenTest, ACheckoutFailureAfterApprovalIsRecordedLaterWithoutASecondCharge) {
  for (const bool restartBetween : {false, true}) {
    SCOPED_TRACE(restartBetween ? "after a restart" : "on the same screen");
    // The terminal keeps its sales from the first pass, so the checks below count from here.
    const qsizetype salesBefore = terminal.sales().size();
    // The insert fails inside the database while the card has been charged already. Being
    // temporary, the trigger belongs to this connection only.
    waitTask(db->customStatement(QStringLiteral(
        "CREATE TEMP TRIGGER refuse_orders BEFORE INSERT ON order_table BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    load(cartOf(15));
    open();
    screen->chooseTender(QStringLiteral("card"));
    screen->startValorPayment(screen->dueOfTender());
    runSale();
    // Waits for both halves: the approval is being held, and the attempt to write the order has
    // failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->approvedPending() && std::holds_alternative<ErrorCheckOut>(screen->checkOutBloc()->state()); }, 10000));
    EXPECT_FALSE(screen->isPaid());
    EXPECT_EQ(terminal.charges(), salesBefore + 1);
    // closing now would lose the approval
    screen->reject();
    EXPECT_TRUE(screen->isVisible());

    if (restartBetween) {
      restartTill();  // the temporary trigger goes with the connection
      load(cartOf(15));
      open();  // the new screen finds the approval and records it for this very cart
      ASSERT_TRUE(paidSettled());
    } else {
      // On the same screen the cause is removed first. The next tap on the card button then
      // records the held approval.
      waitTask(db->customStatement(QStringLiteral("DROP TRIGGER refuse_orders")));
      screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();  // retried, not charged again
      ASSERT_TRUE(paidSettled());
    }
    QTest::qWait(20);
    const std::vector<OrderTableData> recorded = rows();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].paymentType, QStringLiteral("valor"));
    // The order carries the transaction id of the one sale on the terminal, which ties the late
    // record to the original charge.
    EXPECT_EQ(Json::parse(recorded[0].payloadJson->toStdString())["transaction_id"], terminal.sales().back().transactionId.toStdString());
    EXPECT_EQ(terminal.sales().size(), salesBefore + 1);
    EXPECT_EQ(terminal.charges(), salesBefore + 1);
    delete screen.data();
    // The second pass again expects exactly one row, so the table is emptied. The screen is
    // deleted before that.
    waitTask(db->customStatement(QStringLiteral("DELETE FROM order_table")));
  }
}

TEST_F(PaymentScreenTest, ATimedOutSaleWithALateApprovalIsRecordedOnce) {
  load(cartOf(11));
  open();
  screen->chooseTender(QStringLiteral("card"));
  // The terminal does not finish the sale by itself but reports an approval when the till cancels.
  // The till must take the answer to its cancel as the outcome, and not assume that the sale was
  // stopped.
  terminal.queue(Plan{.outcome = Outcome::never, .approveOnCancel = true});
  screen->startValorPayment(screen->dueOfTender());
  runSale();
  ASSERT_TRUE(paidSettled());
  QTest::qWait(20);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(terminal.charges(), 1);
  // The till asks 40 times before it gives up and cancels.
  EXPECT_EQ(screen->valorBloc()->statusChecks(), 40);
}

TEST_F(PaymentScreenTest, ACancelFromTheWaitingDialogBeforeTheIdStopsTheSale) {
  load(cartOf(9));
  open();
  screen->chooseTender(QStringLiteral("card"));
  // The request that starts the sale is held, so the till does not yet know the id that a cancel
  // needs.
  server.hold(QStringLiteral("valor/sale"));
  screen->startValorPayment(screen->dueOfTender());
  QDialog* waiting = dialogNamed("valorWaiting");
  ASSERT_NE(waiting, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale")) == 1; }, 10000));
  waiting->findChild<QPushButton*>(QStringLiteral("valorCancel"))->click();
  EXPECT_TRUE(waiting->isVisible());  // it stays until the sale has ended
  // Once the start is answered the till knows the id and can cancel. The sale ends cancelled on
  // the terminal, not merely forgotten by the till.
  server.release(QStringLiteral("valor/sale"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->valorBloc()->saleLive(); }, 10000));
  EXPECT_FALSE(screen->waitingDialog());
  EXPECT_EQ(terminal.sales().front().state, QStringLiteral("cancelled"));
  EXPECT_EQ(terminal.charges(), 0);
  EXPECT_TRUE(rows().empty());
}

// Records what the payment screen sends to the customer's screen.
class RecordingDisplay : public CustomerDisplayBridge {
 public:
  using Json = nlohmann::ordered_json;
  // Two displays, the till's own and the customer's. With these the test finds the service enabled
  // after initialize().
  QCoro::Task<std::optional<QList<Display>>> listDisplays(QString) override {
    co_return QList<Display>{Display{0, QStringLiteral("till")}, Display{1, QStringLiteral("customer")}};
  }
  QCoro::Task<void> showRoute(qint64, QString) override { co_return; }
  // Kept as parsed JSON, in the order sent, so that a test can compare whole messages or read one
  // field.
  QCoro::Task<void> send(QString text) override {
    sent.push_back(Json::parse(text.toStdString()));
    co_return;
  }
  // The callback is dropped, so nothing comes back through the bridge. The test plays the
  // customer's tap by calling tipSelectedHook.
  void listen(std::function<void(const QString&)>) override {}
  // Other kinds of message go over the same bridge and are left out here. The last entry is what
  // the customer sees at present.
  std::vector<Json> prompts() const {
    std::vector<Json> out;
    for (const Json& j : sent)
      if (j.value("kind", "") == "tip_prompt") out.push_back(j);
    return out;
  }
  std::vector<Json> sent;
};

TEST_F(PaymentScreenTest, TheCustomerPicksTheTipOnTheirScreenUntilThePaymentIsDone) {
  QmStorage::session()->set(StorageKeys::identifier,
                            QStringLiteral(R"({"userid":"42","username":"Owner","tax":10,"tip_ask_in_person":1})"));
  auto display = std::make_shared<RecordingDisplay>();
  CustomerDisplayService::instance().setBridge(display);
  waitTask(CustomerDisplayService::instance().initialize());
  ASSERT_TRUE(CustomerDisplayService::instance().isEnabled());
  load(cartOf(40));
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !display->prompts().empty(); }, 10000));
  // The whole message is compared, so a field that is missing or added fails as well.
  EXPECT_EQ(display->prompts().back(),
            Json::parse(R"({"kind":"tip_prompt","show":true,"base":40.0,"presets":[15.0,18.0,20.0],"tip":0.0,)"
                        R"("method":"none","total":40.0,"allowCustom":true})"));

  ASSERT_TRUE(tipSelectedHook);
  // 15 % of 40 is 6, so the due becomes 46. The new total has to go back to the customer's screen
  // too.
  tipSelectedHook(6.0, QStringLiteral("percent"), 15.0);  // the customer's tap comes back
  ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady() && totals->model()->tip == 6.0; }, 10000));
  EXPECT_EQ(screen->dueOfTender(), 46.0);
  EXPECT_EQ(display->prompts().back()["total"], 46.0);
  EXPECT_EQ(display->prompts().back()["method"], "percent");

  typeCash(46);
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  // Once paid, the prompt is withdrawn with a message of its own. The customer is not left with
  // buttons that no longer count.
  EXPECT_EQ(display->prompts().back(), Json::parse(R"({"kind":"tip_prompt","show":false})"));
  // The hook is still set at this point, so the refusal has to come from the paid state. The hook
  // itself goes when the screen closes.
  tipSelectedHook(9.0, QStringLiteral("custom"), 0);  // too late: paid
  QTest::qWait(20);
  EXPECT_EQ(totals->model()->tip, 6.0);
  EXPECT_EQ(rows()[0].tipAmount, 6.0);
  screen->payNow();  // DONE
  EXPECT_FALSE(tipSelectedHook);
  // The service is one shared instance. Left in place, this bridge would receive the messages of
  // later tests.
  CustomerDisplayService::instance().setBridge(nullptr);
}

TEST_F(PaymentScreenTest, APaidSaleClosesWhatItCameFromAndCannotBePaidAgain) {
  DiningTableRepository checks(*db);
  PhoneOrderRepository phones(*db);
  struct Case {
    const char* name;
    SaleType type;
    bool closeButton;  // left with the close button instead of DONE
  };
  // Three origins, each with its own thing to close: a table's check with its fired rounds, an
  // open phone order, and nothing for a to-go sale. One of them leaves with the close button,
  // which has to empty the register just as DONE does.
  const std::vector<Case> cases = {{"dine-in", SaleType::dineIn, false},
                                   {"phone", SaleType::phone, true},
                                   {"to go", SaleType::toGo, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString cart = cartOf(12);
    // Local to the pass, so the screen that borrows them is deleted before the pass ends.
    CartExistsBloc cartExists;
    SaleTypeCubit saleType;
    std::optional<qint64> checkId, phoneId;
    if (c.type == SaleType::dineIn) {
      waitTask(checks.openTable(QStringLiteral("5"), cart, std::nullopt));
      checkId = waitTask(checks.getByTableNo(QStringLiteral("5")))->id;
      waitTask(FiredRoundsStore::markFired(*checkId, cart, *db));
      saleType.setDineIn(checkId, QStringLiteral("5"));
    } else if (c.type == SaleType::phone) {
      phoneId = waitTask(phones.open(cart, QStringLiteral("Ann"), QStringLiteral("555-0101")));
      saleType.setPhone(QStringLiteral("Ann"), QStringLiteral("555-0101"), phoneId);
    }
    load(cart);
    // Orders of earlier passes stay in the table; each pass looks for exactly one more.
    const size_t before = rows().size();
    screen = new PopUpPayment({}, nullptr, PopUpPayment::Holders{totals, lines, &cartExists, &saleType}, repository,
                              nullptr, db.get());
    screen->resize(1280, 720);
    screen->show();
    typeCash(12);
    screen->payNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid() && rows().size() == before + 1; }, 10000));
    // Whatever the sale came from, the register goes back to a to-go sale.
    EXPECT_EQ(SaleTypeCubit::current, SaleTypeState::toGo());
    if (checkId) {
      // Paying removes the check, and the rounds noted for it go as well. Left behind, they would
      // belong to a check that no longer exists.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !waitTask(checks.getById(*checkId)); }, 10000));
      EXPECT_TRUE(waitTask(FiredRoundsStore::_load(*checkId, *db)).isEmpty());
    }
    if (phoneId) ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(phones.getOrders()).empty(); }, 10000));

    // Holds the closed dialog so that its result can still be read.
    QPointer<PopUpPayment> paid = screen;
    if (c.closeButton) screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    else screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
    EXPECT_EQ(paid->result(), int(PopUpPayment::kPaidEmptied));
    // The stored cart is empty and the totals have followed it to zero. Either one alone could
    // still offer the old sale for payment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson.isEmpty() && totalsReady() && totals->model()->toPay() == 0; }, 10000));
    delete screen.data();

    // the register is fresh: nothing is left to charge
    open();
    // Enough cash for the old cart is typed, so it can only be the empty cart that stops a second
    // payment.
    typeCash(12);
    screen->payNow();
    EXPECT_EQ(snack(), QStringLiteral("Your cart is empty"));
    QTest::qWait(20);
    EXPECT_EQ(rows().size(), before + 1);
    delete screen.data();
  }
}

TEST_F(PaymentScreenTest, APaidPartOfASplitCheckLeavesTheRestOnTheRegister) {
  DiningTableRepository checks(*db);
  const QString whole = cartOf(10, 3);
  waitTask(checks.openTable(QStringLiteral("8"), whole, std::nullopt));
  const qint64 checkId = waitTask(checks.getByTableNo(QStringLiteral("8")))->id;
  SaleTypeCubit saleType;
  saleType.setDineIn(checkId, QStringLiteral("8"));
  SubCheck part = SubCheck::create(1);
  // The part takes one of the three units on the line, which is 10 of the table's 30.
  part.units = {{QStringLiteral("7_1"), 1}};
  waitTask(SplitStore::save(checkId, Json::array({part.toJson()}), *db));
  // These two globals tell the screen that it is paying a part and which check the part belongs
  // to. The part is stored with the check before they are set.
  activeSubCheck = part;
  activeSubCheckTableId = checkId;
  load(cartOf(10));
  screen = new PopUpPayment({}, nullptr, PopUpPayment::Holders{totals, lines, nullptr, &saleType}, repository, nullptr,
                            db.get());
  screen->show();
  typeCash(10);
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  // The two units left, at 10 each, are put on the register without any further step by the
  // cashier.
  ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady() && totals->model()->subTotal == 20; }, 10000));
  EXPECT_FALSE(activeSubCheck);
  EXPECT_EQ(SaleTypeCubit::current.diningCheckId, checkId);  // the rest of the table stays
  EXPECT_TRUE(waitTask(SplitStore::load(checkId, *db))[0]["paid"].get<bool>());
  // The stored check has to shrink as well, from three units to two. Otherwise the paid unit would
  // be charged again with the rest.
  EXPECT_EQ(Json::parse(waitTask(checks.getById(checkId))->cart.toStdString())[0]["7_1"]["quantity"], 2);
  screen->payNow();  // DONE keeps the rest on the register
  // A different result from a sale that emptied the register: the caller has to keep the cart.
  EXPECT_EQ(screen->result(), int(PopUpPayment::kPaidKept));
}

TEST_F(PaymentScreenTest, ATipArrivingDuringACardSaleChangesNeitherTheChargeNorTheRecord) {
  QmStorage::session()->set(StorageKeys::identifier,
                            QStringLiteral(R"({"userid":"42","username":"Owner","tax":10,"tip_ask_in_person":1})"));
  load(cartOf(20));
  open();
  screen->chooseTender(QStringLiteral("card"));
  // Two polls without an outcome keep the sale running long enough for the tap to arrive in the
  // middle of it.
  terminal.queue(Plan{.pendingPolls = 2});
  screen->startValorPayment(screen->dueOfTender());
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ValorSaleProcessing>(screen->valorBloc()->state()); }, 10000));
  ASSERT_TRUE(tipSelectedHook);
  tipSelectedHook(5.0, QStringLiteral("custom"), 0);  // the customer taps a tip while the terminal works
  EXPECT_EQ(snack(), QStringLiteral("A payment is in progress. Please wait."));
  runSale();
  ASSERT_TRUE(paidSettled());
  // The tip is refused and not kept for later: the totals, the amount charged and the recorded row
  // all stay at 20.00.
  EXPECT_EQ(totals->model()->tip, 0.0);
  const OrderTableData row = rows().front();
  EXPECT_EQ(row.tipAmount, 0.0);
  EXPECT_EQ(row.total, 20.0);
  EXPECT_EQ(terminal.sales().front().body["amount"], "20.00");
}

TEST_F(PaymentScreenTest, TheOrderSummaryKeepsOnlyItsTotalsInALowWindow) {
  load(cartOf(7, 2));
  struct Case {
    QSize size;
    bool lines;
  };
  // 560 is the lowest height at which the lines are shown, at either width tried. The pairs sit
  // just on each side of it.
  for (const Case& c : {Case{{1280, 559}, false}, Case{{1280, 560}, true}, Case{{599, 559}, false}, Case{{600, 800}, true}}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
    open(c.size);
    auto* lines = screen->findChild<QWidget*>(QStringLiteral("summaryCart"));
    auto* summary = screen->findChild<QWidget*>(QStringLiteral("orderSummary"));
    auto* totalsView = screen->findChild<QWidget*>(QStringLiteral("summaryTotals"));
    ASSERT_TRUE(lines && summary && totalsView);
    EXPECT_EQ(lines->isVisibleTo(screen), c.lines);
    EXPECT_TRUE(totalsView->isVisibleTo(screen));
    // Where the totals lie is checked only from a width of 600 on; at 599 only their visibility
    // is.
    if (c.size.width() >= 600) {
      // the summary's totals lie inside its panel, above the tenders
      QTest::qWait(1);
      const QRect inner = totalsView->geometry();
      EXPECT_LE(inner.bottom(), summary->contentsRect().bottom());
      EXPECT_GT(inner.height(), 0);
    }
    delete screen.data();
  }
}


// ---- card sales without a final status

TEST_F(PaymentScreenTest, AHugeOrEndlessTipNeverPassesTheCashCheck) {
  QmStorage::session()->set(StorageKeys::identifier,
                            QStringLiteral(R"({"userid":"42","username":"Owner","tax":10,"tip_ask_in_person":1})"));
  load(cartOf(12));
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tipSelector() && !screen->tipSelector()->isEmptyStrip(); }, 10000));
  // The ceiling is ten times the order, 120.00 for this cart of 12, so 120.01 is just over it.
  // Not-a-number needs a check of its own, because every comparison with it is false and a plain
  // limit would let it pass.
  for (double tip : {1e20, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -5.0, 120.01}) {
    SCOPED_TRACE(tip);
    ASSERT_TRUE(tipSelectedHook);
    // These values do not go through the dialog's field, so the limit has to hold where the tip is
    // applied too.
    tipSelectedHook(tip, QStringLiteral("custom"), 0);  // as the customer's screen sends it
    QTest::qWait(10);
    EXPECT_EQ(totals->model()->tip, 0.0);
  }
  // the cashier's custom tip dialog on the screen
  screen->tipSelector()->findChild<QPushButton*>(QStringLiteral("tipCustom"))->click();
  auto* dialog = screen->findChild<QDialog*>(QStringLiteral("customTipDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("customTip"));
  field->setText(QStringLiteral("99999999999999999999"));
  QTest::keyClick(field, Qt::Key_Return);
  QTest::qWait(10);
  EXPECT_EQ(totals->model()->tip, 0.0);
  EXPECT_EQ(screen->dueOfTender(), 12.0);
  // A due distorted by such a tip could make zero cash look sufficient. The refusal shows that the
  // check still works with 12.00.
  screen->payNow();  // no cash taken
  EXPECT_EQ(snack(), QStringLiteral("Insufficient paid amount"));
  QTest::qWait(20);
  EXPECT_TRUE(rows().empty());
}

// A card sale that timed out and whose cancel the terminal did not take; the screen is closed,
// optionally the till restarts. The next screen refuses a second card sale and cash for that
// cart; the approval that comes later is recorded once, with the cart it was started for.
class UnresolvedCardSaleTest : public PaymentScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnresolvedCardSaleTest, ALateApprovalIsRecordedOnceWithItsOwnCart) {
  const bool restartBetween = GetParam();
  load(cartOf(11));
  open();
  screen->chooseTender(QStringLiteral("card"));
  // Neither the polls nor the cancel bring an outcome, so the till cannot know whether the card
  // will be charged.
  terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  runSale();
  EXPECT_EQ(snack(), PopUpPayment::kTimedOut) << "a card sale may not start again while this one is open";
  ASSERT_EQ(terminal.sales().size(), 1);
  const QString first = terminal.sales().front().reqTxnId;
  // This screen may be closed, unlike one that holds an approval: the open sale is in the book,
  // where the next screen finds it.
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  EXPECT_FALSE(screen->isVisible());
  delete screen.data();

  if (restartBetween) restartTill();
  load(cartOf(11));
  open();
  auto* notice = screen->findChild<QLabel*>(QStringLiteral("unresolvedCardSale"));
  ASSERT_NE(notice, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible() && notice->text().contains(QStringLiteral("$11.00")); }, 10000));
  // named as the terminal and the back office know it, not by the till's own key
  EXPECT_TRUE(notice->text().contains(first)) << notice->text().toStdString();
  // no second card sale
  screen->chooseTender(QStringLiteral("card"));
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  // The till asks about the earlier sale before it starts another. As that one is still open, no
  // new sale reaches the terminal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return snack() == ValorCloudBloc::kStillOpen; }, 10000));
  EXPECT_EQ(terminal.sales().size(), 1);
  // no cash for the same cart
  screen->chooseTender(QStringLiteral("cash"));
  typeCash(11);
  screen->payNow();
  // Cash for the same cart is refused too, since the card could still go through and the customer
  // would pay twice.
  EXPECT_TRUE(QTest::qWaitFor([&] { return snack() == PopUpPayment::kCartOnTerminal; }, 10000));
  QTest::qWait(20);
  EXPECT_TRUE(rows().empty());

  // the customer's card went through after all; meanwhile the cashier added to the cart
  approveLate(first);
  // The register now holds three of the item, so a record made from the present cart would show
  // 33.00 and not the 11.00 charged.
  load(cartOf(11, 3));
  screen->findChild<QPushButton*>(QStringLiteral("checkCardSale"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1; }, 10000));
  QTest::qWait(20);
  const std::vector<OrderTableData> recorded = rows();
  ASSERT_EQ(recorded.size(), 1u);
  // The order must match the cart as it was when the sale started, which has to be kept with the
  // sale to survive a restart.
  EXPECT_EQ(recorded[0].order, cartOf(11));
  EXPECT_EQ(recorded[0].total, 11.0);
  EXPECT_EQ(recorded[0].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(Json::parse(recorded[0].payloadJson->toStdString())["transaction_id"],
            terminal.sales().front().transactionId.toStdString());
  EXPECT_EQ(terminal.charges(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isHidden(); }, 10000));
  EXPECT_FALSE(screen->isPaid());  // the cart on the register now is another, still due

  // checked again, after another restart too: recorded once
  restartTill();
  load(cartOf(11));
  open();
  screen->chooseTender(QStringLiteral("card"));
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  runSale();
  ASSERT_TRUE(paidSettled());
  QTest::qWait(20);
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(terminal.sales().size(), 2);
  EXPECT_EQ(terminal.charges(), 2);
}

// The parameter says whether the till restarts between the two screens. The function only gives
// the two runs readable names.
INSTANTIATE_TEST_SUITE_P(Till, UnresolvedCardSaleTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("AcrossARestart") : std::string("OnANewScreen"); });

TEST_F(PaymentScreenTest, PayAgainAfterATimeOutRecordsTheLateApprovalWithTheFirstCartAndTip) {
  load(cartOf(11));
  open();
  screen->chooseTender(QStringLiteral("card"));
  terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
  screen->startValorPayment(screen->dueOfTender());
  runSale();
  const QString first = terminal.sales().front().reqTxnId;
  // the cart and the tip change, then the first sale turns out approved
  load(cartOf(11, 3));
  // The cart and tip now come to 36.00, but none of this may touch the sale that was started for
  // 11.00.
  screen->applyTip(3.0, QStringLiteral("custom"), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady() && totals->model()->tip == 3.0; }, 10000));
  approveLate(first);
  // The tap for a new sale first looks at the earlier one, finds it approved and records it. The
  // terminal is not asked for a second sale, so its list stays at one.
  screen->startValorPayment(screen->dueOfTender());
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1; }, 10000));
  QTest::qWait(20);
  const std::vector<OrderTableData> recorded = rows();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].order, cartOf(11));
  EXPECT_EQ(recorded[0].total, 11.0);
  EXPECT_EQ(recorded[0].tipAmount, 0.0);
  EXPECT_EQ(terminal.sales().size(), 1);
  EXPECT_EQ(terminal.charges(), 1);
}

// The tender buttons are offered as the sale stands: none while the terminal works, another
// tender (not a second card sale) once the card paid part, none once paid.
TEST_F(PaymentScreenTest, ItsTenderButtonsFollowTheSale) {
  load(cartOf(20));
  open();
  // The look at the book on opening also makes the screen busy, and the buttons are off until it
  // ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  // A button that is missing counts as not enabled.
  const auto enabled = [&](const char* name) {
    auto* b = screen->findChild<QPushButton*>(QString::fromLatin1(name));
    return b && b->isEnabled();
  };
  screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
  EXPECT_TRUE(enabled("tender_cash"));
  EXPECT_TRUE(enabled("valorPay"));

  // The two waiting polls give time to look at the buttons. After them the card takes only 5 of
  // the 20.
  terminal.queue(Plan{.pendingPolls = 2, .approvedAmount = 5.0});
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->saleHolder()->state().step == PaymentStep::cardRunning; }, 10000));
  EXPECT_FALSE(enabled("tender_cash")) << "a tender offered while a card sale runs";
  EXPECT_FALSE(enabled("valorPay"));
  // The tap must leave both the step and the title as they are. Changing the tender here would
  // show a cash screen over a running card sale.
  screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
  EXPECT_EQ(screen->saleHolder()->state().step, PaymentStep::cardRunning);
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("paymentTitle"))->text(), QStringLiteral("Card Payment"));

  runSale();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->partlyPaid().has_value() && !screen->busy(); }, 10000));
  EXPECT_TRUE(enabled("tender_cash"));
  EXPECT_FALSE(enabled("valorPay")) << "a second card sale offered while the first paid part";

  screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
  // 20 less the 5 taken by the card. The amounts together close the sale with one charge.
  typeCash(15);
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  for (const char* name : {"tender_cash", "tender_card", "tender_reward"}) EXPECT_FALSE(enabled(name)) << name;
  EXPECT_EQ(terminal.charges(), 1);
}

TEST_F(PaymentScreenTest, APartialApprovalLeavesTheShortfallDue) {
  load(cartOf(20));
  open();
  screen->chooseTender(QStringLiteral("card"));
  terminal.queue(Plan{.approvedAmount = 5.0});
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  runSale();
  auto* shortfall = screen->findChild<QLabel*>(QStringLiteral("cardShortfall"));
  ASSERT_NE(shortfall, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shortfall->isVisible(); }, 10000));
  EXPECT_TRUE(shortfall->text().contains(QStringLiteral("$5.00")));
  EXPECT_TRUE(shortfall->text().contains(QStringLiteral("$15.00")));
  QTest::qWait(20);
  double paid = 0;
  for (const OrderTableData& row : rows()) paid += row.paid;
  // A row for the part alone would be acceptable here, but none may claim more than the card
  // really took.
  EXPECT_LE(paid, 5.0);
  EXPECT_FALSE(screen->isPaid());
  screen->reject();  // the card took part of it: not left behind
  EXPECT_TRUE(screen->isVisible());

  // the rest in cash
  screen->chooseTender(QStringLiteral("cash"));
  EXPECT_EQ(screen->dueOfTender(), 15.0);
  // The cash check works with the remainder and not with the full total: 14.99 is one cent short
  // of 15.00.
  typeCash(14.99);
  screen->payNow();
  EXPECT_EQ(snack(), QStringLiteral("Insufficient paid amount"));
  typeCash(15);
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  QTest::qWait(20);
  const std::vector<OrderTableData> recorded = rows();
  ASSERT_EQ(recorded.size(), 1u);
  // One order covers both payments. It has the full total of 20.00 and the card's transaction id,
  // so the charge can be found from it.
  EXPECT_EQ(recorded[0].total, 20.0);
  const Json payload = Json::parse(recorded[0].payloadJson->toStdString());
  EXPECT_EQ(payload["transaction_id"], terminal.sales().front().transactionId.toStdString());
  EXPECT_EQ(terminal.charges(), 1);
}

// The line under the title says what is left to do: the sale, then that it is paid.
TEST_F(PaymentScreenTest, ItsSubtitleSaysWhenTheSaleIsPaid) {
  // The whole text has to match, and hidden labels do not count.
  const auto shows = [&](const QString& text) {
    for (QLabel* label : screen->findChildren<QLabel*>())
      if (label->isVisible() && label->text() == text) return true;
    return false;
  };
  load(cartOf(10));
  open();
  EXPECT_TRUE(shows(QStringLiteral("Complete the sale")));
  typeCash(10);
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  EXPECT_TRUE(shows(QStringLiteral("The sale is paid")));
  EXPECT_FALSE(shows(QStringLiteral("Complete the sale"))) << "a paid screen asks to complete the sale";
}

// While the terminal is asked about a card sale, every tap waits: before any tap the screen says
// what it waits for and until when at most (each call to the terminal may take two minutes), and
// the line goes once the terminal answered.
TEST_F(PaymentScreenTest, WhileTheTerminalIsAskedTheScreenSaysWhatItWaitsForAndUntilWhen) {
  struct Case {
    const char* name;
    bool partialCancel;  // else an earlier sale without a final status, asked as the screen opens
    QTime asked;         // when the terminal is asked
    QString says;
  };
  // The limits fit two minutes a call, rounded up to the next minute. Two calls from 21:36:30 end
  // at 21:40:30, shown as 9:41 PM; one call from 22:36:30 ends at 22:38:30, shown as 10:39 PM.
  const std::vector<Case> cases = {
      {"earlier sale", false, QTime(21, 36, 30),
       QStringLiteral("Asking the terminal about the earlier card sale of $4.25\u2026 Payments wait for the terminal's answer (at most until 9:41 PM).")},
      {"cancel of a partial sale", true, QTime(22, 36, 30),
       QStringLiteral("Asking the terminal to cancel the card sale of $20.00\u2026 Payments wait for the terminal's answer (at most until 10:39 PM).")},
  };
  // An empty result means that no such line is visible.
  const auto line = [&]() -> QString {
    for (QLabel* label : screen->findChildren<QLabel*>())
      if (label->isVisible() && label->text().startsWith(QStringLiteral("Asking the terminal"))) return label->text();
    return QString();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 evening = QDateTime(QDate(2025, 3, 7), c.asked).toMSecsSinceEpoch();
    server.hold(QStringLiteral("valor/sale/cancel"));  // a slow terminal
    if (c.partialCancel) {
      load(cartOf(20));
      open();
      screen->chooseTender(QStringLiteral("card"));
      terminal.queue(Plan{.approvedAmount = 5.0});
      screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
      runSale();
      ASSERT_TRUE(QTest::qWaitFor([&] { return screen->partlyPaid().has_value() && !screen->busy(); }, 10000));
      EXPECT_EQ(line(), QString()) << "nothing is asked yet";
      // The clock is set just before the tap, because the limit counts from the moment of asking
      // and running the sale has moved the clock.
      clock.setNowMs(evening);
      screen->findChild<QPushButton*>(QStringLiteral("cancelCardSale"))->click();
    } else {
      // Put into the book by hand, without an approval, as a sale that never got its outcome. The
      // clock is set before the screen opens, since opening is what starts the question.
      waitTask(CardSaleBook(*db).keep(CardSale{QStringLiteral("earlier-1"), 4.25, false, Json::object(), std::nullopt}));
      clock.setNowMs(evening);
      load(cartOf(12));
      open();
    }
    // From here the till is waiting for a reply that the test holds back, so the text can be read
    // without a race.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale/cancel")) == 1; }, 10000));
    EXPECT_EQ(line().toStdString(), c.says.toStdString());
    // a tap meanwhile is told to wait, and the line stays
    screen->payNow();
    EXPECT_EQ(snack().toStdString(), "A payment is in progress. Please wait.");
    EXPECT_EQ(line().toStdString(), c.says.toStdString());
    server.release(QStringLiteral("valor/sale/cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
    EXPECT_EQ(line(), QString()) << "the line stays once the terminal answered";
    delete screen.data();
    // The next case must not find this one's sale in the book.
    forgetCardSales();
  }
}

// ---- buttons that do nothing look it, or say why

// A paid part of a split check offers no tender, whichever it was paid with: its tender rows look
// unavailable, as the card row does, and a tap on one changes nothing.
TEST_F(PaymentScreenTest, APaidPartOffersNoTender) {
  DiningTableRepository checks(*db);
  struct Case {
    const char* table;
    QString tender;
  };
  // Each tender gets a table of its own, so that the second case does not meet the check left over
  // from the first.
  for (const Case& c : {Case{"8", QStringLiteral("cash")}, Case{"9", QStringLiteral("card")}}) {
    SCOPED_TRACE(c.tender.toStdString());
    waitTask(checks.openTable(QString::fromLatin1(c.table), cartOf(10, 3), std::nullopt));
    const qint64 checkId = waitTask(checks.getByTableNo(QString::fromLatin1(c.table)))->id;
    SaleTypeCubit saleType;
    saleType.setDineIn(checkId, QString::fromLatin1(c.table));
    SubCheck part = SubCheck::create(1);
    part.units = {{QStringLiteral("7_1"), 1}};
    waitTask(SplitStore::save(checkId, Json::array({part.toJson()}), *db));
    activeSubCheck = part;
    activeSubCheckTableId = checkId;
    load(cartOf(10));
    screen = new PopUpPayment({}, nullptr, PopUpPayment::Holders{totals, lines, nullptr, &saleType}, repository,
                              nullptr, db.get());
    screen->resize(1280, 720);
    screen->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
    screen->findChild<QPushButton*>(QStringLiteral("tender_") + c.tender)->click();
    if (c.tender == QLatin1String("cash")) {
      typeCash(10);
      screen->payNow();
    } else {
      screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
      runSale();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid(); }, 10000));
    // The rest of the table, 20, is on the register again while the paid screen is still open.
    // That is the moment when a live tender button would invite a second payment on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady() && totals->model()->subTotal == 20; }, 10000));
    QTest::qWait(20);
    const QString title = screen->findChild<QLabel*>(QStringLiteral("paymentTitle"))->text();
    for (QPushButton* row : screen->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^tender_")))) {
      SCOPED_TRACE(row->objectName().toStdString());
      // A hidden button passes. One that can be seen has to be drawn differently from a live one.
      EXPECT_TRUE(row->isHidden() || looksUnavailable(row)) << "a paid part's tender drawn as live";
      // The click is made all the same: title and tender are compared afterwards to show that it
      // had no effect.
      row->click();
    }
    if (auto* pay = screen->findChild<QPushButton*>(QStringLiteral("valorPay"))) EXPECT_TRUE(looksUnavailable(pay));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("paymentTitle"))->text().toStdString(), title.toStdString());
    EXPECT_EQ(screen->tender().toStdString(), c.tender.toStdString());
    delete screen.data();
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
  }
}

// Once paid, the cash screen shows what was recorded: neither a key nor a quick-cash amount
// changes the cash received, and they look it.
TEST_F(PaymentScreenTest, APaidCashScreenKeepsTheRecordedAmounts) {
  load(cartOf(10.01));
  open();
  typeCash(20);
  screen->payNow();
  ASSERT_TRUE(paidSettled());
  CalculatorWidget* keypad = screen->calculator();
  ASSERT_NE(keypad, nullptr);
  auto* received = keypad->findChild<QLabel*>(QStringLiteral("entryText"));
  auto* change = screen->findChild<QLabel*>(QStringLiteral("changeAmount"));
  ASSERT_TRUE(received && change);
  EXPECT_EQ(received->text().toStdString(), "$20.00");
  EXPECT_EQ(change->text().toStdString(), "$9.99");
  for (QPushButton* key : keypad->findChildren<QPushButton*>()) {
    // Hidden keys cannot be tapped, and grabbing them proves nothing about what the cashier sees.
    if (!key->isVisible()) continue;
    SCOPED_TRACE(key->objectName().toStdString());
    EXPECT_TRUE(looksUnavailable(key)) << "a key of a paid screen drawn as live";
    key->click();
    EXPECT_EQ(received->text().toStdString(), "$20.00");
  }
  // nor a key that reaches the keypad another way
  keypad->pressKey(1);
  keypad->selectAmount(5);
  EXPECT_EQ(received->text().toStdString(), "$20.00");
  EXPECT_EQ(screen->cashReceived(), 20.0);
  EXPECT_EQ(screen->change(), 9.99);
  EXPECT_EQ(change->text().toStdString(), "$9.99");
  EXPECT_EQ(screen->paidSale()->received, 20.0);
}

// The terminal takes a minute over a cancel. The dialog says at once that the cancel was asked
// and waits for the terminal; once the terminal answers, the screen says what came of it.
TEST_F(PaymentScreenTest, ACancelSaysAtOnceThatItWaitsForTheTerminalThenWhatCameOfIt) {
  struct Case {
    const char* name;
    bool terminalKeepsTheSale;
    QString outcome;
  };
  const std::vector<Case> cases = {
      {"cancelled", false, QStringLiteral("The card sale was cancelled.")},
      {"not confirmed", true,
       QStringLiteral("The terminal did not confirm the cancel. The card sale has no final status yet.")},
  };
  const auto says = [](QWidget* w, const QString& part) {
    for (QLabel* label : w->findChildren<QLabel*>())
      if (label->isVisible() && label->text().contains(part)) return true;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(cartOf(9));
    open();
    screen->chooseTender(QStringLiteral("card"));
    // The flag decides whether the terminal obeys the cancel. If it does not, the sale stays
    // without a final status.
    terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = c.terminalKeepsTheSale});
    screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
    // The sale has to be running on the terminal before the cancel, otherwise another path would
    // be tested: the cancel before the id is known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ValorSaleProcessing>(screen->valorBloc()->state()); }, 10000));
    QDialog* waiting = dialogNamed("valorWaiting");
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(says(waiting, QStringLiteral("waiting for the terminal")));
    server.hold(QStringLiteral("valor/sale/cancel"));
    auto* cancel = waiting->findChild<QPushButton*>(QStringLiteral("valorCancel"));
    cancel->click();
    // Checked right after the click, before the event loop turns: the words must not wait for any
    // reply.
    EXPECT_TRUE(says(waiting, QStringLiteral("Cancel asked: waiting for the terminal to confirm"))) << "no sign of the cancel";
    EXPECT_TRUE(looksUnavailable(cancel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale/cancel")) == 1; }, 10000));
    // The reply is still held, so the dialog has to stay for the whole minute.
    clock.advance(60000);  // the terminal answers a minute later
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_TRUE(says(waiting, QStringLiteral("waiting for the terminal")));
    server.release(QStringLiteral("valor/sale/cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->valorBloc()->saleLive() && !screen->busy(); }, 10000));
    EXPECT_FALSE(screen->waitingDialog());
    EXPECT_TRUE(QTest::qWaitFor([&] { return snack() == c.outcome; }, 10000)) << snack().toStdString();
    auto* notice = screen->findChild<QLabel*>(QStringLiteral("unresolvedCardSale"));
    // When the notice is expected, the wait may take up to ten seconds. When it must stay away,
    // 100 ms are enough to see that it does not appear.
    EXPECT_EQ(QTest::qWaitFor([&] { return notice->isVisible(); }, c.terminalKeepsTheSale ? 10000 : 100),
              c.terminalKeepsTheSale);
    EXPECT_EQ(terminal.charges(), 0);
    delete screen.data();
    forgetCardSales();
  }
  EXPECT_TRUE(rows().empty());
}

// While the status questions about a card sale do not reach the terminal's server (no answer, a
// dropped connection, a server error), the waiting dialog says so and what the cashier may do; an
// answer brings back the usual words. The sale itself goes on as before: charged and recorded once.
TEST_F(PaymentScreenTest, TheWaitingDialogSaysWhenTheTerminalsServerCannotBeReached) {
  using Reply = FakeBackOffice::Reply;
  const QString usual = QStringLiteral("Follow the prompts on the Valor terminal…");
  const QString unreachable = QStringLiteral(
      "The till cannot reach the terminal's server, so it cannot tell whether the card was charged. Wait: the till "
      "keeps asking, and goes on by itself once the server answers. To stop the sale, cancel it on the terminal "
      "itself, then tap Cancel.");
  struct Case {
    const char* name;
    // Scripted replies are used one for each status request. After the last, the terminal answers
    // as usual.
    QList<Reply> faults;  // the next status replies
    bool silent;          // no answer: the request fails at the silence limit
  };
  const std::vector<Case> cases = {
      // twice: the network layer may send a post again once when its connection is closed
      {"connection dropped", {Reply::dropped(), Reply::dropped()}, false},
      {"server error", {Reply::json({{"message", "Bad gateway"}}, 502)}, false},
      {"no answer", {Reply::neverAnswers()}, true},
  };
  // Reads through the waiting dialog, so it may be called only while that dialog is open.
  const auto text = [&] { return screen->waitingDialog()->findChild<QLabel*>(QStringLiteral("valorText"))->text(); };
  // One status poll: the clock moves once the next one is armed, and the reply (or its failure) is in.
  const auto poll = [&] {
    ValorCloudBloc* bloc = screen->valorBloc();
    const int before = bloc->statusChecks();
    clock.advance(ValorCloudBloc::kPollMs);
    (void)QTest::qWaitFor([&] { return bloc->statusChecks() > before || !bloc->saleLive(); }, 10000);
  };
  size_t recorded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(cartOf(9));
    open();
    screen->chooseTender(QStringLiteral("card"));
    // One waiting answer before the approval gives the usual words a chance to return before the
    // sale ends.
    terminal.queue(Plan{.outcome = Outcome::approve, .pendingPolls = 1});
    for (const Reply& fault : c.faults) server.script(QStringLiteral("valor/sale/status"), fault);
    screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ValorSaleProcessing>(screen->valorBloc()->state()); }, 10000));
    ASSERT_NE(dialogNamed("valorWaiting"), nullptr);
    EXPECT_EQ(text(), usual);

    const qsizetype asked = server.requestsTo(QStringLiteral("valor/sale/status")).size();
    clock.advance(ValorCloudBloc::kPollMs);
    if (c.silent) {
      // The request must have reached the server before the clock jumps to the silence limit;
      // moved earlier, the jump would not count against this request.
      ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("valor/sale/status")).size() > asked; }, 10000));
      clock.advance(ApiProvider::kSilenceTimeoutMs);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == unreachable; }, 10000)) << text().toStdString();
    // the button the words name is there to tap
    auto* cancel = screen->waitingDialog()->findChild<QPushButton*>(QStringLiteral("valorCancel"));
    EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(screen->isPaid());

    // the server answers again (the terminal still waits for the card): the usual words
    for (int i = 0; i < 10 && text() != usual && screen->valorBloc()->saleLive(); ++i) poll();
    EXPECT_TRUE(screen->valorBloc()->saleLive());
    EXPECT_EQ(text(), usual);

    runSale();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid() && rows().size() == recorded + 1; }, 10000));
    ++recorded;
    // One more charge for each pass: the lost questions must not have led to another sale.
    EXPECT_EQ(terminal.charges(), int(recorded));
    delete screen.data();
  }
}

// Each button of the screen either looks unavailable or says why it does nothing when tapped:
// while the book's card sales are asked about (SPLIT BILL among them), and on a card screen,
// where the terminal is asked with its own button, not Pay Now.
TEST_F(PaymentScreenTest, ARefusedButtonLooksUnavailableOrSaysWhy) {
  DiningTableRepository checks(*db);
  waitTask(checks.openTable(QStringLiteral("5"), cartOf(12), std::nullopt));
  const qint64 checkId = waitTask(checks.getByTableNo(QStringLiteral("5")))->id;
  SaleTypeCubit saleType;
  saleType.setDineIn(checkId, QStringLiteral("5"));
  // an earlier card sale without a final status: the screen asks the terminal about it as it opens
  waitTask(CardSaleBook(*db).keep(CardSale{QStringLiteral("earlier-1"), 4.0, false, Json::object(), std::nullopt}));
  // Holding the status reply keeps the screen in its checking step for as long as the buttons are
  // being tried.
  server.hold(QStringLiteral("valor/sale/status"));
  load(cartOf(12));
  screen = new PopUpPayment({}, nullptr, PopUpPayment::Holders{totals, lines, nullptr, &saleType}, repository, nullptr,
                            db.get());
  screen->resize(1280, 720);
  screen->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale/status")) == 1; }, 10000));
  ASSERT_EQ(screen->saleHolder()->state().step, PaymentStep::checkingCards);
  // The split button is there because the sale belongs to a table. It is checked to exist so that
  // its entry below really tests something.
  ASSERT_NE(screen->findChild<QPushButton*>(QStringLiteral("tender_split")), nullptr);

  const QString inProgress = QStringLiteral("A payment is in progress. Please wait.");
  struct Press {
    const char* button;
    QString says;  // empty: it must look unavailable
  };
  // The tenders and the check button have to look off. Pay Now and close stay live and answer with
  // the reason.
  const std::vector<Press> whileAsking = {
      {"tender_cash", {}},  {"tender_card", {}},         {"tender_reward", {}},       {"tender_split", {}},
      {"checkCardSale", {}}, {"payNow", inProgress},     {"closePayment", inProgress},
  };
  const auto check = [&](const std::vector<Press>& presses) {
    for (const Press& p : presses) {
      SCOPED_TRACE(p.button);
      auto* b = screen->findChild<QPushButton*>(QString::fromLatin1(p.button));
      ASSERT_NE(b, nullptr);
      if (!b->isVisibleTo(screen)) continue;
      // A message left by the button before would otherwise be taken for this one's answer.
      if (SnackBar* bar = SnackBar::of(screen)) bar->hide();
      if (p.says.isEmpty()) {
        EXPECT_TRUE(looksUnavailable(b)) << "does nothing, and is drawn as live";
        // Tapped even though it is off: it must not bring up a message either.
        b->click();
        EXPECT_EQ(snack().toStdString(), "");
      } else {
        ASSERT_TRUE(b->isEnabled());
        b->click();
        EXPECT_EQ(snack().toStdString(), p.says.toStdString());
      }
    }
  };
  // The close button was tapped among these, so the screen has to be open still.
  check(whileAsking);
  EXPECT_TRUE(screen->isVisible());
  server.release(QStringLiteral("valor/sale/status"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  delete screen.data();
  forgetCardSales();

  // the card screen, after cash was keyed on the cash screen: Pay Now does not charge the card
  SaleTypeCubit::current = SaleTypeState::toGo();
  load(cartOf(12));
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  // 20 covers the due of 12, so Pay Now would be ready on the cash screen. Only the change to the
  // card may switch it off.
  typeCash(20);
  screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
  check({{"payNow", {}}});
  EXPECT_TRUE(screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->isEnabled());
  QTest::qWait(20);
  // Neither an order nor a card sale may come from the tap on Pay Now.
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(terminal.sales().isEmpty());
}

}  // namespace
