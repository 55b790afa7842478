/*
 * Shows the tables with an open check as a grid of cards, with a search field, an action sheet per
 * table and a mode for joining several tables into one. refresh starts a load, the load stores the
 * rows, and render rebuilds the cards from the rows, the join mode and the selection. A tap goes
 * through tapCard, which either toggles the selection or opens the actions, and a completed change
 * leads back to refresh. The coroutines hold the screen by QPointer and must test it after a wait
 * before using it, since the screen can be closed meanwhile.
 */
#include "features/tables/screen/tables_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/bloc.h"
#include "core/clear_layout.h"
#include "core/snack_bar.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/screen/table_dialogs.h"
#include "features/tables/service/table_check_actions.h"
#include "services/custom_exception.h"
#include "services/money.h"

namespace {
constexpr int kCardMaxWidth = 260;
constexpr int kGap = 12;
// Width divided by height: a card 260 wide is 200 high.
constexpr double kCardRatio = 1.3;
const QColor kJoinGreen(0x2E, 0x7D, 0x32);
}  // namespace

// A card is a snapshot of one check. It isn't updated in place; render makes new cards when the
// selection or the rows change.
TableCheckCard::TableCheckCard(const DiningTableTableData& check, bool joinMode, bool selected, QWidget* parent)
    : QFrame(parent), id_(check.id) {
  setObjectName(QStringLiteral("tableCheckCard"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_StyledBackground);
  // The rule is bound to the object name because QLabel is a QFrame too: a rule for frames in
  // general would also draw the border around the labels inside.
  setStyleSheet(QStringLiteral("#tableCheckCard{background:white;border-radius:12px;border:%1;}")
                    .arg(joinMode && selected ? QStringLiteral("2px solid %1").arg(kJoinGreen.name())
                                              : QStringLiteral("1px solid #D1D5DB")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(6);
  auto* top = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(SaleTypeStyle::glyph(DashboardIcons::Icon::tableRestaurant, SaleTypeStyle::dineIn, 22, this));
  auto* title = new QLabel(this);
  title->setObjectName(QStringLiteral("cardTitle"));
  title->setStyleSheet(QStringLiteral("font-size:17px;font-weight:bold;color:#1F2937;"));
  const QString text = QStringLiteral("Table ") + check.tableNo;
  title->setText(text);
  title->setToolTip(text);
  title->setMinimumWidth(10);
  // Keeps a long table number from widening the card; layoutCards shortens the text to fit.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(icon);
  top->addWidget(title, 1);
  if (joinMode) {
    auto* mark = new QLabel(selected ? QStringLiteral("●") : QStringLiteral("○"), this);
    mark->setObjectName(QStringLiteral("selectionMark"));
    mark->setStyleSheet(QStringLiteral("font-size:20px;color:%1;").arg(selected ? kJoinGreen.name() : QStringLiteral("#9CA3AF")));
    top->addWidget(mark);
  }
  column->addLayout(top);
  const SaleTypeStyle::CartSummary s = SaleTypeStyle::summarize(check.cart);
  auto* items = new QLabel(QString::number(s.items) + QStringLiteral(" item(s)"), this);
  items->setObjectName(QStringLiteral("cardItems"));
  items->setStyleSheet(QStringLiteral("color:#4B5563;font-size:14px;"));
  auto* amount = new QLabel(QStringLiteral("$") + toFixed(s.total, 2), this);
  amount->setObjectName(QStringLiteral("cardAmount"));
  amount->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;color:%1;").arg(SaleTypeStyle::dineIn.name()));
  column->addWidget(items);
  column->addStretch(1);
  column->addWidget(amount);
  // the title is cut with an ellipsis once the card knows its width
  title->setProperty("fullText", text);
}

void TableCheckCard::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // Releasing outside the card cancels the tap. The signal is emitted last because its receiver
  // may rebuild the grid, and with it this card, so nothing here may touch the card afterwards.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

TablesScreen::TablesScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TablesScreen"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // appBar sets this to the bar's row; buttons added to it stand to the right of the title.
  QHBoxLayout* actions = nullptr;
  QFrame* bar = TableDialogs::appBar(this, QStringLiteral("Tables"), actions);
  joinToggle_ = TableDialogs::barButton(bar, "joinToggle", QStringLiteral("Join tables"));
  refresh_ = TableDialogs::barButton(bar, "refreshTables", QStringLiteral("Refresh"));
  actions->addWidget(joinToggle_);
  actions->addWidget(refresh_);
  column->addWidget(bar);

  auto* searchRow = new QVBoxLayout();
  searchRow->setContentsMargins(16, 12, 16, 8);
  searchRow->setSpacing(8);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("tableSearch"));
  search_->setPlaceholderText(QStringLiteral("Search table number…"));
  search_->setMinimumHeight(40);
  search_->setClearButtonEnabled(true);
  search_->addAction(QIcon(SaleTypeStyle::glyph(DashboardIcons::Icon::tableRestaurant, QColor(0x6B, 0x72, 0x80), 18, this)),
                     QLineEdit::LeadingPosition);
  searchRow->addWidget(search_);
  banner_ = new QLabel(this);
  banner_->setObjectName(QStringLiteral("joinBanner"));
  banner_->setWordWrap(true);
  banner_->setStyleSheet(QStringLiteral("background:#E8F5E9;color:#1B5E20;border-radius:8px;padding:8px 12px;"));
  banner_->hide();
  searchRow->addWidget(banner_);
  column->addLayout(searchRow);

  auto* holder = new QWidget(this);
  body_ = new QStackedLayout(holder);
  auto* loading = new QWidget(holder);
  auto* loadingColumn = new QVBoxLayout(loading);
  auto* progress = new QProgressBar(loading);
  // A range of 0 to 0 makes Qt show a busy indicator instead of a percentage.
  progress->setRange(0, 0);
  progress->setFixedWidth(160);
  progress->setTextVisible(false);
  loadingColumn->addWidget(progress, 0, Qt::AlignCenter);
  auto* empty = new QLabel(QStringLiteral("No tables dining in"), holder);
  empty->setObjectName(QStringLiteral("tablesEmpty"));
  empty->setAlignment(Qt::AlignCenter);
  empty->setStyleSheet(QStringLiteral("color:#6B7280;font-size:16px;"));
  auto* scroll = new QScrollArea(holder);
  scroll->setObjectName(QStringLiteral("tablesScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  grid_ = new QWidget(scroll);
  gridLayout_ = new QGridLayout(grid_);
  gridLayout_->setContentsMargins(16, 8, 16, 16);
  gridLayout_->setSpacing(kGap);
  gridLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll->setWidget(grid_);
  // The order of these three pages is fixed: render and bodyKind address them as 0 loading, 1
  // empty and 2 grid.
  body_->addWidget(loading);
  body_->addWidget(empty);
  body_->addWidget(scroll);
  column->addWidget(holder, 1);

  joinButton_ = new QPushButton(this);
  joinButton_->setObjectName(QStringLiteral("joinButton"));
  joinButton_->setMinimumHeight(52);
  joinButton_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-size:16px;font-weight:bold;border:none;}")
                                 .arg(kJoinGreen.name()));
  joinButton_->hide();
  column->addWidget(joinButton_);

  connect(joinToggle_, &QToolButton::clicked, this, &TablesScreen::toggleJoin);
  connect(refresh_, &QToolButton::clicked, this, &TablesScreen::refresh);
  // Each change of the text starts a new load. The cards already shown stay in place until its
  // rows arrive.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    search_text_ = text;
    refresh();
  });
  connect(joinButton_, &QPushButton::clicked, this, [this] { StateHolder::launch(joinSelected(this)); });
  // Has to come last: a QCoro task starts running at once, so the load could reach render before
  // the constructor ends, and render uses the widgets made above.
  refresh();
}

