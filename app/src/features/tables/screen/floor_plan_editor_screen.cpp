/*
 * Lets the user arrange one floor's tables by dragging, and keeps the database and the server up
 * to date with the result. Canvas signals change the rows in tables_, which are redrawn at once
 * and written together when a single-shot timer fires. Adding, editing and deleting go straight to
 * the repositories and then through _reload(), which writes any waiting moves before it reads
 * floors and tables back. These flows are coroutines that hold the screen in a QPointer, because
 * it can be destroyed while a dialog or a query is awaited.
 */
#include "features/tables/screen/floor_plan_editor_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/bloc.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "features/sale_type/screen/picker_sheet.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "features/tables/repository/floor_repository.h"
#include "features/tables/repository/restaurant_table_repository.h"
#include "features/tables/repository/table_layout_sync.h"
#include "services/app_log.h"
#include "utils/responsive.h"
#include "services/custom_exception.h"

namespace {

// Each string is both the chip's text and the shape value handed to the repository. addTable()
// also compares with "rectangle" to choose a width, so a renamed entry must be changed there too.
const char* const kShapes[] = {"round", "square", "rectangle"};

// Both button classes are styled because the floor chips are QToolButtons while the form's shape
// chips are QPushButtons.
QString editorChipStyle() {
  return QStringLiteral("QToolButton,QPushButton{border:1px solid #C8CCD2;border-radius:16px;padding:4px 14px;background:white;"
                        "color:#1F2937;font-size:14px;}"
                        "QToolButton:checked,QPushButton:checked{background:#E3EFE1;border-color:#2E6A2A;color:#1B4D18;font-weight:bold;}");
}

// The refusal's own text, else `fallback`.
QString refusalOr(const std::exception& e, const QString& fallback) {
  // Only a CustomException carries wording meant for the user. The text of other exceptions is
  // left out of the message and the fallback is shown.
  if (const auto* c = dynamic_cast<const CustomException*>(&e)) return c->message();
  return fallback;
}

// The floors with their rename and delete buttons, and Add floor.
class FloorsSheet : public PickerSheet {
 public:
  // The value none is what remains when the sheet is closed without a choice, and manageFloors()
  // then does nothing.
  enum class Action { none, add, rename, remove };
  // The sheet changes no data itself: a button records what was chosen and closes the sheet, and
  // manageFloors() carries it out afterwards.
  FloorsSheet(QWidget* parent, const std::vector<FloorTableData>& floors) : PickerSheet(parent) {
    setObjectName(QStringLiteral("FloorsSheet"));
    addHeader(DashboardIcons::Icon::apps, SaleTypeStyle::dineIn, QStringLiteral("Manage floors"));
    for (const FloorTableData& f : floors) {
      auto* row = new QHBoxLayout();
      auto* name = new QLabel(f.name, this);
      name->setStyleSheet(QStringLiteral("font-size:16px;"));
      auto* rename = new QPushButton(QStringLiteral("Rename"), this);
      rename->setObjectName(QStringLiteral("renameFloor"));
      auto* remove = new QPushButton(QStringLiteral("Delete"), this);
      remove->setObjectName(QStringLiteral("deleteFloor"));
      remove->setStyleSheet(QStringLiteral("color:#C62828;"));
      row->addWidget(name, 1);
      row->addWidget(rename);
      row->addWidget(remove);
      column_->addLayout(row);
      // The click handlers run long after this loop, so each keeps its own copy of the floor
      // instead of a reference into the caller's list.
      const FloorTableData floor = f;
      connect(rename, &QPushButton::clicked, this, [this, floor] { finish(Action::rename, floor); });
      connect(remove, &QPushButton::clicked, this, [this, floor] { finish(Action::remove, floor); });
    }
    auto* add = new QPushButton(QStringLiteral("+ Add floor"), this);
    add->setObjectName(QStringLiteral("addFloor"));
    add->setMinimumHeight(44);
    column_->addWidget(add);
    column_->addStretch(1);
    connect(add, &QPushButton::clicked, this, [this] { finish(Action::add, std::nullopt); });
  }
  // Read by manageFloors() when the sheet is accepted. The floor is set for rename and remove and
  // empty for add, and the code there dereferences it on that understanding.
  Action action = Action::none;
  std::optional<FloorTableData> floor;

