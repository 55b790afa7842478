/*
 * Turns the server's product JSON into product table rows and runs the table's reads and writes
 * for menu refreshes, search, the editor and the change from a local id to the server's. A
 * category refresh first reads the stored rows and fetches pictures, awaiting as it goes, and then
 * hands finished rows to one transaction that upserts, deletes and reads back. Inside that
 * transaction the ids ProductOutbox reports are left out of both the upserts and the delete, so
 * work the server has not taken survives. Conversion never fails on a missing or oddly typed
 * member: it falls back to a default, to none or to the stored value.
 */
#include "tables/product_table.h"

#include "core/outside_number.h"
#include "tables/app_database.h"
#include "tables/product_outbox_moves.h"
#include "tables/product_sync_table.h"

#include "services/app_log.h"

#include <QHash>
#include <algorithm>
#include "core/outside_json.h"

namespace products {

namespace {

std::optional<QString> jsonText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_number_integer()) return QString::number(value.get<qint64>());
  if (value.is_number()) return QString::number(value.get<double>(), 'g', 17);
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  return std::nullopt;
}

std::optional<double> jsonNumber(const Json& value) { return outside_number::decimal(value); }

// The result refers into `object` or to the shared static null, so `object` must outlive it. A
// missing key and a JSON null look the same to the callers.
const Json& serverMember(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  const auto it = object.find(key);
  return it == object.end() ? null : *it;
}

// The match is exact: "yes", true, 1 and a missing member all count as no.
bool isYes(const Json& value) { return value.is_string() && value.get<std::string>() == "Yes"; }

// Sizes are kept as objects, add-on groups as JSON texts, whatever form the server used.
QString encodeList(const Json& list, bool elementsAsText) {
  // Null, a missing member or a single object is stored as an empty list, so the column always
  // holds a JSON array.
  if (!list.is_array()) return QStringLiteral("[]");
  Json out = Json::array();
  for (const Json& element : list) {
    if (elementsAsText) {
      out.push_back(element.is_string() ? element : Json(element.dump()));
    } else if (element.is_string()) {
      Json decoded = outside_json::tryParse(element.get<std::string>());
      // A text that does not parse is kept as the string it was rather than dropped.
      out.push_back(decoded.is_discarded() ? element : decoded);
    } else {
      out.push_back(element);
    }
  }
  return QString::fromStdString(out.dump());
}

QCoro::Task<std::optional<QString>> cachePicture(const PictureCache& pictures, const QString& path) {
  // No callback or no path ends like a failed download, so the caller falls back to the stored
  // path in these cases too.
  if (!pictures || path.isEmpty()) co_return std::nullopt;
  try {
    // The call and the await both stand inside the try, so a callback that throws before it
    // returns its task is caught as well.
    QCoro::Task<std::optional<QString>> task = pictures(path);
    co_return co_await std::move(task);
  } catch (...) {
    co_return std::nullopt;  // a failed download keeps the stored paths
  }
}

}  // namespace

