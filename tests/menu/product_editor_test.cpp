/*
 * Drives the product form and the product list in real windows, by clicks and key presses, and
 * checks the widgets, the value the form would save and the bodies the fake server got. An editor
 * comes either from openEditor(), which goes through the route table and keeps the route's future
 * in `result`, or from embedded(), which builds the page at a chosen width with an optional
 * product. Both put a new navigator in `nav`, so a test that needs several deletes the old one
 * first. Saves, templates and dialogs finish on the event loop, so tests wait for the message from
 * snack() or another visible sign before they read results; timed steps need the fake clock moved.
 */
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/app_behaviours.h"
#include "product_screens_support.h"
#include "services/money.h"

namespace {

// The editor of the route "/add_product" in a navigator of the given size.
class ProductEditorTest : public ProductScreensTest {
 protected:
  // A home route goes in first, so the editor has a screen to return to when it closes. The
  // qobject_cast gives null when the route led to some other screen, which is why callers assert
  // the pointer before they use it.
  AddNewProductPage* openEditor(QSize size = {1280, 720}) {
    nav = new Navigator(&generateRoute);
    nav->resize(size);
    nav->push(PageRoute{RouteSettings{QStringLiteral("home"), {}}, [] { return new QWidget; }, true});
    result = nav->pushNamed(QStringLiteral("/add_product"));
    nav->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(nav));
    settleEvents();
    return qobject_cast<AddNewProductPage*>(nav->currentScreen());
  }
  // An editor embedded at `width`, as the product management screen hands it.
  AddNewProductPage* embedded(double width, std::optional<ProductModel> product = std::nullopt) {
    // The navigator takes whole pixels while the page gets `width` as a double; the layout test
    // relies on the page's own value.
    nav = new Navigator(&generateRoute);
    nav->resize(int(width), 720);
    // The page is made here and the route's builder just hands back this pointer, so the route can
    // be built once; a second build would return the same widget.
    auto* page = new AddNewProductPage(width, 710, std::move(product), [] {});
    nav->push(PageRoute{RouteSettings{QStringLiteral("editor"), {}}, [page] { return page; }, true});
    nav->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(nav));
    settleEvents();
    return page;
  }
  // A stored product that meets the special cases of loading: a unit the choice does not offer, a
  // lower-case "yes", an add-on count of 0 and a price that needs a thousands separator.
  static ProductModel productWithSizes() {
    ProductModel p;
    p.id = 31;
    p.maincateid = 3;
    p.menuName = QStringLiteral("Margherita");
    p.menuPrice = 1234.5;
    p.sizeoption = QStringLiteral("size");
    p.menuSplInstruction = QStringLiteral("yes");
    p.menuUnit = QStringLiteral("stone");
    ProductSize small;
    small.menuSliceName = QStringLiteral("Small");
    small.menuSlicePrice = 2;
    ProductSize large;
    large.menuSliceName = QStringLiteral("Large");
    large.menuSlicePrice = 3.5;
    p.productSizes = {small, large};
    ProductAddon cheese;
    cheese.menuaddonsAddonsname = QStringLiteral("Cheese");
    // A count of 0 stands for no limit typed: the form shows it as an empty maximum, not as "0".
    cheese.menuaddonsAddonscount = 0;
    Child extra;
    extra.menuaddonsAddonsname = QStringLiteral("Extra");
    extra.menuaddonsPrice = 1.5;
    cheese.childs = QList<Child>{extra};
    p.productAddons = {cheese};
    return ProductModel::make(p);
  }
  // Finishes when the route opened by openEditor() closes, with the value it closed with.
  // embedded() does not set it.
  QFuture<QVariant> result;
};

}  // namespace

