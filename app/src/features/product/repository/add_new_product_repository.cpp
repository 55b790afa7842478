/*
 * Turns the product editor's form into a request body, writes the local row from that same body,
 * and only then posts it. The reply decides what follows: acceptance adopts the server's id or
 * drops older queued edits, a refusal by the route restores the earlier row and throws, and
 * anything else leaves the row in place and queues the body. An edit of a product whose server id
 * is not known skips the post and goes straight to the queue. The body is the shared form between
 * request, row and queue, so its keys must stay in step across the steps that write and read them.
 */
#include "features/product/repository/add_new_product_repository.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include "enviroment/enviroment.h"
#include "features/auth/models/user_model.h"
#include "features/photo_Library/repository/photo_repository.h"
#include "features/photo_Library/service/photo_cache.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/data_util.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "services/storage.h"
#include "services/sync_engine.h"
#include "tables/app_database.h"
#include "tables/category_table.h"
#include "tables/product_sync_table.h"
#include "tables/product_table.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

std::string stdText(const QString& s) { return s.toStdString(); }
// A JSON string gives its content without quotes; other kinds go through the shared text reader,
// so a numeric id and an id given as text can be handled alike.
QString qtext(const Json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : DataUtil::textOf(v); }

// A name of blanks counts as no name, and a group whose choices are absent has none to offer.
bool hasNamedOption(const ProductAddon& group) {
  if (!group.childs) return false;
  for (const Child& c : *group.childs)
    if (!c.menuaddonsAddonsname.value_or(QString()).trimmed().isEmpty()) return true;
  return false;
}

// Groups that carry a name and at least one named option, in order.
QList<ProductAddon> namedGroups(const QList<ProductAddon>& groups) {
  QList<ProductAddon> kept;
  for (const ProductAddon& g : groups)
    if (!g.menuaddonsAddonsname.value_or(QString()).trimmed().isEmpty() && hasNamedOption(g)) kept.append(g);
  return kept;
}

// The sizes text split into the server's size objects.
Json sizesArray(const QString& sizes) {
  // The text "Small:5;Large:7" gives two objects with the ids "1" and "2", numbered in the order
  // of the text.
  Json list = Json::array();
  int counter = 0;
  for (const QString& piece : sizes.split(QLatin1Char(';'))) {
    const qsizetype colon = piece.indexOf(QLatin1Char(':'));
    const QString name = (colon < 0 ? piece : piece.left(colon)).trimmed();
    QString value = QStringLiteral("0");
    // Only the part up to a second colon is read as the price, so "Large:7:x" uses "7". A piece
    // without a colon keeps the plain "0" set above.
    if (colon >= 0) value = toFixed(parseMoney(piece.mid(colon + 1).section(QLatin1Char(':'), 0, 0)), 2);
    list.push_back({{"menu_slice_id", std::to_string(++counter)},
                    {"sizename", stdText(name)},
                    {"sizevalue", stdText(value)},
                    {"menu_slice_restaurantid", "0"},
                    {"menu_slice_categoryid", "0"},
                    {"menu_slice_menuid", "0"}});
  }
  return list;
}

// The server's size objects in the product table's form.
QString tableSizes(const Json& menuSize) {
  Json list = Json::array();
  // Anything but an array is stored as an empty list, so the row always holds a list that can be
  // read back.
  if (!menuSize.is_array()) return QStringLiteral("[]");
  for (const Json& s : menuSize) {
    if (!s.is_object()) continue;
    // The keys change here: "sizename" becomes "menu_slice_name" and "sizevalue" becomes
    // "menu_slice_price", with "" for a missing one.
    list.push_back({{"menu_slice_id", s.value("menu_slice_id", Json(""))},
                    {"menu_slice_name", s.value("sizename", Json(""))},
                    {"menu_slice_price", s.value("sizevalue", Json(""))},
                    {"menu_slice_restaurantid", "0"},
                    {"menu_slice_categoryid", "0"},
                    {"menu_slice_menuid", "0"}});
  }
  return QString::fromStdString(list.dump());
}

// "pending" and "failed": edits still waiting to be sent. Built outside the coroutines (GCC 12
// and initializer lists in coroutine frames).
const std::vector<QString>& waitingStatuses() {
  static const std::vector<QString> states{QStringLiteral("pending"), QStringLiteral("failed")};
  return states;
}