 private:
  // Both fields must be set before accept(), which emits accepted() at once; the handler connected
  // in manageFloors() copies them at that moment.
  void finish(Action a, std::optional<FloorTableData> f) {
    action = a;
    floor = std::move(f);
    accept();
  }
};

}  // namespace

// ---- table form

TableFormDialog::TableFormDialog(QWidget* parent, const QString& title, const QString& tableNo, qint64 seats, const QString& shape)
    : TableDialogs::FormDialog(parent, title, 320, QStringLiteral("Save")) {
  setObjectName(QStringLiteral("TableFormDialog"));
  number_ = new QLineEdit(tableNo, this);
  number_->setObjectName(QStringLiteral("tableNumber"));
  number_->setPlaceholderText(QStringLiteral("Table number / name"));
  number_->setMinimumHeight(38);
  body()->addWidget(number_);
  auto* seatsRow = new QHBoxLayout();
  seatsRow->addWidget(new QLabel(QStringLiteral("Seats:"), this));
  minus_ = new QPushButton(QStringLiteral("−"), this);
  minus_->setObjectName(QStringLiteral("seatsMinus"));
  seatsLabel_ = new QLabel(this);
  seatsLabel_->setObjectName(QStringLiteral("seats"));
  seatsLabel_->setMinimumWidth(28);
  seatsLabel_->setAlignment(Qt::AlignCenter);
  auto* plus = new QPushButton(QStringLiteral("+"), this);
  plus->setObjectName(QStringLiteral("seatsPlus"));
  for (QPushButton* b : {minus_, plus}) {
    b->setFixedSize(36, 36);
    // Push buttons in a dialog are auto-default, so without this Enter in the number field could
    // change the seats instead of confirming the form.
    b->setAutoDefault(false);
  }
  seatsRow->addWidget(minus_);
  seatsRow->addWidget(seatsLabel_);
  seatsRow->addWidget(plus);
  seatsRow->addStretch(1);
  body()->addLayout(seatsRow);
  connect(minus_, &QPushButton::clicked, this, [this] { setSeats(seats_ - 1); });
  connect(plus, &QPushButton::clicked, this, [this] { setSeats(seats_ + 1); });
  auto* shapeRow = new QHBoxLayout();
  for (const char* s : kShapes) {
    auto* chip = new QPushButton(QString::fromLatin1(s), this);
    chip->setObjectName(QStringLiteral("shape_") + QString::fromLatin1(s));
    chip->setCheckable(true);
    chip->setAutoDefault(false);
    chip->setStyleSheet(editorChipStyle());
    const QString name = QString::fromLatin1(s);
    connect(chip, &QPushButton::clicked, this, [this, name] { setShape(name); });
    shapeRow->addWidget(chip);
    shapes_.push_back(chip);
  }
  shapeRow->addStretch(1);
  body()->addLayout(shapeRow);
  // These come last because they write to widgets built above: the seat label, the minus button
  // and the shape chips.
  setSeats(seats);
  setShape(shape);
  // Focus is requested once control is back in the event loop rather than during construction.
  // With number_ as the context object, the call is dropped if the field is destroyed first.
  QTimer::singleShot(0, number_, [n = number_] { n->setFocus(); });
}

// Keeps seats_ at 1 or more and sets no upper limit. From 2, a press on minus gives 1 and disables
// the button; a starting value of 0 is raised to 1.
void TableFormDialog::setSeats(qint64 n) {
  seats_ = std::max<qint64>(1, n);
  seatsLabel_->setText(QString::number(seats_));
  minus_->setEnabled(seats_ >= 2);
}

// Makes the chips behave as one exclusive choice. A click on the chip already chosen toggles it
// off, and this checks it again. A shape that matches no chip leaves them all unchecked, but
// shape_ still holds it and result() returns it.
void TableFormDialog::setShape(const QString& shape) {
  shape_ = shape;
  for (QPushButton* b : shapes_) b->setChecked(b->text() == shape);
}

// Surrounding blanks are cut, so " 12 " gives "12" and a number of blanks only gives nullopt.
// Callers of ask() therefore see an accepted form without a number just as they see a cancelled
// one.
std::optional<TableFormDialog::Result> TableFormDialog::result() const {
  const QString number = number_->text().trimmed();
  if (number.isEmpty()) return std::nullopt;
  return Result{seats_, shape_, number};
}

