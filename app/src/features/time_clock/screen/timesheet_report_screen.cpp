/*
 * Shows the timesheet report and the dialog that closes a shift nobody clocked out of. The page
 * keeps no report data of its own: each stateChanged from the cubit runs render(), which rebuilds
 * the column of cards from the cubit's state. User actions go the other way, as coroutines that
 * open a dialog if needed and then call the cubit. Dialogs suspend those coroutines while the
 * event loop runs, so widgets are held in QPointers and tested again after each wait. build() has
 * to run before the first render(), because it creates the page stack and the column that render()
 * fills.
 */
#include "features/time_clock/screen/timesheet_report_screen.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/local_day.h"
#include "core/snack_bar.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/staff/service/staff_identity.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "services/db_helper.h"

using TimeClockUi::Symbol;

namespace {

const QColor kReportGreen(0x2E, 0x7D, 0x32);
const QColor kReportOrange(0xEF, 0x6C, 0x00);
const QColor kReportRed(0xD3, 0x2F, 0x2F);
const QColor kReportNeutral(0x42, 0x42, 0x42);

// Rounds to the nearest whole minute, with halves going up for positive lengths: 89 seconds gives
// "1" and 90 seconds gives "2".
QString reportMinutes(qint64 seconds) { return QString::number(qint64(std::round(double(seconds) / 60.0))); }

}  // namespace

// --- CloseShiftDialog ---

CloseShiftDialog::CloseShiftDialog(const Shift& shift, QWidget* parent) : QDialog(parent), shift_(shift) {
  setObjectName(QStringLiteral("CloseShiftDialog"));
  setWindowTitle(QStringLiteral("Close ") + shift.staffName + QStringLiteral("'s shift"));
  setMinimumWidth(380);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* col = nullptr;
  auto* scroll = StaffUi::formScroll(this, 380, &col);
  outer->addWidget(scroll);
  col->setContentsMargins(24, 20, 24, 16);
  col->setSpacing(10);
  auto* title = TimeClockUi::heading(windowTitle(), 20, this);
  title->setObjectName(QStringLiteral("title"));
  col->addWidget(title);
  auto* started = TimeClockUi::muted(
      QStringLiteral("Started ") + shift.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), this);
  started->setObjectName(QStringLiteral("started"));
  col->addWidget(started);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Clock out at"), this), 1);
  timeButton_ = new QPushButton(this);
  timeButton_->setObjectName(QStringLiteral("clockOutAt"));
  timeButton_->setMinimumHeight(StaffUi::kTouch);
  row->addWidget(timeButton_);
  col->addLayout(row);
  reason_ = new QPlainTextEdit(this);
  reason_->setObjectName(QStringLiteral("reason"));
  reason_->setPlaceholderText(QStringLiteral("e.g. forgot to clock out, confirmed with staff"));
  reason_->setAccessibleName(QStringLiteral("Reason (required)"));
  reason_->setFixedHeight(reason_->fontMetrics().lineSpacing() * 2 + 20);
  col->addWidget(StaffUi::caption(QStringLiteral("Reason (required)"), this));
  col->addWidget(reason_);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("error"));
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(kReportRed.name()));
  error_->setWordWrap(true);
  error_->hide();
  col->addWidget(error_);
  col->addWidget(TimeClockUi::muted(
      QStringLiteral("This is recorded as a correction with your name on it. The original punches are kept."), this, 12));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("flat", true);
  cancel->setMinimumHeight(StaffUi::kTouch);
  close_ = new QPushButton(QStringLiteral("Close shift"), this);
  close_->setObjectName(QStringLiteral("closeShift"));
  close_->setMinimumHeight(StaffUi::kTouch);
  buttons->addWidget(cancel);
  buttons->addWidget(close_);
  col->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(close_, &QPushButton::clicked, this, &CloseShiftDialog::submit);
  connect(timeButton_, &QPushButton::clicked, this, &CloseShiftDialog::pickTime);
  // Starts at the current time. This has to come after timeButton_ is made, because setChosen()
  // writes the button's text.
  setChosen(Clock::instance().now().toLocalTime());
  // The whole form shows when there is room; it scrolls only on a short window.
  QWidget* form = col->parentWidget();
  scroll->setWidget(form);
  form->adjustSize();
  // Asks for the form's full height plus 40 pixels, but never more than 560: a form 400 high gets
  // 440, while one 700 high gets 560 and scrolls.
  scroll->setMinimumHeight(qMin(form->sizeHint().height() + 40, 560));
}

