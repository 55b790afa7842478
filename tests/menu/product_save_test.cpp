/*
 * Follows a product save from the form's values to its end: the body for the server, the local
 * row, the photo file and the queue entry. The repository posts directly first; the server takes
 * the save, refuses it, which undoes the local write, or leaves it to the engine's outbox. Direct
 * and queued posts take their addresses from two separate sources, so a test switches the server
 * off or on for each. A save can start an outbox run that nobody awaits, so settle() has to end it
 * before the queue is read. The later fixtures cover creations refused for good and menu refreshes
 * that meet unsent products.
 */
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "features/category/repository/category_repository.h"
#include "features/product/bloc/add_new_product_bloc.h"
#include "features/product/repository/add_new_product_repository.h"
#include "features/product/repository/product_repository.h"
#include "menu_catalog_support.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/menu_editor_routes.h"
#include "tables/category_table.h"
#include "tables/product_sync_table.h"
#include "tables/product_table.h"

namespace {

using SaveReply = FakeBackOffice::Reply;

Child option(const char* name, double price, qint64 restaurantAddonsId = 0) {
  Child c;
  c.menuaddonsAddonsname = QString::fromUtf8(name);
  c.menuaddonsPrice = price;
  c.restaurantAddonsId = restaurantAddonsId;
  return c;
}

ProductAddon group(std::optional<QString> name, qint64 count, QList<Child> options, qint64 id = 0) {
  ProductAddon g;
  g.menuaddonsAddonsname = std::move(name);
  g.menuaddonsAddonscount = count;
  g.menuaddonsId = id;
  g.childs = std::move(options);
  return g;
}

// A burger as the editor would send it.
AddNewProductPress burgerForm() {
  AddNewProductPress f;
  f.categoryId = QStringLiteral("3");
  f.name = QStringLiteral("Burger");
  // The space at the end is part of the check: the description goes out as typed, while the
  // product name and the add-on names are trimmed.
  f.description = QStringLiteral("Made here ");
  f.price = QStringLiteral("12.5");
  f.taxable = QStringLiteral("Yes");
  f.code = QStringLiteral("B9");
  return f;
}

// Gives the keys in the order the body holds them. That works because Json keeps insertion order;
// a sorted object type would make the order check meaningless.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace

class ProductSaveTest : public MenuCatalogTest {
 protected:
  void SetUp() override {
    MenuCatalogTest::SetUp();
    // Category 3 must exist locally, because a saved product copies its category's name from this
    // table.
    await(db->into(db->categoryTable)
              .insert(CategoryTableCompanion::insert({.maincateId = 3, .maincatename = QStringLiteral("Pizza")})));
    engine = std::make_unique<SyncEngine>(*db);
    repo = std::make_unique<AddNewProductRepository>(db.get(), engine.get());
    repo->setSupportFolder([this] { return dir.path(); });
    repo->setTaxRate([] { return 8.25; });
    // New products are numbered after 239, so the first one the server takes becomes 240.
    installProductSaveRoute(server, nullptr, 239);
  }
  void TearDown() override {
    // A run still under way would go on using the engine and the database, so it has to end before
    // they are taken down. The repository holds pointers to both and therefore goes first.
    settle();
    repo.reset();
    engine.reset();
    MenuCatalogTest::TearDown();
  }

  // Lets a menu-edit run the save started without waiting end.
  void settle() {
    // Two conditions, because a save can start either the outbox alone or a whole engine run.
    // After 10 seconds the check fails but the test goes on.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !engine->productOutbox().isRunning() && SyncEngine::runsUnderWay() == 0; }, 10000));
  }
  // A refused save throws ProductSaveRejected out of waitTask(), so settle() is not reached then
  // and the caller deals with the exception.
  ProductSaveResult save(const AddNewProductPress& form) {
    ProductSaveResult result = waitTask(repo->addNewProduct(form));
    settle();
    return result;
  }
  std::vector<ProductSyncTableData> queued() {
    return await(db->select(db->productSyncTable).orderBy({db->productSyncTable.id.asc()}).get());
  }
  std::optional<ProductTableData> row(qint64 id) { return await(products::byId(*db, id)); }
  // The server lives until the function returns, so the address it gives belongs to a port that is
  // closed by then and refuses connections.
  QString closedUrl() {
    FakeBackOffice gone;
    return gone.url(QStringLiteral("menu_add_update"));
  }

  std::unique_ptr<SyncEngine> engine;
  std::unique_ptr<AddNewProductRepository> repo;
};

TEST(ProductSaveBody, KeysStandInTheServersOrderForAProductWithSizesAddonsAndAPhoto) {
  AddNewProductPress f = burgerForm();
  f.id = 42;
  f.sizeOption = QStringLiteral("size");
  f.sizes = QStringLiteral("Small:2;Large:3.5");
  f.imageChanged = true;
  f.imageBase64 = QStringLiteral("AAEC");
  f.photoId = 7;
  f.removePhoto = true;
  f.addOn = QStringLiteral("Yes");
  f.unit = QStringLiteral("oz");
  // Names that are blank after trimming drop out: the second option of Extras, the unnamed group
  // together with its "Lost", and "Empty", whose one option has no name. Of three groups, one is
  // left.
  f.addons = {group(QStringLiteral(" Extras "), 2, {option(" Cheese ", 2.0, 11), option("  ", 1.0), option("Bacon", 2.5, 12)}),
              group(QStringLiteral("   "), 1, {option("Lost", 1.0)}), group(QStringLiteral("Empty"), 1, {option(" ", 1.0)})};
  const Json body = AddNewProductRepository::buildBody(f);
  EXPECT_EQ(keysOf(body),
            (std::vector<std::string>{"EditId", "menu_category", "menu_name", "menu_type", "menu_popular_dish", "menu_nut",
                                      "menu_hot", "menu_gluten", "menu_description", "menu_photo", "photo_id",
                                      "remove_photo", "menu_spl_instruction", "menu_addons", "mainaddons",
                                      "is_time_specific", "avl_time_start", "avl_time_end", "menu_tax_able",
                                      "sizeoption_grp", "sizeoption", "menu_price", "sizename", "sizevalue", "addons_name",
                                      "mainaddoncnt", "menu_size", "menu_code", "is_available_online",
                                      "is_available_kiosk", "menu_unit", "id"}));
  // A new picture travels inside the body as a data URI; the form itself holds the bare base64
  // text.
  EXPECT_EQ(body["menu_photo"], "data:image/png;base64,AAEC");
  EXPECT_EQ(body["photo_id"], 7);
  EXPECT_EQ(body["remove_photo"], "1");
  EXPECT_EQ(body["menu_price"], "12.50");
  EXPECT_EQ(body["menu_description"], "Made here ");
  EXPECT_EQ(body["menu_addons"], "Yes");
  EXPECT_EQ(body["id"], 42);
  EXPECT_EQ(body["menu_unit"], "oz");
  // Numbers inside the add-ons go out as text: a price of 2.0 as "2.0", the count 2 as "2" and the
  // id 11 as "11".
  EXPECT_EQ(body["mainaddons"],
            Json::parse(R"([{"mainaddonsname":"Extras","mainaddoncnt":"2","mainaddons_priceoption":"","addonstype":"multiple",
                 "subaddons":[{"subaddonsname":"Cheese","subaddonsprice":"2.0","subaddonscheck":"1","subaddonsid":"11"},
                              {"subaddonsname":"Bacon","subaddonsprice":"2.5","subaddonscheck":"1","subaddonsid":"12"}]}])"));
  // menu_size is a string that contains JSON, not an array, so it is compared letter by letter,
  // key order included. Its prices have two decimals: 2 becomes 2.00.
  EXPECT_EQ(body["menu_size"],
            R"([{"menu_slice_id":"1","sizename":"Small","sizevalue":"2.00","menu_slice_restaurantid":"0","menu_slice_categoryid":"0","menu_slice_menuid":"0"},)"
            R"({"menu_slice_id":"2","sizename":"Large","sizevalue":"3.50","menu_slice_restaurantid":"0","menu_slice_categoryid":"0","menu_slice_menuid":"0"}])");
}

