#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

#include "core/calculator_widget.h"
#include "core/snack_bar.h"
#include "features/category/screen/qm_category_part.h"
#include "features/category/screen/qm_more_menu.h"
#include "features/home/screen/qm_homepage.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "main/routes.h"
#include "core/navigator.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/order/screen/order_part.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/order/repository/card_sale_recorder.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/phone_order/repository/remembered_caller_repository.h"
#include "features/product/screen/qm_product_search.h"
#include "features/sale_type/screen/order_type_bar.h"
#include "features/sale_type/screen/phone_picker_sheet.h"
#include "features/sale_type/screen/table_picker_sheet.h"
#include "features/tables/models/cart_lines.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/fired_rounds_store.h"
#include "features/tables/repository/split_store.h"
#include "features/tables/screen/split_bill_dialog.h"
#include "register_sale_support.h"
#include "services/money.h"
#include "services/pos_device_identity.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/valor_terminal.h"
#include "support/loopback_printer.h"
#include "tables/order_table.h"

using namespace register_test;

namespace {

// The register against the program's own database, the back office (checkout and the card
// terminal) and a loopback kitchen printer, with the root's order-type and printing holders.
class OrderTypesTest : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    waitTask(tdb().deleteFrom(tdb().rememberedCallerTable).go());
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}, {"Juice", 4.0}});
    server.route(QStringLiteral("checkout"),
                 FakeBackOffice::Reply::json({{"response", Json::array({{{"inserted_id", 501}, {"ordergenerateid", "A501"}}})}}));
    useKitchenPrinter(printer.port());
  }

  void useKitchenPrinter(quint16 port) {
    waitTask(Storage().saveStorage(QStringLiteral("ip|Kitchen|Network|127.0.0.1:%1").arg(port), StorageKeys::kitchenPrinter));
  }

  // The register as the app shows it: the first page of a navigator with the app's routes, so
  // its menu opens the other screens over it.
  QmHomeScreen* openRoutedRegister(QSize size = {1280, 720}) {
    window = new QWidget;
    window->resize(size);
    nav = new Navigator(&generateRoute, window);
    nav->setGeometry(QRect(QPoint(), size));
    nav->push(PageRoute{RouteSettings{QStringLiteral("register"), {}},
                        [this] { return home = new QmHomeScreen(nullptr, nullptr, &tdb()); }, true});
    window->show();
    settle();
    return waitForMenu();
  }
  SaleTypeBanner* banner() const { return home->orderPart()->findChild<SaleTypeBanner*>(); }
  std::optional<DiningTableTableData> check(const QString& tableNo) { return waitTask(DiningTableRepository().getByTableNo(tableNo)); }
  std::optional<QString> settingRow(const QString& name) {
    auto rows = waitTask(tdb().select(tdb().settingTable).where(tdb().settingTable.name.equals(name)).get());
    if (rows.empty()) return std::nullopt;
    return rows.front().value;
  }
  // The split dialog with `firstUnits` of `firstKey` on Check 1 and `secondUnits` of
  // `secondKey` on Check 2, Check 1 selected.
  SplitBillDialog* splitInTwo(const QString& firstKey, int firstUnits, const QString& secondKey, int secondUnits) {
    SplitBillDialog* dialog = openSplit();
    if (!dialog) return nullptr;
    take(dialog, firstKey, firstUnits);
    dialog->findChild<QPushButton*>(QStringLiteral("addCheck"))->click();
    take(dialog, secondKey, secondUnits);
    dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 1"))->click();
    return dialog;
  }

  // What a payment screen's order summary shows: its lines' names and its totals rows.
  struct SummaryShown {
    QStringList lines;
    QStringList totals;
    bool operator==(const SummaryShown&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const SummaryShown& s) {
      return out << s.lines.join(',').toStdString() << " | " << s.totals.join(',').toStdString();
    }
  };
  static SummaryShown summaryOf(PopUpPayment* screen) {
    SummaryShown shown;
    auto* cart = screen->findChild<GetCart*>(QStringLiteral("summaryCart"));
    auto* totals = screen->findChild<SubTotalPart*>();
    EXPECT_TRUE(cart && totals);
    if (!cart || !totals) return shown;
    for (const CartItem& line : cart->lines()) shown.lines << line.name;
    for (const SubTotalPart::Row& row : totals->rows()) shown.totals << row.label + QLatin1Char(' ') + row.amount;
    return shown;
  }

  // Opens Open Checks from the register's menu.
  OpenChecksScreen* openChecksFromMenu() {
    QmMoreMenu* gear = nullptr;
    for (QmMoreMenu* m : home->findChildren<QmMoreMenu*>())
      if (m->isVisible()) gear = m;
    EXPECT_NE(gear, nullptr);
    if (!gear) return nullptr;
    std::unique_ptr<QMenu> menu(gear->buildMenu());
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String("Open Checks")) a->trigger();
    auto* checks = qobject_cast<OpenChecksScreen*>(nav->currentScreen());
    EXPECT_NE(checks, nullptr);
    if (checks) EXPECT_TRUE(QTest::qWaitFor([&] { return checks->bodyKind() != QLatin1String("loading"); }, 10000));
    return checks;
  }
  // The units of the register's first line (the plates of table 3); 0 when it holds none.
  int plates() {
    const auto lines = decodeCartLines(registerCartJson);
    return lines.empty() ? 0 : lines.front().quantity;
  }
  // A plate of 10.00, untaxed, fourth in the first category; added before the register opens.
  static void addPlate() {
    addUntaxedPlate(20, "Plate", 10.0, 3);
  }
  // Table 3 with three plates; guest 1's part (one plate) goes to the card terminal, which times
  // out and does not take the cancel, and its payment screen is closed: the whole table is back
  // on the register. Gives the request id of the card sale left on the terminal.
  QString timeOutGuestOneOfThree(qint64* checkId) {
    pickNewTable(QStringLiteral("3"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.diningCheckId.has_value(); }, 10000));
    if (!SaleTypeCubit::current.diningCheckId) return {};
    *checkId = *SaleTypeCubit::current.diningCheckId;
    for (int i = 0; i < 3; ++i) tapDrink(3);  // three plates: a 30.00 table
    EXPECT_TRUE(QTest::qWaitFor([&] { return lineKeys().size() == 1 && plates() == 3; }, 10000));
    if (lineKeys().size() != 1) return {};
    const QString key = lineKeys().front();

    SplitBillDialog* dialog = splitInTwo(key, 1, key, 2);
    if (!dialog) return {};
    dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
    QPointer<PopUpPayment> part = payment();
    EXPECT_TRUE(part);
    if (!part) return {};
    EXPECT_EQ(part->dueOfTender(), 10.0);
    terminal.queue(ValorTerminal::Plan{.outcome = ValorTerminal::Outcome::never, .ignoreCancel = true});
    chargeCard(part);
    if (HasFatalFailure() || !part) return {};
    EXPECT_TRUE(std::holds_alternative<ValorSaleTimeout>(part->valorBloc()->state()));
    EXPECT_EQ(terminal.sales().size(), 1);
    if (terminal.sales().size() != 1) return {};
    const QString late = terminal.sales().front().reqTxnId;
    part->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !part && !activeSubCheck && plates() == 3; }, 10000));
    return late;
  }
  // The same, and then the terminal approves that sale after all; nothing has recorded it yet.
  bool guestOnesCardApprovedLate(qint64* checkId) {
    const QString late = timeOutGuestOneOfThree(checkId);
    if (late.isEmpty()) return false;
    terminal.finish(late, ValorTerminal::Outcome::approve);
    return true;
  }

  LoopbackPrinter printer;
  Navigator* nav = nullptr;
};