// The fields are read inside the accepted() handler, while the dialog surely exists, and stored in
// a shared_ptr that the handler and this coroutine both own. Nothing after the await touches the
// dialog, so it may be gone by then. The strings are taken by value because a reference could
// dangle across the await.
QCoro::Task<std::optional<TableFormDialog::Result>> TableFormDialog::ask(QWidget* parent, QString title, QString tableNo,
                                                                         qint64 seats, QString shape) {
  QPointer<TableFormDialog> dialog = new TableFormDialog(parent, title, tableNo, seats, shape);
  auto answer = std::make_shared<std::optional<Result>>();
  connect(dialog, &QDialog::accepted, dialog, [dialog, answer] { *answer = dialog->result(); });
  QCoro::Task<int> shown = TableDialogs::run(dialog);
  co_await std::move(shown);
  co_return std::optional<Result>(*answer);
}

// ---- editor

FloorPlanEditorScreen::FloorPlanEditorScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FloorPlanEditorScreen"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column_ = column;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QHBoxLayout* actions = nullptr;
  QFrame* bar = TableDialogs::appBar(this, QStringLiteral("Edit Floor Plan"), actions);
  manage_ = TableDialogs::barButton(bar, "manageFloors", QStringLiteral("Manage floors"));
  add_ = TableDialogs::barButton(bar, "addTable", QStringLiteral("Add table"));
  edit_ = TableDialogs::barButton(bar, "editTable", QStringLiteral("Edit table"));
  delete_ = TableDialogs::barButton(bar, "deleteTable", QStringLiteral("Delete table"));
  // Appended to the button's present style, since setStyleSheet() replaces the whole sheet.
  delete_->setStyleSheet(delete_->styleSheet() + QStringLiteral("QToolButton { background: #C62828; border-color: #C62828; }"));
  for (QToolButton* b : {manage_, add_, edit_, delete_}) actions->addWidget(b);
  column->addWidget(bar);

  QScrollArea* topBar = TableDialogs::chipBar(this, chipHolder_);
  chipRow_ = new QHBoxLayout(chipHolder_);
  chipRow_->setContentsMargins(12, 8, 12, 8);
  chipRow_->setSpacing(8);
  // The floor chips have an inner layout of their own, so rebuildChips() can add to it without
  // disturbing the spacing, hint and stretch that follow in chipRow_.
  chips_ = new QHBoxLayout();
  chips_->setSpacing(8);
  chipRow_->addLayout(chips_);
  chipRow_->addSpacing(8);
  chipRow_->addStretch(1);
  column->addWidget(topBar);
  // Created without a place in a layout; layOutForWidth() puts it in the chip row or on a line of
  // its own.
  hint_ = new QLabel(QStringLiteral("Drag to move · corner handle resizes · saved automatically"), this);
  hint_->setObjectName(QStringLiteral("editorHint"));
  hint_->setStyleSheet(QStringLiteral("color:#6B7280;"));

  auto* holder = new QWidget(this);
  body_ = new QStackedLayout(holder);
  // names the bar's button as it reads: the shipped font has no symbol glyphs
  auto* empty = new QLabel(holder);
  empty->setObjectName(QStringLiteral("editorEmpty"));
  empty->setAlignment(Qt::AlignCenter);
  empty->setStyleSheet(QStringLiteral("color:#6B7280;font-size:16px;"));
  canvas_ = new FloorCanvas(FloorCanvas::Mode::edit, holder);
  canvas_->installEventFilter(this);
  // The order matters: page 0 is the empty text and page 1 the canvas, and renderCanvas() and
  // bodyKind() use these numbers.
  body_->addWidget(empty);
  body_->addWidget(canvas_);
  column->addWidget(holder, 1);

  saveTimer_ = new ClockTimer(this);
  saveTimer_->setSingleShot(true);
  connect(saveTimer_, &ClockTimer::timeout, this, [this] { StateHolder::launch(_flushNow()); });
  connect(manage_, &QToolButton::clicked, this, &FloorPlanEditorScreen::_manageFloors);
  connect(add_, &QToolButton::clicked, this, &FloorPlanEditorScreen::_addTable);
  connect(edit_, &QToolButton::clicked, this, &FloorPlanEditorScreen::_editSelected);
  connect(delete_, &QToolButton::clicked, this, &FloorPlanEditorScreen::_deleteSelected);
  // The screen owns the selection: the canvas reports the press, and renderCanvas() hands the new
  // selection back to it and shows the Edit and Delete buttons.
  connect(canvas_, &FloorCanvas::tablePressed, this, [this](qint64 id) {
    selected_ = id;
    renderCanvas();
  });
  connect(canvas_, &FloorCanvas::backgroundTapped, this, [this] {
    selected_.reset();
    renderCanvas();
  });
  connect(canvas_, &FloorCanvas::tableMoved, this, &FloorPlanEditorScreen::onMoved);
  connect(canvas_, &FloorCanvas::tableResized, this, &FloorPlanEditorScreen::onResized);
  // Called here as well as on resize, because this is where the hint is placed and the empty page
  // gets its text.
  layOutForWidth();
  render();
  StateHolder::launch(_reload());
}

