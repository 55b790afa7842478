/*
 * Shows the dining room from watched database queries and turns a tap on a table into an action on
 * its check, hold or bookings. Floors, open checks and bookings are watched from construction on,
 * while the tables query follows the shown floor. An update of any of them runs rebuild(), which
 * picks the page, the chips and the rows and hands the canvas its items with freshly derived
 * statuses. A tap goes from the canvas through tapTable() to onTableTap(), where the chosen sheet
 * entry selects one coroutine. These coroutines are static and hold the screen by QPointer,
 * because it can be destroyed while they wait.
 */
#include "features/tables/screen/floor_plan_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/bloc.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/home/screen/qm_homepage.h"
#include "features/sale_type/service/sale_type_switcher.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/staff/service/staff_identity.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/floor_repository.h"
#include "features/tables/repository/reservation_repository.h"
#include "features/tables/repository/restaurant_table_repository.h"
#include "features/tables/repository/table_layout_sync.h"
#include "features/tables/screen/bookings_sheet.h"
#include "features/tables/screen/floor_plan_editor_screen.h"
#include "features/tables/screen/table_dialogs.h"
#include "features/tables/service/table_check_actions.h"
#include "services/app_log.h"
#include "services/custom_exception.h"

namespace {

// The :checked rule marks the shown floor, so it depends on rebuildChips() making the chips
// checkable and setting their state.
QString chipStyle() {
  return QStringLiteral("QToolButton{border:1px solid #C8CCD2;border-radius:16px;padding:4px 14px;background:white;"
                        "color:#1F2937;font-size:14px;}"
                        "QToolButton:checked{background:#E3EFE1;border-color:#2E6A2A;color:#1B4D18;font-weight:bold;}");
}

// Takes colours and labels from TableStatuses, as the action sheet does for its heading, so both
// name a status alike.
QWidget* legend(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("statusLegend"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  for (TableStatus s : {TableStatus::available, TableStatus::occupied, TableStatus::reserved, TableStatus::cleaning}) {
    auto* dot = new QLabel(box);
    // A border radius of 5 on a side of 10 turns the square label into a round dot.
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(TableStatuses::color(s).name()));
    auto* label = new QLabel(TableStatuses::label(s), box);
    label->setStyleSheet(QStringLiteral("color:#374151;font-size:13px;"));
    auto* pair = new QHBoxLayout();
    pair->setSpacing(4);
    pair->addWidget(dot);
    pair->addWidget(label);
    row->addLayout(pair);
  }
  return box;
}

}  // namespace

