/*
 * Lets the user fill in one shift, new or existing, and hands the answer back as a
 * ShiftEditorResult without storing or sending it. show opens the dialog, waits for it to close
 * and returns the result, or nothing unless it was accepted. The staff id, day and times are kept
 * in members as they are chosen, while position, break and note are read from their fields in
 * submit. submit and remove both set result_ before calling accept, as show asks for the result
 * right after an accepted close. The day and time pickers are coroutines that outlast the click
 * that started them, so they check that this dialog still exists before changing it.
 */
#include "features/schedule/screen/shift_editor_dialog.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "core/bloc.h"
#include "core/dialogs.h"
#include "features/schedule/screen/shift_card.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "style/component.h"

namespace {
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A button styled like an input field. It starts without text; refreshTimes fills it in.
QPushButton* pickerTile(QWidget* parent, const QString& name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setMinimumHeight(StaffUi::kTouch);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 12px; background: white;"
                                  " border: 1px solid #C8C8C8; border-radius: 8px; font-size: 15px; color: #212121; }"));
  return b;
}
}  // namespace

// Missing or unreadable parts count as 0 and the rest is clamped, so the QTime is always valid:
// "7" gives 07:00, an empty text 00:00 and "24:00" gives 23:00.
QTime ShiftEditorDialog::_tod(const QString& hhmm) {
  const QStringList parts = hhmm.split(QLatin1Char(':'));
  bool ok = false;
  int h = parts.value(0).toInt(&ok);
  if (!ok) h = 0;
  int m = parts.value(1).toInt(&ok);
  if (!ok) m = 0;
  return QTime(qBound(0, h, 23), qBound(0, m, 59));
}

// The inverse of _tod: two digits each on the 24-hour clock, such as "07:05". formatClock turns
// this form into the text on the tiles.
QString ShiftEditorDialog::_hhmm(const QTime& t) {
  return QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// dayOfWeek runs from 1 for Monday to 7 for Sunday, hence the minus 1. January 6, 2025 gives "Mon
// 1/6/2025". The date must be valid, since an invalid one has weekday 0 and no entry in the table.
QString ShiftEditorDialog::_fmtDay(const QDate& d) {
  return QString::fromLatin1(kWeekdays[d.dayOfWeek() - 1]) + QLatin1Char(' ') + QString::number(d.month()) +
         QLatin1Char('/') + QString::number(d.day()) + QLatin1Char('/') + QString::number(d.year());
}

// Compares minutes since midnight: 22:00 to 06:00 is 1320 against 360, so the shift ends the next
// day. Equal times count as overnight too, in line with shiftTimeLabel.
bool ShiftEditorDialog::_isOvernight() const {
  return !(start_.hour() * 60 + start_.minute() < end_.hour() * 60 + end_.minute());
}

// The people offered for a shift. Only the list is narrowed: staff_ keeps everyone, so names and
// roles can still be looked up for people left out here. Names that differ only in case keep their
// order from staff_.
std::vector<StaffModel> ShiftEditorDialog::_people() const {
  std::vector<StaffModel> out;
  for (const auto& s : staff_) {
    if (s.status().toLower() != QStringLiteral("active")) continue;
    if (s.name().trimmed().toLower() == QStringLiteral("default staff")) continue;
    out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const StaffModel& a, const StaffModel& b) { return a.name().toLower() < b.name().toLower(); });
  return out;
}

// The role name of the chosen person. It is empty for an open shift, an unknown id or a person
// without a role.
QString ShiftEditorDialog::_defaultPosition() const {
  if (!staffId_) return {};
  for (const auto& s : staff_) {
    if (s.id() != *staffId_) continue;
    return s.role() ? s.role()->name : QString();
  }
  return {};
}

