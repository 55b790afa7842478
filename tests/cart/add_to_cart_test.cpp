/*
 * Checks how products become cart lines, first through the add and update calls of the repository
 * and at the end through the event-driven holder built around them. Each call yields the whole
 * cart as text, which the tests read back into lines and compare with the text under
 * StorageKeys::cart. That stored text matters as well as the one passed in, so a test that goes
 * back to an older cart stores it again first. Line keys are built from a position and seconds(),
 * so the expectations need seconds() to agree with the value used by the add.
 */
#include "cart/cart_test_support.h"
#include "features/dailog_subcategory/bloc/add_to_cart_bloc.h"
#include "features/dailog_subcategory/repository/add_to_cart_repository.h"
#include "features/dailog_subcategory/repository/remove_cart_repository.h"
#include <QtTest>

using namespace cart_test;

namespace {

// Both helpers wait for the repository's task and return the cart text, so one call's result can
// be passed to the next. A failing task surfaces as an exception from the helper, which the
// failure test relies on.
class AddToCartTest : public CartTest {
 protected:
  // The quantity stays text up to the repository, which is how a test can send "1.5" or "x" and
  // have it rejected there.
  QString add(const ProductModel& p, const QString& cart, const QList<CartItemAddon>& addons = {},
              const QString& note = {}, const QString& quantity = QStringLiteral("1"),
              std::optional<ProductSize> size = std::nullopt) {
    return waitTask(repo.addToCart(addons, cart, note, p, quantity, size)).cart;
  }
  QString update(const QString& key, qint64 quantity, const QList<CartItemAddon>& addons = {}, const QString& note = {},
                 std::optional<ProductSize> size = std::nullopt) {
    // The second argument is a fixed word that is no cart at all, yet the edits below come out
    // right: the line is found by its key in the stored cart, not in a text the caller brings.
    return waitTask(repo.updateCart(addons, QStringLiteral("ignored"), key, note, quantity, size)).cart;
  }
  AddToCartRepository repo;
  // These prices, like the size and add-on prices used below, are exact in binary, so sums of them
  // can be compared with EXPECT_EQ without a tolerance.
  const ProductModel tea = product(12, QStringLiteral("Tea"), 2.5);
  const ProductModel cake = product(13, QStringLiteral("Cake"), 4.0);
};

}  // namespace

TEST_F(AddToCartTest, FirstLineOfAnEmptyCart) {
  const QString cart = add(tea, QString());
  EXPECT_EQ(stored(StorageKeys::cart), cart);
  const QList<CartItem> lines = readCartText(cart);
  ASSERT_EQ(lines.size(), 1);
  const CartItem& l = lines[0];
  // The number before the underscore is the line's position when it was added, here 0 for the
  // first line.
  EXPECT_EQ(l.cartKey, QStringLiteral("0_") + seconds());
  const Json obj = l.toEncodable(true);
  EXPECT_EQ(obj["id"], "12");
  EXPECT_EQ(obj["res_id"], "42");
  // Comparing the dumped text, not the value, also pins the form of the number: a string or 2.50
  // would fail.
  EXPECT_EQ(obj["price"].dump(), "2.5");
  EXPECT_EQ(obj["quantity"], 1);
  EXPECT_EQ(obj["size_id"], 0);
  EXPECT_EQ(obj["size_name"], "");
  EXPECT_EQ(obj["addons"], Json::object());
  EXPECT_EQ(obj["cartAddons"], Json::array());
  EXPECT_EQ(obj["addonsString"], Json::object());
  // With no add-ons the options still carry a list of one entry, the text "{}", while the line's
  // own addons above is an empty object.
  EXPECT_EQ(obj["options"].dump(), R"({"menu_size_name":"","size_id":0,"addons":["{}"]})");
  EXPECT_EQ(obj["menu_photo"], "uploads/menu/tea.jpg");
  EXPECT_EQ(obj["menu_photo_thumb"], "uploads/thumbs/tea.jpg");
  EXPECT_EQ(obj["menu_code"], "");
  EXPECT_EQ(obj["menu_spl_instruction"], "yes");
  EXPECT_EQ(obj["tax_able"], "Yes");
  EXPECT_EQ(obj["tax"].dump(), "8.875");
  EXPECT_EQ(obj["subtotal"].dump(), "2.5");
  // The opening quote is counted along with the prefix so that only keys match. An empty list as
  // the cart text must still give exactly one line at position 0.
  EXPECT_EQ(add(tea, QStringLiteral("[]")).count(QStringLiteral("\"0_")), 1);
}

