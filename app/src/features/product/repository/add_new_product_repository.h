#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "features/product/models/product_model.h"
#include "services/api_provider.h"

class AppDatabase;
class SyncEngine;
struct ProductTableData;

// The editor's save: every value of the form at the moment SAVE was tapped.
struct AddNewProductPress {
  QString categoryId;
  QString name;  // trimmed
  QString menuType = QStringLiteral("none");
  QString popular = QStringLiteral("No");
  QString containNuts = QStringLiteral("No");
  QString extremelyHot = QStringLiteral("No");
  QString description;
  std::optional<QString> imageBase64;  // only when the image changed
  std::optional<qint64> photoId;       // a library photo, only when the image changed
  bool imageChanged = false;
  bool removePhoto = false;
  QString splInstruction = QStringLiteral("No");
  QString addOn = QStringLiteral("No");
  QString price = QStringLiteral("0");
  QString taxable = QStringLiteral("No");
  QString sizes;  // "name:price;name:price"
  bool unusedFlag1 = false;
  bool unusedFlag2 = false;
  QString sizeOption = QStringLiteral("fixed");  // "fixed" or "size"
  std::optional<qint64> id;                      // none for a new product
  QString code;
  QString availableOnline = QStringLiteral("Yes");
  QString availableKiosk = QStringLiteral("Yes");
  std::optional<QString> unit;
  QList<ProductAddon> addons;  // empty unless the add-ons flag is "Yes"

  bool operator==(const AddNewProductPress&) const = default;
};

// The server refused the product (HTTP 4xx); the text is the server's reason.
class ProductSaveRejected : public std::runtime_error {
 public:
  explicit ProductSaveRejected(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// Where a save ended: on the server, or kept on this till and queued for the sync engine.
struct ProductSaveResult {
  ProductModel product;
  bool onServer = false;
  // The server refused the product's creation: this edit stays on this till, never sent.
  bool refused = false;
  bool operator==(const ProductSaveResult&) const = default;
};

// Saves a product local first: the row is written, then posted to "menu_add_update". A 200
// finishes it, a 4xx refusal takes the local write back, anything else queues the body in the
// menu-edit outbox.
class AddNewProductRepository {
 public:
  using Json = nlohmann::ordered_json;
  // The local file of a library photo (catalogue lookup and download); none when unavailable.
  using LibraryPhoto = std::function<QCoro::Task<std::optional<QString>>(qint64 photoId)>;

  // Over the program's database and sync engine when none are given.
  explicit AddNewProductRepository(AppDatabase* db = nullptr, SyncEngine* engine = nullptr);

  QCoro::Task<ProductSaveResult> addNewProduct(AddNewProductPress form);

  // The "menu_add_update" body, keys in the server's order.
  static Json buildBody(const AddNewProductPress& form);
  // The groups as the server takes them: named groups with at least one named option.
  static Json buildMainAddons(const QList<ProductAddon>& groups);
  static QString _buildSizesArray(const QString& sizes);
  static QString _buildLocalAddonsJson(const QList<ProductAddon>& groups);
  // The refusal text of a 4xx reply; none for any other reply.
  static std::optional<QString> rejectionMessage(const ApiReply& reply);

  // Writes the row from `body` (a new product's id goes into body["id"]) and reads it back.
  QCoro::Task<ProductModel> updateCache(Json* body, QString localAddons);
  // The image of "menu_photo" written under "photos/local"; none when it cannot be decoded or written.
  QCoro::Task<std::optional<QString>> cacheImageToFile(std::optional<QString> image);

  // Test seams: the folder under which "photos/local" is made, the account's tax rate, the URL,
  // the library photo lookup.
  void setSupportFolder(std::function<QString()> folder) { supportFolder_ = std::move(folder); }
  void setTaxRate(std::function<double()> tax) { taxRate_ = std::move(tax); }
  void setUrl(std::function<QString()> url) { url_ = std::move(url); }
  void setLibraryPhoto(LibraryPhoto photo) { libraryPhoto_ = std::move(photo); }

 private:
  QCoro::Task<void> _undoLocalWrite(std::optional<ProductTableData> previous, qint64 localId, bool isNew);
  QCoro::Task<void> _enqueueProductMutation(Json payload, qint64 localId, bool isNew);
  QCoro::Task<void> dropSupersededEdits(qint64 localId);
  SyncEngine& engine();

  AppDatabase& db_;
  SyncEngine* engine_;
  ApiProvider api_;
  std::function<QString()> supportFolder_;
  std::function<double()> taxRate_;
  std::function<QString()> url_;
  LibraryPhoto libraryPhoto_;
};

// The snack bar text after a save: on the server, kept here until the server answers, or kept
// here for good as the server refused the product.
QString productSavedMessage(bool editing, bool onServer, bool refused = false);
