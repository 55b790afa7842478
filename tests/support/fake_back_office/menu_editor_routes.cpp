/*
 * Backs the menu editor with a paged photo catalogue and its pictures, a store of add-on templates
 * and a route that saves products. Each install function registers handlers that share ownership
 * of their data, so state carries over between requests and a test can change it in between. A
 * saved product is translated from the shape the editor posts into the shape of the menu list and
 * put into the FakeMenu. Pictures are drawn when the photo routes are installed, not read from
 * disk.
 */
#include "support/fake_back_office/menu_editor_routes.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include "support/fake_back_office/fake_back_office.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// Evens out ids and prices that come as text or as whole numbers: 7 and "7" both give "7". Null,
// booleans, fractions, lists and objects give an empty string, which callers treat as missing.
std::string textOf(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<qint64>());
  return std::string();
}

QByteArray drawnPng(int side, int seed) {
  // The seed alone sets the colours, so each size of a picture matches. The hues lie half a circle
  // apart and wrap at 360: seed 8 gives 376, which becomes 16, and 556, which becomes 196.
  return discPicture(side, QColor::fromHsv((seed * 47) % 360, 120, 200),
                     QColor::fromHsv((seed * 47 + 180) % 360, 160, 230), side / 3);
}

Reply png(const QByteArray& bytes) {
  Reply r;
  r.body = bytes;
  r.contentType = "image/png";
  return r;
}

// The saved product as the menu list shows it, so a refresh after the save finds it.
void listSavedProduct(FakeMenu& menu, const Json& body, const std::string& id) {
  // The fallback covers a missing key, null and an empty string alike. A fractional number also
  // ends up there, so prices have to arrive as text.
  const auto text = [&body](const char* key, const char* fallback = "") {
    const std::string v = textOf(body.value(key, Json()));
    return v.empty() ? std::string(fallback) : v;
  };
  const std::string category = text("menu_category");
  const QString categoryKey = QString::fromStdString(category);
  // A product in a category the menu does not hold is not listed, though the save route still
  // reports success.
  if (!menu.items.contains(categoryKey)) return;
  std::string categoryName;
  for (const Json& c : menu.categories)
    if (c.value("maincateid", Json()) == category) categoryName = textOf(c.value("maincatename", Json()));
  Json sizes = Json::array();
  // The sizes arrive as JSON text inside the body, not as a list. Text that does not parse gives a
  // value that is no array, and the product then has no sizes.
  const Json given = Json::parse(text("menu_size", "[]"), nullptr, false);
  if (given.is_array()) {
    for (const Json& s : given) {
      if (!s.is_object()) continue;
      sizes.push_back({{"menu_slice_id", textOf(s.value("menu_slice_id", Json()))},
                       {"menu_slice_name", textOf(s.value("sizename", Json()))},
                       {"menu_slice_price", textOf(s.value("sizevalue", Json()))},
                       {"menu_slice_restaurantid", "1001"},
                       {"menu_slice_categoryid", category},
                       {"menu_slice_menuid", id}});
    }
  }
  Json addons = Json::array();
  // Derives add-on ids from the product id, so that they differ between products. Product 5001
  // starts at 500100: its first group is 500101, that group's options are 500102 and 500103, and
  // the next group is 500104. Up to 100 groups and options fit before the numbers reach those of
  // product 5002.
  qint64 addonId = std::atoll(id.c_str()) * 100;
  for (const Json& g : body.value("mainaddons", Json::array())) {
    if (!g.is_object()) continue;
    // Taken before the options are numbered, because each of them stores it as its parent.
    const qint64 groupId = ++addonId;
    Json childs = Json::array();
    for (const Json& sub : g.value("subaddons", Json::array())) {
      if (!sub.is_object()) continue;
      childs.push_back({{"menuaddons_id", ++addonId},
                        {"menuaddons_restaurantid", 1001},
                        {"menuaddons_categoryid", nullptr},
                        {"menuaddons_menuid", std::atoll(id.c_str())},
                        {"addonparentid", groupId},
                        {"menuaddons_addonsname", textOf(sub.value("subaddonsname", Json()))},
                        {"menuaddons_priceoption", "paid"},
                        {"menuaddons_price", std::atof(textOf(sub.value("subaddonsprice", Json())).c_str())},
                        {"menuaddons_addonscount", 0},
                        {"restaurant_addons_id", 1001},
                        {"addeddate", "2025-01-15"},
                        {"menuaddons_sizeid", 0},
                        {"is_checked", false}});
    }
    // The group's own id is written as text, while its options refer to it as a number.
    addons.push_back({{"menuaddons_addonsname", textOf(g.value("mainaddonsname", Json()))},
                      {"menuaddons_addonscount", textOf(g.value("mainaddoncnt", Json()))},
                      {"menuaddons_id", std::to_string(groupId)},
                      {"childs", childs}});
  }
  // The position must be read before removeItem runs, so that saving a product again keeps its
  // place. Only the target category is searched, so a new product or one coming from another
  // category gets "0".
  std::string sortorder = "0";
  for (const Json& item : menu.items.value(categoryKey))
    if (item.value("id", Json()) == id) sortorder = textOf(item.value("sortorder", Json()));
  menu.removeItem(QString::fromStdString(id));
  // Fields the editor left out get list defaults here. An empty menu_code becomes null, and
  // photo_id is passed on with the type it was sent in.
  menu.items[categoryKey].push_back({{"id", id},
                                     {"maincateid", category},
                                     {"maincatename", categoryName},
                                     {"menu_name", text("menu_name")},
                                     {"menu_price", text("menu_price", "0.00")},
                                     {"show_item_price", text("menu_price", "0.00")},
                                     {"menu_description", text("menu_description")},
                                     {"menu_photo", ""},
                                     {"menu_photo_thumb", ""},
                                     {"tax", "8.25"},
                                     {"tax_able", text("menu_tax_able", "No")},
                                     {"sizeoption", text("sizeoption", "fixed")},
                                     {"menu_type", "none"},
                                     {"menu_spl_instruction", text("menu_spl_instruction", "No")},
                                     {"menu_nut", text("menu_nut", "No")},
                                     {"menu_hot", text("menu_hot", "No")},
                                     {"menu_popular_dish", text("menu_popular_dish", "No")},
                                     {"menu_gluten", "No"},
                                     {"sizes", sizes},
                                     {"addons", addons},
                                     {"sortorder", sortorder},
                                     {"menu_code", text("menu_code").empty() ? Json(nullptr) : Json(text("menu_code"))},
                                     {"is_available_online", text("is_available_online", "Yes")},
                                     {"is_available_kiosk", text("is_available_kiosk", "Yes")},
                                     {"show_price", "Yes"},
                                     {"menu_unit", text("menu_unit")},
                                     {"photo_id", body.contains("photo_id") ? body["photo_id"] : Json(nullptr)}});
}

}  // namespace

