/*
 * Lets the user choose a fixed-aspect part of a picture and writes that part to a new image file.
 * CropView keeps the frame as fractions of the picture, so resizing the window does not change the
 * choice; it paints in widget pixels and drags in picture pixels, with pictureArea linking the
 * two. ImageCropDialog puts the view above its buttons and keeps itself centred on its host
 * window. The static crop coroutine ties it together: it reads the file, awaits the dialog, then
 * cuts the chosen part from the picture it read.
 */
#include "features/product/screen/image_crop_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "style/app_theme.h"

namespace {
constexpr double kViewMargin = 12;
constexpr double kHandleReach = 22;  // widget pixels around a corner that grab it
constexpr double kMinFrame = 40;     // the smallest frame, in widget pixels
}  // namespace

CropView::CropView(QImage picture, CropRect start, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), crop_(start) {
  setObjectName(QStringLiteral("cropView"));
  setMinimumSize(200, 150);
  // Move events are needed without a pressed button too, so that the cursor can change on hover.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// An equal frame causes no repaint and no signal. The new value is stored before the signal, so
// listeners that call crop() read the new frame.
void CropView::setCrop(const CropRect& crop) {
  if (crop == crop_) return;
  crop_ = crop;
  update();
  Q_EMIT cropChanged();
}

// Fits the picture inside the margins and centres it. In a 424x324 widget the room is 400x300; a
// 1600x900 picture becomes 400x225 with its top left at (12, 49.5). Without a picture the whole
// room is returned.
QRectF CropView::pictureArea() const {
  const QRectF room = QRectF(rect()).adjusted(kViewMargin, kViewMargin, -kViewMargin, -kViewMargin);
  if (picture_.isNull() || room.isEmpty()) return room;
  const QSizeF fitted = QSizeF(picture_.size()).scaled(room.size(), Qt::KeepAspectRatio);
  return QRectF(room.center().x() - fitted.width() / 2, room.center().y() - fitted.height() / 2, fitted.width(),
                fitted.height());
}

QRectF CropView::frameArea() const {
  const QRectF area = pictureArea();
  return QRectF(area.left() + crop_.left * area.width(), area.top() + crop_.top * area.height(),
                crop_.width() * area.width(), crop_.height() * area.height());
}

QRectF CropView::framePixels() const {
  const double w = picture_.width();
  const double h = picture_.height();
  return QRectF(crop_.left * w, crop_.top * h, crop_.width() * w, crop_.height() * h);
}

// Divides by the picture's size, so it needs a picture; mousePressEvent starts no drag without
// one.
void CropView::setFramePixels(const QRectF& px) {
  const double w = picture_.width();
  const double h = picture_.height();
  setCrop(CropRect{px.left() / w, px.top() / h, px.right() / w, px.bottom() / h});
}

// Reverses the mapping of frameArea: with the picture drawn 400 wide from x = 12 and 1600 pixels
// wide, widget x 112 becomes 400. Points beyond the picture are not clamped here, so the drag code
// has to limit them.
QPointF CropView::toPicture(QPointF point) const {
  const QRectF area = pictureArea();
  if (area.isEmpty()) return {};
  return QPointF((point.x() - area.left()) * picture_.width() / area.width(),
                 (point.y() - area.top()) * picture_.height() / area.height());
}

void CropView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0x20, 0x22, 0x1F));
  const QRectF area = pictureArea();
  p.drawImage(area, picture_);
  const QRectF frame = frameArea();
  QPainterPath outside;
  outside.addRect(area);
  QPainterPath inside;
  inside.addRect(frame);
  // Subtracting the frame dims just the rest of the picture and leaves the chosen part at full
  // brightness.
  p.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 140));
  // Thirds, then the frame and its corner handles.
  p.setPen(QPen(QColor(255, 255, 255, 110), 1));
  for (int i = 1; i < 3; ++i) {
    const double x = frame.left() + frame.width() * i / 3;
    const double y = frame.top() + frame.height() * i / 3;
    p.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    p.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
  }
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(frame);
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap));
  // A third of the shorter side keeps two arms on one edge from meeting: a 40x30 frame gets arms
  // of 10, a large one 18.
  const double arm = std::min(18.0, std::min(frame.width(), frame.height()) / 3);
  for (const QPointF& c : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
    const double sx = c.x() == frame.left() ? 1 : -1;
    const double sy = c.y() == frame.top() ? 1 : -1;
    p.drawLine(c, c + QPointF(sx * arm, 0));
    p.drawLine(c, c + QPointF(0, sy * arm));
  }
}