TEST_F(ProductEditorTest, NewProductStartsWithTheDefaults) {
  AddNewProductPage* editor = openEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->priceType(), "Fixed Price");
  for (const QString& label : AddNewProductPage::others()) EXPECT_EQ(editor->flag(label), "Yes") << label.toStdString();
  for (const QString& label : AddNewProductPage::productTypes()) {
    EXPECT_EQ(editor->flag(label), "No");
    EXPECT_FALSE(editor->findChild<QCheckBox*>(QStringLiteral("type:") + label)->isChecked());
  }
  EXPECT_EQ(editor->unitField()->currentIndex(), -1);
  EXPECT_EQ(editor->categoryField()->currentIndex(), -1);
  EXPECT_FALSE(editor->categoryId());
  ASSERT_EQ(editor->addonGroups().size(), 1u);
  EXPECT_TRUE(AddNewProductPage::_isBlankAddonGroup(editor->addonGroups()[0]));
  // A form without add-ons still holds one blank group with one blank sub add-on, so there is a
  // row to type into at once.
  ASSERT_EQ(editor->addonGroups()[0].subs.size(), 1u);
  EXPECT_TRUE(editor->addonSection()->isVisible());
  EXPECT_EQ(editor->header()->findChild<QLabel*>(QStringLiteral("title"))->text(), "ADD NEW PRODUCT");
  // the category choice: one item per id, then the add item
  QStringList items;
  for (int i = 0; i < editor->categoryField()->count(); ++i) items << editor->categoryField()->itemText(i);
  EXPECT_EQ(items, QStringList({"Pizza", "Drinks", "Burgers", "Add New Category"}));
  // the code takes three characters at most
  type(editor->codeInput(), QStringLiteral("ABCD"));
  EXPECT_EQ(editor->codeInput()->text(), "ABC");
  // switching "Add on" off hides the groups and keeps them
  editor->findChild<QPushButton*>(QStringLiteral("no:Add on"))->click();
  EXPECT_EQ(editor->flag(QStringLiteral("Add on")), "No");
  EXPECT_FALSE(editor->addonSection()->isVisible());
  EXPECT_EQ(editor->addonGroups().size(), 1u);
  // The group is still in the form, but the value handed to the save carries no add-ons.
  EXPECT_TRUE(editor->press().addons.isEmpty());
}

TEST_F(ProductEditorTest, StandaloneEditorSavesOnceAndClosesAfterItsMessage) {
  AddNewProductPage* editor = openEditor();
  ASSERT_TRUE(editor);
  type(editor->nameInput(), QStringLiteral("Lemonade"));
  type(editor->priceInput(), QStringLiteral("350"));
  // Typed digits count as cents: 350 / 100 gives 3.50, so the tests type prices without a point.
  EXPECT_EQ(editor->priceInput()->text(), "3.50");
  choose(editor->categoryField(), QStringLiteral("Drinks"));
  editor->findChild<QCheckBox*>(QStringLiteral("type:Popular"))->click();
  editor->findChild<QPushButton*>(QStringLiteral("no:Taxable products"))->click();
  choose(editor->unitField(), QStringLiteral("oz - Ounce"));
  // The two clicks follow each other with no wait between them, so the second comes while the
  // first save is still under way. It must not post again; the check for one save below depends on
  // that.
  editor->header()->saveButton()->click();
  editor->header()->saveButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return snack() == "Product added successfully!"; }, 10000));
  ASSERT_EQ(saves().size(), 1);
  const nlohmann::ordered_json body = saves().front().json();
  EXPECT_EQ(body["menu_price"], "3.50");
  EXPECT_EQ(body["menu_popular_dish"], "Yes");
  EXPECT_EQ(body["menu_tax_able"], "No");
  // The choice reads "oz - Ounce", yet the body carries the short unit alone.
  EXPECT_EQ(body["menu_unit"], "oz");
  EXPECT_EQ(body["menu_addons"], "No");  // the blank group is left out
  EXPECT_EQ(body["mainaddons"], nlohmann::ordered_json::array());
  EXPECT_EQ(body["menu_size"], "[]");
  EXPECT_EQ(nav->currentScreen(), editor);
  // The editor stays open under its message until the fake clock has moved on by 3000 ms. It then
  // closes with true, which reaches the opener through the future of pushNamed().
  clock.advance(3000);
  settleEvents();
  ASSERT_TRUE(result.isFinished());
  EXPECT_EQ(result.result(), QVariant(true));
}

