/*
 * Tests the product table by running calls from the products namespace against a database and
 * comparing the rows left behind with fixed expectations. They cover refreshes from server JSON,
 * deletes, search, insert checks, reordering, the change from a local id to a server id, and
 * editor saves with their undo. A row in productSyncTable with isNew set marks a product whose
 * creation still waits to be sent, and refreshes, deletes and id adoption treat such a product
 * differently from one the server knows. The expected id lists count on a product table that is
 * empty when a test starts. Steps inside a test build on one another, so their order matters.
 */
#include <gtest/gtest.h>

#include "menu_test_support.h"
#include "tables/product_sync_table.h"
#include "tables/product_table.h"

using tables::InvalidDataException;

namespace {

// Builds one product as the server lists it. Numbers arrive partly as texts ("9.50", "7") and
// partly as JSON numbers (11.5, 42), and flags as "Yes" or "No", so a refresh has to convert each
// field. The category name is "Burgers" whatever category id is passed.
Json serverProduct(qint64 id, qint64 category, const char* name) {
  return Json{{"id", std::to_string(id)},
              {"maincateid", std::to_string(category)},
              {"maincatename", "Burgers"},
              {"menu_name", name},
              {"menu_photo", ""},
              {"menu_photo_thumb", ""},
              {"menu_description", "Juicy"},
              {"menu_spl_instruction", "Yes"},
              {"tax", "8.25"},
              {"menu_price", "9.50"},
              {"tax_able", "Yes"},
              {"sizeoption", "size"},
              {"sizes", Json::array({{{"menu_slice_id", "1"}, {"menu_slice_name", "Large"}, {"menu_slice_price", 11.5}}})},
              {"addons", Json::array({{{"menuaddons_addonsname", "Sauce"}, {"menuaddons_id", 4}}})},
              {"menu_nut", "Yes"},
              {"menu_hot", "No"},
              {"menu_gluten", "Yes"},
              {"sortorder", "7"},
              {"menu_code", 42},
              {"menu_unit", ""},
              {"photo_id", "x"}};
}

}  // namespace

using ProductTableTest = MenuDbTest;

TEST_F(ProductTableTest, NewServerProductTakesTheServerValuesAndDefaults) {
  // The table holds nothing yet, so this refresh takes the insert path. It returns the category's
  // stored rows, which the checks below read directly.
  const auto rows = await(products::refreshCategory(*db, QStringLiteral("3"), Json::array({serverProduct(57, 3, "Classic")})));
  // Fatal on failure, because front() on an empty vector is undefined.
  ASSERT_EQ(rows.size(), 1u);
  const ProductTableData& p = rows.front();
  EXPECT_EQ(p.id, 57);
  EXPECT_EQ(p.maincateid, 3);
  EXPECT_EQ(p.menuName, "Classic");
  // The server's position counts only for a new row; the next test shows that a stored row keeps
  // its own.
  EXPECT_EQ(p.sortorder, 7);
  EXPECT_EQ(p.tax, 8.25);
  EXPECT_EQ(p.menuPrice, 9.5);
  EXPECT_EQ(p.showItemPrice, 9.5);  // no show_item_price: the price
  EXPECT_TRUE(p.taxable);
  EXPECT_TRUE(p.menuNut);
  EXPECT_FALSE(p.menuHot);
  EXPECT_TRUE(p.menuGluten);
  // The server sent the number 42, but the column holds text.
  EXPECT_EQ(p.menuCode, QStringLiteral("42"));
  // An empty text from the server is stored as null, not as an empty string.
  EXPECT_FALSE(p.menuUnit.has_value());
  // "x" does not parse as a number, so the column becomes null and the product is still stored.
  EXPECT_FALSE(p.photoId.has_value());
  EXPECT_FALSE(p.munePhoto.has_value());  // no picture and nothing stored
  // columns the refresh never writes
  EXPECT_EQ(p.menuType, "none");
  EXPECT_FALSE(p.menuAddons);
  EXPECT_FALSE(p.menuPopularDish);
  EXPECT_TRUE(p.isAvailableOnline);
  EXPECT_TRUE(p.isAvailableKiosk);
  EXPECT_TRUE(p.showPrice);
  // sizes are kept as objects, add-on groups as JSON texts
  const Json sizes = Json::parse(p.sizes.toStdString());
  // The text must parse to an array before it is indexed, since reading element 0 of anything else
  // would not give a clean test failure.
  ASSERT_TRUE(sizes.is_array());
  EXPECT_TRUE(sizes[0].is_object());
  EXPECT_EQ(sizes[0]["menu_slice_name"], "Large");
  const Json addons = Json::parse(p.addons.toStdString());
  ASSERT_TRUE(addons[0].is_string());
  // Needs a second parse: the outer array holds strings, and each string is itself a JSON
  // document.
  EXPECT_EQ(Json::parse(addons[0].get<std::string>())["menuaddons_addonsname"], "Sauce");

  // Leaves out most fields and sends a text where a list belongs. Missing numbers become 0 and the
  // unusable sizes become an empty list, so the row is stored all the same.
  Json bare{{"id", "58"}, {"maincateid", "3"}, {"maincatename", "Burgers"}, {"menu_name", "Bare"}, {"sizes", "no list"}};
  // Product 57 has to be sent along again, because a non-empty list deletes the category's rows
  // that it lacks.
  await(products::refreshCategory(*db, QStringLiteral("3"), Json::array({serverProduct(57, 3, "Classic"), bare})));
  const auto second = await(products::byId(*db, 58));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sortorder, 0);
  EXPECT_EQ(second->sizes, "[]");
  EXPECT_EQ(second->tax, 0.0);
}