// Stores the time as given and checks nothing; submit() does the checking. The button shows hours
// and minutes only, so the initial time still carries seconds that are not displayed.
void CloseShiftDialog::setChosen(const QDateTime& local) {
  chosen_ = local;
  const QDate d = local.date();
  timeButton_->setText(TimeClockUi::day(d) + QLatin1Char(' ') + local.toString(QStringLiteral("HH:mm")));
}

// isHidden() reports whether the label itself was hidden, so this also works while the dialog is
// not on screen. isVisible() would be false then, even with an error set.
QString CloseShiftDialog::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// The checks run in order and only the first failure is shown: missing reason, then too early,
// then in the future. A clock-out equal to the start passes. Picked times have zero seconds, so
// for a shift started at 09:00:30 a picked 09:00 is refused and 09:01 passes, once that minute has
// come.
void CloseShiftDialog::submit() {
  const QString reason = reason_->toPlainText().trimmed();
  QString error;
  if (reason.isEmpty()) error = QStringLiteral("A reason is required.");
  else if (chosen_ < shift_.startedAt.toLocalTime()) error = QStringLiteral("Clock-out cannot be before clock-in.");
  // Hours must never be filled in ahead: a clock-out that has not happened yet is refused.
  else if (chosen_ > Clock::instance().now()) error = QStringLiteral("Clock-out cannot be in the future.");
  // A refusal leaves the dialog open with the reason and time untouched, so the user can correct
  // them and press the button again.
  if (!error.isEmpty()) {
    error_->setText(error);
    error_->show();
    return;
  }
  accept();
}

// The coroutine gets a guarded pointer because this dialog can be destroyed while a picker is
// still open.
void CloseShiftDialog::pickTime() { StateHolder::launch(runPick(QPointer<CloseShiftDialog>(this))); }

// Static, with the dialog passed as a QPointer, so that after each wait it can tell whether the
// dialog still exists before touching a member. The new time is stored only once both pickers are
// accepted; cancelling either one leaves the earlier choice in place.
QCoro::Task<void> CloseShiftDialog::runPick(QPointer<CloseShiftDialog> self) {
  QVBoxLayout* col = nullptr;
  QPointer<QDialog> dateDialog = TimeClockUi::pickerDialog(self, QStringLiteral("Clock-out date"), &col);
  auto* calendar = new QCalendarWidget(dateDialog);
  calendar->setObjectName(QStringLiteral("calendar"));
  calendar->setMinimumDate(self->shift_.startedAt.toLocalTime().date());
  // The calendar reaches 24 hours past now, so a future date can be picked here. submit() is what
  // refuses it.
  calendar->setMaximumDate(Clock::instance().now().addSecs(24 * 3600).toLocalTime().date());
  calendar->setSelectedDate(self->chosen_.date());
  col->addWidget(calendar);
  TimeClockUi::addOkCancel(dateDialog, col);
  auto shownDate = showDialog(dateDialog);
  const int dateResult = co_await std::move(shownDate);
  // If the picker was destroyed during the wait, the calendar went with it, so it is read only
  // while the QPointer is still set.
  const QDate date = dateDialog ? calendar->selectedDate() : QDate();
  if (dateDialog) dateDialog->deleteLater();
  if (dateResult != QDialog::Accepted || !self) co_return;

  QPointer<QDialog> timeDialog = TimeClockUi::pickerDialog(self, QStringLiteral("Clock-out time"), &col);
  // Offers the time chosen so far, cut to the minute, since the editor shows no seconds.
  auto* edit = new QTimeEdit(QTime(self->chosen_.time().hour(), self->chosen_.time().minute()), timeDialog);
  edit->setObjectName(QStringLiteral("time"));
  edit->setDisplayFormat(QStringLiteral("h:mm AP"));
  col->addWidget(edit);
  TimeClockUi::addOkCancel(timeDialog, col);
  auto shownTime = showDialog(timeDialog);
  const int timeResult = co_await std::move(shownTime);
  const QTime time = timeDialog ? edit->time() : QTime();
  if (timeDialog) timeDialog->deleteLater();
  if (timeResult != QDialog::Accepted || !self) co_return;
  // Joins the two answers as local time with seconds set to zero: 2025-03-05 and 5:30 PM become
  // 2025-03-05 17:30:00.
  self->setChosen(QDateTime(date, QTime(time.hour(), time.minute(), 0)));
}

