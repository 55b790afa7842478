#include <QCheckBox>
#include <QPushButton>

#include "features/dailog_subcategory/screen/detail_product.h"
#include "features/dailog_subcategory/screen/menu_selection_widgets.h"
#include "features/home/screen/qm_discount_dialog.h"
#include "features/home/service/register_cart_write_through.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/models/cart_item.h"
#include "features/order/repository/card_sale_recorder.h"
#include "features/order/service/check_discard.h"
#include "features/order/service/late_card_sales.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/tables/repository/dining_table_repository.h"
#include "register_sale_support.h"
#include "services/money.h"

using namespace register_test;

// A line a card sale without a final status was asked for stays as it was asked: its size, its
// add-ons and its price, on a to-go cart, a table's check or a part of it. An edit of it is put
// back with the reason a removal gets, the same product rung again is a line of its own, and the
// late approval lets go of that line as it was asked and of nothing else.
namespace asked_lines_test {

using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

// Juice 4.00 (Regular; Large 6.00), Melt 3.00 with Extra cheese 1.00: 4.35 each with their tax.
ProductModel juice(double regular = 4.0) {
  ProductModel p;
  p.id = 13;
  p.maincateid = 1;
  p.maincatename = QStringLiteral("Drinks");
  p.menuName = QStringLiteral("Juice");
  p.menuPrice = regular;
  p.showItemPrice = regular;
  p.tax = 8.875;
  p.taxable = true;
  ProductSize small;
  small.menuSliceId = QStringLiteral("1");
  small.menuSliceName = QStringLiteral("Regular");
  small.menuSlicePrice = regular;
  ProductSize large;
  large.menuSliceId = QStringLiteral("2");
  large.menuSliceName = QStringLiteral("Large");
  large.menuSlicePrice = 6.0;
  p.productSizes = {small, large};
  return p;
}
ProductModel melt() {
  ProductModel p;
  p.id = 15;
  p.maincateid = 1;
  p.maincatename = QStringLiteral("Drinks");
  p.menuName = QStringLiteral("Melt");
  p.menuPrice = 3.0;
  p.showItemPrice = 3.0;
  p.tax = 8.875;
  p.taxable = true;
  Child cheese;
  cheese.menuaddonsId = 501;
  cheese.menuaddonsAddonsname = QStringLiteral("Extra cheese");
  cheese.menuaddonsPrice = 1.0;
  cheese.menuaddonsAddonscount = 1;
  ProductAddon extras;
  extras.menuaddonsAddonsname = QStringLiteral("Extras");
  extras.menuaddonsId = 50;
  extras.childs = QList<Child>{cheese};
  p.productAddons = {extras};
  return p;
}

// What a line was asked as: everything but its quantity.
struct AskedAs {
  QString key;
  QString name;
  double price = 0;
  qint64 sizeId = 0;
  QString addons;
  double unit = 0;
  QString note;
  static AskedAs of(const CartItem& l) {
    return {l.cartKey, l.name, l.price, l.sizeId, l.addonSignature(), l.price + l.addonsUnitTotal(), l.instruction};
  }
  bool operator==(const AskedAs&) const = default;
};

class AskedLinesTest : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}});
  }
  void TearDown() override {
    server.release(QStringLiteral("valor/sale"));
    for (DetailProduct* d : window ? window->findChildren<DetailProduct*>() : QList<DetailProduct*>()) delete d;
    settle(20);
    RegisterSaleTest::TearDown();
  }
  QList<CartItem> lines() { return readCartText(registerCartJson); }

  // The product put in the cart through its dialog, as a cashier does: Melt with its cheese ticked.
  void ring(const ProductModel& product) {
    const QString before = registerCartJson;
    QPointer<DetailProduct> dialog = DetailProduct::openForProduct(window, product, 1);
    ASSERT_TRUE(dialog);
    if (product.id == 15) {
      for (ChildCard* card : dialog->findChildren<ChildCard*>()) card->checkBox()->setChecked(true);
    }
    dialog->mainButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson != before && (!dialog || !dialog->isVisible()); }, 10000));
    delete dialog.data();
    ASSERT_TRUE(settledTotals());
  }
  // PAY, card; the terminal keeps the sale past the screen's wait (it approves once told to); the
  // screen is closed. The terminal's id of the sale.
  QString askAndGiveUp(std::optional<double> approved = std::nullopt) {
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    EXPECT_TRUE(screen && QTest::qWaitFor([&] { return screen && !screen->busy() && screen->dueOfTender() > 0; }, 10000));
    if (!screen) return QString();
    screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
    Plan plan{.outcome = Outcome::never, .ignoreCancel = true};
    plan.approvedAmount = approved;
    terminal.queue(plan);
    screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
    ValorCloudBloc* bloc = screen->valorBloc();
    (void)QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
    runCardSale(clock, bloc);
    EXPECT_TRUE(std::holds_alternative<ValorSaleTimeout>(bloc->state()));
    screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
    return terminal.sales().isEmpty() ? QString() : terminal.sales().back().reqTxnId;
  }
  void approveLate(const QString& id) {
    terminal.finish(id, Outcome::approve);
    waitTask(CardSaleRecorder::settleAtLaunch());
    EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
  }
  // The line of `name` opened on its dialog, changed by `change`, and sent with "Update cart".
  void editLine(const QString& name, const std::function<void(DetailProduct*)>& change) {
    const QList<CartItem> now = lines();
    const auto line = std::find_if(now.begin(), now.end(), [&](const CartItem& l) { return l.name == name; });
    ASSERT_NE(line, now.end());
    QPointer<DetailProduct> dialog = DetailProduct::openForLine(window, *line);
    ASSERT_TRUE(dialog);
    change(dialog);
    dialog->mainButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 10000));
    delete dialog.data();
  }
  // Table 7 with the product; `part`: and a Tea, split, the product a check of its own, paid by card.
  void tableOf(const ProductModel& product, bool part) {
    pickNewTable(QStringLiteral("7"));
    ASSERT_NO_FATAL_FAILURE(ring(product));
    if (part) ASSERT_NO_FATAL_FAILURE(tapDrink(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7")))->cart == registerCartJson; }, 10000));
    if (!part) return;
    const QStringList keys = lineKeys();
    SplitBillDialog* dialog = openSplit();
    ASSERT_NE(dialog, nullptr);
    take(dialog, keys.at(0), 1);
    dialog->findChild<QPushButton*>(QStringLiteral("addCheck"))->click();
    take(dialog, keys.at(1), 1);
    dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 1"))->click();
    dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeSubCheck.has_value(); }, 10000));
  }
};