// Sets each local column to a value that differs from the default and from the server's, so an
// overwrite by the refresh would show. For the position that is 2 stored against 9 sent.
TEST_F(ProductTableTest, RefreshOfAStoredProductKeepsTheLocalColumns) {
  await(products::refreshCategory(*db, QStringLiteral("3"), Json::array({serverProduct(57, 3, "Classic")})));
  await(db->update(db->productTable)
            .where(db->productTable.id.equals(57))
            .write(ProductTableCompanion{.munePhoto = std::optional<QString>(QStringLiteral("/cache/p.jpg")),
                                         .menuPhotoThumb = std::optional<QString>(QStringLiteral("/cache/t.jpg")),
                                         .menuType = QStringLiteral("special"),
                                         .menuAddons = true,
                                         .menuPopularDish = true,
                                         .sortorder = 2,
                                         .isAvailableOnline = false,
                                         .isAvailableKiosk = false,
                                         .showPrice = false}));
  Json changed = serverProduct(57, 3, "Renamed");
  changed["sortorder"] = "9";
  changed["menu_price"] = "10";
  // With this field present the shown price is 12 and no longer follows the price of 10.
  changed["show_item_price"] = "12";
  changed["menu_photo"] = "uploads/p.jpg";  // the download fails: the stored paths stay
  int downloads = 0;
  // The lambda is a coroutine that reads its capture through the lambda object, so that object
  // must outlive the awaited task. Keeping it in a named variable ensures this.
  const products::PictureCache failing = [&downloads](QString) -> QCoro::Task<std::optional<QString>> {
    ++downloads;
    co_return std::nullopt;
  };
  await(products::refreshCategory(*db, QStringLiteral("3"), Json::array({changed}), failing));
  // One call, not two: the photo has a path, while the thumbnail's is empty and starts no
  // download.
  EXPECT_EQ(downloads, 1);
  const auto p = await(products::byId(*db, 57));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->menuName, "Renamed");
  EXPECT_EQ(p->menuPrice, 10.0);
  // Server columns changed while the local ones below did not, so the row was updated in place
  // rather than replaced.
  EXPECT_EQ(p->showItemPrice, 12.0);
  EXPECT_EQ(p->sortorder, 2);
  EXPECT_EQ(p->menuType, "special");
  EXPECT_TRUE(p->menuAddons);
  EXPECT_TRUE(p->menuPopularDish);
  EXPECT_FALSE(p->isAvailableOnline);
  EXPECT_FALSE(p->isAvailableKiosk);
  EXPECT_FALSE(p->showPrice);
  EXPECT_EQ(p->munePhoto, QStringLiteral("/cache/p.jpg"));
  EXPECT_EQ(p->menuPhotoThumb, QStringLiteral("/cache/t.jpg"));

  // a thumbnail download that works gives both columns when the photo has none of its own
  changed["menu_photo"] = "";
  // Only the thumbnail has a path now, and the photo column takes over its result. The paths
  // stored earlier are replaced, because this time a download succeeded.
  changed["menu_photo_thumb"] = "uploads/t.jpg";
  const products::PictureCache working = [](QString path) -> QCoro::Task<std::optional<QString>> {
    co_return QStringLiteral("/cache/") + path;
  };
  await(products::refreshCategory(*db, QStringLiteral("3"), Json::array({changed}), working));
  const auto q = await(products::byId(*db, 57));
  EXPECT_EQ(q->munePhoto, QStringLiteral("/cache/uploads/t.jpg"));
  EXPECT_EQ(q->menuPhotoThumb, QStringLiteral("/cache/uploads/t.jpg"));
}