// A missing user or a failed read gives a rate of 0 and does not stop the save. The rate goes into
// the local row only; the request body carries just the taxable flag.
double signedInTaxRate() {
  try {
    const std::optional<UserModel> user = Storage().getLoginUserSync<UserModel>();
    return user ? user->tax : 0.0;
  } catch (...) {
    return 0.0;
  }
}

}  // namespace

// The database is held by reference and must outlive this object. Folder, tax rate and URL are
// held as functions and called during each save, so a change of account or settings takes effect
// without a new repository.
AddNewProductRepository::AddNewProductRepository(AppDatabase* db, SyncEngine* engine)
    : db_(db ? *db : DbHelper::instance().database()),
      engine_(engine),
      supportFolder_([] { return AppFolders::applicationSupportDir(); }),
      taxRate_(signedInTaxRate),
      url_([] { return Enviroment::menuAddUpdateUrl(); }) {
  // The lambda keeps this pointer, so the repository has to stay alive and in place while a lookup
  // runs. A photo id the catalogue does not know gives no path and no download.
  libraryPhoto_ = [this](qint64 photoId) -> QCoro::Task<std::optional<QString>> {
    PhotoRepository photos(&db_);
    QCoro::Task<std::optional<Photo>> lookup = photos.byId(photoId);
    const std::optional<Photo> photo = co_await std::move(lookup);
    if (!photo) co_return std::nullopt;
    QCoro::Task<std::optional<QString>> fetch = PhotoCache::instance().ensure(PhotoSize::photo, photo->fileName);
    co_return co_await std::move(fetch);
  };
}

// The shared engine is looked up when it is first needed, not in the constructor; an edit the
// server accepts at once never gets here.
SyncEngine& AddNewProductRepository::engine() { return engine_ ? *engine_ : SyncEngine::instance(); }

Json AddNewProductRepository::buildMainAddons(const QList<ProductAddon>& groups) {
  Json list = Json::array();
  for (const ProductAddon& g : namedGroups(groups)) {
    Json subs = Json::array();
    // The choices can be dereferenced without a test because namedGroups keeps only groups that
    // have them.
    for (const Child& c : *g.childs) {
      const QString name = c.menuaddonsAddonsname.value_or(QString()).trimmed();
      if (name.isEmpty()) continue;
      // The price is sent as the text of a JSON number, so 1.5 becomes "1.5" and 2 becomes "2.0".
      subs.push_back({{"subaddonsname", stdText(name)},
                      {"subaddonsprice", Json(c.menuaddonsPrice).dump()},
                      {"subaddonscheck", "1"},
                      {"subaddonsid", std::to_string(c.restaurantAddonsId)}});
    }
    list.push_back({{"mainaddonsname", stdText(g.menuaddonsAddonsname->trimmed())},
                    {"mainaddoncnt", std::to_string(g.menuaddonsAddonscount)},
                    {"mainaddons_priceoption", ""},
                    {"addonstype", "multiple"},
                    {"subaddons", std::move(subs)}});
  }
  return list;
}

QString AddNewProductRepository::_buildSizesArray(const QString& sizes) {
  return QString::fromStdString(sizesArray(sizes).dump());
}

// Builds the add-ons column of the local row from the same groups the server is sent, so both
// sides agree on which groups exist. Choices keep all their fields here, unlike in the request,
// which takes only name, price and id.
QString AddNewProductRepository::_buildLocalAddonsJson(const QList<ProductAddon>& groups) {
  Json list = Json::array();
  for (const ProductAddon& g : namedGroups(groups)) {
    ProductAddon kept;
    kept.menuaddonsAddonsname = g.menuaddonsAddonsname->trimmed();
    kept.menuaddonsAddonscount = g.menuaddonsAddonscount;
    kept.menuaddonsId = g.menuaddonsId;
    QList<Child> options;
    for (const Child& c : *g.childs)
      if (!c.menuaddonsAddonsname.value_or(QString()).trimmed().isEmpty()) options.append(c);
    kept.childs = options;
    list.push_back(stdText(kept.toJson()));  // each group a JSON text inside the list
  }
  return QString::fromStdString(list.dump());
}