std::shared_ptr<FakePhotoLibrary> demoPhotoLibrary() {
  auto library = std::make_shared<FakePhotoLibrary>();
  library->folders = Json::array({{{"id", 1}, {"name", "Burgers"}, {"sortorder", 1}},
                                  {{"id", 2}, {"name", "Drinks"}, {"sortorder", 2}},
                                  {{"id", 3}, {"name", "Desserts"}, {"sortorder", 3}}});
  // The second number is the folder id and must match one of the folders above.
  struct Entry {
    int id;
    int folder;
    const char* file;
    const char* title;
    const char* tags;
  } entries[] = {{1, 1, "stock_burger.png", "Classic burger", "beef bun"},
                 {2, 1, "stock_cheeseburger.png", "Cheese burger", "beef cheese"},
                 {3, 2, "stock_lemonade.png", "Lemonade", "cold drink lemon"},
                 {4, 2, "stock_red_wine.png", "Red wine", "wine glass"},
                 {5, 3, "stock_cake.png", "Chocolate cake", "sweet chocolate"},
                 {6, 3, "stock_ice_cream.png", "Ice cream", "sweet cold"}};
  for (const Entry& e : entries)
    library->photos.push_back({{"id", e.id},
                               {"folder_id", e.folder},
                               {"file_name", e.file},
                               {"title", e.title},
                               {"tags", e.tags},
                               {"cuisine_id", nullptr},
                               {"width", 800},
                               {"height", 600}});
  return library;
}

