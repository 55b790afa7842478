/*
 * Shows products grouped under foldable categories with a search box, and beside it or above it in
 * a pushed page the product editor. Category and product blocs deliver state changes; the list
 * turns them into flat header, loading and product rows, which the model holds and the delegate
 * paints. Mouse events on the view's viewport are read by hand to give taps, folds and a leftward
 * swipe that deletes. A chosen product travels through the onSelected callback to the screen,
 * which hands it back to the list for the highlight and on to the editor. The outbox adds notes
 * for waiting deletes and refused changes.
 */
#include "features/product/screen/product_list_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_scope.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/category/bloc/category_bloc.h"
#include "features/order/screen/order_part.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/bloc/product_list_bloc.h"
#include "features/product/screen/add_new_product_page.h"
#include "features/product/screen/product_editor_widgets.h"
#include "features/staff/screen/staff_widgets.h"
#include "services/db_helper.h"
#include "services/sync_engine.h"
#include "style/component.h"
#include "tables/product_sync_table.h"
#include "utils/responsive.h"

namespace {

// The model's size hint role and the delegate's sizeHint both use these heights, so they must stay
// shared or the two would disagree.
constexpr int kHeaderHeight = 44;
constexpr int kRowHeight = 48;
const QColor kSelected = QColor::fromRgba(0xFF0C2654);

// Reads both sets one after the other and applies them together, so a failure in either read
// leaves the marks already shown untouched. The list can be destroyed during a wait, hence the
// check of the guarded pointer before apply.
QCoro::Task<void> readOutboxMarks(QPointer<CategoryProductList> list,
                                  std::function<void(QSet<qint64>, QHash<qint64, QString>)> apply) {
  try {
    QCoro::Task<QSet<qint64>> read = ProductOutbox::waitingDeletes(DbHelper::instance().database());
    const QSet<qint64> ids = co_await std::move(read);
    QCoro::Task<QHash<qint64, QString>> readRefused = ProductOutbox::refusedChanges(DbHelper::instance().database());
    const QHash<qint64, QString> refused = co_await std::move(readRefused);
    if (list) apply(ids, refused);
  } catch (const std::exception& e) {
    dd(QStringLiteral("waiting and refused product changes not read: ") + QString::fromUtf8(e.what()));
  }
}

// A 30 by 30 picture of a product's thumbnail file; an error mark when it cannot be shown.
QPixmap thumbnail(const QString& path) {
  // The path alone is the key, so the picture, or the error mark for a file that did not load, is
  // reused for that path until the pixmap cache drops it. This keeps file reading out of repeated
  // paints.
  const QString key = QStringLiteral("product-thumb:") + path;
  QPixmap pm;
  if (QPixmapCache::find(key, &pm)) return pm;
  QImage image(path);
  if (!image.isNull()) {
    // The shorter side becomes 60 pixels, and the device pixel ratio of 2 makes those count as 30
    // units, which keeps the picture sharp on dense screens.
    pm = QPixmap::fromImage(image.scaled(60, 60, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    pm.setDevicePixelRatio(2);
  } else {
    pm = StaffUi::pixmap(StaffUi::Glyph::error, QColor(0xBD, 0xBD, 0xBD), 30);
  }
  QPixmapCache::insert(key, pm);
  return pm;
}

}  // namespace

// ---- model -----------------------------------------------------------------------------------

QVariant CategoryProductModel::data(const QModelIndex& index, int role) const {
  const Row* row = rowAt(index.row());
  if (!row) return {};
  if (role == Qt::DisplayRole) return row->title;
  if (role == Qt::SizeHintRole) return QSize(0, row->kind == Kind::header ? kHeaderHeight : kRowHeight);
  // A tooltip exists just for a product row that has a note; an invalid variant makes the view
  // show none.
  if (role == Qt::ToolTipRole && row->product) {
    const QString note = noteOf(row->product->id);
    return note.isEmpty() ? QVariant() : QVariant(note);
  }
  return {};
}

// Replaces the whole set of notes, so a product missing from the new one loses its mark. With no
// rows the signal is skipped, because the last index would be row -1.
void CategoryProductModel::setNotes(QHash<qint64, QString> notes) {
  notes_ = std::move(notes);
  if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

// Product rows hold raw pointers into the lists, so both must be replaced within the same reset.
// Moving the vectors keeps the product buffers where they are, and the pointers stay valid.
void CategoryProductModel::setRows(std::vector<Row> rows, std::vector<QList<ProductModel>> lists) {
  beginResetModel();
  rows_ = std::move(rows);
  lists_ = std::move(lists);
  endResetModel();
}

// ---- delegate --------------------------------------------------------------------------------

class CategoryProductDelegate : public QStyledItemDelegate {
 public:
  explicit CategoryProductDelegate(CategoryProductList* list) : QStyledItemDelegate(list), list_(list) {}

  // Overriding this bypasses the default delegate, which would have asked the model for its size
  // hint role.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const auto* row = list_->model()->rowAt(index.row());
    return QSize(0, row && row->kind == CategoryProductModel::Kind::header ? kHeaderHeight : kRowHeight);
  }

  // Draws the row entirely by itself. Swipe and highlight are read live from the list and are not
  // model data, so a change to them needs a viewport update to become visible.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* row = list_->model()->rowAt(index.row());
    if (!row) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QRect r = option.rect;
    QFont f = option.font;
    switch (row->kind) {
      case CategoryProductModel::Kind::header: {
        p->fillRect(r, QColor(0xEE, 0xEE, 0xEE));
        p->setPen(QColor(0xE0, 0xE0, 0xE0));
        p->drawLine(r.bottomLeft(), r.bottomRight());
        const QString count = QString::number(row->count);
        f.setPixelSize(14);
        // Measured before the font turns bold, because the count is drawn in the normal weight.
        const QFontMetrics cm(f);
        const int arrowX = r.right() - 24;
        const int countW = cm.horizontalAdvance(count) + 12;
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::black);
        // For a row from 0 to 299 and a count 8 wide, arrowX is 275 and countW 20. The name then
        // takes 235 units from 12, ending at 247, and the count starts at 251, so a long name is
        // elided before it reaches the count.
        const QRect nameRect(r.left() + 12, r.top(), arrowX - countW - r.left() - 20, r.height());
        p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(row->title, Qt::ElideRight, nameRect.width()));
        f.setBold(false);
        p->setFont(f);
        p->setPen(QColor(0x61, 0x61, 0x61));
        p->drawText(QRect(arrowX - countW - 4, r.top(), countW, r.height()), Qt::AlignVCenter | Qt::AlignRight, count);
        // up while open, down while folded
        const QPointF c(arrowX + 8, r.center().y() + 0.5);
        QPolygonF arrow = row->open ? QPolygonF({c + QPointF(-5, 3), c + QPointF(0, -3), c + QPointF(5, 3)})
                                    : QPolygonF({c + QPointF(-5, -3), c + QPointF(0, 3), c + QPointF(5, -3)});
        p->setPen(QPen(QColor(0x42, 0x42, 0x42), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPolyline(arrow);
        break;
      }
      case CategoryProductModel::Kind::loading: {
        f.setPixelSize(13);
        p->setFont(f);
        p->setPen(QColor(0x9E, 0x9E, 0x9E));
        p->drawText(r, Qt::AlignCenter, QStringLiteral("Loading…"));
        break;
      }
      case CategoryProductModel::Kind::product: {
        const ProductModel& product = *row->product;
        const bool swiped = list_->swiping_ && list_->swipeRow_ == index.row() && list_->swipeOffset_ > 0;
        if (swiped) {
          p->fillRect(r, QColor(0xE0, 0x00, 0x25));
          const QIcon trash = ProductEditorUi::markIcon(ProductEditorUi::Mark::trash, Qt::white, 22);
          trash.paint(p, QRect(r.right() - 40, r.center().y() - 11, 22, 22));
          // The red ground and bin were painted at the row's true place. Shifting the rectangle
          // now moves everything drawn below to the left and uncovers them at the right edge.
          r.translate(-list_->swipeOffset_, 0);
        }
        // The highlight follows the product's value and not a row number, so it can move with the
        // product when rows are rebuilt.
        const bool selected = list_->selected_ && *list_->selected_ == product;
        p->fillRect(r, selected ? kSelected : QColor(Qt::white));
        p->setPen(QColor(0xEE, 0xEE, 0xEE));
        p->drawLine(r.bottomLeft(), r.bottomRight());
        const QRect thumb(r.left() + 12, r.center().y() - 15, 30, 30);
        p->drawPixmap(thumb, thumbnail(product.menuPhotoThumb.value_or(QString())));
        f.setPixelSize(14);
        p->setFont(f);
        const int textLeft = thumb.right() + 10;
        const QString note = list_->model()->noteOf(product.id);
        const bool noted = !note.isEmpty();
        QRect text(textLeft, r.top(), r.right() - textLeft - 8, r.height());
        // In a row 48 high the title gets the top 30 units and sits at their bottom; the note
        // starts at 29 and has 18 units. Without a note the title is centred in the full height.
        if (noted) text.setHeight(r.height() / 2 + 6);
        p->setPen(selected ? Qt::white : Qt::black);
        p->drawText(text, (noted ? Qt::AlignBottom : Qt::AlignVCenter) | Qt::AlignLeft,
                    QFontMetrics(f).elidedText(product.menuName, Qt::ElideRight, text.width()));
        if (noted) {
          f.setPixelSize(11);
          p->setFont(f);
          p->setPen(selected ? QColor(255, 255, 255, 200) : QColor(0xC6, 0x28, 0x28));
          p->drawText(QRect(textLeft, r.center().y() + 6, text.width(), r.height() / 2 - 6), Qt::AlignTop | Qt::AlignLeft,
                      QFontMetrics(f).elidedText(note, Qt::ElideRight, text.width()));
        }
        break;
      }
    }
    p->restore();
  }

 private:
  CategoryProductList* list_;
};

// ---- list ------------------------------------------------------------------------------------

CategoryProductList::CategoryProductList(Selected onSelected, std::optional<ProductModel> selected, QWidget* parent)
    : QWidget(parent), onSelected_(std::move(onSelected)), selected_(std::move(selected)) {
  // Builds the widgets first, since the handlers connected further down, and the closing
  // onCategories call, use the view, model and loading page.
  setObjectName(QStringLiteral("CategoryProductList"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* searchRow = new QWidget(this);
  auto* searchLine = new QHBoxLayout(searchRow);
  searchLine->setContentsMargins(8, 8, 8, 8);
  search_ = new QLineEdit(searchRow);
  search_->setObjectName(QStringLiteral("searchProducts"));
  search_->setPlaceholderText(QStringLiteral("Search products"));
  search_->setMinimumHeight(40);
  search_->addAction(ProductEditorUi::markIcon(ProductEditorUi::Mark::search, QColor(0x75, 0x75, 0x75), 18), QLineEdit::LeadingPosition);
  search_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #BDBDBD; border-radius: 6px; padding: 4px 8px; }"));
  // The button is a child of the search field and in no layout; eventFilter places it whenever the
  // field is resized.
  clear_ = new QToolButton(search_);
  clear_->setObjectName(QStringLiteral("clearSearch"));
  clear_->setToolTip(QStringLiteral("Clear search"));
  clear_->setIcon(ProductEditorUi::markIcon(ProductEditorUi::Mark::close, QColor(0x61, 0x61, 0x61), 18));
  clear_->setAutoRaise(true);
  clear_->setCursor(Qt::ArrowCursor);
  clear_->hide();
  searchLine->addWidget(search_);
  column->addWidget(searchRow);
  loading_ = StaffUi::loadingPage(this);
  column->addWidget(loading_, 1);
  model_ = new CategoryProductModel(this);
  view_ = new QListView(this);
  view_->setObjectName(QStringLiteral("productRows"));
  view_->setModel(model_);
  view_->setItemDelegate(new CategoryProductDelegate(this));
  // Headers and products differ in height, so the view must ask for each size and not reuse the
  // first one.
  view_->setUniformItemSizes(false);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setFrameShape(QFrame::NoFrame);
  // The view keeps no selection of its own; the delegate paints the highlight from selected_.
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setMouseTracking(true);
  view_->setStyleSheet(StaffUi::sheet());
  // An item view receives its mouse events on the viewport, so a filter on the view itself would
  // miss taps and swipes.
  view_->viewport()->installEventFilter(this);
  column->addWidget(view_, 1);

  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Trimmed and lower-cased before comparing, so going from "cola" to "Cola " counts as the same
    // search and keeps its folded categories.
    const QString next = text.trimmed().toLower();
    clear_->setVisible(!next.isEmpty());
    if (next != query_) collapsedInSearch_.clear();  // a new search opens every matching category
    query_ = next;
    rebuild();
  });
  connect(clear_, &QToolButton::clicked, this, [this] { search_->clear(); });
  search_->installEventFilter(this);

  if (AppScope* scope = AppScope::instance()) {
    categories_ = scope->read<CategoryBloc>();
    productList_ = scope->read<ProductListBloc>();
  }
  if (categories_) {
    // Connected before the fetch is requested, so that a state change it causes at once is not
    // missed.
    connect(categories_, &StateHolder::stateChanged, this, &CategoryProductList::onCategories);
    categories_->add(FetchCategoryStarted{QString(), QString(), true});
  }
  if (productList_) connect(productList_, &StateHolder::stateChanged, this, &CategoryProductList::onProductListChanged);
  // a delete that waited is gone once the sync engine has sent it; a refused change says so
  connect(&SyncEngine::instance().productOutbox(), &ProductOutbox::runFinished, this, [this](const ProductOutbox::RunResult& r) {
    // A run that neither sent nor had a change refused leaves nothing to refresh.
    if (r.synced == 0 && r.rejected == 0) return;
    // The handler takes just the two totals from the result, not which category was touched, so
    // the fetch is repeated for every bloc held.
    for (auto& [id, bloc] : blocs_) bloc->add(FetchProductStarted{QString::number(id), true});
    reloadOutboxMarks();
  });
  reloadOutboxMarks();
  // The categories may have been fetched before this list existed. Reading the present state here
  // avoids waiting for a change that might not come.
  onCategories();
}

CategoryProductList::~CategoryProductList() {
  // The list owns the blocs that takeBloc creates, so they are deleted here.
  for (auto& [id, bloc] : blocs_) delete bloc;
  blocs_.clear();
}

// A lookup that never creates: null means no bloc has been taken for the category.
ProductBloc* CategoryProductList::blocFor(qint64 categoryId) const {
  const auto it = blocs_.find(categoryId);
  return it == blocs_.end() ? nullptr : it->second;
}

// Returns the category's one bloc, creating it on first use. It is stored and connected before its
// first fetch is added, so early results still reach the list. State changes go to scheduleRebuild
// because many blocs may report close together.
ProductBloc* CategoryProductList::takeBloc(qint64 categoryId) {
  if (ProductBloc* bloc = blocFor(categoryId)) return bloc;
  auto* bloc = new ProductBloc(std::nullopt);
  blocs_[categoryId] = bloc;
  connect(bloc, &StateHolder::stateChanged, this, &CategoryProductList::scheduleRebuild);
  connect(bloc, &ProductBloc::deleteSettled, this,
          [this, bloc](const QString& id, ProductBloc::DeleteOutcome outcome, const QString& message) {
            onDeleteSettled(bloc, id, int(outcome), message);
          });
  bloc->add(FetchProductStarted{QString::number(categoryId), true});
  return bloc;
}

// Any state other than a completed fetch shows the loading page in place of the rows. Blocs are
// taken before the rebuild, which skips a category that has none.
void CategoryProductList::onCategories() {
  const bool fetched = categories_ && std::holds_alternative<FetchedCategory>(categories_->state());
  loading_->setVisible(!fetched);
  view_->setVisible(fetched);
  if (fetched)
    for (const CategoryModel& c : categories_->categories()) takeBloc(c.maincateId);
  rebuild();
}

// Reacts to an updated product by fetching its category again and passing the product to
// onSelected_, the same path a tap takes. Updates without a product are ignored.
void CategoryProductList::onProductListChanged() {
  if (!productList_) return;
  const auto* updated = std::get_if<ProductListUpdated>(&productList_->state());
  if (!updated || !updated->product) return;
  ProductBloc* bloc = blocFor(updated->product->maincateid);
  if (!bloc) return;  // a category this list has not built: nothing to refresh or select
  bloc->add(FetchProductStarted{QString::number(updated->product->maincateid), false});
  if (onSelected_) onSelected_(*updated->product);
}

// Changes the highlight without calling onSelected_, so the screen can call it while handling a
// selection and not start another one.
void CategoryProductList::setSelected(std::optional<ProductModel> selected) {
  selected_ = std::move(selected);
  view_->viewport()->update();
}

void CategoryProductList::scheduleRebuild() {
  // the categories' lists arrive one after another: the rows are made once for all of them
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // A zero timer runs once control is back in the event loop, after the state changes already
  // being handled. If rebuild was called directly in the meantime it has cleared the flag, and the
  // timer does nothing.
  QTimer::singleShot(0, this, [this] {
    if (rebuildPending_) rebuild();
  });
}

// Folds made during a search are kept apart from the normal ones, so clearing the search brings
// back the folds the user had before.
void CategoryProductList::toggle(qint64 categoryId) {
  QSet<qint64>& set = query_.isEmpty() ? collapsed_ : collapsedInSearch_;
  if (set.contains(categoryId)) set.remove(categoryId);
  else set.insert(categoryId);
  rebuild();
}

// Makes all rows anew from the category and product blocs, the query and the folded sets. Until
// the categories are fetched the result is an empty list. Clearing the flag first cancels the work
// of a scheduled rebuild.
void CategoryProductList::rebuild() {
  rebuildPending_ = false;
  std::vector<CategoryProductModel::Row> rows;
  std::vector<QList<ProductModel>> lists;  // shared copies: the rows point into them
  if (categories_ && std::holds_alternative<FetchedCategory>(categories_->state())) {
    QList<CategoryModel> sorted = categories_->categories();
    // Ignores letter case, and the stable sort leaves categories with equal names in the order the
    // bloc gave them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const CategoryModel& a, const CategoryModel& b) {
      return a.maincatename.toLower() < b.maincatename.toLower();
    });
    const QSet<qint64>& collapsed = query_.isEmpty() ? collapsed_ : collapsedInSearch_;
    for (const CategoryModel& c : sorted) {
      ProductBloc* bloc = blocFor(c.maincateId);
      if (!bloc) continue;
      // A category being fetched again while it still holds products keeps showing them; the
      // loading row appears just for one with nothing to show yet.
      const bool loading = std::holds_alternative<FetchingProduct>(bloc->state()) && bloc->products().isEmpty();
      std::vector<const ProductModel*> shown;
      // The copy shares its buffer with the bloc and keeps the products alive after the bloc moves
      // on to a new list. Pointers lead into that buffer, so they survive growth of the outer
      // vector; std::as_const below avoids a needless deep copy.
      lists.push_back(bloc->products());
      if (!loading) {
        for (const ProductModel& p : std::as_const(lists.back()))
          if (query_.isEmpty() || p.menuName.toLower().contains(query_)) shown.push_back(&p);
        // Without a search an empty category still gets its header, with a count of 0.
        if (!query_.isEmpty() && shown.empty()) continue;  // no match: the section is not shown
      }
      const bool open = !collapsed.contains(c.maincateId);
      // The count is of the products shown: a category of 12 with 3 matches reads 3 during the
      // search. A folded category keeps its header and count but adds no further rows.
      rows.push_back({CategoryProductModel::Kind::header, c.maincateId, c.maincatename, int(shown.size()), open, nullptr});
      if (!open) continue;
      if (loading) {
        rows.push_back({CategoryProductModel::Kind::loading, c.maincateId, QString(), 0, true, nullptr});
        continue;
      }
      for (const ProductModel* p : shown)
        rows.push_back({CategoryProductModel::Kind::product, c.maincateId, p->menuName, 0, true, p});
    }
  }
  // Resetting the model can send the view back to the top, so the position is saved and put back.
  // The scroll bar limits the value to its range if the new list is shorter.
  const int scroll = view_->verticalScrollBar() ? view_->verticalScrollBar()->value() : 0;
  model_->setRows(std::move(rows), std::move(lists));
  view_->verticalScrollBar()->setValue(scroll);
}

