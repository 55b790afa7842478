/*
 * Tests the category and product catalog from the holders through their repositories down to the
 * stored rows and the requests the fake server receives. A test usually adds an event to a holder,
 * waits until no handler is running, then reads the state, the database and the request log. The
 * rules checked are that a refresh keeps local positions, that an empty or failed reply removes
 * nothing, and that a reorder is stored first and then uploaded or marked for a later push. The
 * holders count push starts instead of running them, so tests flush by hand.
 */
#include <QFileInfo>
#include <QSignalSpy>

#include "features/category/bloc/category_bloc.h"
#include "features/category/repository/category_repository.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/repository/product_repository.h"
#include "menu_catalog_support.h"
#include "tables/product_sync_table.h"
#include "services/session_cleanup.h"
#include "services/sync_engine.h"
#include "tables/category_table.h"
#include "tables/product_table.h"

using Reply = FakeBackOffice::Reply;

namespace {

// Both overloads keep the order of the list, so comparing ids also checks the sequence shown.
std::vector<qint64> catalogIds(const QList<CategoryModel>& list) {
  std::vector<qint64> ids;
  for (const CategoryModel& c : list) ids.push_back(c.maincateId);
  return ids;
}

std::vector<qint64> catalogIds(const QList<ProductModel>& list) {
  std::vector<qint64> ids;
  for (const ProductModel& p : list) ids.push_back(p.id);
  return ids;
}

// Gives null when the holder is in another state, so a test can assert on the pointer before
// reading fields. It points into the holder's own state and must not be used after that state
// changes.
template <class State, class Holder>
const State* catalogStateAs(const Holder& holder) {
  return std::get_if<State>(&holder.state());
}

}  // namespace

class CategoryCatalogTest : public MenuCatalogTest {
 protected:
  // Builds a new repository for each call, so a later fetch finds its data in the database and not
  // in a kept object. waitTask returns before cache goes out of scope, which the running task
  // needs.
  QList<CategoryModel> fetch(bool useCache) {
    CategoryRepositoryDatabaseCache cache(db.get());
    return waitTask(cache.getcategory(QStringLiteral("1001"), useCache));
  }
  // The category must be stored, since the lookup result is dereferenced.
  std::optional<qint64> sortOf(qint64 id) { return waitTask(categories::byId(*db, id))->sortorder; }
  // A holder over this test's database; its pushes are counted, not run.
  std::unique_ptr<CategoryBloc> holder() {
    auto repository = std::make_unique<CategoryRepositoryDatabaseCache>(db.get());
    repository->startPush = [this] { ++pushesStarted; };
    return std::make_unique<CategoryBloc>(std::move(repository));
  }
  // Waits for the handlers to finish and not for a certain state, with ten seconds as the limit.
  // The holder may then be in a state other than the one asked for, and the null result tells the
  // caller so.
  template <class State>
  const State* waitFor(CategoryBloc& bloc) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return bloc.runningHandlers() == 0; }, 10000));
    return catalogStateAs<State>(bloc);
  }
  int pushesStarted = 0;
};

TEST_F(CategoryCatalogTest, FirstStartWithoutNetworkShowsAnEmptyMenuAndNoError) {
  goOffline();
  auto bloc = holder();
  // Connected before the event is added, so the loading state is counted as well.
  QSignalSpy changes(bloc.get(), &StateHolder::stateChanged);
  // Asking for the cache while it is empty still leads to the server, which cannot be reached
  // here. Being offline then counts as an empty menu, whereas a reply that refuses the request
  // becomes an error state when nothing is cached.
  bloc->add(FetchCategoryStarted{QString(), QString(), true});
  const auto* fetched = waitFor<FetchedCategory>(*bloc);
  ASSERT_TRUE(fetched);
  EXPECT_TRUE(fetched->categories.isEmpty());
  EXPECT_EQ(changes.size(), 2);  // loading, then the empty list: never an error

  // a forced refresh offline with a filled cache shows the cache unchanged
  goOnline();
  serve({{1, "Mains", 1}}, {{11, 1, "Steak", 0}});
  // Fills the cache through a repository of its own. The holder sees the result because both work
  // on the same database.
  fetch(false);
  goOffline();
  bloc->add(FetchCategoryStarted{QStringLiteral("0"), QStringLiteral("0"), false});
  fetched = waitFor<FetchedCategory>(*bloc);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(catalogIds(fetched->categories), (std::vector<qint64>{1}));
}