TEST(ProductSaveBody, FormValuesBecomeTheirBodyValues) {
  // Each case changes the plain burger in one respect and looks at one key, so a failure names the
  // rule that broke.
  struct Case {
    const char* name;
    std::function<void(AddNewProductPress&)> change;
    const char* key;
    Json expected;  // null: the key is absent
  } cases[] = {
      {"empty price", [](AddNewProductPress& f) { f.price = ""; }, "menu_price", "0.00"},
      {"fixed price sends no sizes", [](AddNewProductPress& f) { f.sizes = "A:1"; }, "menu_size", "[]"},
      {"no image change sends no photo", [](AddNewProductPress& f) { f.imageBase64 = "AA"; f.photoId = 3; }, "menu_photo", nullptr},
      {"no image change sends no photo id", [](AddNewProductPress& f) { f.photoId = 3; }, "photo_id", nullptr},
      {"new product has no id", [](AddNewProductPress&) {}, "id", nullptr},
      {"add-ons off", [](AddNewProductPress& f) { f.addOn = "No"; }, "menu_addons", "No"},
      {"only named groups count",
       [](AddNewProductPress& f) { f.addons = {group(QStringLiteral(""), 1, {option("A", 1)})}; }, "menu_addons", "No"},
      {"instruction other than Yes", [](AddNewProductPress& f) { f.splInstruction = "yes"; }, "menu_spl_instruction", "No"},
      {"no unit", [](AddNewProductPress& f) { f.unit.reset(); }, "menu_unit", ""},
      {"name trimmed", [](AddNewProductPress& f) { f.name = "  Pie "; }, "menu_name", "Pie"},
  };
  for (const Case& c : cases) {
    AddNewProductPress f = burgerForm();
    c.change(f);
    const Json body = AddNewProductRepository::buildBody(f);
    if (c.expected.is_null()) {
      // Absence is tested with contains(), since value() with a null default would give null both
      // for a missing key and for one sent as null.
      EXPECT_FALSE(body.contains(c.key)) << c.name;
    } else {
      // value() copes with a missing key, which operator[] on a const object must not be given.
      EXPECT_EQ(body.value(c.key, Json()), c.expected) << c.name;
    }
  }
}

TEST(ProductSaveBody, SizesTextSplitsIntoNumberedSizes) {
  // Less strict than PriceRangeWidget::readRows(): a piece without a colon is still a size, with
  // value 0, and a trailing semicolon or a blank text gives one size without a name. Text after a
  // second colon is dropped, and the currency sign and comma are removed: "Big:$1,250.5:x" becomes
  // 1250.50.
  struct Case {
    const char* sizes;
    const char* expected;  // name=value pieces
  } cases[] = {{"Small:2;Large:3.5", "Small=2.00 Large=3.50"},
               {"Small:2;", "Small=2.00 =0"},
               {"Plain;Big:$1,250.5:x", "Plain=0 Big=1250.50"},
               {"   ", "=0"}};
  for (const Case& c : cases) {
    const Json list = Json::parse(AddNewProductRepository::_buildSizesArray(QString::fromUtf8(c.sizes)).toStdString());
    QStringList got;
    int n = 0;
    for (const Json& s : list) {
      // The ids are running numbers written as text, starting at 1 for each product.
      EXPECT_EQ(s["menu_slice_id"], std::to_string(++n)) << c.sizes;
      got << QString::fromStdString(s["sizename"].get<std::string>() + "=" + s["sizevalue"].get<std::string>());
    }
    EXPECT_EQ(got.join(QLatin1Char(' ')), QString::fromUtf8(c.expected)) << c.sizes;
  }
}

TEST(ProductSaveBody, RefusalTextComesFromTheReply) {
  const auto reply = [](int status, Json data, bool redirected = false) {
    ApiReply r;
    r.statusCode = status;
    r.data = std::move(data);
    r.redirected = redirected;
    return r;
  };
  // A blank message gives way to the first entry of `errors`, whether that is a list or a single
  // text; with neither, a general sentence names the status. No value means the reply is not a
  // refusal: a success, a server error, a body that is not a JSON object, or an answer reached
  // through a redirect.
  struct Case {
    ApiReply reply;
    std::optional<QString> expected;
  } cases[] = {
      {reply(422, Json{{"message", " "}, {"errors", {{"name", {"First", "Second"}}}}}), QStringLiteral("First")},
      {reply(422, Json{{"errors", {{"name", "Only"}}}}), QStringLiteral("Only")},
      {reply(400, Json{{"message", " Bad name "}}), QStringLiteral("Bad name")},
      {reply(404, Json{{"success", 0}}), QStringLiteral("The server rejected this product (HTTP 404).")},
      // not the route's own answer: a proxy's page, or one from the address a redirect led to
      {reply(404, Json("<html>")), std::nullopt},
      {reply(422, Json{{"message", "No such route"}}, true), std::nullopt},
      {reply(403, Json{{"message", ""}, {"errors", Json::object()}}), QStringLiteral("The server rejected this product (HTTP 403).")},
      {reply(500, Json{{"message", "down"}}), std::nullopt},
      {reply(201, Json{{"message", "made"}}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(AddNewProductRepository::rejectionMessage(c.reply), c.expected) << c.reply.statusCode;
}

TEST_F(ProductSaveTest, OfflineSaveIsKeptQueuedAndMovesToTheServersIdLater) {
  // The direct post and the outbox both get the closed address. Were the outbox left on the live
  // one, the run that the save starts would deliver the entry before the test could look at it.
  repo->setUrl([this] { return closedUrl(); });
  engine->productOutbox().setUrlSource([this] { return closedUrl(); });
  const ProductSaveResult saved = save(burgerForm());
  EXPECT_FALSE(saved.onServer);
  EXPECT_EQ(productSavedMessage(false, saved.onServer),
            "Product saved on this till; it will be sent when the server answers.");
  const qint64 local = saved.product.id;
  const std::optional<ProductTableData> stored = row(local);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->menuName, "Burger");
  // The category name comes from the local category row and the tax from the rate function given
  // to the repository; the form carries neither value.
  EXPECT_EQ(stored->maincatename, "Pizza");
  EXPECT_EQ(stored->tax, 8.25);
  EXPECT_EQ(stored->menuPrice, 12.5);
  std::vector<ProductSyncTableData> rows = queued();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].isNew);
  EXPECT_EQ(rows[0].localProductId, local);
  // The id in the local row was made up on this till, so a creation goes out without it.
  EXPECT_FALSE(Json::parse(rows[0].payloadJson.toStdString()).contains("id"));

  // the server comes back and takes the product as 240
  engine->productOutbox().setUrlSource([this] { return server.url(QStringLiteral("menu_add_update")); });
  // The save's own run has already failed once, so the entry is in its retry wait; moving the
  // clock by the full delay makes it due.
  clock.advance(ProductOutbox::kRetryDelayMs);
  waitTask(engine->flushProductMutations());
  // The row was moved, not copied: nothing is left under the local id once the product stands
  // under 240.
  EXPECT_FALSE(row(local).has_value());
  const std::optional<ProductTableData> moved = row(240);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->menuName, "Burger");
  EXPECT_EQ(queued().front().syncStatus, "synced");
}