// ---- the whole road of a table: a new check, a round, a switch, a resume and a split

TEST_F(OrderTypesTest, ATableIsOpenedFiredParkedResumedAndPaidInTwoParts) {
  openRegister();
  EXPECT_EQ(actions()->labels(), (QStringList{"CANCEL", "HOLD", "PAY"}));
  pickNewTable(QStringLiteral("12"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::dineIn && SaleTypeCubit::current.diningCheckId; }, 10000));
  const qint64 checkId = *SaleTypeCubit::current.diningCheckId;
  EXPECT_EQ(check(QStringLiteral("12"))->cart, QStringLiteral("[]"));
  EXPECT_EQ(bar()->segment(1)->text(), QStringLiteral("Dine-In · 12"));
  EXPECT_EQ(banner()->text(), QStringLiteral("Table 12 — dine-in check"));
  EXPECT_EQ(actions()->labels(), (QStringList{"CANCEL", "HOLD FOR DINE-IN", "→ KITCHEN", "PAY"}));

  tapDrink(0);  // Tea
  tapDrink(1);  // Coffee
  ASSERT_TRUE(QTest::qWaitFor([&] { return decodeCartLines(check(QStringLiteral("12"))->cart).size() == 2; }, 10000));
  const QString twoLines = registerCartJson;

  // one ticket with both lines; pressed again, nothing new goes out
  press(QStringLiteral("→ KITCHEN"));
  ASSERT_TRUE(printer.waitForJobs(1));
  ASSERT_TRUE(waitSnack(QStringLiteral("Round fired to kitchen — Table 12")));
  const QByteArray ticket = printer.jobs().front();
  EXPECT_TRUE(ticket.contains("TEA")) << ticket.toStdString();
  EXPECT_TRUE(ticket.contains("COFFEE"));
  EXPECT_TRUE(ticket.contains("NOTE: Table 12"));
  press(QStringLiteral("→ KITCHEN"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Nothing new to fire — everything is in the kitchen")));
  EXPECT_EQ(printer.jobs().size(), 1);

  // a phone order parks the table with its cart
  pickNewCaller(QStringLiteral("555-0142"), QStringLiteral("Sarah"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::phone && SaleTypeCubit::current.phoneOrderId; }, 10000));
  EXPECT_EQ(check(QStringLiteral("12"))->cart, twoLines);
  EXPECT_TRUE(registerCartJson.isEmpty() || registerCartJson == QLatin1String("[]"));
  EXPECT_EQ(banner()->text(), QStringLiteral("Sarah — 555-0142"));
  EXPECT_EQ(actions()->labels(), (QStringList{"CANCEL", "HOLD FOR PICKUP", "PAY"}));

  // resumed: the two lines are back and the table's row still has them
  ASSERT_NO_FATAL_FAILURE(chooseTable(QStringLiteral("12")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.diningCheckId == checkId && registerCartJson == twoLines; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->orderPart()->cartList()->lineCount() == 2; }, 10000));
  settle(20);
  EXPECT_EQ(check(QStringLiteral("12"))->cart, twoLines);

  // split: Tea on Check 1, Coffee on Check 2
  const QStringList keys = lineKeys();
  ASSERT_EQ(keys.size(), 2);
  SplitBillDialog* dialog = splitInTwo(keys[0], 1, keys[1], 1);
  ASSERT_NE(dialog, nullptr);
  auto* pay = dialog->findChild<QPushButton*>(QStringLiteral("splitPay"));
  EXPECT_EQ(pay->text(), QStringLiteral("Pay Check 1 — $2.50"));
  pay->click();

  PopUpPayment* first = payment();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(decodeCartLines(registerCartJson).size(), 1u);
  EXPECT_TRUE(registerCartJson.contains("Tea"));
  payCash(first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson.contains("Coffee") && !registerCartJson.contains("Tea"); }, 10000));
  done(first);
  EXPECT_EQ(SaleTypeCubit::current.diningCheckId, checkId);  // the rest of the table stays on the register

  dialog = openSplit();
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 1"))->text().indexOf(QStringLiteral("✓ paid")), -1);
  dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 2"))->click();
  dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
  PopUpPayment* second = payment();
  ASSERT_NE(second, nullptr);
  payCard(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::toGo; }, 10000));
  done(second);

  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].paymentType, QStringLiteral("cash"));
  EXPECT_EQ(recorded[1].paymentType, QStringLiteral("valor"));
  EXPECT_FALSE(check(QStringLiteral("12")));
  EXPECT_FALSE(settingRow(SplitStore::key(checkId)));
  EXPECT_FALSE(settingRow(FiredRoundsStore::_key(checkId)));
  EXPECT_TRUE(registerCartJson.isEmpty() || registerCartJson == QLatin1String("[]"));
  EXPECT_EQ(printer.jobs().size(), 1);
}