FloorPlanEditorScreen::~FloorPlanEditorScreen() {
  // leaving: the current floor's layout is written and pushed at once
  saveTimer_->stop();
  if (tables_.empty()) return;
  // Runs even when no save was waiting. The rows travel as a parameter, which is copied into the
  // coroutine's frame: the members are gone once the destructor ends, and a lambda capture would
  // die with the temporary lambda while the write is still pending.
  StateHolder::launch([](std::vector<RestaurantTableData> rows) -> QCoro::Task<void> {
    RestaurantTableRepository repository;
    QCoro::Task<void> saving = repository.updateLayout(std::move(rows));
    co_await std::move(saving);
    _pushToServer();
  }(tables_));
}

// Looks up by object name, such as "addTable", because the visible text changes with the window's
// width. An unknown name gives nullptr.
QToolButton* FloorPlanEditorScreen::button(const QString& name) const {
  for (QToolButton* b : {manage_, add_, edit_, delete_})
    if (b->objectName() == name) return b;
  return nullptr;
}

// True from a move or resize until the save begins, not until it ends, because _flushNow() stops
// the timer before it writes.
bool FloorPlanEditorScreen::savePending() const { return saveTimer_->isActive(); }

QString FloorPlanEditorScreen::bodyKind() const { return body_->currentIndex() == 0 ? QStringLiteral("empty") : QStringLiteral("canvas"); }

// Returns a copy, so a coroutine can keep it while tables_ is replaced. An id whose row is no
// longer in tables_ gives nullopt, the same as no selection.
std::optional<RestaurantTableData> FloorPlanEditorScreen::_selected() const {
  if (!selected_) return std::nullopt;
  for (const RestaurantTableData& t : tables_)
    if (t.id == *selected_) return t;
  return std::nullopt;
}

QCoro::Task<void> FloorPlanEditorScreen::_reload() {
  // Tested after each co_await in this method: the screen may be closed while a query runs, and
  // its members must not be touched then.
  QPointer<FloorPlanEditorScreen> self(this);
  if (saveTimer_->isActive()) {
    // no move is lost: what waits to be saved is written first
    QCoro::Task<void> flushing = _flushNow();
    co_await std::move(flushing);
    if (!self) co_return;
  }
  FloorRepository floorRepository;
  QCoro::Task<std::vector<FloorTableData>> readingFloors = floorRepository.getFloors();
  std::vector<FloorTableData> floors = co_await std::move(readingFloors);
  if (!self) co_return;
  // Keeps the current floor if it still exists and otherwise takes the first. With floors 3, 5 and
  // 8 and 5 current, 5 stays; once 5 is deleted, 3 opens. With no floors, current stays empty and
  // so do the rows.
  std::optional<qint64> current;
  for (const FloorTableData& f : floors)
    if (currentFloor_ && f.id == *currentFloor_) current = f.id;
  if (!current && !floors.empty()) current = floors.front().id;
  std::vector<RestaurantTableData> rows;
  if (current) {
    RestaurantTableRepository tableRepository;
    QCoro::Task<std::vector<RestaurantTableData>> readingTables = tableRepository.tablesOnFloor(*current);
    rows = co_await std::move(readingTables);
    if (!self) co_return;
  }
  // Everything is read into locals and assigned only after the last await, so the chips and the
  // canvas are never drawn from a half-finished reload.
  floors_ = std::move(floors);
  currentFloor_ = current;
  tables_ = std::move(rows);
  // A selection survives the reload as long as its table is still on this floor; otherwise Edit
  // and Delete would stay visible with nothing to act on.
  if (!_selected()) selected_.reset();
  render();
}

