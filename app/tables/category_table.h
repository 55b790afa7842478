#pragma once
// The local copy of the menu's categories and the order the register shows them in.
// maincate_id holds the server's id; parent_id names another row of this table.
#include <QCoroTask>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "tables/table_layer.h"

#define QM_CATEGORY_TABLE_COLUMNS(X)                                                          \
  X(maincateId, qint64, "maincate_id", col().autoIncrement())                                 \
  X(maincatename, QString, "maincatename", col())                                             \
  X(sortorder, std::optional<qint64>, "sortorder", col().defaults("0"))                       \
  X(parentId, std::optional<qint64>, "parent_id", col().references("category_table", "maincate_id"))

QM_DECLARE_TABLE(CategoryTable, "category_table", QM_CATEGORY_TABLE_COLUMNS)

class AppDatabase;

namespace tables {
template <typename Tbl>
class TableManager;
}

using CategoryTableTableTableManager = tables::TableManager<CategoryTableTable>;
using CategoryTableTableFilterComposer = CategoryTableTable;
using CategoryTableTableOrderingComposer = CategoryTableTable;
using CategoryTableTableAnnotationComposer = CategoryTableTable;

// A category with its parent row, read through a second alias of the table.
struct CategoryTableTableReferences {
  CategoryTableData category;
  std::optional<CategoryTableData> parent;
};

namespace categories {

// A category as the server lists it.
struct ServerCategory {
  qint64 id = 0;
  QString name;
  std::optional<qint64> parentId;
  std::optional<qint64> sortorder;  // none: 0
};

QCoro::Task<qint64> count(AppDatabase& db);
// Inserts id, name, position and parent; a stored id gets only the name and parent.
QCoro::Task<> upsertServerCategory(AppDatabase& db, ServerCategory category);
// Stores the server's categories in one transaction, parents before their children; a
// failure leaves the table as it was.
QCoro::Task<> storeServerCategories(AppDatabase& db, std::vector<ServerCategory> list);
// A category the server has just created: inserted or replaced, its position 0.
QCoro::Task<qint64> insertOrReplace(AppDatabase& db, qint64 id, QString name, std::optional<qint64> parentId);
QCoro::Task<int> setSortOrder(AppDatabase& db, qint64 id, qint64 sortorder);
// Numbers the categories 0..n-1 in the given order, one update a row.
QCoro::Task<> reorder(AppDatabase& db, std::vector<qint64> idsInOrder);
// Deletes the rows the server no longer lists, children first, in one transaction; nothing
// when `serverIds` is empty.
QCoro::Task<int> deleteMissing(AppDatabase& db, std::vector<qint64> serverIds);
// Categories with at least one product, by sortorder.
QCoro::Task<std::vector<CategoryTableData>> withProducts(AppDatabase& db);
QCoro::Task<std::vector<CategoryTableData>> allInOrder(AppDatabase& db);
QCoro::Task<std::optional<CategoryTableData>> byId(AppDatabase& db, qint64 id);
// Every category with its parent (none for a top-level one), by sortorder.
QCoro::Task<std::vector<CategoryTableTableReferences>> withParents(AppDatabase& db);
// The direct children of a category, by sortorder.
QCoro::Task<std::vector<CategoryTableData>> childrenOf(AppDatabase& db, qint64 parentId);
QCoro::Task<int> deleteAll(AppDatabase& db);

// The server's product list of one category (its "MenuData").
using ProductListFetch = std::function<QCoro::Task<nlohmann::ordered_json>(qint64 categoryId)>;
// Refresh of everything from the server's category list; nothing happens for an empty list.
// Stores the categories, refreshes each category's products (a category whose list cannot
// be had or stored is logged and passed over), then deletes the products of categories the
// server no longer has, and those categories.
QCoro::Task<> refreshFromServer(AppDatabase& db, std::vector<ServerCategory> list, ProductListFetch fetchProducts,
                                std::function<QCoro::Task<std::optional<QString>>(QString)> pictures = {});

}  // namespace categories
