#pragma once
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <initializer_list>
#include <utility>

#include "core/snack_bar.h"
#include "features/category/screen/qm_category_part.h"
#include "features/home/screen/qm_homepage.h"
#include "features/order/screen/check_out_part.h"
#include "features/order/screen/order_part.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/product/screen/qm_product_part.h"
#include "features/sale_type/screen/order_type_bar.h"
#include "features/sale_type/screen/phone_picker_sheet.h"
#include "features/sale_type/screen/table_picker_sheet.h"
#include "features/tables/models/cart_lines.h"
#include "features/tables/screen/split_bill_dialog.h"
#include "register_support.h"
#include "services/api_provider.h"
#include "support/fake_back_office/valor_terminal.h"
#include "support/card_sale_run.h"
#include "tables/order_table.h"

namespace register_test {

// The register screen on the program's database, worked as a cashier works it: tiles, the order
// types and their pickers, the payment screen (cash, or the card terminal) and the split dialog.
class RegisterSaleTest : public ProgramDatabaseTest {
 protected:
  // A first category, Drinks, of the given names and prices in that order (ids from 11, taxed).
  static void addDrinks(std::initializer_list<std::pair<const char*, double>> drinks) {
    AppDatabase& d = tdb();
    waitTask(d.into(d.categoryTable).insert(CategoryTableCompanion::insert({.maincateId = 1, .maincatename = QStringLiteral("Drinks"), .sortorder = 0})));
    qint64 i = 0;
    for (const auto& [name, price] : drinks) {
      waitTask(d.into(d.productTable)
                   .insert(ProductTableCompanion::insert({.id = 11 + i,
                                                          .maincateid = 1,
                                                          .maincatename = QStringLiteral("Drinks"),
                                                          .menuName = QString::fromLatin1(name),
                                                          .tax = 8.875,
                                                          .menuPrice = price,
                                                          .showItemPrice = price,
                                                          .taxable = true,
                                                          .sizes = QStringLiteral("[]"),
                                                          .sortorder = i})));
      ++i;
    }
  }
  // An untaxed plate in the first category, Drinks, at `sort` among its tiles.
  static void addUntaxedPlate(qint64 id, const char* name, double price, qint64 sort) {
    AppDatabase& d = tdb();
    waitTask(d.into(d.productTable)
                 .insert(ProductTableCompanion::insert({.id = id,
                                                        .maincateid = 1,
                                                        .maincatename = QStringLiteral("Drinks"),
                                                        .menuName = QString::fromLatin1(name),
                                                        .tax = 0,
                                                        .menuPrice = price,
                                                        .showItemPrice = price,
                                                        .taxable = false,
                                                        .sizes = QStringLiteral("[]"),
                                                        .sortorder = sort})));
  }
  QmHomeScreen* openRegister(QSize size = {1280, 720}) {
    home = show(new QmHomeScreen(nullptr, nullptr, &tdb()), size);
    return waitForMenu();
  }
  QmHomeScreen* waitForMenu() {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const auto& parts = home->categoryPart()->list()->parts();
          if (parts.empty()) return false;
          for (QmProductPart* p : parts)
            if (!p->isActive() || p->isLoading()) return false;
          return true;
        },
        10000));
    return home;
  }
  // A tap on the tile of `index` in the first category: the drinks in the order addDrinks got them.
  void tapDrink(int index) {
    QmProductPart* drinks = home->categoryPart()->list()->parts().at(0);
    const int before = home->orderPart()->cartList()->lineCount();
    const QString cart = registerCartJson;
    QTest::mouseClick(drinks, Qt::LeftButton, {}, drinks->tileRect(index).center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson != cart && home->orderPart()->cartList()->lineCount() >= before; }, 10000));
  }
  OrderTypeBar* bar() const { return home->categoryPart()->findChild<OrderTypeBar*>(); }
  CheckOutPart* actions() const { return home->orderPart()->checkOut(); }
  void press(const QString& label) {
    ButtonPayment* b = actions()->button(label);
    ASSERT_NE(b, nullptr) << label.toStdString() << " not in " << actions()->labels().join(',').toStdString();
    b->click();
  }
  // The visible dialog of type T named `name`, waited for.
  template <class T = QWidget>
  T* waitFor(const char* name) {
    T* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (T* w : window->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisible()) found = w;
          return found != nullptr;
        },
        10000);
    return found;
  }
  QString snack() const {
    SnackBar* s = SnackBar::of(window);
    return s && s->isVisible() ? s->text() : QString();
  }
  bool waitSnack(const QString& text) { return QTest::qWaitFor([&] { return snack() == text; }, 10000); }

  // Types a new table number on the table picker and presses Open, whatever the answer.
  void enterNewTable(const QString& number) {
    bar()->segment(1)->click();
    auto* sheet = waitFor<TablePickerSheet>("TablePickerSheet");
    ASSERT_NE(sheet, nullptr);
    sheet->numberField()->setText(number);
    sheet->openButton()->click();
  }
  // Opens table `number` as a new check and waits until the register holds it.
  void pickNewTable(const QString& number) {
    ASSERT_NO_FATAL_FAILURE(enterNewTable(number));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.tableNo == number && SaleTypeCubit::current.diningCheckId; }, 10000));
  }
  // Starts a phone order for a new caller and waits until the register holds it.
  void pickNewCaller(const QString& phone, const QString& name) {
    bar()->segment(2)->click();
    auto* sheet = waitFor<PhonePickerSheet>("PhonePickerSheet");
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->phoneField(), phone);
    sheet->nameField()->setText(name);
    sheet->startButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.phoneOrderId.has_value(); }, 10000));
  }
  // The open check or phone order card showing `text` in the sheet, if it lists one.
  static PickCard* cardShowing(QWidget* sheet, const QString& text) {
    for (PickCard* card : sheet->findChildren<PickCard*>())
      for (QLabel* l : card->findChildren<QLabel*>())
        if (l->text() == text) return card;
    return nullptr;
  }
  // Taps the open check or phone order card showing `text` in the open sheet.
  void tapCard(QWidget* sheet, const QString& text) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->findChildren<PickCard*>().isEmpty(); }, 10000));
    PickCard* card = cardShowing(sheet, text);
    ASSERT_NE(card, nullptr) << "no card " << text.toStdString();
    QTest::mouseClick(card, Qt::LeftButton);
  }
  // Taps the open check of `table` on the table picker; the caller waits for what it expects.
  void chooseTable(const QString& table) {
    bar()->segment(1)->click();
    auto* sheet = waitFor<TablePickerSheet>("TablePickerSheet");
    ASSERT_NE(sheet, nullptr);
    tapCard(sheet, QStringLiteral("Table ") + table);
  }
  // Taps the held phone order of `name` on the phone picker; the caller waits for what it expects.
  void chooseCaller(const QString& name) {
    bar()->segment(2)->click();
    auto* sheet = waitFor<PhonePickerSheet>("PhonePickerSheet");
    ASSERT_NE(sheet, nullptr);
    tapCard(sheet, name);
  }
  // Resumes the open check of `table` from the table picker.
  void resumeTable(const QString& table) {
    ASSERT_NO_FATAL_FAILURE(chooseTable(table));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.tableNo == table; }, 10000));
    settle(20);
  }
  void resumeCaller(const QString& name) {
    ASSERT_NO_FATAL_FAILURE(chooseCaller(name));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::phone && SaleTypeCubit::current.customerName == name; }, 10000));
    settle(20);
  }

  TotalCartBloc* totals() const { return scope->read<TotalCartBloc>(); }
  // The register's totals once they are reckoned for the cart it holds.
  std::optional<TotalCartModel> settledTotals() {
    (void)QTest::qWaitFor([&] { return totals()->model() && totals()->runningHandlers() == 0; }, 10000);
    settle(20);
    (void)QTest::qWaitFor([&] { return totals()->runningHandlers() == 0; }, 10000);
    return totals()->model();
  }
  std::vector<OrderTableData> orders() { return waitTask(tdb().select(tdb().orderTable).orderBy({tdb().orderTable.id.asc()}).get()); }

  PopUpPayment* payment() { return waitFor<PopUpPayment>("PopUpPayment"); }
  // Pays the payment screen in exact cash; it stays open, showing DONE.
  void payCash(PopUpPayment* screen) {
    ASSERT_NE(screen, nullptr);
    auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exact && exact->isVisible() && screen->dueOfTender() > 0; }, 10000));
    exact->click();
    screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid(); }, 10000));
  }
  // Sends the amount due to the card terminal and follows its polls until the sale is over,
  // whatever its outcome.
  void chargeCard(PopUpPayment* screen) {
    ASSERT_NE(screen, nullptr);
    screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
    auto* valor = screen->findChild<QPushButton*>(QStringLiteral("valorPay"));
    ASSERT_NE(valor, nullptr);
    valor->click();
    ValorCloudBloc* bloc = screen->valorBloc();
    (void)QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
    runCardSale(clock, bloc);
  }
  // Charges the open payment screen by card on a back office that holds the start without an
  // answer: the screen gives up on it, the sale kept as one that may still charge; the screen is
  // then closed.
  void cardStartUnansweredAndClose(QPointer<PopUpPayment> screen) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen && !screen->busy() && screen->dueOfTender() > 0; }, 10000));
    screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
    server.hold(QStringLiteral("valor/sale"));
    const int parked = server.parkedCount(QStringLiteral("valor/sale"));
    screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale")) == parked + 1; }, 10000));
    clock.advance(ApiProvider::kSilenceTimeoutMs + 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->valorBloc()->saleLive() && !screen->busy(); }, 10000));
    ASSERT_TRUE(std::holds_alternative<ValorSaleUnanswered>(screen->valorBloc()->state()));
    screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
  }
  void payCard(PopUpPayment* screen) {
    ASSERT_NO_FATAL_FAILURE(chargeCard(screen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid(); }, 10000));
  }
  // Closes a paid payment screen with DONE.
  void done(PopUpPayment* screen) {
    QPointer<PopUpPayment> s = screen;
    clock.advance(1000);  // a tap of its own, not the second half of a double tap on Pay Now
    screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
    // gone, not only hidden: the register has taken the result and is ready for the next tap
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s; }, 10000));
  }

  QStringList lineKeys() {
    QStringList keys;
    for (const CartLineView& l : decodeCartLines(registerCartJson)) keys << l.key;
    return keys;
  }
  // Moves `units` of line `key` onto the selected check of the open split dialog.
  void take(SplitBillDialog* dialog, const QString& key, int units) {
    for (int i = 0; i < units; ++i) {
      auto* row = dialog->findChild<QAbstractButton*>(QStringLiteral("table:") + key);
      ASSERT_NE(row, nullptr) << key.toStdString();
      row->click();
    }
  }
  // PAY, then Split on the payment screen: the split dialog once it has loaded the check.
  SplitBillDialog* openSplit() {
    press(QStringLiteral("PAY"));
    PopUpPayment* screen = payment();
    EXPECT_NE(screen, nullptr);
    if (!screen) return nullptr;
    auto* split = screen->findChild<QPushButton*>(QStringLiteral("tender_split"));
    EXPECT_NE(split, nullptr);
    if (!split) return nullptr;
    split->click();
    auto* dialog = waitFor<SplitBillDialog>("SplitBillDialog");
    EXPECT_TRUE(dialog && QTest::qWaitFor([&] { return dialog->isLoaded(); }, 10000));
    return dialog;
  }

  ValorTerminal terminal{server};
  QmHomeScreen* home = nullptr;
};
}  // namespace register_test
