/*
 * Uploads the whole stored product or category order when a settings flag says the server lacks
 * it. Both kinds go through one shared coroutine, push(), and differ only in the flag, label, body
 * builder and endpoint handed to it. The flag is a row in the database, while the mark counters
 * live in memory and serve to detect a reorder made during an upload. markDirty() raises the
 * counter and then writes the flag; push() compares counters before it clears the flag after an
 * upload.
 */
#include "services/sort_order_push.h"

#include <QHash>
#include <nlohmann/json.hpp>

#include "enviroment/enviroment.h"
#include "services/api_provider.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "tables/app_database.h"
#include "tables/category_table.h"
#include "tables/outbox.h"
#include "tables/product_sync_table.h"
#include "tables/product_table.h"
#include "tables/setting_table.h"

namespace {

using Json = nlohmann::ordered_json;

// Marks made in this run, per flag: a push clears its flag only when no mark came in meanwhile.
QHash<QString, quint64>& generations() {
  // A flag not marked in this run has no entry and reads as 0, so one left set by an earlier run
  // can still be cleared: 0 before the upload equals 0 after it.
  static QHash<QString, quint64> marks;
  return marks;
}

// Rethrows the stored exception to pick the text by its type. The pointer must not be null, since
// rethrowing a null one is undefined.
QString sortFailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CustomException& e) {
    return QStringLiteral("Exception: ") + e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// The destructor gives the closing false on each way out of push(), early returns and exceptions
// included. It keeps only a reference, which holds because the mark is push()'s own by-value
// parameter and outlives its locals.
struct BusyScope {
  const SortOrderPush::BusyMark& busy;
  explicit BusyScope(const SortOrderPush::BusyMark& b) : busy(b) {
    if (busy) busy(true);
  }
  ~BusyScope() {
    if (busy) busy(false);
  }
};

// Reads the rows (as a body) after the flag is seen set, posts them, clears the flag on the
// route's own 200.
QCoro::Task<void> push(AppDatabase& db, ApiProvider& api, SortOrderPush::BusyMark busy, QString flag, QString label,
                       std::function<QCoro::Task<std::optional<Json>>(AppDatabase&)> readBody, QString url) {
  SettingRows settings(db);
  QCoro::Task<bool> checking = settings.isSortDirty(flag);
  const bool dirty = co_await std::move(checking);
  if (!dirty) co_return;
  const BusyScope scope(busy);
  // Taken before the rows are read. If the count is 2 here and a reorder makes it 3 during the
  // upload, 3 differs from 2 and the flag stays set for the next push. Taken after the read, a
  // reorder stored in between would go unnoticed.
  const quint64 seen = generations().value(flag);
  try {
    QCoro::Task<std::optional<Json>> reading = readBody(db);
    const std::optional<Json> body = co_await std::move(reading);
    if (!body) {  // nothing stored: nothing to send
      QCoro::Task<int> clearing = settings.clearSortDirty(flag);
      co_await std::move(clearing);
      co_return;
    }
    // The body has one member, the list, so its first value gives the item count whatever the key
    // is called.
    const qsizetype count = qsizetype(body->begin()->size());
    QCoro::Task<ApiReply> posting = api.post(url, *body);
    const ApiReply reply = co_await std::move(posting);
    // Throwing skips the clearing below, so the order stays marked as unsent.
    if (!reply.acceptedByRoute()) throw CustomException(outbox::notTakenText(reply));
    if (generations().value(flag) == seen) {
      QCoro::Task<int> clearing = settings.clearSortDirty(flag);
      co_await std::move(clearing);
    }
    dd(QStringLiteral("%1 sort order synced (%2 items)").arg(label).arg(count));
  } catch (...) {
    dd(QStringLiteral("%1 sort order sync failed: ").arg(label) + sortFailureText(std::current_exception()));
  }
}

// Bodies are built outside the coroutines: GCC 12 cannot keep initializer lists in a coroutine frame.
std::optional<Json> productBodyOf(const std::vector<ProductTableData>& rows) {
  if (rows.empty()) return std::nullopt;
  Json list = Json::array();
  for (const ProductTableData& row : rows) list.push_back(Json{{"id", row.id}, {"sortorder", row.sortorder}});
  return Json{{"menues", std::move(list)}};
}

// Sends positions, not stored sortorder values: rows with 3, 7 and 9 go out as 0, 1 and 2. The
// rows must therefore arrive already sorted.
std::optional<Json> categoryBodyOf(const std::vector<CategoryTableData>& rows) {
  if (rows.empty()) return std::nullopt;
  Json list = Json::array();
  qint64 position = 0;
  for (const CategoryTableData& row : rows) list.push_back(Json{{"id", row.maincateId}, {"new_sortorder", position++}});
  return Json{{"categories", std::move(list)}};
}

// The stored rows less the products whose id the server did not give: it may hold another
// product under that number. One read, so a creation adopted meanwhile cannot slip in its old id.
QCoro::Task<std::vector<ProductTableData>> productsTheServerKnows(AppDatabase& db) {
  // This is a plain function that returns the connection's task, so the lambda holds copies of the
  // pointer and the statement, not references to locals that end on return.
  AppDatabase* dbp = &db;
  const tables::SelectStatement<ProductTableTable> read = db.select(db.productTable);
  return db.connection()->run<std::vector<ProductTableData>>([dbp, read](tables::Session& s) {
    const QSet<qint64> unknown = ProductOutbox::idsUnknownToServer(s, *dbp);
    std::vector<ProductTableData> rows = read.get(s);
    std::erase_if(rows, [&unknown](const ProductTableData& row) { return unknown.contains(row.id); });
    return rows;
  });
}

QCoro::Task<std::optional<Json>> productBody(AppDatabase& db) {
  QCoro::Task<std::vector<ProductTableData>> reading = productsTheServerKnows(db);
  const std::vector<ProductTableData> rows = co_await std::move(reading);
  co_return productBodyOf(rows);
}

QCoro::Task<std::optional<Json>> categoryBody(AppDatabase& db) {
  QCoro::Task<std::vector<CategoryTableData>> reading = categories::allInOrder(db);
  const std::vector<CategoryTableData> rows = co_await std::move(reading);
  co_return categoryBodyOf(rows);
}

}  // namespace