ShiftEditorDialog::ShiftEditorDialog(QDate day, std::vector<StaffModel> staff, QStringList positions,
                                     std::optional<ScheduledShift> existing, std::optional<qint64> initialStaffId,
                                     QWidget* parent)
    : QDialog(parent), staff_(std::move(staff)), positions_(std::move(positions)), existing_(std::move(existing)) {
  setObjectName(QStringLiteral("ShiftEditorDialog"));
  setWindowTitle(existing_ ? QStringLiteral("Edit shift") : QStringLiteral("New shift"));
  setFixedWidth(420);
  setStyleSheet(StaffUi::sheet());
  // The person on the existing shift wins. An existing open shift falls back to initialStaffId,
  // just as a new one does.
  staffId_ = existing_ && existing_->staffId ? existing_->staffId : initialStaffId;
  // For an existing shift the day argument is ignored in favour of the shift's own date.
  day_ = existing_ ? ScheduledShift::parseDate(existing_->localDate).date() : day;
  start_ = existing_ ? _tod(existing_->startLocal) : QTime(9, 0);
  end_ = existing_ ? _tod(existing_->endLocal) : QTime(17, 0);

  QVBoxLayout* outer = StaffUi::dialogColumn(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* form = new QWidget(scroll);
  auto* col = new QVBoxLayout(form);
  col->setContentsMargins(0, 0, 4, 0);
  col->setSpacing(6);
  scroll->setWidget(form);
  outer->addWidget(scroll, 1);

  // Who
  col->addWidget(StaffUi::caption(QStringLiteral("Who"), form));
  who_ = new QComboBox(form);
  who_->setObjectName(QStringLiteral("who"));
  who_->setMinimumHeight(StaffUi::kTouch);
  // The open shift must stay at index 0, because the initial selection and chooseStaff both rely
  // on that position. Its invalid QVariant is what the change handler reads as nobody.
  who_->addItem(QStringLiteral("Open shift (unassigned)"), QVariant());
  const std::vector<StaffModel> people = _people();
  const auto listed = [&people](qint64 id) {
    return std::any_of(people.begin(), people.end(), [id](const StaffModel& s) { return s.id() == id; });
  };
  if (staffId_ && !listed(*staffId_)) {
    // A shift given to someone no longer listed (inactive, the shared account) keeps them choosable.
    QString name = existing_ && existing_->staffId == staffId_ ? existing_->staffName : QString();
    // The name saved with the shift comes first, then the full staff list, and last a label made
    // from the id, such as "Staff #12".
    if (name.isEmpty()) {
      for (const auto& s : staff_)
        if (s.id() == *staffId_) name = s.name();
    }
    if (name.isEmpty()) name = QStringLiteral("Staff #") + QString::number(*staffId_);
    who_->addItem(name, QVariant::fromValue(*staffId_));
  }
  for (const auto& s : people) who_->addItem(s.name(), QVariant::fromValue(s.id()));
  // findData returns -1 when nothing matches, which qMax turns into the open shift at index 0.
  who_->setCurrentIndex(staffId_ ? qMax(0, who_->findData(QVariant::fromValue(*staffId_))) : 0);
  col->addWidget(who_);

  // Position
  col->addWidget(StaffUi::caption(QStringLiteral("Position"), form));
  // An existing shift keeps its own position even if that is blank. Only a new one starts with the
  // role of the preselected person, so staffId_ has to be set before this.
  position_ = new QLineEdit(existing_ ? existing_->position : _defaultPosition(), form);
  position_->setObjectName(QStringLiteral("position"));
  position_->setMinimumHeight(StaffUi::kTouch);
  col->addWidget(position_);
  if (!positions_.isEmpty()) {
    auto* chipRow = new QWidget(form);
    auto* flow = new QHBoxLayout(chipRow);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(6);
    for (const QString& name : positions_) {
      auto* chip = new QPushButton(name, chipRow);
      chip->setObjectName(QStringLiteral("positionChip"));
      chip->setCursor(Qt::PointingHandCursor);
      chip->setStyleSheet(QStringLiteral("QPushButton { background: #EEF3EE; border: 1px solid #C9D8C9; border-radius: 12px;"
                                         " padding: 3px 10px; font-size: 12px; color: #225720; }"));
      // A chip replaces the whole text of the field, which remains free to edit.
      connect(chip, &QPushButton::clicked, this, [this, name] { position_->setText(name); });
      flow->addWidget(chip);
      chips_ << chip;
    }
    flow->addStretch(1);
    // The chips share a single row that scrolls sideways, so a long list does not make the form
    // taller.
    auto* chipScroll = new QScrollArea(form);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 10);
    chipScroll->setWidget(chipRow);
    col->addWidget(chipScroll);
  }
  // Connected after the initial selection, so opening the dialog does not trigger it. Otherwise a
  // stored shift with a blank position could be given a role nobody chose.
  connect(who_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const QVariant data = who_->itemData(index);
    // Must be set before the position is filled, because _defaultPosition reads it. From a blank
    // field, choosing a cook enters "Cook"; choosing a waiter next leaves "Cook", as the field is
    // no longer blank.
    staffId_ = data.isValid() ? std::optional<qint64>(data.toLongLong()) : std::nullopt;
    // A position already typed stays; a blank one follows the person's role.
    if (position_->text().trimmed().isEmpty()) position_->setText(_defaultPosition());
  });

  // Day
  col->addWidget(StaffUi::caption(QStringLiteral("Day"), form));
  dayButton_ = pickerTile(form, QStringLiteral("day"));
  connect(dayButton_, &QPushButton::clicked, this, &ShiftEditorDialog::pickDay);
  col->addWidget(dayButton_);

  // Start and End
  auto* times = new QHBoxLayout;
  times->setSpacing(10);
  // Builds the two tiles alike and stores each in its own member. isStart is captured by value, so
  // each click opens the picker for its own end of the shift.
  for (bool isStart : {true, false}) {
    auto* box = new QVBoxLayout;
    box->setSpacing(6);
    box->addWidget(StaffUi::caption(isStart ? QStringLiteral("Start") : QStringLiteral("End"), form));
    QPushButton* b = pickerTile(form, isStart ? QStringLiteral("start") : QStringLiteral("end"));
    connect(b, &QPushButton::clicked, this, [this, isStart] { pickTime(isStart); });
    box->addWidget(b);
    (isStart ? startButton_ : endButton_) = b;
    times->addLayout(box, 1);
  }
  col->addLayout(times);

  // Break
  col->addWidget(StaffUi::caption(QStringLiteral("Planned unpaid break (minutes)"), form));
  break_ = new QLineEdit(existing_ ? QString::number(existing_->breakMinutes) : QStringLiteral("0"), form);
  break_->setObjectName(QStringLiteral("break"));
  break_->setMinimumHeight(StaffUi::kTouch);
  // This is only a hint for on-screen keyboards. Other text can still be entered, so submit parses
  // and checks the value.
  break_->setInputMethodHints(Qt::ImhDigitsOnly);
  col->addWidget(break_);
  col->addWidget(TimeClockUi::muted(QStringLiteral("The time clock still records the real one."), form, 12));

  // Note
  col->addWidget(StaffUi::caption(QStringLiteral("Note"), form));
  note_ = new QPlainTextEdit(existing_ && existing_->note ? *existing_->note : QString(), form);
  note_->setObjectName(QStringLiteral("note"));
  // Tab moves on to the next control instead of putting a tab character into the note.
  note_->setTabChangesFocus(true);
  note_->setFixedHeight(QFontMetrics(note_->font()).lineSpacing() * 2 + 18);
  col->addWidget(note_);

  error_ = new QLabel(form);
  error_->setObjectName(QStringLiteral("error"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(Component::red.name()));
  error_->hide();
  col->addWidget(error_);
  col->addStretch(1);
  // Keeps the form at its full height, so that a low dialog makes it scroll rather than squeezing
  // the fields.
  form->setMinimumHeight(form->sizeHint().height());

  // The buttons belong to the outer column rather than the scrolled form, so they stay in view.
  auto* actions = new QHBoxLayout;
  // Only an existing shift gets a Delete button; delete_ is not assigned for a new one.
  if (existing_) {
    delete_ = new QPushButton(QStringLiteral("Delete"), this);
    delete_->setObjectName(QStringLiteral("delete"));
    delete_->setProperty("flat", true);
    delete_->setMinimumHeight(StaffUi::kTouch);
    delete_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Component::red.name()));
    connect(delete_, &QPushButton::clicked, this, &ShiftEditorDialog::remove);
    actions->addWidget(delete_);
  }
  actions->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setProperty("flat", true);
  cancel_->setMinimumHeight(StaffUi::kTouch);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  save_ = new QPushButton(QStringLiteral("Save"), this);
  save_->setObjectName(QStringLiteral("save"));
  save_->setMinimumHeight(StaffUi::kTouch);
  save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(Component::appColor.name()));
  connect(save_, &QPushButton::clicked, this, &ShiftEditorDialog::submit);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  outer->addLayout(actions);
  // The first fill of the day and time tiles. It needs all three buttons as well as day_, start_
  // and end_.
  refreshTimes();
  // As tall as the form needs, within the window that holds it.
  const int wanted = form->sizeHint().height() + 150;
  // With a wanted height of 670 in a window 600 high, room is 560 and the dialog opens at 560. It
  // never opens below 240, even in a very low window, and without a parent it gets the wanted
  // height.
  const int room = parent && parent->window() ? parent->window()->height() - 40 : wanted;
  resize(420, qMax(240, qMin(wanted, room)));
}