// 12, 12.0 and "12" all give 12, while 12.5 and "12.0" give none, since the text must be a whole
// number as written.
std::optional<qint64> jsonInteger(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // A fraction is refused rather than cut off, so 12.5 cannot pass for the id 12.
    if (std::trunc(d) != d) return std::nullopt;
    return outside_json::truncatedInt64(d);
  }
  if (value.is_string()) {
    bool ok = false;
    const qint64 n = QString::fromStdString(value.get<std::string>()).toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

qint64 idFromText(const QString& text) {
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  return ok ? n : 0;
}

// The parameters are taken by value because the coroutine reads them again after its two awaits,
// when the caller's own objects may be gone. Six columns are not set here: menu_type, menu_addons,
// menu_popular_dish, is_available_online, is_available_kiosk and show_price. A new row gets their
// defaults and a stored row keeps its values.
QCoro::Task<ProductTableCompanion> fromServer(Json server, std::optional<ProductTableData> stored,
                                              PictureCache pictures) {
  const QString photoPath = jsonText(serverMember(server, "menu_photo")).value_or(QString());
  const QString thumbPath = jsonText(serverMember(server, "menu_photo_thumb")).value_or(QString());
  // A product with a thumbnail but no photo uses the thumbnail's path for both pictures.
  const QString photoSource = photoPath.isEmpty() ? thumbPath : photoPath;
  QCoro::Task<std::optional<QString>> photoTask = cachePicture(pictures, photoSource);
  const std::optional<QString> photo = co_await std::move(photoTask);
  QCoro::Task<std::optional<QString>> thumbTask = cachePicture(pictures, thumbPath);
  const std::optional<QString> thumb = co_await std::move(thumbTask);

  const std::optional<QString> storedPhoto = stored ? stored->munePhoto : std::nullopt;
  const std::optional<QString> storedThumb = stored ? stored->menuPhotoThumb : std::nullopt;
  const std::optional<double> price = jsonNumber(serverMember(server, "menu_price"));
  const std::optional<double> shown = jsonNumber(serverMember(server, "show_item_price"));
  const std::optional<QString> unit = jsonText(serverMember(server, "menu_unit"));

  ProductTableCompanion row;
  row.id = jsonInteger(serverMember(server, "id")).value_or(0);
  row.maincateid = jsonInteger(serverMember(server, "maincateid")).value_or(0);
  row.maincatename = jsonText(serverMember(server, "maincatename")).value_or(QString());
  row.menuName = jsonText(serverMember(server, "menu_name")).value_or(QString());
  // The stored path also stays when the server sends no path at all, not just when a download
  // fails.
  row.munePhoto = photo ? photo : storedPhoto;
  row.menuDescription = jsonText(serverMember(server, "menu_description"));
  row.menuSplInstruction = jsonText(serverMember(server, "menu_spl_instruction"));
  // A new photo ranks before the stored thumbnail: if the thumbnail fails to load but the photo
  // arrives, the photo serves as both, and an old thumbnail does not stand beside a new photo.
  row.menuPhotoThumb = thumb ? thumb : photo ? photo : storedThumb;
  row.tax = jsonNumber(serverMember(server, "tax")).value_or(0.0);
  row.menuPrice = price.value_or(0.0);
  // The test is whether a number was given, not its value. With menu_price 4.5 and no
  // show_item_price the shown price is 4.5; a show_item_price of 0 stays 0.
  row.showItemPrice = shown ? *shown : price.value_or(0.0);
  row.taxable = isYes(serverMember(server, "tax_able"));
  row.sizeoption = jsonText(serverMember(server, "sizeoption")).value_or(QStringLiteral("fixed"));
  row.sizes = encodeList(serverMember(server, "sizes"), false);
  row.addons = encodeList(serverMember(server, "addons"), true);
  row.menuNut = isYes(serverMember(server, "menu_nut"));
  row.menuHot = isYes(serverMember(server, "menu_hot"));
  row.menuGluten = isYes(serverMember(server, "menu_gluten"));
  row.sortorder = jsonInteger(serverMember(server, "sortorder")).value_or(0);
  row.menuCode = jsonText(serverMember(server, "menu_code"));
  // An empty unit becomes none, so readers have one form of "no unit" to check for.
  row.menuUnit = unit && !unit->isEmpty() ? unit : std::nullopt;
  row.photoId = jsonInteger(serverMember(server, "photo_id"));
  co_return row;
}

// Absent columns are left out of the update, so an order set here by reorder outlives a refresh.
// The server's sortorder counts just once, when the row is first inserted.
ProductTableCompanion refreshedColumns(const ProductTableCompanion& fromServer) {
  ProductTableCompanion update = fromServer;
  update.id = tables::Value<qint64>::absent();
  update.sortorder = tables::Value<qint64>::absent();
  return update;
}

QCoro::Task<qint64> count(AppDatabase& db) { return db.select(db.productTable).count(); }

QCoro::Task<std::optional<ProductTableData>> byId(AppDatabase& db, qint64 id) {
  return db.select(db.productTable).where(db.productTable.id.equals(id)).getSingleOrNull();
}

QCoro::Task<> upsertServerProduct(AppDatabase& db, const ProductTableCompanion& row) {
  const ProductTableCompanion update = refreshedColumns(row);
  QCoro::Task<qint64> task = db.into(db.productTable).insertOrUpdate(row, update);
  co_await std::move(task);
}

QCoro::Task<std::vector<ProductTableData>> inCategory(AppDatabase& db, qint64 categoryId) {
  return db.select(db.productTable)
      .where(db.productTable.maincateid.equals(categoryId))
      .orderBy({db.productTable.sortorder.asc()})
      .get();
}

QCoro::Task<int> deleteMissingInCategory(AppDatabase& db, qint64 categoryId, std::vector<qint64> keepIds) {
  // With no ids to keep, the condition below would pick the whole category.
  if (keepIds.empty()) co_return 0;
  tables::DeleteStatement<ProductTableTable> dropped = db.deleteFrom(db.productTable);
  dropped.where(db.productTable.maincateid.equals(categoryId) && db.productTable.id.isNotIn(keepIds));
  AppDatabase* dbp = &db;
  // The ids to spare are read in the same transaction as the delete, so no edit can be queued
  // between the two steps. The lambda owns a copy of the statement but holds just a pointer to the
  // database, which must outlive the task.
  QCoro::Task<int> task =
      db.transaction<int>([dbp, dropped](tables::Session& s) { return deleteServerDropped(s, *dbp, dropped); });
  co_return co_await std::move(task);
}

QCoro::Task<int> deleteOfMissingCategories(AppDatabase& db, std::vector<qint64> categoryIds) {
  if (categoryIds.empty()) co_return 0;
  tables::DeleteStatement<ProductTableTable> dropped = db.deleteFrom(db.productTable);
  dropped.where(db.productTable.maincateid.isNotIn(categoryIds));
  AppDatabase* dbp = &db;
  QCoro::Task<int> task =
      db.transaction<int>([dbp, dropped](tables::Session& s) { return deleteServerDropped(s, *dbp, dropped); });
  co_return co_await std::move(task);
}

// The extra condition narrows what `dropped` already picks: if it picks 4, 7 and 9 and 7 is kept,
// 4 and 9 go. The statement is taken by value, so the caller's copy stays as it was.
static int deleteExcept(tables::Session& s, AppDatabase& db, tables::DeleteStatement<ProductTableTable> dropped,
                        const QSet<qint64>& kept) {
  dropped.where(db.productTable.id.isNotIn(std::vector<qint64>(kept.cbegin(), kept.cend())));
  return dropped.go(s);
}

// Products this till holds apart from the server's lists: those the server has not given their id,
// and those with an edit still to be taken (an edit that moves a product to another category leaves
// it missing from that category's list until the server has it).
static QSet<qint64> keptFromServer(tables::Session& s, AppDatabase& db) {
  QSet<qint64> kept = ProductOutbox::idsWithEditsNotTaken(s, db);
  kept.unite(ProductOutbox::idsUnknownToServer(s, db));
  return kept;
}

int deleteServerDropped(tables::Session& s, AppDatabase& db, tables::DeleteStatement<ProductTableTable> dropped) {
  return deleteExcept(s, db, std::move(dropped), keptFromServer(s, db));
}

void storeServerRows(tables::Session& s, AppDatabase& db, const std::vector<ProductTableCompanion>& rows,
                     std::optional<tables::DeleteStatement<ProductTableTable>> dropped) {
  // an edit the server has not taken keeps the till's values: nothing reads the row again once it is sent
  const QSet<qint64> kept = keptFromServer(s, db);
  const tables::InsertStatement<ProductTableTable> insert = db.into(db.productTable);
  for (const ProductTableCompanion& row : rows) {
    if (row.id.present() && kept.contains(row.id.value())) continue;
    insert.insertOrUpdate(s, row, refreshedColumns(row));
  }
  // The delete comes after the upserts so that a `dropped` that picks by category sees the new
  // categories. A product moved out of a vanished category is then updated in place and keeps its
  // sortorder, instead of being deleted and inserted afresh. It uses the same `kept` set as the
  // loop, so a row skipped there is not deleted here.
  if (dropped) deleteExcept(s, db, std::move(*dropped), kept);
}

// Built outside the coroutine: GCC 12 cannot keep an initializer list in a coroutine frame.
static tables::SelectStatement<ProductTableTable> searchStatement(AppDatabase& db, const QString& query) {
  // The query "tea" becomes "%tea%" and finds "Iced Tea". A product without a code can still match
  // by name, since a NULL code does not undo the other side of the OR.
  const QString pattern = QLatin1Char('%') + query + QLatin1Char('%');
  return std::move(db.select(db.productTable)
                       .where(db.productTable.menuName.like(pattern) || db.productTable.menuCode.like(pattern))
                       .orderBy({db.productTable.menuName.asc()}));
}

QCoro::Task<std::vector<ProductTableData>> search(AppDatabase& db, QString query) {
  query = query.trimmed();
  // A blank query would make the pattern "%%", which matches each product that has a name.
  if (query.isEmpty()) co_return std::vector<ProductTableData>{};
  QCoro::Task<std::vector<ProductTableData>> task = searchStatement(db, query).get();
  co_return co_await std::move(task);
}

QCoro::Task<int> setSortOrder(AppDatabase& db, qint64 id, qint64 sortorder) {
  // Just this one field of the companion is set, so the other columns are not written.
  return db.update(db.productTable).where(db.productTable.id.equals(id)).write(ProductTableCompanion{.sortorder = sortorder});
}

// The ids 12, 5, 9 get the sort orders 0, 1, 2. Each update is awaited before the next and no
// transaction is opened here, so if one fails, those before it stay written.
QCoro::Task<> reorder(AppDatabase& db, std::vector<qint64> idsInOrder) {
  for (size_t i = 0; i < idsInOrder.size(); ++i) {
    QCoro::Task<int> task = setSortOrder(db, idsInOrder[i], qint64(i));
    co_await std::move(task);
  }
}

QCoro::Task<std::vector<ProductTableData>> all(AppDatabase& db) { return db.select(db.productTable).get(); }

QCoro::Task<int> deleteByIdText(AppDatabase& db, QString idText) {
  return db.deleteFrom(db.productTable).where(db.productTable.id.equals(idFromText(idText))).go();
}

QCoro::Task<int> deleteAll(AppDatabase& db) { return db.deleteFrom(db.productTable).go(); }

// Statements are built outside the coroutine: GCC 12 cannot keep an initializer list in a coroutine frame.
static QCoro::Task<std::vector<ProductTableData>> storedRows(AppDatabase& db, std::vector<qint64> ids) {
  // Sorting brings equal ids together for unique to remove. Without this, an id listed twice could
  // fall into two chunks and its row would come back twice.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const ProductTableTable t = db.productTable;
  const tables::SelectStatement<ProductTableTable> read = db.select(t);
  return db.connection()->run<std::vector<ProductTableData>>([read, t, ids](tables::Session& s) {
    std::vector<ProductTableData> rows;
    // SQLite bounds the number of values one statement binds
    constexpr size_t kChunk = 500;
    // 1200 ids take three statements, of 500, 500 and 200 ids.
    for (size_t i = 0; i < ids.size(); i += kChunk) {
      const std::vector<qint64> part(ids.begin() + qsizetype(i), ids.begin() + qsizetype(std::min(ids.size(), i + kChunk)));
      // Each chunk starts from a fresh copy of the bare select; conditions added to a shared
      // statement would pile up from chunk to chunk.
      tables::SelectStatement<ProductTableTable> chunk = read;
      chunk.where(t.id.isIn(part));
      for (ProductTableData& row : chunk.get(s)) rows.push_back(std::move(row));
    }
    return rows;
  });
}

// The whole refresh is one write: a menu of thousands of products holds sales up for one commit,
// not one per product, and a failure leaves the category as it was.
static QCoro::Task<std::vector<ProductTableData>> writeRefresh(AppDatabase& db, qint64 categoryId, std::vector<qint64> ids,
                                                               std::vector<ProductTableCompanion> rows) {
  const ProductTableTable t = db.productTable;
  // Stays unset for an empty list, and storeServerRows then deletes nothing.
  std::optional<tables::DeleteStatement<ProductTableTable>> removeMissing;
  if (!ids.empty()) {
    removeMissing = db.deleteFrom(t);
    removeMissing->where(t.maincateid.equals(categoryId) && t.id.isNotIn(ids));
  }
  const tables::SelectStatement<ProductTableTable> counting = db.select(t);
  tables::SelectStatement<ProductTableTable> inCategory = db.select(t);
  inCategory.where(t.maincateid.equals(categoryId)).orderBy({t.sortorder.asc()});
  AppDatabase* dbp = &db;
  // This function returns before the work has run, so the lambda must own its statements and rows.
  // Captured references to the locals would dangle.
  return db.transaction<std::vector<ProductTableData>>(
      [dbp, removeMissing, counting, inCategory, rows = std::move(rows)](tables::Session& s) {
        storeServerRows(s, *dbp, rows, removeMissing);
        // The count covers the whole table, not just this category.
        if (counting.count(s) == 0) return std::vector<ProductTableData>{};
        // Reading inside the transaction answers with exactly what was just written, including the
        // local products that were spared.
        return inCategory.get(s);
      });
}

QCoro::Task<std::vector<ProductTableData>> refreshCategory(AppDatabase& db, QString categoryIdText, Json serverList,
                                                           PictureCache pictures) {
  std::vector<qint64> ids;
  // Anything but an array leaves `ids` empty: nothing is stored or deleted, and the category is
  // simply read back.
  if (serverList.is_array()) {
    // The fallback to 0 must match the one in fromServer, so that ids[i] is the id of rows[i]. The
    // list serves both the lookup of stored rows and the delete's list of ids to keep.
    for (const Json& server : serverList) ids.push_back(jsonInteger(serverMember(server, "id")).value_or(0));
  }
  // The stored rows in one read: their picture paths stay when a download fails.
  QHash<qint64, ProductTableData> stored;
  if (!ids.empty()) {
    QCoro::Task<std::vector<ProductTableData>> reading = storedRows(db, ids);
    std::vector<ProductTableData> found = co_await std::move(reading);
    for (ProductTableData& row : found) stored.insert(row.id, std::move(row));
  }
  std::vector<ProductTableCompanion> rows;
  rows.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto found = stored.constFind(ids[i]);
    std::optional<ProductTableData> before;
    if (found != stored.cend()) before = *found;
    // Pictures load here, one product after another, before the transaction opens, so a slow
    // download does not hold up other writes.
    QCoro::Task<ProductTableCompanion> convert = fromServer(serverList[i], before, pictures);
    rows.push_back(co_await std::move(convert));
  }
  bool ok = false;
  qint64 categoryId = categoryIdText.toLongLong(&ok);
  // Every row from fromServer has its maincateid set, so value() is present here. If the text does
  // not parse and the first product is in category 7, category 7 is refreshed. This has to happen
  // before `rows` is moved from below.
  if (!ok) categoryId = rows.empty() ? 0 : rows.front().maincateid.value();
  QCoro::Task<std::vector<ProductTableData>> write = writeRefresh(db, categoryId, std::move(ids), std::move(rows));
  co_return co_await std::move(write);
}

