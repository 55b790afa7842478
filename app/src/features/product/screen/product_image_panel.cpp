/*
 * Shows the picture of a product and runs the steps for picking, cropping and clearing it. One set
 * of fields is the shared state: load() fills it without a signal, while user actions replace it
 * through setFields(), which redraws and then emits changed(). A pick asks for the source, obtains
 * a file from the gallery or the photo library, lets the user crop it and stores the result. These
 * steps are coroutines that can outlive the panel, so they hold a guarded pointer and check it
 * after a wait before touching members. Leaving at any step before setFields() keeps the previous
 * image.
 */
#include "features/product/screen/product_image_panel.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/bloc.h"
#include "core/method_channel.h"
#include "core/snack_bar.h"
#include "features/photo_Library/screen/photo_selector_sheet.h"
#include "features/photo_Library/service/photo_cache.h"
#include "features/product/screen/image_crop_dialog.h"
#include "features/product/screen/image_source_dialog.h"
#include "features/product/screen/product_image_icons.h"
#include "features/product/service/image_picker.h"
#include "style/app_theme.h"
#include "utils/picture_reader.h"

namespace {
constexpr int kPreviewBox = 200;
constexpr int kClearSize = 28;
const QColor kImageGrey(0x9C, 0xA3, 0xAF);

// Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
QString base64Of(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Clears the in-progress mark of a pick on every way out, unless the panel is gone.
struct PickMark {
  PickMark(QObject* owner, bool& mark) : owner_(owner), mark_(mark) { mark_ = true; }
  ~PickMark() {
    // The flag is a member of the panel, so it may be written only while the panel exists;
    // otherwise the reference points to freed memory.
    if (owner_) mark_ = false;
  }
  QPointer<QObject> owner_;
  bool& mark_;
};
}  // namespace

ProductImagePanel::ProductImagePanel(QWidget* parent) : QWidget(parent) {
  using Icon = ProductImageIcons::Icon;
  setObjectName(QStringLiteral("productImagePanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  // The order of the pages matters: refresh() selects index 0 for the prompt and 1 for the photo
  // box.
  preview_ = new QStackedWidget(this);
  // Nothing chosen: the upload prompt.
  auto* empty = new QWidget(preview_);
  empty->setObjectName(QStringLiteral("uploadPrompt"));
  auto* ev = new QVBoxLayout(empty);
  ev->setContentsMargins(0, 12, 0, 12);
  ev->setSpacing(6);
  auto* upload = new QLabel(empty);
  upload->setPixmap(ProductImageIcons::pixmap(Icon::upload, 64, kImageGrey, devicePixelRatioF()));
  upload->setAlignment(Qt::AlignCenter);
  auto* uploadText = new QLabel(QStringLiteral("Upload your images"), empty);
  uploadText->setAlignment(Qt::AlignCenter);
  uploadText->setStyleSheet(QStringLiteral("color:#6B7280;font-size:14px;"));
  ev->addWidget(upload);
  ev->addWidget(uploadText);
  preview_->addWidget(empty);

  // A library photo or a picture: the box with the clear button on its top right corner.
  auto* photoPage = new QWidget(preview_);
  auto* pv = new QVBoxLayout(photoPage);
  pv->setContentsMargins(0, 0, 0, 0);
  pv->setSpacing(6);
  // The box has no layout, because its children overlap: both labels fill it and the clear button
  // sits over them.
  auto* box = new QWidget(photoPage);
  box->setObjectName(QStringLiteral("previewBox"));
  box->setFixedSize(kPreviewBox, kPreviewBox);
  picture_ = new QLabel(box);
  picture_->setObjectName(QStringLiteral("previewPicture"));
  picture_->setGeometry(0, 0, kPreviewBox, kPreviewBox);
  picture_->setAlignment(Qt::AlignCenter);
  libraryIcon_ = new QLabel(box);
  libraryIcon_->setObjectName(QStringLiteral("libraryIcon"));
  libraryIcon_->setGeometry(0, 0, kPreviewBox, kPreviewBox);
  libraryIcon_->setAlignment(Qt::AlignCenter);
  libraryIcon_->setPixmap(ProductImageIcons::pixmap(Icon::collection, 72, kImageGrey, devicePixelRatioF()));
  clear_ = new QPushButton(box);
  clear_->setObjectName(QStringLiteral("clearPhoto"));
  clear_->setToolTip(QStringLiteral("Remove photo"));
  clear_->setCursor(Qt::PointingHandCursor);
  clear_->setFixedSize(kClearSize, kClearSize);
  clear_->setIcon(QIcon(ProductImageIcons::pixmap(Icon::close, 16, Qt::white, devicePixelRatioF())));
  clear_->setIconSize(QSize(16, 16));
  // Half of 28 is a radius of 14, which makes the square button a circle.
  clear_->setStyleSheet(QStringLiteral("QPushButton{background:#1F2937;border:none;border-radius:%1px;}").arg(kClearSize / 2));
  // Leaves 4 pixels to the top and right edges: x = 200 - 28 - 4 = 168.
  clear_->move(kPreviewBox - kClearSize - 4, 4);
  clear_->raise();
  pv->addWidget(box, 0, Qt::AlignHCenter);
  source_ = new QLabel(photoPage);
  source_->setObjectName(QStringLiteral("photoSource"));
  source_->setAlignment(Qt::AlignCenter);
  source_->setStyleSheet(QStringLiteral("color:#6B7280;font-size:12px;"));
  pv->addWidget(source_);
  preview_->addWidget(photoPage);
  column->addWidget(preview_);

  select_ = new QPushButton(QStringLiteral("Select files to upload"), this);
  select_->setObjectName(QStringLiteral("selectImage"));
  select_->setCursor(Qt::PointingHandCursor);
  select_->setMinimumHeight(40);
  select_->setStyleSheet(QStringLiteral("QPushButton{background:white;color:%1;border:1px solid %1;border-radius:8px;"
                                        "font-weight:bold;padding:0 16px;}")
                             .arg(AppTheme::primary.name()));
  column->addWidget(select_, 0, Qt::AlignHCenter);

  connect(clear_, &QPushButton::clicked, this, &ProductImagePanel::clearPhoto);
  // The click handler cannot wait itself, so the coroutine is launched and runs on from the event
  // loop.
  connect(select_, &QPushButton::clicked, this, [this] { StateHolder::launch(pickImage()); });
  refresh();
}

// Takes over the stored state of a product. This is not an edit, so imageChanged is not set and
// changed() is not emitted.
void ProductImagePanel::load(std::optional<QString> photoFile, std::optional<qint64> photoId) {
  ProductImageFields next;
  if (photoFile && !photoFile->isEmpty()) {
    // Path and bytes are set together or not at all. With an unreadable file the preview falls
    // back to the library icon if there is a photo id, or else to the upload prompt.
    if (const std::optional<QByteArray> bytes = readImageFile(*photoFile)) {
      next.imagePath = *photoFile;
      next.imageBase64 = base64Of(*bytes);
    }
  }
  next.photoId = photoId;
  next.libraryAsIs = photoId.has_value();
  fields_ = std::move(next);
  refresh();
}

// A picture file wins over a photo id, so a library photo with a file to show counts as "picture".
// "library" means that only the id is known.
QString ProductImagePanel::previewKind() const {
  if (fields_.imagePath) return QStringLiteral("picture");
  return fields_.photoId ? QStringLiteral("library") : QStringLiteral("empty");
}

// isHidden() tells whether the label itself was hidden, so the text can be read even while the
// panel is not on screen.
QString ProductImagePanel::sourceText() const { return source_->isHidden() ? QString() : source_->text(); }

void ProductImagePanel::refresh() {
  const QString kind = previewKind();
  preview_->setCurrentIndex(kind == QStringLiteral("empty") ? 0 : 1);
  libraryIcon_->setVisible(kind == QStringLiteral("library"));
  picture_->setVisible(kind == QStringLiteral("picture"));
  if (kind == QStringLiteral("picture")) {
    const QImage shown = PictureReader::read(*fields_.imagePath, QSize(kPreviewBox, kPreviewBox));
    if (!shown.isNull()) {
      QPixmap pixmap = QPixmap::fromImage(shown);
      // With a ratio of 1 the scaling below counts plain pixels; a 400 x 300 picture ends up as
      // 200 x 150.
      pixmap.setDevicePixelRatio(1);
      picture_->setPixmap(pixmap.scaled(kPreviewBox, kPreviewBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
      // A path is set but the file gave no image, so a neutral icon takes its place.
      picture_->setPixmap(ProductImageIcons::pixmap(ProductImageIcons::Icon::image, 64, kImageGrey, devicePixelRatioF()));
    }
  } else {
    picture_->clear();
  }
  QString text;
  if (kind == QStringLiteral("library")) {
    text = QStringLiteral("From QuillMart library");
  } else if (kind == QStringLiteral("picture") && fields_.photoId) {
    text = fields_.libraryAsIs ? QStringLiteral("From QuillMart library") : QStringLiteral("Cropped from QuillMart library");
  }
  source_->setText(text);
  source_->setHidden(text.isEmpty());
}

// The preview is refreshed before the signal, so a listener that asks for previewKind() or
// sourceText() gets the new state.
void ProductImagePanel::setFields(ProductImageFields next) {
  fields_ = std::move(next);
  refresh();
  Q_EMIT changed();
}

void ProductImagePanel::clearPhoto() {
  // A fresh set of fields drops path, bytes and photo id together and leaves only the marks for
  // the change and the removal.
  setFields(ProductImageFields{.imageChanged = true, .removePhoto = true});
}

QCoro::Task<std::optional<CropOutcome>> ProductImagePanel::cropImage(QString file, bool fullFrame) {
  return ImageCropDialog::crop(this, std::move(file), fullFrame);
}

QCoro::Task<void> ProductImagePanel::pickImage() {
  // Only one pick runs at a time; a second click during the dialogs ends here. The mark below
  // covers the library branch too, as that is awaited from here.
  if (picking_) co_return;
  QPointer<ProductImagePanel> self(this);
  PickMark mark(self, picking_);
  const std::optional<PhotoSource> source = co_await ImageSourceDialog::ask(this, ImagePicker::supportsCamera());
  // The panel may have been destroyed while the dialog was open, so self is tested before any
  // member is used.
  if (!self || !source) co_return;
  if (*source == PhotoSource::library) {
    co_await pickFromLibrary();
    co_return;
  }
  if (*source != PhotoSource::gallery) co_return;  // no camera on this platform
  std::optional<QString> file;
  try {
    file = co_await ImagePicker().pickImageFile();
  } catch (const PlatformException&) {
    co_return;  // the picker failed: the editor keeps its image
  }
  if (!self || !file) co_return;
  // The user's own file is opened with fullFrame false, a library photo further down with true.
  const std::optional<CropOutcome> outcome = co_await cropImage(*file, false);
  if (!self || !outcome || !QFile::exists(outcome->file)) co_return;
  const QByteArray bytes = compressImageIfNeeded(outcome->file);
  // Without bytes there is nothing to store, so the image from before the pick stays.
  if (bytes.isEmpty()) co_return;
  // No photo id is given, so an earlier link to a library photo is dropped.
  setFields(ProductImageFields{.imagePath = outcome->file, .imageBase64 = base64Of(bytes), .imageChanged = true});
}

QCoro::Task<void> ProductImagePanel::pickFromLibrary() {
  QPointer<ProductImagePanel> self(this);
  // The current product name and photo id are handed to the selector.
  const std::optional<Photo> photo = co_await PhotoSelectorSheet::show(this, productName_.trimmed(), fields_.photoId);
  if (!self || !photo) co_return;
  const std::optional<QString> signage = co_await PhotoCache::instance().ensure(PhotoSize::signage, photo->fileName);
  if (!self) co_return;
  // Without the full-size file the photo is used uncropped, with the cached grid file as the
  // preview. If that is missing too, the path stays empty and the library icon is shown.
  if (!signage) {
    const std::optional<QString> grid = co_await PhotoCache::instance().cached(photo->fileName);
    if (!self) co_return;
    setFields(ProductImageFields{.imagePath = grid, .photoId = photo->id, .imageChanged = true, .libraryAsIs = true});
    if (isVisible()) SnackBar::show(this, QStringLiteral("Cropping needs the full photo. Using it as it is."), 4000);
    co_return;
  }
  // Fetching the photo can take a while; if the panel was hidden meanwhile, no crop dialog opens
  // and the fields stay as they are.
  if (!isVisible()) co_return;
  const std::optional<CropOutcome> outcome = co_await cropImage(*signage, true);
  if (!self || !outcome) co_return;
  if (outcome->unchanged) {
    // An uncropped library photo is described by its id and libraryAsIs; the path feeds the
    // preview, and no bytes are set.
    setFields(ProductImageFields{.imagePath = *signage, .photoId = photo->id, .imageChanged = true, .libraryAsIs = true});
    co_return;
  }
  if (!QFile::exists(outcome->file)) co_return;
  const QByteArray bytes = compressImageIfNeeded(outcome->file);
  if (bytes.isEmpty()) co_return;
  // A cropped photo carries its own bytes and keeps the id. libraryAsIs is not set, which makes
  // refresh() show "Cropped from QuillMart library".
  setFields(ProductImageFields{
      .imagePath = outcome->file, .imageBase64 = base64Of(bytes), .photoId = photo->id, .imageChanged = true});
}