// The shift is taken by value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<std::optional<std::pair<QDateTime, QString>>> CloseShiftDialog::ask(QWidget* parent, Shift shift) {
  QPointer<CloseShiftDialog> dialog = new CloseShiftDialog(shift, parent);
  auto shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  // A dialog destroyed while open counts as cancelled, because its fields can no longer be read.
  if (!dialog) co_return std::nullopt;
  std::optional<std::pair<QDateTime, QString>> out;
  // Acceptance comes through submit(), so the trimmed reason is not empty here and the time has
  // passed its checks. Both are copied out before the dialog is scheduled for deletion.
  if (result == QDialog::Accepted) out = std::make_pair(dialog->chosen(), dialog->reasonField()->toPlainText().trimmed());
  dialog->deleteLater();
  co_return out;
}

// --- TimesheetReportScreen ---

TimesheetReportScreen::TimesheetReportScreen(QWidget* parent)
    : TimesheetReportScreen(new TimesheetReportCubit(DbHelper::instance().database()), parent) {
  // By now the other constructor has connected stateChanged to render(), so state changes made by
  // this load reach the page.
  StateHolder::launch(cubit_->load());
}

TimesheetReportScreen::TimesheetReportScreen(TimesheetReportCubit* cubit, QWidget* parent)
    : QWidget(parent), cubit_(cubit) {
  // Parenting the cubit to the screen makes the screen its owner, so the two are destroyed
  // together.
  cubit_->setParent(this);
  build();
  connect(cubit_, &StateHolder::stateChanged, this, &TimesheetReportScreen::render);
  // No signal is emitted for the state the cubit already holds, so it is drawn once by hand.
  render();
}

void TimesheetReportScreen::build() {
  setObjectName(QStringLiteral("TimesheetReportScreen"));
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#TimesheetReportScreen, #TimeClockPage { background: #F5F6F8; }") + StaffUi::sheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new StaffUi::TitleBar(QStringLiteral("Timesheets"), this);
  export_ = bar->addAction(StaffUi::Glyph::more, QString(), QStringLiteral("Export"));
  export_->setObjectName(QStringLiteral("export"));
  export_->setIcon(TimeClockUi::icon(Symbol::download, Qt::white, 22));
  auto* menu = new QMenu(export_);
  // The menu connections end with the screen because it is their receiver. The pull-down callback
  // below names no receiver, so it relies on this guard.
  QPointer<TimesheetReportScreen> self(this);
  connect(menu->addAction(QStringLiteral("Export CSV (per shift)")), &QAction::triggered, this, [self] {
    if (self) StateHolder::launch(self->_export(ExportKind::perShift));
  });
  connect(menu->addAction(QStringLiteral("Export CSV (period totals)")), &QAction::triggered, this, [self] {
    if (self) StateHolder::launch(self->_export(ExportKind::periodTotals));
  });
  export_->setMenu(menu);
  // Pressing the button opens the menu at once, as the button has no action of its own. The style
  // line below removes the arrow Qt draws for a button with a menu.
  export_->setPopupMode(QToolButton::InstantPopup);
  export_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  outer->addWidget(bar);
  auto* holder = new QWidget(this);
  body_ = new QStackedLayout(holder);
  // The order matters: the loading page must be index 0 and the report index 1, because render()
  // and showsProgress() use those numbers.
  body_->addWidget(StaffUi::loadingPage(holder));
  scroll_ = TimeClockUi::centredColumn(holder, 900, &column_);
  body_->addWidget(scroll_);
  outer->addWidget(holder, 1);
  StaffUi::onPullDown(scroll_, [self] {
    if (self) StateHolder::launch(self->cubit_->load());
  });
}

