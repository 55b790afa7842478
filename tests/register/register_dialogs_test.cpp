/*
 * Opens the register's dialogs on a shown window, works their buttons, fields and steppers, and
 * checks the prices shown, the cart lines written and the rows held in the database. Most
 * scenarios run the same way: a cart or product is prepared, a dialog is opened, its widgets are
 * driven, and the outcome is read back from registerCartJson, the totals bloc or the held-cart
 * table. Because dialogs close and carts are written through the event loop, a result is polled
 * for before it is read. The cart texts, the blocs in scope, the database and the static
 * cash-discount configuration are shared state, so the fixture sets up a known start for each
 * case. The held-cart cases build on the same fixture and add helpers that fill the register and
 * open the list once it has loaded.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "core/snack_bar.h"
#include "features/cart_exists/bloc/register_cart_loader.h"
#include "features/dailog_subcategory/bloc/add_to_cart_bloc.h"
#include "features/dailog_subcategory/screen/detail_product.h"
#include "features/dailog_subcategory/screen/menu_selection_widgets.h"
#include "features/holded_cart/bloc/holded_cart_bloc.h"
#include "features/holded_cart/screen/pop_up_holded_carts.h"
#include "features/home/screen/qm_custom_item.h"
#include "features/home/screen/qm_discount_dialog.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "register_support.h"
#include "services/money.h"

using namespace register_test;

namespace {

// The count and the checked flag are set separately, so a choice can be checked with a count of 0,
// a state that must be treated as one of it.
Child choice(qint64 id, const char* name, double price, qint64 count = 0, bool checked = false) {
  Child c;
  c.menuaddonsId = id;
  c.menuaddonsAddonsname = QString::fromUtf8(name);
  c.menuaddonsPrice = price;
  c.menuaddonsAddonscount = count;
  c.isChecked = checked;
  return c;
}
// The limit goes into menuaddonsAddonscount, the same field name that holds the chosen count in a
// Child. On a group, 0 means no limit.
ProductAddon group(qint64 id, const char* name, qint64 limit, QList<Child> childs) {
  ProductAddon g;
  g.menuaddonsId = id;
  g.menuaddonsAddonsname = QString::fromUtf8(name);
  g.menuaddonsAddonscount = limit;
  g.childs = std::move(childs);
  return g;
}
ProductSize size(const char* id, const char* name, double price) {
  ProductSize s;
  s.menuSliceId = QString::fromUtf8(id);
  s.menuSliceName = QString::fromUtf8(name);
  s.menuSlicePrice = price;
  return s;
}

// Adds to the base fixture what the dialogs need: their two blocs, a visible parent window and
// helpers that wait for asynchronous results. It also resets the cash-discount configuration
// around each case.
class RegisterDialogsTest : public RegisterTest {
 protected:
  void SetUp() override {
    // The base runs first because db and scope, used right below, are not created here.
    RegisterTest::SetUp();
    // This is a static value and outlives a single case, so it is reset here and again in
    // TearDown. Left switched on, it would raise the prices that later cases compare.
    CashDiscountConfigRepository::current = CashDiscountConfig{};
    // A plain pointer is captured by value because the lazy factory runs later, when this
    // function's locals are gone.
    AppDatabase* database = db.get();
    using C = AppScope::Creation;
    scope->provide<AddToCartBloc>(C::Lazy, [] { return new AddToCartBloc; });
    scope->provide<HoldedCartBloc>(C::Lazy, [database] { return new HoldedCartBloc(HoldedCartRepository(database)); });
    window = new QWidget;
    // The roomy default layout. Dialog layouts depend on the window's size, so a case that needs
    // the short form resizes the window before it opens the dialog.
    window->resize(1280, 720);
    window->show();
    settle();
  }
  void TearDown() override {
    CashDiscountConfigRepository::current = CashDiscountConfig{};
    RegisterTest::TearDown();
  }
  // Pizza with two sizes and two add-on groups (Toppings up to 2, Dips without limit).
  static ProductModel pizza() {
    ProductModel p;
    p.id = 21;
    p.menuName = QStringLiteral("Pizza");
    // Equal to the price of Small, so a copy with its sizes cleared still starts from 9.00.
    p.menuPrice = 9.0;
    p.taxable = true;
    p.tax = 8.875;
    p.productSizes = {size("5", "Small", 9.0), size("6", "Large", 12.0)};
    p.productAddons = {group(1, "Toppings", 2, {choice(101, "Olives", 1.0), choice(102, "Ham", 2.0)}),
                       group(2, "Dips", 0, {choice(201, "Garlic", 0.5)})};
    return p;
  }
  // The unit is what sets this product apart: the dialog then asks for a weight instead of a
  // quantity, and menuPrice is the price of one pound.
  static ProductModel weighed() {
    ProductModel p;
    p.id = 31;
    p.menuName = QStringLiteral("Cheese");
    p.menuPrice = 10.0;
    p.menuUnit = QStringLiteral("lbs");
    return p;
  }
  // Parses the register's text anew on each call, so a later call sees later changes. Copy a line
  // that has to survive the next update.
  QList<CartItem> lines() { return readCartText(registerCartJson); }
  // Goes through the check box so that its signals run as for a click. setChecked() with the state
  // already held emits nothing, and it also works on a disabled box, so enabling has to be checked
  // separately.
  static void tick(ChildCard* card, bool on) { card->checkBox()->setChecked(on); }
  // Closed means hidden or already deleted. The QPointer is taken by reference and becomes null on
  // deletion, so the condition stays valid if the dialog is destroyed while the event loop runs.
  // The result is false after 10 seconds.
  template <class T>
  bool waitClosed(const QPointer<T>& d) {
    return QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 10000);
  }
  // Polls because the question may appear after the action that triggers it. Hidden boxes are
  // passed over, so one answered earlier that still exists as a child is not picked again. Returns
  // null on timeout.
  QDialog* confirmDialog(QWidget* parent) {
    QDialog* box = nullptr;
    QTest::qWaitFor([&] {
      for (QDialog* d : parent->findChildren<QDialog*>(QStringLiteral("confirmDialog")))
        if (d->isVisible()) box = d;
      return box != nullptr;
    }, 10000);
    return box;
  }
  // A failed ASSERT leaves just this helper, not the calling case, which goes on with its own
  // checks.
  void answer(QWidget* parent, bool yes) {
    QDialog* box = confirmDialog(parent);
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>(yes ? QStringLiteral("yesButton") : QStringLiteral("noButton"))->click();
    settle();
  }
  // Sorted by id so that indexes do not depend on the order the query returns. The callers count
  // on a cart held later having the higher id.
  std::vector<HoldedCartTableData> heldRows() {
    auto rows = waitTask(HeldCarts(*db).all());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows;
  }
  // Runs raw SQL and waits for it to finish, so a trigger or a dropped table is in force before
  // the next step.
  void sql(const QString& statement) { waitTask(db->customStatement(statement)); }
};

// ---- size and add-on selectors

TEST_F(RegisterDialogsTest, GroupLimitsFollowTheCheckedChoices) {
  // The last three members are the expected results: whether the group is full, and for each
  // choice by index whether it can be used and how high its stepper may go.
  struct Case {
    const char* what;
    qint64 limit;
    QList<Child> childs;
    bool full;
    // A checked choice stays enabled in a full group, otherwise it could no longer be lowered or
    // cleared.
    QList<bool> enabled;
    QList<qint64> stepper;
  };
  // The expected stepper limit is the group's limit less what the other checked choices take, but
  // at least 1. With a at 1 of 2, a may reach 2 - 0 = 2 and b 2 - 1 = 1. With a at 2 of 2, b would
  // get 0 and is given 1, while being disabled. In the last case a has count 0 but is checked, so
  // it takes one place and b gets 3 - 1 = 2.
  const Case cases[] = {
      {"one checked of 2", 2, {choice(1, "a", 1, 1, true), choice(2, "b", 1)}, false, {true, true}, {2, 1}},
      {"one at 2 of 2", 2, {choice(1, "a", 1, 2, true), choice(2, "b", 1)}, true, {true, false}, {2, 1}},
      {"two at 1 of 2", 2, {choice(1, "a", 1, 1, true), choice(2, "b", 1, 1, true), choice(3, "c", 1)}, true,
       {true, true, false}, {1, 1, 1}},
      {"unlimited", 0, {choice(1, "a", 1, 1, true), choice(2, "b", 1)}, false, {true, true},
       {AddonGroupLimits::kUnlimited, AddonGroupLimits::kUnlimited}},
      {"delivered checked without count", 3, {choice(1, "a", 1, 0, true), choice(2, "b", 1)}, false, {true, true},
       {3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProductAddon g = group(1, "G", c.limit, c.childs);
    const AddonGroupLimits l = AddonGroupLimits::of(g);
    EXPECT_EQ(l.full, c.full);
    for (int i = 0; i < c.childs.size(); ++i) {
      EXPECT_EQ(l.enabled(c.childs[i]), c.enabled[i]) << i;
      EXPECT_EQ(l.stepperLimit(c.childs[i]), c.stepper[i]) << i;
    }
  }
}

TEST_F(RegisterDialogsTest, AddonRowGreysTheOthersWhenFullAndKeepsCounts) {
  // Keeps the latest report from the widget. A report carries both groups even when the change was
  // in one, hence the size of 2 checked below.
  QList<ProductAddon> reported;
  MenuAddonsSelectionWidget widget({group(1, "Toppings", 2, {choice(1, "Olives", 1), choice(2, "Ham", 2), choice(3, "Corn", 1)}),
                                    group(2, "Dips", 0, {choice(4, "Garlic", 0.5)})},
                                   [&](const QList<ProductAddon>& g) { reported = g; });
  widget.show();
  ProductAddonRow* row = widget.rows()[0];
  EXPECT_EQ(row->maxText(), "(Max: 2)");
  // A group without a limit still prints its raw 0.
  EXPECT_EQ(widget.rows()[1]->maxText(), "(Max: 0)");
  auto cards = row->cards();
  EXPECT_EQ(cards[0]->title(), "Olives");
  EXPECT_EQ(cards[1]->subtitle(), "($2.00)");
  tick(cards[0], true);
  // Olives is the sole checked choice and may go up to 2, so there is something to step.
  EXPECT_TRUE(cards[0]->stepperShown());
  EXPECT_EQ(cards[0]->stepper()->maximum(), 2);
  cards[0]->stepper()->setValue(2);
  ASSERT_EQ(reported.size(), 2);
  EXPECT_EQ((*reported[0].childs)[0].menuaddonsAddonscount, 2);
  // Full: the unchecked choices grey out and do not react; the checked one can still be lowered.
  EXPECT_FALSE(cards[1]->isCardEnabled());
  EXPECT_FALSE(cards[1]->checkBox()->isEnabled());
  EXPECT_FALSE(cards[2]->checkBox()->isEnabled());
  EXPECT_TRUE(cards[0]->checkBox()->isEnabled());
  // At 1 of 2 one place is free again, which enables the unchecked choices.
  cards[0]->stepper()->setValue(1);
  EXPECT_TRUE(cards[1]->checkBox()->isEnabled());
  tick(cards[1], true);
  // Two checked at 1 of 2: no steppers, the third greyed.
  EXPECT_FALSE(cards[0]->stepperShown());
  EXPECT_FALSE(cards[1]->stepperShown());
  EXPECT_FALSE(cards[2]->checkBox()->isEnabled());
  // Clearing keeps the count; checking again brings it back.
  cards[0]->stepper()->setValue(1);
  tick(cards[1], false);
  // With Ham cleared its place is free, so Olives may rise to 2 - 0 = 2 again.
  cards[0]->stepper()->setValue(2);
  tick(cards[0], false);
  EXPECT_EQ((*reported[0].childs)[0].menuaddonsAddonscount, 2);
  tick(cards[0], true);
  EXPECT_EQ((*reported[0].childs)[0].menuaddonsAddonscount, 2);
  // Without a limit every choice stays enabled and the stepper reaches 1048576.
  ChildCard* dip = widget.rows()[1]->cards()[0];
  tick(dip, true);
  // QSpinBox needs a finite maximum, so having no limit is expressed as a very large one.
  EXPECT_EQ(dip->stepper()->maximum(), 1048576);
}

// Eight is the last number of sizes laid out side by side; from nine on they move into a menu and
// no segments are made.
TEST_F(RegisterDialogsTest, EightSizesAsSegmentsNineAsAMenu) {
  QList<ProductSize> sizes;
  // The temporary byte array lives until the end of the whole expression, long enough for size()
  // to copy the characters into a QString.
  for (int i = 0; i < 9; ++i) sizes << size(QByteArray::number(i).constData(), "S", i);
  // Starts empty, so a callback that did not run can be told from one that reported a size.
  std::optional<ProductSize> chosen;
  MenuSlicesSelectionWidget eight(sizes.mid(0, 8), [&](const ProductSize& s) { chosen = s; }, sizes[0]);
  EXPECT_FALSE(eight.showsMenuButton());
  EXPECT_EQ(eight.segmentCount(), 8);
  eight.choose(0);
  EXPECT_FALSE(chosen);  // the marked one again does nothing
  eight.choose(3);
  EXPECT_EQ(chosen, sizes[3]);
  MenuSlicesSelectionWidget nine(sizes, [&](const ProductSize& s) { chosen = s; }, sizes[0]);
  EXPECT_TRUE(nine.showsMenuButton());
  EXPECT_EQ(nine.segmentCount(), 0);
  nine.choose(8);
  EXPECT_EQ(chosen, sizes[8]);
  // With no sizes there is nothing to report, so an empty callback is accepted.
  MenuSlicesSelectionWidget none({}, {}, std::nullopt);
  EXPECT_TRUE(none.isHidden());
}

// ---- add-to-cart dialog

TEST_F(RegisterDialogsTest, SizesAndAddonsPriceAndAddTheLine) {
  QPointer<DetailProduct> d = DetailProduct::openForProduct(window, pizza(), 1);
  EXPECT_EQ(d->chosenSize(), size("5", "Small", 9.0));
  EXPECT_EQ(d->priceText(), "$9.00");
  EXPECT_EQ(d->noteField(), nullptr);  // no special instruction
  d->sizes()->choose(1);
  EXPECT_EQ(d->priceText(), "$12.00");
  auto toppings = d->addons()->rows()[0]->cards();
  auto dips = d->addons()->rows()[1]->cards();
  tick(toppings[1], true);
  toppings[1]->stepper()->setValue(2);  // ham x 2
  tick(dips[0], true);
  // The price is for one piece: 12.00 for Large, 2 x 2.00 for ham and 0.50 for garlic. The
  // quantity is not multiplied in.
  EXPECT_EQ(d->priceText(), "$16.50");
  // The menu's own groups are untouched.
  EXPECT_FALSE((*pizza().productAddons[0].childs)[1].isChecked);
  d->quantityStepper()->setValue(0);
  EXPECT_EQ(d->quantity(), 1);  // never below 1
  d->quantityStepper()->setValue(2);
  d->mainButton()->click();
  ASSERT_TRUE(waitClosed(d));
  // The dialog closing and the cart text being written are separate events, so each is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1; }, 10000));
  const CartItem line = lines()[0];
  EXPECT_EQ(line.price, 12.0);
  EXPECT_EQ(line.sizeName, "Large");
  EXPECT_EQ(line.quantity, 2);
  EXPECT_EQ(line.cartAddons, (QStringList{"Ham (2 x $2.00)", "Garlic (1 x $0.50)"}));
  // The line's price stays at the bare size price of 12.0, while the subtotal includes add-ons and
  // quantity: 16.50 x 2 = 33.00.
  EXPECT_EQ(line.subtotal, (12.0 + 4.0 + 0.5) * 2);
  EXPECT_EQ(holdCartJson, registerCartJson);

  // The cash-discount mark-up shows card prices.
  CashDiscountConfigRepository::current = CashDiscountConfig{true, false, 10, true};
  // The rate of 10 raises the 9.00 of Small by 0.90. The configuration is set before the dialog is
  // opened.
  QPointer<DetailProduct> marked = DetailProduct::openForProduct(window, pizza(), 1);
  EXPECT_EQ(marked->priceText(), "$9.90");
  marked->reject();
}

TEST_F(RegisterDialogsTest, WeighedProductSoldInOunces) {
  QPointer<DetailProduct> d = DetailProduct::openForProduct(window, weighed(), 1);
  EXPECT_EQ(d->quantityStepper(), nullptr);
  // The trailing spaces are part of the label's text and have to match.
  EXPECT_EQ(d->unitLabel()->text(), "$10.00 / Pound   ");
  ASSERT_EQ(d->unitBox()->count(), 2);
  EXPECT_EQ(d->unitBox()->itemText(0), "Ounce (oz)");
  EXPECT_EQ(d->unitBox()->currentText(), "Pound (lbs)");
  EXPECT_EQ(d->priceText(), "$0.00");
  // Nothing entered: refused, the dialog stays.
  d->mainButton()->click();
  settle();
  // An ASSERT, because the next line dereferences the snack bar.
  ASSERT_NE(SnackBar::of(d), nullptr);
  EXPECT_EQ(SnackBar::of(d)->text(), "Please enter a valid weight/quantity");
  EXPECT_TRUE(d->isVisible());
  d->weightField()->setFocus();
  // The field fills from the hundredths: typing 8, 0, 0 gives 8.00, not 800.
  QTest::keyClicks(d->weightField(), QStringLiteral("800"));
  EXPECT_EQ(d->weightField()->text(), "8.00");
  EXPECT_EQ(d->priceText(), "$80.00");
  d->unitBox()->setCurrentIndex(0);  // oz
  // The entered 8.00 is kept and now read as ounces: 8 / 16 of a pound at 10.00 is 5.00.
  EXPECT_EQ(d->priceText(), "$5.00");
  d->mainButton()->click();
  ASSERT_TRUE(waitClosed(d));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1; }, 10000));
  const Json obj = lines()[0].toEncodable(true);
  // A weighed line carries its weight and unit in the size name and has quantity 1, so its price
  // is the full 5.0 for that weight rather than the price of a pound.
  EXPECT_EQ(obj["size_name"], "8.00 oz");
  // Comparing the dumped text also checks that the price is written as a decimal number; an
  // integer 5 would print without the fraction.
  EXPECT_EQ(obj["price"].dump(), "5.0");
  EXPECT_EQ(obj["quantity"], 1);
}

TEST_F(RegisterDialogsTest, EditingALineChecksItsAddonsUpdatesAndRemoves) {
  ProductModel p = pizza();
  // The flag must be recognised despite its capital letter and the blanks around it; the note
  // field used below exists only then.
  p.menuSplInstruction = QStringLiteral(" Yes ");
  QPointer<DetailProduct> add = DetailProduct::openForProduct(window, p, 1);
  tick(add->addons()->rows()[0]->cards()[0], true);
  add->addons()->rows()[0]->cards()[0]->stepper()->setValue(2);
  tick(add->addons()->rows()[1]->cards()[0], true);
  // The outer blanks are dropped when the dialog adds the line, as the check on the stored
  // instruction shows.
  add->noteField()->setPlainText(QStringLiteral("  well done "));
  add->mainButton()->click();
  ASSERT_TRUE(waitClosed(add));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1; }, 10000));
  const CartItem line = lines()[0];
  EXPECT_EQ(line.instruction, "well done");

  QPointer<DetailProduct> edit = DetailProduct::openForLine(window, line);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->mainButton()->text(), "Update cart");
  ASSERT_NE(edit->deleteButton(), nullptr);
  // A drawn icon: no installed font has the emoji it once showed.
  EXPECT_TRUE(edit->deleteButton()->text().isEmpty());
  EXPECT_FALSE(edit->deleteButton()->icon().isNull());
  EXPECT_EQ(edit->noteField()->toPlainText(), "well done");
  const auto olives = edit->addons()->rows()[0]->cards()[0];
  EXPECT_TRUE(olives->choice().isChecked);
  EXPECT_EQ(olives->choice().menuaddonsAddonscount, 2);
  EXPECT_EQ(edit->priceText(), "$11.50");  // 9 + 2 x 1 + 0.5, the line's unit price with add-ons
  // Taking the garlic off lowers the unit price by 0.50. Together with the new quantity this shows
  // that one update carries both changes.
  tick(edit->addons()->rows()[1]->cards()[0], false);
  EXPECT_EQ(edit->priceText(), "$11.00");
  edit->quantityStepper()->setValue(3);
  edit->mainButton()->click();
  ASSERT_TRUE(waitClosed(edit));
  // The cart is checked for being empty first, since indexing an empty list while polling would be
  // invalid. Quantity 3 marks the updated line, because the old one also satisfies a count of one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lines().isEmpty() && lines()[0].quantity == 3; }, 10000));
  EXPECT_EQ(lines()[0].cartAddons, QStringList{"Olives (2 x $1.00)"});
  EXPECT_EQ(lines()[0].instruction, "well done");
  EXPECT_EQ(lines()[0].sizeName, "Small");

  QPointer<DetailProduct> remove = DetailProduct::openForLine(window, lines()[0]);
  remove->deleteButton()->click();
  ASSERT_TRUE(waitClosed(remove));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().isEmpty(); }, 10000));
}

// A line whose product asks for no special instruction shows no note field; a note it carries
// (typed when the flag was on, or set elsewhere) goes back unchanged on an update.
TEST_F(RegisterDialogsTest, EditingALineWithoutTheNoteFieldKeepsItsNote) {
  ProductModel p = pizza();
  p.menuSplInstruction = QStringLiteral("no");
  AddToCartRepository::resetLastAdd();
  // The line is built through the repository because this product's dialog has no field to type a
  // note in. addToCart() starts from an empty cart and returns the new text; loadCartOnRegister()
  // then puts it on the register.
  const QString cart = waitTask(AddToCartRepository().addToCart({}, QString(), QStringLiteral("no cheese, cut in 8 "), p,
                                                                 QStringLiteral("1"), p.productSizes.first()))
                           .cart;
  loadCartOnRegister(cart);
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson == cart; }, 10000));
  // The blank at the end is kept on this path, so it can show later that the update neither
  // trimmed nor rewrote the note.
  ASSERT_EQ(lines()[0].instruction, "no cheese, cut in 8 ");

  QPointer<DetailProduct> edit = DetailProduct::openForLine(window, lines()[0]);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->noteField(), nullptr);
  edit->quantityStepper()->setValue(2);
  edit->mainButton()->click();
  ASSERT_TRUE(waitClosed(edit));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lines().isEmpty() && lines()[0].quantity == 2; }, 10000));
  EXPECT_EQ(lines()[0].instruction, "no cheese, cut in 8 ");
}

// A choice that the menu delivers checked but with a count of 0 is one of it, in the price the
// dialog shows and in the line it adds alike.
TEST_F(RegisterDialogsTest, APreCheckedAddOnWithoutACountIsShownAsCharged) {
  ProductModel p = pizza();
  // Without sizes the price starts from menuPrice, so the expected sum depends on the add-ons
  // alone.
  p.productSizes.clear();
  p.productAddons = {group(1, "Toppings", 2, {choice(101, "Olives", 1.5, 0, true), choice(102, "Ham", 2.0)}),
                     group(2, "Dips", 0, {choice(201, "Garlic", 0.5, 0, true)})};
  QPointer<DetailProduct> d = DetailProduct::openForProduct(window, p, 1);
  EXPECT_EQ(d->priceText(), "$11.00");  // 9 + 1.50 + 0.50
  const QString shown = d->priceText();
  d->mainButton()->click();
  ASSERT_TRUE(waitClosed(d));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1; }, 10000));
  const CartItem line = lines()[0];
  // Works the unit price back out of the stored line, 11.00 / 1, and formats it as the dialog
  // does, so what was shown and what is charged cannot differ by a rounded cent.
  EXPECT_EQ(QStringLiteral("$") + toFixed(line.subtotal / double(line.quantity), 2), shown);
  EXPECT_EQ(line.cartAddons, (QStringList{"Olives (1 x $1.50)", "Garlic (1 x $0.50)"}));
  // Reopened, the line shows the same price again.
  QPointer<DetailProduct> edit = DetailProduct::openForLine(window, line);
  EXPECT_EQ(edit->priceText(), shown);
  edit->reject();
}

// ---- discount

TEST_F(RegisterDialogsTest, DiscountShowsTheAmountAndApplies) {
  ProductModel p;
  p.id = 7;
  p.menuName = QStringLiteral("Platter");
  p.menuPrice = 23.40;
  const QString cart = waitTask(AddToCartRepository().addToCart({}, QString(), QString(), p, QStringLiteral("1"), std::nullopt)).cart;
  loadCartOnRegister(cart);
  auto* totals = scope->read<TotalCartBloc>();
  // model() can be null until totals have been worked out, so it is tested before it is read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model() && totals->model()->subTotal == 23.40; }, 10000));
  // Applied before the dialog opens, to show that it starts on the discount already in force.
  totals->add(ApplyDiscountEvent{10});
  settle();
  QPointer<QmDiscountDialog> d = QmDiscountDialog::openOn(window);
  EXPECT_EQ(d->selectedPercent(), 10);
  EXPECT_EQ(d->applyButton()->text(), "APPLY 10% DISCOUNT");
  // The index is a position, not a percentage: 0 is None, 3 is 15% and 4 is 20%.
  EXPECT_EQ(d->stepButtons()[0]->text(), "None");
  EXPECT_EQ(d->stepButtons()[3]->text(), "15%");
  d->stepButtons()[3]->click();
  EXPECT_FALSE(d->amountBox()->isHidden());
  EXPECT_EQ(d->boxLeftText(), "Discount (15%)");
  // 15% of 23.40 is 3.51.
  EXPECT_EQ(d->boxRightText(), "-$3.51");
  d->stepButtons()[0]->click();
  EXPECT_TRUE(d->amountBox()->isHidden());
  // Choosing None turns the same button into the one that takes the discount off.
  EXPECT_EQ(d->applyButton()->text(), "REMOVE DISCOUNT");
  d->stepButtons()[4]->click();
  d->applyButton()->click();
  ASSERT_TRUE(waitClosed(d));
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->discountPercent() == 20; }, 10000));
  // The percentage is also stored, as text. A missing entry reads as an empty string, converts to
  // 0 and fails the comparison.
  EXPECT_EQ(QmStorage::data()->get(QStringLiteral("discountPercent")).value_or(QString()).toDouble(), 20);
  // The close button changes nothing.
  QPointer<QmDiscountDialog> again = QmDiscountDialog::openOn(window);
  // Picking a step changes just the dialog's own selection; the totals bloc hears of it through
  // the apply button.
  again->stepButtons()[1]->click();
  again->findChild<QToolButton*>(QStringLiteral("closeButton"))->click();
  settle();
  EXPECT_EQ(totals->discountPercent(), 20);
}

TEST_F(RegisterDialogsTest, DiscountDialogSizes) {
  // Height decides the row length here: the screens 800 high get four buttons in a row, those 500
  // high get six. The two narrow screens get their width less 80, so 500 gives 420 and 380 gives
  // 300.
  struct Case {
    QSize screen;
    int width;
    int perRow;
  };
  for (const Case& c : {Case{{1000, 800}, 320, 4}, Case{{500, 800}, 420, 4}, Case{{1000, 500}, 560, 6},
                        Case{{380, 500}, 300, 6}}) {
    EXPECT_EQ(QmDiscountDialog::dialogWidth(c.screen), c.width) << c.screen.width() << "x" << c.screen.height();
    EXPECT_EQ(QmDiscountDialog::buttonsPerRow(c.screen), c.perRow);
  }
  // An empty cart and 20 %: -$0.00.
  QPointer<QmDiscountDialog> d = QmDiscountDialog::openOn(window);
  EXPECT_EQ(d->rowCount(), 3);
  d->stepButtons()[4]->click();
  EXPECT_EQ(d->boxRightText(), "-$0.00");
  d->reject();
}

// ---- custom item

TEST_F(RegisterDialogsTest, CustomItemsAddLinesOfTheirOwn) {
  QPointer<QmCustomItem> d = QmCustomItem::openOn(window);
  EXPECT_FALSE(d->controlsBesideKeys());
  // Digits enter from the right as cents: 1 gives $0.01, 12 gives $0.12 and 125 gives $1.25.
  for (const char* key : {"1", "2", "5"}) d->keypad()->press(QString::fromUtf8(key));
  EXPECT_EQ(d->keypad()->displayText(), "$1.25");
  EXPECT_EQ(d->amount(), 1.25);
  d->addButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1; }, 10000));
  EXPECT_EQ(lines()[0].name, "Custom Item");
  EXPECT_EQ(lines()[0].price, 1.25);
  EXPECT_EQ(lines()[0].quantity, 1);
  // Taxable is the state the dialog opens with, as the switch has not been touched yet.
  EXPECT_TRUE(lines()[0].taxAble);
  EXPECT_EQ(holdCartJson, registerCartJson);
  settle();
  EXPECT_TRUE(d->isVisible());  // stays open
  // The amount is cleared after an add, so the next item starts from zero instead of extending
  // 125.
  EXPECT_EQ(d->keypad()->displayText(), "$0.00");
  EXPECT_EQ(d->amount(), 0);
  // The same amount again, untaxed: a second line.
  d->taxableSwitch()->setChecked(false);
  for (const char* key : {"1", "2", "5"}) d->keypad()->press(QString::fromUtf8(key));
  d->addButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 2; }, 10000));
  EXPECT_FALSE(lines()[1].taxAble);
  settle();
  // Unlike the amount, the switch keeps its position after an add.
  EXPECT_FALSE(d->taxableSwitch()->isChecked());
  d->keypad()->press(QStringLiteral("7"));
  d->keypad()->press(QStringLiteral("C"));
  EXPECT_EQ(d->keypad()->displayText(), "$0.00");
  d->reject();
  // A short screen puts the switch and the button beside the keys.
  window->resize(900, 500);
  QPointer<QmCustomItem> shortOne = QmCustomItem::openOn(window);
  EXPECT_TRUE(shortOne->controlsBesideKeys());
  shortOne->reject();
  // On the large screen the inset is a quarter of the width and a tenth of the height: 1280 / 4 =
  // 320 and 720 / 10 = 72. At 900 x 500 the width gives a tenth, 90, and the short height just 12.
  EXPECT_EQ(QmCustomItem::inset({1280, 720}), QSize(320, 72));
  EXPECT_EQ(QmCustomItem::inset({900, 500}), QSize(90, 12));
  EXPECT_EQ(QmCustomItem::inset({390, 844}), QSize(16, 84));
}

// ---- held carts

class HeldCartsTest : public RegisterDialogsTest {
 protected:
  // A register cart with one line of `name`.
  QString registerWith(const char* name, double price) {
    ProductModel p;
    // Derives the id from the price so that differently priced dishes are different products: 6.0
    // gives 46 and 20.0 gives 60. The fraction is cut off, so 6.0 and 6.5 would share an id.
    p.id = 40 + static_cast<qint64>(price);
    p.menuName = QString::fromUtf8(name);
    p.menuPrice = price;
    AddToCartRepository::resetLastAdd();
    const QString cart =
        waitTask(AddToCartRepository().addToCart({}, QString(), QString(), p, QStringLiteral("1"), std::nullopt)).cart;
    loadCartOnRegister(cart);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. The same holds for openHeld().
    EXPECT_TRUE(QTest::qWaitFor([&] { return registerCartJson == cart; }, 10000));
    return cart;
  }
  // Waits until the list has left its loading state, whichever of empty, list or error follows, so
  // callers can check listKind() at once.
  QPointer<PopUpHoldedCarts> openHeld() {
    QPointer<PopUpHoldedCarts> d = PopUpHoldedCarts::openOn(window, holdCartJson);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d->listKind() != QLatin1String("loading"); }, 10000));
    return d;
  }
};

TEST_F(HeldCartsTest, HoldListRestoreAndDelete) {
  // The suggested name contains the current time down to the millisecond, so the clock is fixed to
  // make it predictable.
  clock.setNowMs(QDateTime(QDate(2026, 12, 13), QTime(21, 30, 45, 123)).toMSecsSinceEpoch());
  const QString cart = registerWith("Soup", 6.0);
  QPointer<PopUpHoldedCarts> d = openHeld();
  EXPECT_EQ(d->listKind(), "empty");
  EXPECT_EQ(d->messageText(), "No holded carts available.");
  EXPECT_EQ(d->nameField()->text(), "Name 2026-12-13 21:30:45.123");
  d->addButton()->click();
  ASSERT_TRUE(waitClosed(d));
  auto rows = heldRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Name 2026-12-13 21:30:45.123");
  EXPECT_EQ(rows[0].cart, cart);
  // Holding moves the cart: once the row is stored, the register's text, the hold text and the
  // cart bloc are all emptied.
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson.isEmpty(); }, 10000));
  EXPECT_TRUE(holdCartJson.isEmpty());
  EXPECT_TRUE(scope->read<GetCartBloc>()->cart().isEmpty());

  // An empty register is held as the empty cart; restoring it leaves the register empty.
  QPointer<PopUpHoldedCarts> e = openHeld();
  e->nameField()->setText(QStringLiteral("Empty"));
  e->addButton()->click();
  ASSERT_TRUE(waitClosed(e));
  ASSERT_EQ(heldRows().size(), 2u);
  EXPECT_EQ(heldRows()[1].cart, "[]");

  QPointer<PopUpHoldedCarts> list = openHeld();
  ASSERT_EQ(list->listKind(), "list");
  ASSERT_EQ(list->list()->count(), 2);
  EXPECT_EQ(list->list()->item(1)->text(), "Empty");
  // The register is empty here, so the restore goes ahead without a question; over a filled cart
  // it asks first.
  list->restoreAt(0);
  ASSERT_TRUE(waitClosed(list));
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson == cart; }, 10000));
  EXPECT_EQ(holdCartJson, cart);
  // A restored cart leaves the table, so the same order cannot exist both on the register and in
  // the list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return heldRows().size() == 1; }, 10000));
  EXPECT_EQ(heldRows()[0].name, "Empty");

  // Delete by swipe: No keeps the row, Yes deletes it.
  registerCartJson.clear();
  QPointer<PopUpHoldedCarts> del = openHeld();
  // The swipe only raises the question; the row and the list entry stay until it is answered with
  // Yes.
  del->swipeDeleteAt(0);
  answer(del, false);
  EXPECT_EQ(heldRows().size(), 1u);
  EXPECT_EQ(del->list()->count(), 1);
  del->swipeDeleteAt(0);
  answer(del, true);
  // The open dialog itself changes to its empty state after the last row has gone; it is not
  // reopened.
  ASSERT_TRUE(QTest::qWaitFor([&] { return del->listKind() == QLatin1String("empty"); }, 10000));
  EXPECT_TRUE(heldRows().empty());
  del->reject();
}

TEST_F(HeldCartsTest, ANameIsNeeded) {
  registerWith("Soup", 6.0);
  QPointer<PopUpHoldedCarts> d = openHeld();
  d->nameField()->selectAll();
  // A real key press makes the line edit emit textEdited, which setText() does not.
  QTest::keyClick(d->nameField(), Qt::Key_Backspace);
  EXPECT_EQ(d->nameError(), "Please enter a name");
  d->addButton()->click();
  settle();
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(heldRows().empty());
  QTest::keyClicks(d->nameField(), QStringLiteral("  "));  // blanks are a name
  EXPECT_EQ(d->nameError(), "");
  d->addButton()->click();
  ASSERT_TRUE(waitClosed(d));
  // The name is stored exactly as typed, without trimming.
  EXPECT_EQ(heldRows().at(0).name, "  ");
}

TEST_F(HeldCartsTest, AFailedInsertKeepsTheRegistersCart) {
  const QString cart = registerWith("Soup", 6.0);
  // The trigger makes inserts fail while the table can still be read, so the dialog lists carts as
  // usual and the row count can be checked afterwards.
  sql(QStringLiteral("CREATE TRIGGER no_hold BEFORE INSERT ON holded_cart_table BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"));
  QPointer<PopUpHoldedCarts> d = openHeld();
  d->addButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return SnackBar::of(d) && SnackBar::of(d)->text().contains("disk is full"); }, 10000));
  EXPECT_TRUE(SnackBar::of(d)->text().startsWith("The cart could not be held"));
  settle();
  EXPECT_TRUE(d->isVisible());
  // The cart may be cleared only after the insert has succeeded. Clearing it earlier would lose
  // the order here, since it would be neither in the table nor on the register.
  EXPECT_EQ(registerCartJson, cart);
  EXPECT_EQ(holdCartJson, cart);
  EXPECT_EQ(scope->read<GetCartBloc>()->cart().size(), 1);
  EXPECT_TRUE(heldRows().empty());
  // Once the database takes it again, the same dialog holds the cart.
  sql(QStringLiteral("DROP TRIGGER no_hold;"));
  d->addButton()->click();
  ASSERT_TRUE(waitClosed(d));
  ASSERT_EQ(heldRows().size(), 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson.isEmpty(); }, 10000));
}

TEST_F(HeldCartsTest, RestoringOverACartAsksAndHoldsIt) {
  const QString bob1 = registerWith("Soup", 6.0);
  QPointer<PopUpHoldedCarts> a = openHeld();
  // Both held carts get the same name on purpose: restoring has to go by the row, since a match by
  // name could bring back or delete the wrong one.
  a->nameField()->setText(QStringLiteral("Bob"));
  a->addButton()->click();
  ASSERT_TRUE(waitClosed(a));
  const QString bob2 = registerWith("Salad", 8.0);
  QPointer<PopUpHoldedCarts> b = openHeld();
  b->nameField()->setText(QStringLiteral("Bob"));
  b->addButton()->click();
  ASSERT_TRUE(waitClosed(b));
  const QString current = registerWith("Steak", 20.0);
  // 10 % off the steak: the discount belongs to that cart and goes with it.
  TotalCartBloc* totals = scope->read<TotalCartBloc>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model() && totals->model()->subTotal == 20.0; }, 10000));
  totals->add(ApplyDiscountEvent{10});
  // 20.00 less 10% is 18.00. Waiting for it makes sure the discount is in force before the cart is
  // swapped.
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model()->toPay() == 18.0; }, 10000));

  QPointer<PopUpHoldedCarts> d = openHeld();
  ASSERT_EQ(d->list()->count(), 2);
  // No: nothing changes.
  d->restoreAt(0);
  answer(d, false);
  EXPECT_EQ(registerCartJson, current);
  EXPECT_EQ(heldRows().size(), 2u);
  // Yes: the register's cart is held first, then the first Bob comes back; the other Bob stays.
  d->nameField()->setText(QStringLiteral("Steak table"));
  d->restoreAt(0);
  answer(d, true);
  ASSERT_TRUE(waitClosed(d));
  // The count returns to 2 because the steak is added and the first Bob removed: 2 + 1 - 1. The
  // cart text is checked too, since the count alone was already 2 before the restore.
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson == bob1 && heldRows().size() == 2; }, 10000));
  const auto rows = heldRows();
  EXPECT_EQ(rows[0].name, "Bob");
  EXPECT_EQ(rows[0].cart, bob2);
  // The steak was held last and has the highest id, so it sorts behind the remaining Bob. Its name
  // is the one typed into the dialog before the restore.
  EXPECT_EQ(rows[1].name, "Steak table");
  EXPECT_EQ(rows[1].cart, current);
  // The soup comes back at its full price.
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model() && totals->model()->subTotal == 6.0; }, 10000));
  // Had the 10% stayed in force, the soup would cost 5.40. Both the computed totals and the bloc's
  // own percentage have to be back at 0.
  EXPECT_EQ(totals->model()->discountPercent, 0.0);
  EXPECT_EQ(totals->model()->toPay(), 6.0);
  EXPECT_EQ(totals->discountPercent(), 0.0);
}

TEST_F(HeldCartsTest, AFailedReadShowsTheError) {
  // Without the table the query itself fails, which must show as an error and not as an empty
  // list, as that would suggest that no carts are held.
  sql(QStringLiteral("DROP TABLE holded_cart_table;"));
  QPointer<PopUpHoldedCarts> d = openHeld();
  EXPECT_EQ(d->listKind(), "error");
  EXPECT_TRUE(d->messageText().startsWith("Error: "));
  d->reject();
}

}  // namespace
