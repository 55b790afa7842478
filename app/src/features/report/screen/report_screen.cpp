/*
 * Shows the sales report as a grid of clickable cards below an orders summary for a chosen period.
 * Two holders feed it: report_ picks the page in body_ through render(), history_ the page in
 * summaryStack_ through renderSummary(). The summary lies inside the report's page, so it is
 * hidden while the report's loading or error page shows. stats() gives each card the history
 * filter that a click passes on to the orders history route. Retry loads only the report, while
 * the refresh button and the pull-down reload both.
 */
#include "features/report/screen/report_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include "core/clock.h"
#include "core/local_day.h"
#include "core/navigator.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "services/money.h"
#include "style/app_theme.h"

namespace {
// Inner width needed for each column, in pixels; kCardRatio is a card's width divided by its
// height.
constexpr int kCardUnit = 260;
constexpr int kGridGap = 16;
constexpr int kGridMargin = 20;
constexpr double kCardRatio = 2.1;
const QColor kReportBackground(0xF4, 0xF5, 0xF7);

// A checkable button flips itself on each click, so renderSummary() has to set the checked chip
// again from the state.
QPushButton* summaryChip(const QString& text, QWidget* parent) {
  auto* chip = new QPushButton(text, parent);
  chip->setCheckable(true);
  chip->setCursor(Qt::PointingHandCursor);
  chip->setFocusPolicy(Qt::NoFocus);
  chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #C8CCC4; border-radius: 16px; padding: 0 14px;"
                                     " background: white; color: #1A1C18; font-size: 14px; min-height: 32px; }"
                                     "QPushButton:checked { background: %1; border-color: %1; font-weight: 600; }")
                          .arg(AppTheme::secondaryContainer.name()));
  return chip;
}
}  // namespace

// --- card ---

ReportStatCard::ReportStatCard(ReportStat stat, QWidget* parent) : QAbstractButton(parent), stat_(std::move(stat)) {
  setObjectName(QStringLiteral("reportStat"));
  setAccessibleName(stat_.caption);
  setText(stat_.caption);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void ReportStatCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Moved in by half a pixel so that the one-pixel border falls on whole pixels and is not cut off
  // at the widget's edge.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor(0xE3, 0xE5, 0xE0), 1));
  p.setBrush(isDown() ? QColor(0xF1, 0xF4, 0xEF) : QColor(Qt::white));
  p.drawRoundedRect(card, 14, 14);

  // Padding and icon square follow the height within limits: a card 142 high gets padding 20 and a
  // square of 56, one 60 high gets 10 and 40.
  const int pad = qBound(10, height() / 6, 20);
  const int square = qBound(36, height() - 2 * pad, 56);
  const QRect tile(pad, (height() - square) / 2, square, square);
  QColor tint = stat_.colour;
  tint.setAlpha(36);
  p.setPen(Qt::NoPen);
  p.setBrush(tint);
  p.drawRoundedRect(tile, 10, 10);
  const int icon = square * 11 / 20;
  // QRect::center() rounds down for an even size, and the added 1 makes up for it: a 56 square at
  // 20 has its centre at 47, so a 30 icon starts at 33 with 13 pixels free on both sides.
  p.drawPixmap(QRect(tile.center().x() - icon / 2 + 1, tile.center().y() - icon / 2 + 1, icon, icon),
               StaffUi::pixmap(stat_.icon, stat_.colour, icon));

  const int left = tile.right() + 14;
  // Kept at 0 or more, as a very narrow card has no room left beside the icon.
  const int w = qMax(0, width() - left - pad);
  QFont caption = font();
  caption.setPixelSize(14);
  QFont value = font();
  value.setPixelSize(qBound(16, height() / 4, 26));
  value.setBold(true);
  const int captionH = QFontMetrics(caption).height();
  const int valueH = QFontMetrics(value).height();
  // Caption, a gap of 4 and the value are centred as one block.
  const int top = (height() - captionH - valueH - 4) / 2;
  p.setFont(caption);
  p.setPen(AppTheme::outline);
  p.drawText(QRect(left, top, w, captionH), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(caption).elidedText(stat_.caption, Qt::ElideRight, w));
  p.setFont(value);
  p.setPen(AppTheme::onSurface);
  p.drawText(QRect(left, top + captionH + 4, w, valueH), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(value).elidedText(stat_.value, Qt::ElideRight, w));
}