TEST_F(ProductEditorTest, LoadsAProductWithSizesAndKeepsWhatItCannotShow) {
  AddNewProductPage* editor = embedded(1000, productWithSizes());
  // The size option "size" is what selects Price Range; the fixed price is still loaded into its
  // field, though that field is hidden in this mode.
  EXPECT_EQ(editor->priceType(), "Price Range");
  EXPECT_EQ(editor->priceInput()->text(), "1,234.50");
  EXPECT_FALSE(editor->priceInput()->isVisible());
  // The sizes also live in one text, as name:price pairs joined by semicolons, with prices at two
  // decimals: 2 becomes 2.00 and 3.5 becomes 3.50.
  EXPECT_EQ(editor->sizesInput()->text(), "Small:2.00;Large:3.50");
  ASSERT_TRUE(editor->priceRange());
  ASSERT_EQ(editor->priceRange()->rowCount(), 2);
  EXPECT_EQ(editor->priceRange()->sizeEdit(1)->text(), "Large");
  EXPECT_EQ(editor->priceRange()->priceEdit(1)->text(), "3.50");
  // The flag keeps the product's own spelling, and the yes button is checked for it all the same.
  EXPECT_EQ(editor->flag(QStringLiteral("Product special instruction")), "yes");
  EXPECT_TRUE(editor->findChild<QPushButton*>(QStringLiteral("yes:Product special instruction"))->isChecked());
  // "stone" matches no item, so nothing is chosen, but press() still returns it. Without that,
  // opening and saving the product untouched would lose its unit.
  EXPECT_EQ(editor->unitField()->currentIndex(), -1);
  EXPECT_EQ(editor->press().unit, QStringLiteral("stone"));
  EXPECT_EQ(editor->press().sizeOption, "size");
  EXPECT_EQ(editor->press().id, 31);
  EXPECT_EQ(editor->categoryField()->currentText(), "Pizza");
  ASSERT_EQ(editor->addonGroups().size(), 1u);
  EXPECT_EQ(editor->addonGroups()[0].maxChoose, "");
  EXPECT_EQ(editor->addonGroups()[0].subs[0].price, "1.50");
  EXPECT_EQ(editor->header()->findChild<QLabel*>(QStringLiteral("title"))->text(), "EDIT PRODUCT");

  // going to a new product empties name, price and description; the rest stays
  editor->setInputs(1000, std::nullopt);
  EXPECT_EQ(editor->nameInput()->text(), "");
  EXPECT_EQ(editor->priceInput()->text(), "");
  EXPECT_EQ(editor->priceType(), "Fixed Price");
  EXPECT_EQ(editor->categoryId(), QStringLiteral("3"));
  EXPECT_EQ(editor->sizesInput()->text(), "Small:2.00;Large:3.50");
  EXPECT_EQ(editor->addonGroups().size(), 1u);
  // Besides the emptied fields, the price type went back to Fixed Price and the Cheese group gave
  // way to a blank one; category 3 and the sizes text are carried over to the new product.
  EXPECT_TRUE(AddNewProductPage::_isBlankAddonGroup(editor->addonGroups()[0]));
}