TEST_F(CategoryCatalogTest, ARefreshCachesKeepsLocalOrderAndPrunesWhatTheServerDropped) {
  // The returned menu is kept because the steps below edit it to change what the server says next.
  auto menu = serve({{1, "Mains", 1}, {2, "Drinks", 2}, {3, "Empty", 3}},
                    {{11, 1, "Steak", 0}, {12, 1, "Fish", 1}, {21, 2, "Cola", 0}});
  EXPECT_EQ(catalogIds(fetch(false)), (std::vector<qint64>{1, 2}));  // a category without items is not listed
  EXPECT_EQ(productIds(), (std::vector<qint64>{11, 12, 21}));
  const Json body = server.requestsTo(QStringLiteral("menu_category_list")).first().json();
  EXPECT_EQ(body, (Json{{"resid", "1001"}, {"userid", "1001"}, {"lat", 0}, {"long", 0}, {"nextpage", 0}}));
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu_category_list")).first().header("Authorization"), "Bearer demo-token");

  // with a filled cache, a cached read asks nobody
  server.clearLog();
  EXPECT_EQ(catalogIds(fetch(true)), (std::vector<qint64>{1, 2}));
  EXPECT_EQ(server.requests().size(), 0);

  // the local order survives; a new category takes the server's
  waitTask(categories::setSortOrder(*db, 2, 0));
  // Drinks was moved to 0 here and the server now says 5. The 0 stays and puts it ahead of Mains
  // at 1; Soups is new and takes 7, which gives 2, 1, 4.
  menu->categories[1]["sortorder"] = "5";
  menu->categories.push_back({{"maincateid", "4"}, {"maincatename", "Soups"}, {"parent_id", nullptr}, {"sortorder", "7"}});
  menu->items.insert(QStringLiteral("4"), Json::array({{{"id", "41"}, {"maincateid", "4"}, {"menu_name", "Broth"}}}));
  EXPECT_EQ(catalogIds(fetch(false)), (std::vector<qint64>{2, 1, 4}));
  EXPECT_EQ(sortOf(2), 0);
  EXPECT_EQ(sortOf(4), 7);

  // an empty list removes nothing
  const Json everything = menu->categories;
  // The full list was copied beforehand, since the next step puts it back.
  menu->categories = Json::array();
  EXPECT_EQ(catalogIds(fetch(false)), (std::vector<qint64>{2, 1, 4}));
  EXPECT_EQ(productIds(), (std::vector<qint64>{11, 12, 21, 41}));

  // a category the server dropped goes with its items
  menu->categories = everything;
  // Removes Mains, the first entry. Products 11 and 12 leave with it, although the menu still
  // holds them under key 1.
  menu->categories.erase(0);
  EXPECT_EQ(catalogIds(fetch(false)), (std::vector<qint64>{2, 4}));
  EXPECT_EQ(productIds(), (std::vector<qint64>{21, 41}));
  EXPECT_FALSE(waitTask(categories::byId(*db, 1)));
}

TEST_F(CategoryCatalogTest, TheDemoMenuFillsTheRegister) {
  installMenuRoutes(server);
  EXPECT_EQ(catalogIds(fetch(false)), (std::vector<qint64>{1, 2, 3, 4, 5, 6}));
  const std::vector<qint64> ids = productIds();
  EXPECT_EQ(ids.size(), 40u);
  // The model is rebuilt from the stored row, so sizes, add-ons and photo paths must have survived
  // the way into the database and back.
  const ProductModel pizza = ProductModel::fromCachedRow(*waitTask(products::byId(*db, 31)));
  EXPECT_EQ(pizza.menuName, "Margherita");
  EXPECT_EQ(pizza.productSizes.size(), 3);
  EXPECT_EQ(pizza.productAddons.size(), 2);
  EXPECT_TRUE(QFileInfo::exists(*pizza.munePhoto)) << pizza.munePhoto->toStdString();
  EXPECT_TRUE(QFileInfo::exists(*pizza.menuPhotoThumb));

  // a load-test menu of any size over the same categories
  auto big = installMenuRoutes(server, demoMenu(250));
  // Counts what is being served first, so the stored total below has a known input. as_const keeps
  // the loop from detaching the Qt container.
  qsizetype items = 0;
  for (const Json& list : std::as_const(big->items)) items += qsizetype(list.size());
  EXPECT_EQ(items, 250);
  CategoryRepositoryDatabaseCache cache(db.get(), [](std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
    co_return std::nullopt;
  });
  waitTask(cache.getcategory(QStringLiteral("1001"), false));
  // The total is exactly 250, so demo products stored before are not left over beside the new
  // menu.
  EXPECT_EQ(productIds().size(), 250u);
}

// The same two failures run first on an empty database and then on a filled one. With nothing to
// show, the error reaches the state with its source in front of the text; with rows stored, the
// cached list is shown instead. The second case fails on content: parent_id must be an integer,
// although maincateid may be text.
TEST_F(CategoryCatalogTest, FailedRefreshesRaiseOnlyWhenNothingIsCached) {
  auto bloc = holder();
  const struct {
    const char* name;
    Reply reply;
    const char* error;
  } cases[] = {
      {"refused", Reply::json({{"message", "no"}}, 500), "category_bloc: Exception: Authentication failed"},
      {"parent as text",
       Reply::json({{"response", {{"CateData", Json::array({{{"maincateid", "1"}, {"parent_id", "2"}}})}}}}),
       "category_bloc: \"parent_id\" is not an integer: 2"},
  };
  for (const auto& c : cases) {
    server.script(QStringLiteral("menu_category_list"), c.reply);
    bloc->add(FetchCategoryStarted{QString(), QString(), true});
    const auto* error = waitFor<ErrorFetchCategory>(*bloc);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->message, QString::fromUtf8(c.error)) << c.name;
  }
  // with a cache, the same failures are dropped and the cache shows
  serve({{1, "Mains", 1}}, {{11, 1, "Steak", 0}});
  fetch(false);
  for (const auto& c : cases) {
    server.script(QStringLiteral("menu_category_list"), c.reply);
    // The false asks for a refresh. A cached read would show the same list without ever meeting
    // the scripted failure.
    bloc->add(FetchCategoryStarted{QString(), QString(), false});
    const auto* fetched = waitFor<FetchedCategory>(*bloc);
    ASSERT_TRUE(fetched) << c.name;
    EXPECT_EQ(catalogIds(fetched->categories), (std::vector<qint64>{1})) << c.name;
  }
}