// Uses isHidden, which tells whether the label itself was hidden, so the answer is right even
// while the dialog is not on screen.
QString ShiftEditorDialog::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// Rewrites all three tiles after any change, because the end label depends on both times: moving
// the start from 09:00 to 22:00 turns an end of "5:00 PM" into "5:00 PM (next day)".
void ShiftEditorDialog::refreshTimes() {
  dayButton_->setText(_fmtDay(day_));
  startButton_->setText(formatClock(_hhmm(start_)));
  endButton_->setText(formatClock(_hhmm(end_)) + (_isOvernight() ? QStringLiteral(" (next day)") : QString()));
}

void ShiftEditorDialog::setDay(const QDate& day) {
  day_ = day;
  refreshTimes();
}
void ShiftEditorDialog::setStart(const QTime& t) {
  // Drops seconds and milliseconds, so the stored time is exactly what the tile shows.
  start_ = QTime(t.hour(), t.minute());
  refreshTimes();
}
void ShiftEditorDialog::setEnd(const QTime& t) {
  end_ = QTime(t.hour(), t.minute());
  refreshTimes();
}

// No id selects the open shift. An id that is not in the list leaves the present choice alone. A
// real change runs the handler on who_, which updates staffId_ and may fill a blank position.
void ShiftEditorDialog::chooseStaff(std::optional<qint64> staffId) {
  const int at = staffId ? who_->findData(QVariant::fromValue(*staffId)) : 0;
  if (at >= 0) who_->setCurrentIndex(at);
}

