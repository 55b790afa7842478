/*
 * Checks how product tiles are laid out and priced, which products open a dialog on a tap, and how
 * order lines and totals are worded. Most tests pass hand-built models to static functions and
 * compare what comes back. The last one follows a real cart: the repository adds a product, the
 * cart it returns is posted to the totals bloc, and the rows reading that bloc are checked once it
 * has caught up.
 */
#include "features/order/screen/order_part.h"
#include "features/product/screen/qm_product_part.h"
#include "features/product/screen/qm_product_search.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "register_support.h"

using namespace register_test;

namespace {

// A choice of 4 or 5 columns holds at 450 and 460 wide but drops to 3 at 449 and 440.
TEST(ProductGridTest, ColumnsAndRowHeights) {
  const struct {
    double width;
    int chosen;
    int columns;
  } cases[] = {{440, 5, 3}, {460, 5, 5}, {440, 3, 3}, {2000, 3, 3}, {449, 4, 3}, {450, 4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(QmProductPart::gridFor(c.width, c.chosen).columns, c.columns);
  }
  // Tile 100 wide: rows of 84 (75 would be too low); 200 wide: 150.
  auto g = QmProductPart::gridFor(100 * 3 + 2 * 0.005 * 301, 3);
  EXPECT_NEAR(g.tileWidth, 100, 1);
  EXPECT_EQ(g.rowHeight, 84);
  // Four gaps of 0.005 * 1000 = 5 leave 980 for five tiles, 196 each; three quarters of that is
  // 147, above the 84 minimum.
  g = QmProductPart::gridFor(1000, 5);
  EXPECT_NEAR(g.tileWidth, 196, 0.1);
  EXPECT_NEAR(g.rowHeight, 147, 0.1);
}

TEST(ProductGridTest, TapRulesOfTheGridAndTheSearch) {
  ProductModel plain;
  ProductModel shout = plain;
  // Spaces and capitals must not hide the "yes", and it opens the dialog from the grid only.
  shout.menuSplInstruction = QStringLiteral("  YES ");
  ProductModel unit = plain;
  unit.menuUnit = QStringLiteral("lb");
  ProductModel emptyUnit = plain;
  // A unit that is set but empty counts as no unit.
  emptyUnit.menuUnit = QString();
  ProductModel sized = plain;
  sized.productSizes = {ProductSize{}};
  ProductModel addons = plain;
  addons.productAddons = {ProductAddon{}};
  ProductModel absent = plain;
  absent.menuSplInstruction.reset();
  const struct {
    const char* name;
    const ProductModel& product;
    bool grid;
    bool search;
  } cases[] = {{"plain", plain, false, false},     {"yes in capitals", shout, true, false}, {"unit", unit, true, true},
               {"empty unit", emptyUnit, false, false}, {"sizes", sized, true, true},   {"add-ons", addons, true, true},
               {"no instruction", absent, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QmProductPart::opensDialog(c.product), c.grid);
    EXPECT_EQ(QmProductSearch::opensDialog(c.product), c.search);
  }
}

TEST(ProductTileTest, PriceText) {
  // The setting is shared by the whole process, so it is put back at the end for later tests.
  const CashDiscountConfig saved = CashDiscountConfigRepository::current;
  ProductModel p;
  p.menuPrice = 4.5;
  EXPECT_EQ(ProductViewStack::priceText(p), "$4.50");
  p.showItemPrice = 3;
  EXPECT_EQ(ProductViewStack::priceText(p), "$3.00");
  for (double price : {9.5, 12.0, 14.25}) {
    ProductSize s;
    s.menuSlicePrice = price;
    p.productSizes.append(s);
  }
  // Sizes win over showItemPrice, still 3 here, and only the first two of the three are listed.
  EXPECT_EQ(ProductViewStack::priceText(p), "$9.50\n$12.00");
  CashDiscountConfigRepository::current = CashDiscountConfig{true, false, 4, true};
  p.productSizes.clear();
  // With no sizes and a zero showItemPrice the text falls back to menuPrice: 4.50 plus 4% is 4.68.
  p.showItemPrice = 0;
  EXPECT_EQ(ProductViewStack::priceText(p), "$4.68");
  CashDiscountConfigRepository::current = saved;
}

TEST(OrderPanelTest, LineTitles) {
  CartItem line;
  line.name = QStringLiteral("Pizza");
  line.menuCode = QStringLiteral(" 12 ");
  line.sizeId = 5;
  line.sizeName = QStringLiteral("Large");
  EXPECT_EQ(GetCart::titleOf(line), "(12) Pizza (Large)");
  // A zero sizeId drops the size even though sizeName is still "Large".
  line.sizeId = 0;
  EXPECT_EQ(GetCart::titleOf(line), "(12) Pizza");
  line.menuCode = QStringLiteral("  ");
  EXPECT_EQ(GetCart::titleOf(line), "Pizza");
}

class TotalsRowsTest : public RegisterTest {};

TEST_F(TotalsRowsTest, TipDiscountTaxAndTotal) {
  auto* totals = scope->read<TotalCartBloc>();
  ProductModel tea;
  tea.id = 1;
  tea.menuName = QStringLiteral("Tea");
  tea.menuPrice = 20;
  tea.taxable = true;
  tea.tax = 8.875;
  AddToCartRepository repo;
  const QString cart = waitTask(repo.addToCart({}, QString(), QString(), tea, QStringLiteral("1"), std::nullopt)).cart;
  SubTotalPart rows(nullptr, totals);
  const auto labels = [&] {
    QStringList out;
    for (const auto& r : rows.rows()) out << r.label + QLatin1Char('=') + r.amount;
    return out;
  };
  // Before the bloc has a model the three fixed rows show zeros.
  EXPECT_EQ(labels(), (QStringList{"Subtotal=$0.00", "Tax=$0.00", "TOTAL=$0.00"}));
  totals->add(TotalCartPress{cart});
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model().has_value(); }, 10000));
  // 8.875% of 20.00 is 1.775, shown as 1.77.
  EXPECT_EQ(labels(), (QStringList{"Subtotal=$20.00", "Tax=$1.77", "TOTAL=$21.77"}));
  totals->add(ApplyDiscountEvent{12.5});
  totals->add(ApplyTipEvent{4.5, QStringLiteral("percent"), 15});
  // Events are handled after add returns, so wait until both the tip and the discount have added
  // their row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return labels().size() == 5; }, 10000)) << labels().join(", ").toStdString();
  const QStringList shown = labels();
  EXPECT_EQ(shown[2], "Tip (15%)=$4.50");
  // 12.5 is a percentage: 12.5% of 20.00 is 2.50.
  EXPECT_EQ(shown[3], "Discount (12%)=-$2.50");
  EXPECT_EQ(shown.last().left(6), "TOTAL=");
  totals->add(ApplyTipEvent{2, QStringLiteral("custom"), 0});
  // A custom tip replaces the earlier one, and its label carries no percentage.
  ASSERT_TRUE(QTest::qWaitFor([&] { return labels()[2] == "Tip=$2.00"; }, 10000));
}

}  // namespace