TEST_F(ProductSaveTest, EachReplyDecidesWhereTheSaveEnds) {
  // Three ends are told apart. A 200 of the route is taken. A refusal by the route, here 422 or a
  // 404 with a JSON object, undoes the local write and throws. Other answers, 201 and 204 among
  // them, keep the product and queue it.
  struct Case {
    const char* name;
    SaveReply reply;
    bool editing;
    std::optional<QString> error;  // the save fails with this text
    bool onServer;
    bool queues;
  } cases[] = {
      {"200 new", SaveReply::json({{"id", "300"}}), false, std::nullopt, true, false},
      {"200 edit", SaveReply::json({{"id", 5}}), true, std::nullopt, true, false},
      {"201", SaveReply::json({{"id", 301}}, 201), false, std::nullopt, false, true},
      {"204", SaveReply::text("", 204), true, std::nullopt, false, true},
      {"500", SaveReply::json({{"message", "down"}}, 500), true, std::nullopt, false, true},
      {"422 new", SaveReply::json({{"message", ""}, {"errors", {{"menu_name", {"Name taken", "x"}}}}}, 422), false,
       QStringLiteral("Name taken"), false, false},
      {"422 edit", SaveReply::json({{"errors", {{"menu_price", {"Price too high"}}}}}, 422), true,
       QStringLiteral("Price too high"), false, false},
      // a page that is not the route's (a proxy's) refuses nothing: the save is kept and sent again
      {"404 text", SaveReply::text("<html>nope</html>", 404), true, std::nullopt, false, true},
      {"404 JSON", SaveReply::json({{"success", 0}}, 404), true,
       QStringLiteral("The server rejected this product (HTTP 404)."), false, false},
  };
  for (const Case& c : cases) {
    // The cases share one database, so rows of the case before would spoil the id lists and the
    // queue counts.
    await(db->deleteFrom(db->productTable).go());
    await(db->deleteFrom(db->productSyncTable).go());
    // The outbox stays on the closed port. Otherwise the run that a queued save starts would send
    // it, and a new product would move to the server's id before the checks below.
    engine->productOutbox().setUrlSource([this] { return closedUrl(); });
    repo->setUrl([this] { return server.url(QStringLiteral("menu_add_update")); });
    AddNewProductPress f = burgerForm();
    std::optional<ProductTableData> before;
    if (c.editing) {
      // The sort order 4 is not part of the form; the last check of the loop makes sure that the
      // edit did not reset it.
      addProduct(5, 3, QStringLiteral("Old burger"), 4);
      before = row(5);
      f.id = 5;
    }
    server.script(QStringLiteral("menu_add_update"), c.reply);
    std::optional<ProductSaveResult> saved;
    try {
      saved = save(f);
      // Reached when the save did not throw, so a case that expects a refusal fails here.
      EXPECT_FALSE(c.error) << c.name;
    } catch (const ProductSaveRejected& e) {
      EXPECT_EQ(std::optional<QString>(e.message()), c.error) << c.name;
    }
    if (c.error) {
      // the local write is taken back: a new product is gone, an edit is as it was
      EXPECT_EQ(productIds(), c.editing ? std::vector<qint64>{5} : std::vector<qint64>{}) << c.name;
      // The whole old row is compared, so an undo that brought back just some of the columns would
      // show.
      if (c.editing) EXPECT_EQ(row(5), before) << c.name;
      EXPECT_TRUE(queued().empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(saved) << c.name;
    EXPECT_EQ(saved->onServer, c.onServer) << c.name;
    EXPECT_EQ(queued().size(), c.queues ? 1u : 0u) << c.name;
    // An edit keeps 5. A new product taken by the server comes back as 300, read from the text
    // "300", and a queued one keeps the id it got here. The 301 in the 201 reply is not used.
    const qint64 expectedId = c.editing ? 5 : (c.onServer ? 300 : saved->product.id);
    EXPECT_EQ(productIds(), std::vector<qint64>{expectedId}) << c.name;
    EXPECT_EQ(saved->product.id, expectedId) << c.name;  // a new product comes back under the server's id
    EXPECT_EQ(row(expectedId)->menuName, "Burger") << c.name;
    if (c.editing) EXPECT_EQ(row(5)->sortorder, 4) << c.name;  // the editor leaves the order alone
  }
}

// A 200 that is not the menu route's own (a proxy's page, a JSON list, the page a 307/308 led to)
// takes no menu edit: a save, a queued save, a delete or a new order stays on this till and goes
// out later, once, to the route itself.
TEST_F(ProductSaveTest, AnAnswerNotTheRoutesOwnKeepsEveryMenuEdit) {
  using Kind = FakeBackOffice::NotTheRoutesOwn;
  // The ways a menu change leaves the till. Each one is tried with each kind of foreign answer,
  // and the change must neither get lost nor be taken as done.
  enum class Door { save, queuedSave, remove, productOrder, categoryOrder };
  const std::pair<Door, const char*> doors[] = {{Door::save, "save"},
                                                {Door::queuedSave, "queued save"},
                                                {Door::remove, "delete"},
                                                {Door::productOrder, "product order"},
                                                {Door::categoryOrder, "category order"}};
  ApiProvider api;
  for (const auto& [door, doorName] : doors) {
    for (Kind kind : FakeBackOffice::kNotTheRoutesOwn) {
      SCOPED_TRACE(std::string(doorName) + " answered by " + FakeBackOffice::nameOf(kind));
      // Local tables, the server's menu and its log are all set up afresh for each pass, because
      // the passes share one database and one server.
      await(db->deleteFrom(db->productTable).go());
      await(db->deleteFrom(db->productSyncTable).go());
      await(db->deleteFrom(db->categoryTable).go());
      await(db->into(db->categoryTable).insert(CategoryTableCompanion::insert({.maincateId = 3, .maincatename = QStringLiteral("Pizza")})));
      await(db->into(db->categoryTable).insert(CategoryTableCompanion::insert({.maincateId = 4, .maincatename = QStringLiteral("Soup")})));
      // The server's menu starts out equal to the local tables, so any later difference comes from
      // the change under test.
      const std::shared_ptr<FakeMenu> menu = serve({{3, "Pizza", 0}, {4, "Soup", 1}}, {{5, 3, "Old burger", 0}, {6, 3, "Fries", 1}});
      installProductSaveRoute(server, menu, 239);
      addProduct(5, 3, QStringLiteral("Old burger"), 0);
      addProduct(6, 3, QStringLiteral("Fries"), 1);
      repo->setUrl([this] { return server.url(QStringLiteral("menu_add_update")); });
      engine->productOutbox().setUrlSource([this] { return server.url(QStringLiteral("menu_add_update")); });
      server.clearLog();
      // Looks a product up in the server's own list for category 3, where ids are text. Null means
      // the server no longer has it.
      const auto item = [&](const char* id) -> Json {
        for (const Json& i : menu->items.value(QStringLiteral("3"))) if (i["id"] == id) return i;
        return Json();
      };
      switch (door) {
        case Door::save: {
          // One foreign answer is scripted, for the direct post. The outbox run that follows gets
          // the route's own answer and succeeds.
          server.scriptNotTheRoutesOwn(QStringLiteral("menu_add_update"), kind);
          AddNewProductPress f = burgerForm();
          f.id = 5;
          EXPECT_FALSE(save(f).onServer);
          // kept, and sent by the menu-edit run the save started
          EXPECT_EQ(posts("menu_add_update"), 2);
          EXPECT_EQ(item("5")["menu_name"], "Burger");
          EXPECT_EQ(queued().size(), 1u);
          // EXPECT_EQ on the size does not end the test, so front() is guarded against an empty
          // list.
          if (!queued().empty()) EXPECT_EQ(queued().front().syncStatus.toStdString(), "synced");
          break;
        }
        case Door::queuedSave: {
          // The last argument keeps queueSave() from starting a run, so the foreign answer
          // scripted next meets the flush below.
          await(engine->productOutbox().queueSave(Json{{"menu_name", "Burger"}, {"menu_category", "3"}, {"id", 5}}, 5, false, false));
          server.scriptNotTheRoutesOwn(QStringLiteral("menu_add_update"), kind);
          await(engine->productOutbox().flush());
          ASSERT_EQ(queued().size(), 1u);
          EXPECT_EQ(queued().front().syncStatus.toStdString(), "failed");
          // The queue must not mark the entry as synced on the strength of a 200 alone: the server
          // still has the old name here.
          EXPECT_EQ(item("5")["menu_name"], "Old burger");
          clock.advance(ProductOutbox::kRetryDelayMs);
          await(engine->productOutbox().flush());
          EXPECT_EQ(queued().front().syncStatus.toStdString(), "synced");
          EXPECT_EQ(posts("menu_add_update"), 2);
          EXPECT_EQ(item("5")["menu_name"], "Burger");
          break;
        }
        case Door::remove: {
          ProductRepository products(db.get());
          // The repository only asks for a push; this hook links the request to the engine, which
          // sends the queued delete.
          products.startMenuPush = [this] { engine->flushProductMutations(); };
          server.scriptNotTheRoutesOwn(QStringLiteral("menu_delete"), kind);
          EXPECT_EQ(waitTask(products.deleteProduct(QStringLiteral("5"))), ProductDeletion::queued);
          settle();
          // The first post got the foreign answer and queued the delete; the second came from the
          // push the hook started.
          EXPECT_EQ(posts("menu_delete"), 2);
          EXPECT_TRUE(item("5").is_null());
          EXPECT_FALSE(row(5));
          break;
        }
        case Door::productOrder:
        case Door::categoryOrder: {
          const bool products = door == Door::productOrder;
          const QString path = products ? QStringLiteral("menu/changeSortOrder") : QStringLiteral("category/changeSortOrder");
          const QString flagName = products ? SettingNames::productSortDirty : SettingNames::categorySortDirty;
          // the reorder, then the push it starts at once
          server.scriptNotTheRoutesOwn(path, kind);
          server.scriptNotTheRoutesOwn(path, kind);
          // Earlier passes leave the same message in the log, so the wait is for one more than
          // there were before.
          const qsizetype failedBefore = log().count(QStringLiteral("sort order sync failed"));
          if (products) {
            ProductModel fries, burger;
            fries.id = 6;
            burger.id = 5;
            // The position in the list becomes the sort order: Fries comes first and so gets 0,
            // which the server's item shows after the flush.
            waitTask(ProductRepositoryDatabaseCache(db.get()).updateSortOrders({fries, burger}));
          } else {
            CategoryModel soup, pizza;
            soup.maincateId = 4;
            pizza.maincateId = 3;
            waitTask(CategoryRepositoryDatabaseCache(db.get()).updateSortOrders({soup, pizza}));
          }
          ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(QStringLiteral("sort order sync failed")) > failedBefore; }, 10000));
          // The flag marks an order the server has not taken. It must outlast the failed posts,
          // since it is what makes the later flush send the order at all.
          EXPECT_EQ(flag(flagName), "1");
          waitTask(products ? SortOrderPush::flushProductSortOrder(*db, api) : SortOrderPush::flushCategorySortOrder(*db, api));
          EXPECT_EQ(flag(flagName), "0");
          EXPECT_EQ(posts(products ? "menu/changeSortOrder" : "category/changeSortOrder"), 3);
          if (products) EXPECT_EQ(item("6")["sortorder"], "0");
          else EXPECT_EQ(menu->categories[1]["sortorder"], "0");
          break;
        }
      }
    }
  }
}