TEST_F(CategoryCatalogTest, CreatingACategoryWritesTheRowTheServerNamed) {
  CategoryRepositoryDatabaseCache cache(db.get());
  server.script(QStringLiteral("category/add_or_update"), Reply::json({{"id", 12}}, 201));
  // A row already sits under the id the server is about to name, at position 9. Creating replaces
  // it with the new name and position 0. The returned model carries no position, although the row
  // has one.
  waitTask(categories::upsertServerCategory(*db, {12, QStringLiteral("Old"), std::nullopt, 9}));
  EXPECT_EQ(waitTask(cache.createOrUpdateCategory(QStringLiteral("Soups"))), (CategoryModel{12, QStringLiteral("Soups"), std::nullopt, std::nullopt}));
  EXPECT_EQ(waitTask(categories::byId(*db, 12))->sortorder, 0);
  EXPECT_EQ(server.requestsTo(QStringLiteral("category/add_or_update")).first().json(), (Json{{"maincatename", "Soups"}}));

  // Failures come in two kinds. A reply without an id and an unreachable server give an empty
  // result; an id sent as text and a refusal throw. None of them writes a row, so the count at the
  // end is still 1.
  server.script(QStringLiteral("category/add_or_update"), Reply::json({{"message", "ok"}}));
  EXPECT_FALSE(waitTask(cache.createOrUpdateCategory(QStringLiteral("Pasta"))));
  server.script(QStringLiteral("category/add_or_update"), Reply::json({{"id", "13"}}));
  EXPECT_ANY_THROW(waitTask(cache.createOrUpdateCategory(QStringLiteral("Pasta"))));
  server.script(QStringLiteral("category/add_or_update"), Reply::json({{"message", "no"}}, 422));
  EXPECT_ANY_THROW(waitTask(cache.createOrUpdateCategory(QStringLiteral("Pasta"))));
  goOffline();
  EXPECT_FALSE(waitTask(cache.createOrUpdateCategory(QStringLiteral("Pasta"))));
  EXPECT_EQ(waitTask(categories::count(*db)), 1);
}

TEST_F(CategoryCatalogTest, ReorderingMovesWritesAndUploads) {
  serve({{1, "A", 0}, {2, "B", 1}, {3, "C", 2}}, {{11, 1, "a", 0}, {21, 2, "b", 0}, {31, 3, "c", 0}});
  // Here to is a gap in the list as it was before the move, so taking the item out shifts later
  // gaps by one. From 0 to 3, A is removed and inserted at 3 - 1 = 2, which gives 2, 3, 1. For the
  // same reason 1 to 2 changes nothing. A move up needs no correction: 2 to 0 gives 3, 1, 2.
  const struct {
    int from, to;
    std::vector<qint64> order;
  } cases[] = {{0, 3, {2, 3, 1}}, {2, 0, {3, 1, 2}}, {1, 1, {1, 2, 3}}, {1, 2, {1, 2, 3}}};
  for (const auto& c : cases) {
    fetch(false);
    // The previous case left its order in the database and a refresh keeps it, so the positions
    // are set back to id - 1 before the next holder loads.
    for (qint64 id : {1, 2, 3}) waitTask(categories::setSortOrder(*db, id, id - 1));
    auto bloc = holder();
    bloc->add(FetchCategoryStarted{QString(), QString(), true});
    waitFor<FetchedCategory>(*bloc);
    // Drops the requests of the load and of the previous case, so that just this upload is
    // counted.
    server.clearLog();
    bloc->add(ReorderCategoryEvent{c.from, c.to});
    // the new order shows at once
    ASSERT_TRUE(catalogStateAs<FetchedCategory>(*bloc));
    EXPECT_EQ(catalogIds(catalogStateAs<FetchedCategory>(*bloc)->categories), c.order) << c.from << "->" << c.to;
    // The state has the new order before the handler is done, so the rows and the upload can be
    // checked only after this wait.
    waitFor<FetchedCategory>(*bloc);
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(sortOf(c.order[i]), qint64(i));
    // One upload is expected even for 1 to 1 and 1 to 2, where nothing moves.
    const auto uploads = server.requestsTo(QStringLiteral("category/changeSortOrder"));
    ASSERT_EQ(uploads.size(), 1);
    Json expected = Json::array();
    for (size_t i = 0; i < c.order.size(); ++i) expected.push_back({{"id", c.order[i]}, {"new_sortorder", i}});
    EXPECT_EQ(uploads.first().json(), (Json{{"categories", expected}}));
  }
  // Uploads that get through start no push and never write the flag, which is why it is absent and
  // not "0".
  EXPECT_EQ(pushesStarted, 0);
  EXPECT_FALSE(flag(SettingNames::categorySortDirty));
}

