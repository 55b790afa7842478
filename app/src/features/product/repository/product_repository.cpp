/*
 * Loads, deletes and reorders menu items on the server and keeps a local product table in step
 * with it. The base class talks to the server; the cache class fetches through it, resolves
 * photos, writes a category in one transaction and then answers reads from the table. An empty
 * server list changes nothing, which is why every fetch failure is turned into one. Deletes that
 * cannot reach the server go to ProductOutbox, and a reorder that cannot be uploaded is marked
 * dirty for a later push. Statements are built first and copied into the lambdas that the database
 * connection runs.
 */
#include "features/product/repository/product_repository.h"

#include <QHash>
#include <algorithm>

#include "core/bloc.h"
#include "enviroment/enviroment.h"
#include "features/photo_Library/service/photo_cache.h"
#include "features/product/repository/menu_failure.h"
#include "services/app_log.h"
#include "services/data_util.h"
#include "services/db_helper.h"
#include "services/format_exception.h"
#include "services/sort_order_push.h"
#include "services/storage.h"
#include "tables/app_database.h"
#include "services/sync_engine.h"
#include "tables/product_sync_table.h"
#include "tables/product_table.h"
#include "tables/setting_table.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

// The repository keeps the result as a reference, so a database passed in must outlive it.
AppDatabase& orProgramDatabase(AppDatabase* db) { return db ? *db : DbHelper::instance().database(); }

// A body that arrived as text is parsed here, which throws on bad JSON; one that is already
// decoded is passed on as it is.
Json decodedBody(const ApiReply& reply) {
  if (reply.data.is_string()) return outside_json::parse(reply.data.get<std::string>());
  return reply.data;
}

// Returns a reference into the map, so the map must outlive its use. The contains check has to
// come first, because operator[] on a const JSON object must not be given a missing key.
const Json& memberOrFail(const Json& map, const char* key) {
  if (!map.is_object() || !map.contains(key) || map[key].is_null())
    throw FormatException(QStringLiteral("the reply has no \"%1\"").arg(QLatin1String(key)));
  return map[key];
}

// Walks response, then MenuData. One item that fails to read throws out of the loop, so callers
// get the full list or an exception and no partial list.
QList<ProductModel> readItems(const Json& data) {
  const Json& items = memberOrFail(memberOrFail(data, "response"), "MenuData");
  if (!items.is_array()) throw FormatException(QStringLiteral("\"MenuData\" is not a list"));
  QList<ProductModel> list;
  list.reserve(qsizetype(items.size()));
  for (const Json& item : items) list.append(ProductModel::fromJson(item));
  return list;
}

// Positions count every product; those whose id the server did not give are left out.
Json sortBody(const QList<ProductModel>& list, const QSet<qint64>& unknown) {
  Json menues = Json::array();
  qint64 position = 0;
  for (const ProductModel& p : list) {
    // The position moves on before the unknown check. Items 7, 8 and 9 with 8 unknown send 7 at 0
    // and 9 at 2, which agrees with the positions written locally.
    const qint64 at = position++;
    if (!unknown.contains(p.id)) menues.push_back(Json{{"id", p.id}, {"sortorder", at}});
  }
  return Json{{"menues", std::move(menues)}};
}

// The id goes out as text, unlike the numeric ids in sortBody.
Json deleteBody(const QString& id) { return Json{{"id", id.toStdString()}}; }

// The stored rows of these ids, read in slices that stay under SQLite's bound-value limit.
QCoro::Task<std::vector<ProductTableData>> storedRows(AppDatabase& db, std::vector<qint64> ids) {
  // Sorting brings equal ids together for unique. Without this an id repeated in two slices would
  // have its row read twice.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const ProductTableTable t = db.productTable;
  const tables::SelectStatement<ProductTableTable> read = db.select(t);
  // The lambda takes copies of the statement, the table and the ids, because it runs later through
  // the connection, when this function's locals are gone.
  return db.connection()->run<std::vector<ProductTableData>>([read, t, ids](tables::Session& s) {
    std::vector<ProductTableData> rows;
    constexpr size_t kSlice = 500;
    for (size_t i = 0; i < ids.size(); i += kSlice) {
      // The end is capped at the list size: 1200 ids give slices of 500, 500 and 200. An empty
      // list skips the loop and returns no rows.
      const std::vector<qint64> part(ids.begin() + qsizetype(i), ids.begin() + qsizetype(std::min(ids.size(), i + kSlice)));
      tables::SelectStatement<ProductTableTable> slice = read;
      slice.where(t.id.isIn(part));
      for (ProductTableData& row : slice.get(s)) rows.push_back(std::move(row));
    }
    return rows;
  });
}