// Searches the rows as built, so a product in a folded category or outside the search gives -1
// even though its bloc holds it.
int CategoryProductList::rowOfProduct(qint64 productId) const {
  for (int i = 0; i < model_->rowCount(); ++i) {
    const auto* row = model_->rowAt(i);
    if (row->kind == CategoryProductModel::Kind::product && row->product->id == productId) return i;
  }
  return -1;
}

// Finds the header whether the category is open or folded; -1 when the search or a missing bloc
// left it out.
int CategoryProductList::rowOfCategory(qint64 categoryId) const {
  for (int i = 0; i < model_->rowCount(); ++i) {
    const auto* row = model_->rowAt(i);
    if (row->kind == CategoryProductModel::Kind::header && row->categoryId == categoryId) return i;
  }
  return -1;
}

// Starts the outbox reads and returns at once; the notes change later, when both have finished.
void CategoryProductList::reloadOutboxMarks() {
  QPointer<CategoryProductList> self(this);
  StateHolder::launch(readOutboxMarks(self, [self](QSet<qint64> ids, QHash<qint64, QString> refused) {
    if (!self) return;
    self->waitingDeletes_ = std::move(ids);
    // a refused change is shown as refused, as a refused order is: the row holds the server's version again
    QHash<qint64, QString> notes;
    for (auto it = refused.cbegin(); it != refused.cend(); ++it)
      notes.insert(it.key(), it.value().isEmpty() ? QStringLiteral("Rejected by the server")
                                                  : QStringLiteral("Rejected by the server: ") + it.value());
    // Inserted after the refusals, so a product with both marks shows the waiting delete: a second
    // insert replaces the first.
    for (const qint64 id : std::as_const(self->waitingDeletes_))
      notes.insert(id, QStringLiteral("Delete kept on this till until sent"));
    self->model_->setNotes(std::move(notes));
    self->view_->viewport()->update();
  }));
}

