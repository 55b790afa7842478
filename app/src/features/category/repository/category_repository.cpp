/*
 * Talks to the menu server about categories and keeps a local table in step with it. The server
 * class posts a request, checks the reply and reads it into models. The cache class wraps those
 * calls: a refresh stores the server's rows, refreshes their products, drops what the server no
 * longer lists and then answers from the table. A reorder goes to the table first and to the
 * server second, with a mark left behind when the upload fails.
 */
#include "features/category/repository/category_repository.h"

#include "core/bloc.h"
#include "enviroment/enviroment.h"
#include "features/product/repository/menu_failure.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/format_exception.h"
#include "services/sort_order_push.h"
#include "services/storage.h"
#include "tables/app_database.h"
#include "tables/category_table.h"
#include "tables/product_table.h"
#include "tables/setting_table.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

// The headers of every category request: the stored session's token, or none after "Bearer ".
ApiOptions categoryOptions() {
  // Stays empty when there is no record, no text token or an exception, so the request is still
  // sent.
  QString token;
  try {
    if (const auto stored = Storage().loginUserRecord()) {
      const auto it = stored->find("token");
      if (it != stored->end() && it->is_string()) token = QString::fromStdString(it->get<std::string>());
    }
  } catch (...) {
  }
  ApiOptions options;
  options.headers.set(QStringLiteral("accept"), QStringLiteral("application/json"));
  options.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
  return options;
}

Json listBody(const QString& resid) {
  // The same id goes out under both keys, because getcategory() has just one to give.
  return Json{{"resid", resid.toStdString()}, {"userid", resid.toStdString()}, {"lat", 0}, {"long", 0}, {"nextpage", 0}};
}

Json createBody(const QString& name) { return Json{{"maincatename", name.toStdString()}}; }

Json sortBody(const QList<CategoryModel>& list) {
  Json categories = Json::array();
  qint64 position = 0;
  // Positions come from the list order, not from the models' own sortorder: ids 7 and 3 are sent
  // as 7 at 0 and 3 at 1.
  for (const CategoryModel& c : list) categories.push_back(Json{{"id", c.maincateId}, {"new_sortorder", position++}});
  return Json{{"categories", std::move(categories)}};
}

Json decodedBody(const ApiReply& reply) {
  // A reply body may arrive as undecoded text, which is parsed here; anything else is taken as
  // decoded JSON.
  if (reply.data.is_string()) return outside_json::parse(reply.data.get<std::string>());
  return reply.data;
}

QList<CategoryModel> readCategories(const Json& data) {
  QList<CategoryModel> list;
  if (!data.is_object()) throw FormatException(QStringLiteral("the category reply is not an object"));
  const auto response = data.find("response");
  // A missing or null "response", and likewise "CateData" below, means no categories. A value of
  // the wrong type throws instead.
  if (response == data.end() || response->is_null()) return list;
  if (!response->is_object()) throw FormatException(QStringLiteral("\"response\" is not an object"));
  const auto cate = response->find("CateData");
  if (cate == response->end() || cate->is_null()) return list;
  if (!cate->is_array()) throw FormatException(QStringLiteral("\"CateData\" is not a list"));
  for (const Json& c : *cate) list.append(CategoryModel::fromjson(c));
  return list;
}

std::optional<CategoryModel> createdCategory(const Json& data, const QString& name) {
  if (!data.is_object()) return std::nullopt;
  const auto id = data.find("id");
  if (id == data.end() || id->is_null()) return std::nullopt;
  if (!id->is_number_integer()) throw FormatException(QStringLiteral("\"id\" is not an integer"));
  // The name is the one that was sent, since the id is the one field read from the reply.
  return CategoryModel{id->get<qint64>(), name, std::nullopt, std::nullopt};
}

QList<CategoryModel> modelsOf(const std::vector<CategoryTableData>& rows) {
  QList<CategoryModel> list;
  for (const CategoryTableData& row : rows) list.append(CategoryModel::fromRow(row));
  return list;
}