// Builds the widgets first, then the queries, then draws, because rebuild() uses both stacks, the
// canvas and floors_ without null checks. The order of the pages is a contract: in body_ 0 is
// loading and 1 the floor, in floorBody_ 0 is the hint and 1 the canvas. rebuild() and bodyKind()
// rely on these numbers.
FloorPlanScreen::FloorPlanScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FloorPlanScreen"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QHBoxLayout* actions = nullptr;
  QFrame* bar = TableDialogs::appBar(this, QStringLiteral("Tables"), actions);
  listView_ = TableDialogs::barButton(bar, "listView", QStringLiteral("List view"));
  edit_ = TableDialogs::barButton(bar, "editLayout", QStringLiteral("Edit layout (Owner)"));
  actions->addWidget(listView_);
  actions->addWidget(edit_);
  column->addWidget(bar);

  auto* holder = new QWidget(this);
  body_ = new QStackedLayout(holder);
  auto* loading = new QWidget(holder);
  auto* loadingColumn = new QVBoxLayout(loading);
  auto* progress = new QProgressBar(loading);
  // Equal minimum and maximum make the bar a busy indicator, since there is no progress to
  // measure.
  progress->setRange(0, 0);
  progress->setFixedWidth(160);
  progress->setTextVisible(false);
  loadingColumn->addWidget(progress, 0, Qt::AlignCenter);
  body_->addWidget(loading);

  auto* floorPage = new QWidget(holder);
  auto* floorColumn = new QVBoxLayout(floorPage);
  floorColumn->setContentsMargins(0, 0, 0, 0);
  floorColumn->setSpacing(0);
  // chipHolder_ is filled in by this call, so it has to come before the row layout is set on it.
  QScrollArea* topBar = TableDialogs::chipBar(floorPage, chipHolder_);
  auto* chipRow = new QHBoxLayout(chipHolder_);
  chipRow->setContentsMargins(12, 8, 12, 8);
  chipRow->setSpacing(8);
  // The chips get a layout of their own, so rebuildChips() can simply append and still stay left
  // of the stretch and the legend.
  chips_ = new QHBoxLayout();
  chips_->setSpacing(8);
  chipRow->addLayout(chips_);
  chipRow->addStretch(1);
  chipRow->addSpacing(16);
  chipRow->addWidget(legend(chipHolder_));
  floorColumn->addWidget(topBar);
  auto* canvasHolder = new QWidget(floorPage);
  floorBody_ = new QStackedLayout(canvasHolder);
  hint_ = new QLabel(QStringLiteral("No tables on this floor yet.\nOwner: use the edit button to add tables."), canvasHolder);
  hint_->setObjectName(QStringLiteral("floorEmpty"));
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setStyleSheet(QStringLiteral("color:#6B7280;font-size:16px;"));
  canvas_ = new FloorCanvas(FloorCanvas::Mode::view, canvasHolder);
  floorBody_->addWidget(hint_);
  floorBody_->addWidget(canvas_);
  floorColumn->addWidget(canvasHolder, 1);
  body_->addWidget(floorPage);
  column->addWidget(holder, 1);

  connect(listView_, &QToolButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) nav->pushNamed(QStringLiteral("/tables"));
  });
  connect(edit_, &QToolButton::clicked, this, &FloorPlanScreen::openEditor);
  connect(canvas_, &FloorCanvas::tableTapped, this, &FloorPlanScreen::tapTable);

  FloorRepository floors;
  // The three queries that do not depend on a floor. tables_ stays null until watchTables() knows
  // which floor is shown.
  floors_ = floors.watchFloors();
  checks_ = DiningTableRepository().watchOpenChecks();
  bookings_ = ReservationRepository().watchActive();
  connect(floors_.get(), &tables::WatchNotifier::updated, this, &FloorPlanScreen::rebuild);
  connect(checks_.get(), &tables::WatchNotifier::updated, this, &FloorPlanScreen::rebuild);
  connect(bookings_.get(), &tables::WatchNotifier::updated, this, &FloorPlanScreen::rebuild);
  rebuild();
  // the server's layout reaches the screen through the watched rows
  StateHolder::launch([]() -> QCoro::Task<void> {
    // A local of the coroutine, so it lives until the pull has ended. The lambda captures nothing:
    // it is a temporary that is gone while the coroutine may still be suspended, and captures
    // would dangle.
    TableLayoutSync sync;
    QCoro::Task<bool> pulling = sync.pull();
    co_await std::move(pulling);
  }());
}

FloorPlanScreen::~FloorPlanScreen() = default;

// The selected floor if it is still in the list, otherwise the first one. With floors 3, 5 and 8
// and a selection of 5 the result is 5; once 5 is deleted it is 3. No value means the list has not
// arrived or is empty.
std::optional<qint64> FloorPlanScreen::shownFloorId() const {
  if (!floors_->latest() || floors_->latest()->empty()) return std::nullopt;
  const auto& list = *floors_->latest();
  if (selectedFloor_)
    for (const FloorTableData& f : list)
      if (f.id == *selectedFloor_) return f.id;
  return list.front().id;
}