// The counter rises before the write is awaited, so a push that finishes its upload while the
// write is still waiting already sees the new count.
QCoro::Task<void> SortOrderPush::markDirty(AppDatabase& db, QString flagName) {
  ++generations()[flagName];
  const SettingRows settings(db);  // named: the write's coroutine uses it until it ends
  QCoro::Task<void> marking = settings.markSortDirty(flagName);
  co_await std::move(marking);
}

QCoro::Task<void> SortOrderPush::flushProductSortOrder(AppDatabase& db, ApiProvider& api, BusyMark busy) {
  QCoro::Task<void> run = push(db, api, std::move(busy), SettingNames::productSortDirty, QStringLiteral("Product"),
                               productBody, Enviroment::menuUpdateSortOrderUrl());
  co_await std::move(run);
}

QCoro::Task<void> SortOrderPush::flushCategorySortOrder(AppDatabase& db, ApiProvider& api, BusyMark busy) {
  QCoro::Task<void> run = push(db, api, std::move(busy), SettingNames::categorySortDirty, QStringLiteral("Category"),
                               categoryBody, Enviroment::categoryUpdateSortOrderUrl());
  co_await std::move(run);
}

// Has to await the push instead of returning its task: the push holds a reference to the local
// ApiProvider, which lives in this coroutine's frame.
QCoro::Task<void> SortOrderPush::flushProductSortOrder() {
  ApiProvider api;
  QCoro::Task<void> run = flushProductSortOrder(DbHelper::instance().database(), api);
  co_await std::move(run);
}

QCoro::Task<void> SortOrderPush::flushCategorySortOrder() {
  ApiProvider api;
  QCoro::Task<void> run = flushCategorySortOrder(DbHelper::instance().database(), api);
  co_await std::move(run);
}