QCoro::Task<void> pushCategoryOrder(AppDatabase& db) {
  // Lives in this coroutine's frame, and the flush that refers to it is awaited before the frame
  // ends.
  ApiProvider api;
  QCoro::Task<void> run = SortOrderPush::flushCategorySortOrder(db, api);
  co_await std::move(run);
}

}  // namespace

// ---- server side ---------------------------------------------------------------------------

QList<CategoryModel> CategoryRepository::readReply(const ApiReply& reply) { return readCategories(decodedBody(reply)); }

QCoro::Task<QList<CategoryModel>> CategoryRepository::getcategory(QString resid) {
  QList<CategoryModel> list;
  QString failure;
  try {
    const Json body = listBody(resid);
    QCoro::Task<ApiReply> posting = api_.post(Enviroment::menuCategoryListUrl(), body, categoryOptions());
    const ApiReply reply = co_await std::move(posting);
    if (reply.statusCode != 200) throw CustomException(QStringLiteral("Authentication failed"));
    list = readReply(reply);
  } catch (...) {
    // The failure leaves the handler as text, because isOffline() below judges that text.
    failure = menuFailureText(std::current_exception());
  }
  if (failure.isEmpty()) co_return list;
  // The caller cannot tell this empty list from an empty menu, which is why the cache deletes
  // nothing when the list is empty.
  if (isOffline(failure)) co_return QList<CategoryModel>{};
  throw MenuFailure(failure);
}

QCoro::Task<std::optional<CategoryModel>> CategoryRepository::createOrUpdateCategory(QString name) {
  std::optional<CategoryModel> created;
  QString failure;
  try {
    const Json body = createBody(name);
    QCoro::Task<ApiReply> posting = api_.post(Enviroment::categoryAddUpdateUrl(), body, categoryOptions());
    const ApiReply reply = co_await std::move(posting);
    if (reply.statusCode != 200 && reply.statusCode != 201) throw CustomException(QStringLiteral("Authentication failed"));
    created = createdCategory(decodedBody(reply), name);
  } catch (...) {
    failure = menuFailureText(std::current_exception());
  }
  if (failure.isEmpty()) co_return created;
  if (isOffline(failure)) co_return std::nullopt;
  throw MenuFailure(failure);
}

QCoro::Task<void> CategoryRepository::updateSortOrders(QList<CategoryModel> list) {
  const Json body = sortBody(list);
  // Nothing is caught here, so the caller sees every failure, being offline included.
  QCoro::Task<ApiReply> posting = api_.post(Enviroment::categoryUpdateSortOrderUrl(), body, categoryOptions());
  const ApiReply reply = co_await std::move(posting);
  // a page that is not the route's own answer leaves the order to the later push
  if (!reply.acceptedByRoute()) throw CustomException(QStringLiteral("Authentication failed"));
}

// ---- the cache -----------------------------------------------------------------------------

CategoryRepositoryDatabaseCache::CategoryRepositoryDatabaseCache(AppDatabase* db,
                                                                 ProductRepositoryDatabaseCache::PhotoSource photos)
    : db_(db ? *db : DbHelper::instance().database()), photos_(std::move(photos)) {
  // Captures the database's address and not this object, so a push that has started does not need
  // the repository to stay alive, but it does need the database.
  startPush = [database = &db_] { StateHolder::launch(pushCategoryOrder(*database)); };
}

QCoro::Task<QList<CategoryModel>> CategoryRepositoryDatabaseCache::getCategoriesWithProducts() {
  QCoro::Task<std::vector<CategoryTableData>> reading = categories::withProducts(db_);
  const std::vector<CategoryTableData> rows = co_await std::move(reading);
  co_return modelsOf(rows);
}