void FloorPlanEditorScreen::rebuildChips() {
  // The old chips are deleted later, not here, because a chip's own click can lead to this point
  // through selectFloor() while its signal is still being delivered.
  for (QToolButton* b : chipButtons_) b->deleteLater();
  chipButtons_.clear();
  for (const FloorTableData& f : floors_) {
    auto* chip = new QToolButton(chipHolder_);
    chip->setObjectName(QStringLiteral("floorChip"));
    chip->setText(f.name);
    chip->setCheckable(true);
    chip->setChecked(currentFloor_ == f.id);
    chip->setStyleSheet(editorChipStyle());
    const qint64 id = f.id;
    connect(chip, &QToolButton::clicked, this, [this, id] { selectFloor(id); });
    chips_->addWidget(chip);
    chipButtons_.push_back(chip);
  }
}

void FloorPlanEditorScreen::render() {
  rebuildChips();
  renderCanvas();
}

// Brings the buttons, canvas and visible page in line with selected_ and tables_, so it must
// follow a change to either. The items are copies with a fixed status and no check line, as the
// editor deals with layout only.
void FloorPlanEditorScreen::renderCanvas() {
  edit_->setVisible(selected_.has_value());
  delete_->setVisible(selected_.has_value());
  std::vector<FloorCanvas::Item> items;
  items.reserve(tables_.size());
  for (const RestaurantTableData& t : tables_) items.push_back({t, TableStatus::available, QString()});
  canvas_->setItems(std::move(items));
  canvas_->setSelected(selected_);
  body_->setCurrentIndex(tables_.empty() ? 0 : 1);
}

// The editor does not pan: a floor wider or taller than the window opens zoomed out to show every
// table, once per floor, so later zooms by hand stay as they are.
void FloorPlanEditorScreen::fitFloorOnce() {
  if (tables_.empty() || !currentFloor_ || fittedFloor_ == currentFloor_) return;
  // Returns without recording the floor as fitted, so the next Resize or Show event tries again
  // once the canvas has a real size.
  if (canvas_->width() <= 0 || canvas_->height() <= 0 || !canvas_->isVisible()) return;
  double right = 0;
  double bottom = 0;
  for (const RestaurantTableData& t : tables_) {
    right = std::max(right, t.posX + t.width);
    bottom = std::max(bottom, t.posY + t.height);
  }
  constexpr double kEdge = 24;  // room for the corner handle
  // The tighter direction decides, and 1.0 keeps a small floor from being enlarged. If the tables
  // reach 1176 by 576 and the canvas is 900 by 700, the ratios are 900 / 1200 = 0.75 and 700 / 600
  // = 1.17, so the zoom is 0.75.
  const double fit = std::min({1.0, canvas_->width() / (right + kEdge), canvas_->height() / (bottom + kEdge)});
  fittedFloor_ = currentFloor_;
  canvas_->setZoom(fit);
}

// Only watches: the base class result is returned, so the canvas still handles the event itself.
// When the first table replaces the empty page, the canvas becomes visible and its Show event
// leads to the fit.
bool FloorPlanEditorScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == canvas_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) fitFloorOnce();
  return QWidget::eventFilter(watched, event);
}

