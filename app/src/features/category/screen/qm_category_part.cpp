/*
 * Shows the menu as one long scrolling list of product grids, one for each category, beside or
 * under a category panel. QmCategoryPart follows the bloc's state, picks the page to show and
 * hands the category ids to CategoryMenuList, which places the grids and wakes those near the
 * view. Scrolling marks the category in view on the panel, and a tap on the panel scrolls the
 * list. A request counter and a tracking flag keep these two directions from disturbing each
 * other. CategoryPanelList tells taps, pans and long-press drags apart, and HorizontalFling
 * measures the swipe that opens the panel.
 */
#include "features/category/screen/qm_category_part.h"

#include <QApplication>
#include <QEasingCurve>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "features/category/bloc/category_bloc.h"
#include "features/category/screen/qm_more_menu.h"
#include "features/home/screen/register_icons.h"
#include "features/product/screen/qm_product_part.h"
#include "features/product/screen/qm_product_search.h"
#include "features/sale_type/screen/order_type_bar.h"
#include "features/staff/screen/lock_password_widget.h"
#include "services/app_log.h"
#include "services/storage.h"
#include "utils/responsive.h"

namespace {
// Height kept free above each grid: 1 pixel for the line drawn at the entry's top and 5 pixels of
// space.
constexpr int kDividerAndGap = 1 + 5;
const QColor kDarkBlue(0x0D, 0x47, 0xA1);
const QColor kOrange(0xFF, 0x98, 0x00);

bool storedPinned() {
  try {
    return Storage().getStorageSync(StorageKeys::categoryPanelPinned).value_or(QString()) == QLatin1String("1");
  } catch (const std::exception&) {
    // A setting that cannot be read counts as unpinned, so the screen still opens.
    return false;
  }
}
QCoro::Task<void> storePinned(bool pinned) {
  // Kept in the coroutine's frame until the save it started has been awaited.
  Storage storage;
  auto save = storage.saveStorage(pinned ? QStringLiteral("1") : QStringLiteral("0"), StorageKeys::categoryPanelPinned);
  co_await std::move(save);
}

QToolButton* headerButton(QWidget* parent, const QString& name, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// CategoryMenuList

CategoryMenuList::CategoryMenuList(QWidget* parent, AppDatabase* db)
    : QScrollArea(parent), content_(new QWidget), db_(db), animation_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("CategoryMenuList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(false);
  content_->setObjectName(QStringLiteral("CategoryMenuContent"));
  // The content is a plain widget, so its divider lines are painted from eventFilter().
  content_->installEventFilter(this);
  setWidget(content_);
  animation_->setDuration(300);
  animation_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
  // Runs for every change of position, by hand or by animation, so grids wake up on the way and
  // not just at the end.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    activateNearView();
    Q_EMIT scrolled();
  });
  // Taking hold of the scroll bar counts as scrolling by hand, like the wheel and a pan.
  connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, &CategoryMenuList::userScrolled);
  connect(&ProductGridPrefs::instance(), &ProductGridPrefs::columnsChanged, this, [this] { relayout(); });
  viewport()->installEventFilter(this);
}

void CategoryMenuList::setCategories(const QStringList& ids) {
  // Grids of categories still present keep their holders (a reorder); others go.
  std::vector<QmProductPart*> next;
  next.reserve(ids.size());
  std::vector<QmProductPart*> old = parts_;
  for (const QString& id : ids) {
    // A holder that is reused is set to null in the old list. An id that appears twice therefore
    // gets a second, new grid, and the loop at the end deletes just the holders nobody took.
    auto it = std::find_if(old.begin(), old.end(), [&](QmProductPart* p) { return p && p->categoryId() == id; });
    if (it != old.end()) {
      next.push_back(*it);
      *it = nullptr;
      continue;
    }
    auto* part = new QmProductPart(id, content_, db_);
    part->installEventFilter(this);
    connect(part, &QmProductPart::contentChanged, this, &CategoryMenuList::relayout);
    connect(part, &QmProductPart::panned, this, [this](int dy) {
      // The running animation must stop first, or its next step would overwrite the position set
      // by the pan.
      stopAnimation();
      Q_EMIT userScrolled();
      verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
    });
    part->show();
    next.push_back(part);
  }
  for (QmProductPart* gone : old) delete gone;
  parts_ = std::move(next);
  relayout();
}

int CategoryMenuList::entryTop(int index) const {
  // An index out of range answers 0, the top of the list.
  return index >= 0 && index < int(tops_.size()) ? tops_[index] : 0;
}

