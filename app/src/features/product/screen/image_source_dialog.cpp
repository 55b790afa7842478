/*
 * Offers the places a picture can come from as a column of flat buttons and hands the chosen one
 * back to a waiting coroutine. The constructor builds the column, and a click stores its source
 * and accepts the dialog. The static ask() drives a whole round: it creates the dialog, waits for
 * it to close, copies the choice out and then schedules the deletion. A dialog closed in another
 * way still has an empty choice, which ask() passes on as none.
 */
#include "features/product/screen/image_source_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/dialogs.h"
#include "features/product/screen/product_image_icons.h"
#include "style/app_theme.h"

// The top-level window becomes the parent, not the widget that asked, so the window modality
// blocks that whole window.
ImageSourceDialog::ImageSourceDialog(bool withCamera, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr) {
  setObjectName(QStringLiteral("imageSourceDialog"));
  setWindowTitle(QStringLiteral("Select Image Source"));
  setWindowModality(Qt::WindowModal);
  setMinimumWidth(340);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(4);
  auto* title = new QLabel(QStringLiteral("Select Image Source"), this);
  title->setObjectName(QStringLiteral("imageSourceTitle"));
  title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;color:#1F2937;padding-bottom:8px;"));
  column->addWidget(title);
  if (withCamera) addOption(PhotoSource::camera, QStringLiteral("Camera"), QString());
  addOption(PhotoSource::gallery, QStringLiteral("Gallery"), QString());
  addOption(PhotoSource::library, QStringLiteral("Library"), QStringLiteral("QuillMart photo catalog"));
}

// Appends to the layout made by the constructor, so that layout must exist first. The order of the
// calls is the order on screen and in options().
void ImageSourceDialog::addOption(PhotoSource source, const QString& title, const QString& subtitle) {
  using Icon = ProductImageIcons::Icon;
  const Icon icon = source == PhotoSource::camera    ? Icon::camera
                    : source == PhotoSource::gallery ? Icon::photoLibrary
                                                     : Icon::collection;
  auto* button = new QPushButton(this);
  // The title becomes part of the object name, so "Gallery" gives "sourceGallery".
  button->setObjectName(QStringLiteral("source") + title);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(subtitle.isEmpty() ? 48 : 58);
  button->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:8px;text-align:left;padding:0;}"
                                       "QPushButton:hover{background:#F1F5EE;}"));
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(16);
  auto* glyph = new QLabel(button);
  glyph->setPixmap(ProductImageIcons::pixmap(icon, 24, AppTheme::outline, devicePixelRatioF()));
  // The labels lie on top of the button; letting the mouse through keeps hover and clicks working
  // over the glyph and the texts.
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(glyph);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  auto* main = new QLabel(title, button);
  main->setStyleSheet(QStringLiteral("font-size:15px;color:#1F2937;"));
  main->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(main);
  if (!subtitle.isEmpty()) {
    auto* second = new QLabel(subtitle, button);
    second->setStyleSheet(QStringLiteral("font-size:12px;color:#6B7280;"));
    second->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(second);
  }
  row->addLayout(texts, 1);
  layout()->addWidget(button);
  options_ << title;
  connect(button, &QPushButton::clicked, this, [this, source] {
    // Stored before accept(), since closing the dialog is what lets ask() go on and read it.
    choice_ = source;
    accept();
  });
}

QStringList ImageSourceDialog::options() const { return options_; }

QCoro::Task<std::optional<PhotoSource>> ImageSourceDialog::ask(QWidget* parent, bool withCamera) {
  // Deleted once its answer is read; a dialog deleted on close could be gone before that.
  QPointer<ImageSourceDialog> dialog = new ImageSourceDialog(withCamera, parent);
  co_await showDialog(dialog);
  // The pointer is null when the dialog was destroyed during the wait, for example together with
  // its parent window.
  if (!dialog) co_return std::nullopt;
  const std::optional<PhotoSource> choice = dialog->choice();
  dialog->deleteLater();
  co_return choice;
}
