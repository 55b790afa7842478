#pragma once
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

class FakeBackOffice;

// The server's menu: categories, their items (as the server lists them) and the photos it serves.
struct FakeMenu {
  nlohmann::ordered_json categories = nlohmann::ordered_json::array();  // CateData elements
  QHash<QString, nlohmann::ordered_json> items;                           // MenuData by category id text
  qint64 nextCategoryId = 100;

  // Removes the item from its category; false when no category lists it.
  bool removeItem(const QString& id);
};

// A square PNG picture: `background` with a `disc`-coloured disc of `radius` in its middle.
QByteArray discPicture(int side, QColor background, QColor disc, int radius);

// The demo restaurant's menu: six categories and about forty items with sizes, add-on groups and
// photos. With `products` above 0, a load-test menu of that many items over the same categories
// instead (its items share a few photos).
std::shared_ptr<FakeMenu> demoMenu(int products = 0);

// "menu_category_list" (the categories, or one category's items when the body names a
// "maincateid"), "category/add_or_update", "menu_delete", "category/changeSortOrder",
// "menu/changeSortOrder", and the photos under "/uploads/menu/".
std::shared_ptr<FakeMenu> installMenuRoutes(FakeBackOffice& server, std::shared_ptr<FakeMenu> menu = demoMenu());
