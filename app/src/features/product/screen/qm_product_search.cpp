/*
 * Shows the menu items found for a query as a scrolling grid of painted tiles. A new query goes to
 * a product holder made without a category; its state changes set the scroll range again and
 * repaint the viewport. Tiles are laid out in content coordinates, so painting subtracts the
 * scroll position and hit testing adds it. A left press and release on the same tile either opens
 * the dialog or adds one item to the cart, and the resulting cart text is published the same way
 * as from the category grids.
 */
#include "features/product/screen/qm_product_search.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "core/app_scope.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/dailog_subcategory/bloc/add_to_cart_bloc.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/home/screen/register_dialogs.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/screen/product_view_stack.h"
#include "features/product/screen/qm_product_part.h"
#include "services/app_log.h"
#include "utils/responsive.h"

namespace {
constexpr int kSearchGap = 8;
constexpr int kTopPadding = 5;
}  // namespace

QmProductSearch::QmProductSearch(QString query, QWidget* parent, AppDatabase* db)
    : QAbstractScrollArea(parent),
      query_(std::move(query)),
      productBloc_(db ? new ProductBloc(std::nullopt, std::make_unique<ProductRepositoryDatabaseCache>(db), this)
                      : new ProductBloc(std::nullopt, this)),
      addToCart_(new AddToCartBloc(this)) {
  setObjectName(QStringLiteral("QmProductSearch"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  connect(productBloc_, &StateHolder::stateChanged, this, [this] {
    relayout();
    viewport()->update();
  });
  connect(addToCart_, &StateHolder::stateChanged, this, [this] {
    const auto* s = std::get_if<FetchedAddToCart>(&addToCart_->state());
    if (!s) return;
    publishQuickAdd(s->model.cart);
  });
  // The tiles are painted on the viewport, so that is the widget to update when photos arrive, not
  // the scroll area around it.
  connect(&TilePhotos::instance(), &TilePhotos::ready, viewport(), qOverload<>(&QWidget::update));
  // Comes after the connections, so a result set during this first search still reaches
  // relayout().
  search();
}

void QmProductSearch::setQuery(const QString& query) {
  // Setting the same text again starts no new search.
  if (query == query_) return;
  query_ = query;
  search();
}

void QmProductSearch::search() { productBloc_->add(SearchProductStarted{query_}); }

int QmProductSearch::columns() const {
  // The steps follow the screen's width, while the tiles divide the viewport's: a 1024-wide screen
  // gives 4 columns however narrow this widget is.
  const int W = Responsive::screenSize(this).width();
  if (W < 600) return 2;
  if (W < 900) return 3;
  if (W < 1300) return 4;
  return 5;
}

double QmProductSearch::rowHeight() const {
  const int c = columns();
  const double s = 0.005 * Responsive::screenSize(this).width();
  const double w = (viewport()->width() - (c - 1) * s) / c;
  // Tiles are sized from the width left after the gaps. On a 1000-wide screen with a viewport of
  // 815, four columns with gaps of 5 are 200 wide, so a row is 125 high.
  return w / 1.6;
}

QRectF QmProductSearch::cellRect(int index) const {
  const int c = columns();
  const double s = 0.005 * Responsive::screenSize(this).width();
  const double w = (viewport()->width() - (c - 1) * s) / c;
  const double h = rowHeight();
  // In that layout index 5 is row 1, column 1: x 205, y 130, 200 wide and 117 high, the gap below
  // left out.
  return QRectF((index % c) * (w + s), kTopPadding + (index / c) * h, w, h - kSearchGap);
}

int QmProductSearch::indexAt(const QPoint& pos) const {
  const QPoint content = pos + QPoint(0, verticalScrollBar()->value());
  const QList<ProductModel>& list = productBloc_->products();
  const int c = columns();
  const double h = rowHeight();
  // A viewport too narrow for its gaps gives a row height of zero or less, which must not reach
  // the division below.
  if (h <= 0 || content.y() < kTopPadding) return -1;
  const int row = int((content.y() - kTopPadding) / h);
  for (int col = 0; col < c; ++col) {
    const int i = row * c + col;
    if (i < list.size() && cellRect(i).contains(content)) return i;
  }
  return -1;
}

bool QmProductSearch::opensDialog(const ProductModel& p) {
  // An item sold by weight is charged for what it weighs, never for one whole unit.
  if (p.menuUnit && !p.menuUnit->isEmpty()) return true;
  return !p.productSizes.isEmpty() || !p.productAddons.isEmpty();
}

void QmProductSearch::tap(int index) {
  const QList<ProductModel>& list = productBloc_->products();
  if (index < 0 || index >= list.size()) return;
  // Copied, because `list` refers to the holder's own list, which may be replaced while the dialog
  // or the add is running.
  const ProductModel product = list[index];
  dd(QString::fromStdString(product.toEncodable().dump()));
  if (opensDialog(product)) {
    RegisterDialogs::detailProduct()(this, product, 1);
    return;
  }
  addToCart_->add(AddToCartPress{std::nullopt, product, QStringLiteral("1"), registerCartJson, {}, QString()});
}

QString QmProductSearch::noMatchText() const {
  // Empty during a fetch, so the message does not appear before the result is known; paintEvent()
  // takes an empty text to mean that there are tiles to draw.
  if (std::holds_alternative<FetchingProduct>(productBloc_->state()) || !productBloc_->products().isEmpty()) return {};
  return QStringLiteral("No menu items match \"") + query_ + QStringLiteral("\"");
}

void QmProductSearch::relayout() {
  const int n = int(productBloc_->products().size());
  // Rounds up to whole rows: 9 items in 4 columns give 3 rows. At 125 each plus the top padding
  // that is 380, so a viewport 300 high scrolls from 0 to 80.
  const int rows = (n + columns() - 1) / columns();
  const int total = kTopPadding + int(std::ceil(rows * rowHeight()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(std::max(20, int(rowHeight() / 3)));
  // The scroll bar pulls its value into the new range, so a shorter result does not leave the view
  // beyond its end.
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void QmProductSearch::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The row height follows the viewport's width, so a resize changes the scroll range even when
  // the items stay the same.
  relayout();
}

void QmProductSearch::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const QSize screen = Responsive::screenSize(this);
  const double W = screen.width(), F = Responsive::fontWidth(screen);
  if (std::holds_alternative<FetchingProduct>(productBloc_->state())) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9E, 0x9E, 0x9E));
    const QPointF c = viewport()->rect().center();
    for (int i = -1; i <= 1; ++i) p.drawEllipse(c + QPointF(i * 14, 0), 4, 4);
    return;
  }
  const QString none = noMatchText();
  if (!none.isEmpty()) {
    QFont f = p.font();
    f.setPixelSize(std::max(9, int(0.013 * F)));
    p.setFont(f);
    p.setPen(QColor(0x0D, 0x47, 0xA1));
    p.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, none);
    return;
  }
  const int top = verticalScrollBar()->value();
  // From here on the painter works in content coordinates, so cellRect() can be used as it is.
  p.translate(0, -top);
  const QList<ProductModel>& list = productBloc_->products();
  const double h = rowHeight();
  const int c = columns();
  const int firstRow = std::max(0, int((top - kTopPadding) / h));
  // The extra row covers one that is partly in view at the bottom; the check in the loop stops at
  // the end of the list.
  const int lastRow = int((top + viewport()->height()) / h) + 1;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int col = 0; col < c; ++col) {
      const int i = row * c + col;
      if (i >= list.size()) return;
      const QRectF r = cellRect(i);
      ProductViewStack::paintFrame(p, r, false);
      ProductViewStack::paint(p, r.adjusted(1, 1, -1, -1), list[i], W, F);
    }
  }
}

void QmProductSearch::mousePressEvent(QMouseEvent* event) {
  // A press with another button clears the index, so the release that follows taps nothing.
  pressIndex_ = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
}

void QmProductSearch::mouseReleaseEvent(QMouseEvent* event) {
  const int index = pressIndex_;
  pressIndex_ = -1;
  // The release is looked up afresh, so if scrolling or a new result has put a different tile
  // under the pointer, nothing is tapped.
  if (event->button() == Qt::LeftButton && index >= 0 && index == indexAt(event->position().toPoint())) tap(index);
}