TEST_F(CategoryCatalogTest, AnOfflineReorderIsStoredMarkedAndPushedLater) {
  serve({{1, "A", 0}, {2, "B", 1}}, {{11, 1, "a", 0}, {21, 2, "b", 0}});
  fetch(false);
  auto bloc = holder();
  bloc->add(FetchCategoryStarted{QString(), QString(), true});
  waitFor<FetchedCategory>(*bloc);
  goOffline();
  // Puts B first, so category 2 gets position 0. The upload then fails, which does not undo the
  // stored order: it sets the flag and asks for one push.
  bloc->add(ReorderCategoryEvent{1, 0});
  waitFor<FetchedCategory>(*bloc);
  EXPECT_EQ(sortOf(2), 0);
  EXPECT_EQ(flag(SettingNames::categorySortDirty), "1");
  EXPECT_EQ(pushesStarted, 1);
  EXPECT_TRUE(log().contains("category reorder saved locally, will sync later: Exception: No Internet connection."));

  // the push: offline it fails and keeps the flag; online it sends the stored order and clears it
  ApiProvider api;
  waitTask(SortOrderPush::flushCategorySortOrder(*db, api));
  EXPECT_EQ(flag(SettingNames::categorySortDirty), "1");
  goOnline();
  server.clearLog();
  waitTask(SortOrderPush::flushCategorySortOrder(*db, api));
  EXPECT_EQ(flag(SettingNames::categorySortDirty), "0");
  ASSERT_EQ(posts("category/changeSortOrder"), 1);
  // The entries follow the stored positions, so category 2 leads although its id is higher. JSON
  // arrays compare in order, so the sequence is part of the check.
  EXPECT_EQ(server.requestsTo(QStringLiteral("category/changeSortOrder")).first().json(),
            (Json{{"categories", Json::array({{{"id", 2}, {"new_sortorder", 0}}, {{"id", 1}, {"new_sortorder", 1}}})}}));
  EXPECT_TRUE(log().contains("Category sort order synced (2 items)"));
}

class ProductCatalogTest : public MenuCatalogTest {
 protected:
  std::unique_ptr<ProductRepositoryDatabaseCache> cache() { return std::make_unique<ProductRepositoryDatabaseCache>(db.get()); }
  // The temporary repository lives until the end of the full expression, so it is still there
  // while waitTask runs the task.
  QList<ProductModel> refresh(const char* category) { return waitTask(cache()->getProducts(QString::fromUtf8(category), false)); }
  // The product must be stored, since the lookup result is dereferenced. The row is returned by
  // value and does not follow later changes.
  ProductTableData row(qint64 id) { return *waitTask(products::byId(*db, id)); }
  // seed names the category whose remembered list becomes the starting state. With nothing
  // remembered for it, the holder starts as FetchingProduct.
  std::unique_ptr<ProductBloc> holder(std::optional<QString> seed = std::nullopt) {
    auto repository = cache();
    repository->startPush = [this] { ++pushesStarted; };
    return std::make_unique<ProductBloc>(std::move(seed), std::move(repository));
  }
  template <class State>
  const State* waitFor(ProductBloc& bloc) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return bloc.runningHandlers() == 0; }, 10000));
    return catalogStateAs<State>(bloc);
  }
  int pushesStarted = 0;
};

TEST_F(ProductCatalogTest, ARefreshKeepsLocalPositionsAndUnwrittenColumns) {
  auto menu = serve({{3, "Mains", 0}}, {{1, 3, "Steak", 3}, {2, 3, "Fish", 4}});
  menu->items[QStringLiteral("3")][0]["show_price"] = "No";
  refresh("3");
  EXPECT_EQ(row(1).sortorder, 3);
  EXPECT_TRUE(row(1).showPrice);  // not written by a refresh: new rows take the default
  // Products come from the same endpoint as the category list. This body adds maincateid and
  // dishType, and nextpage is 1 where the category request sends 0.
  const Json request = server.requestsTo(QStringLiteral("menu_category_list")).first().json();
  EXPECT_EQ(request, (Json{{"resid", "1001"}, {"userid", "1001"}, {"lat", 11.111111}, {"long", 101.111111},
                           {"maincateid", "3"}, {"dishType", "nonveg"}, {"nextpage", 1}}));

  waitTask(products::setSortOrder(*db, 1, 0));
  // Moves the column away from its default, so a refresh that put the default back would be
  // noticed.
  waitTask(db->update(db->productTable).where(db->productTable.id.equals(1)).write(ProductTableCompanion{.showPrice = false}));
  menu->items[QStringLiteral("3")].push_back({{"id", "5"}, {"maincateid", "3"}, {"menu_name", "Pie"}, {"sortorder", "3"}});
  menu->items[QStringLiteral("3")][0]["menu_name"] = "Rib eye";
  // Pie was appended at the end, so Fish is still at index 1.
  menu->items[QStringLiteral("3")].erase(1);  // Fish is gone
  // Steak keeps its local 0 although the server says 3, and takes the new name. Pie has no local
  // position yet and takes the server's 3, so it comes second.
  const QList<ProductModel> list = refresh("3");
  EXPECT_EQ(catalogIds(list), (std::vector<qint64>{1, 5}));
  EXPECT_EQ(row(1).sortorder, 0);
  EXPECT_EQ(row(1).menuName, "Rib eye");
  EXPECT_FALSE(row(1).showPrice);
  EXPECT_EQ(row(5).sortorder, 3);

  // an empty or failed server list removes nothing
  menu->items[QStringLiteral("3")] = Json::array();
  EXPECT_EQ(catalogIds(refresh("3")), (std::vector<qint64>{1, 5}));
  server.script(QStringLiteral("menu_category_list"), Reply::json({}, 500));
  // A 500 reply does not reach the caller as an error; the stored products are returned as they
  // were.
  EXPECT_EQ(catalogIds(refresh("3")), (std::vector<qint64>{1, 5}));
  // one unreadable item makes the whole reply count as empty
  menu->items[QStringLiteral("3")] = Json::array({{{"id", "6"}, {"maincateid", "3"}, {"sortorder", "x"}}});
  // Item 6 must not appear and 1 and 5 must stay: such a reply neither adds nor prunes.
  EXPECT_EQ(catalogIds(refresh("3")), (std::vector<qint64>{1, 5}));
  // a category id that is not a number reads category 0
  EXPECT_TRUE(waitTask(cache()->getProducts(QStringLiteral("abc"))).isEmpty());
}