TEST_F(AddToCartTest, SizesAddOnsAndTheirTexts) {
  ProductModel p = tea;
  p.productSizes = {size("30", "Small", 2.0), size("31", "Large", 3.0)};
  ProductAddon group;
  group.menuaddonsAddonsname = QStringLiteral("Extras");
  group.menuaddonsId = 2;
  p.productAddons = {group};
  const QList<CartItemAddon> addons = {addon("5", "Cheese", "1.5", "2"), addon("7", "Lemon", "0.5", "1")};
  // The chosen size's price of 3.0 takes the place of the product's 2.5 as the line price.
  const CartItem l = readCartText(add(p, QString(), addons, QStringLiteral("hot"), QStringLiteral("2"),
                                      size("31", "Large", 3.0)))[0];
  EXPECT_EQ(l.price, 3.0);
  EXPECT_EQ(l.sizeName, "Large");
  EXPECT_EQ(l.sizeId, 31);
  EXPECT_EQ(l.quantity, 2);
  // Add-ons are priced per unit of the product: 3.0 for the size, 2 x 1.50 for the cheese and 0.50
  // for the lemon make 6.50, and two of them 13.00.
  EXPECT_EQ(l.subtotal, (3.0 + 3.0 + 0.5) * 2);
  EXPECT_EQ(l.cartAddons, (QStringList{"Cheese (2 x $1.50)", "Lemon (1 x $0.50)"}));
  // Two add-ons went in but one entry is left, that of the last one. The full list of texts is in
  // cartAddons.
  ASSERT_EQ(l.addonsString.size(), 1u);
  EXPECT_EQ(l.addonsString[0], (std::pair<QString, QString>{"7", "Lemon (1 x $0.50)"}));
  // All add-ons end up in a single string that looks like a map, with unquoted ids as keys and the
  // add-ons in the order they were given.
  EXPECT_EQ(l.options.addons, QStringList{QStringLiteral("{5: ") + addons[0].toJson() + ", 7: " + addons[1].toJson() + "}"});
  // The product's sizes and add-on groups travel with the line under the edit fields, separate
  // from what was chosen.
  EXPECT_EQ(l.editSizes, p.productSizes);
  EXPECT_EQ(l.editAddons, p.productAddons);

  // Two add-ons with one id: the first one's place, the last one's values.
  const QList<CartItemAddon> twice = {addon("5", "Cheese", "1.5", "1"), addon("8", "Ham", "2", "1"),
                                      addon("5", "Cheese", "1.5", "3")};
  store(StorageKeys::cart, QStringLiteral("[]"));  // the register was emptied meanwhile
  const CartItem d = readCartText(add(cake, QString(), twice))[0];
  ASSERT_EQ(d.addons.size(), 2u);
  EXPECT_EQ(d.addons[0].first, "5");
  EXPECT_EQ(d.addons[0].second.addonQty, "3");
  // The texts are not folded by id: three add-ons give three texts, although the addons map holds
  // two entries.
  EXPECT_EQ(d.cartAddons.size(), 3);
}