// One transaction for the whole category: a big menu holds sales up for one commit, and a failed
// write leaves the category as it was.
QCoro::Task<void> storeRefresh(AppDatabase& db, qint64 categoryId, std::vector<qint64> ids,
                               std::vector<ProductTableCompanion> rows) {
  const ProductTableTable t = db.productTable;
  tables::DeleteStatement<ProductTableTable> removeMissing = db.deleteFrom(t);
  // The category condition keeps the delete away from other categories, whose ids are naturally
  // missing from this list too.
  removeMissing.where(t.maincateid.equals(categoryId) && t.id.isNotIn(ids));
  AppDatabase* dbp = &db;
  // The delete statement and the rows are handed over together, so both take effect in the same
  // commit or neither does.
  std::function<void(tables::Session&)> body = [dbp, removeMissing, rows = std::move(rows)](tables::Session& s) {
    products::storeServerRows(s, *dbp, rows, removeMissing);
  };
  return db.transaction<void>(std::move(body));
}

// The 22 columns a refresh writes for an item; the other six keep their defaults or stored values.
ProductTableCompanion refreshColumns(const ProductModel& p, const std::optional<QString>& photo,
                                     const std::optional<QString>& thumb) {
  ProductTableCompanion row;
  row.id = p.id;
  row.maincateid = p.maincateid;
  row.maincatename = p.maincatename;
  row.menuName = p.menuName;
  row.munePhoto = photo;
  row.menuDescription = p.menuDescription;
  row.menuSplInstruction = p.menuSplInstruction;
  row.menuPhotoThumb = thumb;
  row.tax = p.tax;
  row.menuPrice = p.menuPrice;
  row.showItemPrice = p.showItemPrice;
  row.taxable = p.taxable;
  row.sizeoption = p.sizeoption;
  row.sizes = p.sizes;
  row.addons = p.addons;
  row.menuNut = p.menuNut;
  row.menuHot = p.menuHot;
  row.menuGluten = p.menuGluten;
  row.sortorder = p.sortorder;
  row.menuCode = p.menuCode;
  row.menuUnit = p.menuUnit;
  row.photoId = p.photoId;
  return row;
}

// Built outside the coroutine: GCC 12 cannot keep an initializer list in a coroutine frame.
tables::SelectStatement<ProductTableTable> searchStatement(AppDatabase& db, const QString& query) {
  QString literal = query;
  // Backslashes are doubled first. Done later, this step would also double the ones put in front
  // of % and _ and turn them back into wildcards. The query a_b becomes a\_b and then the pattern
  // %a\_b%.
  literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  literal.replace(QLatin1Char('%'), QStringLiteral("\\%"));
  literal.replace(QLatin1Char('_'), QStringLiteral("\\_"));
  const QString pattern = QLatin1Char('%') + literal + QLatin1Char('%');
  const ProductTableTable& t = db.productTable;
  // The pattern is bound as an argument and not joined into the SQL, so quotes in the query have
  // no effect on the statement. Each side of the OR has its own placeholder and therefore its own
  // copy.
  tables::Expr byName{t.menuName.expr().sql + QStringLiteral(" LIKE ? ESCAPE '\\'"), {}};
  byName.args.emplace_back(pattern);
  tables::Expr byCode{t.menuCode.expr().sql + QStringLiteral(" LIKE ? ESCAPE '\\'"), {}};
  byCode.args.emplace_back(pattern);
  return std::move(db.select(t).where(std::move(byName) || std::move(byCode)).orderBy({t.menuName.asc()}));
}

QList<ProductModel> modelsOf(const std::vector<ProductTableData>& rows) {
  QList<ProductModel> list;
  list.reserve(qsizetype(rows.size()));
  for (const ProductTableData& row : rows) list.append(ProductModel::fromCachedRow(row));
  return list;
}