TEST_F(ProductEditorTest, SizesTextAndRowsFollowEachOther) {
  // A piece becomes a row when it has exactly one colon: "Small" has none and "a:b:c" has two, so
  // both give no row. A price that is empty or not a number reads as 0.00, and a name keeps its
  // spaces.
  const struct {
    const char* text;
    std::vector<PriceRangeWidget::Row> rows;
  } cases[] = {
      {"Small:2.00;Large:3.50", {{"Small", "2.00"}, {"Large", "3.50"}}},
      {"Small", {}},
      {"a:b:c", {}},
      {"Small:2.00;Large", {{"Small", "2.00"}}},
      {"x:abc;y:", {{"x", "0.00"}, {"y", "0.00"}}},
      {" Big :1,234.50", {{" Big ", "1,234.50"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(PriceRangeWidget::readRows(QString::fromLatin1(c.text)), c.rows) << c.text;

  AddNewProductPage* editor = embedded(1000);
  editor->findChild<QRadioButton*>(QStringLiteral("priceRange"))->click();
  // The widget exists while Price Range is chosen, so this pointer is good until the switch to a
  // fixed price; after that the test asks priceRange() again.
  PriceRangeWidget* sizes = editor->priceRange();
  ASSERT_TRUE(sizes);
  ASSERT_EQ(sizes->rowCount(), 1);  // one blank row, not yet in the text
  EXPECT_EQ(editor->sizesInput()->text(), "");
  type(sizes->priceEdit(0), QStringLiteral("5"));
  // The first edit brings the row into the text even without a name: 5 cents and an empty name
  // give ":0.05".
  EXPECT_EQ(editor->sizesInput()->text(), ":0.05");
  // an empty name fails the form check
  EXPECT_FALSE(editor->validateForm());
  sizes->findChild<QPushButton*>(QStringLiteral("removeSize"))->click();
  settleEvents();
  // Removing the last size leaves no row, unlike add-on groups, where a blank one takes the place
  // of the last.
  EXPECT_EQ(sizes->rowCount(), 0);
  EXPECT_EQ(editor->sizesInput()->text(), "");
  // back to a fixed price and again to sizes: the text lasts, the rows are made anew
  type(editor->sizesInput(), QStringLiteral("Cup:1.00"));
  editor->findChild<QRadioButton*>(QStringLiteral("fixedPrice"))->click();
  EXPECT_EQ(editor->priceRange(), nullptr);
  editor->findChild<QRadioButton*>(QStringLiteral("priceRange"))->click();
  ASSERT_TRUE(editor->priceRange());
  EXPECT_EQ(editor->priceRange()->rowCount(), 1);
  EXPECT_EQ(editor->priceRange()->sizeEdit(0)->text(), "Cup");
}

TEST_F(ProductEditorTest, AddonGroupsAndTemplates) {
  AddNewProductPage* editor = embedded(1280);
  // The template list arrives after the page is shown, so the choice cannot be used before this
  // wait ends.
  ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->templates().size() == 1; }, 5000));
  QPushButton* apply = editor->findChild<QPushButton*>(QStringLiteral("applyTemplate"));
  EXPECT_FALSE(apply->isEnabled());

  // nothing named: nothing to keep
  editor->findChild<QPushButton*>(QStringLiteral("saveTemplate"))->click();
  settleEvents();
  EXPECT_EQ(snack(), "Add at least one add-on group with a named sub add-on first");

  // removing the last sub add-on or group leaves a blank one
  editor->findChild<QPushButton*>(QStringLiteral("removeSub"))->click();
  settleEvents();
  ASSERT_EQ(editor->addonGroups().size(), 1u);
  EXPECT_EQ(editor->addonGroups()[0].subs.size(), 1u);
  editor->findChild<QPushButton*>(QStringLiteral("removeAddon"))->click();
  settleEvents();
  EXPECT_EQ(editor->addonGroups().size(), 1u);

  // a named group stays when a template is applied after it
  type(editor->findChild<QLineEdit*>(QStringLiteral("addonTitle")), QStringLiteral("Sauces"));
  type(editor->findChild<QLineEdit*>(QStringLiteral("addonMax")), QStringLiteral("03"));
  type(editor->findChild<QLineEdit*>(QStringLiteral("subName")), QStringLiteral(" Garlic "));
  type(editor->findChild<QLineEdit*>(QStringLiteral("subPrice")), QStringLiteral("75"));
  choose(editor->templateField(), QStringLiteral("Pizza extras"));
  EXPECT_TRUE(apply->isEnabled());
  apply->click();
  // The named group is kept and the template adds its own after it: 1 + 1 = 2. A group left blank
  // would not have been a reason to keep it.
  ASSERT_EQ(editor->addonGroups().size(), 2u);
  EXPECT_EQ(editor->addonGroups()[0].title, "Sauces");
  // _buildAddons() turns the typed text into model values: the maximum "03" becomes 3, " Garlic "
  // loses its spaces, and 75 typed as cents becomes 0.75.
  const QList<ProductAddon> built = editor->_buildAddons();
  EXPECT_EQ(built[0].menuaddonsAddonscount, 3);
  EXPECT_EQ(built[0].childs->front().menuaddonsAddonsname, "Garlic");
  EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("subPrice"))->text(), "0.75");
  EXPECT_EQ(editor->addonGroups()[0].subs[0].price, "0.75");
  EXPECT_DOUBLE_EQ(built[0].childs->front().menuaddonsPrice, 0.75);

  // saved as a template under a name: the server keeps it and the bar chooses it
  editor->findChild<QPushButton*>(QStringLiteral("saveTemplate"))->click();
  QDialog* dialog = nullptr;
  // The dialog opens on the event loop, so it is looked up by object name until it is there and
  // visible. The assignment inside the condition keeps it for the steps that follow.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = nav->findChild<QDialog*>(QStringLiteral("TemplateNameDialog"))) && dialog->isVisible(); }, 5000));
  QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("templateName")), QStringLiteral("  House  "));
  dialog->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return snack() == "Template saved"; }, 10000));
  ASSERT_EQ(templates->templates.size(), 2u);
  EXPECT_EQ(templates->templates[1]["name"], "House");
  // Both groups are stored, the typed Sauces and the one that came from the other template.
  EXPECT_EQ(templates->templates[1]["addons"].size(), 2u);
  // The new template is now the chosen one, so the delete below acts on it and leaves "Pizza
  // extras" alone.
  EXPECT_EQ(editor->templateField()->currentText(), "House");

  // deleted after the question: no choice left, Apply disabled
  editor->findChild<QPushButton*>(QStringLiteral("deleteTemplate"))->click();
  ASSERT_TRUE(answer("ConfirmDialog", true));
  ASSERT_TRUE(QTest::qWaitFor([this] { return snack() == "Template deleted"; }, 10000));
  EXPECT_EQ(templates->templates.size(), 1u);
  EXPECT_EQ(editor->templateField()->currentIndex(), -1);
  EXPECT_FALSE(apply->isEnabled());
}