TEST_F(ProductSaveTest, ARefusalInTheQueueIsFinalAndTheQueueGoesOn) {
  repo->setUrl([this] { return closedUrl(); });
  engine->productOutbox().setUrlSource([this] { return closedUrl(); });
  addProduct(5, 3, QStringLiteral("Old"));
  addProduct(6, 3, QStringLiteral("Other"));
  AddNewProductPress first = burgerForm();
  first.id = 5;
  AddNewProductPress second = burgerForm();
  second.id = 6;
  second.name = QStringLiteral("Fries");
  // Each save posts to the closed port, is queued, and starts a run that fails as well, so both
  // entries need the full retry delay before the server sees them.
  save(first);
  clock.advance(1000);
  save(second);
  // saving the same product again while offline keeps one waiting edit, with the later body
  second.name = QStringLiteral("Curly fries");
  clock.advance(1000);
  save(second);
  // Product 5 has one entry and product 6 one as well, although product 6 was saved twice.
  ASSERT_EQ(queued().size(), 2u);
  EXPECT_EQ(Json::parse(queued()[1].payloadJson.toStdString())["menu_name"], "Curly fries");

  engine->productOutbox().setUrlSource([this] { return server.url(QStringLiteral("menu_add_update")); });
  // The scripted 403 meets the oldest entry. Were a refusal to stop the run, the second product
  // would wait behind an entry that can never go out.
  server.script(QStringLiteral("menu_add_update"), SaveReply::json({{"message", "Forbidden"}}, 403));
  clock.advance(ProductOutbox::kRetryDelayMs);
  waitTask(engine->flushProductMutations());
  const std::vector<ProductSyncTableData> rows = queued();
  EXPECT_EQ(rows[0].syncStatus, "rejected");
  EXPECT_EQ(rows[0].lastError, QStringLiteral("rejected: HTTP 403"));
  EXPECT_EQ(rows[1].syncStatus, "synced");
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu_add_update")).size(), 2);
}

TEST_F(ProductSaveTest, AnEditWhileTheCreationWaitsJoinsTheCreation) {
  repo->setUrl([this] { return closedUrl(); });
  engine->productOutbox().setUrlSource([this] { return closedUrl(); });
  const qint64 local = save(burgerForm()).product.id;
  // The direct address is live again while the outbox still has the closed one. A post seen by the
  // server could therefore only come from the repository, which must not post an edit of a product
  // whose creation is still queued.
  repo->setUrl([this] { return server.url(QStringLiteral("menu_add_update")); });
  AddNewProductPress edit = burgerForm();
  edit.id = local;
  edit.name = QStringLiteral("Big burger");
  const ProductSaveResult saved = save(edit);
  EXPECT_FALSE(saved.onServer);
  EXPECT_TRUE(server.requestsTo(QStringLiteral("menu_add_update")).isEmpty());  // the server never saw the local id
  const std::vector<ProductSyncTableData> rows = queued();
  ASSERT_EQ(rows.size(), 1u);
  // The edit was folded into the waiting creation: still one entry and still new, now with the
  // later name and without an id.
  EXPECT_TRUE(rows[0].isNew);
  const Json payload = Json::parse(rows[0].payloadJson.toStdString());
  EXPECT_EQ(payload["menu_name"], "Big burger");
  EXPECT_FALSE(payload.contains("id"));
}