void TablesScreen::refresh() {
  // Numbers the loads so that the latest one wins. If load 5 for "1" finishes after load 6 for
  // "12" was started, its number no longer matches and its rows are dropped.
  const quint64 generation = ++generation_;
  StateHolder::launch(load(this, generation, search_text_));
}

// The parameters are taken by value because a coroutine keeps its own copies across the wait,
// while a reference could dangle. The repository is a local for the same reason: it lives until
// the read is done.
QCoro::Task<void> TablesScreen::load(QPointer<TablesScreen> self, quint64 generation, QString query) {
  DiningTableRepository checks;
  QCoro::Task<std::vector<DiningTableTableData>> reading = query.isEmpty() ? checks.getTables() : checks.searchTables(query);
  std::vector<DiningTableTableData> rows = co_await std::move(reading);
  // The pointer is tested first, as the generation can't be read from a screen that is gone.
  if (!self || self->generation_ != generation) co_return;
  self->rows_ = std::move(rows);
  self->loaded_ = true;
  self->render();
}

QString TablesScreen::bodyKind() const {
  switch (body_->currentIndex()) {
    case 1: return QStringLiteral("empty");
    case 2: return QStringLiteral("grid");
    default: return QStringLiteral("loading");
  }
}

QList<TableCheckCard*> TablesScreen::cards() const { return cards_; }

