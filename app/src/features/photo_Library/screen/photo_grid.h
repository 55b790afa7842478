#pragma once
#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

#include "features/photo_Library/repository/photo_repository.h"

class QLabel;
class QStackedWidget;

// The photos of the selector with their grid-size images, fetched through the photo cache the
// first time a tile is drawn.
class PhotoGridModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class ImageState { loading, missing, broken, ready };
  static constexpr int kImageStateRole = Qt::UserRole + 1;
  static constexpr int kSelectedRole = Qt::UserRole + 2;

  explicit PhotoGridModel(QObject* parent = nullptr);
  void setPhotos(std::vector<Photo> photos);
  void setSelectedId(std::optional<qint64> id) { selectedId_ = id; }
  const std::vector<Photo>& photos() const { return photos_; }
  ImageState imageState(const QString& fileName) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Image {
    ImageState state = ImageState::loading;
    QPixmap pixmap;
  };
  void fetch(const QString& fileName) const;
  QCoro::Task<void> load(QString fileName);
  void imageArrived(const QString& fileName);

  std::vector<Photo> photos_;
  std::optional<qint64> selectedId_;
  // By file name, for the whole sheet: a photo that leaves the list and comes back is not fetched again.
  mutable QHash<QString, Image> images_;
};

// One photo of the grid: its image filling a square box with round corners (a grey box with an
// icon while it loads, when there is no file, or when the file cannot be shown), the title under
// it, and a primary-coloured border when it is the product's photo.
class PhotoTile : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Square tiles at most 160 pixels wide, 8 apart and 8 from the edges; a text when the list is empty.
class PhotoGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxTile = 160;
  static constexpr int kGap = 8;

  explicit PhotoGrid(QWidget* parent = nullptr);
  void setPhotos(std::vector<Photo> photos, std::optional<qint64> selectedId);
  QListView* view() const { return view_; }
  PhotoGridModel* model() const { return model_; }
  bool showsEmptyText() const;
  QString emptyText() const;
  int columns() const { return columns_; }
  int tileSize() const { return tile_; }

 Q_SIGNALS:
  void photoTapped(const Photo& photo);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutTiles();
  QStackedWidget* stack_;
  QLabel* empty_;
  QListView* view_;
  PhotoGridModel* model_;
  int columns_ = 1;
  int tile_ = kMaxTile;
};