// Derived from the stack indexes that rebuild() set. An empty list of floors also reads as
// "loading", since rebuild() stays on page 0 for it.
QString FloorPlanScreen::bodyKind() const {
  if (body_->currentIndex() == 0) return QStringLiteral("loading");
  return floorBody_->currentIndex() == 0 ? QStringLiteral("empty") : QStringLiteral("canvas");
}

QList<QToolButton*> FloorPlanScreen::floorChips() const { return chipButtons_; }

// Runs on each rebuild that has a floor, so the early return is what keeps one query open instead
// of starting another with every update.
void FloorPlanScreen::watchTables(qint64 floorId) {
  if (watchedFloor_ == floorId && tables_) return;
  watchedFloor_ = floorId;
  // The old floor's query is cut off first, so a late update of it cannot trigger a redraw any
  // more.
  if (tables_) tables_->disconnect(this);
  tables_ = RestaurantTableRepository().watchFloor(floorId);
  connect(tables_.get(), &tables::WatchNotifier::updated, this, &FloorPlanScreen::rebuild);
}

// The id is stored unchecked; shownFloorId() falls back to the first floor when it is not in the
// list.
void FloorPlanScreen::selectFloor(qint64 floorId) {
  selectedFloor_ = floorId;
  rebuild();
}

// Needs a floor list that has arrived, which rebuild() ensures by calling it only when a floor is
// shown. The buttons are kept while ids, names and order are unchanged, so updates of tables,
// checks or bookings do not replace them.
void FloorPlanScreen::rebuildChips() {
  const auto& list = *floors_->latest();
  const std::optional<qint64> shown = shownFloorId();
  // The size is compared first, which keeps the index into chipButtons_ below within range.
  bool same = chipButtons_.size() == qsizetype(list.size());
  for (size_t i = 0; same && i < list.size(); ++i)
    same = chipButtons_[qsizetype(i)]->property("floorId").toLongLong() == list[i].id &&
           chipButtons_[qsizetype(i)]->text() == list[i].name;
  if (!same) {
    // deleteLater() because this can run inside the clicked signal of one of these very chips,
    // through selectFloor() and rebuild().
    for (QToolButton* b : chipButtons_) b->deleteLater();
    chipButtons_.clear();
    for (const FloorTableData& f : list) {
      auto* chip = new QToolButton(chipHolder_);
      chip->setObjectName(QStringLiteral("floorChip"));
      chip->setText(f.name);
      chip->setCheckable(true);
      chip->setCursor(Qt::PointingHandCursor);
      chip->setStyleSheet(chipStyle());
      chip->setProperty("floorId", f.id);
      const qint64 id = f.id;
      connect(chip, &QToolButton::clicked, this, [this, id] { selectFloor(id); });
      chips_->addWidget(chip);
      chipButtons_.push_back(chip);
    }
  }
  // Set on every pass, also for kept chips: a click toggles a checkable button by itself, so
  // tapping the shown floor's chip would otherwise leave it unchecked.
  for (QToolButton* b : chipButtons_) b->setChecked(shown && b->property("floorId").toLongLong() == *shown);
}

// The single place that moves the stored rows to the screen. It returns early at each stage that
// has no data yet, and the update of the missing query calls it again.
void FloorPlanScreen::rebuild() {
  const std::optional<qint64> shown = shownFloorId();
  if (!shown) {
    body_->setCurrentIndex(0);
    return;
  }
  body_->setCurrentIndex(1);
  rebuildChips();
  watchTables(*shown);
  if (!tables_->latest()) return;  // the floor's rows are on their way
  const auto& rows = *tables_->latest();
  if (rows.empty()) {
    floorBody_->setCurrentIndex(0);
    // statusOf() and tapTable() search the canvas items, so without this they would still find the
    // tables drawn before.
    canvas_->setItems({});
    return;
  }
  // Checks or bookings that have not arrived count as none, so the tables can be drawn at once;
  // the later update corrects their statuses.
  const std::vector<DiningTableTableData> noChecks;
  const std::vector<ReservationTableData> noBookings;
  const auto& checks = checks_->latest() ? *checks_->latest() : noChecks;
  const auto& bookings = bookings_->latest() ? *bookings_->latest() : noBookings;
  // Read once, so that all tables of one drawing are judged at the same moment.
  const QDateTime now = Clock::instance().now();
  std::vector<FloorCanvas::Item> items;
  items.reserve(rows.size());
  for (const RestaurantTableData& t : rows) {
    FloorCanvas::Item item{t, deriveStatus(t, checks, bookings, now), QString()};
    // Without an open check the line stays the empty string set above.
    if (const auto check = checkOn(t, checks)) item.checkLine = TableCheckActions::checkLine(check->cart);
    items.push_back(std::move(item));
  }
  canvas_->setItems(std::move(items));
  floorBody_->setCurrentIndex(1);
}