// Safe to call before the first load: it then updates the join controls and leaves the loading
// page up. Later calls rebuild the cards from rows_ without reading the repository again.
void TablesScreen::render() {
  updateJoinControls();
  if (!loaded_) {
    body_->setCurrentIndex(0);
    return;
  }
  clearLayout(gridLayout_);
  // layoutCards and resizeEvent work from this list, so it must not keep cards of the previous
  // rendering, even when there are no rows now.
  cards_.clear();
  if (rows_.empty()) {
    body_->setCurrentIndex(1);
    return;
  }
  for (const DiningTableTableData& row : rows_) {
    // The selection is kept by check id and isn't trimmed to the rows shown, so tables picked
    // under different searches can be joined together.
    auto* card = new TableCheckCard(row, joinMode_, selected_.contains(row.id), grid_);
    const qint64 id = row.id;
    connect(card, &TableCheckCard::clicked, this, [this, id] { tapCard(id); });
    cards_.push_back(card);
  }
  layoutCards();
  body_->setCurrentIndex(2);
}

void TablesScreen::layoutCards() {
  // The 32 is the grid's left and right margin of 16 each. The lower bound leaves at least 228, so
  // the sizes below stay positive on a very narrow screen.
  const int avail = qMax(kCardMaxWidth, width()) - 32;
  // Picks enough columns for cards to stay near the maximum width, then shares out the space. A
  // screen 1000 wide has 968 available: (968 + 12 + 259) / 272 gives 4 columns, and (968 - 36) / 4
  // gives cards 233 wide and 179 high.
  const int columns = qMax(1, (avail + kGap + kCardMaxWidth - 1) / (kCardMaxWidth + kGap));
  // The cap matters just below a column change: 272 available still makes one column, whose card
  // is held to 260.
  const int cardWidth = qMin(kCardMaxWidth, (avail - kGap * (columns - 1)) / columns);
  for (int i = 0; i < cards_.size(); ++i) {
    TableCheckCard* card = cards_[i];
    // The column count may have changed, so the card leaves its old cell before it is placed anew.
    // On the first layout there is nothing to remove.
    gridLayout_->removeWidget(card);
    card->setFixedSize(cardWidth, qRound(cardWidth / kCardRatio));
    if (auto* title = card->findChild<QLabel*>(QStringLiteral("cardTitle"))) {
      // Shortening starts from the stored full text; starting from the label's current text would
      // leave it cut after the window grows again.
      const QString full = title->property("fullText").toString();
      // Takes off the two side margins of 14, room for the icon, and in join mode room for the
      // selection mark. A card 233 wide leaves 175 for the title, or 151 in join mode.
      title->setText(title->fontMetrics().elidedText(full, Qt::ElideRight, cardWidth - 28 - 30 - (joinMode_ ? 24 : 0)));
    }
    gridLayout_->addWidget(card, i / columns, i % columns);
  }
}

// The column count and card size depend on the screen's width. Before the first load there are no
// cards to place.
void TablesScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!cards_.isEmpty()) layoutCards();
}

void TablesScreen::updateJoinControls() {
  joinToggle_->setText(joinMode_ ? QStringLiteral("Cancel join") : QStringLiteral("Join tables"));
  joinToggle_->setToolTip(joinToggle_->text());
  banner_->setVisible(joinMode_);
  banner_->setText(QStringLiteral("Join mode: select 2+ tables to merge into one receipt (") +
                   QString::number(selected_.size()) + QStringLiteral(" selected)"));
  // One selected table shows in the banner's count but leaves the button hidden; the second brings
  // up "Join 2 tables". joinSelected checks the same minimum again.
  joinButton_->setVisible(joinMode_ && selected_.size() >= 2);
  joinButton_->setText(QStringLiteral("Join ") + QString::number(selected_.size()) + QStringLiteral(" tables"));
}

void TablesScreen::toggleJoin() {
  joinMode_ = !joinMode_;
  // Cleared on entering as well as on leaving, so join mode starts with nothing selected.
  selected_.clear();
  render();
}

void TablesScreen::tapCard(qint64 checkId) {
  if (joinMode_) {
    if (selected_.contains(checkId)) selected_.removeAll(checkId);
    else selected_.push_back(checkId);
    render();
    return;
  }
  // Looks the check up in the current rows, so the actions get its latest loaded data. An id no
  // longer among them is ignored.
  for (const DiningTableTableData& row : rows_) {
    if (row.id == checkId) {
      StateHolder::launch(openActions(this, row));
      return;
    }
  }
}