void ShiftEditorDialog::pickDay() {
  QPointer<ShiftEditorDialog> self(this);
  // The dialog is passed as a parameter, not captured. Parameters are kept in the coroutine's own
  // frame, while captures would vanish with the temporary lambda at the first suspension.
  StateHolder::launch([](QPointer<ShiftEditorDialog> self) -> QCoro::Task<void> {
    QVBoxLayout* col = nullptr;
    QPointer<QDialog> dialog = TimeClockUi::pickerDialog(self, QStringLiteral("Day"), &col);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("calendar"));
    const QDate day = self->day_;
    // The range follows the day currently set: for any day in 2025 it runs from January 1, 2024 to
    // January 1, 2027.
    calendar->setMinimumDate(QDate(day.year() - 1, 1, 1));
    calendar->setMaximumDate(QDate(day.year() + 2, 1, 1));
    calendar->setSelectedDate(day);
    col->addWidget(calendar);
    TimeClockUi::addOkCancel(dialog, col);
    auto shown = showDialog(dialog);
    const int result = co_await std::move(shown);
    // The calendar is a child of the dialog and goes with it, so it may be read only while the
    // dialog still exists, and before deleteLater.
    const QDate picked = dialog ? calendar->selectedDate() : QDate();
    if (dialog) dialog->deleteLater();
    // The editor may have closed while the picker was open, so self is tested again after the
    // wait.
    if (result == QDialog::Accepted && self && picked.isValid()) self->setDay(picked);
  }(self));
}