bool TimesheetReportScreen::showsProgress() const { return body_->currentIndex() == 0; }

QString TimesheetReportScreen::rangeText() const {
  return TimeClockUi::day(cubit_->state().from.date()) + QStringLiteral(" → ") +
         TimeClockUi::day(cubit_->state().to.date());
}

// Rebuilds the whole column instead of updating cards. While loading it only switches to the
// progress page and leaves the old cards alone; they are replaced once a state that is not loading
// arrives. Row cards are created closed, so one the user had opened is closed again after a
// rebuild.
void TimesheetReportScreen::render() {
  const TimesheetReportState& s = cubit_->state();
  body_->setCurrentIndex(s.loading ? 0 : 1);
  if (s.loading) return;
  clearLayout(column_);
  QWidget* page = column_->parentWidget();
  column_->addWidget(makeRangeBar(page));
  column_->addWidget(makeTotals(page));
  if (!s.adherence.empty()) column_->addWidget(makeAdherence(page));
  // Collected first because the heading needs the count, and an empty list must produce neither
  // heading nor tiles.
  std::vector<Shift> review;
  for (const auto& shift : s.shifts)
    if (shift.status == QStringLiteral("needs_review")) review.push_back(shift);
  QPointer<TimesheetReportScreen> self(this);
  if (!review.empty()) {
    auto* head = new QWidget(page);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 6, 0, 0);
    auto* icon = new QLabel(head);
    icon->setPixmap(TimeClockUi::pixmap(Symbol::warning, kReportOrange));
    row->addWidget(icon);
    auto* text = TimeClockUi::heading(QStringLiteral("Needs review (%1)").arg(review.size()), 17, head);
    text->setObjectName(QStringLiteral("needsReview"));
    row->addWidget(text, 1);
    column_->addWidget(head);
    for (const auto& shift : review) {
      // The callback holds its own copy of the shift, since the cubit's state may have been
      // replaced by the time the tile is tapped.
      column_->addWidget(new ShiftTile(
          shift,
          [self, shift] {
            if (self) StateHolder::launch(self->_fixShift(shift));
          },
          page));
    }
  }
  column_->addWidget(TimeClockUi::heading(QStringLiteral("By employee and pay period"), 17, page));
  if (s.rows.empty()) {
    auto* none = TimeClockUi::muted(QStringLiteral("No hours in this range."), page, 15);
    none->setObjectName(QStringLiteral("noHours"));
    none->setAlignment(Qt::AlignCenter);
    column_->addWidget(none);
  }
  for (const auto& row : s.rows) column_->addWidget(makeRowCard(row, page));
  // The stretch takes up spare height, so a short report stays at the top and its cards are not
  // spread apart.
  column_->addStretch(1);
}

QWidget* TimesheetReportScreen::makeRangeBar(QWidget* parent) {
  auto* card = new TimeClockUi::Card(parent);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(card);
  icon->setPixmap(TimeClockUi::pixmap(Symbol::calendar, kReportNeutral));
  row->addWidget(icon);
  auto* text = new QLabel(rangeText(), card);
  text->setObjectName(QStringLiteral("range"));
  StaffUi::setFont(text, 15, QFont::DemiBold);
  row->addWidget(text, 1);
  auto* change = new QPushButton(QStringLiteral("Change"), card);
  change->setObjectName(QStringLiteral("changeRange"));
  change->setMinimumHeight(StaffUi::kTouch);
  connect(change, &QPushButton::clicked, this, &TimesheetReportScreen::changeRange);
  row->addWidget(change);
  card->column()->addLayout(row);
  return card;
}