void CropView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || picture_.isNull()) return;
  const QPointF at = event->position();
  const QRectF frame = frameArea();
  const QRectF pixels = framePixels();
  const QPointF corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()};
  // Must stay in the same order as corners: entry i is the diagonal corner, in picture pixels,
  // that stays fixed while corner i is dragged.
  const QPointF opposite[] = {pixels.bottomRight(), pixels.bottomLeft(), pixels.topRight(), pixels.topLeft()};
  // Corners are tested before the inside because their reach extends into the frame. A press 10
  // pixels right of and below the top left corner is about 14 away, so it resizes instead of
  // moving.
  for (int i = 0; i < 4; ++i) {
    if (std::hypot(at.x() - corners[i].x(), at.y() - corners[i].y()) <= kHandleReach) {
      drag_ = Drag::resize;
      anchor_ = opposite[i];
      startFrame_ = pixels;
      return;
    }
  }
  if (frame.contains(at)) {
    drag_ = Drag::move;
    grab_ = toPicture(at);
    startFrame_ = pixels;
  }
}

void CropView::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ == Drag::none) {
    const QRectF frame = frameArea();
    setCursor(frame.contains(event->position()) ? Qt::SizeAllCursor : Qt::ArrowCursor);
    return;
  }
  const QPointF at = toPicture(event->position());
  const double w = picture_.width();
  const double h = picture_.height();
  if (drag_ == Drag::move) {
    // Measured from the frame at the press, not from the last one, so a pointer that overshoots
    // the edge and returns finds the frame where it expects it.
    QRectF next = startFrame_.translated(at - grab_);
    // Keeps the frame inside the picture: 400 wide in a 1600 wide picture, its left stays within 0
    // to 1200. std::clamp needs the frame to be no larger than the picture.
    next.moveLeft(std::clamp(next.left(), 0.0, w - next.width()));
    next.moveTop(std::clamp(next.top(), 0.0, h - next.height()));
    setFramePixels(next);
    return;
  }
  // Resize about the fixed corner, towards the side the dragged corner started on.
  const double sx = startFrame_.center().x() >= anchor_.x() ? 1 : -1;
  const double sy = startFrame_.center().y() >= anchor_.y() ? 1 : -1;
  const double reachX = sx > 0 ? w - anchor_.x() : anchor_.x();
  const double reachY = sy > 0 ? h - anchor_.y() : anchor_.y();
  // The room below or above the anchor is turned into a width, so the tighter side decides. If the
  // aspect were 2, reaches of 1000 and 300 would allow 600.
  const double maxWidth = std::min(reachX, reachY * ProductImage::kAspect);
  const double scale = pictureArea().width() / w;
  // Turns the minimum into picture pixels: at a scale of 0.25, 40 on screen is 160 in the picture.
  // The cap by maxWidth keeps the clamp's bounds in order when little room is left.
  const double minWidth = std::min(maxWidth, kMinFrame / std::max(scale, 1e-9));
  // The axis that asks for the larger frame wins. A pointer dragged past the anchor on both axes
  // gives a negative width, which the clamp raises to the minimum, so the frame never flips over.
  double width = std::max(sx * (at.x() - anchor_.x()), sy * (at.y() - anchor_.y()) * ProductImage::kAspect);
  width = std::clamp(width, minWidth, maxWidth);
  const double height = width / ProductImage::kAspect;
  const QPointF corner(anchor_.x() + sx * width, anchor_.y() + sy * height);
  // The dragged corner may lie left of or above the anchor, so the rectangle is normalized to keep
  // left and top the smaller values.
  setFramePixels(QRectF(anchor_, corner).normalized());
}

void CropView::mouseReleaseEvent(QMouseEvent*) { drag_ = Drag::none; }