TEST_F(ProductSaveTest, ADirectSaveSupersedesOlderWaitingEdits) {
  addProduct(5, 3, QStringLiteral("Old"));
  repo->setUrl([this] { return closedUrl(); });
  engine->productOutbox().setUrlSource([this] { return closedUrl(); });
  AddNewProductPress edit = burgerForm();
  edit.id = 5;
  save(edit);
  ASSERT_EQ(queued().size(), 1u);
  repo->setUrl([this] { return server.url(QStringLiteral("menu_add_update")); });
  edit.name = QStringLiteral("Newest");
  EXPECT_TRUE(save(edit).onServer);
  // The older edit has to leave the queue once the newer one is taken; sent later, it would put
  // "Burger" back over "Newest" on the server.
  EXPECT_TRUE(queued().empty());
}

TEST_F(ProductSaveTest, ImagesAndPhotoColumns) {
  repo->setUrl([this] { return server.url(QStringLiteral("menu_add_update")); });
  // The length is given outright: the byte 0x89 and 14 more characters make 15. The content is no
  // real picture, and the save stores the decoded bytes as they are, under a .jpg name.
  const QByteArray bytes("\x89PNG fake bytes", 15);
  AddNewProductPress f = burgerForm();
  f.imageChanged = true;
  f.imageBase64 = QString::fromLatin1(bytes.toBase64());
  const ProductSaveResult saved = save(f);
  const QString path = saved.product.munePhoto.value_or(QString());
  EXPECT_TRUE(path.startsWith(dir.path() + QStringLiteral("/photos/local/"))) << path.toStdString();
  EXPECT_TRUE(path.endsWith(QStringLiteral(".jpg")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), bytes);
  // An uploaded picture has no separate thumbnail, so both columns name the same file.
  EXPECT_EQ(saved.product.menuPhotoThumb, path);

  // an edit without an image change keeps the photo; removing it clears both paths and the id
  AddNewProductPress edit = burgerForm();
  edit.id = saved.product.id;
  // Without imageChanged the form's empty picture means no change, not no picture.
  EXPECT_EQ(save(edit).product.munePhoto, path);
  edit.removePhoto = true;
  const ProductSaveResult cleared = save(edit);
  // Cleared paths are empty strings and not null, whereas the photo id becomes null. Code that
  // asks whether a product has a picture has to treat the two alike.
  EXPECT_EQ(cleared.product.munePhoto, QString());
  EXPECT_EQ(cleared.product.menuPhotoThumb, QString());
  EXPECT_EQ(cleared.product.photoId, std::nullopt);

  // an image that does not decode saves the product without a picture
  edit.removePhoto = false;
  edit.imageChanged = true;
  edit.imageBase64 = QStringLiteral("not base64 at all!");
  // Text that is not base64 does not stop the save; the old picture is gone and nothing takes its
  // place.
  EXPECT_EQ(save(edit).product.munePhoto, QString());
}

TEST_F(ProductSaveTest, ALibraryPhotoIsTakenFromTheCatalogueAndTheCache) {
  installPhotoLibraryRoutes(server);
  // The catalogue is local and maps photo id 4 to a file name. The picture itself is fetched from
  // the server when a save needs it.
  await(photo_library::replaceCatalog(*db, {}, {PhotoTableData{.id = 4, .fileName = QStringLiteral("stock_red_wine.png")}}));
  repo->setUrl([this] { return server.url(QStringLiteral("menu_add_update")); });
  AddNewProductPress f = burgerForm();
  // A change with a photo id and no base64 text means a picture from the library.
  f.imageChanged = true;
  f.photoId = 4;
  const ProductSaveResult saved = save(f);
  EXPECT_EQ(saved.product.photoId, 4);
  const QString path = saved.product.munePhoto.value_or(QString());
  EXPECT_EQ(QDir::fromNativeSeparators(path), dir.path() + QStringLiteral("/photos/photo/stock_red_wine.png"));
  EXPECT_TRUE(QFile::exists(path));
  // The picture was fetched once, from the thumbs folder, and stored under the cache path checked
  // above.
  EXPECT_EQ(server.requestsTo(QStringLiteral("/assets/uploaded_image/menu/thumbs/stock_red_wine.png")).size(), 1);
  // a photo the catalogue does not hold: saved without a local picture, the id still sent
  f.photoId = 99;
  const ProductSaveResult unknown = save(f);
  EXPECT_EQ(unknown.product.munePhoto, QString());
  EXPECT_EQ(unknown.product.photoId, 99);
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu_add_update")).last().json()["photo_id"], 99);
}

TEST_F(ProductSaveTest, TheHolderReportsEachSave) {
  // The holder takes ownership of its repository, so it gets one of its own, separate from the
  // fixture's.
  auto owned = std::make_unique<AddNewProductRepository>(db.get(), engine.get());
  owned->setSupportFolder([this] { return dir.path(); });
  owned->setUrl([this] { return server.url(QStringLiteral("menu_add_update")); });
  AddNewProductBloc bloc(std::move(owned));
  EXPECT_EQ(bloc.state(), AddNewProductState(InitialAddNewProduct{}));
  std::vector<AddNewProductState> seen;
  QObject::connect(&bloc, &StateHolder::stateChanged, [&] { seen.push_back(bloc.state()); });
  bloc.add(burgerForm());
  // One press gives two states, one while the save runs and one with its outcome, so the second
  // press ends at seen[3].
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 2; }, 10000));
  EXPECT_EQ(seen[0], AddNewProductState(FetchingAddNewProduct{}));
  // `done` points into `seen`, whose elements may move when more states arrive, so it must not be
  // used after the next add().
  const auto* done = std::get_if<FetchedAddNewProduct>(&seen[1]);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->onServer);
  EXPECT_EQ(done->product.menuName, "Burger");

  AddNewProductPress nameless = burgerForm();
  nameless.name = QString();
  bloc.add(nameless);
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 4; }, 10000));
  EXPECT_EQ(seen[3], AddNewProductState(ErrorAddNewProduct{QStringLiteral("The menu name field is required.")}));
  EXPECT_EQ(productSavedMessage(true, true), "Product updated successfully!");
  EXPECT_EQ(productSavedMessage(false, true), "Product added successfully!");
}

TEST_F(ProductSaveTest, TheSimulatorListsASavedProductSoARefreshKeepsIt) {
  // The save route gets the same menu that the list route serves, so a product it takes shows up
  // in later listings, under 239 + 1 = 240.
  installProductSaveRoute(server, serve({{3, "Pizza", 1}}, {{31, 3, "Margherita", 0}}), 239);
  repo->setUrl([this] { return server.url(QStringLiteral("menu_add_update")); });
  AddNewProductPress f = burgerForm();
  f.sizeOption = QStringLiteral("size");
  f.sizes = QStringLiteral("Small:2;Large:3.5");
  f.addOn = QStringLiteral("Yes");
  f.addons = {group(QStringLiteral("Extras"), 1, {option("Cheese", 1.5, 11)})};
  ASSERT_TRUE(save(f).onServer);
  // A fresh repository asks for the list again. The burger's sizes and add-ons have therefore gone
  // out as a body and come back as a listed product.
  const QList<ProductModel> listed = waitTask(ProductRepository(db.get()).getProducts(QStringLiteral("3")));
  ASSERT_EQ(listed.size(), 2);
  const ProductModel& saved = listed.last();
  EXPECT_EQ(saved.id, 240);
  EXPECT_EQ(saved.menuName, "Burger");
  ASSERT_EQ(saved.productSizes.size(), 2);
  EXPECT_EQ(saved.productSizes[1].menuSlicePrice, 3.5);
  ASSERT_EQ(saved.productAddons.size(), 1);
  EXPECT_EQ(saved.productAddons[0].childs->value(0).menuaddonsAddonsname, QStringLiteral("Cheese"));
}