void CategoryMenuList::relayout() {
  // A call that comes back in while grids are being placed returns at once, because the tops and
  // geometries are half updated then.
  if (laying_) return;
  laying_ = true;
  const int value = verticalScrollBar()->value();
  // Keep the entry at the top of the view where it is while entries above it change height.
  int anchor = -1, offset = 0;
  // tops_ still describes the last layout while parts_ may already be a new list, hence both
  // bounds. With tops 0, 500 and 900 and the view at 620, the anchor is entry 1 with offset 120.
  // If entry 0 then grows by 80, entry 1 starts at 580 and the view moves to 700.
  for (int i = 0; i < int(tops_.size()) && i < int(parts_.size()); ++i) {
    if (tops_[i] <= value) {
      anchor = i;
      offset = value - tops_[i];
    }
  }
  const int M = viewport()->width();
  std::vector<int> tops;
  tops.reserve(parts_.size());
  int y = 0;
  for (QmProductPart* part : parts_) {
    tops.push_back(y);
    part->setPlaceholderHeight(viewport()->height());
    y += kDividerAndGap;
    const int h = part->heightFor(M);
    part->setGeometry(0, y, M, h);
    y += h;
  }
  tops_ = std::move(tops);
  // At least one pixel high, so an empty list still has a content area.
  content_->resize(M, std::max(y, 1));
  verticalScrollBar()->setSingleStep(60);
  // Left out while an animation runs, since both would set the scroll position. animateTo() calls
  // relayout() again when it has finished.
  if (anchor >= 0 && anchor < int(tops_.size()) && !animation_->state()) {
    // An entry may have shrunk below the old offset. With offset 400 and a grid now 194 high, the
    // offset becomes 200, which is where the next entry starts.
    const int anchorOffset = std::min(offset, parts_[anchor]->height() + kDividerAndGap);
    verticalScrollBar()->setValue(tops_[anchor] + anchorOffset);
  }
  content_->update();
  laying_ = false;
  // Called after laying_ is released, so a grid that changes height as it wakes can ask for a new
  // layout.
  activateNearView();
}

void CategoryMenuList::activateNearView() {
  const int v = verticalScrollBar()->value(), vh = viewport()->height();
  // One view height above and one below the visible part. With the view at 1000 and 600 high,
  // grids touching 400 to 2200 are woken.
  const QRect near(0, v - vh, viewport()->width() + 1, 3 * vh);
  for (QmProductPart* part : parts_)
    if (!part->isActive() && part->geometry().intersects(near)) part->activate();
}

int CategoryMenuList::entryAtTop() const {
  const int v = verticalScrollBar()->value(), vh = viewport()->height();
  int lastVisible = -1;
  // The first entry that starts inside the view wins, even when the one before it fills more of
  // the screen. With tops 0, 500 and 900 and a view from 620 to 920, entry 1 is remembered but
  // entry 2 is returned. Entry 1 would be the answer if no entry started in view, and -1 if
  // nothing is visible.
  for (int i = 0; i < int(parts_.size()); ++i) {
    const int top = tops_[i], bottom = parts_[i]->geometry().bottom();
    if (bottom < v || top > v + vh) continue;
    if (top >= v) return i;
    lastVisible = i;
  }
  return lastVisible;
}

bool CategoryMenuList::endShowing() const {
  if (parts_.empty()) return true;
  const int v = verticalScrollBar()->value(), vh = viewport()->height();
  const QRect last = parts_.back()->geometry();
  // True when the last grid's bottom edge lies in the view, with one percent to spare: a view 600
  // high accepts up to 606 below its top.
  return last.bottom() >= v && last.bottom() <= v + vh * 1.01;
}

void CategoryMenuList::jumpTo(int index) {
  stopAnimation();
  verticalScrollBar()->setValue(entryTop(index));
}

void CategoryMenuList::stopAnimation() {
  if (animation_->state() == QAbstractAnimation::Running) animation_->stop();
}

void CategoryMenuList::animateTo(int index, std::function<void()> done) {
  stopAnimation();
  // Stopping an animation early does not send finished, so the callback of an interrupted run is
  // still connected. Without this it would run at the end of the new one.
  disconnect(animation_, &QVariantAnimation::finished, this, nullptr);
  animation_->setStartValue(verticalScrollBar()->value());
  // The last entries may be too short to reach the top of the view. With an entry at 2000 and a
  // bar that ends at 1700, the animation aims for 1700 and eases out there.
  animation_->setEndValue(std::min(entryTop(index), verticalScrollBar()->maximum()));
  connect(animation_, &QVariantAnimation::finished, this, [this, done] {
    // Catches up on the anchoring that relayout() skips during the movement, before the caller
    // checks where the list stands.
    relayout();
    if (done) done();
  }, Qt::SingleShotConnection);
  animation_->start();
}

void CategoryMenuList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  verticalScrollBar()->setPageStep(viewport()->height());
  relayout();
}

