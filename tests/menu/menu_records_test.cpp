/*
 * Checks how menu items, their sizes and add-on groups, categories and weight units are turned
 * from loosely typed JSON or stored rows into model values and back into text. Small builders
 * produce a valid record, and a test changes one value at a time, so a failure points at that
 * value. The table-driven tests then run the parser over named cases and expect either a value or
 * an exception. Later tests follow the same data into its stored text, its log form, its clones
 * and its printed form. The tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "features/category/models/category_model.h"
#include "menu_test_support.h"
#include "features/product/models/product_model.h"
#include "features/product/models/unit_conversion.h"
#include "support/wait_task.h"
#include "tables/product_table.h"

namespace {

// The smallest item that still parses. The category id is given as text on purpose: "7" must come
// out as the integer 7.
Json recTea() { return Json{{"maincateid", "7"}, {"menu_name", "Tea"}}; }

// Takes the base by value and returns the changed copy, so calls can be nested and the record
// passed in stays as it was. An existing key is overwritten and a missing one is added.
Json recWith(Json base, const char* key, Json value) {
  base[key] = std::move(value);
  return base;
}

// A choice that parses, with the types mixed on purpose. The ids the model holds as integers are
// JSON integers here, because the same id as text makes the read fail, while price and count are
// texts that read as 1.5 and 0. Change a type here and the failure cases built on this record may
// throw for the wrong reason.
Json recChoice() {
  return Json{{"menuaddons_id", 5},          {"menuaddons_restaurantid", 1},     {"menuaddons_categoryid", nullptr},
              {"menuaddons_menuid", 9},      {"addonparentid", 3},               {"menuaddons_addonsname", "Cheese"},
              {"menuaddons_priceoption", "paid"}, {"menuaddons_price", "1.50"},  {"menuaddons_addonscount", "0"},
              {"restaurant_addons_id", "1001"}, {"addeddate", "2025-01-01"},     {"menuaddons_sizeid", 0},
              {"is_checked", false}};
}

// The argument becomes the group's choices unchanged: a list for a normal group, null for a group
// without choices, or a wrong type to provoke a failure. The count and id are texts and read as
// the integers 2 and 3.
Json recGroup(Json childs) {
  return Json{{"menuaddons_addonsname", "Extras"}, {"menuaddons_addonscount", "2"}, {"menuaddons_id", "3"}, {"childs", childs}};
}

TEST(MenuRecordsTest, AMenuItemWithOnlyACategoryAndANameTakesEveryDefault) {
  const ProductModel p = ProductModel::fromJson(recTea());
  EXPECT_EQ(p.id, 0);
  EXPECT_EQ(p.maincateid, 7);
  EXPECT_EQ(p.menuName, "Tea");
  // A missing text reads as the four-letter word "null", not as an empty optional. The plain
  // QString members are wrapped in std::optional so that the braced list has one element type.
  for (const auto& text : {std::optional<QString>(p.maincatename), p.munePhoto, p.menuDescription, p.menuPhotoThumb,
                           p.menuSplInstruction, std::optional<QString>(p.sizeoption), std::optional<QString>(p.menuType)})
    EXPECT_EQ(text, QStringLiteral("null"));
  EXPECT_EQ(p.menuPrice, 0);
  EXPECT_EQ(p.showItemPrice, 0);
  EXPECT_EQ(p.tax, 0);
  // One true flag is enough to fail this line, but the message won't say which one. The
  // availability and price flags below default the other way, to true.
  EXPECT_FALSE(p.taxable || p.menuNut || p.menuHot || p.menuPopularDish || p.menuGluten || p.menuAddons);
  EXPECT_TRUE(p.isAvailableOnline && p.isAvailableKiosk && p.showPrice);
  EXPECT_EQ(p.sortorder, 0);
  // These three stay empty optionals when absent, unlike the texts above that turn into "null".
  EXPECT_FALSE(p.menuCode || p.menuUnit || p.photoId);
  // With no list in the input, the stored form is still a valid empty JSON list, so it can be
  // parsed again without a special case.
  EXPECT_EQ(p.sizes, "[]");
  EXPECT_EQ(p.addons, "[]");
}

// Strictness reaches all the way down: a bad value inside a choice, two lists below the item, must
// throw out of the item's own read instead of dropping that choice. Apart from the item without a
// category id and the one wrapped in a list, the cases start from the valid tea item and spoil one
// value.
TEST(MenuRecordsTest, EachMalformedMenuItemFailsTheWholeRead) {
  const struct {
    const char* name;
    Json item;
  } cases[] = {
      {"no category id", Json{{"menu_name", "Tea"}}},
      {"category id not an integer", recWith(recTea(), "maincateid", "7a")},
      {"category id with a fraction", recWith(recTea(), "maincateid", 7.5)},
      {"empty sortorder", recWith(recTea(), "sortorder", "")},
      {"fractional sortorder", recWith(recTea(), "sortorder", "2.5")},
      {"a size that is not an object", recWith(recTea(), "sizes", Json::array({"Large"}))},
      {"a group that is not an object", recWith(recTea(), "addons", Json::array({"Extras"}))},
      {"a group name that is a number", recWith(recTea(), "addons", Json::array({recWith(recGroup(nullptr), "menuaddons_addonsname", 4)}))},
      {"choices that are not a list", recWith(recTea(), "addons", Json::array({recGroup("none")}))},
      {"a choice id given as text", recWith(recTea(), "addons", Json::array({recGroup(Json::array({recWith(recChoice(), "menuaddons_id", "5")}))}))},
      {"a choice id with a fraction", recWith(recTea(), "addons", Json::array({recGroup(Json::array({recWith(recChoice(), "addonparentid", 3.5)}))}))},
      {"a choice name that is a number", recWith(recTea(), "addons", Json::array({recGroup(Json::array({recWith(recChoice(), "menuaddons_addonsname", 1)}))}))},
      {"a choice date that is a flag", recWith(recTea(), "addons", Json::array({recGroup(Json::array({recWith(recChoice(), "addeddate", true)}))}))},
      {"a checked mark given as text", recWith(recTea(), "addons", Json::array({recGroup(Json::array({recWith(recChoice(), "is_checked", "true")}))}))},
      {"not an object", Json::array({recTea()})},
  };
  // Any exception type passes. The case name is streamed so that a failure tells which row of the
  // table broke.
  for (const auto& c : cases) EXPECT_ANY_THROW(ProductModel::fromJson(c.item)) << c.name;
  // the same choice with its id as a JSON integer reads
  EXPECT_NO_THROW(ProductModel::fromJson(recWith(recTea(), "addons", Json::array({recGroup(Json::array({recChoice()}))}))));
}

// The counterpart of the strict cases: here a bad value falls back instead of throwing. An id of
// "abc" becomes 0, although a category id of "7a" fails the read. Flags compare with one exact
// text: those that default to false turn on only at "Yes", and those that default to true turn off
// only at "No", so JSON true or false and lower-case spellings leave the default in place.
TEST(MenuRecordsTest, LooseValuesReadByTheirRules) {
  const struct {
    const char* name;
    Json item;
    std::function<void(const ProductModel&)> check;
  } cases[] = {
      {"id abc", recWith(recTea(), "id", "abc"), [](const ProductModel& p) { EXPECT_EQ(p.id, 0); }},
      {"id as number", recWith(recTea(), "id", 12), [](const ProductModel& p) { EXPECT_EQ(p.id, 12); }},
      {"photo id x", recWith(recTea(), "photo_id", "x"), [](const ProductModel& p) { EXPECT_FALSE(p.photoId); }},
      {"photo id 4", recWith(recTea(), "photo_id", "4"), [](const ProductModel& p) { EXPECT_EQ(p.photoId, 4); }},
      {"tax number", recWith(recTea(), "tax", 8.25), [](const ProductModel& p) { EXPECT_EQ(p.tax, 8.25); }},
      {"tax text", recWith(recTea(), "tax", "8.25"), [](const ProductModel& p) { EXPECT_EQ(p.tax, 8.25); }},
      {"tax whole number", recWith(recTea(), "tax", 8), [](const ProductModel& p) { EXPECT_EQ(p.tax, 8); }},
      {"tax abc", recWith(recTea(), "tax", "abc"), [](const ProductModel& p) { EXPECT_EQ(p.tax, 0); }},
      {"shown price falls back", recWith(recWith(recTea(), "show_item_price", "n/a"), "menu_price", "4.50"),
       [](const ProductModel& p) { EXPECT_EQ(p.showItemPrice, 4.5); EXPECT_EQ(p.menuPrice, 4.5); }},
      {"both prices unreadable", recWith(recWith(recTea(), "show_item_price", "n/a"), "menu_price", "x"),
       [](const ProductModel& p) { EXPECT_EQ(p.showItemPrice, 0); }},
      {"taxable true is not Yes", recWith(recTea(), "tax_able", true), [](const ProductModel& p) { EXPECT_FALSE(p.taxable); }},
      {"taxable yes is not Yes", recWith(recTea(), "tax_able", "yes"), [](const ProductModel& p) { EXPECT_FALSE(p.taxable); }},
      {"taxable Yes", recWith(recTea(), "tax_able", "Yes"), [](const ProductModel& p) { EXPECT_TRUE(p.taxable); }},
      {"hot Yes", recWith(recTea(), "menu_hot", "Yes"), [](const ProductModel& p) { EXPECT_TRUE(p.menuHot); }},
      {"kiosk no is not No", recWith(recTea(), "is_available_kiosk", "no"), [](const ProductModel& p) { EXPECT_TRUE(p.isAvailableKiosk); }},
      {"kiosk false is not No", recWith(recTea(), "is_available_kiosk", false), [](const ProductModel& p) { EXPECT_TRUE(p.isAvailableKiosk); }},
      {"show price No", recWith(recTea(), "show_price", "No"), [](const ProductModel& p) { EXPECT_FALSE(p.showPrice); }},
      {"empty unit", recWith(recTea(), "menu_unit", ""), [](const ProductModel& p) { EXPECT_FALSE(p.menuUnit); }},
      {"unit lbs", recWith(recTea(), "menu_unit", "lbs"), [](const ProductModel& p) { EXPECT_EQ(p.menuUnit, "lbs"); }},
      {"code as number", recWith(recTea(), "menu_code", 12), [](const ProductModel& p) { EXPECT_EQ(p.menuCode, "12"); }},
      {"sortorder text", recWith(recTea(), "sortorder", "3"), [](const ProductModel& p) { EXPECT_EQ(p.sortorder, 3); }},
      {"sortorder null", recWith(recTea(), "sortorder", nullptr), [](const ProductModel& p) { EXPECT_EQ(p.sortorder, 0); }},
      {"sizes not a list", recWith(recTea(), "sizes", "none"), [](const ProductModel& p) { EXPECT_TRUE(p.productSizes.isEmpty()); }},
      {"menu_addons never read", recWith(recTea(), "menu_addons", true), [](const ProductModel& p) { EXPECT_FALSE(p.menuAddons); }},
  };
  // The trace adds the case name to failures raised inside the lambda, which has no access to it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(ProductModel::fromJson(c.item));
  }
}

// Sizes are lenient: an unreadable price becomes 0, absent ids become the text "0" and an absent
// name becomes empty, not "null". Ids are kept as text, so the number 4 reads as "4".
TEST(MenuRecordsTest, SizesReadWithTheirDefaults) {
  const ProductSize bare = ProductSize::fromJson(Json{{"menu_slice_price", "n/a"}});
  EXPECT_EQ(bare.menuSliceId, "0");
  EXPECT_EQ(bare.menuSliceName, "");
  EXPECT_EQ(bare.menuSlicePrice, 0);
  EXPECT_EQ(bare.menuSliceMenuid, "0");
  const ProductSize large = ProductSize::fromJson(Json{{"menu_slice_id", 4}, {"menu_slice_name", "Large"}, {"menu_slice_price", 3.5}});
  EXPECT_EQ(large.menuSliceId, "4");
  EXPECT_EQ(large.menuSlicePrice, 3.5);
}

// The two stored lists differ in shape. Sizes are written as JSON objects, while each add-on group
// is encoded to text first and that text is placed in the list as a string. The expected strings
// are compared character by character, so key order and number format matter: the price "4.00" is
// written as 4.0, and absent ids are written as "0".
TEST(MenuRecordsTest, StoredTextsHoldSizeObjectsAndGroupTexts) {
  Json item = recTea();
  item["sizes"] = Json::array({{{"menu_slice_id", "1"}, {"menu_slice_name", "Large"}, {"menu_slice_price", "4.00"}}});
  item["addons"] = Json::array({recGroup(nullptr)});
  const ProductModel p = ProductModel::fromJson(item);
  EXPECT_EQ(p.sizes,
            R"([{"menu_slice_id":"1","menu_slice_name":"Large","menu_slice_price":4.0,"menu_slice_restaurantid":"0","menu_slice_categoryid":"0","menu_slice_menuid":"0"}])");
  // The first parse gives a list of strings; a reader needs a second parse to reach a group. The
  // ASSERT lines stop the test before addons[0] is used on a list of the wrong size or type.
  const Json addons = Json::parse(p.addons.toStdString());
  ASSERT_EQ(addons.size(), 1u);
  ASSERT_TRUE(addons[0].is_string());
  EXPECT_EQ(addons[0].get<std::string>(),
            R"({"menuaddons_addonsname":"Extras","menuaddons_addonscount":2,"menuaddons_id":3,"childs":null})");
  EXPECT_FALSE(p.productAddons[0].childs);
}

// Reading from the table accepts groups in either form and rewrites them in the stored one;
// reading from the cache accepts only the text form. Text columns not set here show another
// difference: the table path turns them into empty texts, the cache path leaves them as empty
// optionals.
TEST(MenuRecordsTest, RowsReadWithAddOnsAsObjectsOrTexts) {
  ProductTableData row{};
  row.id = 4;
  row.maincateid = 2;
  row.menuName = QStringLiteral("Soup");
  row.menuType = QStringLiteral("none");
  row.sizeoption = QStringLiteral("fixed");
  row.sizes = QStringLiteral(R"([{"menu_slice_id":"1","menu_slice_name":"Cup","menu_slice_price":2.5}])");
  // Both inputs are built from the same group text. Putting brackets around it gives a list
  // holding an object, while dumping it as a string element escapes the quotes and gives a list
  // holding a text.
  const QString groupText = ProductAddon::fromMap(recGroup(Json::array({recChoice()}))).toJson();
  const QString asObjects = QStringLiteral("[") + groupText + QStringLiteral("]");
  const QString asTexts = QString::fromStdString(Json::array({groupText.toStdString()}).dump());
  for (const QString& addons : {asObjects, asTexts}) {
    row.addons = addons;
    const ProductModel p = waitTask(ProductModel::fromTable(row));
    // ASSERT is needed here because the next lines index the first group, which must exist.
    ASSERT_EQ(p.productAddons.size(), 1);
    EXPECT_EQ(p.productAddons[0].childs->at(0).menuaddonsId, 5);
    EXPECT_EQ(p.addons, asTexts);  // made again in the stored form
    EXPECT_EQ(p.munePhoto, "");    // NULL texts become empty
    EXPECT_EQ(p.menuDescription, "");
    EXPECT_EQ(p.productSizes[0].menuSliceName, "Cup");
  }
  // the cache keeps groups as texts only
  row.addons = asObjects;
  EXPECT_ANY_THROW(ProductModel::fromCachedRow(row));
  row.addons = asTexts;
  EXPECT_EQ(ProductModel::fromCachedRow(row).munePhoto, std::nullopt);
  // Four ways to be unreadable: not JSON at all, JSON that is not a list, a text element that is
  // not JSON itself, and an element that is neither object nor text. Both readers must throw
  // instead of returning an item without add-ons.
  for (const char* bad : {"not json", "{}", R"(["{broken"])", R"([7])"}) {
    row.addons = QString::fromUtf8(bad);
    EXPECT_ANY_THROW(waitTask(ProductModel::fromTable(row))) << bad;
    EXPECT_ANY_THROW(ProductModel::fromCachedRow(row)) << bad;
  }
}

// The main photo wins when it has text. An empty one counts as missing, so the thumbnail is used,
// and with neither the result is an empty text, not an optional.
TEST(MenuRecordsTest, ThePhotoToShow) {
  const struct {
    std::optional<QString> photo, thumb;
    const char* shown;
  } cases[] = {
      {QStringLiteral("p.jpg"), QStringLiteral("t.jpg"), "p.jpg"},
      {QStringLiteral(""), QStringLiteral("t.jpg"), "t.jpg"},
      {std::nullopt, QStringLiteral(""), ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    ProductModel p;
    p.munePhoto = c.photo;
    p.menuPhotoThumb = c.thumb;
    EXPECT_EQ(p.displayPhoto(), QString::fromUtf8(c.shown));
  }
}

// Comparing the full key list means that adding, renaming or moving a member in the log form
// breaks this test. The keys aren't alphabetical, so the Json type has to keep insertion order.
TEST(MenuRecordsTest, TheLogFormListsItsMembersInOrder) {
  Json item = recWith(recWith(recTea(), "menu_nut", "Yes"), "addons", Json::array({recGroup(Json::array({recChoice()}))}));
  const Json log = ProductModel::fromJson(item).toEncodable();
  std::vector<std::string> keys;
  for (auto it = log.begin(); it != log.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"maincateid", "maincatename", "menu_name", "id", "menu_photo", "menu_price",
                                            "menu_description", "menu_photo_thumb", "tax", "tax_able", "show_item_price",
                                            "sizes", "addons", "menu_nut", "menu_hot", "menu_popular_dish", "menu_gluten",
                                            "menu_spl_instruction", "sizeoption", "menu_type", "menu_addons", "sortorder",
                                            "menu_code", "is_available_online", "is_available_kiosk", "show_price",
                                            "menu_unit"}));
  // The log form mixes representations: the nut flag is a JSON boolean, but the taxable and
  // show-price flags are the texts "Yes" and "No". Groups appear as objects here, unlike the texts
  // in the stored form.
  EXPECT_EQ(log["menu_nut"], true);
  EXPECT_EQ(log["tax_able"], "No");
  EXPECT_TRUE(log["addons"][0].is_object());
  EXPECT_EQ(log["show_price"], "Yes");
}

// The choices must be copied deeply. If the clone shared them, ticking a choice or raising its
// count in the copy would also change the original group.
TEST(MenuRecordsTest, ClonedGroupsLeaveTheOriginalAlone) {
  const ProductAddon original = ProductAddon::fromMap(recGroup(Json::array({recChoice()})));
  ProductAddon copy = original.clone();
  (*copy.childs)[0].isChecked = true;
  (*copy.childs)[0].menuaddonsAddonscount = 2;
  EXPECT_FALSE(original.childs->at(0).isChecked);
  EXPECT_EQ(original.childs->at(0).menuaddonsAddonscount, 0);
  // A group without choices must clone to one without choices, not to one with an empty list.
  EXPECT_EQ(ProductAddon::fromMap(recGroup(nullptr)).clone().childs, std::nullopt);
  // The printed form shows an absent category id as null and the price "1.50" as 1.5, and it
  // leaves out the checked mark.
  EXPECT_EQ(original.toString(),
            "ProductAddon(menuaddonsAddonsname: Extras, menuaddonsAddonscount: 2, menuaddonsId: 3, childs: "
            "[Child(menuaddonsId: 5, menuaddonsRestaurantid: 1, menuaddonsCategoryid: null, menuaddonsMenuid: 9, "
            "addonparentid: 3, menuaddonsAddonsname: Cheese, menuaddonsPriceoption: paid, menuaddonsPrice: 1.5, "
            "menuaddonsAddonscount: 0, restaurantAddonsId: 1001, addeddate: 2025-01-01, menuaddonsSizeid: 0)])");
}

// The category id and sort order may be texts holding integers, but the parent id must be a JSON
// integer when given, so 2 reads while "2" throws. A missing name becomes the text "null" and a
// missing parent an empty optional. In the expected values, sort order comes before parent.
TEST(MenuRecordsTest, CategoriesReadStrictly) {
  const Json good{{"maincateid", "4"}, {"maincatename", "Soups"}, {"parent_id", 2}, {"sortorder", "3"}};
  EXPECT_EQ(CategoryModel::fromjson(good), (CategoryModel{4, QStringLiteral("Soups"), 3, 2}));
  EXPECT_EQ(CategoryModel::fromjson(Json{{"maincateid", 4}}), (CategoryModel{4, QStringLiteral("null"), 0, std::nullopt}));
  EXPECT_NO_THROW(CategoryModel::fromjson(recWith(good, "children", Json::array({{{"maincateid", "5"}}}))));
  // The last case has a valid parent category and one bad child, whose parent id is text; the
  // child's failure must fail the whole category.
  const struct {
    const char* name;
    Json category;
  } failing[] = {
      {"no id", Json{{"maincatename", "Soups"}}},
      {"id not an integer", recWith(good, "maincateid", "four")},
      {"parent given as text", recWith(good, "parent_id", "2")},
      {"parent with a fraction", recWith(good, "parent_id", 2.5)},
      {"sortorder not an integer", recWith(good, "sortorder", "x")},
      {"children not a list", recWith(good, "children", "none")},
      {"a child that is not an object", recWith(good, "children", Json::array({5}))},
      {"a child that fails", recWith(good, "children", Json::array({{{"maincateid", "5"}, {"parent_id", "4"}}}))},
  };
  for (const auto& c : failing) EXPECT_ANY_THROW(CategoryModel::fromjson(c.category)) << c.name;
}

// Ounces and pounds convert by 16 (8 oz is 0.5 lbs), grams and kilograms by 1000 (0.25 kg is 250
// g). Crossing between the two families gives no result instead of an approximation. Equal units
// return the amount unchanged even when unknown or empty, so box to box keeps 3. Unit ids are
// case-sensitive, so "LBS" is an unknown unit.
TEST(UnitConversionTest, ConvertsWithinAFamilyOnly) {
  const struct {
    const char* from;
    const char* to;
    double amount;
    std::optional<double> result;
  } cases[] = {
      {"oz", "lbs", 8, 0.5},     {"lbs", "oz", 1.5, 24},   {"kg", "g", 0.25, 250},  {"g", "kg", 100, 0.1},
      {"g", "lbs", 100, std::nullopt}, {"box", "tray", 3, std::nullopt}, {"box", "box", 3, 3}, {"", "", 2, 2},
      {"LBS", "oz", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = UnitConversion::convert(QString::fromUtf8(c.from), QString::fromUtf8(c.to), c.amount);
    // Checked with ASSERT so that, once a result exists, the expected value exists too and can be
    // dereferenced below.
    ASSERT_EQ(r.has_value(), c.result.has_value()) << c.from << " " << c.to;
    if (r) {
      EXPECT_DOUBLE_EQ(*r, *c.result) << c.from << " " << c.to;
    }
  }
}

// An unknown id is its own name and its own only relative, while an empty id has no relatives. A
// known family lists the smaller unit first whichever member is asked for, and the list comparison
// depends on that order.
TEST(UnitConversionTest, NamesAndRelatedUnits) {
  EXPECT_EQ(UnitConversion::name("lbs"), "Pound");
  EXPECT_EQ(UnitConversion::name("oz"), "Ounce");
  EXPECT_EQ(UnitConversion::name("kg"), "Kilogram");
  EXPECT_EQ(UnitConversion::name("g"), "Gram");
  EXPECT_EQ(UnitConversion::name("LBS"), "LBS");
  EXPECT_EQ(UnitConversion::relatedUnitIds("kg"), (QStringList{"g", "kg"}));
  EXPECT_EQ(UnitConversion::relatedUnitIds("lbs"), (QStringList{"oz", "lbs"}));
  EXPECT_EQ(UnitConversion::relatedUnitIds("LBS"), (QStringList{"LBS"}));
  EXPECT_TRUE(UnitConversion::relatedUnitIds("").isEmpty());
}

}  // namespace
