/*
 * Keeps the local category rows in step with the server's list and answers the queries that show
 * them. A refresh runs in a fixed order: store the categories, refresh the products of each one,
 * then delete products and categories the server has dropped. Server data may change a stored
 * category's name and parent but not its position, which setSortOrder and reorder write.
 * Statements run on the connection's worker, and callers await the tasks.
 */
#include "tables/category_table.h"

#include <QHash>
#include <QSet>

#include "services/app_log.h"
#include "tables/app_database.h"
#include "tables/product_table.h"

namespace categories {

namespace {

CategoryTableCompanion insertColumns(const ServerCategory& c) {
  return CategoryTableCompanion{.maincateId = c.id,
                                .maincatename = c.name,
                                .sortorder = std::optional<qint64>(c.sortorder.value_or(0)),
                                .parentId = c.parentId};
}

CategoryTableCompanion conflictColumns(const ServerCategory& c) {
  // sortorder is left unset, so a refresh does not overwrite the position of a category that is
  // already stored.
  return CategoryTableCompanion{.maincatename = c.name, .parentId = c.parentId};
}

// Parents first: a category comes after the one it names, when that one is in the list.
std::vector<ServerCategory> parentsFirst(const std::vector<ServerCategory>& list) {
  QHash<qint64, size_t> index;
  // If an id occurs twice, the index keeps its last position; both entries are still placed,
  // because the loop below visits each position.
  for (size_t i = 0; i < list.size(); ++i) index.insert(list[i].id, i);
  std::vector<ServerCategory> out;
  out.reserve(list.size());
  std::vector<int> state(list.size(), 0);  // 0 new, 1 on the path, 2 placed
  // Walks depth first up the parent chain and appends on the way back. The list 3 (parent 2), 2
  // (parent 1), 1 goes down from 3 to 1 and comes out as 1, 2, 3. It is a std::function so that
  // the lambda can call itself.
  std::function<void(size_t)> place = [&](size_t i) {
    // State 1 is what ends the recursion when parents form a loop: a category that names itself
    // returns here and is then placed once by the outer call.
    if (state[i] != 0) return;  // placed, or a cycle: keep the server's order
    state[i] = 1;
    const auto& parent = list[i].parentId;
    // A parent that is not in the list is passed over, and the child is still placed with its
    // parentId unchanged.
    if (parent && index.contains(*parent)) place(index.value(*parent));
    state[i] = 2;
    out.push_back(list[i]);
  };
  for (size_t i = 0; i < list.size(); ++i) place(i);
  return out;
}

}  // namespace

QCoro::Task<qint64> count(AppDatabase& db) { return db.select(db.categoryTable).count(); }

QCoro::Task<> upsertServerCategory(AppDatabase& db, ServerCategory category) {
  const CategoryTableCompanion row = insertColumns(category);
  const CategoryTableCompanion update = conflictColumns(category);
  QCoro::Task<qint64> task = db.into(db.categoryTable).insertOrUpdate(row, update);
  co_await std::move(task);
}

QCoro::Task<> storeServerCategories(AppDatabase& db, std::vector<ServerCategory> list) {
  const tables::InsertStatement<CategoryTableTable> insert = db.into(db.categoryTable);
  const std::vector<ServerCategory> ordered = parentsFirst(list);
  // The body holds its own copies of the statement and the sorted list, so it does not depend on
  // this function's locals while it runs on the worker. A throw for one category undoes the whole
  // list.
  std::function<void(tables::Session&)> body = [insert, ordered](tables::Session& s) {
    for (const ServerCategory& c : ordered) insert.insertOrUpdate(s, insertColumns(c), conflictColumns(c));
  };
  QCoro::Task<> task = db.transaction<void>(std::move(body));  // named: GCC 12 and co_await temporaries
  co_await std::move(task);
}

QCoro::Task<qint64> insertOrReplace(AppDatabase& db, qint64 id, QString name, std::optional<qint64> parentId) {
  // Replacing deletes the old row first, so the sortorder not given here falls back to the
  // column's default even if the id had another position before.
  return db.into(db.categoryTable)
      .insert(CategoryTableCompanion{.maincateId = id, .maincatename = name, .parentId = parentId},
              tables::InsertMode::InsertOrReplace);
}

QCoro::Task<int> setSortOrder(AppDatabase& db, qint64 id, qint64 sortorder) {
  return db.update(db.categoryTable)
      .where(db.categoryTable.maincateId.equals(id))
      .write(CategoryTableCompanion{.sortorder = std::optional<qint64>(sortorder)});
}

QCoro::Task<> reorder(AppDatabase& db, std::vector<qint64> idsInOrder) {
  for (size_t i = 0; i < idsInOrder.size(); ++i) {
    // For the ids 7, 3, 9 this writes 7 to 0, 3 to 1 and 9 to 2, each awaited before the next. Ids
    // not in the list keep their old number.
    QCoro::Task<int> task = setSortOrder(db, idsInOrder[i], qint64(i));
    co_await std::move(task);
  }
}

QCoro::Task<int> deleteMissing(AppDatabase& db, std::vector<qint64> serverIds) {
  // No id is in an empty list, so without this check the conditions below would cover the whole
  // table.
  if (serverIds.empty()) co_return 0;
  const CategoryTableTable t = db.categoryTable;
  tables::DeleteStatement<CategoryTableTable> children = db.deleteFrom(t);
  children.where(t.maincateId.isNotIn(serverIds) && t.parentId.isNotNull());
  tables::DeleteStatement<CategoryTableTable> others = db.deleteFrom(t);
  others.where(t.maincateId.isNotIn(serverIds));
  std::function<int(tables::Session&)> body = [children, others](tables::Session& s) {
    // A row removed by one statement is no longer there for the other, so the sum counts each
    // deleted row once although the second condition includes the first.
    return children.go(s) + others.go(s);
  };
  QCoro::Task<int> task = db.transaction<int>(std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<std::vector<CategoryTableData>> withProducts(AppDatabase& db) {
  const CategoryTableTable& c = db.categoryTable;
  const ProductTableTable& p = db.productTable;
  return db.select(c)
      .where({QStringLiteral("EXISTS (SELECT 1 FROM ") + p.quotedTableName() + QStringLiteral(" WHERE ") +
                  p.maincateid.expr().sql + QStringLiteral(" = ") + c.maincateId.expr().sql + QLatin1Char(')'),
              {}})
      .orderBy({c.sortorder.asc()})
      .get();
}

QCoro::Task<std::vector<CategoryTableData>> allInOrder(AppDatabase& db) {
  return db.select(db.categoryTable).orderBy({db.categoryTable.sortorder.asc()}).get();
}

QCoro::Task<std::optional<CategoryTableData>> byId(AppDatabase& db, qint64 id) {
  return db.select(db.categoryTable).where(db.categoryTable.maincateId.equals(id)).getSingleOrNull();
}

QCoro::Task<std::vector<CategoryTableTableReferences>> withParents(AppDatabase& db) {
  const CategoryTableTable& c = db.categoryTable;
  // The table is joined to itself, so the parent side needs a name of its own to keep the two sets
  // of columns apart.
  const CategoryTableTable parent = c.createAlias(QStringLiteral("parent_id__category_table"));
  tables::JoinedSelect select = db.selectJoined(c);
  // The outer join keeps top-level categories, whose parentId matches nothing; readTableOrNull
  // then gives no parent for them.
  select.join(tables::JoinKind::LeftOuter, parent, c.parentId.equalsColumn(parent.maincateId));
  std::vector<tables::OrderTerm> order;  // no initializer list inside a coroutine (GCC 12)
  order.push_back(c.sortorder.asc());
  select.orderBy(std::move(order));
  QCoro::Task<std::vector<tables::TypedResult>> task = select.get();
  const std::vector<tables::TypedResult> rows = co_await std::move(task);
  std::vector<CategoryTableTableReferences> out;
  out.reserve(rows.size());
  for (const tables::TypedResult& row : rows) out.push_back({row.readTable(c), row.readTableOrNull(parent)});
  co_return out;
}

QCoro::Task<std::vector<CategoryTableData>> childrenOf(AppDatabase& db, qint64 parentId) {
  return db.select(db.categoryTable)
      .where(db.categoryTable.parentId.equals(parentId))
      .orderBy({db.categoryTable.sortorder.asc()})
      .get();
}

QCoro::Task<int> deleteAll(AppDatabase& db) { return db.deleteFrom(db.categoryTable).go(); }

QCoro::Task<> refreshFromServer(AppDatabase& db, std::vector<ServerCategory> list, ProductListFetch fetchProducts,
                                std::function<QCoro::Task<std::optional<QString>>(QString)> pictures) {
  if (list.empty()) co_return;
  QCoro::Task<> store = storeServerCategories(db, list);
  // The categories are committed before any products are fetched, so a failed fetch does not undo
  // them. If storing them throws, the refresh ends here with nothing deleted.
  co_await std::move(store);
  std::vector<qint64> ids;
  // The ids come from the full server list, not from the fetches that succeed, so a category whose
  // products could not be fetched is not taken for a missing one below.
  for (const ServerCategory& c : list) ids.push_back(c.id);
  for (const qint64 id : ids) {
    QString failure;
    try {
      QCoro::Task<nlohmann::ordered_json> fetch = fetchProducts(id);
      const nlohmann::ordered_json items = co_await std::move(fetch);
      QCoro::Task<std::vector<ProductTableData>> refresh = products::refreshCategory(db, QString::number(id), items, pictures);
      co_await std::move(refresh);
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    // the other categories still get their products
    if (!failure.isEmpty()) dd(QStringLiteral("Category %1 products not refreshed: %2").arg(id).arg(failure));
  }
  // Products go before their categories: if the second delete fails, what remains is a category
  // without products, not products without a category.
  QCoro::Task<int> dropProducts = products::deleteOfMissingCategories(db, ids);
  co_await std::move(dropProducts);
  QCoro::Task<int> dropCategories = deleteMissing(db, ids);
  co_await std::move(dropCategories);
}

}  // namespace categories