bool CategoryMenuList::eventFilter(QObject* watched, QEvent* event) {
  // Draws a line at the top of every entry and returns true, so the widget's own painting is left
  // out.
  if (watched == content_ && event->type() == QEvent::Paint) {
    QPainter p(content_);
    p.setPen(QColor(0xE0, 0xE0, 0xE0));
    for (int top : tops_) p.drawLine(0, top, content_->width(), top);
    return true;
  }
  // Watched on the viewport, the content and the grids, so a press can stop the animation wherever
  // it lands. The event then travels on to its target.
  if (event->type() == QEvent::MouseButtonPress) {
    stopAnimation();
    Q_EMIT pressed();
  }
  // A wheel turn is the user's own movement: it ends the animation and lets the owner follow the
  // category in view again.
  if (watched == viewport() && event->type() == QEvent::Wheel) {
    stopAnimation();
    Q_EMIT userScrolled();
  }
  return QScrollArea::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// QmCategoryPart

QmCategoryPart::QmCategoryPart(QWidget* parent, CategoryBloc* bloc, AppDatabase* db) : QWidget(parent), db_(db) {
  setObjectName(QStringLiteral("QmCategoryPart"));
  // A bloc that was passed in goes first, then the app-wide one. Both may be missing, so the
  // methods here check bloc_ before using it.
  if (!bloc && AppScope::instance()) bloc = AppScope::instance()->read<CategoryBloc>();
  bloc_ = bloc;
  const double F = Responsive::fontWidth(parent ? parent : this);
  // Sizes grow with the font width but have a floor: a width of 1100 gives 26 pixels, while 500
  // would give 12 and is raised to 16.
  const int iconSize = std::max(16, int(0.024 * F));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);

  // Before the first fetch: one orange tab.
  initialPage_ = new QWidget(pages_);
  {
    auto* l = new QVBoxLayout(initialPage_);
    l->setContentsMargins(0, 0, 0, 0);
    auto* tab = new QLabel(QStringLiteral("Loading..."), initialPage_);
    tab->setObjectName(QStringLiteral("LoadingTab"));
    tab->setStyleSheet(QStringLiteral("background:#FF9800;color:white;font-weight:bold;padding:2px 14px;border-radius:6px;"));
    tab->setFixedHeight(std::max(18, int(0.04 * F)));
    auto* row = new QHBoxLayout;
    row->addWidget(tab);
    row->addStretch(1);
    l->addLayout(row);
    l->addStretch(1);
  }
  loadingPage_ = new QWidget(pages_);
  {
    auto* l = new QVBoxLayout(loadingPage_);
    auto* spinner = new QLabel(QStringLiteral("Loading..."), loadingPage_);
    spinner->setObjectName(QStringLiteral("CategoryProgress"));
    spinner->setAlignment(Qt::AlignCenter);
    l->addWidget(spinner);
  }
  errorPage_ = new QWidget(pages_);
  {
    auto* l = new QVBoxLayout(errorPage_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new QmMoreMenu(errorPage_, db_));
    l->addLayout(row);
    errorText_ = new QLabel(errorPage_);
    errorText_->setObjectName(QStringLiteral("CategoryError"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorText_->setStyleSheet(QStringLiteral("color:#D32F2F;font-size:%1px;").arg(std::max(10, int(0.015 * F))));
    l->addWidget(errorText_, 1);
  }

  fetchedPage_ = new QWidget(pages_);
  auto* fetched = new QVBoxLayout(fetchedPage_);
  fetched->setContentsMargins(0, 0, 0, 0);
  fetched->setSpacing(4);
  header_ = new QWidget(fetchedPage_);
  header_->setObjectName(QStringLiteral("CategoryHeader"));
  header_->setAttribute(Qt::WA_StyledBackground);
  header_->setStyleSheet(QStringLiteral("QWidget#CategoryHeader{background:white;border-radius:6px;}"));
  header_->setFixedHeight(std::max(40, int(0.035 * F)));
  auto* head = new QHBoxLayout(header_);
  head->setContentsMargins(6, 2, 6, 2);
  head->setSpacing(2);
  headerLeft_ = new QStackedWidget(header_);
  // Must stay the first page of this stack, because toggleSearch() returns to it by index 0.
  headerLeft_->addWidget(new OrderTypeBar(headerLeft_));
  searchField_ = new QLineEdit(headerLeft_);
  searchField_->setObjectName(QStringLiteral("SearchField"));
  searchField_->setPlaceholderText(QStringLiteral("Search menu item..."));
  searchField_->addAction(RegisterIcons::icon(RegisterIcons::Glyph::search, QColor(0x61, 0x61, 0x61), 18),
                          QLineEdit::LeadingPosition);
  searchField_->setStyleSheet(QStringLiteral("QLineEdit{border:none;background:transparent;font-size:%1px;}")
                                  .arg(std::max(10, int(0.013 * F))));
  // Also fires when the code clears the field, not just when the user types.
  connect(searchField_, &QLineEdit::textChanged, this, &QmCategoryPart::setSearchText);
  headerLeft_->addWidget(searchField_);
  head->addWidget(headerLeft_, 1);

  searchButton_ = headerButton(header_, QStringLiteral("SearchToggle"), QStringLiteral("Search"));
  homeButton_ = headerButton(header_, QStringLiteral("DashboardButton"), QStringLiteral("Dashboard"));
  homeButton_->setIcon(RegisterIcons::icon(RegisterIcons::Glyph::home, QColor(0x0C, 0x26, 0x54), iconSize));
  categoriesButton_ = headerButton(header_, QStringLiteral("CategoriesButton"), QStringLiteral("Categories"));
  for (QToolButton* b : {searchButton_, homeButton_, categoriesButton_}) {
    b->setIconSize(QSize(iconSize, iconSize));
    head->addWidget(b);
  }
  connect(searchButton_, &QToolButton::clicked, this, &QmCategoryPart::toggleSearch);
  connect(homeButton_, &QToolButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this); nav && nav->canPop()) nav->pop();
  });
  connect(categoriesButton_, &QToolButton::clicked, this, &QmCategoryPart::toggleCategoriesButton);
  head->addWidget(new QmMoreMenu(header_, db_));
  head->addSpacing(5);
  auto* lock = new LockPasswordWidget(header_);
  lock->setSide(iconSize + 8);
  head->addWidget(lock);
  fetched->addWidget(header_);

  body_ = new QWidget(fetchedPage_);
  body_->setObjectName(QStringLiteral("CategoryBody"));
  fetched->addWidget(body_, 1);
  content_ = new QStackedWidget(body_);
  list_ = new CategoryMenuList(content_, db_);
  content_->addWidget(list_);
  // Turns tracking back on after scrollToCategory() has switched it off.
  connect(list_, &CategoryMenuList::userScrolled, this, [this] { trackActiveCategory_ = true; });
  // A new number makes the delayed jumps of earlier requests give up, so the list does not move
  // under the user's finger.
  connect(list_, &CategoryMenuList::pressed, this, [this] { ++scrollRequestCounter_; });
  connect(list_, &CategoryMenuList::scrolled, this, &QmCategoryPart::updateActiveCategory);

  panel_ = new QWidget(body_);
  panel_->setObjectName(QStringLiteral("CategorySidePanel"));
  panel_->setAttribute(Qt::WA_StyledBackground);
  auto* pl = new QVBoxLayout(panel_);
  pl->setContentsMargins(8, 6, 8, 6);
  auto* panelHead = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Categories"), panel_);
  title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;").arg(std::max(10, int(0.013 * F))));
  panelHead->addWidget(title, 1);
  pinButton_ = headerButton(panel_, QStringLiteral("PinButton"), QString());
  panelClose_ = headerButton(panel_, QStringLiteral("PanelClose"), QStringLiteral("Close"));
  const int small = std::max(14, int(0.016 * F));
  pinButton_->setIconSize(QSize(small, small));
  panelClose_->setIconSize(QSize(small, small));
  panelClose_->setIcon(RegisterIcons::icon(RegisterIcons::Glyph::close, QColor(0x42, 0x42, 0x42), small));
  connect(pinButton_, &QToolButton::clicked, this, &QmCategoryPart::togglePinned);
  connect(panelClose_, &QToolButton::clicked, this, [this] { setPanelOpen(false); });
  panelHead->addWidget(pinButton_);
  panelHead->addWidget(panelClose_);
  pl->addLayout(panelHead);
  auto* line = new QFrame(panel_);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color:#E0E0E0;"));
  pl->addWidget(line);
  panelList_ = new CategoryPanelList(panel_);
  panelList_->setStyleSheet(QStringLiteral("QListWidget{padding:6px 0;outline:none;}"
                                           "QListWidget::item{min-height:44px;color:#0D47A1;font-weight:bold;"
                                           "font-size:%1px;padding-left:10px;border-radius:6px;}"
                                           "QListWidget::item:selected{background:#263238;color:white;}")
                                .arg(std::max(10, int(0.013 * F))));
  connect(panelList_, &CategoryPanelList::rowTapped, this, [this](int row) {
    // The id is copied first, because closing the panel rebuilds the list and deletes this row's
    // item.
    const QString id = panelList_->item(row)->data(Qt::UserRole).toString();
    // A pinned panel stays where it is; one that lies over the grids gets out of the way.
    if (!pinned_) setPanelOpen(false);
    scrollToCategory(id);
  });
  connect(panelList_, &CategoryPanelList::rowDropped, this, &QmCategoryPart::onPanelMoved);
  pl->addWidget(panelList_, 1);

  pages_->addWidget(initialPage_);
  pages_->addWidget(loadingPage_);
  pages_->addWidget(errorPage_);
  pages_->addWidget(fetchedPage_);
  pages_->setCurrentWidget(initialPage_);

  // Read before onState() runs, since the panel's icons and the body's layout depend on it.
  pinned_ = storedPinned();
  // Without a bloc nothing is requested and the first page stays.
  if (bloc_) {
    connect(bloc_, &StateHolder::stateChanged, this, &QmCategoryPart::onState);
    bloc_->add(FetchCategoryStarted{QString(), QString(), true});
    // The bloc may have been in use before this screen, so its present state is shown without
    // waiting for a change.
    onState();
  }
  searchButton_->setIcon(RegisterIcons::icon(RegisterIcons::Glyph::search, QColor(0x0C, 0x26, 0x54), iconSize));
  // Also gives the categories and pin buttons their first icons, through rebuildPanel().
  setPanelOpen(false);
  // A fling is seen over every child of the body (grids, search results, the panel), whatever
  // each of them does with the press itself.
  qApp->installEventFilter(this);
}

