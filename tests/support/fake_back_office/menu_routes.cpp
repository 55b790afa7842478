/*
 * Builds a restaurant menu in memory and answers menu requests from it. The tables of categories
 * and items feed demoMenu(), which turns their rows into the JSON the routes list, with sizes and
 * add-on groups nested in each item. installMenuRoutes() hands one shared FakeMenu to its
 * handlers, so a category added, an item deleted or a new sort order shows in the next listing.
 * Pictures differ: they are drawn once, from the items present at installation, so a menu must be
 * filled before its routes are made.
 */
#include "support/fake_back_office/menu_routes.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSet>

#include "support/fake_back_office/fake_back_office.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// One row of the category table. The id does double duty: it is the key the items refer to and,
// less one, the row's index in kCategories.
struct DemoCategory {
  int id;
  const char* name;
  QRgb colour;
};

// Ids must run from 1 without gaps, in table order, because demoMenu() and the photo loop index
// this array by id. The count of six is also written out there as "% 6", so a category added here
// needs those places changed too.
const DemoCategory kCategories[] = {
    {1, "Burgers", 0xffc0392b}, {2, "Drinks", 0xff2980b9}, {3, "Pizza", 0xffe67e22},
    {4, "Salads", 0xff27ae60},  {5, "Sides", 0xfff1c40f}, {6, "Desserts", 0xff8e44ad},
};

// One row of the item table. The price stays text so that it is listed exactly as written; only
// the size prices are worked out from its number. `category` must be an id from kCategories, and
// `sizes` may not exceed the three names in kSizeNames.
struct DemoItem {
  int id;
  int category;
  const char* name;
  const char* price;
  const char* code;  // nullptr: none
  int sizes;         // 0: one price; 2 or 3: sizes
  bool addons;
};

// The demo's items; the first two of Burgers and Drinks keep the ids earlier demos used.
const DemoItem kItems[] = {
    {11, 1, "Classic Burger", "8.50", "B1", 0, true},   {12, 1, "Cheese Burger", "9.25", "B2", 0, true},
    {13, 1, "Bacon Burger", "10.50", "B3", 0, true},    {14, 1, "Veggie Burger", "9.00", "B4", 0, true},
    {15, 1, "Chicken Burger", "9.75", "B5", 0, true},   {16, 1, "Double Stack", "12.95", "B6", 0, true},
    {17, 1, "Kebab Wrap", "8.95", "AB1", 0, false},     {21, 2, "Lemonade", "2.75", "D1", 2, false},
    {22, 2, "Iced Tea", "2.50", "D2", 2, false},         {23, 2, "Cola", "2.25", "D3", 3, false},
    {24, 2, "Orange Juice", "3.25", "D4", 2, false},    {25, 2, "Coffee", "2.00", "D5", 2, true},
    {26, 2, "Hot Tea", "1.95", "D6", 0, false},          {27, 2, "Sparkling Water", "1.75", "D7", 0, false},
    {31, 3, "Margherita", "11.00", "P1", 3, true},      {32, 3, "Pepperoni", "12.50", "P2", 3, true},
    {33, 3, "Four Cheese", "13.00", "P3", 3, true},     {34, 3, "Veggie Supreme", "12.75", "P4", 3, true},
    {35, 3, "BBQ Chicken", "13.50", "P5", 3, true},     {36, 3, "Hawaiian", "12.25", "P6", 3, true},
    {41, 4, "Caesar Salad", "8.25", "S1", 2, true},     {42, 4, "Greek Salad", "8.50", "S2", 2, false},
    {43, 4, "Garden Salad", "7.25", "S3", 2, true},     {44, 4, "Cobb Salad", "9.50", "S4", 0, true},
    {45, 4, "Quinoa Bowl", "9.95", "S5", 0, false},      {46, 4, "Caprese", "8.75", "S6", 0, false},
    {51, 5, "French Fries", "3.50", "F1", 2, false},    {52, 5, "Onion Rings", "4.25", "F2", 2, false},
    {53, 5, "Sweet Potato Fries", "4.50", "F3", 2, false}, {54, 5, "Mozzarella Sticks", "5.75", "F4", 0, false},
    {55, 5, "Coleslaw", "2.95", "F5", 0, false},        {56, 5, "Garlic Bread", "3.95", "F6", 0, false},
    {57, 5, "Chicken Wings", "8.95", "F7", 0, true},    {61, 6, "Chocolate Cake", "5.95", "C1", 0, false},
    {62, 6, "Cheesecake", "6.25", "C2", 0, false},      {63, 6, "Apple Pie", "5.50", "C3", 0, false},
    {64, 6, "Ice Cream", "3.95", "C4", 3, true},        {65, 6, "Brownie", "4.25", "C5", 0, false},
    {66, 6, "Tiramisu", "6.50", "C6", 0, false},         {67, 6, "Fruit Cup", "4.00", "C7", 0, false},
};

