#pragma once
// The local copy of the menu's products, with what only this terminal knows: the order of
// the products within a category, local picture paths and products created in the editor
// that the server has not confirmed yet.
#include <QCoroTask>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "tables/generated_database.h"
#include "tables/table_layer.h"

#define QM_PRODUCT_TABLE_COLUMNS(X)                                                       \
  X(id, qint64, "id", col().autoIncrement())                                              \
  X(maincateid, qint64, "maincateid", col())                                              \
  X(maincatename, QString, "maincatename", col())                                         \
  X(menuName, QString, "menu_name", col())                                                \
  X(munePhoto, std::optional<QString>, "mune_photo", col())                               \
  X(menuDescription, std::optional<QString>, "menu_description", col())                   \
  X(menuSplInstruction, std::optional<QString>, "menu_spl_instruction", col())            \
  X(menuPhotoThumb, std::optional<QString>, "menu_photo_thumb", col())                    \
  X(tax, double, "tax", col().defaults("0.0"))                                            \
  X(menuPrice, double, "menu_price", col().defaults("0.0"))                               \
  X(showItemPrice, double, "show_item_price", col().defaults("0.0"))                      \
  X(taxable, bool, "taxable", col().defaults("0"))                                        \
  X(menuType, QString, "menu_type", col().maxLength(12).defaultsText("none"))             \
  X(sizeoption, QString, "sizeoption", col().maxLength(12).defaultsText("fixed"))         \
  X(sizes, QString, "sizes", col().maxLength(100000).defaultsText("[]"))                  \
  X(menuAddons, bool, "menu_addons", col().defaults("0"))                                 \
  X(addons, QString, "addons", col().maxLength(100000).defaultsText("[]"))                \
  X(menuNut, bool, "menu_nut", col().defaults("0"))                                       \
  X(menuHot, bool, "menu_hot", col().defaults("0"))                                       \
  X(menuPopularDish, bool, "menu_popular_dish", col().defaults("0"))                      \
  X(menuGluten, bool, "menu_gluten", col().defaults("0"))                                 \
  X(sortorder, qint64, "sortorder", col().defaults("0"))                                  \
  X(menuCode, std::optional<QString>, "menu_code", col())                                 \
  X(isAvailableOnline, bool, "is_available_online", col().defaults("1"))                  \
  X(isAvailableKiosk, bool, "is_available_kiosk", col().defaults("1"))                    \
  X(showPrice, bool, "show_price", col().defaults("1"))                                   \
  X(menuUnit, std::optional<QString>, "menu_unit", col())                                 \
  X(photoId, std::optional<qint64>, "photo_id", col())

QM_DECLARE_TABLE(ProductTable, "product_table", QM_PRODUCT_TABLE_COLUMNS)

class AppDatabase;

namespace tables {
template <typename Tbl>
class TableManager;
}

using ProductTableTableTableManager = tables::TableManager<ProductTableTable>;
using ProductTableTableFilterComposer = ProductTableTable;
using ProductTableTableOrderingComposer = ProductTableTable;
using ProductTableTableAnnotationComposer = ProductTableTable;