// Under the compact width the bar's buttons take short names, so the title keeps its room, and the
// hint gets a line of its own under the floor chips.
void FloorPlanEditorScreen::layOutForWidth() {
  const bool narrow = Responsive::isCompact(size());
  // A resize that doesn't cross the compact limit changes nothing here, so the hint isn't taken
  // out and put back at every step of a window drag.
  if (narrow_ == narrow) return;
  narrow_ = narrow;
  manage_->setText(narrow ? QStringLiteral("Floors") : QStringLiteral("Manage floors"));
  add_->setText(narrow ? QStringLiteral("Add") : QStringLiteral("Add table"));
  // Must come after add_ has its new text, which is quoted in the sentence. The label is found by
  // name because the constructor keeps no member for it.
  if (auto* empty = findChild<QLabel*>(QStringLiteral("editorEmpty")))
    empty->setText(QStringLiteral("No tables yet \u2014 tap \u201C") + add_->text() + QStringLiteral("\u201D to add the first one."));
  edit_->setText(narrow ? QStringLiteral("Edit") : QStringLiteral("Edit table"));
  delete_->setText(narrow ? QStringLiteral("Delete") : QStringLiteral("Delete table"));
  // Taken out of both layouts, whichever holds it; removing a widget from a layout that doesn't
  // contain it has no effect.
  chipRow_->removeWidget(hint_);
  column_->removeWidget(hint_);
  hint_->setWordWrap(narrow);
  hint_->setContentsMargins(narrow ? QMargins(12, 0, 12, 8) : QMargins());
  if (narrow) {
    // Index 2 is below the app bar (0) and the chip bar (1), and pushes the canvas holder down to
    // 3.
    column_->insertWidget(2, hint_);
  } else {
    chipRow_->insertWidget(chipRow_->count() - 1, hint_);  // before the stretch
  }
}

void FloorPlanEditorScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutForWidth();
}

void FloorPlanEditorScreen::selectFloor(qint64 floorId) {
  // The lambda captures nothing and takes its values as parameters, which live in the coroutine's
  // frame after the lambda itself is gone. A waiting save is finished before currentFloor_
  // changes, while it still names the floor whose rows are in tables_.
  StateHolder::launch([](QPointer<FloorPlanEditorScreen> self, qint64 id) -> QCoro::Task<void> {
    if (!self) co_return;
    if (self->saveTimer_->isActive()) {
      QCoro::Task<void> flushing = self->_flushNow();
      co_await std::move(flushing);
      if (!self) co_return;
    }
    self->currentFloor_ = id;
    self->selected_.reset();
    QCoro::Task<void> reloading = self->_reload();
    co_await std::move(reloading);
  }(this, floorId));
}

// Replaces the row with the same id, redraws and starts the save delay. The order of tables_ stays
// as it is, and an unknown id changes no row.
void FloorPlanEditorScreen::_mutate(const RestaurantTableData& table) {
  for (RestaurantTableData& t : tables_)
    if (t.id == table.id) t = table;
  renderCanvas();  // a drag step redraws the canvas only
  _scheduleSave();
}

// The delta is already in canvas pixels, so the zoom plays no part. Each axis is clamped alone and
// at every step: from x = 10 a delta of -30 gives 0, and a following +5 gives 5, because the
// overshoot isn't remembered.
void FloorPlanEditorScreen::onMoved(qint64 id, QPointF delta) {
  for (const RestaurantTableData& t : tables_) {
    if (t.id != id) continue;
    RestaurantTableData moved = t;
    moved.posX = std::clamp(t.posX + delta.x(), 0.0, kMaxPos);
    moved.posY = std::clamp(t.posY + delta.y(), 0.0, kMaxPos);
    selected_ = id;
    _mutate(moved);
    return;
  }
}

// Only the size changes; the top-left corner stays put. Width and height are clamped separately
// between kMinSize and kMaxSize, so a table need not keep its proportions.
void FloorPlanEditorScreen::onResized(qint64 id, QPointF delta) {
  for (const RestaurantTableData& t : tables_) {
    if (t.id != id) continue;
    RestaurantTableData resized = t;
    resized.width = std::clamp(t.width + delta.x(), kMinSize, kMaxSize);
    resized.height = std::clamp(t.height + delta.y(), kMinSize, kMaxSize);
    _mutate(resized);
    return;
  }
}

// Each step of a drag starts the delay again, so a whole drag ends in one save, kSaveDelayMs after
// its last step.
void FloorPlanEditorScreen::_scheduleSave() { saveTimer_->start(kSaveDelayMs); }

QCoro::Task<void> FloorPlanEditorScreen::_flushNow() {
  // Stopped before the first await, so the timer can't start the same save a second time, while a
  // move made during the write can start it afresh.
  saveTimer_->stop();
  if (tables_.empty()) co_return;
  // The write works on a snapshot, so tables_ can go on changing while it is under way.
  std::vector<RestaurantTableData> rows = tables_;
  RestaurantTableRepository repository;
  try {
    QCoro::Task<void> saving = repository.updateLayout(std::move(rows));
    co_await std::move(saving);
  } catch (const std::exception& e) {
    // A failure ends here: it is logged, the push is skipped and whoever awaited this method
    // continues normally.
    dd(QStringLiteral("Saving the floor layout failed: ") + QString::fromUtf8(e.what()));
    co_return;
  }
  // Needs no member of the screen, which may have been destroyed during the write.
  _pushToServer();
}