TEST_F(ProductTableTest, RefreshDeletesOnlyAfterANonEmptyList) {
  addProduct(1, 3, "A");
  addProduct(2, 3, "B");
  addProduct(3, 4, "Other category");
  // an empty (or failed) answer deletes nothing
  const auto kept = await(products::refreshCategory(*db, QStringLiteral("3"), Json::array()));
  // The result is what the table holds for category 3, products 1 and 2, and not the empty list
  // that came in.
  EXPECT_EQ(kept.size(), 2u);
  // A null JSON value stands for an answer that carried no list at all.
  await(products::refreshCategory(*db, QStringLiteral("3"), Json()));
  EXPECT_EQ(productIds(), (std::vector<qint64>{1, 2, 3}));
  // a non-empty list deletes exactly the category's rows it lacks
  const auto rows = await(products::refreshCategory(*db, QStringLiteral("3"), Json::array({serverProduct(2, 3, "B")})));
  // Product 1 is missing from the list and goes, 2 is listed, and 3 is out of reach because it
  // belongs to category 4.
  EXPECT_EQ(productIds(), (std::vector<qint64>{2, 3}));
  ASSERT_EQ(rows.size(), 1u);
  // an id text that does not parse takes the first product's category
  addProduct(5, 4, "Gone");
  // The category comes out as 4, so product 5 is deleted and 3 stays. Product 2 in category 3 is
  // untouched, which shows that the text was not simply read as some other category.
  await(products::refreshCategory(*db, QStringLiteral("x"), Json::array({serverProduct(3, 4, "Kept")})));
  EXPECT_EQ(productIds(), (std::vector<qint64>{2, 3}));

  // An empty list of categories deletes nothing, by the same rule as an empty product list;
  // otherwise a failed answer would clear the table.
  EXPECT_EQ(await(products::deleteOfMissingCategories(*db, {})), 0);
  // The list names the categories to keep. Product 2 in category 3 is the one row outside it, and
  // the result is the number of rows deleted.
  EXPECT_EQ(await(products::deleteOfMissingCategories(*db, {4})), 1);
  EXPECT_EQ(productIds(), (std::vector<qint64>{3}));
}

// A product made here whose creation has not reached the server is on none of its lists.
TEST_F(ProductTableTest, DeletesOfWhatTheServerDroppedKeepProductsItHasNotTaken) {
  addProduct(1, 3, "Dropped on the server");
  addProduct(2, 4, "In a dropped category");
  addProduct(7, 3, "Made here");
  addProduct(8, 4, "Made here too");
  for (const qint64 id : {7, 8})
    await(db->into(db->productSyncTable)
              .insert(ProductSyncTableCompanion::insert({.clientMutationId = QStringLiteral("m%1").arg(id),
                                                         .localProductId = id,
                                                         .payloadJson = QStringLiteral("{}"),
                                                         .isNew = true})));
  // No stored product has id 5, so both 1 and 7 are missing from the list. Only 1 is deleted, as 7
  // has a waiting creation.
  EXPECT_EQ(await(products::deleteMissingInCategory(*db, 3, {5})), 1);
  // Category 4 is not kept, so product 2 goes, while 8 stays although its category was dropped.
  EXPECT_EQ(await(products::deleteOfMissingCategories(*db, {3})), 1);
  EXPECT_EQ(productIds(), (std::vector<qint64>{7, 8}));
}