// Lines merge when size, note and add-ons with their counts agree. The order of the add-ons does
// not count, but upper and lower case in the note does. Each case changes one of these against the
// same one-line cart.
TEST_F(AddToCartTest, MergeRule) {
  const QList<CartItemAddon> ab = {addon("5", "Cheese", "1.5", "2"), addon("7", "Lemon", "0.5", "1")};
  const QList<CartItemAddon> ba = {addon("7", "Lemon", "0.5", "1"), addon("5", "Cheese", "1.5", "2")};
  const QString first = add(tea, QString(), ab, QStringLiteral("hot"));

  struct Case {
    const char* what;
    QList<CartItemAddon> addons;
    QString note;
    std::optional<ProductSize> size;
    int lines;
  };
  const std::vector<Case> cases = {
      {"same add-ons in another order merge", ba, QStringLiteral("hot"), std::nullopt, 1},
      {"another note appends", ab, QStringLiteral("Hot"), std::nullopt, 2},
      {"another add-on count appends", {addon("5", "Cheese", "1.5", "1"), addon("7", "Lemon", "0.5", "1")},
       QStringLiteral("hot"), std::nullopt, 2},
      {"a size appends", ab, QStringLiteral("hot"), size("31", "Large", 3.0), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(StorageKeys::cart, first);  // the register holds the first cart again
    const QList<CartItem> lines = readCartText(add(tea, first, c.addons, c.note, QStringLiteral("2"), c.size));
    ASSERT_EQ(lines.size(), c.lines);
    if (c.lines == 1) {
      // The first cart held one and the case adds two, so a merge sums the quantities to 3 and the
      // subtotal is worked out anew: (2.5 + 3.0 + 0.5) x 3 = 18.00.
      EXPECT_EQ(lines[0].quantity, 3);
      EXPECT_EQ(lines[0].subtotal, (2.5 + 3.0 + 0.5) * 3);
    } else {
      EXPECT_EQ(lines[1].cartKey, QStringLiteral("1_") + seconds());
    }
  }

  // The merged line keeps its own price and place.
  ProductModel dearer = tea;
  // Only the price differs from the first tea, so the add below still merges, which shows that
  // price is no part of the comparison.
  dearer.menuPrice = 9.0;
  store(StorageKeys::cart, first);
  // The cake is put in between so that a merged line moved to the end would be noticed.
  QString cart = add(cake, first);
  cart = add(dearer, cart, ab, QStringLiteral("hot"));
  const QList<CartItem> kept = readCartText(cart);
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept[0].name, "Tea");
  EXPECT_EQ(kept[0].price, 2.5);
  EXPECT_EQ(kept[0].quantity, 2);

  // Custom items never merge.
  ProductModel custom = product(0, QStringLiteral("Open food"), 5.0);
  // Product id 0 stands for a custom item here. Two identical adds of the tea would give one line
  // with quantity 2; these give two lines.
  const QString once = add(custom, QString());
  EXPECT_EQ(readCartText(add(custom, once)).size(), 2);
}

TEST_F(AddToCartTest, TextsWithQuotesBackslashesAndLineBreaksStayAsTyped) {
  ProductModel odd = product(20, QString::fromUtf8("Say \"cheese\" \\ now\nplease — ½"), 1.0);
  // The photo path is the exception to the test's rule: its backslashes come back as forward
  // slashes, while its quotes stay.
  odd.munePhoto = QStringLiteral("C:\\photos\\a \"b\".jpg");
  const QString note = QStringLiteral("no \"ice\"\\\n\tthanks");
  const QString cart = add(odd, QString(), {}, note);
  // Reads the stored text, not the returned one, so the escaping is checked on what a later reader
  // gets.
  const CartItem l = readCartText(stored(StorageKeys::cart).value())[0];
  EXPECT_EQ(l.name, odd.menuName);
  EXPECT_EQ(l.instruction, note);
  EXPECT_EQ(l.menuPhoto, "C:/photos/a \"b\".jpg");
  // Writing the line that was read must give the same text again, character for character, so
  // reading and writing lose nothing.
  EXPECT_EQ(writeCartText({l}), cart);
}

