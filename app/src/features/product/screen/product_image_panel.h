#pragma once
#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

#include "features/product/service/product_image_tools.h"

class QLabel;
class QPushButton;
class QStackedWidget;

// The product editor's image values; a save sends them (see AddNewProductRepository).
struct ProductImageFields {
  std::optional<QString> imagePath;    // the local file shown as the preview
  std::optional<QString> imageBase64;  // the bytes to upload, as Base64 text
  std::optional<qint64> photoId;       // the library photo in use
  bool imageChanged = false;           // chosen or cleared since the product was loaded
  bool removePhoto = false;            // cleared
  bool libraryAsIs = false;            // the library photo is used uncropped
  bool operator==(const ProductImageFields&) const = default;
};

// The editor's image area: the preview (upload prompt, library photo or picture), its clear
// button and "Select files to upload", which picks a picture from a file or the photo library.
class ProductImagePanel : public QWidget {
  Q_OBJECT
 public:
  explicit ProductImagePanel(QWidget* parent = nullptr);

  // Takes the loaded product's image: its photo file (read at once; none when unreadable) and
  // library photo id. Both flags start false.
  void load(std::optional<QString> photoFile, std::optional<qint64> photoId);
  const ProductImageFields& fields() const { return fields_; }
  // The first search text of the photo selector (trimmed when used).
  void setProductName(const QString& name) { productName_ = name; }

  // "empty", "library" or "picture": the case the area shows.
  QString previewKind() const;
  // The small grey text under the preview ("" when none).
  QString sourceText() const;
  QPushButton* clearButton() const { return clear_; }
  QPushButton* selectButton() const { return select_; }
  // A pick started by "Select files to upload" has not ended yet.
  bool isPicking() const { return picking_; }

  // The steps behind "Select files to upload"; public so the editor's tests can wait for them.
  QCoro::Task<void> pickImage();
  QCoro::Task<void> pickFromLibrary();
  // The crop dialog over `file`; none when cancelled, undecodable or the panel is gone.
  QCoro::Task<std::optional<CropOutcome>> cropImage(QString file, bool fullFrame);

 Q_SIGNALS:
  void changed();

 private:
  void clearPhoto();
  void setFields(ProductImageFields next);
  void refresh();

  ProductImageFields fields_;
  QString productName_;
  QStackedWidget* preview_;
  QLabel* picture_;
  QLabel* libraryIcon_;
  QLabel* source_;
  QPushButton* clear_;
  QPushButton* select_;
  bool picking_ = false;
};