void QmCategoryPart::onState() {
  if (!bloc_) return;
  const CategoryState& state = bloc_->state();
  if (std::holds_alternative<FetchingCategory>(state)) {
    // Forgotten during loading, so the next list starts with its first category marked.
    activeCategoryId_.clear();
    trackActiveCategory_ = true;
    // Has to be emptied together with the grids. Otherwise the same ids coming back would look
    // unchanged below and the list would stay empty.
    shownIds_.clear();
    list_->setCategories({});
    pages_->setCurrentWidget(loadingPage_);
    return;
  }
  if (const auto* error = std::get_if<ErrorFetchCategory>(&state)) {
    errorText_->setText(error->message);
    pages_->setCurrentWidget(errorPage_);
    return;
  }
  const auto* fetched = std::get_if<FetchedCategory>(&state);
  if (!fetched) return;
  // Taken from the bloc and not from the state, as the scrolling code below looks up its indexes
  // in that same list.
  const QList<CategoryModel>& categories = bloc_->categories();
  QStringList ids;
  for (const CategoryModel& c : categories) ids << QString::number(c.maincateId);
  dd(QStringLiteral("Active Category ID: ") + activeCategoryId_ + QStringLiteral("; Total Categories: ") +
     QString::number(categories.size()));
  if (activeCategoryId_.isEmpty() && !ids.isEmpty()) activeCategoryId_ = ids.first();
  // The grids are touched just when the ids or their order differ. The panel is rebuilt in any
  // case, so a changed name still shows.
  if (ids != shownIds_) {
    shownIds_ = ids;
    list_->setCategories(ids);
  }
  rebuildPanel();
  pages_->setCurrentWidget(fetchedPage_);
  layoutBody();
}