// ---- a phone order held for pickup, resumed and paid: one sale

TEST_F(OrderTypesTest, AHeldPhoneOrderPaidOnTheRegisterIsRecordedOnce) {
  openRegister();
  pickNewCaller(QStringLiteral("555-0199"), QStringLiteral("Omar"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.phoneOrderId.has_value(); }, 10000));
  tapDrink(2);  // Juice
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Held for pickup — Omar")));
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
  ASSERT_EQ(orders().size(), 1u);
  EXPECT_EQ(orders()[0].payStatus, QStringLiteral("open"));
  ASSERT_TRUE(printer.waitForJobs(1));
  EXPECT_TRUE(printer.jobs().front().contains("Omar 555-0199")) << printer.jobs().front().toStdString();

  ASSERT_NO_FATAL_FAILURE(chooseCaller(QStringLiteral("Omar")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::phone && registerCartJson.contains("Juice"); }, 10000));
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  payCash(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(PhoneOrderRepository().getOrders()).empty(); }, 10000));
  done(screen);
  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].payStatus, QStringLiteral("paid"));
  EXPECT_EQ(recorded[0].paymentType, QStringLiteral("cash"));
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
}

// ---- a part of a split check paid late by card: the rest of the table is all that is asked

TEST_F(OrderTypesTest, ALateCardApprovalOfAPartLeavesOnlyTheRestOfTheTableToPay) {
  addPlate();
  openRegister();
  qint64 checkId = 0;
  ASSERT_TRUE(guestOnesCardApprovedLate(&checkId));

  // the card goes through after all; the cashier opens the payment screen for the table
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 1; }, 10000));
  // what the check still holds is what is asked, in every tender
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().total == 20.0; }, 10000));
  EXPECT_EQ(decodeCartLines(registerCartJson).front().quantity, 2);
  EXPECT_EQ(screen->dueOfTender(), 20.0);
  EXPECT_EQ(screen->amounts().cardDue, 20.0);
  EXPECT_FALSE(screen->isPaid());
  payCash(screen);
  done(screen);

  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(recorded[0].paid, 10.0);
  EXPECT_EQ(recorded[1].paymentType, QStringLiteral("cash"));
  EXPECT_EQ(recorded[1].paid, 20.0);
  EXPECT_NE(recorded[0].clientOrderId, recorded[1].clientOrderId);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_FALSE(check(QStringLiteral("3")));
  EXPECT_FALSE(settingRow(SplitStore::key(checkId)));
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
}

// ---- the same late approval recorded at launch while the table's payment screen is open