// A product made here while the server was away, whose creation the server refuses for good. The
// server holds another product under the id this till gave ours: nothing sent under that id may
// reach it.
class RefusedCreationTest : public ProductSaveTest {
 protected:
  // The burger of `local` renamed "Big burger" in the editor.
  ProductSaveResult renameBurger(qint64 local) {
    // Unlike save(), this does not call settle(): some tests rename the burger while the server
    // holds a reply back, and waiting for the run to end would then time out.
    AddNewProductPress edit = burgerForm();
    edit.id = local;
    edit.name = QStringLiteral("Big burger");
    return waitTask(repo->addNewProduct(edit));
  }
  // The burger saved with the server away; answers its id here. The server is back, with its own
  // soup under that id, and the creation is due again.
  qint64 makeBurgerOffline() {
    repo->setUrl([this] { return closedUrl(); });
    engine->productOutbox().setUrlSource([this] { return closedUrl(); });
    const qint64 local = save(burgerForm()).product.id;
    // The server's soup gets the same number as the local burger, so any request that carries the
    // local id would hit the wrong product.
    menu = serve({{3, "Pizza", 0}}, {{int(local), 3, "Someone else's soup", 0}});
    installProductSaveRoute(server, menu, 239);
    repo->setUrl([this] { return server.url(QStringLiteral("menu_add_update")); });
    engine->productOutbox().setUrlSource([this] { return server.url(QStringLiteral("menu_add_update")); });
    clock.advance(ProductOutbox::kRetryDelayMs);
    return local;
  }
  // The creation goes out; the server's refusal is held until answerCreation().
  void startSendingRefused() {
    // Holding the route parks the request at the server, so a test can act while the entry is
    // syncing, between the post and its answer.
    server.hold(QStringLiteral("menu_add_update"));
    server.script(QStringLiteral("menu_add_update"), SaveReply::json({{"message", "Not allowed"}}, 400));
    // The task starts running here and is kept in `sending`, so that answerCreation() can wait for
    // the same run later.
    sending.emplace(engine->productOutbox().flush());
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.parkedCount(QStringLiteral("menu_add_update")) == 1; }, 10000));
    ASSERT_EQ(queued().front().syncStatus, "syncing");
  }
  ProductOutbox::RunResult answerCreation() {
    server.release(QStringLiteral("menu_add_update"));
    const ProductOutbox::RunResult result = waitTask(std::move(*sending));
    sending.reset();
    // An edit or a delete made during the hold may have started a run of its own, which has to end
    // before the rows are read.
    settle();
    return result;
  }
  // The creation goes out and is refused.
  void refuseCreation() {
    server.script(QStringLiteral("menu_add_update"), SaveReply::json({{"message", "Not allowed"}}, 400));
    runOutbox();
    ASSERT_EQ(queued().front().syncStatus, "rejected");
  }
  // One run of the menu edits after any the editor started.
  ProductOutbox::RunResult runOutbox() {
    // flush() on an outbox that is already running comes back without posting, so a run started by
    // the editor has to finish first.
    settle();
    const ProductOutbox::RunResult result = waitTask(engine->productOutbox().flush());
    settle();
    return result;
  }
  std::unique_ptr<ProductRepository> deleter() {
    auto products = std::make_unique<ProductRepository>(db.get());
    // A delete asks for a push just as it does with the engine behind it, so a delete that wrongly
    // goes out would reach the server during the test.
    products->startMenuPush = [this] { engine->flushProductMutations(); };
    return products;
  }
  // Whether any request the server got names `id` as its product.
  bool named(qint64 id) const {
    for (const FakeBackOffice::Request& request : server.requests()) {
      // The id may be sent as a number or as text; menuText() brings both to text before the
      // comparison. Bodies that are no object or have no id are passed over.
      const Json body = request.json();
      if (body.is_object() && body.contains("id") && menuText(body["id"]) == std::to_string(id)) return true;
    }
    return false;
  }
  // The server's own product under `id`, null when it has none.
  Json theirs(qint64 id) const {
    for (const Json& item : menu->items.value(QStringLiteral("3")))
      if (item.value("id", Json()) == std::to_string(id)) return item;
    return Json();
  }
  // Counts the entries that would still be sent: pending and failed. Syncing, synced and rejected
  // ones are left out.
  qint64 waitingCount() {
    const std::vector<QString> waiting{QStringLiteral("pending"), QStringLiteral("failed")};
    return await(db->select(db->productSyncTable).where(db->productSyncTable.syncStatus.isIn(waiting)).count());
  }

  std::shared_ptr<FakeMenu> menu;
  // Holds the run whose reply is parked; empty before a run is started and after answerCreation()
  // has moved the task out and awaited it.
  std::optional<QCoro::Task<ProductOutbox::RunResult>> sending;
};

TEST_F(RefusedCreationTest, AnEditQueuedBehindTheCreationIsKeptApartAndNeverSent) {
  const qint64 local = makeBurgerOffline();
  startSendingRefused();
  // The creation is already on its way, so the edit cannot be folded into it any more and becomes
  // an entry of its own.
  EXPECT_FALSE(renameBurger(local).onServer);

  const ProductOutbox::RunResult result = answerCreation();
  EXPECT_FALSE(named(local));
  EXPECT_EQ(posts("menu_add_update"), 1);  // the creation only
  EXPECT_EQ(theirs(local).value("menu_name", Json()), "Someone else's soup");
  const std::vector<ProductSyncTableData> rows = queued();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].syncStatus, "rejected");
  EXPECT_EQ(rows[0].lastError, QStringLiteral("rejected: HTTP 400"));
  EXPECT_FALSE(rows[1].isNew);
  EXPECT_EQ(rows[1].syncStatus, "rejected");
  // The reason differs from the creation's own HTTP 400, so the record shows that this edit was
  // not itself refused by the server.
  EXPECT_EQ(rows[1].lastError, QStringLiteral("rejected: the product's creation was refused"));
  // One post but two rejections: the creation the server refused, and the edit that was settled
  // with it without being sent.
  EXPECT_EQ(result.posted, 1);
  EXPECT_EQ(result.rejected, 2);
  EXPECT_EQ(waitingCount(), 0);
  EXPECT_EQ(row(local)->menuName, "Big burger");  // kept on this till
}