// Returning true keeps an event from the view, and false lets it through.
bool CategoryProductList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::Resize) {
    // A field 40 high gives a button of 32, with 4 units free above, below and to the right. The
    // event is passed on because the field still has to handle its own resize.
    const int s = search_->height() - 8;
    clear_->setGeometry(search_->width() - s - 4, 4, s, s);
    return false;
  }
  if (watched != view_->viewport()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      // A press on empty space gives row -1, which makes the move branch ignore the drag that
      // follows.
      swipeRow_ = view_->indexAt(e->position().toPoint()).row();
      swipeStart_ = e->position().toPoint();
      swipeOffset_ = 0;
      swiping_ = false;
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // With no left button held this is plain hovering, which the view may handle itself.
      if (!(e->buttons() & Qt::LeftButton) || swipeRow_ < 0) return false;
      const auto* row = model_->rowAt(swipeRow_);
      const int dx = swipeStart_.x() - e->position().toPoint().x();
      // The distance grows as the pointer moves left: from x 250 to 170 it is 80. It must exceed
      // the platform's drag distance first, so a slightly shaky tap is still a tap, and headers
      // never slide.
      if (row && row->kind == CategoryProductModel::Kind::product && dx > QApplication::startDragDistance()) {
        swiping_ = true;
        swipeOffset_ = std::clamp(dx, 0, view_->viewport()->width());
        view_->viewport()->update();
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      const int row = swipeRow_;
      // The outcome is worked out before the swipe fields are reset. In a viewport 300 wide a
      // swipe must pass 100 to delete; a shorter one does nothing, since it is not a tap either. A
      // tap must end on the row where it began.
      const bool swiped = swiping_ && swipeOffset_ > view_->viewport()->width() / 3;
      const bool tapped = !swiping_ && view_->indexAt(e->position().toPoint()).row() == row;
      swiping_ = false;
      swipeOffset_ = 0;
      swipeRow_ = -1;
      view_->viewport()->update();
      const auto* r = model_->rowAt(row);
      if (!r) return true;
      if (swiped && r->kind == CategoryProductModel::Kind::product) {
        swipeToDelete(*r->product);
      } else if (tapped && r->kind == CategoryProductModel::Kind::header) {
        toggle(r->categoryId);
      } else if (tapped && r->kind == CategoryProductModel::Kind::product && onSelected_) {
        // The callback can lead to a rebuild, which frees the list this row points into, so it is
        // given a copy.
        const ProductModel product = *r->product;
        onSelected_(product);
      }
      return true;
    }
    default:
      return false;
  }
}