// Searches just the drawn items, so a table of another floor, like an unknown id, is reported as
// available.
TableStatus FloorPlanScreen::statusOf(qint64 tableId) const {
  for (const FloorCanvas::Item& i : canvas_->items())
    if (i.table.id == tableId) return i.status;
  return TableStatus::available;
}

// The right is checked at the click, so it follows whoever is operating at that moment.
void FloorPlanScreen::openEditor() {
  if (!StaffIdentity::isOwnerOperating()) {
    SnackBar::show(this, QStringLiteral("Only the owner can edit the floor plan."));
    return;
  }
  if (Navigator* nav = Navigator::of(this))
    nav->push(PageRoute{RouteSettings{QStringLiteral("floor_plan_editor"), {}}, [] { return new FloorPlanEditorScreen; }, true});
}

void FloorPlanScreen::openRegister() {
  if (Navigator* nav = Navigator::of(this))
    nav->push(PageRoute{RouteSettings{QStringLiteral("/home"), {}}, [] { return new QmHomepage; }, true});
}

// Looks the row up among the drawn items and ignores an id that is not there. onTableTap() takes
// the table by value, because a rebuild can replace the items while the sheet is open.
void FloorPlanScreen::tapTable(qint64 tableId) {
  for (const FloorCanvas::Item& i : canvas_->items()) {
    if (i.table.id == tableId) {
      StateHolder::launch(onTableTap(this, i.table));
      return;
    }
  }
}

