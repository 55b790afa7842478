/*
 * Shows photos as square tiles in a list view, or a line of text when there are none. PhotoGrid
 * hands the photos to PhotoGridModel and works out the cell size from its width, and PhotoTile
 * paints each cell from the model's roles. Asking for an image role starts that image's load; when
 * the load ends, the model reports the rows changed and they are painted again with the result.
 */
#include "features/photo_Library/screen/photo_grid.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "core/bloc.h"
#include "features/photo_Library/service/photo_cache.h"
#include "features/product/screen/product_image_icons.h"
#include "style/app_theme.h"
#include "utils/picture_reader.h"

namespace {
constexpr int kTitleHeight = 22;
constexpr int kCornerRadius = 6;
const QColor kTileGrey(0xEE, 0xEF, 0xEC);
const QColor kTileBorder(0xDD, 0xDF, 0xDA);
}  // namespace

PhotoGridModel::PhotoGridModel(QObject* parent) : QAbstractListModel(parent) {}

// The images stay when the photos change, so a file name that comes back in a new search is not
// loaded again.
void PhotoGridModel::setPhotos(std::vector<Photo> photos) {
  beginResetModel();
  photos_ = std::move(photos);
  endResetModel();
}

// A list has no child rows, so a valid parent has none.
int PhotoGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(photos_.size()); }

PhotoGridModel::ImageState PhotoGridModel::imageState(const QString& fileName) const {
  const auto it = images_.constFind(fileName);
  // A file name not asked for yet counts as loading.
  return it == images_.constEnd() ? ImageState::loading : it->state;
}

QVariant PhotoGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(photos_.size())) return {};
  const Photo& photo = photos_[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return photo.title.isEmpty() ? QStringLiteral(" ") : photo.title;
    case Qt::DecorationRole: {
      // Both image roles call fetch(), so the order in which the delegate asks does not matter:
      // the second finds the entry of the first.
      fetch(photo.fileName);
      return images_.value(photo.fileName).pixmap;
    }
    case kImageStateRole:
      fetch(photo.fileName);
      return int(imageState(photo.fileName));
    case kSelectedRole:
      return selectedId_ && *selectedId_ == photo.id;
    default:
      return {};
  }
}

// Only tiles that are drawn ask for their image, so a long catalogue downloads what is seen.
void PhotoGridModel::fetch(const QString& fileName) const {
  if (images_.contains(fileName)) return;
  // The entry goes in before the load starts, so repaints during the load do not start another.
  // While it is there, a missing or broken image is not tried again either.
  images_.insert(fileName, Image{});
  // data() is const by Qt's interface, but the load it starts stores an image and emits a signal,
  // hence the cast.
  StateHolder::launch(const_cast<PhotoGridModel*>(this)->load(fileName));
}

QCoro::Task<void> PhotoGridModel::load(QString fileName) {
  // The model can be destroyed while the image is fetched, so nothing of it is touched before self
  // is tested.
  QPointer<PhotoGridModel> self(this);
  const std::optional<QString> file = co_await PhotoCache::instance().ensure(PhotoSize::grid, fileName);
  if (!self) co_return;
  Image image;
  if (!file) {
    image.state = ImageState::missing;
  } else {
    // Twice the largest tile leaves enough pixels for a screen with a scale factor of 2.
    const int edge = 2 * PhotoGrid::kMaxTile;
    const QImage read = PictureReader::read(*file, QSize(edge, edge), Qt::KeepAspectRatioByExpanding);
    if (!read.isNull()) {
      image.state = ImageState::ready;
      image.pixmap = QPixmap::fromImage(read);
    } else {
      // Broken means that a file is there but no picture could be read from it; missing means that
      // the cache gave no file.
      image.state = ImageState::broken;
    }
  }
  // Stored before the signal, because the repaint it causes reads the image from here.
  images_.insert(fileName, image);
  imageArrived(fileName);
}