TEST_F(ProductCatalogTest, PhotosAreCachedLocallyOrKeepTheStoredPath) {
  auto menu = serve({{3, "Mains", 0}}, {{1, 3, "Steak", 0}, {2, 3, "Fish", 1}});
  // A reference into the served menu, so the edits below change what the server answers. Adding
  // keys to menu->items while it is in use could invalidate it.
  Json& items = menu->items[QStringLiteral("3")];
  items[0]["menu_photo"] = "uploads/menu/steak.png";
  items[0]["menu_photo_thumb"] = "uploads/menu/thumbs/steak.png";
  server.route(QStringLiteral("/uploads/menu/steak.png"), Reply::picture(QStringLiteral("big")));
  server.route(QStringLiteral("/uploads/menu/thumbs/steak.png"), Reply::picture(QStringLiteral("small")));
  // No route exists for this path, so the download fails.
  items[1]["menu_photo"] = "uploads/menu/missing.png";
  refresh("3");
  const QString photo = *row(1).munePhoto;
  EXPECT_TRUE(photo.startsWith(dir.path())) << photo.toStdString();
  // Both pictures are named steak.png. Separate folders, signage and photo, keep the thumbnail
  // from overwriting the large one.
  EXPECT_TRUE(photo.endsWith(QStringLiteral("signage/steak.png")));
  EXPECT_TRUE(row(1).menuPhotoThumb->endsWith(QStringLiteral("photo/steak.png")));
  EXPECT_FALSE(row(2).munePhoto);  // a new item without a cacheable photo stores none
  EXPECT_FALSE(row(2).menuPhotoThumb);

  // a photo that cannot be had later leaves the stored path
  items[0]["menu_photo"] = "uploads/menu/steak_v2.png";
  items[0]["menu_photo_thumb"] = "uploads/menu/thumbs/steak_v2.png";
  // Neither v2 path has a route. Steak already has a stored file and keeps it, unlike Fish above,
  // which had nothing to fall back on.
  refresh("3");
  EXPECT_EQ(row(1).munePhoto, photo);
}

TEST_F(ProductCatalogTest, SearchTakesTheQueryLiterally) {
  addProduct(1, 1, QStringLiteral("Kebab"), 0);
  // The name has no "ab" in it. This product is found through the AB1 in the last argument, so the
  // search covers that field as well.
  addProduct(2, 2, QStringLiteral("Soup"), 0, QStringLiteral("AB1"));
  addProduct(3, 2, QStringLiteral("Lamb"), 0);
  // This and the next three products come in pairs around the SQL wildcards. Taken as a pattern,
  // "50%" would also find 500 ml water and "a_b" would also find axb pie.
  addProduct(4, 3, QStringLiteral("50% off cake"), 0);
  addProduct(5, 3, QStringLiteral("500 ml water"), 0);
  addProduct(6, 3, QStringLiteral("a_b tart"), 0);
  addProduct(7, 3, QStringLiteral("axb pie"), 0);
  // Queries are trimmed and matched without regard to case, so "  AB " finds the same as "ab". A
  // blank query finds nothing; used as a bare substring it would match every product.
  const struct {
    const char* query;
    std::vector<qint64> found;
  } cases[] = {{"ab", {1, 2}}, {"  AB ", {1, 2}}, {"50%", {4}}, {"a_b", {6}}, {"   ", {}}, {"", {}}, {"zzz", {}}};
  auto repository = cache();
  for (const auto& c : cases) {
    // by name, from every category
    EXPECT_EQ(catalogIds(waitTask(repository->searchProducts(QString::fromUtf8(c.query)))), c.found) << c.query;
  }
  auto bloc = holder();
  bloc->add(SearchProductStarted{QStringLiteral("kebab")});
  ASSERT_TRUE(waitFor<FetchedProduct>(*bloc));
  EXPECT_EQ(catalogIds(bloc->products()), (std::vector<qint64>{1}));
  EXPECT_TRUE(ProductBloc::lastFetched().isEmpty());  // a search is not remembered
}