void QmCategoryPart::rebuildPanel() {
  // Deletes the row items, so no item pointer may be kept across this call.
  panelList_->clear();
  if (bloc_) {
    for (const CategoryModel& c : bloc_->categories()) {
      auto* item = new QListWidgetItem(c.maincatename, panelList_);
      item->setData(Qt::UserRole, QString::number(c.maincateId));
      if (QString::number(c.maincateId) == activeCategoryId_) item->setSelected(true);
    }
  }
  const bool lit = panelOpen_ || pinned_;
  const int iconSize = categoriesButton_->iconSize().width();
  categoriesButton_->setIcon(RegisterIcons::icon(RegisterIcons::Glyph::category, lit ? kOrange : QColor(0x0C, 0x26, 0x54), iconSize));
  const int small = pinButton_->iconSize().width();
  pinButton_->setIcon(pinned_ ? RegisterIcons::icon(RegisterIcons::Glyph::pinFilled, kOrange, small)
                              : RegisterIcons::icon(RegisterIcons::Glyph::pin, kDarkBlue, small));
  pinButton_->setToolTip(pinned_ ? QStringLiteral("Unpin categories") : QStringLiteral("Pin categories"));
  // A pinned panel has no close button; it is let go with the pin or the categories button.
  panelClose_->setVisible(!pinned_);
}

void QmCategoryPart::setActive(const QString& id) {
  // Called on every scroll step while tracking is on, so the rows are walked just when the
  // category changes.
  if (id == activeCategoryId_) return;
  activeCategoryId_ = id;
  for (int i = 0; i < panelList_->count(); ++i) {
    QListWidgetItem* item = panelList_->item(i);
    item->setSelected(item->data(Qt::UserRole).toString() == id);
  }
}

void QmCategoryPart::layoutBody() {
  const QRect r = body_->rect();
  const int W = Responsive::screenSize(this).width();
  if (pinned_) {
    // Pinned, the panel takes a fifth of the body and the grids get the rest: a body 1200 wide
    // splits into 960 and 240.
    const int pw = int(0.2 * r.width());
    content_->setGeometry(0, 0, r.width() - pw, r.height());
    panel_->setGeometry(r.width() - pw, 0, pw, r.height());
    panel_->setStyleSheet(QStringLiteral("QWidget#CategorySidePanel{background:white;border-left:1px solid #E0E0E0;}"));
    panel_->show();
  } else {
    content_->setGeometry(r);
    // Unpinned, the panel lies over the grids, which keep the full width. Its own width follows
    // the screen within limits: a screen 1000 wide gives 180, raised to 200, and one 1920 wide
    // gives 345, cut to 300.
    const int pw = std::clamp(int(0.18 * W), 200, 300);
    panel_->setGeometry(r.width() - pw, 0, pw, r.height());
    panel_->setStyleSheet(QStringLiteral("QWidget#CategorySidePanel{background:white;border:1px solid #CFD8DC;"
                                         "border-top-left-radius:10px;border-bottom-left-radius:10px;}"));
    panel_->setVisible(panelOpen_);
  }
  // Keeps the panel above the grids, which it overlaps when unpinned.
  panel_->raise();
}