// Asks first, then hands the delete to the product's category bloc; the result comes back through
// onDeleteSettled.
void CategoryProductList::swipeToDelete(const ProductModel& product) {
  QPointer<CategoryProductList> self(this);
  // The lambda captures nothing and takes its data as parameters, which are copied into the
  // coroutine. Captures would be lost with the temporary lambda while the dialog is still open.
  StateHolder::launch([](QPointer<CategoryProductList> list, ProductModel product) -> QCoro::Task<void> {
    if (!list) co_return;
    QCoro::Task<bool> ask = StaffUi::confirm(list, QStringLiteral("Delete Product"),
                                             QStringLiteral("Are you sure you want to delete \"%1\"?").arg(product.menuName),
                                             QStringLiteral("Delete"));
    const bool yes = co_await std::move(ask);
    // The list may have been destroyed while the question was open.
    if (!list || !yes) co_return;
    ProductBloc* bloc = list->takeBloc(product.maincateid);
    // Stored before the event is added, so the name is there however soon the outcome arrives, and
    // even if the product has left the list by then.
    list->deletingNames_.insert(QString::number(product.id), product.menuName);
    // the row goes once the server has taken the delete; the snack bar tells the outcome then
    bloc->add(DeleteProduct{QString::number(product.id), QString::number(product.maincateid)});
  }(self, product));
}