TEST_F(AddToCartTest, FailuresAreLoggedAndStoreNothing) {
  // A marker text no add would produce; finding it unchanged after each case shows that the failed
  // add wrote nothing.
  store(StorageKeys::cart, QStringLiteral("[\"before\"]"));
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"quantity not an integer", [&] { add(tea, QString(), {}, {}, QStringLiteral("1.5")); }},
      {"size id not an integer", [&] { add(tea, QString(), {}, {}, QStringLiteral("1"), size("x", "L", 1)); }},
      {"cart text does not read", [&] { add(tea, QStringLiteral("[{}]")); }},
      {"add-on price not a number", [&] { add(tea, QString(), {addon("5", "Cheese", "abc", "1")}); }},
      {"nobody signed in", [&] {
         // Signing out is not undone, so this case has to stay last: a case after it would fail
         // for want of a user and not for its own reason.
         signIn(nullptr);
         add(tea, QString());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_ANY_THROW(c.run());
    EXPECT_EQ(stored(StorageKeys::cart), "[\"before\"]");
  }
  // Exactly one log entry for each failed add, five in all; a failure logged twice would break the
  // count as well.
  EXPECT_EQ(log().count(QStringLiteral("add_to_cart_repository: ")), int(cases.size()));
}

TEST_F(AddToCartTest, KeysStayUniqueWhenALineWasRemovedInTheSameSecond) {
  QString cart = add(tea, QString());
  cart = add(cake, cart);
  // The first line goes; the next add, in the same second from a cart of one line, would make 1_<s> again.
  RemoveCartRepository remover;
  // The removal works on the stored cart and returns the remaining text, which now holds only the
  // cake under 1_<s>.
  cart = waitTask(remover.removeCart(QStringLiteral("0_") + seconds())).cartExists;
  cart = add(product(14, QStringLiteral("Pie"), 3.0), cart);
  const QList<CartItem> lines = readCartText(cart);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_NE(lines[0].cartKey, lines[1].cartKey);
  // Counting lines gives position 1, but that key belongs to the cake, so the number moves on to
  // the next free one, 2.
  EXPECT_EQ(lines[1].cartKey, QStringLiteral("2_") + seconds());
  // An edit of the new line touches only it.
  cart = update(lines[1].cartKey, 5);
  const QList<CartItem> after = readCartText(cart);
  EXPECT_EQ(after[0].quantity, 1);
  EXPECT_EQ(after[1].quantity, 5);
}

TEST_F(AddToCartTest, UpdateCart) {
  const QList<CartItemAddon> ab = {addon("5", "Cheese", "1.5", "2")};
  QString cart = add(tea, QString(), ab, QStringLiteral("hot"), QStringLiteral("1"), size("31", "Large", 3.0));
  const CartItem before = readCartText(cart)[0];

  // No size is passed, so the line keeps its size and the price of 3.0. Add-ons, note and quantity
  // are replaced, not added to: the cheese is gone and the quantity is 3, not 4.
  cart = update(before.cartKey, 3, {addon("9", "Honey", "0.25", "1")}, QStringLiteral("cold"));
  EXPECT_EQ(stored(StorageKeys::cart), cart);
  CartItem l = readCartText(cart)[0];
  EXPECT_EQ(l.cartKey, before.cartKey);
  EXPECT_EQ(l.price, 3.0);
  EXPECT_EQ(l.sizeName, "Large");
  EXPECT_EQ(l.sizeId, 31);
  EXPECT_EQ(l.quantity, 3);
  EXPECT_EQ(l.instruction, "cold");
  EXPECT_EQ(l.cartAddons, QStringList{"Honey (1 x $0.25)"});
  EXPECT_EQ(l.addonsString.size(), 1u);
  EXPECT_EQ(l.subtotal, (3.0 + 0.25) * 3);
  // The options still describe the line as it was first added, even though its add-ons have
  // changed.
  EXPECT_EQ(l.options, before.options);

  // An empty add-on list clears the add-ons. A size id that is no integer becomes 0 in an edit,
  // whereas an add fails on one.
  cart = update(before.cartKey, 1, {}, QString(), size("x1", "Kids", 1.0));
  l = readCartText(cart)[0];
  EXPECT_TRUE(l.addons.empty());
  EXPECT_TRUE(l.addonsString.empty());
  EXPECT_EQ(l.price, 1.0);
  EXPECT_EQ(l.sizeId, 0);
  EXPECT_EQ(l.sizeName, "Kids");

  // An unknown key is no failure: the cart is stored again as it was.
  EXPECT_EQ(update(QStringLiteral("9_9"), 4), cart);
}