void QmCategoryPart::setPanelOpen(bool open) {
  panelOpen_ = open;
  rebuildPanel();
  layoutBody();
}

void QmCategoryPart::togglePinned() {
  pinned_ = !pinned_;
  // Unpinning with the pin leaves the panel open over the grids, so it does not vanish under the
  // pointer.
  if (!pinned_) panelOpen_ = true;
  // Saved in the background; the layout changes without waiting for the write.
  StateHolder::launch(storePinned(pinned_));
  rebuildPanel();
  layoutBody();
}

void QmCategoryPart::toggleCategoriesButton() {
  // Unlike the pin, this button unpins and closes in one step. With an unpinned panel it just
  // opens or closes it.
  if (pinned_) {
    pinned_ = false;
    panelOpen_ = false;
    StateHolder::launch(storePinned(false));
    rebuildPanel();
    layoutBody();
    return;
  }
  setPanelOpen(!panelOpen_);
}

void QmCategoryPart::toggleSearch() {
  searchOpen_ = !searchOpen_;
  const int iconSize = searchButton_->iconSize().width();
  searchButton_->setIcon(RegisterIcons::icon(searchOpen_ ? RegisterIcons::Glyph::close : RegisterIcons::Glyph::search,
                                             QColor(0x0C, 0x26, 0x54), iconSize));
  if (searchOpen_) {
    headerLeft_->setCurrentWidget(searchField_);
    searchField_->setFocus();
    return;
  }
  headerLeft_->setCurrentIndex(0);
  searchQuery_.clear();
  searchField_->clear();
  // Clearing a field that is already empty sends no textChanged, so the list is brought back here
  // directly. After a real clear this second run changes nothing.
  applyQuery();
}

void QmCategoryPart::setSearchText(const QString& text) {
  searchQuery_ = text;
  applyQuery();
}

void QmCategoryPart::applyQuery() {
  // A query of blanks counts as none. The results page is made at the first real text, reused
  // while the text changes and deleted once it is gone.
  const QString trimmed = searchQuery_.trimmed();
  if (trimmed.isEmpty()) {
    if (search_) {
      content_->removeWidget(search_);
      delete search_;
      search_ = nullptr;
    }
    content_->setCurrentWidget(list_);
    return;
  }
  if (!search_) {
    search_ = new QmProductSearch(trimmed, content_, db_);
    content_->addWidget(search_);
  } else {
    search_->setQuery(trimmed);
  }
  content_->setCurrentWidget(search_);
}

void QmCategoryPart::updateActiveCategory() {
  if (!trackActiveCategory_ || !bloc_) return;
  const int index = list_->entryAtTop();
  const QList<CategoryModel>& categories = bloc_->categories();
  // The index comes from the grids and is used on the bloc's list, whose length may differ for a
  // moment while a new list is taken over.
  if (index < 0 || index >= categories.size()) return;
  setActive(QString::number(categories[index].maincateId));
}

void QmCategoryPart::scrollToCategory(const QString& id) {
  if (!bloc_) return;
  const QList<CategoryModel>& categories = bloc_->categories();
  int index = -1;
  for (int i = 0; i < categories.size(); ++i)
    if (QString::number(categories[i].maincateId) == id) index = i;
  if (index < 0) return;
  // Each request takes a new number, and the delayed steps below compare it. A later request or a
  // press on the list makes them drop out.
  const int token = ++scrollRequestCounter_;
  // Noted before the query is cleared, since the choice between jump and animation further down
  // depends on it.
  const bool searching = !searchQuery_.trimmed().isEmpty();
  // Off before the list moves, or every category passed on the way would be marked in turn. It
  // comes back with the next scroll by hand or the next loading state.
  trackActiveCategory_ = false;
  setActive(id);
  if (searching) {
    if (searchOpen_) toggleSearch();
    else {
      searchQuery_.clear();
      searchField_->clear();
      applyQuery();
    }
  }
  QPointer<QmCategoryPart> self(this);
  if (searching) {
    // The list has just replaced the search results, so the jump waits for the next turn of the
    // event loop and goes straight there without animation.
    QTimer::singleShot(0, this, [self, token, index] {
      if (!self || self->scrollRequestCounter_ != token) return;
      self->list_->jumpTo(index);
    });
    return;
  }
  list_->animateTo(index, [self, token, index] {
    // Grids that woke during the movement may have changed height and shifted the target, so the
    // position is set once more. When the end of the list is showing, the bar cannot bring the
    // entry any higher and the list is left alone.
    QTimer::singleShot(0, self, [self, token, index] {
      if (!self || self->scrollRequestCounter_ != token) return;
      if (!self->list_->endShowing()) self->list_->jumpTo(index);
    });
  });
}