// Taking the name also removes it, whatever the outcome. A queued delete reloads the marks so its
// row gains the waiting note, and a failed one shows the bloc's message. The text shown is also
// emitted in deleteReported.
void CategoryProductList::onDeleteSettled(ProductBloc*, const QString& id, int outcome, const QString& message) {
  const QString name = deletingNames_.take(id);
  QString text;
  switch (ProductBloc::DeleteOutcome(outcome)) {
    case ProductBloc::DeleteOutcome::deleted:
      text = name + QStringLiteral(" deleted");
      SnackBar::show(this, text);
      break;
    case ProductBloc::DeleteOutcome::queued:
      text = name + QStringLiteral(" kept on this till; the delete is sent when the server answers");
      SnackBar::show(this, text);
      reloadOutboxMarks();
      break;
    case ProductBloc::DeleteOutcome::failed:
      text = message;
      errorSnackBar(this, text);
      break;
  }
  Q_EMIT deleteReported(text);
}

// ---- sidebar ---------------------------------------------------------------------------------

ProductListSidebar::ProductListSidebar(CategoryProductList::Selected onSelected, std::optional<ProductModel> selected,
                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ProductListSidebar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* profile = new QmTopPrifilePart(this);
  profile->setCompact(true);
  profile->setAutoFillBackground(true);
  QPalette pal = profile->palette();
  pal.setColor(QPalette::Window, Component::appColor);
  profile->setPalette(pal);
  profile_ = profile;
  column->addWidget(profile_);
  list_ = new CategoryProductList(std::move(onSelected), std::move(selected), this);
  column->addWidget(list_, 1);
}