// Builds the body that is posted, queued and also read back by updateCache, so renaming a key or
// changing a value's form here affects the stored row too. The id is added for an edit only; its
// absence is what makes updateCache create a row.
Json AddNewProductRepository::buildBody(const AddNewProductPress& f) {
  const Json mainaddons = buildMainAddons(f.addons);
  Json body = Json::object();
  body["EditId"] = "";
  body["menu_category"] = stdText(f.categoryId);
  body["menu_name"] = stdText(f.name.trimmed());
  body["menu_type"] = "none";
  body["menu_popular_dish"] = stdText(f.popular);
  body["menu_nut"] = stdText(f.containNuts);
  body["menu_hot"] = stdText(f.extremelyHot);
  body["menu_gluten"] = "No";
  body["menu_description"] = stdText(f.description);
  // The photo keys are left out when the image did not change, and updateCache reads their absence
  // as an untouched photo.
  if (f.imageChanged && f.imageBase64) body["menu_photo"] = "data:image/png;base64," + stdText(*f.imageBase64);
  if (f.imageChanged && f.photoId) body["photo_id"] = *f.photoId;
  if (f.removePhoto) body["remove_photo"] = "1";
  body["menu_spl_instruction"] = f.splInstruction == QLatin1String("Yes") ? "Yes" : "No";
  // The flag follows the groups that survived the filter, not the form's own add-ons flag: a form
  // with only unnamed groups sends "No" and an empty list.
  body["menu_addons"] = mainaddons.empty() ? "No" : "Yes";
  body["mainaddons"] = mainaddons;
  body["is_time_specific"] = "0";
  body["avl_time_start"] = "";
  body["avl_time_end"] = "";
  body["menu_tax_able"] = stdText(f.taxable);
  body["sizeoption_grp"] = "";
  body["sizeoption"] = stdText(f.sizeOption);
  body["menu_price"] = stdText(toFixed(parseMoney(f.price), 2));
  body["sizename"] = "";
  body["sizevalue"] = "";
  body["addons_name"] = "";
  body["mainaddoncnt"] = "";
  // The sizes travel as JSON text inside the body, not as an array, which is why updateCache has
  // to parse them again.
  body["menu_size"] = f.sizeOption == QLatin1String("size") ? stdText(_buildSizesArray(f.sizes)) : std::string("[]");
  body["menu_code"] = stdText(f.code);
  body["is_available_online"] = stdText(f.availableOnline);
  body["is_available_kiosk"] = stdText(f.availableKiosk);
  body["menu_unit"] = stdText(f.unit.value_or(QString()));
  if (f.id) body["id"] = *f.id;
  return body;
}

// Having a text at all is what counts as a refusal: the save is then undone, while none makes the
// caller queue it for another try.
std::optional<QString> AddNewProductRepository::rejectionMessage(const ApiReply& reply) {
  const int status = reply.statusCode;
  // A 4xx that did not come from the route itself says nothing about the product, so it is not
  // taken as a refusal.
  if (status < 400 || status >= 500 || !reply.isRoutesOwn()) return std::nullopt;
  if (reply.data.is_object()) {
    const Json* message = DataUtil::member(reply.data, "message");
    const QString said = message && !message->is_null() ? qtext(*message).trimmed() : QString();
    if (!said.isEmpty()) return said;
    const Json* errors = DataUtil::member(reply.data, "errors");
    if (errors && errors->is_object() && !errors->empty()) {
      // Only the first entry is shown, and of a list only its first element: {"menu_name":
      // ["Required"]} gives "Required".
      const Json& first = errors->begin().value();
      const Json& shown = first.is_array() && !first.empty() ? first.front() : first;
      const QString reason = shown.is_null() || (shown.is_array() && shown.empty()) ? QString() : qtext(shown).trimmed();
      if (!reason.isEmpty()) return reason;
    }
  }
  // A refusal without a usable reason must still return a text, or the product would be queued and
  // refused again.
  return QStringLiteral("The server rejected this product (HTTP %1).").arg(status);
}