// Goes through all rows, because several photos can share a file name. If the list has changed
// meanwhile, there may be no match and nothing is signalled.
void PhotoGridModel::imageArrived(const QString& fileName) {
  for (size_t row = 0; row < photos_.size(); ++row) {
    if (photos_[row].fileName == fileName) Q_EMIT dataChanged(index(int(row)), index(int(row)));
  }
}

QSize PhotoTile::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The cell size set by layoutTiles() is used, so tiles follow the grid's width; the fixed size
  // serves only where there is no list view.
  if (const auto* view = qobject_cast<const QListView*>(option.widget)) return view->gridSize();
  return {PhotoGrid::kMaxTile + PhotoGrid::kGap, PhotoGrid::kMaxTile + PhotoGrid::kGap};
}

void PhotoTile::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  using State = PhotoGridModel::ImageState;
  using Icon = ProductImageIcons::Icon;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::SmoothPixmapTransform);
  const int half = PhotoGrid::kGap / 2;
  const QRectF box = QRectF(option.rect).adjusted(half, half, -half, -half);
  const bool selected = index.data(PhotoGridModel::kSelectedRole).toBool();
  QPainterPath shape;
  shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
  p->fillPath(shape, Qt::white);

  // The title strip is cut from the bottom of the box: a box 150 high leaves 128 for the picture
  // and 22 for the title. A box lower than the strip gives a height of 0, not a negative one.
  const QRectF picture(box.left(), box.top(), box.width(), std::max(0.0, box.height() - kTitleHeight));
  // A second save, so that the restore after the picture lifts the rounded clip before the title
  // and border are drawn.
  p->save();
  p->setClipPath(shape);
  const auto state = State(index.data(PhotoGridModel::kImageStateRole).toInt());
  const QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
  if (state == State::ready && !pixmap.isNull()) {
    // Cover the picture area, cutting what overflows.
    const QSizeF scaled = QSizeF(pixmap.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
    // The part of the pixmap that stays visible, in its own pixels. For a 400 x 200 pixmap in a
    // 100 x 100 area, scaled is 200 x 100, so the source starts at x = 50 * 400 / 200 = 100, y = 0
    // and is 200 x 200: the middle of the picture.
    const QRectF source((scaled.width() - picture.width()) / 2 * pixmap.width() / scaled.width(),
                        (scaled.height() - picture.height()) / 2 * pixmap.height() / scaled.height(),
                        picture.width() * pixmap.width() / scaled.width(),
                        picture.height() * pixmap.height() / scaled.height());
    p->drawPixmap(picture, pixmap, source);
  } else {
    p->fillRect(picture, kTileGrey);
    const Icon icon = state == State::missing  ? Icon::notSupported
                      : state == State::broken ? Icon::brokenImage
                                               : Icon::image;
    // Half the picture height, at most 32: a height of 128 gives 32 and a height of 40 gives 20.
    const int glyph = int(std::min(32.0, picture.height() / 2));
    const QPixmap drawn = ProductImageIcons::pixmap(icon, glyph, QColor(0x9C, 0xA3, 0xAF), p->device()->devicePixelRatioF());
    p->drawPixmap(QPointF(picture.center().x() - glyph / 2.0, picture.center().y() - glyph / 2.0), drawn);
  }
  p->restore();

  const QRectF title(box.left() + 6, picture.bottom(), box.width() - 12, kTitleHeight);
  QFont font = option.font;
  font.setPixelSize(12);
  p->setFont(font);
  p->setPen(QColor(0x1F, 0x29, 0x37));
  const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                     int(title.width()));
  p->drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text);

  if (selected) {
    // The pen is centred on its path, so insetting by half its width (1.5 for 3, 0.5 for 1) keeps
    // the line inside the box and out of the gap.
    p->setPen(QPen(AppTheme::primary, 3));
    p->drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), kCornerRadius, kCornerRadius);
  } else {
    p->setPen(QPen(kTileBorder, 1));
    p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  }
  p->restore();
}