// Ordered from small to large, since sizesOf() raises the price with the index.
const char* const kSizeNames[] = {"Small", "Medium", "Large"};

// Lists `count` sizes, the first at the item's own price and each further one 1.50 dearer.
// Lemonade (item 21, 2.75, two sizes) gives id 210 "Small" at 2.75 and 211 "Large" at 4.25. A
// count of 0 gives an empty array.
Json sizesOf(int itemId, int categoryId, double price, int count) {
  Json sizes = Json::array();
  for (int i = 0; i < count; ++i) {
    char priceText[32];
    std::snprintf(priceText, sizeof priceText, "%.2f", price + 1.5 * i);
    // The index is doubled when there are two sizes, so they take names 0 and 2, Small and Large,
    // and skip Medium. The item id times ten leaves the last digit for the size, which keeps size
    // ids of different items apart.
    sizes.push_back({{"menu_slice_id", std::to_string(itemId * 10 + i)},
                     {"menu_slice_name", kSizeNames[count == 2 ? i * 2 : i]},
                     {"menu_slice_price", priceText},
                     {"menu_slice_restaurantid", "1001"},
                     {"menu_slice_categoryid", std::to_string(categoryId)},
                     {"menu_slice_menuid", std::to_string(itemId)}});
  }
  return sizes;
}

// One selectable add-on inside a group. `groupId` must equal the "menuaddons_id" of the group that
// holds it, though here it is a number and the group writes its own id as text.
Json choice(qint64 id, int groupId, int itemId, const char* name, double price) {
  return {{"menuaddons_id", id},
          {"menuaddons_restaurantid", 1001},
          {"menuaddons_categoryid", nullptr},
          {"menuaddons_menuid", itemId},
          {"addonparentid", groupId},
          {"menuaddons_addonsname", name},
          {"menuaddons_priceoption", "paid"},
          {"menuaddons_price", price},
          {"menuaddons_addonscount", 0},
          {"restaurant_addons_id", 1001},
          {"addeddate", "2025-01-15"},
          {"menuaddons_sizeid", 0},
          {"is_checked", false}};
}

// Gives an item two groups, with ids derived from the item's so that no two items share one. Item
// 11 has base 1100: groups 1101 and 1102, choices 1111 to 1113 under the first and 1121 and 1122
// under the second. Offsets must stay below 100, or they would run into the next item's range.
Json addonsOf(int itemId) {
  const int base = itemId * 100;
  Json extras = {{"menuaddons_addonsname", "Extras"},
                 {"menuaddons_addonscount", "3"},
                 {"menuaddons_id", std::to_string(base + 1)},
                 {"childs",
                  Json::array({choice(base + 11, base + 1, itemId, "Extra cheese", 1.0),
                               choice(base + 12, base + 1, itemId, "Bacon", 1.5),
                               choice(base + 13, base + 1, itemId, "Avocado", 1.25)})}};
  // The group's count is text while the count inside a choice is a number, so a reader of this
  // JSON has to cope with both forms.
  Json sauces = {{"menuaddons_addonsname", "Sauce"},
                 {"menuaddons_addonscount", "1"},
                 {"menuaddons_id", std::to_string(base + 2)},
                 {"childs", Json::array({choice(base + 21, base + 2, itemId, "Ketchup", 0.0),
                                         choice(base + 22, base + 2, itemId, "Garlic mayo", 0.5)})}};
  return Json::array({extras, sauces});
}