// Each failure ends in none and not in an exception, so a bad image costs the picture but not the
// save.
QCoro::Task<std::optional<QString>> AddNewProductRepository::cacheImageToFile(std::optional<QString> image) {
  if (!image) co_return std::nullopt;
  try {
    const QString folder = supportFolder_() + QStringLiteral("/photos/local");
    if (!QDir().mkpath(folder)) co_return std::nullopt;
    // A fresh UUID for each image keeps a new picture from overwriting a file that another row may
    // still name.
    const QString path = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
    static const QRegularExpression prefix(QStringLiteral("data:image/[^;]+;base64,"));
    QString data = *image;
    const QRegularExpressionMatch m = prefix.match(data);
    if (m.hasMatch()) data.remove(m.capturedStart(), m.capturedLength());
    // Strict decoding rejects text with foreign characters; the lenient default would skip them
    // and write a damaged image.
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) co_return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(decoded.decoded) != decoded.decoded.size() || !file.flush()) {
      // A partly written file is removed, as no row will ever name it.
      file.remove();
      co_return std::nullopt;
    }
    file.close();
    co_return path;
  } catch (...) {
    co_return std::nullopt;
  }
}

// The body is used by pointer across suspensions, so the caller must keep it alive until this
// finishes. The row is written, read back by id and returned as a model, so the result shows what
// was really stored.
QCoro::Task<ProductModel> AddNewProductRepository::updateCache(Json* bodyPtr, QString localAddons) {
  Json& body = *bodyPtr;
  const auto str = [&body](const char* key) {
    const Json* v = DataUtil::member(body, key);
    return v ? qtext(*v) : QString();
  };
  const qint64 categoryId = MenuJson::integerOr0(str("menu_category"));
  const CategoryTableTable& ct = db_.categoryTable;
  QCoro::Task<std::optional<CategoryTableData>> readCategory =
      db_.select(ct).where(ct.maincateId.equals(categoryId)).getSingleOrNull();
  const std::optional<CategoryTableData> category = co_await std::move(readCategory);
  const double tax = taxRate_ ? taxRate_() : 0.0;
  // The photo columns below are filled on each save and are empty when no image came, so the
  // update needs this flag to tell an untouched photo from a removed one.
  const bool photoChanged = body.contains("menu_photo") || body.contains("photo_id") || str("remove_photo") == QLatin1String("1");
  const std::optional<qint64> photoId = body.contains("photo_id") ? MenuJson::integerOf(str("photo_id")) : std::nullopt;
  std::optional<QString> imagePath;
  // An uploaded image takes precedence over a library photo for the local path, and the library is
  // then not asked.
  if (body.contains("menu_photo")) {
    QCoro::Task<std::optional<QString>> write = cacheImageToFile(str("menu_photo"));
    imagePath = co_await std::move(write);
  } else if (photoId && libraryPhoto_) {
    try {
      QCoro::Task<std::optional<QString>> fetch = libraryPhoto_(*photoId);
      imagePath = co_await std::move(fetch);
    } catch (const std::exception& e) {
      // A library photo that cannot be fetched is only logged; the row still keeps its photo id.
      dd(QStringLiteral("Library photo %1 not cached: ").arg(*photoId) + QString::fromUtf8(e.what()));
    }
  }
  const Json sizes = outside_json::tryParse(str("menu_size").toStdString());
  const std::optional<double> price = MenuJson::decimalOf(str("menu_price"));
  double shown = price.value_or(0);
  // A price that reads as a number is shown as it is, even 0. Only when it does not read does the
  // first size's value stand in: with "4.50" there, 4.5 is shown while the menu price itself stays
  // 0.
  if (!price && sizes.is_array() && !sizes.empty() && sizes.front().is_object())
    shown = MenuJson::decimalOr0(qtext(sizes.front().value("sizevalue", Json(""))));
  const QString unit = str("menu_unit");

  ProductTableCompanion row;
  row.maincateid = categoryId;
  row.maincatename = category ? category->maincatename : QString();
  row.menuName = str("menu_name");
  row.menuDescription = std::optional<QString>(str("menu_description"));
  row.menuPrice = price.value_or(0);
  row.menuPhotoThumb = std::optional<QString>(imagePath.value_or(QString()));
  row.munePhoto = std::optional<QString>(imagePath.value_or(QString()));
  row.photoId = photoId;
  row.tax = tax;
  row.taxable = str("menu_tax_able") == QLatin1String("Yes");
  row.showItemPrice = shown;
  row.sizeoption = str("sizeoption");
  row.menuGluten = str("menu_gluten") == QLatin1String("Yes");
  row.menuSplInstruction = std::optional<QString>(str("menu_spl_instruction"));
  row.menuHot = str("menu_hot") == QLatin1String("Yes");
  row.menuNut = str("menu_nut") == QLatin1String("Yes");
  row.sizes = tableSizes(sizes);
  row.addons = localAddons;
  row.menuAddons = str("menu_addons") == QLatin1String("Yes");
  row.menuCode = std::optional<QString>(str("menu_code"));
  // Availability is tested against "No", so a missing value means available, whereas the flags
  // tested against "Yes" are off when missing.
  row.isAvailableOnline = str("is_available_online") != QLatin1String("No");
  row.isAvailableKiosk = str("is_available_kiosk") != QLatin1String("No");
  // An empty unit is stored as none, undoing the "" that buildBody writes for a form without one.
  row.menuUnit = unit.isEmpty() ? std::nullopt : std::optional<QString>(unit);

  qint64 id = 0;
  if (!body.contains("id")) {
    QCoro::Task<qint64> insert = products::createFromEditor(db_, row);
    id = co_await std::move(insert);
    // The new id goes back to the caller through the body; it is a local id and must not reach the
    // posted payload.
    body["id"] = id;
  } else {
    id = MenuJson::integerOr0(str("id"));
    QCoro::Task<int> update = products::updateFromEditor(db_, id, row, photoChanged);
    co_await std::move(update);
  }
  QCoro::Task<std::optional<ProductTableData>> readBack = products::byId(db_, id);
  const std::optional<ProductTableData> stored = co_await std::move(readBack);
  // The update's row count is not looked at, so this is where an edit of a row that no longer
  // exists stops, before anything is posted.
  if (!stored) throw CustomException(QStringLiteral("Product %1 is not stored on this till").arg(id));
  QCoro::Task<ProductModel> model = ProductModel::fromTable(*stored);
  co_return co_await std::move(model);
}