// Works on its own copy of the check, since a refresh may replace rows_ while the sheet is open.
QCoro::Task<void> TablesScreen::openActions(QPointer<TablesScreen> self, DiningTableTableData check) {
  if (!self) co_return;
  auto* sheet = new TableActionSheet(self, SaleTypeStyle::dineIn, QStringLiteral("Table ") + check.tableNo);
  sheet->addEntry(QStringLiteral("Pay"));
  sheet->addEntry(QStringLiteral("Print to kitchen"));
  sheet->addEntry(QStringLiteral("Change table number"));
  sheet->addEntry(QStringLiteral("Remove table"), true);
  QCoro::Task<int> choosing = TableActionSheet::choose(sheet);
  const int choice = co_await std::move(choosing);
  if (!self) co_return;
  // The numbers follow the order of the addEntry calls above, so adding or moving an entry means
  // changing the cases too. A dismissed sheet gives -1 and falls to the default.
  switch (choice) {
    case 0: co_await pay(self, check); break;
    case 1: TableCheckActions::printKitchen(self, check); break;
    case 2: co_await changeNumber(self, check); break;
    case 3: co_await remove(self, check); break;
    default: break;
  }
}

QCoro::Task<void> TablesScreen::pay(QPointer<TablesScreen> self, DiningTableTableData check) {
  const qint64 id = check.id;
  // The callback holds the id by value and the screen weakly, so it can still run after the screen
  // has closed: the table's removal is started and the register cart cleared either way, and just
  // the refresh is skipped.
  QCoro::Task<QDialog*> paying = TableCheckActions::pay(self, check, [self, id] {
    // The id is passed as a parameter, not captured. The coroutine copies its parameters, but
    // captures live in the lambda object, which is gone by the time the coroutine resumes.
    StateHolder::launch([](qint64 checkId) -> QCoro::Task<void> {
      DiningTableRepository checks;
      QCoro::Task<void> removing = checks.removeTable(checkId);
      co_await std::move(removing);
    }(id));
    registerCartJson.clear();
    if (self) self->refresh();
  });
  co_await std::move(paying);
}

QCoro::Task<void> TablesScreen::changeNumber(QPointer<TablesScreen> self, DiningTableTableData check) {
  QCoro::Task<std::optional<QString>> asking = TableDialogs::askText(
      self, QStringLiteral("Change Table Number"), check.tableNo, QStringLiteral("New table number"), QStringLiteral("Save"));
  const std::optional<QString> number = co_await std::move(asking);
  // Cancel gives no value and a blank field an empty string; both leave the number alone. As
  // askText trims, "12 " for table "12" counts as unchanged too.
  if (!self || !number || number->isEmpty() || *number == check.tableNo) co_return;
  try {
    DiningTableRepository checks;
    QCoro::Task<void> renumbering = checks.changeTableNo(check.id, *number);
    co_await std::move(renumbering);
  } catch (const CustomException& e) {
    if (self) SnackBar::show(self, QStringLiteral("Bad state: ") + e.message());
    co_return;
  } catch (const std::exception& e) {
    if (self) SnackBar::show(self, QString::fromUtf8(e.what()));
    co_return;
  }
  if (self) self->refresh();
}

QCoro::Task<void> TablesScreen::remove(QPointer<TablesScreen> self, DiningTableTableData check) {
  QCoro::Task<bool> asking = TableDialogs::confirm(self, QStringLiteral("Remove Table ") + check.tableNo + QStringLiteral("?"),
                                                   QStringLiteral("This frees the table (dine-in cancelled)."),
                                                   QStringLiteral("Cancel"), QStringLiteral("Remove"));
  const bool confirmed = co_await std::move(asking);
  // Nothing is discarded if the screen closed while the question was open, even when the answer
  // was yes.
  if (!confirmed || !self) co_return;
  QCoro::Task<bool> discarding = TableCheckActions::discard(self, check);
  const bool discarded = co_await std::move(discarding);
  // The list is reloaded only if discard answers true.
  if (discarded && self) self->refresh();
}

QCoro::Task<void> TablesScreen::joinSelected(QPointer<TablesScreen> self) {
  if (!self || self->selected_.size() < 2) co_return;
  // A copy in the order of tapping; further taps during the wait change selected_ but not the
  // tables being joined.
  const std::vector<qint64> ids(self->selected_.begin(), self->selected_.end());
  DiningTableRepository checks;
  QCoro::Task<std::optional<DiningTableTableData>> joining = checks.joinTables(ids);
  try {
    // An error raised in a QCoro task is kept and thrown again here, so it's the await that has to
    // be inside the try.
    co_await std::move(joining);
  } catch (const CustomException& e) {
    // Join mode and the selection stay as they were after a failure, so the user can adjust the
    // choice and try again.
    if (self) SnackBar::show(self, e.message());
    co_return;
  }
  if (!self) co_return;
  // Reset before the refresh, so the new cards are drawn without selection marks.
  self->joinMode_ = false;
  self->selected_.clear();
  self->refresh();
}