PhotoGrid::PhotoGrid(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("photoGrid"));
  auto* column = new QVBoxLayout(this);
  // Half the gap around the view and half inside each cell make 8 pixels at the edges and between tiles.
  column->setContentsMargins(kGap / 2, kGap / 2, kGap / 2, kGap / 2);
  stack_ = new QStackedWidget(this);
  empty_ = new QLabel(QStringLiteral("No photos match. Try a different search."), stack_);
  empty_->setObjectName(QStringLiteral("photoGridEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setStyleSheet(QStringLiteral("color:#6B7280;font-size:14px;"));
  view_ = new QListView(stack_);
  view_->setObjectName(QStringLiteral("photoGridView"));
  view_->setViewMode(QListView::IconMode);
  view_->setMovement(QListView::Static);
  view_->setResizeMode(QListView::Adjust);
  view_->setWrapping(true);
  view_->setUniformItemSizes(true);
  view_->setSpacing(0);
  view_->setFrameShape(QFrame::NoFrame);
  // The view marks nothing itself; the chosen tile comes from the model's selected id through
  // kSelectedRole.
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
  view_->viewport()->setCursor(Qt::PointingHandCursor);
  // The view owns the model and the delegate, so they go with it.
  model_ = new PhotoGridModel(view_);
  view_->setModel(model_);
  view_->setItemDelegate(new PhotoTile(view_));
  // The viewport can change size without the grid doing so, for example when the scroll bar
  // appears, and resizeEvent() does not tell of that.
  view_->viewport()->installEventFilter(this);
  stack_->addWidget(empty_);
  stack_->addWidget(view_);
  column->addWidget(stack_);
  connect(view_, &QListView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && index.row() < int(model_->photos().size())) Q_EMIT photoTapped(model_->photos()[size_t(index.row())]);
  });
}

void PhotoGrid::setPhotos(std::vector<Photo> photos, std::optional<qint64> selectedId) {
  model_->setSelectedId(selectedId);
  // The page is chosen before the move below, which takes the contents out of photos.
  stack_->setCurrentWidget(photos.empty() ? static_cast<QWidget*>(empty_) : view_);
  model_->setPhotos(std::move(photos));
  layoutTiles();
}

bool PhotoGrid::showsEmptyText() const { return stack_->currentWidget() == empty_; }
QString PhotoGrid::emptyText() const { return empty_->text(); }

void PhotoGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutTiles();
}

bool PhotoGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && event->type() == QEvent::Resize) layoutTiles();
  // The resize is only watched, not consumed, so the viewport still handles it.
  return QWidget::eventFilter(watched, event);
}

void PhotoGrid::layoutTiles() {
  // The view lays its items out in its width less the room of a vertical scroll bar, shown or not.
  const int scrollbar = view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_->verticalScrollBar());
  // Measured on the view and not on its viewport, so a scroll bar that comes or goes does not
  // change the tile size. At least 1, for a view without a width yet.
  const int room = std::max(1, view_->width() - 2 * view_->frameWidth() - scrollbar);
  // Rounding up gives enough columns to keep tiles within kMaxTile. With a largest cell of, say,
  // 168, a gap of 8 and a room of 500, 2.98 becomes 3 columns, and the tile is 499 / 3 - 8 = 158.
  columns_ = std::max(1, int(std::ceil(double(room) / (kMaxTile + kGap))));
  // The view wraps a row that fills it exactly: keep a pixel spare.
  tile_ = std::max(1, (room - 1) / columns_ - kGap);
  const QSize cell(tile_ + kGap, tile_ + kGap);
  // Setting the grid size lays the view out again, which can resize the viewport and lead back
  // here, so an unchanged size is not set.
  if (view_->gridSize() != cell) view_->setGridSize(cell);
}