QCoro::Task<void> AddNewProductRepository::_undoLocalWrite(std::optional<ProductTableData> previous, qint64 localId,
                                                           bool isNew) {
  if (!isNew && !previous) co_return;  // nothing to put back
  // A new product has no earlier row, so none is passed for it; an edit passes the row as it was
  // read before the write.
  QCoro::Task<> undo = products::undoSave(db_, localId, isNew ? std::nullopt : previous);
  co_await std::move(undo);
}

QCoro::Task<void> AddNewProductRepository::_enqueueProductMutation(Json payload, qint64 localId, bool isNew) {
  // The entry is awaited before the flush starts, so the flush can find it.
  QCoro::Task<qint64> queue = engine().productOutbox().queueSave(std::move(payload), localId, isNew, false);
  co_await std::move(queue);
  engine().flushProductMutations();  // not awaited: the engine reports through its rows and log
}

QCoro::Task<void> AddNewProductRepository::dropSupersededEdits(qint64 localId) {
  const ProductSyncTableTable& t = db_.productSyncTable;
  // Both conditions matter: only this product's entries go, and only those still waiting, so one
  // in any other state is left alone.
  QCoro::Task<int> drop = db_.deleteFrom(t).where(t.localProductId.equals(localId) && t.syncStatus.isIn(waitingStatuses())).go();
  co_await std::move(drop);
}