// The profile part takes the screen height divided by 6.2: 129 for a height of 800. A portrait
// screen narrower than 600 caps it at 64, so 360 by 640 gives 64 instead of 103.
void ProductListSidebar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize screen = Responsive::screenSize(this);
  double h = screen.height() / 6.2;
  if (screen.width() < 600 && screen.height() > screen.width()) h = std::min(h, 64.0);
  profile_->setFixedHeight(int(h));
}

// ---- screen ----------------------------------------------------------------------------------

ProductListScreen::ProductListScreen(QWidget* parent) : QWidget(parent) {
  // Only the empty layout is made here. The body depends on the screen width, so it waits for the
  // first show or resize, whichever comes first.
  setObjectName(QStringLiteral("ProductListScreen"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
}

AddNewProductPage* ProductListScreen::pushedEditor() const { return pushed_.data(); }

void ProductListScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!built_) build(Responsive::screenSize(this).width() >= 600);
}

void ProductListScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int width = Responsive::screenSize(this).width();
  const bool wide = width >= 600;
  // The body is rebuilt just when the width crosses 600. Within the wide layout the editor is kept
  // and told its new width, for example 785 at 1000.
  if (!built_ || wide != wide_) {
    build(wide);
  } else if (wide_ && editor_) {
    editor_->setInputs(width * 0.785, selected_);
  }
}