// The ways an asked line could change, on each kind of cart.
struct EditCase {
  const char* name;
  enum { toGo, table, part } cart;
  enum { resize, untick, raise, sameAgain, repriced, renote } edit;
  bool unanswered = false;  // the start got no answer: only the cashier ends it, no approval is found
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
class AskedLineEditTest : public AskedLinesTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(AskedLineEditTest, AnAskedLineStaysAsAskedAndItsLateApprovalLetsGoOfItAlone) {
  const EditCase c = GetParam();
  ProductModel product = c.edit == EditCase::untick ? melt() : juice();
  if (c.edit == EditCase::renote) product.menuSplInstruction = QStringLiteral("yes");
  openRegister();
  if (c.cart == EditCase::toGo) ASSERT_NO_FATAL_FAILURE(ring(product));
  else ASSERT_NO_FATAL_FAILURE(tableOf(product, c.cart == EditCase::part));
  // the part's screen is open already; askAndGiveUp presses PAY itself
  QString late;
  if (c.cart == EditCase::part) {
    QPointer<PopUpPayment> screen = payment();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->dueOfTender() > 0; }, 10000));
    screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
    terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
    screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
    (void)QTest::qWaitFor([&] { return screen->valorBloc()->saleLive() || !screen->busy(); }, 10000);
    runCardSale(clock, screen->valorBloc());
    screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen && !activeSubCheck; }, 10000));
    late = terminal.sales().back().reqTxnId;
  } else if (c.unanswered) {
    press(QStringLiteral("PAY"));
    ASSERT_NO_FATAL_FAILURE(cardStartUnansweredAndClose(payment()));
  } else {
    late = askAndGiveUp();
  }
  if (!c.unanswered) {
    ASSERT_FALSE(late.isEmpty());
    ASSERT_EQ(terminal.sales().back().amount, 4.35);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lines().isEmpty() && lines().front().name == product.menuName; }, 10000));
  const AskedAs asked = AskedAs::of(lines().front());
  const qint64 askedUnits = lines().front().quantity;

  bool refused = true;
  switch (c.edit) {
    case EditCase::resize:
      ASSERT_NO_FATAL_FAILURE(editLine(product.menuName, [](DetailProduct* d) { d->sizes()->choose(1); }));  // Large 6.00
      break;
    case EditCase::untick:
      ASSERT_NO_FATAL_FAILURE(editLine(product.menuName, [](DetailProduct* d) {
        for (ChildCard* card : d->findChildren<ChildCard*>()) card->checkBox()->setChecked(false);
      }));
      break;
    case EditCase::raise:
      ASSERT_NO_FATAL_FAILURE(editLine(product.menuName, [](DetailProduct* d) {
        d->sizes()->choose(1);
        d->quantityStepper()->setValue(2);
      }));
      break;
    case EditCase::renote:
      ASSERT_NO_FATAL_FAILURE(editLine(product.menuName, [](DetailProduct* d) { d->noteField()->setPlainText(QStringLiteral("no ice")); }));
      break;
    case EditCase::sameAgain:
      ASSERT_NO_FATAL_FAILURE(ring(product));
      refused = c.cart != EditCase::toGo;  // a table's check takes nothing while its sale may charge
      break;
    case EditCase::repriced:
      ASSERT_NO_FATAL_FAILURE(ring(juice(5.0)));  // the menu's price after a Sync
      refused = c.cart != EditCase::toGo;
      break;
  }
  if (refused)
    EXPECT_TRUE(waitSnack(c.unanswered ? CheckDiscard::kRegisterUnanswered : CheckDiscard::kRegisterOnTerminal)) << snack().toStdString();
  waitTask(RegisterCartWriteThrough::allWritten());
  // the asked line is on the register as it was asked, and the check holds what the register does
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lines().isEmpty() && AskedAs::of(lines().front()) == asked && lines().front().quantity == askedUnits; }, 10000))
      << registerCartJson.toStdString();
  settle(30);
  EXPECT_TRUE(AskedAs::of(lines().front()) == asked) << registerCartJson.toStdString();
  if (c.unanswered) return;
  const std::optional<TotalCartModel> before = settledTotals();
  ASSERT_TRUE(before);
  // what was added since: on a to-go cart, the same product as a line of its own
  double addedDue = c.cart == EditCase::part ? 2.72 : 0;  // the table's Tea, the other check
  if (!refused) {
    ASSERT_EQ(lines().size(), 2) << registerCartJson.toStdString();
    EXPECT_EQ(lines().at(1).quantity, 1);
    addedDue = c.edit == EditCase::repriced ? 5.44 : 4.35;
  }

  approveLate(late);
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].total, 4.35);
  EXPECT_EQ(rows[0].paid, 4.35);
  const QList<CartItem> order = readCartText(rows[0].order);
  ASSERT_EQ(order.size(), 1);
  EXPECT_TRUE(AskedAs::of(order.front()) == asked);
  // the register lets go of the asked line alone: what was added since is all it still asks for
  if (addedDue == 0) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return TotalCartBloc::isEmptyCart(registerCartJson); }, 10000)) << registerCartJson.toStdString();
  } else {
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1 && !(AskedAs::of(lines().front()) == asked); }, 10000))
        << registerCartJson.toStdString();
    const std::optional<TotalCartModel> rest = settledTotals();
    ASSERT_TRUE(rest);
    EXPECT_EQ(toPrecision(rest->toPay(), 2), addedDue);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AskedLineEditTest,
    ::testing::Values(EditCase{"ToGoResized", EditCase::toGo, EditCase::resize},
                      EditCase{"ToGoResizedStartUnanswered", EditCase::toGo, EditCase::resize, true},
                      EditCase{"ToGoAddOnUntickedStartUnanswered", EditCase::toGo, EditCase::untick, true},
                      EditCase{"ToGoAddOnUnticked", EditCase::toGo, EditCase::untick},
                      EditCase{"ToGoResizedAndRaised", EditCase::toGo, EditCase::raise},
                      EditCase{"ToGoNoteWritten", EditCase::toGo, EditCase::renote},
                      EditCase{"TableNoteWritten", EditCase::table, EditCase::renote},
                      EditCase{"ToGoSameProductAgain", EditCase::toGo, EditCase::sameAgain},
                      EditCase{"ToGoRepricedProductAgain", EditCase::toGo, EditCase::repriced},
                      EditCase{"TableResized", EditCase::table, EditCase::resize},
                      EditCase{"TableAddOnUnticked", EditCase::table, EditCase::untick},
                      EditCase{"PartResized", EditCase::part, EditCase::resize},
                      EditCase{"PartAddOnUnticked", EditCase::part, EditCase::untick}),
    [](const auto& info) { return std::string(info.param.name); });