// "Classic Burger" becomes "classic_burger.png". Equal names give equal files, which is how
// load-test items come to share photos.
std::string photoName(const QString& name) {
  QString slug = name.toLower();
  slug.replace(QLatin1Char(' '), QLatin1Char('_'));
  return slug.toStdString() + ".png";
}

// Puts one item in the form the listing sends, where even ids, prices and the sort order are text.
// The handlers rely on that: they compare ids as text. The "sizeoption" is "size" when there are
// sizes and "fixed" otherwise, and a null `code` becomes a JSON null. The strings are copied into
// the JSON, so `code` need only live through the call.
Json itemJson(int id, int categoryId, const char* categoryName, const QString& name, const char* price,
              const char* code, int sizes, bool addons, const std::string& photo, int sortorder) {
  Json item = {{"id", std::to_string(id)},
               {"maincateid", std::to_string(categoryId)},
               {"maincatename", categoryName},
               {"menu_name", name.toStdString()},
               {"menu_price", price},
               {"show_item_price", price},
               {"menu_description", "Made in house"},
               {"menu_photo", "uploads/menu/" + photo},
               {"menu_photo_thumb", "uploads/menu/thumbs/" + photo},
               {"tax", "8.25"},
               {"tax_able", "Yes"},
               {"sizeoption", sizes > 0 ? "size" : "fixed"},
               {"menu_type", "nonveg"},
               {"menu_spl_instruction", "No"},
               {"menu_nut", "No"},
               {"menu_hot", "No"},
               {"menu_popular_dish", "No"},
               {"menu_gluten", "No"},
               {"sizes", sizesOf(id, categoryId, std::atof(price), sizes)},
               {"addons", addons ? addonsOf(id) : Json::array()},
               {"sortorder", std::to_string(sortorder)},
               {"menu_code", code ? Json(code) : Json(nullptr)},
               {"is_available_online", "Yes"},
               {"is_available_kiosk", "Yes"},
               {"show_price", "Yes"},
               {"menu_unit", ""},
               {"photo_id", nullptr}};
  return item;
}

// A small picture: the category's colour with a lighter disc, different for every name.
QByteArray pictureBytes(QRgb colour, const std::string& name, int side) {
  // The hash of the name picks both the lightness (130 to 169 percent) and the radius, so one name
  // gives the same picture again. The radius lies between a third and a half of the side: for 96
  // it is 32 plus 0 to 16, at most 48, so the disc stays inside. The added 1 also keeps the
  // modulus above zero for very small sides.
  const uint seed = qHash(QByteArray::fromStdString(name));
  return discPicture(side, QColor(colour), QColor(colour).lighter(130 + int(seed % 40)),
                     side / 3 + int(seed % uint(side / 6 + 1)));
}

// Wraps finished image bytes as a reply; the status keeps the default of Reply.
Reply png(const QByteArray& bytes) {
  Reply r;
  r.body = bytes;
  r.contentType = "image/png";
  return r;
}

// Lets a request give an id as 7 or as "7", both read as "7". Null, fractions, objects and the
// like give an empty text, which callers treat as a missing value.
std::string textOf(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<qint64>());
  return std::string();
}

}  // namespace