// Ids made here run on from the highest the till has held, as the server's do: the server may
// list another product under the number of one it has not taken yet. That one keeps its row, and
// the server's is stored once this till's product has its server id.
TEST_F(ProductTableTest, ARefreshLeavesAProductMadeHereWhoseNumberTheServerGaveAnother) {
  addProduct(7, 3, "Made here");
  await(db->into(db->productSyncTable)
            .insert(ProductSyncTableCompanion::insert(
                {.clientMutationId = QStringLiteral("m7"), .localProductId = 7, .payloadJson = QStringLiteral("{}"), .isNew = true})));
  // The waiting outbox entry for 7 blocks the server's row of that number. Without that check the
  // refresh would rename the local product to another one.
  await(products::refreshCategory(*db, QStringLiteral("3"), Json::array({serverProduct(7, 3, "Another till's")})));
  EXPECT_EQ(await(products::byId(*db, 7))->menuName, "Made here");

  // the server takes it as 9
  await(db->update(db->productSyncTable).write(ProductSyncTableCompanion{.syncStatus = QStringLiteral("synced")}));
  // Number 9 is free, so the row just moves from 7 to 9. This vacates 7, and the next refresh can
  // store the other product there.
  EXPECT_EQ(await(products::adoptServerId(*db, 7, 9)), products::Adoption::Adopted);
  await(products::refreshCategory(*db, QStringLiteral("3"),
                                  Json::array({serverProduct(7, 3, "Another till's"), serverProduct(9, 3, "Made here")})));
  EXPECT_EQ(productIds(), (std::vector<qint64>{7, 9}));
  EXPECT_EQ(await(products::byId(*db, 7))->menuName, "Another till's");
  EXPECT_EQ(await(products::byId(*db, 9))->menuName, "Made here");
}

// The failing product stands last, after a new one and a renamed one, so whatever was done for
// those two has to be gone once the exception arrives.
TEST_F(ProductTableTest, RefreshIsOneWriteThatAFailedRowLeavesUndone) {
  addProduct(1, 3, "Old one");
  addProduct(2, 3, "Old two");
  Json bad = serverProduct(12, 3, "Bad");
  bad["sizeoption"] = "thirteen-char";  // beyond its 12 characters: refused before SQL
  EXPECT_THROW(await(products::refreshCategory(
                   *db, QStringLiteral("3"), Json::array({serverProduct(11, 3, "New"), serverProduct(1, 3, "Renamed"), bad}))),
               InvalidDataException);
  // nothing of the refresh: no new row, no rename, no deletion
  EXPECT_EQ(productIds(), (std::vector<qint64>{1, 2}));
  // Had the refresh been kept in part, product 1 would read "Renamed", 11 would exist and 2 would
  // be deleted.
  EXPECT_EQ(await(products::byId(*db, 1))->menuName, QStringLiteral("Old one"));
}

// Product 3 has "burg" only in its code, so finding it proves that the code is searched as well as
// the name.
TEST_F(ProductTableTest, SearchMatchesNameOrCodeAnywhereIgnoringAsciiCase) {
  addProduct(1, 1, "Cheese Burger", 0, QStringLiteral("CB1"));
  addProduct(2, 1, "burger deluxe");
  addProduct(3, 1, "Lemonade", 0, QStringLiteral("xburgx"));
  addProduct(4, 1, "It's 50% off");
  // The ids are compared in order, so a case checks the sorting too. Capitals sort before small
  // letters, which puts "burger deluxe" last. The query is trimmed first, and one that is then
  // empty finds nothing rather than everything.
  struct Case {
    const char* query;
    std::vector<qint64> ids;
  } cases[] = {
      {"   ", {}},
      {"", {}},
      {" BURG ", {1, 3, 2}},  // ordered by name: "Cheese Burger", "Lemonade", "burger deluxe"
      {"cb1", {1}},
      {"it's", {4}},  // bound as a value
      {"%", {1, 4, 3, 2}},  // a wildcard of the pattern, as LIKE has it
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    std::vector<qint64> ids;
    for (const auto& row : await(products::search(*db, QString::fromUtf8(c.query)))) ids.push_back(row.id);
    // Adds the query to the failure text, since all cases share this line.
    EXPECT_EQ(ids, c.ids) << c.query;
  }
}