// Waits until the holder's last event has ended (it reads the database on its worker).
void settleBloc(AddToCartBloc& bloc) {
  // The wait's result is not used; after a timeout the callers' own checks of the state fail.
  QTest::qWaitFor([&] { return !std::holds_alternative<FetchingAddToCart>(bloc.state()); });
  settle();
}

TEST_F(AddToCartTest, BlocStatesAndTwoQuickAdds) {
  AddToCartBloc grid;
  AddToCartBloc search;
  EXPECT_TRUE(std::holds_alternative<InitialAddToCart>(grid.state()));
  std::vector<AddToCartState> seen;
  QObject::connect(&grid, &StateHolder::stateChanged, [&] { seen.push_back(grid.state()); });

  // Both taps carry the register's cart as it was before either result was taken.
  const QString register_ = add(cake, QString());
  // All three events carry the one-line cart. If each built only on its own text, the last write
  // would hold two lines; the expected three show that an add builds on what the earlier ones
  // stored.
  grid.add(AddToCartPress{std::nullopt, tea, QStringLiteral("1"), register_, {}, {}});
  search.add(AddToCartPress{std::nullopt, product(14, QStringLiteral("Pie"), 3.0), QStringLiteral("1"), register_, {}, {}});
  grid.add(AddToCartPress{std::nullopt, tea, QStringLiteral("1"), register_, {}, {}});
  // An add reads the card sales' book on the database worker before it stores the cart.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // A holder may show a fetched state while another event is still open, so the stored cart is
    // looked at too. stored() is tested before it is dereferenced, so the order of the conditions
    // matters.
    return std::holds_alternative<FetchedAddToCart>(grid.state()) &&
           std::holds_alternative<FetchedAddToCart>(search.state()) && stored(StorageKeys::cart) &&
           readCartText(*stored(StorageKeys::cart)).size() == 3;
  }));
  settle();
  ASSERT_TRUE(std::holds_alternative<FetchedAddToCart>(grid.state()));
  const QList<CartItem> lines = readCartText(std::get<FetchedAddToCart>(grid.state()).model.cart);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].name, "Cake");
  EXPECT_EQ(lines[1].name, "Tea");
  EXPECT_EQ(lines[1].quantity, 2);
  EXPECT_EQ(lines[2].name, "Pie");
  EXPECT_EQ(stored(StorageKeys::cart), writeCartText(lines));
  // Fetching first and fetched last; the second tap's fetching may fall while the first still
  // waits (an equal state is not emitted again), so three or four states.
  ASSERT_GE(seen.size(), 3u);
  ASSERT_LE(seen.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<FetchingAddToCart>(seen.front()));
  EXPECT_TRUE(std::holds_alternative<FetchedAddToCart>(seen.back()));

  // Once the register has taken another cart (a removal, a load), the event's own text counts.
  store(StorageKeys::cart, register_);
  grid.add(AddToCartPress{std::nullopt, tea, QStringLiteral("1"), register_, {}, {}});
  settleBloc(grid);
  // The cake from the event's text plus the new tea. Building on the earlier result would have
  // kept the pie and given three lines.
  EXPECT_EQ(readCartText(std::get<FetchedAddToCart>(grid.state()).model.cart).size(), 2);

  grid.add(AddToCartPress{std::nullopt, tea, QStringLiteral("x"), register_, {}, {}});
  settleBloc(grid);
  EXPECT_TRUE(std::holds_alternative<ErrorAddToCart>(grid.state()));

  // The failed add left the store alone, so the second line is still the tea from the add before
  // it.
  const QString key = readCartText(stored(StorageKeys::cart).value())[1].cartKey;
  grid.add(EditCartPress{std::nullopt, 4, QString(), key, {}, QStringLiteral("note")});
  settleBloc(grid);
  ASSERT_TRUE(std::holds_alternative<FetchedAddToCart>(grid.state()));
  // An edit sets the quantity to 4 instead of adding to it, and the holder works normally again
  // after its error.
  EXPECT_EQ(readCartText(std::get<FetchedAddToCart>(grid.state()).model.cart)[1].quantity, 4);
}