// --- grid ---

ReportGrid::ReportGrid(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("reportGrid"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes the layout ask heightForWidth(), since a narrower grid has fewer columns and so more
  // rows.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Whole units that fit, from 1 to 4: a width of 760 gives 2 columns, anything below 520 gives 1,
// and 1040 or more gives 4. The lower bound also keeps the divisions by the column count valid.
int ReportGrid::columnsFor(int width) { return qBound(1, width / kCardUnit, 4); }

void ReportGrid::setStats(const std::vector<ReportStat>& stats) {
  // The cards are rebuilt rather than updated, so their filters change along with their figures.
  // Deleting a card also ends its connection, so the captured pointer is not used after it.
  qDeleteAll(cards_);
  cards_.clear();
  for (const ReportStat& stat : stats) {
    auto* card = new ReportStatCard(stat, this);
    connect(card, &QAbstractButton::clicked, this, [this, card] { Q_EMIT opened(card->stat().filter); });
    // A child added to a parent that is already visible stays hidden until it is shown.
    card->show();
    cards_.append(card);
  }
  // New cards cause no resize by themselves, so they are placed here; updateGeometry() then has
  // the layout ask for the height again, as the number of rows may have changed.
  place();
  updateGeometry();
}

// Uses the same arithmetic as place(), and the two must change together or the last row is cut off
// or leaves a gap. For a width of 800 and eight cards: inner 760, 2 columns, cards 372 x 177, 4
// rows, so 40 + 708 + 48 = 796.
int ReportGrid::heightForWidth(int width) const {
  const int inner = width - 2 * kGridMargin;
  const int columns = columnsFor(inner);
  const int cardW = (inner - (columns - 1) * kGridGap) / columns;
  const int cardH = int(cardW / kCardRatio);
  // Rounded up, so that eight cards in 3 columns take 3 rows; no cards take none.
  const int rows = (int(cards_.size()) + columns - 1) / columns;
  return 2 * kGridMargin + rows * cardH + qMax(0, rows - 1) * kGridGap;
}

QSize ReportGrid::sizeHint() const { return {4 * kCardUnit, heightForWidth(4 * kCardUnit)}; }

void ReportGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void ReportGrid::place() {
  const int inner = width() - 2 * kGridMargin;
  const int columns = columnsFor(inner);
  const int cardW = (inner - (columns - 1) * kGridGap) / columns;
  const int cardH = int(cardW / kCardRatio);
  for (int i = 0; i < cards_.size(); ++i) {
    // Filled row by row: with 3 columns, card 5 goes to row 1, column 2.
    const int r = i / columns, c = i % columns;
    cards_[i]->setGeometry(kGridMargin + c * (cardW + kGridGap), kGridMargin + r * (cardH + kGridGap), cardW, cardH);
  }
}

// --- screen ---

ReportScreen::ReportScreen(QWidget* parent)
    : QWidget(parent), report_(new ReportCubit(this)), history_(new OrdersHistoryCubit(std::nullopt, this)) {
  build();
}

// Only the order history takes the given database; the report holder is made the same way in both
// constructors.
ReportScreen::ReportScreen(AppDatabase& db, QWidget* parent)
    : QWidget(parent), report_(new ReportCubit(this)), history_(new OrdersHistoryCubit(db, std::nullopt, this)) {
  build();
}

QString ReportScreen::money(double amount) { return QStringLiteral("$") + formatMoney(amount); }

// Depends only on its arguments, so the dates follow the `now` passed in. The order of the list is
// the order of the cards in the grid.
std::vector<ReportStat> ReportScreen::stats(const SalesReportModel& r, const QDateTime& now) {
  using G = StaffUi::Glyph;
  const QDateTime local = now.toLocalTime();
  const QDate today = local.date();
  const QDate firstOfMonth(today.year(), today.month(), 1);
  // Counting from the first of the month avoids month lengths and crosses the year: on 15 March
  // 2024 last month runs from 1 to 29 February, and in January it is December of the year before.
  const QDate lastMonthStart = firstOfMonth.addMonths(-1);
  const QDate lastMonthEnd = firstOfMonth.addDays(-1);
  // `from` is widened to the start of its local day, while `to` is used as given; for the running
  // month and year that is the current moment.
  const auto range = [](const QDate& from, const QDateTime& to) {
    return OrdersHistoryFilter{DatePreset::custom, DateRange{LocalDay::start(from), to}};
  };
  return {
      {QStringLiteral("Total Orders"), QString::number(r.totalOrders), G::receipt, QColor(0x1E, 0x88, 0xE5),
       OrdersHistoryFilter{DatePreset::all, std::nullopt}},
      {QStringLiteral("Today's Orders"), QString::number(r.todayOrders), G::today, QColor(0x00, 0x89, 0x7B),
       OrdersHistoryFilter{DatePreset::today, std::nullopt}},
      {QStringLiteral("Today's Sales"), money(r.today), G::today, QColor(0x2E, 0x7D, 0x32),
       OrdersHistoryFilter{DatePreset::today, std::nullopt}},
      {QStringLiteral("This Week"), money(r.week), G::week, QColor(0x5E, 0x35, 0xB1),
       OrdersHistoryFilter{DatePreset::week, std::nullopt}},
      {QStringLiteral("This Month"), money(r.month), G::month, QColor(0xF5, 0x7C, 0x00), range(firstOfMonth, local)},
      {QStringLiteral("Last Month"), money(r.lastMonth), G::month, QColor(0x6D, 0x4C, 0x41),
       range(lastMonthStart, LocalDay::start(lastMonthEnd))},
      {QStringLiteral("This Year"), money(r.year), G::year, QColor(0xC6, 0x28, 0x28), range(QDate(today.year(), 1, 1), local)},
      {QStringLiteral("Last Year"), money(r.lastYear), G::year, QColor(0x54, 0x6E, 0x7A),
       range(QDate(today.year() - 1, 1, 1), LocalDay::start(QDate(today.year() - 1, 12, 31)))},
  };
}

// Called once by each constructor. The widgets come first, then the connections, then a first
// rendering, and the loads last, because render() and renderSummary() use nearly all of the
// widgets made here.
void ReportScreen::build() {
  setObjectName(QStringLiteral("ReportScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#ReportScreen { background: %1; }").arg(kReportBackground.name()) + StaffUi::sheet());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new StaffUi::TitleBar(QStringLiteral("Reports"), this);
  refresh_ = bar->addAction(StaffUi::Glyph::refresh, QString(), QStringLiteral("Refresh"));
  refresh_->setObjectName(QStringLiteral("refresh"));
  column->addWidget(bar);

  auto* bodyHost = new QWidget(this);
  body_ = new QStackedLayout(bodyHost);
  loading_ = StaffUi::loadingPage(bodyHost);

  errorView_ = new QWidget(bodyHost);
  auto* errorColumn = new QVBoxLayout(errorView_);
  errorColumn->addStretch(1);
  auto* icon = new QLabel(errorView_);
  icon->setPixmap(StaffUi::pixmap(StaffUi::Glyph::error, AppTheme::error, 48));
  icon->setAlignment(Qt::AlignCenter);
  errorColumn->addWidget(icon);
  errorText_ = new QLabel(errorView_);
  errorText_->setObjectName(QStringLiteral("reportError"));
  errorText_->setAlignment(Qt::AlignCenter);
  errorText_->setWordWrap(true);
  errorText_->setStyleSheet(QStringLiteral("font-size: 15px; padding: 8px 24px;"));
  errorColumn->addWidget(errorText_);
  retry_ = new QPushButton(QStringLiteral("Retry"), errorView_);
  retry_->setObjectName(QStringLiteral("retry"));
  retry_->setMinimumHeight(StaffUi::kTouch);
  retry_->setMinimumWidth(120);
  errorColumn->addWidget(retry_, 0, Qt::AlignCenter);
  errorColumn->addStretch(1);

  page_ = new QScrollArea(bodyHost);
  page_->setObjectName(QStringLiteral("reportPage"));
  page_->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, which lets the grid choose its columns anew when the
  // window changes; only the height scrolls.
  page_->setWidgetResizable(true);
  page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(page_);
  content->setObjectName(QStringLiteral("reportContent"));
  content->setStyleSheet(QStringLiteral("#reportContent { background: %1; }").arg(kReportBackground.name()));
  auto* contentColumn = new QVBoxLayout(content);
  contentColumn->setContentsMargins(0, 0, 0, 0);
  contentColumn->setSpacing(0);

  // the orders summary of a period
  auto* summaryHost = new QWidget(content);
  summaryStack_ = new QStackedLayout(summaryHost);
  summaryBusy_ = StaffUi::loadingPage(summaryHost);
  // Limits the busy indicator to a strip above the cards.
  summaryBusy_->setFixedHeight(72);
  summaryError_ = new QLabel(summaryHost);
  summaryError_->setObjectName(QStringLiteral("summaryError"));
  summaryError_->setWordWrap(true);
  summaryError_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; padding: 20px 20px 0 20px;").arg(AppTheme::error.name()));
  summaryLoaded_ = new QWidget(summaryHost);
  auto* summaryColumn = new QVBoxLayout(summaryLoaded_);
  summaryColumn->setContentsMargins(20, 20, 20, 0);
  summaryColumn->setSpacing(10);
  auto* title = new QLabel(QStringLiteral("Orders Summary"), summaryLoaded_);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
  summaryColumn->addWidget(title);
  auto* chipRow = new QHBoxLayout;
  chipRow->setSpacing(8);
  const std::pair<DatePreset, const char*> presets[] = {
      {DatePreset::today, "Today"}, {DatePreset::week, "7 Days"}, {DatePreset::month, "Month"}, {DatePreset::all, "All"}};
  for (const auto& [preset, caption] : presets) {
    QPushButton* chip = summaryChip(QString::fromLatin1(caption), summaryLoaded_);
    // Ties the chip to its preset; renderSummary() compares this number with the loaded state to
    // find the chip to check.
    chip->setProperty("preset", int(preset));
    // The init-capture gives the handler its own copy of the preset, which outlives the loop
    // variable.
    connect(chip, &QPushButton::clicked, this, [this, preset = preset] {
      history_->setPreset(preset);
      // Clicking the chip that is already checked unchecks it. If the preset then stays the same
      // and no state change is signalled, this call is what checks it again.
      renderSummary();
    });
    chips_.append(chip);
    chipRow->addWidget(chip);
  }
  chipRow->addStretch(1);
  summaryColumn->addLayout(chipRow);
  summaryCard_ = new OrdersSummaryCard(summaryLoaded_);
  summaryColumn->addWidget(summaryCard_);
  summaryStack_->addWidget(summaryBusy_);
  summaryStack_->addWidget(summaryError_);
  summaryStack_->addWidget(summaryLoaded_);
  contentColumn->addWidget(summaryHost);

  grid_ = new ReportGrid(content);
  contentColumn->addWidget(grid_);
  contentColumn->addStretch(1);
  page_->setWidget(content);
  StaffUi::onPullDown(page_, [this] { StateHolder::launch(refresh()); });

  body_->addWidget(loading_);
  body_->addWidget(errorView_);
  body_->addWidget(page_);
  column->addWidget(bodyHost, 1);

  // The navigator is looked up at the click, and without one the click does nothing. The filter
  // travels as the route's argument in a QVariant.
  connect(grid_, &ReportGrid::opened, this, [this](const OrdersHistoryFilter& filter) {
    if (Navigator* nav = Navigator::of(this)) nav->pushNamed(QStringLiteral("/orders_history"), QVariant::fromValue(filter));
  });
  connect(report_, &StateHolder::stateChanged, this, [this] { render(); });
  connect(history_, &StateHolder::stateChanged, this, [this] { renderSummary(); });
  connect(retry_, &QPushButton::clicked, this, [this] { StateHolder::launch(report_->load()); });
  connect(refresh_, &QToolButton::clicked, this, [this] { StateHolder::launch(refresh()); });
  // The connections have to stand before the loads start: load() emits its loading state before it
  // first waits, and that change is what brings up the loading page.
  render();
  renderSummary();
  StateHolder::launch(report_->load());
  StateHolder::launch(history_->load());
}

// Read from the page on show rather than from the report's state, so it tells what render() last
// chose.
QString ReportScreen::bodyKind() const {
  if (body_->currentWidget() == loading_) return QStringLiteral("loading");
  if (body_->currentWidget() == errorView_) return QStringLiteral("error");
  return QStringLiteral("page");
}

// The loading and error pages are used only while no report is held. ReportCubit keeps the last
// report through a reload and a failure, so in both cases the old figures stay on screen.
void ReportScreen::render() {
  const ReportState& s = report_->state();
  if (s.status == ReportStatus::loading && !s.report) {
    body_->setCurrentWidget(loading_);
    return;
  }
  if (s.status == ReportStatus::error && !s.report) {
    errorText_->setText(s.error.value_or(QStringLiteral("Failed to load report")));
    body_->setCurrentWidget(errorView_);
    return;
  }
  // Before the first load the state is initial and holds no report, so the cards show zeros. The
  // clock is read at each rendering, which moves the cards' date ranges on to the current day.
  grid_->setStats(stats(s.report.value_or(SalesReportModel{}), Clock::instance().now()));
  body_->setCurrentWidget(page_);
}

void ReportScreen::renderSummary() {
  const OrdersHistoryState& s = history_->state();
  if (const auto* loaded = std::get_if<OrdersHistoryLoaded>(&s)) {
    // The checked chip follows the loaded state, not the last click; a preset without a chip, such
    // as custom, leaves them all unchecked.
    for (QPushButton* chip : chips_) chip->setChecked(chip->property("preset").toInt() == int(loaded->preset));
    summaryCard_->setSummary(loaded->summary);
    summaryStack_->setCurrentWidget(summaryLoaded_);
  } else if (const auto* failed = std::get_if<OrdersHistoryError>(&s)) {
    summaryError_->setText(QStringLiteral("Failed to load orders: ") + failed->message);
    summaryStack_->setCurrentWidget(summaryError_);
  } else {
    // Any state other than loaded or failed counts as still loading.
    summaryStack_->setCurrentWidget(summaryBusy_);
  }
}

// The screen is handed over as a QPointer because the coroutine can outlive it; a plain `this`
// would dangle after a wait.
QCoro::Task<void> ReportScreen::refresh() { return refreshBoth(QPointer<ReportScreen>(this)); }

QCoro::Task<void> ReportScreen::refreshBoth(QPointer<ReportScreen> self) {
  // A refresh asked for while one is running ends at once, which also covers the pull-down, as
  // disabling the button does not stop that.
  if (!self || self->refreshing_) co_return;
  self->refreshing_ = true;
  self->refresh_->setEnabled(false);
  // QCoro tasks start when they are called, so both loads are under way before the first is
  // awaited and run side by side.
  QCoro::Task<void> report = self->report_->load();
  QCoro::Task<void> history = self->history_->load();
  try {
    co_await std::move(report);
    co_await std::move(history);
  } catch (const OwnerGone&) {
    // The holders are children of the screen and go with it, so there is no button or flag left to
    // restore.
    co_return;
  }
  // The screen may have been destroyed during either wait, so the pointer is checked again before
  // its members are touched.
  if (!self) co_return;
  self->refreshing_ = false;
  self->refresh_->setEnabled(true);
}