TEST_F(OrderTypesTest, ALateCardApprovalRecordedAtLaunchLeavesTheRestOfTheTableOnItsOpenPaymentScreen) {
  addPlate();
  openRegister();
  qint64 checkId = 0;
  ASSERT_TRUE(guestOnesCardApprovedLate(&checkId));

  // The card went through. Settling the card book at launch asks the terminal about it and waits
  // on a slow reply, while the cashier opens the table's payment screen; the split dialog does
  // not open while guest 1's card sale may still charge its part.
  const QString status = QStringLiteral("valor/sale/status");
  server.hold(status);
  StateHolder::launch(CardSaleRecorder::settleAtLaunch());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(status) == 1; }, 10000));
  const qsizetype asked = server.requestsTo(status).size();
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  screen->findChild<QPushButton*>(QStringLiteral("tender_split"))->click();
  settle(30);
  for (SplitBillDialog* d : window->findChildren<SplitBillDialog*>()) EXPECT_FALSE(d->isVisible());
  ASSERT_TRUE(screen && screen->isVisible());
  server.release(status);

  // the launch records guest 1's sale and the open screen takes the rest of the table
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 1 && !screen->busy() && screen->amounts().total == 20.0; }, 10000));
  EXPECT_EQ(orders()[0].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(orders()[0].paid, 10.0);
  settle(50);
  EXPECT_EQ(server.requestsTo(status).size(), asked);  // asked about once, not by each screen again
  ASSERT_TRUE(QTest::qWaitFor([&] { return plates() == 2; }, 10000));
  EXPECT_FALSE(activeSubCheck);

  // the rest of the table is all that is asked
  payCash(screen);
  done(screen);
  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1].paymentType, QStringLiteral("cash"));
  EXPECT_EQ(recorded[1].paid, 20.0);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_FALSE(check(QStringLiteral("3")));
}

// ---- the same late approval recorded from Open Checks: the register follows all the same

TEST_F(OrderTypesTest, ALateCardApprovalRecordedFromOpenChecksLeavesOnlyTheRestOfTheTableOnTheRegister) {
  addPlate();
  openRoutedRegister();
  // a phone order held for pickup waits in Open Checks
  pickNewCaller(QStringLiteral("555-0199"), QStringLiteral("Omar"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.phoneOrderId.has_value(); }, 10000));
  tapDrink(2);  // Juice
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Held for pickup — Omar")));
  ASSERT_EQ(orders().size(), 1u);
  const qint64 held = orders()[0].id;

  qint64 checkId = 0;
  ASSERT_TRUE(guestOnesCardApprovedLate(&checkId));

  // the card goes through after all; the cashier settles the phone order by card from Open
  // Checks, which records the earlier sale first and charges nothing on that tap
  OpenChecksScreen* checks = openChecksFromMenu();
  ASSERT_NE(checks, nullptr);
  ASSERT_EQ(checks->shownRows().size(), 1u);
  ASSERT_EQ(checks->shownRows().front().id, held);
  QListView* list = checks->listView();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  auto* sheet = waitFor<QDialog>("settleSheet");
  ASSERT_NE(sheet, nullptr);
  sheet->findChild<QPushButton*>(QStringLiteral("settleCard"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 2 && !checks->isLocked(held); }, 10000));
  EXPECT_EQ(orders()[1].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(orders()[1].paid, 10.0);
  QTest::mouseClick(checks->backButton(), Qt::LeftButton);
  ASSERT_EQ(nav->routeNames(), QStringList{QStringLiteral("register")});

  // the register holds what the table still owes, and that is all the payment screen asks
  TotalCartBloc* totals = scope->read<TotalCartBloc>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return plates() == 2 && totals->model() && totals->model()->toPay() == 20.0; }, 10000));
  EXPECT_EQ(SaleTypeCubit::current.diningCheckId, checkId);
  EXPECT_FALSE(activeSubCheck);
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  EXPECT_EQ(screen->amounts().total, 20.0);
  EXPECT_EQ(screen->dueOfTender(), 20.0);
  EXPECT_EQ(screen->amounts().cardDue, 20.0);
  payCash(screen);
  done(screen);

  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].payStatus, QStringLiteral("open"));  // the phone order is still to settle
  EXPECT_EQ(recorded[1].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(recorded[2].paymentType, QStringLiteral("cash"));
  EXPECT_EQ(recorded[2].paid, 20.0);
  EXPECT_EQ(recorded[1].paid + recorded[2].paid, 30.0);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_FALSE(check(QStringLiteral("3")));
  EXPECT_FALSE(settingRow(SplitStore::key(checkId)));
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
}

// ---- each part of a split check opens unpaid, and a paid part shows its own change