// Starts the push and returns without waiting. The result of push() is awaited but dropped, so
// callers learn nothing about success.
void FloorPlanEditorScreen::_pushToServer() {
  StateHolder::launch([]() -> QCoro::Task<void> {
    TableLayoutSync sync;
    QCoro::Task<bool> pushing = sync.push();
    co_await std::move(pushing);
  }());
}

void FloorPlanEditorScreen::snack(const QString& text) { SnackBar::show(this, text); }

// These slots start a coroutine and return at once. Passing `this` as a QPointer lets the
// coroutine notice later that the screen is gone.
void FloorPlanEditorScreen::_addTable() { StateHolder::launch(addTable(this)); }
void FloorPlanEditorScreen::_editSelected() { StateHolder::launch(editSelected(this)); }
void FloorPlanEditorScreen::_deleteSelected() { StateHolder::launch(deleteSelected(this)); }
void FloorPlanEditorScreen::_manageFloors() { StateHolder::launch(manageFloors(this)); }

QCoro::Task<void> FloorPlanEditorScreen::addTable(QPointer<FloorPlanEditorScreen> self) {
  if (!self) co_return;
  QCoro::Task<std::optional<TableFormDialog::Result>> asking =
      TableFormDialog::ask(self, QStringLiteral("Add table"), QString(), 4, QStringLiteral("square"));
  const std::optional<TableFormDialog::Result> form = co_await std::move(asking);
  // The floor is checked after the dialog, not before, because it is the floor current at that
  // moment that receives the table.
  if (!self || !form || !self->currentFloor_) co_return;
  // New tables are laid out in rows of five, 120 pixels apart with a 24 pixel margin, going by the
  // count alone. With 7 tables present, 7 % 5 = 2 and 7 / 5 = 1 give x = 264 and y = 144. Existing
  // positions aren't looked at.
  const qint64 n = qint64(self->tables_.size());
  const bool wide = form->shape == QLatin1String("rectangle");
  try {
    RestaurantTableRepository repository;
    QCoro::Task<qint64> adding = repository.addTable(*self->currentFloor_, form->tableNo, form->seats, form->shape,
                                                     double(n % 5) * 120 + 24, double(n / 5) * 120 + 24, wide ? 140 : 96);
    co_await std::move(adding);
  } catch (const std::exception& e) {
    if (self) self->snack(refusalOr(e, QStringLiteral("Could not add the table")));
    co_return;
  }
  if (!self) co_return;
  QCoro::Task<void> reloading = self->_reload();
  co_await std::move(reloading);
  _pushToServer();
}

QCoro::Task<void> FloorPlanEditorScreen::editSelected(QPointer<FloorPlanEditorScreen> self) {
  if (!self) co_return;
  // A copy is taken before the dialog opens, so the edit applies to this table even if the
  // selection or tables_ changes meanwhile.
  const std::optional<RestaurantTableData> table = self->_selected();
  if (!table) co_return;
  QCoro::Task<std::optional<TableFormDialog::Result>> asking = TableFormDialog::ask(
      self, QStringLiteral("Edit Table ") + table->tableNo, table->tableNo, table->seats, table->shape);
  const std::optional<TableFormDialog::Result> form = co_await std::move(asking);
  if (!self || !form) co_return;
  try {
    RestaurantTableRepository repository;
    // Position and size aren't passed. A move still waiting to be saved is written by _reload()
    // below, before the rows are read again.
    QCoro::Task<void> saving = repository.updateTable(table->id, form->seats, form->shape, form->tableNo);
    co_await std::move(saving);
  } catch (const std::exception& e) {
    if (self) self->snack(refusalOr(e, QStringLiteral("Could not save the table")));
    co_return;
  }
  if (!self) co_return;
  QCoro::Task<void> reloading = self->_reload();
  co_await std::move(reloading);
  _pushToServer();
}