// A category's cached items by sortorder, made into items on the database thread: a thousand
// of them would otherwise hold the register's thread up for a whole scroll step.
QCoro::Task<QList<ProductModel>> categoryItems(AppDatabase& db, qint64 categoryId) {
  const ProductTableTable t = db.productTable;
  tables::SelectStatement<ProductTableTable> read = db.select(t);
  read.where(t.maincateid.equals(categoryId)).orderBy({t.sortorder.asc()});
  // modelsOf is called inside the lambda so that the conversion happens along with the read and
  // not after the await.
  return db.connection()->run<QList<ProductModel>>([read](tables::Session& s) { return modelsOf(read.get(s)); });
}

// Any exception from the photo source ends here as none, so one broken picture cannot stop a
// category's refresh. The source is taken by reference and must outlive the await; the path is
// copied into the frame.
QCoro::Task<std::optional<QString>> cachedPhoto(const ProductRepositoryDatabaseCache::PhotoSource& photos,
                                                std::optional<QString> path) {
  try {
    QCoro::Task<std::optional<QString>> task =
        photos ? photos(path) : PhotoCache::instance().cacheFromWebPath(path);
    co_return co_await std::move(task);
  } catch (...) {
  }
  co_return std::nullopt;  // an uncached photo keeps the stored path
}

QCoro::Task<void> pushProductOrder(AppDatabase& db) {
  // Lives in the coroutine frame, so it stays valid until the push that uses it has finished.
  ApiProvider api;
  QCoro::Task<void> run = SortOrderPush::flushProductSortOrder(db, api);
  co_await std::move(run);
}

}  // namespace

// ---- server side ---------------------------------------------------------------------------

ProductRepository::ProductRepository(AppDatabase* db) : db_(orProgramDatabase(db)) {
  // A replaceable hook: callers may set another function or clear it, and deleteProduct tests it
  // before calling.
  startMenuPush = [] { SyncEngine::instance().flushProductMutations(); };
}

Json ProductRepository::getKeyBody(const QString& maincateid) const {
  // Without a stored login the user is the number 0; with one it is the record's userid as text.
  // The same value fills both resid and userid.
  Json user = Json(0);
  if (const auto stored = Storage().loginUserRecord()) {
    const auto it = stored->find("userid");
    user = Json(DataUtil::textOf(it == stored->end() ? Json() : *it).toStdString());
  }
  return Json{{"resid", user},        {"userid", user},         {"lat", 11.111111},
              {"long", 101.111111},   {"maincateid", maincateid.toStdString()},
              {"dishType", "nonveg"}, {"nextpage", 1}};
}

QList<ProductModel> ProductRepository::readProducts(const ApiReply& reply) { return readItems(decodedBody(reply)); }

QCoro::Task<QList<ProductModel>> ProductRepository::getProducts(QString maincateid) {
  QList<ProductModel> list;
  try {
    const Json body = getKeyBody(maincateid);
    QCoro::Task<ApiReply> posting = api_.post(Enviroment::menuCategoryListUrl(), body);
    const ApiReply reply = co_await std::move(posting);
    if (reply.statusCode == 200) {
      const Json data = decodedBody(reply);
      dd(QString::fromStdString(data.dump()));
      // Assigned only after every item has been read. Together with the catch below this gives a
      // whole list or an empty one, and cacheServerItems ignores an empty one, so a half-read
      // reply cannot remove cached items.
      list = readItems(data);
    }
  } catch (...) {
    list.clear();  // offline, a bad reply or one unreadable item: as if the server had none
  }
  co_return list;
}