TEST_F(RefusedCreationTest, AnEditWaitingWithTheCreationIsKeptApartWhenItsRetryIsRefused) {
  const qint64 local = makeBurgerOffline();
  // the first send finds the server failing, with an edit queued meanwhile
  server.hold(QStringLiteral("menu_add_update"));
  // A 500 is no refusal: the creation will be tried again, so the edit queued behind it has to
  // stay pending and wait for the outcome.
  server.script(QStringLiteral("menu_add_update"), SaveReply::json({{"message", "down"}}, 500));
  sending.emplace(engine->productOutbox().flush());
  ASSERT_TRUE(QTest::qWaitFor([this] { return server.parkedCount(QStringLiteral("menu_add_update")) == 1; }, 10000));
  EXPECT_FALSE(renameBurger(local).onServer);
  answerCreation();
  ASSERT_EQ(queued()[0].syncStatus, "failed");
  ASSERT_EQ(queued()[1].syncStatus, "pending");

  // the retry is refused: the edit waiting in the same run is not sent
  clock.advance(ProductOutbox::kRetryDelayMs);
  server.script(QStringLiteral("menu_add_update"), SaveReply::json({{"message", "Not allowed"}}, 403));
  // By now both entries are due in one run. The refusal of the first has to reach the second
  // before the run gets to it, or the edit would be posted under the soup's id.
  const ProductOutbox::RunResult result = runOutbox();
  EXPECT_FALSE(named(local));
  // The 500 and the 403 were both answers to the creation; the edit adds no post.
  EXPECT_EQ(posts("menu_add_update"), 2);  // the creation twice
  EXPECT_EQ(theirs(local).value("menu_name", Json()), "Someone else's soup");
  const std::vector<ProductSyncTableData> rows = queued();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].syncStatus, "rejected");
  EXPECT_EQ(rows[1].syncStatus, "rejected");
  EXPECT_EQ(rows[1].lastError, QStringLiteral("rejected: the product's creation was refused"));
  EXPECT_EQ(result.rejected, 2);
}

TEST_F(RefusedCreationTest, ADeleteQueuedBehindTheCreationIsKeptApartAndNeverSent) {
  const qint64 local = makeBurgerOffline();
  startSendingRefused();
  const auto products = deleter();
  EXPECT_EQ(waitTask(products->deleteProduct(QString::number(local))), ProductDeletion::queued);

  const ProductOutbox::RunResult result = answerCreation();
  EXPECT_FALSE(named(local));
  EXPECT_TRUE(server.requestsTo(QStringLiteral("menu_delete")).isEmpty());
  // The delete named the local id, which is the soup's id on the server, so the soup still being
  // there shows that nothing went out.
  EXPECT_FALSE(theirs(local).is_null());
  const std::vector<ProductSyncTableData> rows = queued();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].syncStatus, "rejected");
  EXPECT_EQ(rows[1].syncStatus, "rejected");
  EXPECT_EQ(rows[1].lastError, QStringLiteral("rejected: the product's creation was refused"));
  EXPECT_EQ(result.rejected, 2);
  // The refused delete no longer counts as waiting, so nothing treats the product as about to
  // disappear.
  EXPECT_TRUE(await(ProductOutbox::waitingDeletes(*db)).isEmpty());
  EXPECT_TRUE(row(local));  // as with any refused delete, the product stays here
}

TEST_F(RefusedCreationTest, AnEditAfterTheRefusalIsKeptOnThisTillAndNeverSent) {
  const qint64 local = makeBurgerOffline();
  refuseCreation();
  // The direct address is live here, yet no post may follow: the refused creation on record shows
  // that the server does not know this product.
  EXPECT_FALSE(renameBurger(local).onServer);
  settle();
  const ProductOutbox::RunResult result = runOutbox();
  EXPECT_FALSE(named(local));
  EXPECT_EQ(posts("menu_add_update"), 1);
  EXPECT_EQ(theirs(local).value("menu_name", Json()), "Someone else's soup");
  const std::vector<ProductSyncTableData> rows = queued();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].syncStatus, "rejected");
  EXPECT_FALSE(rows[1].isNew);
  EXPECT_EQ(rows[1].syncStatus, "rejected");
  EXPECT_EQ(rows[1].lastError, QStringLiteral("rejected: the product's creation was refused"));
  // The edit was settled as rejected when it was queued or at the start of the run, without a
  // post; nothing remains to be sent.
  EXPECT_EQ(result.posted, 0);
  EXPECT_EQ(waitingCount(), 0);
  EXPECT_EQ(row(local)->menuName, "Big burger");
}

TEST_F(RefusedCreationTest, ADeleteAfterTheRefusalRemovesTheProductHereOnly) {
  const qint64 local = makeBurgerOffline();
  refuseCreation();
  const auto products = deleter();
  // The answer is onServer although no delete was sent: the server has no such product, so nothing
  // is left to wait for and the row can go at once.
  EXPECT_EQ(waitTask(products->deleteProduct(QString::number(local))), ProductDeletion::onServer);
  runOutbox();
  EXPECT_FALSE(named(local));
  EXPECT_TRUE(server.requestsTo(QStringLiteral("menu_delete")).isEmpty());
  EXPECT_FALSE(theirs(local).is_null());
  EXPECT_FALSE(row(local));
  const std::vector<ProductSyncTableData> rows = queued();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].syncStatus, "rejected");
  // the refusal stays on record, no longer naming an id the server may give to its own product
  EXPECT_EQ(rows[0].localProductId, std::nullopt);

  // a refresh brings the server's soup under that id: its edits go to the server
  addProduct(local, 3, QStringLiteral("Someone else's soup"));
  AddNewProductPress soup = burgerForm();
  soup.id = local;
  soup.name = QStringLiteral("Their soup, renamed");
  // The rejected entry no longer carries this id, so the save is treated as an edit of a product
  // the server knows and is posted directly.
  EXPECT_TRUE(save(soup).onServer);
  EXPECT_EQ(theirs(local).value("menu_name", Json()), "Their soup, renamed");
}

namespace {

// The menu is passed by value, so the coroutine's frame holds a share of it and the list stays
// alive until the task is done.
QCoro::Task<Json> listedItems(std::shared_ptr<FakeMenu> menu, qint64 categoryId) {
  co_return menu->items.value(QString::number(categoryId));
}

}  // namespace