// With fullFrame the frame starts at full_ and a button to take the photo as it is appears;
// otherwise it starts smaller. full_ is computed in the initializer list, before the picture is
// moved into the view.
ImageCropDialog::ImageCropDialog(QImage picture, bool fullFrame, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr), full_(maxCenteredCropRect(picture.width(), picture.height())) {
  setObjectName(QStringLiteral("imageCropDialog"));
  setWindowTitle(QStringLiteral("Crop"));
  setWindowModality(Qt::WindowModal);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("ImageCropDialog{background:white;border:1px solid #D0D4DA;border-radius:12px;}"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 14);
  column->setSpacing(12);
  view_ = new CropView(std::move(picture), fullFrame ? full_ : shrunkCropRect(full_), this);
  column->addWidget(view_, 1);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addStretch(1);
  auto addButton = [&](const QString& text, bool primary) {
    auto* b = new QPushButton(text, this);
    // button() finds a button by this name, so a changed label needs the same change in its
    // callers.
    b->setObjectName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumSize(72, 42);
    b->setStyleSheet(primary ? QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:8px;"
                                              "font-weight:bold;padding:0 12px;}")
                                   .arg(AppTheme::primary.name())
                             : QStringLiteral("QPushButton{background:white;color:%1;border:1px solid %1;"
                                              "border-radius:8px;font-weight:bold;padding:0 12px;}")
                                   .arg(AppTheme::primary.name()));
    row->addWidget(b);
    return b;
  };
  connect(addButton(QStringLiteral("Cancel"), false), &QPushButton::clicked, this, &QDialog::reject);
  if (fullFrame) {
    connect(addButton(QStringLiteral("Use this photo"), false), &QPushButton::clicked, this, [this] {
      // Undoes whatever was dragged, so that crop() reports the frame as unchanged.
      view_->setCrop(full_);
      accept();
    });
  }
  connect(addButton(QStringLiteral("Crop"), true), &QPushButton::clicked, this, &QDialog::accept);
  row->addStretch(1);
  column->addLayout(row);
  if (parentWidget()) parentWidget()->installEventFilter(this);
}

QPushButton* ImageCropDialog::button(const QString& text) const { return findChild<QPushButton*>(text); }

// Leaves 20 pixels on each side and stops at 900x720: a 1000x700 host gives 900x660 at offset (50,
// 20). A top-level dialog needs that offset in screen coordinates, an embedded one relative to its
// parent.
void ImageCropDialog::place() {
  QWidget* host = parentWidget();
  if (!host) return;
  const QSize size(std::min(host->width() - 40, 900), std::min(host->height() - 40, 720));
  const QPoint origin = isWindow() ? host->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
  setGeometry(origin.x() + (host->width() - size.width()) / 2, origin.y() + (host->height() - size.height()) / 2,
              size.width(), size.height());
}

void ImageCropDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  place();
}

bool ImageCropDialog::eventFilter(QObject* watched, QEvent* event) {
  // The host's resize is observed, not consumed, so its own handling still runs.
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QDialog::eventFilter(watched, event);
}

// Gives nothing when the owner is gone or hidden, the picture is unreadable, the user cancels or
// the file cannot be written.
QCoro::Task<std::optional<CropOutcome>> ImageCropDialog::crop(QWidget* owner, QString file, bool fullFrame) {
  const QImage picture = readPicture(file);
  QPointer<QWidget> alive(owner);
  if (!alive || !alive->isVisible()) co_return std::nullopt;
  if (picture.isNull()) {
    SnackBar::show(alive, QStringLiteral("This picture cannot be read."), 4000);
    co_return std::nullopt;
  }
  // The dialog belongs to the owner's window and can be destroyed with it during the await; both
  // guarded pointers are checked again afterwards.
  QPointer<ImageCropDialog> dialog = new ImageCropDialog(picture, fullFrame, alive);
  const int result = co_await showDialog(dialog);
  if (!dialog) co_return std::nullopt;
  // The choice is read before the dialog is released. It is in fractions, so it applies directly
  // to the full-size picture kept here.
  const CropRect chosen = dialog->view()->crop();
  const bool unchanged = sameCropRect(chosen, dialog->fullRect());
  dialog->deleteLater();
  if (!alive || result != QDialog::Accepted) co_return std::nullopt;
  const std::optional<QString> written = writeCroppedImage(cropToPng(picture, chosen));
  if (!written) co_return std::nullopt;
  co_return CropOutcome{*written, unchanged};
}