// The product table's operations, each on the database's worker.
namespace products {

using Json = nlohmann::ordered_json;

// Caches a picture from the server's path; the local file path, or none when it failed.
using PictureCache = std::function<QCoro::Task<std::optional<QString>>(QString serverPath)>;

// An integer from a JSON number or a decimal text; none otherwise.
std::optional<qint64> jsonInteger(const Json& value);
// A category or product id as the screens hold it: its text parsed, 0 when it does not parse.
qint64 idFromText(const QString& text);

// The 22 columns a refresh writes for the server's product object `server`; `stored` is the
// row already kept under that id (its picture paths stay when a download fails).
QCoro::Task<ProductTableCompanion> fromServer(Json server, std::optional<ProductTableData> stored,
                                              PictureCache pictures = {});
// The 20 columns written over a stored row: all but id and sortorder.
ProductTableCompanion refreshedColumns(const ProductTableCompanion& fromServer);

QCoro::Task<qint64> count(AppDatabase& db);
QCoro::Task<std::optional<ProductTableData>> byId(AppDatabase& db, qint64 id);
// Inserts the 22 columns, or updates 20 of them when the id is already stored.
QCoro::Task<> upsertServerProduct(AppDatabase& db, const ProductTableCompanion& row);
// Ordered by sortorder.
QCoro::Task<std::vector<ProductTableData>> inCategory(AppDatabase& db, qint64 categoryId);
// Deletes the category's rows whose id is not in `keepIds`, as deleteServerDropped does; nothing
// when `keepIds` is empty.
QCoro::Task<int> deleteMissingInCategory(AppDatabase& db, qint64 categoryId, std::vector<qint64> keepIds);
// Deletes the rows of categories not in `categoryIds`, as deleteServerDropped does; nothing when
// it is empty.
QCoro::Task<int> deleteOfMissingCategories(AppDatabase& db, std::vector<qint64> categoryIds);
// The delete of every refresh from the server: the rows `dropped` picks, except the products
// whose id the server did not give (ProductOutbox::idsUnknownToServer) and those with an edit the
// server has not taken (ProductOutbox::idsWithEditsNotTaken). Those may be missing from the
// server's lists only because the server has not taken them, so they stay on this till. On the
// worker, inside the refresh's transaction.
int deleteServerDropped(tables::Session& s, AppDatabase& db, tables::DeleteStatement<ProductTableTable> dropped);
// The write of a refresh from the server, inside its transaction on the worker: the server's rows
// (inserted, or their refreshed columns updated), then the delete of what `dropped` picks, as
// deleteServerDropped does. A product whose id the server did not give also keeps its row when the
// server lists another product under the same number (ids made here run on from the highest the
// till has held, as the server's do); the server's is stored once this one has its server id. A
// product with an edit the server has not taken (ProductOutbox::idsWithEditsNotTaken) keeps the
// till's values; once the server refused it, the server's values come back.
void storeServerRows(tables::Session& s, AppDatabase& db, const std::vector<ProductTableCompanion>& rows,
                     std::optional<tables::DeleteStatement<ProductTableTable>> dropped);
// Name or code containing the trimmed query (ASCII case ignored), by name; a blank query
// gives an empty list without a statement.
QCoro::Task<std::vector<ProductTableData>> search(AppDatabase& db, QString query);
QCoro::Task<int> setSortOrder(AppDatabase& db, qint64 id, qint64 sortorder);
// Numbers the products 0..n-1 in the given order, one update a row.
QCoro::Task<> reorder(AppDatabase& db, std::vector<qint64> idsInOrder);
QCoro::Task<std::vector<ProductTableData>> all(AppDatabase& db);
// By the id text; a text that is not a number deletes the row with id 0.
QCoro::Task<int> deleteByIdText(AppDatabase& db, QString idText);
QCoro::Task<int> deleteAll(AppDatabase& db);

// Refresh of one category from the server's product list, written in one transaction: upsert
// each product in order, then (only for a non-empty list) delete the category's products it no
// longer has, as deleteServerDropped does; a failed write leaves the category as it was. The
// category id is `categoryIdText` parsed, else the first product's maincateid. Answers the
// category's rows by sortorder (empty when the table is empty).
QCoro::Task<std::vector<ProductTableData>> refreshCategory(AppDatabase& db, QString categoryIdText, Json serverList,
                                                           PictureCache pictures = {});

// The product editor's writes.
// A new product: every column the editor fills (all but id, menu_type, menu_popular_dish,
// sortorder and show_price); answers the id SQLite gave it.
QCoro::Task<qint64> createFromEditor(AppDatabase& db, ProductTableCompanion row);
// An existing product: the editor's columns, the picture columns only when the picture changed.
QCoro::Task<int> updateFromEditor(AppDatabase& db, qint64 id, ProductTableCompanion row, bool pictureChanged);
// Takes a refused save back: deletes the new row, or puts the previous row back whole.
QCoro::Task<> undoSave(AppDatabase& db, qint64 id, std::optional<ProductTableData> previous);

enum class Adoption { Adopted, Unchanged, NoLocalRow, OtherMoved };
// Moves the product stored under `localId` to `serverId` in one transaction. A row already
// stored under `serverId` that the server does not know (another product made here, whose id the
// server has since given away; ProductOutbox::idsUnknownToServer) is never overwritten: it moves
// to a new local id first, with the menu edits queued for it and its first save if one is out, and
// the move is logged (OtherMoved). One the server knows is its copy of this product (a refresh
// stored it while the creation was out) and is replaced.
QCoro::Task<Adoption> adoptServerId(AppDatabase& db, qint64 localId, qint64 serverId);

}  // namespace products