TEST_F(OrderTypesTest, TheNextPartOfASplitCheckOpensWithNothingReceived) {
  openRegister();
  pickNewTable(QStringLiteral("14"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.diningCheckId.has_value(); }, 10000));
  const qint64 checkId = *SaleTypeCubit::current.diningCheckId;
  tapDrink(2);  // Juice
  tapDrink(1);  // Coffee
  const QStringList keys = lineKeys();
  ASSERT_EQ(keys.size(), 2);
  SplitBillDialog* dialog = splitInTwo(keys[0], 1, keys[1], 1);
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();

  // check 1 in cash, a five for it
  PopUpPayment* first = payment();
  ASSERT_NE(first, nullptr);
  const double due = first->dueOfTender();
  ASSERT_LT(due, 5.0);
  const SummaryShown firstShown = summaryOf(first);
  EXPECT_EQ(firstShown.lines, QStringList{QStringLiteral("Juice")});
  auto* five = first->findChild<QPushButton*>(QStringLiteral("quick_5"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return five && five->isVisible(); }, 10000));
  five->click();
  first->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->isPaid(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson.contains("Coffee") && !registerCartJson.contains("Juice"); }, 10000));
  settle(20);
  // the change is check 1's, whatever the register holds now
  auto* change = first->findChild<QLabel*>(QStringLiteral("changeAmount"));
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->text(), QStringLiteral("$") + toFixed(5.0 - due, 2));
  EXPECT_EQ(first->dueOfTender(), due);
  EXPECT_EQ(first->findChild<QPushButton*>(QStringLiteral("payNow"))->text(), QStringLiteral("DONE"));
  // its summary too: check 1's lines and totals, not the Coffee now on the register
  EXPECT_EQ(summaryOf(first), firstShown);
  done(first);
  EXPECT_EQ(SaleTypeCubit::current.diningCheckId, checkId);

  // check 2 opens unpaid: nothing received, no change, Pay Now
  dialog = openSplit();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 2"))->click();
  dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
  PopUpPayment* second = payment();
  ASSERT_NE(second, nullptr);
  settle(20);
  EXPECT_FALSE(second->isPaid());
  EXPECT_EQ(second->cashReceived(), 0.0);
  EXPECT_EQ(second->change(), 0.0);
  EXPECT_EQ(second->findChild<QLabel*>(QStringLiteral("entryText"))->text(), QStringLiteral("$0.00"));
  // no change: the whole of check 2 is still due
  EXPECT_EQ(second->findChild<QLabel*>(QStringLiteral("changeAmount"))->text(), QStringLiteral("-$") + toFixed(second->dueOfTender(), 2));
  EXPECT_EQ(second->findChild<QLabel*>(QStringLiteral("changeCaption"))->text(), QStringLiteral("Balance due from customer"));
  EXPECT_EQ(second->findChild<QPushButton*>(QStringLiteral("payNow"))->text(), QStringLiteral("Pay Now"));
  const SummaryShown secondShown = summaryOf(second);
  EXPECT_EQ(secondShown.lines, QStringList{QStringLiteral("Coffee")});
  // the last part by card: the register is emptied, the paid screen still lists what it paid
  ASSERT_NO_FATAL_FAILURE(payCard(second));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::toGo && home->orderPart()->cartList()->lineCount() == 0; }, 10000));
  settle(20);
  EXPECT_EQ(summaryOf(second), secondShown);
  done(second);
  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].paid, due);
  EXPECT_EQ(recorded[1].paymentType, QStringLiteral("valor"));
  EXPECT_FALSE(check(QStringLiteral("14")));
}

// ---- the kitchen ticket of a held phone order prints the caller's line in the printer's code page

TEST_F(OrderTypesTest, AHeldPhoneOrdersCallerLinePrintsPlainDashesAndQuotes) {
  openRegister();
  pickNewCaller(QStringLiteral("555-0199"), QStringLiteral("Zo\u00EB O\u2019Neil"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.phoneOrderId.has_value(); }, 10000));
  settle();
  EXPECT_EQ(banner()->text(), QStringLiteral("Zo\u00EB O\u2019Neil \u2014 555-0199"));
  tapDrink(0);
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(printer.waitForJobs(1));
  const QByteArray ticket = printer.jobs().front();
  // the em dash and the curly apostrophe have plain stand-ins; the accented letter stays Latin-1
  EXPECT_TRUE(ticket.contains("NOTE: Phone - Zo\xEB O'Neil 555-0199")) << ticket.toStdString();
  const qsizetype note = ticket.indexOf("NOTE: ");
  ASSERT_GE(note, 0);
  EXPECT_FALSE(ticket.mid(note, ticket.indexOf('\n', note) - note).contains('?'));
}

// ---- a resume never writes an empty cart into the row it resumes

TEST_F(OrderTypesTest, AResumedCheckKeepsItsCartWhileTheRegisterLoadsIt) {
  const QString parked = QStringLiteral(
      R"([{"p1":{"id":"13","name":"Juice","price":4.0,"quantity":2,"addons":{},"cartAddons":[],"tax_able":"No","subtotal":8.0}}])");
  waitTask(DiningTableRepository().openTable(QStringLiteral("5"), parked, std::nullopt));
  openRegister();
  pickNewTable(QStringLiteral("4"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.tableNo == QStringLiteral("4") && SaleTypeCubit::current.diningCheckId; }, 10000));
  settle(20);
  // From here every load of the register waits for its secure copy; the loads are then let
  // through one by one, and after each the resumed check still holds its own cart.
  QList<BinaryMessenger::Reply> held;
  messenger.setPlatformHandler(QStringLiteral("quillmart/secure_storage"),
                               [&](const QByteArray&, BinaryMessenger::Reply respond) { held << respond; });
  ASSERT_NO_FATAL_FAILURE(chooseTable(QStringLiteral("5")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.tableNo == QStringLiteral("5"); }, 10000));
  settle(30);
  EXPECT_EQ(check(QStringLiteral("5"))->cart, parked);
  ASSERT_FALSE(held.isEmpty());
  while (!held.isEmpty()) {
    held.takeFirst()(qm::codec::encodeSuccess());
    settle(30);
    drain(tdb().connection());
    EXPECT_EQ(check(QStringLiteral("5"))->cart, parked);
  }
  EXPECT_EQ(check(QStringLiteral("4"))->cart, QStringLiteral("[]"));
  EXPECT_EQ(registerCartJson, parked);
}

// ---- a round goes to the kitchen once, and only when the ticket was printed