void ShiftEditorDialog::pickTime(bool start) {
  QPointer<ShiftEditorDialog> self(this);
  // Works like pickDay, including the parameters in place of captures. start says which of the two
  // times is edited.
  StateHolder::launch([](QPointer<ShiftEditorDialog> self, bool start) -> QCoro::Task<void> {
    QVBoxLayout* col = nullptr;
    QPointer<QDialog> dialog =
        TimeClockUi::pickerDialog(self, start ? QStringLiteral("Start") : QStringLiteral("End"), &col);
    auto* edit = new QTimeEdit(start ? self->start_ : self->end_, dialog);
    edit->setObjectName(QStringLiteral("time"));
    // Only the display uses the 12-hour clock; the picked QTime does not depend on it.
    edit->setDisplayFormat(QStringLiteral("h:mm AP"));
    col->addWidget(edit);
    TimeClockUi::addOkCancel(dialog, col);
    auto shown = showDialog(dialog);
    const int result = co_await std::move(shown);
    const QTime picked = dialog ? edit->time() : QTime();
    if (dialog) dialog->deleteLater();
    // A cancelled picker, a vanished editor or a picker destroyed during the wait leaves the times
    // as they were.
    if (result != QDialog::Accepted || !self || !picked.isValid()) co_return;
    if (start) {
      self->setStart(picked);
    } else {
      self->setEnd(picked);
    }
  }(self, start));
}

void ShiftEditorDialog::submit() {
  bool ok = false;
  qint64 minutes = break_->text().trimmed().toLongLong(&ok);
  // A blank or unreadable break counts as 0 rather than as an error.
  if (!ok) minutes = 0;
  // Both limits are allowed: 0 and 480 pass, while -5 and 481 keep the dialog open with a message.
  if (minutes < 0 || minutes > 480) {
    error_->setText(QStringLiteral("Break must be between 0 and 480 minutes."));
    error_->show();
    return;
  }
  // A break longer than the shift would leave less than nothing to work.
  ScheduledShift planned;
  planned.startLocal = _hhmm(start_);
  planned.endLocal = _hhmm(end_);
  // A break exactly as long as the planned time is accepted. If plannedMinutes gives 30, then 30
  // passes and 31 is refused.
  if (minutes > planned.plannedMinutes()) {
    error_->setText(QStringLiteral("Break must not be longer than the shift."));
    error_->show();
    return;
  }
  QString name;
  // Looks in the full staff_, so people missing from the list are found too. If the id is not
  // there, the name saved with the existing shift is used. An open shift keeps an empty name.
  if (staffId_) {
    for (const auto& s : staff_)
      if (s.id() == *staffId_) name = s.name();
    if (name.isEmpty() && existing_) name = existing_->staffName;
  }
  const QString note = note_->toPlainText().trimmed();
  // The values go by position, so they must follow the order ShiftEditorResult expects. A blank
  // note becomes no note at all, and the final false marks this as a save, not a deletion.
  result_ = ShiftEditorResult{staffId_,
                              name,
                              position_->text().trimmed(),
                              day_,
                              _hhmm(start_),
                              _hhmm(end_),
                              minutes,
                              note.isEmpty() ? std::nullopt : std::optional<QString>(note),
                              false};
  accept();
}

void ShiftEditorDialog::remove() {
  // The final true marks a deletion. Staff, name, position, break and note are left blank and
  // nothing is validated, so a caller has to test that flag before using the other values.
  result_ = ShiftEditorResult{std::nullopt, QString(), QString(), day_, _hhmm(start_), _hhmm(end_), 0, std::nullopt, true};
  accept();
}

QCoro::Task<std::optional<ShiftEditorResult>> ShiftEditorDialog::show(QWidget* parent, QDate day,
                                                                      std::vector<StaffModel> staff,
                                                                      QStringList positions,
                                                                      std::optional<ScheduledShift> existing,
                                                                      std::optional<qint64> initialStaffId) {
  // The parent may be destroyed during the wait and take the dialog with it. The QPointer then
  // becomes null and the caller gets nothing, as after a cancel.
  QPointer<ShiftEditorDialog> dialog =
      new ShiftEditorDialog(day, std::move(staff), std::move(positions), std::move(existing), initialStaffId, parent);
  auto shown = showDialog(dialog);
  const int code = co_await std::move(shown);
  if (!dialog) co_return std::nullopt;
  std::optional<ShiftEditorResult> out;
  // The result is copied out before the dialog is scheduled for deletion. Any other way of closing
  // leaves it empty.
  if (code == QDialog::Accepted) out = dialog->editorResult();
  dialog->deleteLater();
  co_return out;
}