// Hours are shown as a decimal number, so seven and a half hours reads "7.50". The second line
// mentions reviews only when there are some, for example "3 employee-period rows · 2 need review".
QWidget* TimesheetReportScreen::makeTotals(QWidget* parent) {
  const TimesheetReportState& s = cubit_->state();
  auto* card = new TimeClockUi::Card(parent);
  card->column()->addWidget(TimeClockUi::muted(QStringLiteral("Total hours"), card, 14));
  auto* total = new QLabel(QString::number(s.totalHours(), 'f', 2), card);
  total->setObjectName(QStringLiteral("totalHours"));
  StaffUi::setFont(total, 36, QFont::Bold);
  card->column()->addWidget(total);
  QString line = QString::number(s.rows.size()) + QStringLiteral(" employee-period rows");
  if (s.needsReviewCount() >= 1) line += QStringLiteral(" · ") + QString::number(s.needsReviewCount()) + QStringLiteral(" need review");
  auto* sub = TimeClockUi::muted(line, card, 14);
  sub->setObjectName(QStringLiteral("totalsLine"));
  card->column()->addWidget(sub);
  return card;
}

// Draws one count per status, then names each no-show. render() calls it only when there are
// adherence entries, so the six figures are not shown as a row of zeros for a range without any.
QWidget* TimesheetReportScreen::makeAdherence(QWidget* parent) {
  const TimesheetReportState& s = cubit_->state();
  auto* card = new TimeClockUi::Card(parent);
  card->setObjectName(QStringLiteral("TimeClockCard"));
  card->column()->addWidget(TimeClockUi::heading(QStringLiteral("Schedule adherence"), 17, card));
  auto* figures = new QHBoxLayout;
  struct Figure {
    const char* status;
    const char* label;
    QColor color;
  };
  // The first string is the status key given to adherenceCount(), and it also forms the object
  // name, such as "count_late". Changing it affects both the figure and any lookup by that name;
  // the second string is only display text.
  const Figure all[] = {{"on_time", "On time", kReportGreen},     {"late", "Late", kReportOrange},
                        {"early", "Early", kReportNeutral},       {"left_early", "Left early", kReportOrange},
                        {"no_show", "No show", kReportRed},       {"unscheduled", "Unscheduled", kReportNeutral}};
  for (const Figure& f : all) {
    auto* cell = new QVBoxLayout;
    cell->setSpacing(0);
    auto* value = new QLabel(QString::number(s.adherenceCount(QString::fromLatin1(f.status))), card);
    value->setObjectName(QStringLiteral("count_") + QString::fromLatin1(f.status));
    value->setAlignment(Qt::AlignCenter);
    value->setStyleSheet(QStringLiteral("color: %1;").arg(f.color.name()));
    StaffUi::setFont(value, 24, QFont::Bold);
    auto* label = TimeClockUi::muted(QString::fromLatin1(f.label), card, 12);
    label->setAlignment(Qt::AlignCenter);
    cell->addWidget(value);
    cell->addWidget(label);
    figures->addLayout(cell, 1);
  }
  card->column()->addLayout(figures);
  // The divider is added just before the first no-show, so a card without no-shows ends after the
  // figures.
  bool divided = false;
  for (const auto& v : s.adherence) {
    if (v.status != QStringLiteral("no_show")) continue;
    if (!divided) {
      auto* line = new QFrame(card);
      line->setFrameShape(QFrame::HLine);
      line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
      card->column()->addWidget(line);
      divided = true;
    }
    QString name;
    // The planned shift's name comes first, since a no-show need not have a worked shift. The
    // worked shift's name is used only when the plan is absent or has no name.
    if (v.scheduled && !v.scheduled->staffName.isEmpty()) name = v.scheduled->staffName;
    else if (v.actual) name = v.actual->staffName;
    QString text = name;
    if (v.scheduled) {
      text += QStringLiteral(" · ") + v.scheduled->localDate + QLatin1Char(' ') + v.scheduled->startLocal +
              QStringLiteral("–") + v.scheduled->endLocal;
    }
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(TimeClockUi::pixmap(Symbol::personOff, kReportRed, 20));
    row->addWidget(icon);
    auto* label = new QLabel(text, card);
    label->setObjectName(QStringLiteral("noShow"));
    StaffUi::setFont(label, 14);
    row->addWidget(label, 1);
    card->column()->addLayout(row);
  }
  return card;
}