// Products made here that the server does not know yet meet every refresh of the menu the
// program runs: the product screen's refresh of one category, the register's refresh of the whole
// menu, and the menu tables' own.
class RefreshBeforeTheServerKnowsTest : public RefusedCreationTest {
 protected:
  void SetUp() override {
    RefusedCreationTest::SetUp();
    menu = serve({{3, "Pizza", 0}, {4, "Drinks", 1}}, {{31, 3, "Margherita", 0}, {41, 4, "Tea", 0}});
    installProductSaveRoute(server, menu, 500);
    // A first refresh fills the local tables from the server, so 31 and 41 are products both sides
    // know before anything is made here.
    waitTask(CategoryRepositoryDatabaseCache(db.get()).getcategory(QStringLiteral("1001"), false));
    ASSERT_EQ(productIds(), (std::vector<qint64>{31, 41}));
  }
  // Saved while the server was away: its creation waits.
  qint64 makeOffline(const QString& name, const QString& category) {
    repo->setUrl([this] { return closedUrl(); });
    engine->productOutbox().setUrlSource([this] { return closedUrl(); });
    AddNewProductPress form = burgerForm();
    form.name = name;
    form.categoryId = category;
    // The save fails to reach the server and so does the run it starts; the entry is therefore
    // left as failed, waiting for its next try.
    const ProductSaveResult saved = save(form);
    EXPECT_FALSE(saved.onServer);
    return saved.product.id;
  }
  // Each refresh in turn; before each, a product the server no longer lists stands here, and
  // each refresh must drop that one while keeping `kept`.
  void refreshEachWay(const std::vector<qint64>& kept, const char* when) {
    const auto categoryOnly = [this] {
      waitTask(ProductRepositoryDatabaseCache(db.get()).getProducts(QStringLiteral("3"), false));
    };
    const auto wholeMenu = [this] {
      waitTask(CategoryRepositoryDatabaseCache(db.get()).getcategory(QStringLiteral("1001"), false));
    };
    const auto tables = [this] {
      std::vector<categories::ServerCategory> list;
      // Builds the category list by hand from the fake server's menu, so that the tables' own
      // refresh runs without the repositories around it.
      for (const Json& c : menu->categories)
        list.push_back({products::jsonInteger(c["maincateid"]).value_or(0),
                        QString::fromStdString(c["maincatename"].get<std::string>()), std::nullopt, 0});
      const std::shared_ptr<FakeMenu> served = menu;
      await(categories::refreshFromServer(*db, list, [served](qint64 id) { return listedItems(served, id); }));
    };
    const std::pair<const char*, std::function<void()>> paths[] = {
        {"a category's refresh", categoryOnly}, {"the whole menu's refresh", wholeMenu}, {"the tables' refresh", tables}};
    for (const auto& [name, run] : paths) {
      // Product 33 is in category 3, which each of the three refreshes covers. Seeing it dropped
      // proves that the refresh really removed unlisted products, so the kept ones were spared and
      // not just overlooked.
      addProduct(33, 3, QStringLiteral("Gone from the server"));
      run();
      EXPECT_FALSE(row(33)) << when << ", " << name;
      for (const qint64 id : kept) EXPECT_TRUE(row(id)) << when << ", " << name << ": product " << id;
    }
  }
};

TEST_F(RefreshBeforeTheServerKnowsTest, KeepsAProductWhoseCreationWaitsIsOutOrWasRefused) {
  const qint64 calzone = makeOffline(QStringLiteral("Calzone"), QStringLiteral("3"));
  const qint64 lemonade = makeOffline(QStringLiteral("Lemonade"), QStringLiteral("4"));
  // the server drops Drinks with its Tea: Tea goes, the lemonade made here stays
  menu->categories.erase(1);
  refreshEachWay({calzone, lemonade}, "waiting");
  // Tea was known to the server and goes with its category. The lemonade stays even though the
  // category it belongs to is gone from this till.
  EXPECT_FALSE(row(41));
  EXPECT_FALSE(waitTask(categories::byId(*db, 4)));

  // the calzone's creation is out, the lemonade's waits behind it; both are refused
  engine->productOutbox().setUrlSource([this] { return server.url(QStringLiteral("menu_add_update")); });
  clock.advance(ProductOutbox::kRetryDelayMs);
  // This refusal and the one startSendingRefused() scripts make two, one for each creation in the
  // run.
  server.script(QStringLiteral("menu_add_update"), SaveReply::json({{"message", "Not allowed"}}, 400));
  startSendingRefused();
  // One creation is syncing and the other still waits behind it, so both states meet the refreshes
  // in this one step.
  refreshEachWay({calzone, lemonade}, "sending");
  answerCreation();
  for (const ProductSyncTableData& entry : queued()) EXPECT_EQ(entry.syncStatus, "rejected");
  refreshEachWay({calzone, lemonade}, "refused");
  // Tea, 33 and nothing else went away. A refused creation still protects its product, as the row
  // here is the only one there is.
  EXPECT_EQ(productIds(), (std::vector<qint64>{31, calzone, lemonade}));
  ASSERT_TRUE(row(calzone) && row(lemonade));
  EXPECT_EQ(row(calzone)->menuName, "Calzone");
  EXPECT_EQ(row(lemonade)->menuName, "Lemonade");
}

// An edit of a product the server knows, saved while the server was away, keeps the till's values
// through every refresh while it waits and while it is out; the till never goes back to the
// server's older values meanwhile. Once the server refused it, the server's values come back.
TEST_F(RefreshBeforeTheServerKnowsTest, AnEditTheServerHasNotTakenKeepsTheTillsValues) {
  // The form is the burger's with the id, name and price changed, so a save sends Margherita with
  // the burger's other values; the test looks at the price alone.
  const auto editMargherita = [this](const char* price) {
    AddNewProductPress form = burgerForm();
    form.id = 31;
    form.name = QStringLiteral("Margherita");
    form.price = QString::fromLatin1(price);
    return save(form);
  };
  const auto priceAfterEachRefresh = [this](double price, const char* when) {
    refreshEachWay({31}, when);
    // ASSERT_TRUE leaves just this lambda, which is enough to keep the next line from reading a
    // missing row.
    ASSERT_TRUE(row(31)) << when;
    EXPECT_DOUBLE_EQ(row(31)->menuPrice, price) << when;
  };
  const auto serverBack = [this] {
    // Only the outbox gets the live address back; direct saves stay cut off until a test sets the
    // repository's own.
    engine->productOutbox().setUrlSource([this] { return server.url(QStringLiteral("menu_add_update")); });
    clock.advance(ProductOutbox::kRetryDelayMs);
  };
  ASSERT_DOUBLE_EQ(row(31)->menuPrice, 5.0);

  // Margherita goes from 5.00 to 12.00 while the server cannot be reached
  repo->setUrl([this] { return closedUrl(); });
  engine->productOutbox().setUrlSource([this] { return closedUrl(); });
  EXPECT_FALSE(editMargherita("12").onServer);
  ASSERT_EQ(waitingCount(), 1);
  priceAfterEachRefresh(12.0, "waiting");

  // the server is back; the edit is out, its answer held
  serverBack();
  server.hold(QStringLiteral("menu_add_update"));
  // The task is kept and not awaited, since the server holds its answer until the refreshes below
  // are done.
  QCoro::Task<ProductOutbox::RunResult> run = engine->productOutbox().flush();
  ASSERT_TRUE(QTest::qWaitFor([this] { return server.parkedCount(QStringLiteral("menu_add_update")) == 1; }, 10000));
  ASSERT_EQ(queued().back().syncStatus, "syncing");
  // the server has not stored it yet when the refreshes read its menu
  const auto listedPrice = [this](Json price) {
    for (Json& item : menu->items[QStringLiteral("3")])
      if (item.value("id", Json()) == "31") std::swap(item["menu_price"], price);
    return price;
  };
  const Json stored = listedPrice("5.00");
  priceAfterEachRefresh(12.0, "sending");
  // The listed price is restored before the answer is released, so the refresh after that reads
  // what the server itself holds.
  listedPrice(stored);
  server.release(QStringLiteral("menu_add_update"));
  EXPECT_EQ(waitTask(std::move(run)).synced, 1);
  settle();
  // The edit is synced and protects nothing any more: 12.00 now comes from the server's own list.
  priceAfterEachRefresh(12.0, "taken");

  // 13.00, refused by the server when the outbox sends it
  repo->setUrl([this] { return closedUrl(); });
  engine->productOutbox().setUrlSource([this] { return closedUrl(); });
  EXPECT_FALSE(editMargherita("13").onServer);
  serverBack();
  server.script(QStringLiteral("menu_add_update"), SaveReply::json({{"message", "Not allowed"}}, 400));
  runOutbox();
  ASSERT_EQ(queued().back().syncStatus, "rejected");
  // The 13.00 falls back to 12.00, the last price the server took. A refused edit gives way to the
  // server's values, unlike a refused creation, which has no server version to return to.
  priceAfterEachRefresh(12.0, "refused");
}