TEST_F(ProductCatalogTest, AHolderRemembersEachCategoryForTheSession) {
  addProduct(1, 3, QStringLiteral("Steak"), 1);
  addProduct(2, 3, QStringLiteral("Fish"), 0);
  // The list below has to come from the database. Fish at position 0 precedes Steak at 1, against
  // the order of their ids.
  goOffline();
  auto first = holder(QStringLiteral("3"));
  EXPECT_TRUE(catalogStateAs<FetchingProduct>(*first));
  first->add(FetchProductStarted{QStringLiteral("3"), true});
  ASSERT_TRUE(waitFor<FetchedProduct>(*first));
  EXPECT_EQ(catalogIds(first->products()), (std::vector<qint64>{2, 1}));

  // a new holder of the same category shows the remembered list at once
  auto second = holder(QStringLiteral("3"));
  ASSERT_TRUE(catalogStateAs<FetchedProduct>(*second));
  EXPECT_EQ(catalogIds(second->products()), (std::vector<qint64>{2, 1}));
  QSignalSpy changes(second.get(), &StateHolder::stateChanged);
  clock.advance(1000);
  second->add(FetchProductStarted{QStringLiteral("3"), true});
  waitFor<FetchedProduct>(*second);
  EXPECT_EQ(changes.size(), 1);  // no loading state while the list shows

  // sign-out forgets them: the next account starts from its own menu
  const std::vector<SyncEngine::Step> steps = SyncEngine::instance().steps();
  // The engine is one shared instance, so its steps are set aside for the sign-out and put back
  // afterwards. Left empty, they would be missing for later tests.
  SyncEngine::instance().setSteps({});
  waitTask(SessionCleanup::clearAll(*db));
  SyncEngine::instance().setSteps(steps);
  EXPECT_TRUE(ProductBloc::lastFetched().isEmpty());
  // The temporary holder lives until the end of the full expression, so the state pointer is still
  // valid while it is checked.
  EXPECT_TRUE(catalogStateAs<FetchingProduct>(*holder(QStringLiteral("3"))));
}

TEST_F(ProductCatalogTest, DeletingWaitsForTheServer) {
  auto menu = serve({{3, "Mains", 0}}, {{12, 3, "Steak", 0}, {13, 3, "Fish", 1}});
  auto bloc = holder();
  bloc->add(FetchProductStarted{QStringLiteral("3"), false});
  waitFor<FetchedProduct>(*bloc);
  ASSERT_EQ(catalogIds(bloc->products()), (std::vector<qint64>{12, 13}));

  server.script(QStringLiteral("menu_delete"), Reply::json({{"message", "no"}}, 403));
  bloc->add(DeleteProduct{QStringLiteral("12"), QStringLiteral("3")});
  const auto* refused = waitFor<ErrorFetchProduct>(*bloc);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "Failed to delete product: Exception: Unexpected error occured");
  // offline the product stays on this till and its delete waits in the menu-edit outbox
  goOffline();
  // The signal tells how the delete ended. The product list is the same before and after, so the
  // list alone could not show that the delete was queued.
  QSignalSpy settled(bloc.get(), &ProductBloc::deleteSettled);
  bloc->add(DeleteProduct{QStringLiteral("12"), QStringLiteral("3")});
  ASSERT_TRUE(QTest::qWaitFor([&settled] { return settled.size() == 1; }, 10000));
  EXPECT_EQ(settled[0][0].toString(), "12");
  EXPECT_EQ(settled[0][1].value<ProductBloc::DeleteOutcome>(), ProductBloc::DeleteOutcome::queued);
  EXPECT_EQ(catalogIds(bloc->products()), (std::vector<qint64>{12, 13}));
  EXPECT_EQ(productIds(), (std::vector<qint64>{12, 13}));
  const auto queued = await(db->select(db->productSyncTable).get());
  ASSERT_EQ(queued.size(), 1u);
  // The waiting request is kept as JSON under the name of its endpoint, with the body it will be
  // sent with.
  EXPECT_EQ(Json::parse(queued[0].payloadJson.toStdString()), (Json{{"menu_delete", {{"id", "12"}}}}));
  EXPECT_EQ(waitTask(ProductOutbox::waitingDeletes(*db)), QSet<qint64>{12});

  goOnline();
  // Repeats the delete for a product that is still listed, because neither the refusal nor the
  // queueing removed it. This time the server agrees, and the row goes.
  bloc->add(DeleteProduct{QStringLiteral("12"), QStringLiteral("3")});
  ASSERT_TRUE(waitFor<FetchedProduct>(*bloc));
  EXPECT_EQ(catalogIds(bloc->products()), (std::vector<qint64>{13}));
  EXPECT_EQ(productIds(), (std::vector<qint64>{13}));
  // The refused attempt is in the request log too, so the last entry is the one to look at.
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu_delete")).last().json(), (Json{{"id", "12"}}));
  // A confirmed delete also edits the remembered list. Otherwise a new holder for category 3 would
  // open with the deleted product.
  EXPECT_EQ(catalogIds(ProductBloc::lastFetched().value(QStringLiteral("3"))), (std::vector<qint64>{13}));
}

