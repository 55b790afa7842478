/*
 * Exercises the category table and its query functions on SQLite: storing server lists, parent
 * references, reordering, pruning and the combined refresh of categories and products. Rows are
 * seeded as {id, name, parent, position}, changed by a call under test and read back. Two rules
 * run through the tests: a position already stored outlives what a refresh brings, and a parent
 * must be there before its children and may not leave ahead of them. The database enforces the
 * second rule, so breaking it surfaces as SqliteException.
 */
#include <gtest/gtest.h>

#include "menu_test_support.h"
#include "tables/category_table.h"
#include "tables/product_table.h"

using categories::ServerCategory;
using tables::SqliteException;

namespace {

// Keeps the order of the rows, so a comparison checks sequence as well as membership.
std::vector<qint64> ids(const std::vector<CategoryTableData>& rows) {
  std::vector<qint64> out;
  for (const auto& r : rows) out.push_back(r.maincateId);
  return out;
}

}  // namespace

class CategoryTableTest : public MenuDbTest {
 protected:
  // Sorted by id and not by position, so rows[0] and rows[1] stay the same categories whatever a
  // test does to their order.
  std::vector<CategoryTableData> stored() {
    return await(db->select(db->categoryTable).orderBy({db->categoryTable.maincateId.asc()}).get());
  }
};

// Category 2 arrives without a position and gets 0. The second list offers 9, yet the 0 stays,
// even though it was a default, while the name and the parent are taken over.
TEST_F(CategoryTableTest, RefreshKeepsTheLocalOrderAndTakesNameAndParent) {
  await(categories::storeServerCategories(*db, {{1, "Food", std::nullopt, 4}, {2, "Drinks", std::nullopt, std::nullopt}}));
  auto rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sortorder, 4);
  EXPECT_EQ(rows[1].sortorder, 0);  // no position from the server
  EXPECT_FALSE(rows[1].parentId.has_value());

  await(categories::storeServerCategories(*db, {{1, "Food", std::nullopt, 4}, {2, "Cold drinks", 1, 9}}));
  rows = stored();
  EXPECT_EQ(rows[1].maincatename, "Cold drinks");
  EXPECT_EQ(rows[1].parentId, 1);
  EXPECT_EQ(rows[1].sortorder, 0);  // kept, whatever the server sends
}

TEST_F(CategoryTableTest, ChildrenListedBeforeTheirParentsAreStoredParentsFirst) {
  await(categories::storeServerCategories(*db, {{30, "Grandchild", 20, 0}, {20, "Child", 10, 0}, {10, "Top", std::nullopt, 0}}));
  // stored() sorts by id, so this shows that all three arrived. None was refused for naming a
  // parent that comes later in the list.
  EXPECT_EQ(ids(stored()), (std::vector<qint64>{10, 20, 30}));

  // a child whose parent exists nowhere fails the whole refresh; nothing of it stays
  const auto before = stored();
  // Renaming 10 is valid by itself. That it leaves no trace when 40 fails shows that a list is
  // stored as one unit.
  EXPECT_THROW(await(categories::storeServerCategories(*db, {{10, "Renamed", std::nullopt, 0}, {40, "Orphan", 99, 0}})),
               SqliteException);
  EXPECT_EQ(stored(), before);
}

TEST_F(CategoryTableTest, ParentReferenceIsEnforcedAndNavigable) {
  EXPECT_TRUE(db->categoryTable.createTableStatement().contains(
      QStringLiteral("\"parent_id\" INTEGER NULL REFERENCES category_table (maincate_id)")));
  EXPECT_TRUE(db->categoryTable.createTableStatement().contains(
      QStringLiteral("\"maincate_id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT")));
  await(categories::storeServerCategories(*db, {{1, "Top", std::nullopt, 0}, {2, "Child", 1, 1}}));
  // A single upsert is held to the same rule: 77 is not stored, so the row is refused.
  EXPECT_THROW(await(categories::upsertServerCategory(*db, {3, "Orphan", 77, 0})), SqliteException);

  // Rows without a parent are kept with an empty parent field; an inner join would have lost Top.
  const auto refs = await(categories::withParents(*db));
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].category.maincateId, 1);
  EXPECT_FALSE(refs[0].parent.has_value());
  ASSERT_TRUE(refs[1].parent.has_value());
  EXPECT_EQ(refs[1].parent->maincatename, "Top");
  EXPECT_EQ(ids(await(categories::childrenOf(*db, 1))), (std::vector<qint64>{2}));

  // a parent still named by a row cannot go alone, but with its children it can
  EXPECT_THROW(await(db->deleteFrom(db->categoryTable).where(db->categoryTable.maincateId.equals(1)).go()), SqliteException);
  // The result is the number of rows removed, parent and child together.
  EXPECT_EQ(await(categories::deleteAll(*db)), 2);
  EXPECT_EQ(await(categories::count(*db)), 0);
}