// The header is a checkable button with labels laid out inside it, and its checked state shows or
// hides the details below. Everything is built up front, so opening a card fetches nothing.
QWidget* TimesheetReportScreen::makeRowCard(const TimesheetRow& row, QWidget* parent) {
  auto* card = new TimeClockUi::Card(parent);
  card->setProperty("staffId", row.staffId);
  auto* head = new QPushButton(card);
  head->setObjectName(QStringLiteral("rowHead"));
  head->setCheckable(true);
  head->setCursor(Qt::PointingHandCursor);
  head->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
  auto* line = new QHBoxLayout(head);
  line->setContentsMargins(0, 0, 0, 0);
  auto* left = new QVBoxLayout;
  left->setSpacing(2);
  auto* name = new StaffUi::ElidedLabel(row.staffName, head);
  name->setObjectName(QStringLiteral("rowName"));
  StaffUi::setFont(name, 16, QFont::DemiBold);
  left->addWidget(name);
  auto* sub = TimeClockUi::muted(TimeClockUi::payPeriodShortLabel(row.period.type) + QStringLiteral(" · ") +
                                     TimeClockUi::day(row.period.start.date()) + QStringLiteral(" – ") +
                                     TimeClockUi::day(row.period.endInclusive().date()),
                                 head, 13);
  sub->setObjectName(QStringLiteral("rowPeriod"));
  sub->setWordWrap(false);
  left->addWidget(sub);
  line->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  right->setSpacing(2);
  // Seconds become decimal hours with two places: 27000 seconds is shown as "7.50".
  auto* hours = new QLabel(QString::number(double(row.netSeconds()) / 3600.0, 'f', 2), head);
  hours->setObjectName(QStringLiteral("rowHours"));
  hours->setAlignment(Qt::AlignRight);
  StaffUi::setFont(hours, 18, QFont::Bold);
  right->addWidget(hours);
  auto* count = TimeClockUi::muted(QString::number(row.shifts.size()) + QStringLiteral(" shifts"), head, 12);
  count->setAlignment(Qt::AlignRight);
  right->addWidget(count);
  line->addLayout(right);
  // QPushButton works out its size from its own text and icon, not from a layout placed inside it.
  // This button has neither, so without a fixed minimum the two lines of labels could be squashed.
  head->setMinimumHeight(52);
  card->column()->addWidget(head);

  auto* details = new QWidget(card);
  details->setObjectName(QStringLiteral("rowDetails"));
  auto* col = new QVBoxLayout(details);
  col->setContentsMargins(0, 4, 0, 0);
  // Adds one label and value line. The label text also becomes the value's object name, so
  // rewording it changes the name by which the value can be found.
  const auto kv = [&](const QString& label, const QString& value) {
    auto* r = new QHBoxLayout;
    r->addWidget(TimeClockUi::muted(label, details, 13), 1);
    auto* v = new QLabel(value, details);
    v->setObjectName(label);
    r->addWidget(v);
    col->addLayout(r);
  };
  kv(QStringLiteral("Unpaid break"), reportMinutes(row.unpaidBreakSeconds()) + QStringLiteral(" min"));
  kv(QStringLiteral("Paid break"), reportMinutes(row.paidBreakSeconds()) + QStringLiteral(" min"));
  auto* divider = new QFrame(details);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
  col->addWidget(divider);
  // These tiles get an empty tap callback; closing a shift is offered only from the review list
  // above.
  for (const auto& shift : row.shifts) col->addWidget(new ShiftTile(shift, {}, details));
  // The details start hidden to match the unchecked header. From then on the toggled signal keeps
  // the two in step.
  details->hide();
  card->column()->addWidget(details);
  connect(head, &QPushButton::toggled, details, &QWidget::setVisible);
  return card;
}

