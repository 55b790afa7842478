/*
 * Paints one category's tiles and turns mouse input into taps, list scrolling or a reordering
 * drag. Nothing loads until activate() makes the holders; from then on their state changes reach
 * onProducts(), which reports a new height and repaints. Height, painting and hit testing all take
 * their numbers from gridFor(), so they agree on where a tile lies. A press on a tile becomes a
 * pan if it moves too far, a drag if it is held, and otherwise a tap on release. An item added
 * without the dialog comes back through onAdded() and goes out through publishQuickAdd().
 */
#include "features/product/screen/qm_product_part.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <cmath>

#include "core/app_scope.h"
#include "core/clock.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/dailog_subcategory/bloc/add_to_cart_bloc.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/home/screen/register_dialogs.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/screen/product_view_stack.h"
#include "services/app_log.h"
#include "utils/responsive.h"

namespace {
constexpr int kGap = 8;      // below every tile, inside its row
constexpr int kPanSlop = 10;  // a press that moves this far is a scroll, not a tap
// products() returns a reference, so the empty list it gives before activate() has to outlive the
// call.
const QList<ProductModel> kNoProducts;

}  // namespace

void publishQuickAdd(const QString& cart) {
  // The texts first: the lines' reload may finish inside add(), and the write-through into an
  // open check writes registerCartJson when it does.
  registerCartJson = cart;
  holdCartJson = cart;
  // Without a scope or one of its holders the texts are still set; just that reload is skipped.
  if (AppScope* scope = AppScope::instance()) {
    if (auto* lines = scope->read<GetCartBloc>()) lines->add(GetCartPress{cart});
    if (auto* totals = scope->read<TotalCartBloc>()) totals->add(TotalCartPress{cart});
  }
}

QmProductPart::QmProductPart(QString categoryId, QWidget* parent, AppDatabase* db)
    : QWidget(parent), categoryId_(std::move(categoryId)), db_(db), longPress_(new ClockTimer(this)) {
  setObjectName(QStringLiteral("QmProductPart"));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  longPress_->setSingleShot(true);
  connect(longPress_, &ClockTimer::timeout, this, &QmProductPart::startDrag);
  connect(&TilePhotos::instance(), &TilePhotos::ready, this, qOverload<>(&QWidget::update));
}

QmProductPart::~QmProductPart() {
  // The drag copy is a child of the window, not of this widget, so it would stay on screen if the
  // grid went away in mid-drag. The QPointer is null if the window has already deleted it.
  if (dragCopy_) delete dragCopy_;
}

void QmProductPart::activate() {
  if (productBloc_) return;
  productBloc_ = db_ ? new ProductBloc(categoryId_, std::make_unique<ProductRepositoryDatabaseCache>(db_), this)
                     : new ProductBloc(categoryId_, this);
  addToCart_ = new AddToCartBloc(this);
  // Connected before the first event is added, so a state set inside add() is not missed.
  connect(productBloc_, &StateHolder::stateChanged, this, &QmProductPart::onProducts);
  connect(addToCart_, &StateHolder::stateChanged, this, &QmProductPart::onAdded);
  productBloc_->add(FetchProductStarted{categoryId_, true});
  onProducts();
}

bool QmProductPart::isLoading() const {
  // A grid not yet activated counts as loading, which gives it the placeholder height and the
  // dots.
  return !productBloc_ || std::holds_alternative<FetchingProduct>(productBloc_->state());
}

const QList<ProductModel>& QmProductPart::products() const {
  return productBloc_ ? productBloc_->products() : kNoProducts;
}

// At 400 wide with 4 chosen, the grid drops to 3 columns with a spacing of 2, tiles (400 - 4) / 3
// = 132 wide and rows 99 high. A choice below 1 becomes 1, which keeps the division valid.
QmProductPart::Grid QmProductPart::gridFor(double width, int chosen) {
  Grid g;
  g.spacing = 0.005 * width;
  g.columns = (width < 450 && chosen >= 4) ? 3 : std::max(1, chosen);
  g.tileWidth = (width - (g.columns - 1) * g.spacing) / g.columns;
  g.rowHeight = std::max(84.0, 0.75 * g.tileWidth);
  return g;
}

int QmProductPart::heightFor(int width) const {
  if (isLoading()) return std::max(kLoadingHeight, placeholderHeight_);
  const Grid g = gridFor(width, ProductGridPrefs::columns());
  // Rounds up to whole rows: 7 items in 3 columns give (7 + 2) / 3 = 3 rows. An empty category
  // gets height 0.
  const int rows = int((products().size() + g.columns - 1) / g.columns);
  return int(std::ceil(rows * g.rowHeight));
}