void QmCategoryPart::onPanelMoved(int from, int to) {
  if (!bloc_) return;
  const int n = int(bloc_->categories().size());
  // The list may have shrunk during the drag. `to` is a gap between rows and may equal n, the
  // place after the last one. Dropping row 1 into gap 1 or 2 is still sent, though the order stays
  // the same.
  if (from >= n || to > n) return;
  bloc_->add(ReorderCategoryEvent{from, to});
}

void QmCategoryPart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutBody();
}

void QmCategoryPart::showEvent(QShowEvent* event) {
  Navigator* nav = Navigator::of(this);
  // Asked again at each showing, because the button is of use just when there is a screen to go
  // back to.
  homeButton_->setVisible(nav && nav->canPop());
  QWidget::showEvent(event);
}

bool QmCategoryPart::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      // The body gets its size from the layout, separately from this widget's own resize, so its
      // children are placed again here.
      if (watched == body_) layoutBody();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      if (watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // The filter sits on the whole application, so mouse events outside the body are sorted
        // out here. Those inside are just observed and still reach their targets.
        if (w == body_ || body_->isAncestorOf(w)) trackFling(static_cast<QMouseEvent*>(event));
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void QmCategoryPart::trackFling(QMouseEvent* event) {
  const qint64 now = Clock::instance().nowMs();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (event->button() == Qt::LeftButton) fling_.press(now, event->globalPosition());
      break;
    case QEvent::MouseMove:
      fling_.move(now, event->globalPosition());
      break;
    default: {
      if (event->button() != Qt::LeftButton) break;
      // Called even if the panel is open or pinned, so the gesture ends here in every case.
      const std::optional<double> velocity = fling_.release(now);
      // Moving left gives a negative velocity, so a faster swipe to the left is a smaller number.
      if (velocity && *velocity < kOpeningFlingVelocity && !pinned_ && !panelOpen_) setPanelOpen(true);
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// HorizontalFling

void HorizontalFling::press(qint64 ms, QPointF at) {
  // Everything starts afresh, so the same press seen again at a parent widget does no harm to the
  // measurement.
  active_ = true;
  axis_ = Axis::undecided;
  start_ = at;
  startMs_ = ms;
  samples_.assign({{ms, at}});
}

void HorizontalFling::move(qint64 ms, QPointF at) {
  if (!active_) return;
  // The direction is settled once, when the pointer first leaves the slop on either axis. A
  // gesture that began upwards stays out even if it turns sideways later.
  if (axis_ == Axis::undecided) {
    const QPointF d = at - start_;
    if (std::abs(d.x()) > kSlop || std::abs(d.y()) > kSlop) {
      // After a long press the tile under the pointer is lifted: that drag is no fling.
      const bool sideways = std::abs(d.x()) > std::abs(d.y()) && ms - startMs_ < QmProductPart::kLongPressMs;
      axis_ = sideways ? Axis::horizontal : Axis::other;
    }
  }
  // The same event seen again on its way up to a parent adds nothing.
  if (samples_.back().first == ms && samples_.back().second == at) return;
  // Samples older than the horizon are then dropped from the front, but two are kept, so a slow
  // drag still has something to compare.
  samples_.emplace_back(ms, at);
  while (samples_.size() > 2 && ms - samples_.front().first > kHorizonMs) samples_.pop_front();
}

std::optional<double> HorizontalFling::release(qint64 ms) {
  if (!active_) return std::nullopt;
  active_ = false;
  // A tap, a vertical scroll or a lifted tile has no fling velocity at all, which differs from the
  // 0.0 of a sideways drag that stopped.
  if (axis_ != Axis::horizontal) return std::nullopt;
  const auto& [newestMs, newest] = samples_.back();
  // The pointer rested before it was let go, so the speed it had earlier does not count.
  if (ms - newestMs > kStoppedAfterMs) return 0.0;
  // Back from the newest move while the moves are recent and come without a pause.
  size_t oldest = samples_.size() - 1;
  while (oldest > 0 && newestMs - samples_[oldest - 1].first <= kHorizonMs &&
         samples_[oldest].first - samples_[oldest - 1].first <= kStoppedAfterMs)
    --oldest;
  const qint64 dt = newestMs - samples_[oldest].first;
  // Samples with the same time, or a single one, would otherwise divide by zero.
  if (dt <= 0) return 0.0;
  // Pixels per second between the oldest accepted sample and the newest: from x 500 to x 440 in 50
  // ms is -1200.
  return (newest.x() - samples_[oldest].second.x()) * 1000.0 / double(dt);
}

// ---------------------------------------------------------------------------------------------
// CategoryPanelList

CategoryPanelList::CategoryPanelList(QWidget* parent) : QListWidget(parent), longPress_(new ClockTimer(this)) {
  setObjectName(QStringLiteral("CategoryPanelList"));
  // The marked row is the category in view: the pointer never selects, the panel marks it.
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  longPress_->setSingleShot(true);
  // The long press is what turns a press into a drag; moving or letting go earlier stops the
  // timer.
  connect(longPress_, &ClockTimer::timeout, this, &CategoryPanelList::lift);
}

int CategoryPanelList::dropRowAt(const QPoint& viewportPos) const {
  // Answers a gap and not a row: the pointer above a row's middle means in front of it. With rows
  // 44 high from y 0, y 50 gives 1 and y 70 gives 2. Below the last middle it is count().
  for (int i = 0; i < count(); ++i)
    if (viewportPos.y() < visualItemRect(item(i)).center().y()) return i;
  return count();
}

void CategoryPanelList::mousePressEvent(QMouseEvent* event) {
  // Other buttons keep the list's normal behaviour. The left one is handled here without the base
  // class, which would select the row.
  if (event->button() != Qt::LeftButton) return QListWidget::mousePressEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  pressRow_ = index.isValid() ? index.row() : -1;
  pressPos_ = lastPos_ = event->position().toPoint();
  pressed_ = true;
  panning_ = false;
  // A press on the empty area can still pan the list, but there is no row to lift.
  if (pressRow_ >= 0) longPress_->start(QmProductPart::kLongPressMs);
  event->accept();
}

// Qt reports the second press of a quick pair as a double click. Without this, a fast second tap
// would be lost.
void CategoryPanelList::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CategoryPanelList::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (draggingRow_) {
    if (dragCopy_) dragCopy_->move(0, at.y() - grabOffset_);
    const int drop = dropRowAt(at);
    // The list is painted again just when the landing gap changes, not for every move.
    if (drop != dropRow_) {
      dropRow_ = drop;
      viewport()->update();
    }
    return;
  }
  if (!pressed_) return;
  // From here the gesture is a pan for good: the long press is off, so the row can no longer be
  // lifted, and the release will not count as a tap.
  if (!panning_ && (at - pressPos_).manhattanLength() > QApplication::startDragDistance()) {
    panning_ = true;
    longPress_->stop();
  }
  if (panning_) {
    // The rows follow the pointer: moving from y 100 up to y 90 adds 10 to the scroll position.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + lastPos_.y() - at.y());
    lastPos_ = at;
  }
}

void CategoryPanelList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QListWidget::mouseReleaseEvent(event);
  longPress_->stop();
  const int row = pressRow_;
  pressRow_ = -1;
  pressed_ = false;
  if (draggingRow_) {
    // Copied before endDrag() resets it. The signal goes out last, when the drag state is gone,
    // because the receiver may rebuild the rows.
    const int from = *draggingRow_;
    const int to = dropRowAt(event->position().toPoint());
    endDrag();
    Q_EMIT rowDropped(from, to);
    return;
  }
  const bool moved = panning_;
  panning_ = false;
  if (moved || row < 0) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  // A tap needs press and release on the same row; sliding off to a neighbour within the drag
  // distance does nothing.
  if (index.isValid() && index.row() == row) Q_EMIT rowTapped(row);
}

void CategoryPanelList::lift() {
  // The list may have been rebuilt with fewer rows while the timer ran.
  if (pressRow_ < 0 || pressRow_ >= count()) return;
  draggingRow_ = pressRow_;
  dropRow_ = pressRow_;
  // A copy of the row under the pointer, raised over the list.
  const QRect r = visualItemRect(item(pressRow_));
  dragCopy_ = new QLabel(viewport());
  dragCopy_->setObjectName(QStringLiteral("DraggedCategory"));
  // Lets mouse events pass through the copy, so moves and the release still reach the list.
  dragCopy_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Taken before the copy is shown, so the picture holds just the row.
  dragCopy_->setPixmap(viewport()->grab(r));
  dragCopy_->setStyleSheet(QStringLiteral("background:white;border:1px solid #90A4AE;border-radius:6px;"));
  dragCopy_->setGeometry(r);
  // Keeps the row under the same point of the pointer. Pressed at y 60 on a row that starts at 44,
  // the offset is 16, and a move to y 100 puts the copy at 84.
  grabOffset_ = pressPos_.y() - r.top();
  dragCopy_->show();
  dragCopy_->raise();
  viewport()->update();
}

void CategoryPanelList::endDrag() {
  draggingRow_.reset();
  dropRow_.reset();
  delete dragCopy_;
  viewport()->update();
}

void CategoryPanelList::paintEvent(QPaintEvent* event) {
  // The rows are painted first, so the landing line lies on top of them.
  QListWidget::paintEvent(event);
  if (!dropRow_) return;
  // Where the lifted row will land.
  const int y = *dropRow_ < count() ? visualItemRect(item(*dropRow_)).top()
                                    : (count() > 0 ? visualItemRect(item(count() - 1)).bottom() + 1 : 0);
  QPainter p(viewport());
  p.setPen(QPen(kOrange, 3));
  p.drawLine(4, y, viewport()->width() - 4, y);
}