// Fields the editor does not own are cleared even if the caller set them. The new row then starts
// with the column defaults: menu_type "none", not popular, sortorder 0 and show_price on.
QCoro::Task<qint64> createFromEditor(AppDatabase& db, ProductTableCompanion row) {
  row.id = tables::Value<qint64>::absent();
  row.menuType = tables::Value<QString>::absent();
  row.menuPopularDish = tables::Value<bool>::absent();
  row.sortorder = tables::Value<qint64>::absent();
  row.showPrice = tables::Value<bool>::absent();
  return db.managers().productTable().create(row);
}

QCoro::Task<int> updateFromEditor(AppDatabase& db, qint64 id, ProductTableCompanion row, bool pictureChanged) {
  row.id = tables::Value<qint64>::absent();
  row.menuType = tables::Value<QString>::absent();
  row.menuPopularDish = tables::Value<bool>::absent();
  row.sortorder = tables::Value<qint64>::absent();
  row.showPrice = tables::Value<bool>::absent();
  // Absent is not the same as a present none: absent leaves the stored picture alone, while none
  // would erase it.
  if (!pictureChanged) {
    row.munePhoto = tables::Value<std::optional<QString>>::absent();
    row.menuPhotoThumb = tables::Value<std::optional<QString>>::absent();
    row.photoId = tables::Value<std::optional<qint64>>::absent();
  }
  return db.managers().productTable().filter([id](const ProductTableTable& t) { return t.id.equals(id); }).update(row);
}