void TimesheetReportScreen::changeRange() {
  QPointer<TimesheetReportScreen> self(this);
  // The pointer is a parameter, not a capture. The lambda object is gone at the end of this
  // statement while the coroutine may still be suspended; parameters are copied into the
  // coroutine's frame, but captures would die with the lambda.
  StateHolder::launch([](QPointer<TimesheetReportScreen> self) -> QCoro::Task<void> {
    QVBoxLayout* col = nullptr;
    QPointer<QDialog> dialog = TimeClockUi::pickerDialog(self, QStringLiteral("Choose dates"), &col);
    auto* row = new QHBoxLayout;
    // Both calendars stop at the date 24 hours from now.
    const QDate last = Clock::instance().now().addSecs(24 * 3600).toLocalTime().date();
    QCalendarWidget* ends[2];
    const QDate initial[2] = {self->cubit_->state().from.date(), self->cubit_->state().to.date()};
    for (int i = 0; i < 2; ++i) {
      auto* side = new QVBoxLayout;
      side->addWidget(StaffUi::caption(i == 0 ? QStringLiteral("From") : QStringLiteral("To"), dialog));
      ends[i] = new QCalendarWidget(dialog);
      ends[i]->setObjectName(i == 0 ? QStringLiteral("from") : QStringLiteral("to"));
      ends[i]->setMinimumDate(QDate(2020, 1, 1));
      ends[i]->setMaximumDate(last);
      ends[i]->setSelectedDate(initial[i]);
      side->addWidget(ends[i]);
      row->addLayout(side);
    }
    col->addLayout(row);
    TimeClockUi::addOkCancel(dialog, col);
    auto shown = showDialog(dialog);
    const int result = co_await std::move(shown);
    // The calendars belong to the dialog, so if it is gone the pointers in ends must not be read.
    if (!dialog) co_return;
    QDate start = ends[0]->selectedDate();
    QDate end = ends[1]->selectedDate();
    dialog->deleteLater();
    if (result != QDialog::Accepted || !self) co_return;
    // The two calendars are independent, so the dates can come back reversed. From 10 March and To
    // 3 March is taken as 3 to 10 March.
    if (end < start) std::swap(start, end);
    // Both dates are passed through LocalDay::start, so the last day is given by its start and not
    // by its final moment.
    auto set = self->cubit_->setRange(LocalDay::start(start), LocalDay::start(end));
    co_await std::move(set);
  }(self));
}

// Copies the cubit's text for the chosen layout. Nothing is awaited here; it is a coroutine so
// that the menu can launch it like the other actions.
QCoro::Task<void> TimesheetReportScreen::_export(ExportKind kind) {
  QPointer<TimesheetReportScreen> self(this);
  const QString text = kind == ExportKind::periodTotals ? cubit_->summaryCsv() : cubit_->csv();
  QGuiApplication::clipboard()->setText(text);
  if (self) successSnackBar(this, QStringLiteral("CSV copied to clipboard"));
  co_return;
}

// A shift that already has an end only gets its flags shown, with no change made. An open one goes
// through the close dialog, and the answer is handed to the cubit.
QCoro::Task<void> TimesheetReportScreen::_fixShift(Shift shift) {
  QPointer<TimesheetReportScreen> self(this);
  if (shift.endedAt) {
    successSnackBar(this, QStringLiteral("Flags: ") + shift.flags.join(QStringLiteral(", ")));
    co_return;
  }
  // Read before the dialog opens, so the correction is credited to whoever was active at the tap,
  // even if that changes while the dialog is up.
  const std::optional<StaffRef> actor = StaffIdentity::activeStaff();
  auto ask = CloseShiftDialog::ask(this, shift);
  const auto answer = co_await std::move(ask);
  if (!answer || !self) co_return;
  // An id of 0 is passed when no staff member is active. The shift is this coroutine's own copy,
  // unaffected by a reload during the wait.
  auto close = self->cubit_->closeAbandoned(actor ? actor->id : 0, answer->first, answer->second, shift);
  co_await std::move(close);
}