TEST_F(OrderTypesTest, ARoundIsFiredOnlyOnceItsTicketWasPrinted) {
  openRegister();
  pickNewTable(QStringLiteral("8"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.diningCheckId.has_value(); }, 10000));
  const qint64 checkId = *SaleTypeCubit::current.diningCheckId;
  press(QStringLiteral("→ KITCHEN"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Cart is empty")));
  tapDrink(0);

  useKitchenPrinter(closedLoopbackPort());
  press(QStringLiteral("→ KITCHEN"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Kitchen ticket not printed — the round was not sent. Check the kitchen printer.")));
  EXPECT_FALSE(settingRow(FiredRoundsStore::_key(checkId)));

  useKitchenPrinter(printer.port());
  press(QStringLiteral("→ KITCHEN"));
  press(QStringLiteral("→ KITCHEN"));  // a second press while the first is printing
  ASSERT_TRUE(waitSnack(QStringLiteral("Round fired to kitchen — Table 8")));
  settle(20);
  EXPECT_EQ(printer.jobs().size(), 1);
  EXPECT_TRUE(settingRow(FiredRoundsStore::_key(checkId)).has_value());
}

// ---- cancelling a check the kitchen already has asks first

TEST_F(OrderTypesTest, CancellingAFiredCheckAsksFirst) {
  openRegister();
  pickNewTable(QStringLiteral("9"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.diningCheckId.has_value(); }, 10000));
  tapDrink(0);
  press(QStringLiteral("→ KITCHEN"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Round fired to kitchen — Table 9")));

  press(QStringLiteral("CANCEL"));
  auto* ask = waitFor<QMessageBox>("cancelFiredCheck");
  ASSERT_NE(ask, nullptr);
  EXPECT_NE(ask->text().indexOf(QStringLiteral("The kitchen already has 1 item(s) of Table 9")), -1) << ask->text().toStdString();
  ask->findChild<QPushButton*>(QStringLiteral("keepCheck"))->click();
  settle(20);
  EXPECT_TRUE(check(QStringLiteral("9")));
  EXPECT_EQ(SaleTypeCubit::current.tableNo, QStringLiteral("9"));

  press(QStringLiteral("CANCEL"));
  ask = waitFor<QMessageBox>("cancelFiredCheck");
  ASSERT_NE(ask, nullptr);
  ask->findChild<QPushButton*>(QStringLiteral("cancelCheck"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !check(QStringLiteral("9")); }, 10000));
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
  EXPECT_TRUE(registerCartJson.isEmpty());

  // a check with nothing fired goes at once; so does a phone order
  pickNewTable(QStringLiteral("10"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.tableNo == QStringLiteral("10"); }, 10000));
  press(QStringLiteral("CANCEL"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !check(QStringLiteral("10")); }, 10000));
  pickNewCaller(QStringLiteral("555-0100"), QStringLiteral("Ann"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.phoneOrderId.has_value(); }, 10000));
  press(QStringLiteral("CANCEL"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(PhoneOrderRepository().getOrders()).empty(); }, 10000));
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
}

// ---- units a sub-check holds beyond what the table still has are not charged

TEST_F(OrderTypesTest, ASubCheckIsChargedOnlyForUnitsStillOnTheTable) {
  openRegister();
  pickNewTable(QStringLiteral("6"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.diningCheckId.has_value(); }, 10000));
  const qint64 checkId = *SaleTypeCubit::current.diningCheckId;
  tapDrink(0);
  tapDrink(0);  // Tea x2
  ASSERT_EQ(lineKeys().size(), 1);
  const QString key = lineKeys().front();
  // split when the table had 3 Teas: 2 on Check 1, 1 on Check 2
  SubCheck one = SubCheck::create(1), two = SubCheck::create(2);
  one.units = {{key, 2}};
  two.units = {{key, 1}};
  waitTask(SplitStore::save(checkId, Json::array({one.toJson(), two.toJson()})));

  SplitBillDialog* dialog = openSplit();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->notice().isEmpty());
  dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 2"))->click();
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->text(), QStringLiteral("Pay Check 2"));
  dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 1"))->click();
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->text(), QStringLiteral("Pay Check 1 — $5.00"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SplitStore::decode(settingRow(SplitStore::key(checkId)).value_or(QString()))[1]["units"].empty(); }, 10000));
  dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(decodeCartLines(registerCartJson).front().quantity, 2);
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  // closed without paying: the whole table is back
  ASSERT_TRUE(QTest::qWaitFor([&] { return !activeSubCheck && decodeCartLines(registerCartJson).front().quantity == 2; }, 10000));
}

// ---- a card sale on the terminal: the payment screen and the window stay, and say why

TEST_F(OrderTypesTest, WhileACardSaleRunsTheCloseButtonsSayWhy) {
  const QString why = QStringLiteral("A card sale is in progress. Wait for the terminal or cancel it.");
  openRegister();
  tapDrink(0);
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
  server.hold(QStringLiteral("valor/sale"));
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->waitingDialog() && screen->waitingDialog()->isVisible(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale")) == 1; }, 10000));

  // the payment screen's close button, tapped where the cashier sees it
  QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("closePayment")), Qt::LeftButton);
  EXPECT_TRUE(waitSnack(why)) << snack().toStdString();
  EXPECT_TRUE(screen && screen->isVisible());
  // the window's close button
  if (SnackBar* bar = SnackBar::of(window)) bar->hide();
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(waitSnack(why)) << snack().toStdString();
  ASSERT_TRUE(screen);

  // cancelled at the terminal: the screen closes again
  screen->waitingDialog()->findChild<QPushButton*>(QStringLiteral("valorCancel"))->click();
  server.release(QStringLiteral("valor/sale"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->valorBloc()->saleLive() && !screen->busy(); }, 10000));
  EXPECT_FALSE(screen->waitingDialog());
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen || !screen->isVisible(); }, 10000));
  EXPECT_TRUE(orders().empty());
}