TEST_F(ProductCatalogTest, ReorderingMovesTheDroppedTile) {
  // Unlike with categories, to is the index after the item has been taken out, so nothing is
  // subtracted: 0 to 2 turns 1, 2, 3, 4 into 2, 3, 1, 4. An index past the end is held to the last
  // place, so 9 gives the same as 3.
  const struct {
    int from, to;
    std::vector<qint64> order;
  } cases[] = {{0, 2, {2, 3, 1, 4}}, {0, 3, {2, 3, 4, 1}}, {0, 9, {2, 3, 4, 1}}};
  // The menu is empty because the products are put straight into the database; the routes are
  // needed for the upload.
  installMenuRoutes(server, std::make_shared<FakeMenu>());
  for (const auto& c : cases) {
    for (qint64 id : {1, 2, 3, 4}) {
      // Deletes and adds each product again so that its position equals its id, whatever order the
      // previous case stored.
      waitTask(products::deleteByIdText(*db, QString::number(id)));
      addProduct(id, 3, QStringLiteral("item %1").arg(id), id);
    }
    auto bloc = holder();
    bloc->add(FetchProductStarted{QStringLiteral("3"), true});
    waitFor<FetchedProduct>(*bloc);
    server.clearLog();
    bloc->add(ReorderProductEvent{c.from, c.to});
    EXPECT_EQ(catalogIds(bloc->products()), c.order);
    waitFor<FetchedProduct>(*bloc);
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(row(c.order[i]).sortorder, qint64(i));
    // Products go out under menues with the key sortorder, while categories use new_sortorder. The
    // two bodies are not interchangeable.
    Json expected = Json::array();
    for (size_t i = 0; i < c.order.size(); ++i) expected.push_back({{"id", c.order[i]}, {"sortorder", i}});
    ASSERT_EQ(posts("menu/changeSortOrder"), 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("menu/changeSortOrder")).first().json(), (Json{{"menues", expected}}));
    // the remembered list keeps its fetched order until the next fetch
    EXPECT_EQ(catalogIds(ProductBloc::lastFetched().value(QStringLiteral("3"))), (std::vector<qint64>{1, 2, 3, 4}));
  }
  // After three successful uploads the flag has still never been written.
  EXPECT_FALSE(flag(SettingNames::productSortDirty));

  // offline: stored, marked, a push started; the sync engine's push sends it later
  goOffline();
  auto bloc = holder();
  bloc->add(FetchProductStarted{QStringLiteral("3"), true});
  waitFor<FetchedProduct>(*bloc);
  bloc->add(ReorderProductEvent{3, 0});
  waitFor<FetchedProduct>(*bloc);
  EXPECT_EQ(flag(SettingNames::productSortDirty), "1");
  EXPECT_EQ(pushesStarted, 1);
  EXPECT_TRUE(log().contains("product reorder saved locally, will sync later: Exception: No Internet connection."));
  goOnline();
  server.clearLog();
  ApiProvider api;
  waitTask(SortOrderPush::flushProductSortOrder(*db, api));
  EXPECT_EQ(flag(SettingNames::productSortDirty), "0");
  ASSERT_EQ(posts("menu/changeSortOrder"), 1);
  // The push sends the whole stored order, all four products, and not just the one that was moved.
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu/changeSortOrder")).first().json()["menues"].size(), 4u);
}