// An edit that reached the cart before the hold put it back (or was made by an earlier version):
// the late approval lets go of the line it paid as it was asked; a line of the same key that is
// another size or price stays due.
TEST_F(AskedLinesTest, ALateApprovalLetsGoOfNoLineThatIsNotAsItWasAsked) {
  openRegister();
  ASSERT_NO_FATAL_FAILURE(ring(juice()));
  const QString askedCart = registerCartJson;
  QList<CartItem> edited = lines();
  edited[0].price = 6.0;
  edited[0].sizeId = 2;
  edited[0].sizeName = QStringLiteral("Large");
  edited[0].recomputeSubtotal();
  registerCartJson = writeCartText(edited);

  CardSaleContext context;
  context.cart = askedCart;
  context.cartId = registerCartId();
  CardSale sale{.reqTxnId = QStringLiteral("pos-asked"), .amount = 4.35, .context = context.toJson()};
  const CardSaleRecorder::Recorded recorded{sale, CheckoutModel{QStringLiteral("1"), QString(), std::nullopt, std::nullopt}};
  ASSERT_TRUE(LateCardSales::paidWhole(SaleSource::current(), askedCart, registerCartId(), recorded));
  EXPECT_FALSE(LateCardSales::paidWhole(SaleSource::current(), registerCartJson, registerCartId(), recorded))
      << "a Large Juice taken for paid by the approval of a Regular one";
  const QString large = registerCartJson;
  LateCardSales::takeRest(SaleSource::current(), recorded, LateCardSales::RegisterHolders::app());
  EXPECT_EQ(registerCartJson, large) << "the approval let go of a line it did not pay as it is";
}