QRectF QmProductPart::tileRect(int index) const {
  const Grid g = gridFor(width(), ProductGridPrefs::columns());
  const int row = index / g.columns, col = index % g.columns;
  // In the 400-wide grid of 3 columns, index 4 is row 1, column 1: x 134, y 99, 132 wide and 91
  // high.
  return QRectF(col * (g.tileWidth + g.spacing), row * g.rowHeight, g.tileWidth, g.rowHeight - kGap);
}

int QmProductPart::indexAt(const QPoint& pos) const {
  // int() rounds toward zero, so without this check a point just left of or above the grid would
  // land in column or row 0.
  if (isLoading() || pos.x() < 0 || pos.y() < 0) return -1;
  const Grid g = gridFor(width(), ProductGridPrefs::columns());
  const int row = int(pos.y() / g.rowHeight);
  const int col = int(pos.x() / (g.tileWidth + g.spacing));
  // A column past the last would otherwise count as the first tile of the next row.
  if (col >= g.columns) return -1;
  const int index = row * g.columns + col;
  if (index >= products().size()) return -1;
  // The divisions above find the cell including its gaps; this test turns a point in a gap into
  // -1.
  return tileRect(index).contains(pos) ? index : -1;
}

bool QmProductPart::opensDialog(const ProductModel& p) {
  if (p.menuSplInstruction.value_or(QString()).trimmed().toLower() == QLatin1String("yes")) return true;
  if (!p.productSizes.isEmpty()) return true;
  if (p.menuUnit && !p.menuUnit->isEmpty()) return true;
  return !p.productAddons.isEmpty();
}

void QmProductPart::tap(int index) {
  if (index < 0 || index >= products().size()) return;
  // A copy, so the product stays valid if the list is replaced while the dialog or the add is
  // running.
  const ProductModel product = products()[index];
  dd(QString::fromStdString(product.toEncodable().dump()));
  if (opensDialog(product)) {
    RegisterDialogs::detailProduct()(this, product, 1);
    return;
  }
  addToCart_->add(AddToCartPress{std::nullopt, product, QStringLiteral("1"), registerCartJson, {}, QString()});
}

void QmProductPart::onAdded() {
  if (const auto* s = std::get_if<FetchedAddToCart>(&addToCart_->state())) publishQuickAdd(s->model.cart);
}

void QmProductPart::onProducts() {
  // A list that changed under a drag ends the drag: its indexes no longer hold.
  if (draggingIndex_) endDrag(false);
  Q_EMIT contentChanged();
  update();
}

void QmProductPart::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (isLoading()) {
    // A small spinner of three dots in the middle.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9E, 0x9E, 0x9E));
    const QPointF c = rect().center();
    for (int i = -1; i <= 1; ++i) p.drawEllipse(c + QPointF(i * 14, 0), 4, 4);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  const Grid g = gridFor(width(), ProductGridPrefs::columns());
  const QSize screen = Responsive::screenSize(this);
  const double W = screen.width(), F = Responsive::fontWidth(screen);
  const QRect exposed = event->rect();
  // Only rows touching the exposed area are visited: with rows 99 high, an area from 300 to 499
  // needs rows 3 to 5.
  const int firstRow = std::max(0, int(exposed.top() / g.rowHeight));
  const int lastRow = int(exposed.bottom() / g.rowHeight);
  const QList<ProductModel>& list = products();
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int col = 0; col < g.columns; ++col) {
      const int i = row * g.columns + col;
      if (i >= list.size()) return;
      const QRectF r = tileRect(i);
      const bool dragged = draggingIndex_ == i;
      const bool target = hoverIndex_ == i && !dragged;
      ProductViewStack::paintFrame(p, r, target);
      // paintFrame() sets its own opacity, so only the contents of the dragged tile fade. Without
      // the reset to 1.0 below, the contents of the tiles after it would fade too.
      if (dragged) p.setOpacity(0.3);
      ProductViewStack::paint(p, r.adjusted(1, 1, -1, -1), list[i], W, F);
      p.setOpacity(1.0);
    }
  }
}

void QmProductPart::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressIndex_ = indexAt(event->position().toPoint());
  // Global positions, because the grid itself moves as the list scrolls and local ones would shift
  // with it.
  pressPos_ = lastPanPos_ = event->globalPosition().toPoint();
  panning_ = false;
  // A press in a gap starts no long press, but it can still pan.
  if (pressIndex_ >= 0) longPress_->start(kLongPressMs);
  event->accept();
}