QCoro::Task<ProductDeletion> ProductRepository::deleteProduct(QString id) {
  // An id that is not a number becomes 0. The key is used for the local table and the outbox,
  // while the server request carries the text as given.
  const qint64 key = MenuJson::integerOr0(id);
  QCoro::Task<bool> known = ProductOutbox::serverKnowsId(db_, key);
  if (!co_await std::move(known)) {
    // The server did not give this id: removed here when its creation still waits or was refused,
    // or queued behind one being sent, to go out under the server's id.
    QCoro::Task<bool> drop = ProductOutbox::queueDelete(db_, key);
    const bool queued = co_await std::move(drop);
    if (queued && startMenuPush) startMenuPush();
    // When nothing was queued there is nothing left to send, so the caller is told that the delete
    // is finished.
    co_return queued ? ProductDeletion::queued : ProductDeletion::onServer;
  }
  const Json body = deleteBody(id);
  // Stays empty when the request throws. The later steps are kept out of the handler, because
  // co_await is not allowed inside a catch block.
  std::optional<ApiReply> reply;
  try {
    QCoro::Task<ApiReply> posting = api_.post(Enviroment::menuDeleteUrl(), body);
    reply = co_await std::move(posting);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Product delete kept on this till: ") + QString::fromUtf8(e.what()));
  }
  // a page that is not the route's own answer leaves the delete queued
  if (reply && reply->acceptedByRoute()) {
    // Awaited, so the list the caller shows next matches the table.
    QCoro::Task<void> removing = deleteCache(id);
    co_await std::move(removing);
    co_return ProductDeletion::onServer;
  }
  // Only a 4xx that comes from the route itself counts as a refusal, and the cached row then
  // stays. No reply, a 5xx or a foreign page falls through to the queue below.
  if (reply && reply->statusCode >= 400 && reply->statusCode < 500 && reply->isRoutesOwn()) throw CustomException(QStringLiteral("Unexpected error occured"));
  QCoro::Task<bool> queue = ProductOutbox::queueDelete(db_, key);
  const bool queued = co_await std::move(queue);
  if (queued && startMenuPush) startMenuPush();
  co_return queued ? ProductDeletion::queued : ProductDeletion::onServer;
}

QCoro::Task<void> ProductRepository::deleteCache(QString id) {
  const qint64 key = MenuJson::integerOr0(id);
  QCoro::Task<int> removing = db_.deleteFrom(db_.productTable).where(db_.productTable.id.equals(key)).go();
  co_await std::move(removing);
}

QCoro::Task<void> ProductRepository::updateSortOrders(QList<ProductModel> list) {
  QCoro::Task<QSet<qint64>> reading = ProductOutbox::idsUnknownToServer(db_);
  const QSet<qint64> unknown = co_await std::move(reading);
  const Json body = sortBody(list, unknown);
  // A list made up only of unknown ids sends nothing, whereas a list that was empty from the start
  // is still posted with an empty array.
  if (!list.isEmpty() && body["menues"].empty()) co_return;  // none the server may be sent
  QCoro::Task<ApiReply> posting = api_.post(Enviroment::menuUpdateSortOrderUrl(), body);
  const ApiReply reply = co_await std::move(posting);
  if (!reply.acceptedByRoute()) throw CustomException(QStringLiteral("Unexpected error occured"));
}

// ---- the cache -----------------------------------------------------------------------------

ProductRepositoryDatabaseCache::ProductRepositoryDatabaseCache(AppDatabase* db, PhotoSource photos)
    : ProductRepository(db), photos_(std::move(photos)) {
  // Captures the database's address and not this repository, so the launched push does not depend
  // on the repository staying alive. The database has to outlive it.
  startPush = [database = &db_] { StateHolder::launch(pushProductOrder(*database)); };
}

QCoro::Task<void> ProductRepositoryDatabaseCache::refresh(QString maincateid) {
  // The qualified name matters: plain getProducts would pick this class's own overload with its
  // defaults, which reads the cache instead of the server.
  QCoro::Task<QList<ProductModel>> fetching = ProductRepository::getProducts(maincateid);
  QList<ProductModel> list = co_await std::move(fetching);
  QCoro::Task<void> caching = cacheServerItems(maincateid, std::move(list));
  co_await std::move(caching);
}