// ---- every order type is seen and tapped whole on a small till

TEST_F(OrderTypesTest, EveryOrderTypeIsShownWholeAt800x600And1024x768) {
  openRegister({800, 600});
  SaleTypeCubit* holder = scope->read<SaleTypeCubit>();
  const std::vector<std::pair<const char*, std::function<void()>>> sales = {
      {"to go", [&] { holder->setToGo(); }},
      {"table 12", [&] { holder->setDineIn(4, QStringLiteral("12")); }},
      {"a caller", [&] { holder->setPhone(QStringLiteral("Sarah Lindqvist"), QStringLiteral("555-0142"), 3); }},
  };
  for (const QSize size : {QSize(800, 600), QSize(1024, 768)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    home->resize(size);
    for (const auto& [name, set] : sales) {
      SCOPED_TRACE(name);
      set();
      settle();
      const QList<QAbstractButton*> buttons = {bar()->segment(0), bar()->segment(1), bar()->segment(2),
                                               bar()->laneChip(NotificationCategory::kiosk),
                                               bar()->laneChip(NotificationCategory::online)};
      for (QAbstractButton* b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        ASSERT_TRUE(b->isVisible());
        const QRect inWindow(b->mapTo(window, QPoint()), b->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << inWindow.x() << "," << inWindow.width();
        // nothing of it is cut off by the bar or lies under a scroll bar
        EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect());
        EXPECT_GE(b->width(), b->sizeHint().width());
        for (QScrollBar* s : bar()->findChildren<QScrollBar*>()) EXPECT_FALSE(s->isVisible());
        // a tap in its middle reaches it
        EXPECT_EQ(window->childAt(inWindow.center()), b);
      }
    }
  }
}

// ---- what the bar, the banner and the action bar show

TEST_F(OrderTypesTest, TheBarBannerAndActionsFollowTheOrderType) {
  openRegister({719, 720});
  EXPECT_TRUE(bar()->isCompact());
  EXPECT_TRUE(bar()->segment(0)->isCompact());
  EXPECT_TRUE(bar()->laneChip(NotificationCategory::kiosk)->isCompact());
  window->resize(720, 720);
  home->resize(720, 720);
  settle();
  EXPECT_FALSE(bar()->isCompact());
  window->resize(1280, 720);
  home->resize(1280, 720);
  settle();

  SaleTypeCubit* holder = scope->read<SaleTypeCubit>();
  struct Case {
    const char* name;
    std::function<void()> set;
    const char* dineIn;
    const char* phone;
    const char* banner;
    bool bannerShown;
    QStringList labels;
  };
  const std::vector<Case> cases = {
      {"to go", [&] { holder->setToGo(); }, "Dine-In", "Phone", "", false, {"CANCEL", "HOLD", "PAY"}},
      {"table 12", [&] { holder->setDineIn(4, QStringLiteral("12")); }, "Dine-In · 12", "Phone", "Table 12 — dine-in check", true,
       {"CANCEL", "HOLD FOR DINE-IN", "→ KITCHEN", "PAY"}},
      {"no table number", [&] { holder->setDineIn(std::nullopt, std::nullopt); }, "Dine-In", "Phone", "Table ? — dine-in check", true,
       {"CANCEL", "HOLD FOR DINE-IN", "→ KITCHEN", "PAY"}},
      {"caller without a name", [&] { holder->setPhone(QString(), QStringLiteral("555-0101"), 3); }, "Dine-In", "Phone",
       " — 555-0101", true, {"CANCEL", "HOLD FOR PICKUP", "PAY"}},
      {"caller", [&] { holder->setPhone(QStringLiteral("Ann"), QStringLiteral("555-0101"), 3); }, "Dine-In", "Phone · Ann",
       "Ann — 555-0101", true, {"CANCEL", "HOLD FOR PICKUP", "PAY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    settle();
    EXPECT_EQ(bar()->segment(1)->text(), QString::fromUtf8(c.dineIn));
    EXPECT_EQ(bar()->segment(2)->text(), QString::fromUtf8(c.phone));
    EXPECT_EQ(banner()->text(), QString::fromUtf8(c.banner));
    EXPECT_EQ(banner()->isVisible(), c.bannerShown);
    EXPECT_EQ(actions()->labels(), c.labels);
  }

  // the phone group turns into PREPAY from the threshold up (100 until the server says otherwise)
  struct Prepay {
    const char* cart;
    const char* label;
  };
  const auto cartOf = [](const char* price) {
    return QStringLiteral(R"([{"k":{"id":"9","res_id":"1","name":"Tray","price":%1,"quantity":1,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"No","subtotal":0}}])")
        .arg(QString::fromLatin1(price));
  };
  for (const Prepay& p : {Prepay{"99.99", "HOLD FOR PICKUP"}, Prepay{"100.00", "PREPAY $100.00"}}) {
    SCOPED_TRACE(p.cart);
    QmStorage::data()->set(QStringLiteral("cart"), cartOf(p.cart));
    scope->read<TotalCartBloc>()->add(TotalCartPress{cartOf(p.cart)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions()->labels().value(1) == QString::fromUtf8(p.label); }, 10000))
        << actions()->labels().join(',').toStdString();
  }

  // a tap on the phone banner edits the caller; on a dine-in banner it does nothing
  QTest::mouseClick(banner(), Qt::LeftButton);
  auto* editor = waitFor<PhoneCustomerDialog>("PhoneCustomerDialog");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Ann"));
  editor->nameField()->clear();
  editor->findChild<QPushButton*>(QStringLiteral("customerSave"))->click();
  EXPECT_EQ(editor->errorText(), QStringLiteral("Name and phone number are both required"));
  editor->findChild<QPushButton*>(QStringLiteral("customerCancel"))->click();
  holder->setDineIn(4, QStringLiteral("12"));
  settle();
  QTest::mouseClick(banner(), Qt::LeftButton);
  settle(20);
  for (PhoneCustomerDialog* d : window->findChildren<PhoneCustomerDialog*>()) EXPECT_FALSE(d->isVisible());
}

// ---- the pickers

TEST_F(OrderTypesTest, ThePickersAnswerOnlyWithAUsableChoice) {
  openRegister();
  // a to-go sale with lines becomes the first lines of a new table and stays on the register
  tapDrink(1);
  const QString lines = registerCartJson;
  bar()->segment(1)->click();
  auto* tables = waitFor<TablePickerSheet>("TablePickerSheet");
  ASSERT_NE(tables, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tables->listKind() == QStringLiteral("empty"); }, 10000));
  EXPECT_EQ(tables->emptyText(), QStringLiteral("No open tables — type a number above."));
  tables->numberField()->setText(QStringLiteral("   "));
  tables->openButton()->click();
  EXPECT_TRUE(tables->isVisible());
  tables->numberField()->setText(QStringLiteral("  21 "));
  QTest::keyClick(tables->numberField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.tableNo == QStringLiteral("21"); }, 10000));
  EXPECT_EQ(check(QStringLiteral("21"))->cart, lines);
  EXPECT_EQ(registerCartJson, lines);

  // a number already open is refused by the switcher with the check's message
  SaleTypeCubit* holder = scope->read<SaleTypeCubit>();
  enterNewTable(QStringLiteral("21"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Table \"21\" is already in use. Pay or remove it first.")));
  EXPECT_EQ(holder->state().type, SaleType::toGo);

  // BILL on an empty check prints nothing
  waitTask(DiningTableRepository().openTable(QStringLiteral("30"), QStringLiteral("[]"), std::nullopt));
  bar()->segment(1)->click();
  tables = waitFor<TablePickerSheet>("TablePickerSheet");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tables->listKind() == QStringLiteral("list"); }, 10000));
  for (PickCard* card : tables->findChildren<PickCard*>())
    if (card->property("tableNo").toString() == QStringLiteral("30")) card->findChild<QPushButton*>(QStringLiteral("billButton"))->click();
  EXPECT_EQ(SnackBar::of(tables)->text(), QStringLiteral("Table 30 has no items yet"));
  tables->reject();
  settle();

  // the phone picker: a remembered caller fills in; symbols only are refused; a queued number too
  waitTask(RememberedCallerRepository().remember(QStringLiteral("Maria"), QStringLiteral("555-0177")));
  waitTask(PhoneOrderRepository().open(QStringLiteral("[]"), QStringLiteral("Lee"), QStringLiteral("555-0150")));
  bar()->segment(2)->click();
  auto* phones = waitFor<PhonePickerSheet>("PhonePickerSheet");
  ASSERT_NE(phones, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return phones->listKind() == QStringLiteral("list"); }, 10000));
  QTest::keyClicks(phones->phoneField(), QStringLiteral("(555) 0177"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return phones->nameField()->text() == QStringLiteral("Maria"); }, 10000));
  EXPECT_TRUE(phones->nameFilledIn());
  phones->phoneField()->setText(QStringLiteral("555-0178"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return phones->nameField()->text().isEmpty(); }, 10000));
  phones->nameField()->setText(QStringLiteral("Kim"));
  phones->phoneField()->setText(QStringLiteral("--()"));
  phones->startButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return phones->errorText() == QStringLiteral("Enter a phone number with digits"); }, 10000));
  EXPECT_EQ(phones->nameField()->text(), QStringLiteral("Kim"));  // a typed name survives
  phones->phoneField()->setText(QStringLiteral("555 0150"));
  phones->startButton()->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return phones->errorText() == QStringLiteral("Lee (555-0150) is already in the queue — tap their order below to resume it"); },
      10000));
  // a new caller with "Remember caller" ticked is remembered before the sheet closes
  phones->phoneField()->setText(QStringLiteral("555-0190"));
  phones->rememberBox()->setChecked(true);
  phones->startButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.customerName == QStringLiteral("Kim"); }, 10000));
  EXPECT_EQ(waitTask(RememberedCallerRepository().lookup(QStringLiteral("5550190")))->customerName, QStringLiteral("Kim"));
  // the check that was on the register was parked
  EXPECT_EQ(check(QStringLiteral("21"))->cart, lines);
}

}  // namespace