// Acts at once, with no dialog. If the repository throws, the screen keeps its rows and selection
// and shows the reason.
QCoro::Task<void> FloorPlanEditorScreen::deleteSelected(QPointer<FloorPlanEditorScreen> self) {
  if (!self) co_return;
  const std::optional<RestaurantTableData> table = self->_selected();
  if (!table) co_return;
  try {
    RestaurantTableRepository repository;
    QCoro::Task<void> deleting = repository.deleteTable(table->id);
    co_await std::move(deleting);
  } catch (const std::exception& e) {
    if (self) self->snack(refusalOr(e, QStringLiteral("Could not delete the table")));
    co_return;
  }
  if (!self) co_return;
  // the deleted row must not come back with the next layout save
  std::erase_if(self->tables_, [&](const RestaurantTableData& t) { return t.id == table->id; });
  QCoro::Task<void> reloading = self->_reload();
  co_await std::move(reloading);
  _pushToServer();
}

QCoro::Task<void> FloorPlanEditorScreen::manageFloors(QPointer<FloorPlanEditorScreen> self) {
  if (!self) co_return;
  QPointer<FloorsSheet> sheet = new FloorsSheet(self, self->floors_);
  // Starts as none, so a dismissed sheet needs no handling of its own. It is shared between the
  // handler and this coroutine because the sheet may be gone after the await.
  auto chosen = std::make_shared<std::pair<FloorsSheet::Action, std::optional<FloorTableData>>>(FloorsSheet::Action::none, std::nullopt);
  QObject::connect(sheet, &QDialog::accepted, sheet, [sheet, chosen] { *chosen = {sheet->action, sheet->floor}; });
  QCoro::Task<int> shown = TableDialogs::run(sheet);
  co_await std::move(shown);
  if (!self) co_return;
  const auto [action, floor] = *chosen;
  FloorRepository floors;
  switch (action) {
    case FloorsSheet::Action::none: co_return;
    case FloorsSheet::Action::add: {
      QCoro::Task<std::optional<QString>> asking =
          TableDialogs::askText(self, QStringLiteral("New floor"), QString(), QString(), QStringLiteral("Save"));
      const std::optional<QString> name = co_await std::move(asking);
      if (!self || !name || name->isEmpty()) co_return;
      QCoro::Task<qint64> adding = floors.addFloor(*name);
      const qint64 id = co_await std::move(adding);
      if (!self) co_return;
      // The old floor's waiting moves are written before currentFloor_ points to the new one, the
      // same order as in selectFloor().
      if (self->saveTimer_->isActive()) {
        QCoro::Task<void> flushing = self->_flushNow();
        co_await std::move(flushing);
        if (!self) co_return;
      }
      // _reload() finds this id among the floors it reads and opens the new floor instead of
      // staying on the old one.
      self->currentFloor_ = id;
      self->selected_.reset();
      break;
    }
    case FloorsSheet::Action::rename: {
      // The present name is passed as the starting text. Cancelling or leaving the name empty ends
      // the flow without a reload or a push.
      QCoro::Task<std::optional<QString>> asking =
          TableDialogs::askText(self, QStringLiteral("Rename floor"), floor->name, QString(), QStringLiteral("Save"));
      const std::optional<QString> name = co_await std::move(asking);
      if (!self || !name || name->isEmpty()) co_return;
      QCoro::Task<void> renaming = floors.renameFloor(floor->id, *name);
      co_await std::move(renaming);
      break;
    }
    case FloorsSheet::Action::remove: {
      try {
        QCoro::Task<void> deleting = floors.deleteFloor(floor->id);
        co_await std::move(deleting);
      } catch (const std::exception& e) {
        if (self) self->snack(refusalOr(e, QStringLiteral("Could not delete the floor")));
        co_return;
      }
      if (!self) co_return;
      // With no current floor, _reload() falls back to the first one. Deleting a different floor
      // leaves the one on screen, and its selection, as they were.
      if (self->currentFloor_ == floor->id) self->currentFloor_.reset();
      break;
    }
  }
  if (!self) co_return;
  // Add, rename and remove all meet here, so the chips are rebuilt from the database before the
  // change is pushed.
  QCoro::Task<void> reloading = self->_reload();
  co_await std::move(reloading);
  _pushToServer();
}
