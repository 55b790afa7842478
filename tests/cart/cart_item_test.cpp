/*
 * Checks how a cart line moves between stored JSON text, a CartItem and the product rebuilt from
 * it. The rule tests start from one complete JSON line, change a member or two, wrap the line
 * under a cart key and read it, so a failure points at one reading rule. The golden fixture covers
 * whole carts, where the written text has to match to the byte. Incremental writing is compared
 * with a full encoding and read back; in that test each step starts from the text the step before
 * wrote.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "features/order/models/cart_item.h"
#include "services/format_exception.h"

using Json = nlohmann::ordered_json;

namespace {

// If the fixture does not open, EXPECT records the failure but does not stop, and the function
// returns empty bytes. Those read as an empty cart, so the size assertion in the golden test ends
// it before a line is indexed.
QByteArray golden() {
  QFile f(QStringLiteral(QM_TEST_SOURCE_DIR "/cart/fixtures/golden_cart.json"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// A complete line object with no add-ons; tests change members of it.
Json plainLine() {
  // The stored subtotal agrees with the other members: 2.5 x 2 = 5.0. The line has to be readable
  // as it stands, or a case would fail for a reason other than the one it names.
  return Json::parse(R"({"id":"7","res_id":"42","name":"Tea","price":2.5,"quantity":2,"size_name":"",
    "addons":{},"cartAddons":[],"addonsString":{},"instruction":"","subtotal":5.0,"item_meta":"","hasCustomMenu":"0",
    "options":{"menu_size_name":"","size_id":0,"addons":["{}"]},"tax_able":"Yes","maincatename":"Drinks",
    "menu_photo":"","menu_description":"","menu_photo_thumb":"","tax":8.875,"size_id":0,"menu_spl_instruction":"",
    "menu_code":"T1","editAddons":[],"editSizes":[]})");
}

// `change` works on a fresh copy, so cases cannot affect each other. fromJson takes the line as
// the value of a member whose name becomes the cart key, here 0_100.
CartItem lineWith(const std::function<void(Json&)>& change) {
  Json line = plainLine();
  change(line);
  return CartItem::fromJson(Json{{"0_100", line}});
}

QString written(const CartItem& item) { return QString::fromStdString(item.toEncodable(true).dump()); }

}  // namespace

TEST(CartTextTest, GoldenCartReadsAndWritesBackByteForByte) {
  const QByteArray bytes = golden();
  const QList<CartItem> lines = readCartText(QString::fromUtf8(bytes));
  ASSERT_EQ(lines.size(), 3);
  // Compared as bytes, so member order, number forms and escapes count as well as the values.
  EXPECT_EQ(writeCartText(lines).toUtf8(), bytes);

  const CartItem& latte = lines[0];
  EXPECT_EQ(latte.cartKey, "0_1741356309");
  EXPECT_EQ(latte.name, QString::fromUtf8("Café \"Latte\""));
  // The control character \x01 has to survive too; JSON can carry it only as an escape.
  EXPECT_EQ(latte.instruction, QString::fromUtf8("No sugar\nextra hot\t\x01"));
  EXPECT_EQ(latte.addons.size(), 2u);
  EXPECT_EQ(latte.subtotal, 12.5);  // (4.5 + 0.75 x 1 + 0.5 x 2) x 2
  EXPECT_EQ(latte.editAddons.size(), 2);
  // ASSERT, because the next line dereferences the optional. The second entry has no children at
  // all, which is kept distinct from having a list of them.
  ASSERT_TRUE(latte.editAddons[0].childs);
  EXPECT_EQ(latte.editAddons[0].childs->size(), 2);
  EXPECT_FALSE(latte.editAddons[1].childs);
  EXPECT_EQ(latte.editSizes[1].menuSliceName, "Large");
  EXPECT_EQ(lines[1].menuCode, std::nullopt);
  EXPECT_EQ(lines[1].name, QString::fromUtf8("Back\\slash \"special\" 日本"));
  // Larger than 32 bits can hold, so the size id needs a 64-bit integer the whole way through.
  EXPECT_EQ(lines[2].sizeId, 1741356309000);
  EXPECT_EQ(lines[2].tax, 1e21);
}

// The register writes the cart on every tap and re-encodes only the lines that changed: whatever
// the order of changes, the text is the one a full encoding gives, and reading it back gives the lines.
TEST(CartTextTest, EachChangeWritesTheSameTextAsAFullEncoding) {
  QList<CartItem> lines = readCartText(QString::fromUtf8(golden()));
  // The reference text: the JSON of the whole cart is built and dumped without going through
  // writeCartText.
  const auto full = [](const QList<CartItem>& l) { return QString::fromStdString(cartJson(l).dump()); };
  // The order matters, since each change works on the cart the one before it left and some use
  // fixed indices. The fixture's 3 lines become 4 with the added one and 3 after the removal, and
  // the last step empties the cart.
  const std::pair<const char*, std::function<void(QList<CartItem>&)>> changes[] = {
      {"quantity of the middle line", [](QList<CartItem>& l) { l[1].setQuantity(l[1].quantity + 1); }},
      {"a line added", [](QList<CartItem>& l) { l.append(lineWith([](Json&) {})); }},
      {"first line removed", [](QList<CartItem>& l) { l.removeFirst(); }},
      {"note of the last line", [](QList<CartItem>& l) { l.last().instruction = QStringLiteral("no ice"); }},
      {"two lines swapped", [](QList<CartItem>& l) { l.swapItemsAt(0, 1); }},
      {"emptied", [](QList<CartItem>& l) { l.clear(); }},
  };
  QString before = writeCartText(lines);
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Starts from the text rather than from the previous list, so reading is exercised at each
    // step too.
    QList<CartItem> next = readCartText(before);
    change(next);
    const QString text = writeCartText(next);
    EXPECT_EQ(text, full(next));
    EXPECT_EQ(readCartText(text), next);
    // Reads the older text again after the newer one. It must still give the older cart, equal to
    // a fresh parse; a reader that answered from the latest text would fail here.
    EXPECT_EQ(readCartText(before), readCartJson(Json::parse(before.toStdString())));
    before = text;
  }
}

TEST(CartTextTest, EmptyCartAndMalformedTexts) {
  EXPECT_TRUE(readCartText(QStringLiteral("[]")).isEmpty());
  // Empty text counts as an empty cart, not as malformed JSON.
  EXPECT_TRUE(readCartText(QString()).isEmpty());
  EXPECT_EQ(writeCartText({}), "[]");
  // Wrong shape and broken syntax are told apart by type: an object in place of the list is a
  // CartTypeError, while a list cut short raises the parser's own error.
  EXPECT_THROW(readCartText(QStringLiteral("{}")), CartTypeError);
  EXPECT_THROW(readCartText(QStringLiteral("[1")), Json::parse_error);
  // Caught by hand because the message is checked along with the type, letter for letter. An
  // exception of an unrelated type would pass this handler and fail the test.
  try {
    readCartText(QStringLiteral("[{}]"));
    FAIL() << "an empty element must fail";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "JSON is emptry");
  }
  // All or nothing: one bad element fails the whole cart.
  const QString good = QString::fromStdString(Json::array({Json{{"0_1", plainLine()}}}).dump());
  Json bad = plainLine();
  bad.erase("name");
  // The good line comes first, so a reader that returned what it had read so far would give one
  // line here instead of throwing.
  const QString mixed = QString::fromStdString(Json::array({Json{{"0_1", plainLine()}}, Json{{"1_1", bad}}}).dump());
  EXPECT_EQ(readCartText(good).size(), 1);
  EXPECT_THROW(readCartText(mixed), CartTypeError);
}

TEST(CartTextTest, AnElementWithTwoMembersReadsItsFirst) {
  Json other = plainLine();
  other["name"] = "Lost";
  // ordered_json keeps insertion order, so the first member is the first as written. The second is
  // dropped for good: its name must not turn up when the item is written again.
  const CartItem item = CartItem::fromJson(Json{{"0_5", plainLine()}, {"1_5", other}});
  EXPECT_EQ(item.cartKey, "0_5");
  EXPECT_EQ(item.name, "Tea");
  EXPECT_EQ(QString::fromStdString(item.toEncodable().dump()).count(QStringLiteral("Lost")), 0);
}

// Covers what reading tolerates: integers for text, text for some numbers, and absent or null
// members. The match on tax_able minds upper and lower case, so "yes" reads as not taxable.
TEST(CartTextTest, ReadingRulesOfTheMembers) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::function<void(const CartItem&)> check;
  };
  const std::vector<Case> cases = {
      {"integer id reads as text", [](Json& l) { l["id"] = 12; }, [](const CartItem& i) { EXPECT_EQ(i.id, "12"); }},
      {"integer res_id reads as text", [](Json& l) { l["res_id"] = 42; }, [](const CartItem& i) { EXPECT_EQ(i.resId, "42"); }},
      {"addons [] read as none", [](Json& l) { l["addons"] = Json::array({1, "x"}); l["addonsString"] = Json::array(); },
       [](const CartItem& i) {
         // An array in place of the add-on map counts as no add-ons, whatever it holds, and is
         // written back as an empty object.
         EXPECT_TRUE(i.addons.empty());
         EXPECT_TRUE(i.addonsString.empty());
         const Json w = i.toEncodable(true);
         EXPECT_EQ(w["addons"], Json::object());
         EXPECT_EQ(w["addonsString"], Json::object());
       }},
      {"add-on as JSON text", [](Json& l) {
         l["addons"] = {{"9", R"({"addon_name":"Lemon x 1","addon_original_name":"Lemon","addon_price":"0.5","addon_qty":"1","addon_id":"9","parent_id":null})"}};
       },
       [](const CartItem& i) {
         ASSERT_EQ(i.addons.size(), 1u);
         EXPECT_EQ(i.addons[0].second.addonOriginalName, "Lemon");
         // An add-on that arrived as JSON text leaves as a proper object, so the form changes on
         // the first rewrite.
         EXPECT_TRUE(i.toEncodable(true)["addons"]["9"].is_object());
         // (2.5 + 0.5 x 1) x 2 = 6.0, so an add-on given as text is priced like any other.
         EXPECT_EQ(i.subtotal, 6.0);
       }},
      {"stored subtotal replaced", [](Json& l) {
         l["subtotal"] = 99.0;
         l["addons"] = {{"3", {{"addon_price", "1.5"}, {"addon_qty", "2"}}}};
       },
       [](const CartItem& i) { EXPECT_EQ(i.subtotal, 11.0); }},
      {"absent price adds nothing, absent count counts once", [](Json& l) {
         l["addons"] = {{"3", {{"addon_qty", "2"}}}, {"4", {{"addon_price", "0.25"}}}};
       },
       [](const CartItem& i) { EXPECT_EQ(i.subtotal, 5.5); }},
      {"hasCustomMenu absent", [](Json& l) { l.erase("hasCustomMenu"); },
       [](const CartItem& i) {
         EXPECT_FALSE(i.hasCustomMenu);
         EXPECT_EQ(i.toEncodable(true)["hasCustomMenu"], "0");
       }},
      {"hasCustomMenu 1", [](Json& l) { l["hasCustomMenu"] = "1"; }, [](const CartItem& i) { EXPECT_TRUE(i.hasCustomMenu); }},
      {"tax_able lower case", [](Json& l) { l["tax_able"] = "yes"; }, [](const CartItem& i) { EXPECT_FALSE(i.taxAble); }},
      {"no options", [](Json& l) { l.erase("options"); },
       [](const CartItem& i) {
         EXPECT_EQ(i.options, CartItemOption{});
         // Options that were absent on reading are still written, with their default members.
         EXPECT_EQ(i.toEncodable(true)["options"].dump(), R"({"menu_size_name":"","size_id":0,"addons":[]})");
       }},
      {"tax as text", [](Json& l) { l["tax"] = "8.25"; }, [](const CartItem& i) { EXPECT_EQ(i.tax, 8.25); }},
      {"tax missing", [](Json& l) { l.erase("tax"); }, [](const CartItem& i) { EXPECT_EQ(i.tax, 0.0); }},
      {"size_id as text", [](Json& l) { l["size_id"] = "12"; }, [](const CartItem& i) { EXPECT_EQ(i.sizeId, 12); }},
      {"menu_code null stays null", [](Json& l) { l["menu_code"] = nullptr; },
       [](const CartItem& i) {
         // For this member null differs from empty text and is written back as null, unlike
         // instruction, where null turns into "".
         EXPECT_EQ(i.menuCode, std::nullopt);
         EXPECT_TRUE(i.toEncodable(true)["menu_code"].is_null());
       }},
      {"menu_code number", [](Json& l) { l["menu_code"] = 105; }, [](const CartItem& i) { EXPECT_EQ(i.menuCode, "105"); }},
      {"texts missing or null", [](Json& l) {
         // Mixes erased and null members on purpose: both read as empty text or an empty list.
         l.erase("size_name");
         l["instruction"] = nullptr;
         l.erase("item_meta");
         l.erase("editAddons");
         l["editSizes"] = nullptr;
       },
       [](const CartItem& i) {
         EXPECT_EQ(i.sizeName, "");
         EXPECT_EQ(i.instruction, "");
         EXPECT_TRUE(i.editAddons.isEmpty());
         EXPECT_TRUE(i.editSizes.isEmpty());
       }},
  };
  for (const Case& c : cases) {
    // The checks run inside lambdas shared by one loop, so the trace is what names the failing
    // case.
    SCOPED_TRACE(c.what);
    c.check(lineWith(c.change));
  }
}

TEST(CartTextTest, ReadsThatFail) {
  // Compares only the start of the message, which tells the two kinds of failure apart: text that
  // does not parse as a number, and a member that is missing or of the wrong type, reported by its
  // quoted name.
  const auto fails = [](const char* what, const std::function<void(Json&)>& change, const char* message) {
    SCOPED_TRACE(what);
    try {
      lineWith(change);
      // Does not throw, so it cannot land in the handler below, and the remaining cases still run.
      ADD_FAILURE() << "expected a failure";
    } catch (const std::exception& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QString::fromUtf8(message))) << e.what();
    }
  };
  fails("add-on price not a number", [](Json& l) { l["addons"] = {{"3", {{"addon_price", "abc"}}}}; }, "Invalid double");
  fails("add-on count not a number", [](Json& l) { l["addons"] = {{"3", {{"addon_qty", "two"}}}}; }, "Invalid double");
  // Text is accepted for this member when it is whole, as "12" is in the reading rules; a fraction
  // is refused rather than cut to 12.
  fails("size_id with a fraction", [](Json& l) { l["size_id"] = "12.5"; }, "Invalid integer");
  fails("tax not a number", [](Json& l) { l["tax"] = "high"; }, "Invalid double");
  fails("name missing", [](Json& l) { l.erase("name"); }, "\"name\"");
  // Price must be a JSON number, although tax accepts the same kind of text.
  fails("price as text", [](Json& l) { l["price"] = "2.5"; }, "\"price\"");
  fails("quantity with a fraction", [](Json& l) { l["quantity"] = 1.5; }, "\"quantity\"");
  fails("addons missing", [](Json& l) { l.erase("addons"); }, "\"addons\"");
  // The other way round for add-ons: their price must be text, so the number 1.5 is refused.
  fails("add-on member a number", [](Json& l) { l["addons"] = {{"3", {{"addon_price", 1.5}}}}; }, "\"addon_price\"");
  fails("cartAddons missing", [](Json& l) { l.erase("cartAddons"); }, "\"cartAddons\"");
  // The size_id inside options is stricter than the one on the line itself, which does accept
  // text.
  fails("options size_id as text", [](Json& l) { l["options"]["size_id"] = "3"; }, "\"size_id\"");
}

TEST(CartTextTest, WritingTheLine) {
  const CartItem item = lineWith([](Json& l) {
    l["addons"] = {{"5", {{"addon_price", "1.5"}, {"addon_qty", "2"}, {"addon_id", "5"}}}};
  });
  const Json php = item.toEncodable(true);
  // Without the flag the line comes wrapped under its cart key; with it, the bare line object.
  EXPECT_EQ(php, item.toEncodable()["0_100"]);
  EXPECT_EQ(item.toEncodable().size(), 1u);
  std::vector<std::string> keys;
  for (auto it = php.begin(); it != php.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "res_id", "name", "price", "quantity", "size_name", "addons",
                                            "cartAddons", "addonsString", "instruction", "subtotal", "item_meta",
                                            "hasCustomMenu", "options", "tax_able", "maincatename", "menu_photo",
                                            "menu_description", "menu_photo_thumb", "tax", "size_id",
                                            "menu_spl_instruction", "menu_code", "editAddons", "editSizes"}));
  // Add-on members that were not given are written as null instead of being left out.
  EXPECT_EQ(php["addons"]["5"].dump(),
            R"({"addon_name":null,"addon_original_name":null,"addon_price":"1.5","addon_qty":"2","addon_id":"5","parent_id":null})");
  // The ".0" keeps a whole amount recognisable as a floating-point number: (2.5 + 1.5 x 2) x 2 =
  // 11.0.
  EXPECT_EQ(php["subtotal"].dump(), "11.0");
  EXPECT_EQ(item.toString(), QString::fromStdString(item.toEncodable().dump()));

  CartItem broken = item;
  // JSON has no NaN and the library would dump it as null, so the write has to throw before a
  // price is lost that way.
  broken.price = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(broken.toEncodable(), std::domain_error);
}

TEST(CartAddonTest, DisplayTextsSignatureAndNumberTexts) {
  CartItemAddon cheese;
  cheese.addonOriginalName = QStringLiteral("Cheese");
  cheese.addonQty = QStringLiteral("2");
  cheese.addonPrice = QStringLiteral("1.5");
  EXPECT_EQ(cheese.toString(), "Cheese (2 x $1.50)");
  cheese.addonPrice = QStringLiteral("1234.5");
  EXPECT_EQ(cheese.toString(), "Cheese (2 x $1,234.50)");
  // Absent texts show as the word null, while an absent price is formatted as zero.
  EXPECT_EQ(CartItemAddon{}.toString(), "null (null x $0.00)");
  cheese.addonPrice = QStringLiteral("x");
  EXPECT_THROW(cheese.toString(), FormatException);
  // The price "x", which toString refuses, still passes through JSON unchanged.
  EXPECT_EQ(CartItemAddon::fromJson(cheese.toJson()), cheese);
  EXPECT_THROW(CartItemAddon::fromMap(Json{{"addon_qty", 2}}), CartTypeError);

  EXPECT_EQ(CartItemAddon::numberText(1.5), "1.5");
  EXPECT_EQ(CartItemAddon::numberText(2), "2.0");
  EXPECT_EQ(CartItemAddon::numberText(0.1), "0.1");

  CartItem line = lineWith([](Json& l) {
    l["addons"] = {{"7", {{"addon_qty", "2"}}}, {"10", Json::object()}, {"5", {{"addon_qty", "1"}}}};
  });
  // Entries are ordered as text, so "10" comes before "5", and not in the order of the map. A
  // missing count is written as 1, as in the subtotal.
  EXPECT_EQ(line.addonSignature(), "10:1|5:1|7:2");
  EXPECT_EQ(lineWith([](Json&) {}).addonSignature(), "");

  OrderedMap<CartItemAddon> map;
  insertOrAssign(map, QStringLiteral("5"), cheese);
  CartItemAddon lemon;
  lemon.addonId = QStringLiteral("8");
  insertOrAssign(map, QStringLiteral("8"), lemon);
  EXPECT_EQ(addonMapDisplay({}), "{}");
  // cheese still holds the price "x" here, so the display cannot be formatting prices; it shows
  // bare keys with the JSON of each add-on, in insertion order.
  EXPECT_EQ(addonMapDisplay(map), QStringLiteral("{5: ") + cheese.toJson() + QStringLiteral(", 8: ") + lemon.toJson() + "}");
}

TEST(CartItemTest, ProductRebuiltFromALine) {
  const QList<CartItem> lines = readCartText(QString::fromUtf8(golden()));
  CartItem latte = lines[0];
  // A line's id is text but a product's is an integer, so the line needs a numeric one here.
  latte.id = QStringLiteral("12");
  latte.menuCode = QStringLiteral("CL1");
  const ProductModel p = ProductModel::fromCartItem(latte);
  EXPECT_EQ(p.id, 12);
  // The category id is filled from the line's id as well, hence 12 twice.
  EXPECT_EQ(p.maincateid, 12);
  EXPECT_EQ(p.maincatename, "Coffee");
  EXPECT_EQ(p.menuName, latte.name);
  EXPECT_EQ(p.menuPrice, 4.5);
  EXPECT_EQ(p.showItemPrice, 4.5);
  EXPECT_EQ(p.tax, 8.875);
  EXPECT_TRUE(p.taxable);
  EXPECT_EQ(p.munePhoto, "uploads/menu/latte.jpg");
  EXPECT_EQ(p.menuSplInstruction, "yes");
  EXPECT_EQ(p.productAddons, latte.editAddons);
  EXPECT_EQ(p.productSizes, latte.editSizes);
  // The line's code CL1 is not carried over to the product.
  EXPECT_EQ(p.menuCode, std::nullopt);
  EXPECT_EQ(p.menuUnit, std::nullopt);
  EXPECT_EQ(p.sizeoption, "fixed");

  latte.id = QStringLiteral("abc");
  EXPECT_THROW(ProductModel::fromCartItem(latte), FormatException);
}