// Unlike a refresh, insertOrReplace does not keep the position: category 5 goes from 3 to 0. Its
// id stays, so category 6 can name it as parent straight afterwards.
TEST_F(CategoryTableTest, CreationReplacesTheRowWithPositionZero) {
  await(categories::storeServerCategories(*db, {{5, "Old", std::nullopt, 3}}));
  await(categories::insertOrReplace(*db, 5, QStringLiteral("New"), std::nullopt));
  await(categories::insertOrReplace(*db, 6, QStringLiteral("Other"), 5));
  const auto rows = stored();
  EXPECT_EQ(rows[0].maincatename, "New");
  EXPECT_EQ(rows[0].sortorder, 0);
  EXPECT_EQ(rows[1].parentId, 5);
  EXPECT_EQ(await(categories::byId(*db, 6))->maincatename, "Other");
  EXPECT_FALSE(await(categories::byId(*db, 7)).has_value());
}

TEST_F(CategoryTableTest, PanelListsOnlyCategoriesWithProductsInOrder) {
  // Positions run against the ids, so B at 1 comes before A at 2. Empty, at 0, would lead if
  // categories without products were listed. B appears once despite its two products, and product
  // 103 adds nothing because category 9 is not stored.
  await(categories::storeServerCategories(*db, {{1, "A", std::nullopt, 2}, {2, "B", std::nullopt, 1}, {3, "Empty", std::nullopt, 0}}));
  addProduct(100, 1, "x");
  addProduct(101, 2, "y");
  addProduct(102, 2, "z");
  addProduct(103, 9, "no stored category");
  EXPECT_EQ(ids(await(categories::withProducts(*db))), (std::vector<qint64>{2, 1}));

  // Each category takes its index in the given list as its position: 3 gets 0, 1 gets 1 and 2 gets
  // 2. allInOrder also returns the category without products.
  await(categories::reorder(*db, {3, 1, 2}));
  const auto ordered = await(categories::allInOrder(*db));
  EXPECT_EQ(ids(ordered), (std::vector<qint64>{3, 1, 2}));
  std::vector<qint64> positions;
  // A row left without a position shows as -1 and fails the comparison.
  for (const auto& r : ordered) positions.push_back(r.sortorder.value_or(-1));
  EXPECT_EQ(positions, (std::vector<qint64>{0, 1, 2}));
}

TEST_F(CategoryTableTest, MissingCategoriesGoChildrenFirstAndOnlyAfterANonEmptyList) {
  await(categories::storeServerCategories(*db, {{1, "Top", std::nullopt, 0}, {2, "Child", 1, 0}, {3, "Kept", std::nullopt, 0}}));
  EXPECT_EQ(await(categories::deleteMissing(*db, {})), 0);
  EXPECT_EQ(stored().size(), 3u);
  // Both Top and Child are missing from the list. Child has to go first because its reference
  // holds Top in place, and the result counts both.
  EXPECT_EQ(await(categories::deleteMissing(*db, {3})), 2);
  EXPECT_EQ(ids(stored()), (std::vector<qint64>{3}));
}

TEST_F(CategoryTableTest, NameIsRequiredBeforeSql) {
  // The companion leaves the name unset. The exception type tells the two checks apart: a
  // constraint broken in the database would give SqliteException.
  EXPECT_THROW(await(db->managers().categoryTable().create(CategoryTableCompanion{.maincateId = 1})),
               tables::InvalidDataException);
  EXPECT_EQ(await(categories::count(*db)), 0);
}

TEST_F(CategoryTableTest, FullRefreshStoresCategoriesAndProductsAndDropsWhatTheServerLost) {
  await(categories::storeServerCategories(*db, {{1, "Gone", std::nullopt, 5}, {2, "Kept", std::nullopt, 3}}));
  addProduct(10, 1, "In a gone category");
  addProduct(20, 2, "Kept product");
  addProduct(21, 2, "Lost product");
  // Gives each category one product whose id is ten times its own, so 2 yields 20 and 4 yields 40.
  // The lambda captures nothing, so its coroutine does not depend on the closure staying alive.
  const categories::ProductListFetch fetch = [](qint64 category) -> QCoro::Task<Json> {
    // Thrown inside a coroutine, so the error reaches the refresh when it awaits the task.
    if (category == 3) throw std::runtime_error("No Internet connection.");
    co_return Json::array({Json{{"id", std::to_string(category * 10)}, {"maincateid", category},
                                {"maincatename", "x"}, {"menu_name", "Server product"}}});
  };
  // an empty list changes nothing
  await(categories::refreshFromServer(*db, {}, fetch));
  EXPECT_EQ(ids(stored()), (std::vector<qint64>{1, 2}));

  // Category 1 is absent and goes with product 10; 21 goes because the reply for category 2 lacks
  // it. The failed fetch for category 3 neither removes that category nor stops the refresh of
  // category 4.
  await(categories::refreshFromServer(*db, {{2, "Kept", std::nullopt, 0}, {3, "Offline", 2, 1}, {4, "New", std::nullopt, 2}},
                                      fetch));
  EXPECT_EQ(ids(stored()), (std::vector<qint64>{2, 3, 4}));
  EXPECT_EQ(await(categories::byId(*db, 2))->sortorder, 3);  // local order kept
  EXPECT_EQ(productIds(), (std::vector<qint64>{20, 40}));
  EXPECT_EQ(await(products::byId(*db, 20))->menuName, "Server product");
}
