#pragma once
#include <QCoroTask>
#include <QDialog>
#include <QImage>
#include <optional>

#include "features/product/service/product_image_tools.h"

class QPushButton;

// The picture with a 4:3 crop frame that the user moves (drag inside) and resizes (drag a
// corner); the frame never leaves the picture and keeps its shape.
class CropView : public QWidget {
  Q_OBJECT
 public:
  CropView(QImage picture, CropRect start, QWidget* parent = nullptr);
  const CropRect& crop() const { return crop_; }
  void setCrop(const CropRect& crop);
  // Where the picture is drawn, in widget coordinates.
  QRectF pictureArea() const;
  // The frame in widget coordinates.
  QRectF frameArea() const;
  QSize sizeHint() const override { return {640, 480}; }

 Q_SIGNALS:
  void cropChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  enum class Drag { none, move, resize };
  // The frame in picture pixels, and back.
  QRectF framePixels() const;
  void setFramePixels(const QRectF& pixels);
  QPointF toPicture(QPointF widgetPoint) const;

  QImage picture_;
  CropRect crop_;
  Drag drag_ = Drag::none;
  QPointF grab_;       // picture point where a move started
  QRectF startFrame_;  // frame in picture pixels when the drag started
  QPointF anchor_;     // the fixed corner of a resize, in picture pixels
};

// The crop dialog: the picture with its frame and the buttons "Cancel", "Use this photo" (for a
// library photo) and "Crop".
class ImageCropDialog : public QDialog {
  Q_OBJECT
 public:
  ImageCropDialog(QImage picture, bool fullFrame, QWidget* parent);
  CropView* view() const { return view_; }
  // The largest 4:3 rectangle of the picture, which "Use this photo" goes back to.
  const CropRect& fullRect() const { return full_; }
  QPushButton* button(const QString& text) const;

  // Reads `file` (at most as large as an upload) and lets the user crop it; writes the accepted
  // crop as a PNG in the temporary folder. None when cancelled, when the picture cannot be
  // decoded (a snack bar on `owner` says so) or encoded, or when `owner` is no longer shown.
  static QCoro::Task<std::optional<CropOutcome>> crop(QWidget* owner, QString file, bool fullFrame);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  CropView* view_;
  CropRect full_;
};