// A product made here has this till's number until the server takes its creation, and for good
// once the server refused it; the server may hold another product under that number, so neither
// a reorder nor the later push names it. Its place is kept here.
TEST_F(ProductCatalogTest, AnOrderLeavesOutProductsWhoseIdTheServerDidNotGive) {
  const struct {
    const QString& creation;  // the state of product 9's creation
    // Whether an order sent to the server may include product 9. Of the five states, synced alone
    // allows it.
    bool named;
  } cases[] = {{outbox::pending, false}, {outbox::failed, false}, {outbox::syncing, false},
               {outbox::rejected, false}, {outbox::synced, true}};
  installMenuRoutes(server, std::make_shared<FakeMenu>());
  ApiProvider api;
  // a creation queued for the product, then put in the given state
  const auto madeHere = [&](qint64 id, const QString& state) {
    ProductOutbox outbox(*db, api);
    const qint64 entry = waitTask(outbox.queueSave(Json{{"menu_name", "Burger"}}, id, true, false));
    // Writes the state straight into the entry, so no upload has to succeed or fail to reach it.
    waitTask(db->update(db->productSyncTable)
                 .where(db->productSyncTable.id.equals(entry))
                 .write(ProductSyncTableCompanion{.syncStatus = state}));
  };
  // Gives null JSON unless exactly one request was sent, so both a missing and a repeated upload
  // fail the comparison.
  const auto sentOrder = [this] {
    const auto sent = server.requestsTo(QStringLiteral("menu/changeSortOrder"));
    return sent.size() == 1 ? sent.first().json() : Json();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.creation.toStdString());
    // Both tables are emptied for each case, since an entry left from the previous one would still
    // speak for product 9.
    waitTask(products::deleteAll(*db));
    waitTask(db->deleteFrom(db->productSyncTable).go());
    addProduct(1, 3, QStringLiteral("Steak"), 0);
    addProduct(9, 3, QStringLiteral("Burger"), 1);
    addProduct(2, 3, QStringLiteral("Fish"), 2);
    madeHere(9, c.creation);

    auto bloc = holder();
    bloc->add(FetchProductStarted{QStringLiteral("3"), true});
    waitFor<FetchedProduct>(*bloc);
    server.clearLog();
    bloc->add(ReorderProductEvent{2, 0});  // Fish, Steak, Burger
    waitFor<FetchedProduct>(*bloc);
    // The position is stored in each case, also when the server is not told about it.
    EXPECT_EQ(row(9).sortorder, 2);
    // Fish at 0 and Steak at 1 are sent in each case. Burger joins them at 2 only when its
    // creation is synced.
    Json reordered = Json::array({{{"id", 2}, {"sortorder", 0}}, {{"id", 1}, {"sortorder", 1}}});
    if (c.named) reordered.push_back({{"id", 9}, {"sortorder", 2}});
    EXPECT_EQ(sentOrder(), (Json{{"menues", reordered}}));

    server.clearLog();
    // The upload above went through and left no flag, so it is set by hand to give the push
    // something to do.
    waitTask(SortOrderPush::markDirty(*db, SettingNames::productSortDirty));
    waitTask(SortOrderPush::flushProductSortOrder(*db, api));
    // The push lists the rows by id, so Steak leads here although Fish holds position 0. The
    // holder's own upload above follows the new order instead, which is why the two expected
    // arrays differ.
    Json stored = Json::array({{{"id", 1}, {"sortorder", 1}}, {{"id", 2}, {"sortorder", 0}}});
    if (c.named) stored.push_back({{"id", 9}, {"sortorder", 2}});
    EXPECT_EQ(sentOrder(), (Json{{"menues", stored}}));
    EXPECT_EQ(flag(SettingNames::productSortDirty), "0");
  }

  // a list on screen from before the product took the server's id: its old id is not sent
  {
    waitTask(products::deleteAll(*db));
    waitTask(db->deleteFrom(db->productSyncTable).go());
    addProduct(1, 3, QStringLiteral("Steak"), 0);
    addProduct(9, 3, QStringLiteral("Burger"), 1);
    addProduct(2, 3, QStringLiteral("Fish"), 2);
    madeHere(9, outbox::syncing);
    auto bloc = holder();
    bloc->add(FetchProductStarted{QStringLiteral("3"), true});
    waitFor<FetchedProduct>(*bloc);
    // Moves the product from 9 to 501 in the database while the holder still lists it as 9. The
    // outbox entry follows, as the next update finds it by 501.
    waitTask(products::adoptServerId(*db, 9, 501));
    waitTask(db->update(db->productSyncTable)
                 .where(db->productSyncTable.localProductId.equals(501))
                 .write(ProductSyncTableCompanion{.syncStatus = outbox::synced}));
    server.clearLog();
    bloc->add(ReorderProductEvent{2, 0});
    waitFor<FetchedProduct>(*bloc);
    // The old id is left out although the creation is now synced, and 501 is not put in its place.
    // The other two products are sent as usual.
    EXPECT_EQ(sentOrder(), (Json{{"menues", Json::array({{{"id", 2}, {"sortorder", 0}}, {{"id", 1}, {"sortorder", 1}}})}}));
  }

  // with only such products, nothing goes out
  waitTask(products::deleteAll(*db));
  waitTask(db->deleteFrom(db->productSyncTable).go());
  addProduct(9, 3, QStringLiteral("Burger"), 0);
  addProduct(8, 3, QStringLiteral("Pie"), 1);
  // One creation still waiting and one refused for good, so neither id may be sent.
  madeHere(9, outbox::pending);
  madeHere(8, outbox::rejected);
  auto bloc = holder();
  bloc->add(FetchProductStarted{QStringLiteral("3"), true});
  waitFor<FetchedProduct>(*bloc);
  server.clearLog();
  // Puts Pie first. The move is stored even though there is nobody to tell.
  bloc->add(ReorderProductEvent{1, 0});
  waitFor<FetchedProduct>(*bloc);
  EXPECT_EQ(row(8).sortorder, 0);
  waitTask(SortOrderPush::markDirty(*db, SettingNames::productSortDirty));
  waitTask(SortOrderPush::flushProductSortOrder(*db, api));
  // Counts since clearLog, so it covers the reorder and the push together. No request with an
  // empty list is sent either, and the flag is still cleared.
  EXPECT_EQ(posts("menu/changeSortOrder"), 0);
  EXPECT_EQ(flag(SettingNames::productSortDirty), "0");
}