// Builds the sheet from the state at the tap, waits for a choice and runs the matching action.
// What is offered depends on whether the table has an open check.
QCoro::Task<void> FloorPlanScreen::onTableTap(QPointer<FloorPlanScreen> self, RestaurantTableData table) {
  if (!self) co_return;
  // Copies, not references: the coroutine is suspended while the sheet is open, and the watched
  // lists can change meanwhile.
  const std::vector<DiningTableTableData> checks = self->checks_->latest().value_or(std::vector<DiningTableTableData>{});
  const std::vector<ReservationTableData> active = self->bookings_->latest().value_or(std::vector<ReservationTableData>{});
  const TableStatus status = deriveStatus(table, checks, active);
  const std::optional<DiningTableTableData> check = checkOn(table, checks);
  std::optional<ReservationTableData> firstBooking;
  int upcoming = 0;
  for (const ReservationTableData& r : active) {
    // The list can hold bookings of other tables or in other states; just this table's "booked"
    // ones count as upcoming.
    if (r.tableId != table.id || r.status != QLatin1String("booked")) continue;
    ++upcoming;
    if (!firstBooking) firstBooking = r;  // the list is earliest start first
  }
  const QString subtitle = table.reservedNote && !table.reservedNote->isEmpty() ? QStringLiteral("Hold: ") + *table.reservedNote : QString();
  auto* sheet = new TableActionSheet(self, TableStatuses::color(status),
                                     QStringLiteral("Table ") + table.tableNo + QStringLiteral(" — ") + TableStatuses::label(status),
                                     subtitle);
  enum Action { start, holdIt, cancelHold, resumeIt, payIt, printIt, freeIt, bookings };
  // entries[i] is the action of the i-th row on the sheet, so each addEntry() needs its push in
  // the same order. A table without check or hold gives start 0, holdIt 1, bookings 2; one with a
  // check has bookings at 4.
  std::vector<Action> entries;
  if (!check) {
    sheet->addEntry(status == TableStatus::reserved ? QStringLiteral("Seat guests (start order)") : QStringLiteral("Start order"));
    entries.push_back(start);
    if (!table.reservedAt) {
      sheet->addEntry(QStringLiteral("Reserve (quick hold)"));
      entries.push_back(holdIt);
    } else {
      sheet->addEntry(QStringLiteral("Cancel hold"));
      entries.push_back(cancelHold);
    }
  } else {
    sheet->addEntry(QStringLiteral("Resume order on register"));
    sheet->addEntry(QStringLiteral("Pay"));
    sheet->addEntry(QStringLiteral("Print to kitchen"));
    sheet->addEntry(QStringLiteral("Free table (discard check)"), true);
    entries.insert(entries.end(), {resumeIt, payIt, printIt, freeIt});
  }
  sheet->addEntry(upcoming > 0 ? QStringLiteral("Bookings (") + QString::number(upcoming) + QStringLiteral(" upcoming)")
                               : QStringLiteral("Bookings"));
  entries.push_back(bookings);
  QCoro::Task<int> choosing = TableActionSheet::choose(sheet);
  const int choice = co_await std::move(choosing);
  if (!self || choice < 0 || choice >= int(entries.size())) co_return;
  // An exception of any action ends in the log here instead of leaving the launched coroutine.
  try {
    switch (entries[size_t(choice)]) {
      case start: co_await startOrder(self, table, firstBooking); break;
      case holdIt: co_await hold(self, table); break;
      case cancelHold: {
        RestaurantTableRepository tables;
        QCoro::Task<void> clearing = tables.setReserved(table.id, false);
        co_await std::move(clearing);
        break;
      }
      // check holds a value here and in the three cases below that use it, because those actions
      // are entered only in the branch with an open check.
      case resumeIt: co_await resume(self, *check); break;
      case payIt: {
        QCoro::Task<QDialog*> paying = TableCheckActions::pay(self, *check);
        co_await std::move(paying);
        break;
      }
      case printIt: TableCheckActions::printKitchen(self, *check); break;
      case freeIt: co_await freeTable(self, *check); break;
      case bookings: co_await openBookings(self, table); break;
    }
  } catch (const std::exception& e) {
    dd(QStringLiteral("Floor plan action failed: ") + QString::fromUtf8(e.what()));
  }
}

// The order of the steps matters: make room on the register, open the check, and only then give up
// the hold and mark the booking seated. A refusal or a failed opening returns before that, so the
// hold and the booking stay as they were.
QCoro::Task<void> FloorPlanScreen::startOrder(QPointer<FloorPlanScreen> self, RestaurantTableData table,
                                              std::optional<ReservationTableData> booking) {
  // the sale on the register is parked, or the start refused, before another cart replaces it
  QCoro::Task<bool> room = SaleTypeSwitcher::makeRoom(
      self, QStringLiteral("Finish, hold, or cancel the current sale before opening a table."));
  if (!co_await std::move(room)) co_return;
  DiningTableRepository checks;
  try {
    QCoro::Task<void> opening = checks.openTable(table.tableNo, QStringLiteral("[]"), table.id);
    co_await std::move(opening);
  } catch (const CustomException& e) {
    if (self) SnackBar::show(self, e.message());
    co_return;
  } catch (const std::exception&) {
    if (self) SnackBar::show(self, QStringLiteral("Could not open ") + table.tableNo);
    co_return;
  }
  // openTable() returns nothing, so the check is read back by its number to get the id that the
  // register needs.
  QCoro::Task<std::optional<DiningTableTableData>> reading = checks.getByTableNo(table.tableNo);
  const std::optional<DiningTableTableData> opened = co_await std::move(reading);
  if (table.reservedAt) {
    RestaurantTableRepository tables;
    QCoro::Task<void> release = tables.setReserved(table.id, false);
    co_await std::move(release);
  }
  if (booking) {
    ReservationRepository reservations;
    QCoro::Task<void> seating = reservations.markSeated(booking->id);
    co_await std::move(seating);
  }
  // The writes above are finished even when the screen has gone; from here on the screen itself is
  // needed.
  if (!self || !opened) co_return;
  // The cart is replaced and the sale tied to the check before the register opens, so it comes up
  // with both in place.
  SaleTypeSwitcher::_loadCart(QString());
  if (SaleTypeCubit* cubit = SaleTypeSwitcher::holder()) cubit->setDineIn(opened->id, opened->tableNo);
  self->openRegister();
}