QCoro::Task<> undoSave(AppDatabase& db, qint64 id, std::optional<ProductTableData> previous) {
  // No previous row means the save created the product, so taking it back means deleting it.
  if (!previous) {
    QCoro::Task<int> task = db.deleteFrom(db.productTable).where(db.productTable.id.equals(id)).go();
    co_await std::move(task);
    co_return;
  }
  // The row to restore is found by the id inside `previous`; `id` serves the delete above.
  QCoro::Task<bool> task = db.update(db.productTable).replace(*previous);
  co_await std::move(task);
}

QCoro::Task<Adoption> adoptServerId(AppDatabase& db, qint64 localId, qint64 serverId) {
  // The steps below need two different ids: with equal ones, the final delete of `localId` would
  // remove the product itself.
  if (localId == serverId) co_return Adoption::Unchanged;
  const ProductTableTable table = db.productTable;
  const tables::SelectStatement<ProductTableTable> local = db.select(table).where(table.id.equals(localId));
  const tables::SelectStatement<ProductTableTable> taken = db.select(table).where(table.id.equals(serverId));
  const tables::InsertStatement<ProductTableTable> insert = db.into(table);
  tables::DeleteStatement<ProductTableTable> remove = db.deleteFrom(table);
  remove.where(table.id.equals(localId));
  tables::DeleteStatement<ProductTableTable> removeTaken = db.deleteFrom(table);
  removeTaken.where(table.id.equals(serverId));
  // Carries the result out of the transaction; movedTo has a meaning just for OtherMoved and stays
  // 0 otherwise.
  struct Outcome {
    Adoption adoption = Adoption::Adopted;
    qint64 movedTo = 0;
  };
  AppDatabase* dbp = &db;
  std::function<Outcome(tables::Session&)> body = [=](tables::Session& s) {
    const std::optional<ProductTableData> row = local.getSingleOrNull(s);
    // Nothing has been written at this point, so the transaction ends without a change.
    if (!row) return Outcome{Adoption::NoLocalRow};
    Outcome out;
    // Another product may live under that id (one created here, not sent yet): it moves to a
    // new local id, and so do the menu edits queued for it. A row the server knows under that id
    // is the server's copy of this very product, stored by a refresh while its creation was out:
    // it makes way.
    const std::optional<ProductTableData> other = taken.getSingleOrNull(s);
    if (other && !ProductOutbox::idsUnknownToServer(s, *dbp).contains(serverId)) {
      removeTaken.go(s);
    } else if (other) {
      // Say local product 41 is given server id 57 while another unsent product sits at 57. That
      // one is copied to a new id, perhaps 60, and 41 then becomes 57. Leaving the id absent makes
      // SQLite choose it.
      ProductTableCompanion moved = other->toCompanion();
      moved.id = tables::Value<qint64>::absent();
      removeTaken.go(s);
      out.movedTo = insert.insert(s, moved, tables::InsertMode::Insert);
      // Must run before the entries of `localId` move to `serverId`. In the other order the queues
      // of both products would mix under one id and move away together.
      moveQueuedProductEntries(s, dbp, serverId, out.movedTo, true);
      out.adoption = Adoption::OtherMoved;
    }
    // A plain insert needs `serverId` to be free, which the branches above have seen to. The copy
    // carries the whole row, so the local sort order and picture paths come along.
    insert.insert(s, row->toCompanion().copyWith({.id = serverId}), tables::InsertMode::Insert);
    remove.go(s);
    // edits and a delete queued behind the creation go out under the server's id
    moveQueuedProductEntries(s, dbp, localId, serverId, false);
    // a first save still out finds its product where it moved: last, once every write is done
    if (out.adoption == Adoption::OtherMoved) ProductOutbox::FirstSend::moved(serverId, out.movedTo);
    return out;
  };
  QCoro::Task<Outcome> task = db.transaction<Outcome>(std::move(body));  // named: GCC 12 and co_await temporaries
  const Outcome out = co_await std::move(task);
  // Logged after the transaction has finished, so a failed move leaves no message. One arg fills
  // both places of %2.
  if (out.adoption == Adoption::OtherMoved) {
    dd(QStringLiteral("Product %1 takes the server's id %2; the product stored under %2 moved to %3")
           .arg(localId)
           .arg(serverId)
           .arg(out.movedTo));
  }
  co_return out.adoption;
}

}  // namespace products