TEST_F(ProductEditorTest, LayoutFollowsTheEditorWidth) {
  // Pairs on both sides of a limit: stacked ends between 499 and 500, and a third column starts at
  // 1107. The column count does not simply grow with the width: it is 2 at 499, while stacked, and
  // drops to 1 at 500.
  const struct {
    double width;
    bool stacked;
    int others;
  } cases[] = {{499, true, 2}, {500, false, 1}, {1106, false, 2}, {1107, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    AddNewProductPage* editor = embedded(c.width);
    EXPECT_EQ(editor->isStacked(), c.stacked);
    EXPECT_EQ(editor->othersColumns(), c.others);
    // The next pass overwrites `nav`, so this one is deleted here. The null keeps a dangling
    // pointer from staying in the fixture after the last pass.
    delete nav;
    nav = nullptr;
  }
}

TEST_F(ProductScreensTest, NarrowListOpensTheEditorOverIt) {
  ProductListScreen* screen = open({599, 720});
  ASSERT_TRUE(screen);
  // At 599 the list has the screen to itself and holds no editor; a tap pushes the editor as a
  // screen of its own.
  EXPECT_FALSE(screen->isWide());
  EXPECT_EQ(screen->editor(), nullptr);
  tapProduct(screen, 51);
  settleEvents();
  auto* editor = qobject_cast<AddNewProductPage*>(nav->currentScreen());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->nameInput()->text(), "Cheeseburger");
  // In a pushed editor the home button goes back one step, to the list. In the wide layout it
  // closes the list screen as well, as WideHomeClosesTheScreen checks.
  editor->header()->homeButton()->click();
  settleEvents();
  EXPECT_EQ(nav->currentScreen(), screen);
  screen->addProductButton()->click();
  settleEvents();
  editor = qobject_cast<AddNewProductPage*>(nav->currentScreen());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->nameInput()->text(), "");
  nav->pop();
  settleEvents();
  // the layout follows the window across 600 both ways
  nav->resize(1280, 720);
  settleEvents();
  EXPECT_TRUE(screen->isWide());
  EXPECT_TRUE(screen->editor() && screen->editor()->isVisible());
  nav->resize(599, 720);
  settleEvents();
  EXPECT_FALSE(screen->isWide());
  // Going narrow drops the embedded editor altogether, so an editor pointer taken in the wide
  // layout must not be used after a resize.
  EXPECT_EQ(screen->editor(), nullptr);
}

TEST_F(ProductScreensTest, WideHomeClosesTheScreen) {
  nav = new Navigator(&generateRoute);
  nav->resize(601, 720);
  // The home route lies under the list so that there is something left when the editor's home
  // button closes the list screen with the editor inside it.
  nav->push(PageRoute{RouteSettings{QStringLiteral("home"), {}}, [] { return new QWidget; }, true});
  nav->pushNamed(QStringLiteral("/product_list"));
  nav->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(nav));
  auto* screen = qobject_cast<ProductListScreen*>(nav->currentScreen());
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->isWide());
  ASSERT_TRUE(screen->editor());
  screen->editor()->header()->homeButton()->click();
  settleEvents();
  EXPECT_EQ(nav->routeNames(), QStringList({"home"}));
}