// To Go tapped while the register's last change is still on its way to the table's check: the
// check is parked once that change is written or refused. A Tea rung while the check's card sale
// may still charge is refused, and the park does not slip it into the check behind the refusal.
TEST_F(AskedLinesTest, ASwitchRightAfterAChangeParksTheCheckOnceTheChangeIsDone) {
  openRegister();
  ASSERT_NO_FATAL_FAILURE(tableOf(juice(), false));
  const QString late = askAndGiveUp();
  ASSERT_FALSE(late.isEmpty());
  const std::optional<qint64> checkId = SaleTypeCubit::current.diningCheckId;
  ASSERT_TRUE(checkId);
  const QString asked = waitTask(DiningTableRepository().getById(*checkId))->cart;
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson == asked; }, 10000));

  // To Go tapped as soon as the Tea's change is on its way to the check
  AppScope* scope = AppScope::instance();
  QObject tap;
  bool tapped = false;
  const auto tapToGo = [&] {
    if (tapped || RegisterCartWriteThrough::writing() == 0) return;
    tapped = true;
    bar()->segment(0)->click();
  };
  QObject::connect(scope->read<CartExistsBloc>(), &StateHolder::stateChanged, &tap, tapToGo);
  QObject::connect(scope->read<GetCartBloc>(), &StateHolder::stateChanged, &tap, tapToGo);
  QmProductPart* drinks = home->categoryPart()->list()->parts().at(0);
  QTest::mouseClick(drinks, Qt::LeftButton, {}, drinks->tileRect(0).center().toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tapped && SaleTypeCubit::current.type == SaleType::toGo; }, 10000));
  // when the switch has ended the check is as it was asked: nothing left for a kill to lose
  EXPECT_EQ(waitTask(DiningTableRepository().getById(*checkId))->cart.toStdString(), asked.toStdString()) << "the park wrote a change the check refused";
  waitTask(RegisterCartWriteThrough::allWritten());
  settle(30);
  EXPECT_EQ(waitTask(DiningTableRepository().getById(*checkId))->cart.toStdString(), asked.toStdString());
  EXPECT_TRUE(TotalCartBloc::isEmptyCart(registerCartJson)) << registerCartJson.toStdString();

  // the approval pays the check it was asked for, once
  approveLate(late);
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].total, 4.35);
  EXPECT_EQ(rows[0].paid, 4.35);
  EXPECT_EQ(terminal.charges(), 1);
}