// The catalogue is read on each request, but picture routes are made only for photos present at
// this call. Fill the library first; a photo added later is listed without a picture route from
// here.
std::shared_ptr<FakePhotoLibrary> installPhotoLibraryRoutes(FakeBackOffice& server, std::shared_ptr<FakePhotoLibrary> library) {
  server.route(QStringLiteral("photos"), [library](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const std::string since = body.is_object() ? textOf(body.value("since", Json())) : std::string();
    // A missing page, or one that is not an integer, means the first page; an integer below 1 is
    // refused.
    const int page = body.is_object() && body.value("page", Json()).is_number_integer() ? body["page"].get<int>() : 1;
    if (page < 1) return Reply::json({{"status", false}, {"message", "page must be 1 or more"}}, 422);
    Json data = {{"catalog_version", library->version}};
    // A caller that already has this version gets neither folders nor photos, whatever page it
    // asked for.
    if (!since.empty() && since == library->version) {
      data["unchanged"] = true;
      data["has_more"] = false;
      return Reply::json({{"status", true}, {"data", data}});
    }
    // At least one photo per page, so paging moves forward even with a page size of 0.
    const size_t size = size_t(std::max(1, library->pageSize));
    const size_t from = size_t(page - 1) * size;
    Json photos = Json::array();
    // With 6 photos and a page size of 4, page 1 holds indexes 0 to 3 and reports more, since 4 <
    // 6. Page 2 holds 4 and 5 and reports no more, since 8 is past the end. A later page is simply
    // empty.
    for (size_t i = from; i < library->photos.size() && i < from + size; ++i) photos.push_back(library->photos[i]);
    data["unchanged"] = false;
    data["folders"] = library->folders;
    data["photos"] = photos;
    data["has_more"] = from + size < library->photos.size();
    return Reply::json({{"status", true}, {"data", data}});
  });
  int seed = 0;
  for (const Json& p : library->photos) {
    const QString file = QString::fromStdString(textOf(p.value("file_name", Json())));
    if (file.isEmpty()) continue;
    // One seed serves all four sizes below, so a thumbnail shows the same colours as its full
    // picture. Photos without a file name use up no seed.
    ++seed;
    const QString base = QStringLiteral("/assets/uploaded_image/menu/");
    server.route(base + file, png(drawnPng(320, seed)));
    server.route(base + QStringLiteral("thumbs/") + file, png(drawnPng(160, seed)));
    server.route(base + QStringLiteral("grid/") + file, png(drawnPng(120, seed)));
    server.route(base + QStringLiteral("mini/") + file, png(drawnPng(48, seed)));
  }
  return library;
}

std::shared_ptr<FakeAddonTemplates> installAddonTemplateRoutes(FakeBackOffice& server) {
  auto book = std::make_shared<FakeAddonTemplates>();
  server.route(QStringLiteral("addon_templates"), [book](const FakeBackOffice::Request&) {
    return Reply::json({{"status", true}, {"templates", book->templates}});
  });
  server.route(QStringLiteral("addon_templates/save"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const std::string name = body.is_object() ? textOf(body.value("name", Json())) : std::string();
    // This return also catches a body that is no object, which the lookups below depend on.
    if (name.empty()) return Reply::json({{"status", false}, {"message", "The name field is required."}}, 422);
    // Leaving addons out saves an empty list, whereas an explicit null is refused as not being a
    // list.
    const Json addons = body.value("addons", Json::array());
    if (!addons.is_array()) return Reply::json({{"status", false}, {"message", "The addons must be a list."}}, 422);
    for (Json& t : book->templates) {
      // Names are the key and must match exactly. Saving under a known name replaces its add-ons
      // and keeps its id, so no two templates saved here share a name.
      if (t["name"] == name) {
        t["addons"] = addons;
        return Reply::json({{"status", true}, {"updated", true}, {"template", t}});
      }
    }
    Json made = {{"id", book->nextId++}, {"name", name}, {"addons", addons}};
    book->templates.push_back(made);
    return Reply::json({{"status", true}, {"updated", false}, {"template", made}});
  });
  server.route(QStringLiteral("addon_templates/delete"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const Json id = body.is_object() ? body.value("id", Json()) : Json();
    for (auto it = book->templates.begin(); it != book->templates.end(); ++it) {
      // Only an integer id can match; the text "3" ends in the 404 below.
      if (id.is_number_integer() && (*it)["id"] == id) {
        // Erasing invalidates the iterator, so the handler has to return before the loop advances.
        book->templates.erase(it);
        return Reply::json({{"status", true}});
      }
    }
    return Reply::json({{"status", false}, {"message", "Template not found"}}, 404);
  });
  return book;
}

void installProductSaveRoute(FakeBackOffice& server, std::shared_ptr<FakeMenu> menu, qint64 lastId) {
  // Held by pointer because the handler's own captures are const and the count must last from one
  // request to the next. It is raised before use: a lastId of 5000 makes 5001 the first new id.
  auto nextId = std::make_shared<qint64>(lastId);
  server.route(QStringLiteral("menu_add_update"), [menu, nextId](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    // Checked before an id is drawn, so a refused save leaves the counter alone.
    if (!body.is_object() || textOf(body.value("menu_name", Json())).empty()) {
      return Reply::json({{"message", "The menu name field is required."}}, 400);
    }
    // An id in the body means an update: it is echoed in the type it came in, and the counter does
    // not move.
    const Json id = body.contains("id") ? body["id"] : Json(++*nextId);
    // Without a menu the route still issues ids but lists nothing. The id goes in as text, the
    // form in which listSavedProduct compares it.
    if (menu) listSavedProduct(*menu, body, textOf(id));
    return Reply::json({{"id", id}, {"message", "Menu saved successfully"}});
  });
}