// Moves to the register only when resumeCheck() reports true; otherwise the floor plan stays.
QCoro::Task<void> FloorPlanScreen::resume(QPointer<FloorPlanScreen> self, DiningTableTableData check) {
  QCoro::Task<bool> resuming = SaleTypeSwitcher::resumeCheck(self, check);
  const bool onRegister = co_await std::move(resuming);
  if (onRegister && self) self->openRegister();
}

// Nothing is discarded until the question is confirmed. The result of the discard is not used, as
// the drawing follows the watched checks.
QCoro::Task<void> FloorPlanScreen::freeTable(QPointer<FloorPlanScreen> self, DiningTableTableData check) {
  QCoro::Task<bool> asking = TableDialogs::confirm(self, QStringLiteral("Free Table ") + check.tableNo + QStringLiteral("?"),
                                                   QStringLiteral("The open check is discarded (dine-in cancelled)."),
                                                   QStringLiteral("Keep it"), QStringLiteral("Free table"));
  if (!co_await std::move(asking)) co_return;
  QCoro::Task<bool> discarding = TableCheckActions::discard(self, check);
  co_await std::move(discarding);
}

// Only a missing answer stops the hold. An empty note is passed on, and onTableTap() then shows no
// subtitle for it.
QCoro::Task<void> FloorPlanScreen::hold(QPointer<FloorPlanScreen> self, RestaurantTableData table) {
  QCoro::Task<std::optional<QString>> asking = TableDialogs::askText(self, QStringLiteral("Hold Table ") + table.tableNo, QString(),
                                                                     QStringLiteral("e.g. walk-in, 10 minutes"), QStringLiteral("OK"));
  const std::optional<QString> note = co_await std::move(asking);
  if (!note) co_return;
  RestaurantTableRepository tables;
  QCoro::Task<void> holding = tables.setReserved(table.id, true, *note);
  co_await std::move(holding);
}

// Runs the bookings sheet to its end before any seating starts, so the sheet is closed when
// startOrder() asks its own questions.
QCoro::Task<void> FloorPlanScreen::openBookings(QPointer<FloorPlanScreen> self, RestaurantTableData table) {
  if (!self) co_return;
  QPointer<BookingsSheet> sheet = new BookingsSheet(self, table, ReservationRepository());
  std::optional<ReservationTableData> seat;
  // seat is captured by reference, which works because it lives in the suspended coroutine while
  // the sheet runs. With the sheet as context, the connection ends together with it.
  QObject::connect(sheet, &BookingsSheet::seatRequested, sheet, [sheet, &seat](const ReservationTableData& booking) {
    seat = booking;
    if (sheet) sheet->done(QDialog::Accepted);
  });
  QCoro::Task<void> showing = BookingsSheet::run(sheet);
  co_await std::move(showing);
  if (!self) co_return;
  // Statuses depend on the time of drawing, so the screen is refreshed even if no watched row
  // changed.
  self->rebuild();
  if (seat) co_await startOrder(self, table, seat);
}