void QmProductPart::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (draggingIndex_) {
    if (dragCopy_) dragCopy_->move(dragCopy_->parentWidget()->mapFromGlobal(global) - grabOffset_);
    updateHover(global);
    return;
  }
  if (!(event->buttons() & Qt::LeftButton)) return;
  // The distance is the sum of both axes, so 6 across and 5 down is already a pan. Stopping the
  // timer keeps a scroll from turning into a drag.
  if (!panning_ && (global - pressPos_).manhattanLength() > kPanSlop) {
    panning_ = true;
    longPress_->stop();
  }
  if (panning_) {
    // Moving up from y 500 to 480 sends +20. Each step counts from the last one, and the first
    // includes the distance moved before the pan began.
    Q_EMIT panned(lastPanPos_.y() - global.y());
    lastPanPos_ = global;
  }
}

void QmProductPart::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  longPress_->stop();
  if (draggingIndex_) {
    // Takes the target from the release point itself, which may differ from that of the last move
    // event.
    updateHover(event->globalPosition().toPoint());
    endDrag(true);
    return;
  }
  const int index = pressIndex_;
  pressIndex_ = -1;
  if (panning_) {
    panning_ = false;
    return;
  }
  if (index >= 0 && index == indexAt(event->position().toPoint())) tap(index);
}

void QmProductPart::startDrag() {
  // The list may have become shorter while the tile was held, so the index is checked again.
  if (pressIndex_ < 0 || pressIndex_ >= products().size()) return;
  draggingIndex_ = pressIndex_;
  hoverIndex_.reset();
  // The copy under the finger: the tile, raised, anchored where it was taken.
  const QRectF r = tileRect(*draggingIndex_);
  // The 8 extra pixels make room for the shadow, which is drawn 4 right and 6 down.
  QPixmap pm(r.size().toSize() + QSize(8, 8));
  pm.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the pixmap is handed to the label.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(QRectF(4, 6, r.width(), r.height()), 7, 7);
    const QRectF at(2, 2, r.width(), r.height());
    ProductViewStack::paintFrame(p, at, false);
    const QSize screen = Responsive::screenSize(this);
    ProductViewStack::paint(p, at.adjusted(1, 1, -1, -1), products()[*draggingIndex_], screen.width(),
                            Responsive::fontWidth(screen));
  }
  QWidget* host = window();
  // As a child of the window the copy is not clipped at the grid's edges.
  dragCopy_ = new QLabel(host);
  dragCopy_->setObjectName(QStringLiteral("DraggedTile"));
  dragCopy_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dragCopy_->setPixmap(pm);
  dragCopy_->resize(pm.size());
  const QPoint globalTile = mapToGlobal(r.topLeft().toPoint());
  // Where in the tile it was grabbed; each move subtracts this so the copy keeps its place under
  // the pointer.
  grabOffset_ = pressPos_ - globalTile;
  dragCopy_->move(host->mapFromGlobal(globalTile));
  dragCopy_->show();
  dragCopy_->raise();
  update();
}

void QmProductPart::updateHover(const QPoint& globalPos) {
  if (!draggingIndex_) return;
  // Only tiles of this grid take the drop; the dragged tile refuses itself.
  const QPoint local = mapFromGlobal(globalPos);
  const int index = rect().contains(local) ? indexAt(local) : -1;
  const std::optional<int> next = (index >= 0 && index != *draggingIndex_) ? std::optional<int>(index) : std::nullopt;
  if (next != hoverIndex_) {
    hoverIndex_ = next;
    update();
  }
}

void QmProductPart::endDrag(bool drop) {
  // Saved and cleared before the reorder is sent: add() may change the list at once, and
  // onProducts() would then see a drag still under way and end it a second time.
  const std::optional<int> from = draggingIndex_, to = hoverIndex_;
  draggingIndex_.reset();
  hoverIndex_.reset();
  // If a list change cut the drag short, the later release finds no pressed tile and does not
  // count as a tap.
  pressIndex_ = -1;
  if (dragCopy_) dragCopy_->deleteLater();
  dragCopy_ = nullptr;
  update();
  // Both are positions in products(): dropping the first tile on the fifth sends 0 and 4. Without
  // a target nothing is sent.
  if (drop && from && to && productBloc_) productBloc_->add(ReorderProductEvent{*from, *to});
}