// The order's discount is part of what the asked lines are sold at: while their card sale may
// still charge, a discount is refused with the reason a removal gets, and the register goes on
// asking for what the terminal was asked. The approval then leaves due only what was rung since,
// at the price the register showed for it.
class AskedDiscountTest : public AskedLinesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AskedDiscountTest, ADiscountIsRefusedWhileTheAskedLinesMayStillBeCharged) {
  const bool table = GetParam();
  openRegister();
  if (table) ASSERT_NO_FATAL_FAILURE(tableOf(juice(), false));
  else ASSERT_NO_FATAL_FAILURE(ring(juice()));
  const QString late = askAndGiveUp();
  ASSERT_FALSE(late.isEmpty());
  ASSERT_EQ(terminal.sales().back().amount, 4.35);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lines().isEmpty(); }, 10000));
  if (!table) ASSERT_NO_FATAL_FAILURE(tapDrink(0));  // a Tea rung since: 2.72
  ASSERT_TRUE(settledTotals());

  QPointer<QmDiscountDialog> d = QmDiscountDialog::openOn(window);
  ASSERT_NE(d, nullptr);
  d->select(50);
  d->applyButton()->click();
  EXPECT_TRUE(waitSnack(CheckDiscard::kRegisterOnTerminal)) << snack().toStdString();
  settle(30);
  const std::optional<TotalCartModel> shown = settledTotals();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->discountPercent, 0.0) << "the register shows a discount on lines the terminal was asked for at full price";
  EXPECT_EQ(toPrecision(shown->toPay(), 2), table ? 4.35 : 7.07);

  approveLate(late);
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].total, 4.35);
  if (table) return;
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1 && lines().front().name == QLatin1String("Tea"); }, 10000))
      << registerCartJson.toStdString();
  const std::optional<TotalCartModel> rest = settledTotals();
  ASSERT_TRUE(rest);
  EXPECT_EQ(toPrecision(rest->toPay(), 2), 2.72);
}

INSTANTIATE_TEST_SUITE_P(Carts, AskedDiscountTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Table" : "ToGo"); });

}  // namespace asked_lines_test