// Encodes through a QBuffer, so no file is written. The pen is switched off because an outline
// would add to the radius, and the painter is ended before the image is saved so that the drawing
// is finished.
QByteArray discPicture(int side, QColor background, QColor disc, int radius) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(background);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(disc);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(side / 2, side / 2), radius, radius);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Looks through the lists of all categories, as the caller knows only the item's id. Ids are
// stored as text and compared as text. It returns straight after the erase, which invalidates the
// iterators of that list, so only the first match goes.
bool FakeMenu::removeItem(const QString& id) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    Json& list = it.value();
    for (auto e = list.begin(); e != list.end(); ++e) {
      if ((*e)["id"] == id.toStdString()) {
        list.erase(e);
        return true;
      }
    }
  }
  return false;
}

// Each category gets an empty list before any item is added, so a category that receives no
// products is still present in `items`.
std::shared_ptr<FakeMenu> demoMenu(int products) {
  auto menu = std::make_shared<FakeMenu>();
  for (const DemoCategory& c : kCategories) {
    menu->categories.push_back({{"maincateid", std::to_string(c.id)},
                                {"maincatename", c.name},
                                {"parent_id", nullptr},
                                {"sortorder", std::to_string(c.id)}});
    menu->items.insert(QString::number(c.id), Json::array());
  }
  // Works only for the ids of the table, 1 to 6; there is no range check.
  const auto categoryName = [](int id) { return kCategories[id - 1].name; };
  if (products <= 0) {
    // The position runs on across categories instead of restarting: the seven burgers take 0 to 6
    // and Lemonade, the first drink, takes 7. Order within a category is still right.
    int position = 0;
    for (const DemoItem& i : kItems) {
      Json& list = menu->items[QString::number(i.category)];
      list.push_back(itemJson(i.id, i.category, categoryName(i.category), QString::fromUtf8(i.name), i.price, i.code,
                              i.sizes, i.addons, photoName(QString::fromUtf8(i.name)), position++));
    }
  } else {
    constexpr int kCount = int(std::size(kItems));
    // The model row and the category cycle separately, which spreads products evenly over the six
    // categories whatever their model is. For n = 7 the model is Lemonade, the category 1 + 7 % 6
    // = 2, the name "Lemonade 8", the code "L8" and the id 1007. At n = 40 the table starts again,
    // with "Classic Burger 41" in category 5.
    for (int n = 0; n < products; ++n) {
      const DemoItem& model = kItems[n % kCount];
      const int category = 1 + n % 6;
      const QString name = QStringLiteral("%1 %2").arg(QString::fromUtf8(model.name)).arg(n + 1);
      const std::string code = "L" + std::to_string(n + 1);
      menu->items[QString::number(category)].push_back(
          itemJson(1000 + n, category, categoryName(category), name, model.price, code.c_str(), model.sizes,
                   model.addons, photoName(QString::fromUtf8(model.name)), n));
    }
  }
  return menu;
}