TEST_F(ProductScreensTest, SearchAndFoldingKeepTheirOwnSets) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  CategoryProductList* l = list(screen);
  // sections by name: Burgers, Drinks, Pizza
  EXPECT_LT(l->rowOfCategory(5), l->rowOfCategory(4));
  EXPECT_LT(l->rowOfCategory(4), l->rowOfCategory(3));
  EXPECT_EQ(l->model()->rowAt(l->rowOfCategory(3))->count, 2);

  l->toggle(3);  // folded outside the search
  // A negative row means the product or category is not shown at the moment, whether folded away
  // or filtered out.
  EXPECT_LT(l->rowOfProduct(31), 0);
  type(l->searchField(), QStringLiteral("PEPP"));
  EXPECT_EQ(l->query(), "pepp");
  EXPECT_LT(l->rowOfCategory(4), 0);  // no match: no section
  EXPECT_GE(l->rowOfProduct(32), 0);   // the search opens every matching category
  // During a search the count covers the matches: one of the two pizzas contains "pepp".
  EXPECT_EQ(l->model()->rowAt(l->rowOfCategory(3))->count, 1);
  // This fold belongs to the search and lasts until the query changes; the fold made before the
  // search is kept apart and comes back once the query is cleared.
  l->toggle(3);
  EXPECT_LT(l->rowOfProduct(32), 0);
  type(l->searchField(), QStringLiteral("pe"));
  EXPECT_GE(l->rowOfProduct(32), 0);  // a new query unfolds it again
  l->findChild<QToolButton*>(QStringLiteral("clearSearch"))->click();
  EXPECT_EQ(l->query(), "");
  EXPECT_GE(l->rowOfCategory(4), 0);
  EXPECT_LT(l->rowOfProduct(31), 0);  // the folding from before the search
}

// The wheel over the Unit choice while the form has the focus elsewhere scrolls the form; the
// choice turns on the wheel only once it has the focus.
TEST_F(ProductEditorTest, TheWheelOverAnUnfocusedChoiceScrollsTheForm) {
  AppBehaviours behaviours;  // what the program's root installs
  // A height of 420 makes the form taller than its viewport. Without room to scroll the test would
  // prove nothing, which the check on the bar's maximum guards.
  AddNewProductPage* editor = openEditor({1280, 420});
  ASSERT_NE(editor, nullptr);
  // A widget reports the focus only in an active window, so the window is activated before any
  // hasFocus() check.
  nav->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(nav));
  auto* scroll = editor->findChild<QScrollArea*>(QStringLiteral("editorScroll"));
  auto* unit = editor->findChild<QComboBox*>(QStringLiteral("unit"));
  ASSERT_TRUE(scroll && unit);
  EXPECT_NE(unit->focusPolicy(), Qt::WheelFocus);  // the wheel cannot take the focus on its way
  scroll->ensureWidgetVisible(unit);
  settleEvents();
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  editor->findChild<QLineEdit*>()->setFocus();
  ASSERT_FALSE(unit->hasFocus());
  const int choice = unit->currentIndex();
  // towards the end of the form while there is room, towards its top otherwise
  const int delta = bar->value() < bar->maximum() ? -120 : 120;
  // Sends one wheel step straight to the choice, with its position in the choice's own and in
  // screen coordinates. Qt counts 120 per usual notch; a negative value scrolls down.
  const auto turn = [&] {
    const QPointF at = QRectF(unit->rect()).center();
    QWheelEvent wheel(at, unit->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(unit, &wheel);
    settleEvents();
  };
  const int before = bar->value();
  turn();
  EXPECT_EQ(unit->currentIndex(), choice);
  EXPECT_NE(bar->value(), before);

  unit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return unit->hasFocus(); }, 2000));
  const int scrolled = bar->value();
  turn();
  EXPECT_NE(unit->currentIndex(), choice);
  // With the focus on the choice the step is used up there and does not reach the form as well.
  EXPECT_EQ(bar->value(), scrolled);
}