// Tests each limit with a text one character too long. For sizes the longest accepted text, 100000
// characters, is tried as well.
TEST_F(ProductTableTest, TextBoundsAndRequiredColumnsAreCheckedBeforeSql) {
  const auto insert = [this](ProductTableCompanion c) { return await(db->into(db->productTable).insert(c)); };
  // Holds just the three columns an insert requires here, so each copy below can fail only through
  // the column it adds.
  const ProductTableCompanion base{.maincateid = 1, .maincatename = QStringLiteral("Cat"), .menuName = QStringLiteral("P")};
  EXPECT_NO_THROW(insert(base.copyWith({.sizes = QString(100000, 'x')})));
  EXPECT_THROW(insert(base.copyWith({.sizes = QString(100001, 'x')})), InvalidDataException);
  EXPECT_THROW(insert(base.copyWith({.addons = QString(100001, 'x')})), InvalidDataException);
  EXPECT_THROW(insert(base.copyWith({.sizeoption = QString(13, 's')})), InvalidDataException);
  EXPECT_THROW(insert(base.copyWith({.menuType = QString(13, 't')})), InvalidDataException);
  // Written out instead of using EXPECT_THROW because the message is examined. It must name both
  // missing columns, so the check may not stop at the first.
  try {
    insert(ProductTableCompanion{.maincatename = QStringLiteral("Cat")});
    FAIL() << "inserted without maincateid and menuName";
  } catch (const InvalidDataException& e) {
    const QString message = QString::fromUtf8(e.what());
    EXPECT_TRUE(message.contains(QStringLiteral("• maincateid: This value was required, but isn't present\n")));
    EXPECT_TRUE(message.contains(QStringLiteral("• menuName: This value was required, but isn't present\n")));
  }
  // Of all the inserts above only the one with 100000 characters left a row.
  EXPECT_EQ(await(products::count(*db)), 1);
}

TEST_F(ProductTableTest, ReorderNumbersThePositions) {
  // All four start with the same position, 5, so the order read back can come only from the
  // reorder.
  for (qint64 id : {10, 11, 12, 13}) addProduct(id, 1, QStringLiteral("P%1").arg(id), 5);
  // A product's position becomes its index in this list: 12 gets 0, 10 gets 1, 13 gets 2 and 11
  // gets 3.
  await(products::reorder(*db, {12, 10, 13, 11}));
  std::vector<qint64> order;
  std::vector<qint64> positions;
  for (const auto& row : await(products::inCategory(*db, 1))) {
    order.push_back(row.id);
    positions.push_back(row.sortorder);
  }
  EXPECT_EQ(order, (std::vector<qint64>{12, 10, 13, 11}));
  EXPECT_EQ(positions, (std::vector<qint64>{0, 1, 2, 3}));
  // Still four rows: reordering updates the existing ones and adds none.
  EXPECT_EQ(await(products::all(*db)).size(), 4u);
}