QCoro::Task<QList<CategoryModel>> CategoryRepositoryDatabaseCache::getcategory(QString resid, bool useCache) {
  if (useCache) {
    // The count looks at the category table, while the answer lists categories that have products.
    // A table whose categories have no products therefore answers an empty list without asking the
    // server.
    QCoro::Task<qint64> counting = categories::count(db_);
    if (co_await std::move(counting) > 0) {
      QCoro::Task<QList<CategoryModel>> cached = getCategoriesWithProducts();
      co_return co_await std::move(cached);
    }
  }
  QList<CategoryModel> server;
  std::optional<QString> failure;
  try {
    // The class name is needed: a plain getcategory(resid) would pick this class's own method,
    // with useCache true, and call itself.
    QCoro::Task<QList<CategoryModel>> fetching = CategoryRepository::getcategory(resid);
    server = co_await std::move(fetching);
  } catch (...) {
    failure = menuFailureText(std::current_exception());
  }
  // An empty answer may just mean offline, so the stored rows are left as they are.
  if (!server.isEmpty()) {
    std::vector<categories::ServerCategory> rows;
    std::vector<qint64> ids;
    for (const CategoryModel& c : server) {
      rows.push_back({c.maincateId, c.maincatename, c.parentId, c.sortorder});
      ids.push_back(c.maincateId);
    }
    QCoro::Task<> storing = categories::storeServerCategories(db_, rows);
    co_await std::move(storing);
    ProductRepositoryDatabaseCache productCache(&db_, photos_);
    for (const qint64 id : ids) {
      // Caught per category, so one whose products fail to load is logged and the rest are still
      // refreshed.
      QString productFailure;
      try {
        QCoro::Task<QList<ProductModel>> refreshing = productCache.getProducts(QString::number(id), true, true);
        co_await std::move(refreshing);
      } catch (...) {
        productFailure = menuFailureText(std::current_exception());
      }
      if (!productFailure.isNull())
        dd(QStringLiteral("product sync failed for category %1: %2").arg(id).arg(productFailure));
    }
    // ids holds what the server sent. If it sent 4 and 9 and the table also has 6, the products of
    // 6 go first and then category 6 itself.
    QCoro::Task<int> dropProducts = products::deleteOfMissingCategories(db_, ids);
    co_await std::move(dropProducts);
    QCoro::Task<int> dropCategories = categories::deleteMissing(db_, ids);
    co_await std::move(dropCategories);
  }
  QCoro::Task<QList<CategoryModel>> cached = getCategoriesWithProducts();
  QList<CategoryModel> list = co_await std::move(cached);
  // A failed refresh is hidden while the table has something to show. With an empty table and no
  // recorded failure the empty list is the answer.
  if (!list.isEmpty() || !failure) co_return list;
  throw MenuFailure(*failure);
}

QCoro::Task<std::optional<CategoryModel>> CategoryRepositoryDatabaseCache::createOrUpdateCategory(QString name) {
  QCoro::Task<std::optional<CategoryModel>> creating = CategoryRepository::createOrUpdateCategory(name);
  const std::optional<CategoryModel> created = co_await std::move(creating);
  // Without an id from the server there is no key to store the row under, so nothing is written
  // locally.
  if (created) {
    QCoro::Task<qint64> writing = categories::insertOrReplace(db_, created->maincateId, name, std::nullopt);
    co_await std::move(writing);
  }
  co_return created;
}

QCoro::Task<void> CategoryRepositoryDatabaseCache::updateSortOrders(QList<CategoryModel> list) {
  // Written before the upload, so the new order is kept locally whatever the server answers.
  for (qsizetype i = 0; i < list.size(); ++i) {
    QCoro::Task<int> writing = categories::setSortOrder(db_, list[i].maincateId, qint64(i));
    co_await std::move(writing);
  }
  QString failure;
  try {
    QCoro::Task<void> uploading = CategoryRepository::updateSortOrders(list);
    co_await std::move(uploading);
  } catch (...) {
    failure = menuFailureText(std::current_exception());
    // An empty text means success below, so an exception without a text needs one here, or the
    // order would never be marked for a later push.
    if (failure.isEmpty()) failure = QStringLiteral("upload failed");
  }
  if (failure.isEmpty()) co_return;
  // Awaited before the push starts, so the mark is in place when the push runs. It stands outside
  // the handler because C++ allows no co_await inside one.
  QCoro::Task<void> marking = SortOrderPush::markDirty(db_, SettingNames::categorySortDirty);
  co_await std::move(marking);
  // The function can be replaced from outside, and an empty one means no push is started.
  if (startPush) startPush();
  dd(QStringLiteral("category reorder saved locally, will sync later: ") + failure);
}