QCoro::Task<ProductSaveResult> AddNewProductRepository::addNewProduct(AddNewProductPress form) {
  const QString url = url_ ? url_() : QString();
  const QString localAddons = _buildLocalAddonsJson(form.addons);
  Json body = buildBody(form);
  const bool isNew = !form.id.has_value();
  // The copy must be taken before updateCache runs, because that call puts the local id of a new
  // product into the body.
  const Json payload = body;  // a new product's payload carries no id
  std::optional<ProductTableData> previous;
  if (form.id) {
    QCoro::Task<std::optional<ProductTableData>> read = products::byId(db_, *form.id);
    // The old row has to be read before the local write replaces it; it is the only source for
    // undoing a refused edit.
    previous = co_await std::move(read);
  }
  QCoro::Task<ProductModel> write = updateCache(&body, localAddons);
  ProductModel product = co_await std::move(write);
  qint64 localId = body["id"].is_number_integer() ? body["id"].get<qint64>() : MenuJson::integerOr0(qtext(body["id"]));

  // An edit of a product the server has not given its id: the local id may name another product
  // there, so the edit joins the queue (a creation still waiting takes it in; one being sent has it
  // wait behind, to go out under the server's id; a refused one has it kept apart, never sent).
  if (!isNew) {
    QCoro::Task<ProductOutbox::ServerId> check = ProductOutbox::serverIdOf(db_, localId);
    const ProductOutbox::ServerId known = co_await std::move(check);
    if (known != ProductOutbox::ServerId::Known) {
      // The row is already written at this point, so the edit shows on this till although nothing
      // is posted.
      QCoro::Task<void> queue = _enqueueProductMutation(payload, localId, false);
      co_await std::move(queue);
      co_return ProductSaveResult{product, false, known == ProductOutbox::ServerId::CreationRefused};
    }
  }

  // until its outbox entry or the server's id names it, a refresh must not take it for one the
  // server dropped
  std::optional<ProductOutbox::FirstSend> firstSend;
  // The guard lives until the function returns, so it covers the post as well as the queueing or
  // the adoption that follows. An edit needs none.
  if (isNew) firstSend.emplace(localId);
  std::optional<ApiReply> reply;
  try {
    QCoro::Task<ApiReply> post = api_.post(url, payload);
    reply = co_await std::move(post);
  } catch (const std::exception& e) {
    // An exception from the post leaves the reply empty, which is handled below as a server that
    // did not answer.
    dd(QStringLiteral("Product save kept on this till: ") + QString::fromUtf8(e.what()));
  }
  if (firstSend && firstSend->localId() != localId) {
    // the server gave this number to another product made here meanwhile: this one moved aside
    localId = firstSend->localId();
    // The model was built under the old number, so the row is read again; the steps below must use
    // the new local id as well.
    QCoro::Task<std::optional<ProductTableData>> read = products::byId(db_, localId);
    const std::optional<ProductTableData> moved = co_await std::move(read);
    if (moved) {
      QCoro::Task<ProductModel> model = ProductModel::fromTable(*moved);
      product = co_await std::move(model);
    }
  }
  if (!reply) {
    QCoro::Task<void> queue = _enqueueProductMutation(payload, localId, isNew);
    co_await std::move(queue);
    co_return ProductSaveResult{product, false};
  }
  // only the route's own 200 holds the product; a page that is not its answer leaves it queued
  if (reply->acceptedByRoute()) {
    if (isNew) {
      if (const std::optional<qint64> serverId = ProductOutbox::parseProductId(reply->data)) {
        QCoro::Task<void> adopt = engine().adoptServerProductId(localId, *serverId);
        co_await std::move(adopt);
        // the editor and the product list go on with the row under its server id
        QCoro::Task<std::optional<ProductTableData>> local = products::byId(db_, localId);
        QCoro::Task<std::optional<ProductTableData>> moved = products::byId(db_, *serverId);
        const std::optional<ProductTableData> left = co_await std::move(local);
        const std::optional<ProductTableData> adopted = co_await std::move(moved);
        // The model is switched only when the old id is gone and the new one is found. If both ids
        // are the same number, both reads find the row and the model stays as it is.
        if (!left && adopted) {
          QCoro::Task<ProductModel> model = ProductModel::fromTable(*adopted);
          product = co_await std::move(model);
        }
      }
    } else {
      // the server now holds this whole product: older queued bodies must not overwrite it later
      QCoro::Task<void> drop = dropSupersededEdits(localId);
      co_await std::move(drop);
    }
    co_return ProductSaveResult{product, true};
  }
  const std::optional<QString> refusal = rejectionMessage(*reply);
  // Replies that are neither an acceptance nor a refusal end here, such as a 500: the local row
  // stays and the body waits in the queue.
  if (!refusal) {
    QCoro::Task<void> queue = _enqueueProductMutation(payload, localId, isNew);
    co_await std::move(queue);
    co_return ProductSaveResult{product, false};
  }
  // The local write is taken back before the throw, so a caller that catches the refusal finds the
  // earlier state, with nothing queued by this save.
  QCoro::Task<void> undo = _undoLocalWrite(previous, localId, isNew);
  co_await std::move(undo);
  throw ProductSaveRejected(*refusal);
}

QString productSavedMessage(bool editing, bool onServer, bool refused) {
  // Refused is tested first because such a result is also not on the server, and the next text
  // would promise a later send.
  if (refused) return QStringLiteral("Product saved on this till only: the server rejected this product.");
  if (!onServer) return QStringLiteral("Product saved on this till; it will be sent when the server answers.");
  return QStringLiteral("Product ") + (editing ? QStringLiteral("updated") : QStringLiteral("added")) +
         QStringLiteral(" successfully!");
}