TEST_F(ProductTableTest, AdoptionMovesTheRowAndMovesAnotherAsideNeverOverwritingIt) {
  addProduct(5, 1, "Local");
  addProduct(240, 1, "Someone else");
  // made here too, its creation waiting
  await(db->into(db->productSyncTable)
            .insert(ProductSyncTableCompanion::insert(
                {.clientMutationId = QStringLiteral("m240"), .localProductId = 240, .payloadJson = QStringLiteral("{}"), .isNew = true})));
  // The cases run one after another on the same table, and each starts from the ids the previous
  // one left. Changing their order would change the expected results.
  struct Case {
    qint64 local;
    qint64 server;
    products::Adoption expected;
    std::vector<qint64> idsAfter;
  } cases[] = {
      {5, 5, products::Adoption::Unchanged, {5, 240}},
      {77, 300, products::Adoption::NoLocalRow, {5, 240}},
      // the server gave away the id of a product made here: that one moves to a new local id
      {5, 240, products::Adoption::OtherMoved, {240, 241}},
      {240, 300, products::Adoption::Adopted, {241, 300}},
  };
  // In the third case product 5 takes 240, and the product there moves to 241, one above the
  // highest id. In the fourth, 240 is therefore "Local", and it moves on to the free number 300.
  for (const Case& c : cases) {
    EXPECT_EQ(await(products::adoptServerId(*db, c.local, c.server)), c.expected) << c.server;
    EXPECT_EQ(productIds(), c.idsAfter) << c.server;
  }
  EXPECT_EQ(await(products::byId(*db, 241))->menuName, "Someone else");
  EXPECT_EQ(await(products::byId(*db, 300))->menuName, "Local");
  // The outbox entry followed its product from 240 to 241. Had it stayed at 240, it would point at
  // a different product once "Local" took that number.
  EXPECT_EQ(await(db->select(db->productSyncTable).getSingle()).localProductId, 241);
}

// Product A waits in the outbox; product B, made next, is being saved straight to the server. The
// server gives A the number B holds here: B moves aside, and its own answer then finds it there.
TEST_F(ProductTableTest, AProductWhoseFirstSaveIsOutMovesAsideWhenTheServerGivesItsNumberToAnother) {
  addProduct(101, 1, "A");
  addProduct(102, 1, "B");
  await(db->into(db->productSyncTable)
            .insert(ProductSyncTableCompanion::insert({.clientMutationId = QStringLiteral("m101"),
                                                       .localProductId = 101,
                                                       .payloadJson = QStringLiteral("{}"),
                                                       .isNew = true,
                                                       .syncStatus = QStringLiteral("syncing")})));
  // Marks 102 as a local product whose first save is under way. B has no outbox entry, so without
  // this mark the adoption below would take its row for the server's copy and replace it. The
  // object must exist before the adoption and live until B's answer is handled.
  const ProductOutbox::FirstSend firstSend(102);
  EXPECT_EQ(await(products::adoptServerId(*db, 101, 102)), products::Adoption::OtherMoved);
  EXPECT_EQ(productIds(), (std::vector<qint64>{102, 103}));
  await(db->update(db->productSyncTable).write(ProductSyncTableCompanion{.syncStatus = QStringLiteral("synced")}));
  // B's answer: the server took it as 103
  EXPECT_EQ(firstSend.localId(), 103);
  // Local and server id are both 103 by now, so there is nothing left to move.
  EXPECT_EQ(await(products::adoptServerId(*db, firstSend.localId(), 103)), products::Adoption::Unchanged);
  EXPECT_EQ(productIds(), (std::vector<qint64>{102, 103}));
  EXPECT_EQ(await(products::byId(*db, 102))->menuName, "A");
  EXPECT_EQ(await(products::byId(*db, 103))->menuName, "B");
}

// A refresh while the creation was out stored the server's copy of the product under the id the
// server gave it: that copy makes way for the product made here, which is the same product.
TEST_F(ProductTableTest, AdoptionReplacesTheServersCopyOfTheProduct) {
  addProduct(5, 1, "Local");
  addProduct(240, 1, "The server's copy");
  // Row 240 has neither an outbox entry nor a first save under way, which is how it is told from a
  // product made here. It is removed instead of moved aside, and the result is Adopted, not
  // OtherMoved.
  EXPECT_EQ(await(products::adoptServerId(*db, 5, 240)), products::Adoption::Adopted);
  EXPECT_EQ(productIds(), std::vector<qint64>{240});
  EXPECT_EQ(await(products::byId(*db, 240))->menuName, "Local");
}