// Needs body_ to exist already, because the bar is its child. Each build calls this again and
// replaces the two button pointers.
QWidget* ProductListScreen::bottomBar() {
  auto* bar = new QFrame(body_);
  bar->setObjectName(QStringLiteral("productBottomBar"));
  bar->setFixedHeight(51);
  bar->setStyleSheet(QStringLiteral("QFrame#productBottomBar { background: white; border-top: 1px solid #E0E0E0; }"
                                    "QPushButton { border: none; background: transparent; color: #0C2654; font-weight: 700; }"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  addProduct_ = new QPushButton(QStringLiteral("ADD NEW PRODUCT"), bar);
  addProduct_->setObjectName(QStringLiteral("addNewProduct"));
  addCategory_ = new QPushButton(QStringLiteral("ADD NEW CATEGORY"), bar);
  addCategory_->setObjectName(QStringLiteral("addNewCategory"));
  auto* divider = new QFrame(bar);
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedWidth(1);
  divider->setStyleSheet(QStringLiteral("background: #BDBDBD; margin: 10px 0;"));
  for (QPushButton* b : {addProduct_, addCategory_}) b->setMinimumHeight(51);
  row->addWidget(addProduct_, 1);
  row->addWidget(divider);
  row->addWidget(addCategory_, 1);
  connect(addProduct_, &QPushButton::clicked, this, [this] {
    // With no product, the wide layout clears the highlight and empties the editor's selection,
    // while the narrow one pushes a new page.
    if (wide_) select(std::nullopt, false);
    else openEditor(std::nullopt);
  });
  // a new category is added through the editor's own category field and its dialog
  connect(addCategory_, &QPushButton::clicked, this, [this] {
    if (!wide_) openEditor(std::nullopt);
    // In the narrow layout this relies on the route builder having set pushed_ during the push
    // just made; with no page the dialog is not opened.
    AddNewProductPage* page = wide_ ? editor_ : pushed_.data();
    if (page) StateHolder::launch(page->_showAddCategoryDialog());
  });
  return bar;
}

// Deleting the old body destroys its sidebar, editor and bar with it. editor_ is cleared at once
// because the narrow layout makes none, whereas both branches set sidebar_ again. selected_
// outlives the body, so a new wide layout opens on the same product.
void ProductListScreen::build(bool wide) {
  built_ = true;
  wide_ = wide;
  delete body_;
  editor_ = nullptr;
  body_ = new QWidget(this);
  layout()->addWidget(body_);
  const auto onSelected = [this](const ProductModel& p) { select(p, false); };
  const int width = Responsive::screenSize(this).width();
  if (wide) {
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new ProductListSidebar(onSelected, selected_, body_);
    sidebar_->setStyleSheet(QStringLiteral("ProductListSidebar { border-right: 1px solid #E0E0E0; }"));
    auto* right = new QWidget(body_);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    editor_ = new AddNewProductPage(width * 0.785, Responsive::screenSize(this).height() - 10, selected_, [] {}, right);
    rightColumn->addWidget(editor_, 1);
    rightColumn->addWidget(bottomBar());
    row->addWidget(sidebar_, 20);
    row->addWidget(right, 80);
  } else {
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new StaffUi::TitleBar(QStringLiteral("Products"), body_));
    // No product is highlighted here, since a tap opens the editor over the list and select leaves
    // selected_ alone in this layout.
    sidebar_ = new ProductListSidebar(onSelected, std::nullopt, body_);
    column->addWidget(sidebar_, 1);
    column->addWidget(bottomBar());
  }
}

// Both a tap and a saved product arrive here. The narrow layout ignores an empty selection; the
// wide one accepts it as a new product.
void ProductListScreen::select(std::optional<ProductModel> product, bool) {
  if (!wide_) {
    if (!product) return;
    // narrow: the editor opens over the list, or follows the save of the one already open
    if (pushed_ && Navigator::of(this) && Navigator::of(this)->currentScreen() &&
        Navigator::of(this)->currentScreen()->isAncestorOf(pushed_)) {
      // The editor is already on the current screen, so it gets the saved product in place;
      // pushing would stack a second editor on top.
      pushed_->setInputs(std::nullopt, product);
      return;
    }
    openEditor(product);
    return;
  }
  // Stored first, because the list and the editor are both given the stored value.
  selected_ = std::move(product);
  if (sidebar_) sidebar_->list()->setSelected(selected_);
  if (editor_) editor_->setInputs(Responsive::screenSize(this).width() * 0.785, selected_);
}

// Does nothing without a navigator. The builder holds its own copy of the product and a guarded
// pointer to this screen, so it does not depend on either still being there when it runs.
void ProductListScreen::openEditor(std::optional<ProductModel> product) {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  QPointer<ProductListScreen> self(this);
  PageRoute route;
  route.settings.name = QStringLiteral("/add_product");
  route.builder = [self, product]() -> QWidget* {
    auto* page = new AddNewProductPage(std::nullopt, std::nullopt, product, [] {});
    if (self) self->pushed_ = page;
    return page;
  };
  nav->push(std::move(route));
}