QCoro::Task<void> ProductRepositoryDatabaseCache::cacheServerItems(QString maincateid, QList<ProductModel> list) {
  // Also covers a failed fetch, which arrives here as an empty list and so leaves the cached
  // category in place.
  if (list.isEmpty()) co_return;  // an empty list (or no server) removes nothing

  std::vector<qint64> ids;
  ids.reserve(size_t(list.size()));
  for (const ProductModel& p : list) ids.push_back(p.id);
  QCoro::Task<std::vector<ProductTableData>> reading = storedRows(db_, ids);
  std::vector<ProductTableData> found = co_await std::move(reading);
  // Looked up by id below, to fall back on the photo paths a cached row already has when a picture
  // cannot be fetched.
  QHash<qint64, ProductTableData> stored;
  for (ProductTableData& row : found) stored.insert(row.id, std::move(row));

  std::vector<ProductTableCompanion> rows;
  rows.reserve(size_t(list.size()));
  for (const ProductModel& p : list) {
    const auto e = stored.constFind(p.id);
    const bool cached = e != stored.cend();
    // An item with no photo, or with an empty path, uses its thumbnail as the source of the large
    // picture.
    const std::optional<QString> source = p.munePhoto.value_or(QString()).isEmpty() ? p.menuPhotoThumb : p.munePhoto;
    QCoro::Task<std::optional<QString>> photoTask = cachedPhoto(photos_, source);
    std::optional<QString> photo = co_await std::move(photoTask);
    // A failed download keeps the photo path of the cached row. A new item has no such row and
    // stays without one.
    if (!photo && cached) photo = e->munePhoto;
    QCoro::Task<std::optional<QString>> thumbTask = cachedPhoto(photos_, p.menuPhotoThumb);
    std::optional<QString> thumb = co_await std::move(thumbTask);
    // The thumbnail falls back first to the photo found above, which may itself be the stored one,
    // and only then to the stored thumbnail.
    if (!thumb) thumb = photo;
    if (!thumb && cached) thumb = e->menuPhotoThumb;
    rows.push_back(refreshColumns(p, photo, thumb));
  }
  // A category text that is not a number takes the category of the first item, so the delete of
  // missing rows still has a category to be limited to. The list is known to be non-empty here.
  const qint64 categoryId = MenuJson::integerOf(maincateid).value_or(list.first().maincateid);
  QCoro::Task<void> writing = storeRefresh(db_, categoryId, std::move(ids), std::move(rows));
  co_await std::move(writing);
}

QCoro::Task<QList<ProductModel>> ProductRepositoryDatabaseCache::getProducts(QString maincateid, bool useCache,
                                                                              bool cacheAll) {
  // A refresh that fails or finds no server changes no rows, so the read below then answers with
  // what was cached before.
  if (cacheAll || !useCache) {
    QCoro::Task<void> refreshing = refresh(maincateid);
    co_await std::move(refreshing);
  }
  QCoro::Task<qint64> counting = products::count(db_);
  // Counts the whole table, not the category: with no products at all the category query is
  // skipped.
  if (co_await std::move(counting) == 0) co_return QList<ProductModel>{};
  QCoro::Task<QList<ProductModel>> reading = categoryItems(db_, MenuJson::integerOr0(maincateid));
  co_return co_await std::move(reading);
}

QCoro::Task<QList<ProductModel>> ProductRepositoryDatabaseCache::searchProducts(QString query) {
  // Trimming comes before the empty check, because a blank pattern would become %% and match every
  // name.
  query = query.trimmed();
  if (query.isEmpty()) co_return QList<ProductModel>{};
  QCoro::Task<std::vector<ProductTableData>> reading = searchStatement(db_, query).get();
  const std::vector<ProductTableData> rows = co_await std::move(reading);
  co_return modelsOf(rows);
}

QCoro::Task<void> ProductRepositoryDatabaseCache::updateSortOrders(QList<ProductModel> list) {
  // Every position is written before the upload starts, so the new order holds on this till
  // whatever the server answers.
  for (qsizetype i = 0; i < list.size(); ++i) {
    QCoro::Task<int> writing = products::setSortOrder(db_, list[i].id, qint64(i));
    co_await std::move(writing);
  }
  // An empty text stands for success, which is why an error without a message is given one below.
  // The text carries the error out of the handler, where the awaits that follow would not be
  // allowed.
  QString failure;
  try {
    // Qualified, as the plain name would call this same method again without end.
    QCoro::Task<void> uploading = ProductRepository::updateSortOrders(list);
    co_await std::move(uploading);
  } catch (...) {
    failure = menuFailureText(std::current_exception());
    if (failure.isEmpty()) failure = QStringLiteral("upload failed");
  }
  if (failure.isEmpty()) co_return;
  // The mark is awaited before the push is started, so a push that begins at once already finds
  // it.
  QCoro::Task<void> marking = SortOrderPush::markDirty(db_, SettingNames::productSortDirty);
  co_await std::move(marking);
  if (startPush) startPush();
  dd(QStringLiteral("product reorder saved locally, will sync later: ") + failure);
}