TEST_F(ProductTableTest, EditorWritesAndTheirUndo) {
  // Adding and deleting 57 leaves 56 as the highest stored id while 57 has already been used.
  // Counting on from the stored rows alone would hand out 57 again.
  addProduct(57, 1, "Server product", 3);
  await(products::deleteByIdText(*db, QStringLiteral("57")));
  addProduct(56, 1, "Server product", 3);
  // Carries a type and a position that creating from the editor must not take over; the checks
  // below expect the defaults "none" and 0. The online flag and the sizes are taken as given.
  const ProductTableCompanion form{.maincateid = 1,
                                   .maincatename = QStringLiteral("Cat"),
                                   .menuName = QStringLiteral("New"),
                                   .munePhoto = std::optional<QString>(QStringLiteral("/p/new.jpg")),
                                   .menuType = QStringLiteral("ignored"),
                                   .sizes = QStringLiteral("[{\"menu_slice_id\":\"1\",\"menu_slice_name\":\"Big\",\"menu_slice_price\":4.5}]"),
                                   .sortorder = 9,
                                   .isAvailableOnline = false};
  const qint64 id = await(products::createFromEditor(*db, form));
  EXPECT_GT(id, 57);  // higher than every id the table has held
  auto created = await(products::byId(*db, id));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->sortorder, 0);
  EXPECT_EQ(created->menuType, "none");
  EXPECT_FALSE(created->isAvailableOnline);
  EXPECT_EQ(created->sizes, form.sizes.value());

  // an edit without a new picture keeps the picture columns
  const auto before = await(products::byId(*db, 56));
  await(products::updateFromEditor(*db, 56,
                                   ProductTableCompanion{.maincateid = 1,
                                                         .maincatename = QStringLiteral("Cat"),
                                                         .menuName = QStringLiteral("Edited"),
                                                         .munePhoto = std::optional<QString>(QStringLiteral("/p/x.jpg")),
                                                         .sortorder = 0},
                                   false));
  auto edited = await(products::byId(*db, 56));
  EXPECT_EQ(edited->menuName, "Edited");
  // The form said 0, but a product's position is not the editor's to change, so the stored 3
  // stays.
  EXPECT_EQ(edited->sortorder, 3);
  // The final false says there is no new picture, so the path in the form is ignored and the
  // column stays null as before.
  EXPECT_FALSE(edited->munePhoto.has_value());

  // Undoing an edit writes the earlier row back; the comparison covers the whole record, not just
  // the name.
  await(products::undoSave(*db, 56, before));
  EXPECT_EQ(await(products::byId(*db, 56)), before);
  // No earlier row means that the save created the product, so undoing it deletes the product.
  await(products::undoSave(*db, id, std::nullopt));
  EXPECT_FALSE(await(products::byId(*db, id)));

  // an id text that is not a number deletes the row with id 0
  addProduct(0, 1, "Zero");
  // The result counts deleted rows; 1 shows that "abc" was taken as id 0 and matched the row just
  // added.
  EXPECT_EQ(await(products::deleteByIdText(*db, QStringLiteral("abc"))), 1);
  EXPECT_EQ(productIds(), (std::vector<qint64>{56}));
  EXPECT_EQ(await(products::deleteAll(*db)), 1);
  EXPECT_EQ(await(products::count(*db)), 0);
}

TEST_F(ProductTableTest, RecordsOfTheTableAndItsManager) {
  addProduct(1, 1, "A");
  const auto manager = db->managers().productTable();
  // The category name "Cat 1" comes from the addProduct helper, which was given category 1.
  EXPECT_EQ(await(manager.filter([](const ProductTableTable& t) { return t.maincatename.equals("Cat 1"); }).count()), 1);
  // Expects exactly one row in the table, which holds because a single product was added.
  const auto row = await(manager.getSingle());
  EXPECT_EQ(row.toJson()["menuName"], "A");
  EXPECT_TRUE(row.toString().startsWith(QStringLiteral("ProductTableData(id: 1, maincateid: 1, maincatename: Cat 1")));
  EXPECT_EQ(row.toCompanion().copyWith({.id = 2}).id.value(), 2);
  // The default stands in the table definition itself, so an insert that leaves out the type still
  // gets "none".
  EXPECT_TRUE(db->productTable.createTableStatement().contains(
      QStringLiteral("\"menu_type\" TEXT NOT NULL DEFAULT 'none'")));
  EXPECT_TRUE(db->productTable.createTableStatement().contains(
      QStringLiteral("\"taxable\" INTEGER NOT NULL DEFAULT 0 CHECK (\"taxable\" IN (0, 1))")));
}