// The handlers hold the menu by shared pointer, so it lives as long as they do. The same pointer
// is returned, which lets a test inspect or change what is served.
std::shared_ptr<FakeMenu> installMenuRoutes(FakeBackOffice& server, std::shared_ptr<FakeMenu> menu) {
  server.route(QStringLiteral("menu_category_list"), [menu](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    // A missing, null or empty "maincateid" asks for the categories. An id that no category has is
    // answered with an empty list, not an error.
    const std::string cat = body.is_object() && body.contains("maincateid") ? textOf(body["maincateid"]) : std::string();
    if (cat.empty()) return Reply::json({{"response", {{"CateData", menu->categories}}}});
    return Reply::json({{"response", {{"MenuData", menu->items.value(QString::fromStdString(cat), Json::array())}}}});
  });
  server.route(QStringLiteral("category/add_or_update"), [menu](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const std::string name = body.is_object() ? textOf(body.value("maincatename", Json())) : std::string();
    if (name.empty()) return Reply::json({{"message", "The maincatename field is required."}}, 422);
    // Ids start at 100, clear of the demo's 1 to 6. The sort order is taken before the new entry
    // is added: with six categories the new one gets "7", the last place.
    const qint64 id = menu->nextCategoryId++;
    menu->categories.push_back({{"maincateid", std::to_string(id)},
                                {"maincatename", name},
                                {"parent_id", nullptr},
                                {"sortorder", std::to_string(menu->categories.size() + 1)}});
    menu->items.insert(QString::number(id), Json::array());
    return Reply::json({{"id", id}, {"message", "Category saved successfully"}}, 201);
  });
  // An absent or unreadable id becomes an empty text, which matches no demo item and so ends in
  // the 404, as does deleting the same item twice.
  server.route(QStringLiteral("menu_delete"), [menu](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const QString id = QString::fromStdString(body.is_object() ? textOf(body.value("id", Json())) : std::string());
    if (!menu->removeItem(id)) return Reply::json({{"message", "Menu not found"}}, 404);
    return Reply::json({{"message", "Menu deleted successfully"}});
  });
  server.route(QStringLiteral("category/changeSortOrder"), [menu](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object() || !body.contains("categories") || !body["categories"].is_array())
      return Reply::json({{"message", "categories required"}}, 422);
    // Only the "sortorder" values change; the array keeps its sequence, so a reader has to sort by
    // that member. Entries naming an unknown category are passed over without an error.
    for (const Json& entry : body["categories"]) {
      for (Json& c : menu->categories)
        if (entry.is_object() && c["maincateid"] == textOf(entry.value("id", Json())))
          c["sortorder"] = textOf(entry.value("new_sortorder", Json()));
    }
    return Reply::json({{"message", "Sort order updated"}});
  });
  server.route(QStringLiteral("menu/changeSortOrder"), [menu](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object() || !body.contains("menues") || !body["menues"].is_array())
      return Reply::json({{"message", "menues required"}}, 422);
    // Unlike the category route, the new place is read from "sortorder", not "new_sortorder". The
    // entry does not name a category, so every list is searched for the id.
    for (const Json& entry : body["menues"]) {
      if (!entry.is_object()) continue;
      const std::string id = textOf(entry.value("id", Json()));
      for (auto it = menu->items.begin(); it != menu->items.end(); ++it)
        for (Json& item : it.value())
          if (item["id"] == id) item["sortorder"] = textOf(entry.value("sortorder", Json()));
    }
    return Reply::json({{"message", "Sort order updated"}});
  });
  // Each photo once in full size and once as a thumbnail, drawn when the routes are made.
  QSet<QString> served;
  // Load-test items share files, and `served` stops a file from being drawn again for each of
  // them. The first item met decides the colour, and as QHash has no fixed order, that may be an
  // item of any category using the photo.
  for (auto it = menu->items.cbegin(); it != menu->items.cend(); ++it) {
    for (const Json& item : it.value()) {
      const std::string photo = item.is_object() ? textOf(item.value("menu_photo", Json())) : std::string();
      // Keeps what follows the last slash: "uploads/menu/cola.png" gives "cola.png". An item
      // without a photo gives an empty name and is skipped.
      const QString file = QString::fromStdString(photo).section(QLatin1Char('/'), -1);
      if (file.isEmpty() || served.contains(file)) continue;
      served.insert(file);
      const int category = QString::fromStdString(textOf(item.value("maincateid", Json()))).toInt();
      // Maps id 1 to index 0 and 6 to 5. Larger ids wrap round instead of running past the table:
      // 100 gives 105 % 6 = 3. Text that is no number reads as 0 and gets the last colour.
      const QRgb colour = kCategories[(category + 5) % 6].colour;
      server.route(QStringLiteral("/uploads/menu/") + file, png(pictureBytes(colour, photo, 320)));
      server.route(QStringLiteral("/uploads/menu/thumbs/") + file, png(pictureBytes(colour, photo, 96)));
    }
  }
  return menu;
}
