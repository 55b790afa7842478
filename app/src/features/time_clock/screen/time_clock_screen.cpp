/*
 * Draws the punch clock from the cubit's state and turns taps into calls on it. build makes the
 * parts that last, among them the title bar and the passcode card; render runs on stateChanged and
 * fills the column again with a banner, the passcode or status card, and the list of open shifts.
 * A punch button does not alter the page itself: it leads to a cubit coroutine, and the next state
 * brings the change. Coroutines and click handlers hold guarded pointers, since the screen can
 * close while they wait.
 */
#include "features/time_clock/screen/time_clock_screen.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/schedule/screen/my_schedule_screen.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/time_clock/screen/my_timesheet_screen.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "services/db_helper.h"

using TimeClockUi::Symbol;

namespace {

const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kGrey(0x75, 0x75, 0x75);

QPushButton* bigButton(const QString& text, Symbol symbol, const QColor& color, QWidget* parent) {
  auto* b = new QPushButton(TimeClockUi::icon(symbol, Qt::white, 22), text, parent);
  // The label doubles as the object name, which is how TimeClockScreen::button finds it; changing
  // a label changes the lookup key.
  b->setObjectName(text);
  b->setIconSize(QSize(22, 22));
  b->setFixedHeight(56);
  b->setMinimumWidth(1);  // two side by side share a narrow card instead of widening it
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                  " font-size: 17px; font-weight: 600; }"
                                  "QPushButton:disabled { background: #BDBDBD; }")
                       .arg(color.name()));
  return b;
}

// Two buttons side by side while both labels fit, one above the other in a narrow card.
class ButtonPair : public QWidget {
 public:
  ButtonPair(QPushButton* first, QPushButton* second, QWidget* parent)
      : QWidget(parent), first_(first), second_(second), box_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(12);
    box_->addWidget(first);
    box_->addWidget(second);
  }

 protected:
  // the labels' widths are known only once the buttons are polished, which asks for a new layout
  bool event(QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest) fit(width());
    return QWidget::event(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    fit(e->size().width());
    QWidget::resizeEvent(e);
  }

 private:
  void fit(int width) {
    // With hints of 150 and 130 and the spacing of 12 the pair needs 292: a width of 300 keeps
    // them side by side, 280 stacks them.
    const int both = first_->sizeHint().width() + second_->sizeHint().width() + box_->spacing();
    const auto direction = width >= both ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Left alone when already right, since a change asks for another layout and so leads back
    // here.
    if (box_->direction() != direction) box_->setDirection(direction);
  }

  QPushButton* first_;
  QPushButton* second_;
  QBoxLayout* box_;
};

// The whole seconds from start to now go to `out`, which must not be null, and come back as text.
// The text is fixed when made; a later render brings it up to date.
QString secondsSince(const QDateTime& start, qint64* out) {
  *out = start.secsTo(Clock::instance().now());
  return TimeClockUi::fmtDuration(*out);
}

}  // namespace

TimeClockScreen::TimeClockScreen(QWidget* parent)
    : TimeClockScreen(new TimeClockCubit(DbHelper::instance().database()), parent) {
  // The other constructor has already connected render by now, so the states that start() brings
  // are drawn. With a cubit passed in, starting it is left to the caller.
  StateHolder::launch(cubit_->start());
}

TimeClockScreen::TimeClockScreen(TimeClockCubit* cubit, QWidget* parent) : QWidget(parent), cubit_(cubit) {
  // As a child the cubit is deleted with the screen, so the caller gives up ownership.
  cubit_->setParent(this);
  build();
  connect(cubit_, &StateHolder::stateChanged, this, &TimeClockScreen::render);
  // The signal tells of later changes only, so the state at hand is drawn once here.
  render();
}

// Closed while it still exists; the QWidget destructor deletes it afterwards as a child.
TimeClockScreen::~TimeClockScreen() { cubit_->close(); }

void TimeClockScreen::build() {
  setObjectName(QStringLiteral("TimeClockScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#TimeClockScreen, #TimeClockPage { background: #F5F6F8; }") + StaffUi::sheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new StaffUi::TitleBar(QStringLiteral("Time Clock"), this);
  syncBadge_ = bar->addAction(StaffUi::Glyph::refresh, QString());
  syncBadge_->setObjectName(QStringLiteral("syncBadge"));
  syncBadge_->setIcon(TimeClockUi::icon(Symbol::cloud, Qt::white, 22));
  // The badge is a display and takes no taps; render shows it while punches wait to sync.
  syncBadge_->setEnabled(false);
  syncBadge_->hide();
  outer->addWidget(bar);
  outer->addWidget(TimeClockUi::centredColumn(this, 720, &column_), 1);

  // Made once with the screen as parent and not yet in the column; render puts it there while
  // nobody is identified.
  identify_ = new TimeClockUi::Card(this);
  identify_->setObjectName(QStringLiteral("TimeClockCard"));
  auto* col = static_cast<TimeClockUi::Card*>(identify_)->column();
  auto* title = TimeClockUi::heading(QStringLiteral("Enter your passcode"), 22, identify_);
  title->setAlignment(Qt::AlignCenter);
  col->addWidget(title);
  auto* note = TimeClockUi::muted(QStringLiteral("Clocking in is separate from unlocking the till."), identify_, 14);
  note->setAlignment(Qt::AlignCenter);
  col->addWidget(note);
  col->addSpacing(8);
  QPointer<TimeClockCubit> holder(cubit_);
  keypad_ = new PunchKeypad(
      [holder](QString passcode) {
        if (holder) StateHolder::launch(holder->identify(passcode));
      },
      identify_);
  keypad_->setMaximumWidth(360);
  col->addWidget(keypad_, 0, Qt::AlignHCenter);
}

// Looks in the status card alone, so the result is null while the passcode card is up, and for
// buttons the present state does not offer.
QPushButton* TimeClockScreen::button(const QString& text) const {
  return status_ ? status_->findChild<QPushButton*>(text) : nullptr;
}

void TimeClockScreen::render() {
  const TimeClockState& s = cubit_->state();
  if (s.pendingSync > 0) {
    syncBadge_->setText(QString::number(s.pendingSync) + QStringLiteral(" to sync"));
    syncBadge_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    syncBadge_->show();
  } else {
    syncBadge_->hide();
  }

  // The cards are made again from the state; the identify card keeps its keypad and digits.
  column_->removeWidget(identify_);
  identify_->hide();
  // identify_ has to be out of the column by now, or it would be cleared with the cards though
  // later renders still use it.
  clearLayout(column_);
  // These point to cards of the column just cleared; button() depends on status_ being null when
  // no status card is made.
  banner_ = status_ = onTheClock_ = nullptr;

  // The order of adding is the order on the page: shifts left open from earlier, then the passcode
  // or status card, then who is on the clock.
  if (!s.abandoned().empty()) column_->addWidget(banner_ = makeBanner());
  if (!s.staff) {
    keypad_->setInputs(s.error, s.phase == ClockPhase::idle);
    column_->addWidget(identify_);
    identify_->show();
  } else {
    column_->addWidget(status_ = makeStatusCard());
  }
  if (!s.allOpenShifts.empty()) column_->addWidget(onTheClock_ = makeOnTheClockCard());
  column_->addStretch(1);

  // render runs for unrelated changes too, so a message is announced when it differs from the last
  // one. Three renders with the same text give one snack bar; a state without a message in between
  // resets the memory, and the same text is then announced again.
  if (s.message && s.message != shownMessage_) successSnackBar(this, *s.message);
  shownMessage_ = s.message;
}

QWidget* TimeClockScreen::makeBanner() {
  const auto abandoned = cubit_->state().abandoned();
  auto* card = new TimeClockUi::Card(this, QStringLiteral("#FFF8E1"), QStringLiteral("#FFB300"));
  card->setObjectName(QStringLiteral("TimeClockCard"));
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(card);
  icon->setPixmap(TimeClockUi::pixmap(Symbol::warning, QColor(0xE6, 0x51, 0x00)));
  row->addWidget(icon, 0, Qt::AlignTop);
  // render calls this with a non-empty list, so zero needs no wording.
  const QString title = abandoned.size() == 1
                            ? QStringLiteral("1 shift is still open from earlier")
                            : QString::number(abandoned.size()) + QStringLiteral(" shifts are still open from earlier");
  auto* heading = TimeClockUi::heading(title, 16, card);
  heading->setObjectName(QStringLiteral("bannerTitle"));
  row->addWidget(heading, 1);
  card->column()->addLayout(row);
  for (const auto& shift : abandoned) {
    auto* line = new QLabel(shift.staffName + QStringLiteral(" — since ") + TimeClockUi::fmtDateTime(shift.startedAt), card);
    line->setObjectName(QStringLiteral("bannerLine"));
    StaffUi::setFont(line, 14);
    card->column()->addWidget(line);
  }
  card->column()->addWidget(TimeClockUi::muted(
      QStringLiteral("An owner must close these with a reason. Hours are never filled in automatically."), card));
  return card;
}

// Needs s.staff to be set, which render checks before calling. The state reference is read while
// the card is built; the handlers take copies or guarded pointers, as the state may have moved on
// by the time of a tap.
QWidget* TimeClockScreen::makeStatusCard() {
  const TimeClockState& s = cubit_->state();
  const bool onShift = s.openShift.has_value();
  // The punch buttons are enabled in the idle phase alone, so a second tap while an action is
  // running starts nothing; the render for the next idle state makes them enabled.
  const bool idle = s.phase == ClockPhase::idle;
  auto* card = new TimeClockUi::Card(this);
  card->setObjectName(QStringLiteral("TimeClockCard"));
  auto* col = card->column();
  col->setSpacing(12);

  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  const QString name = s.staff->name;
  auto* avatar = new QLabel(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), card);
  avatar->setObjectName(QStringLiteral("avatar"));
  avatar->setAlignment(Qt::AlignCenter);
  avatar->setFixedSize(52, 52);
  StaffUi::setFont(avatar, 22, QFont::Bold);
  avatar->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 26px;")
                            .arg((onShift ? kGreen : QColor(0x9E, 0x9E, 0x9E)).name()));
  top->addWidget(avatar, 0, Qt::AlignTop);
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  auto* nameLabel = new StaffUi::ElidedLabel(name, card);
  nameLabel->setObjectName(QStringLiteral("staffName"));
  StaffUi::setFont(nameLabel, 20, QFont::DemiBold);
  who->addWidget(nameLabel);
  QString status;
  if (onShift) {
    qint64 elapsed = 0;
    status = QStringLiteral("On shift since ") + TimeClockUi::fmtTime(s.openShift->startedAt) + QStringLiteral(" — ") +
             secondsSince(s.openShift->startedAt, &elapsed) + (s.onBreak ? QStringLiteral(" · on break") : QString());
  } else {
    status = QStringLiteral("You are clocked out");
  }
  auto* statusLabel = new QLabel(status, card);
  statusLabel->setObjectName(QStringLiteral("statusLine"));
  statusLabel->setWordWrap(true);
  statusLabel->setStyleSheet(QStringLiteral("color: %1;").arg((onShift ? kGreen : kGrey).name()));
  StaffUi::setFont(statusLabel, 15, QFont::Medium);
  who->addWidget(statusLabel);
  if (!s.todayScheduled.empty()) {
    QStringList labels;
    for (const auto& plan : s.todayScheduled) labels << TimeClockUi::shiftTimeLabel(plan.startLocal, plan.endLocal);
    auto* planned = TimeClockUi::muted(QStringLiteral("Scheduled today: ") + labels.join(QStringLiteral(", ")), card, 14);
    planned->setObjectName(QStringLiteral("scheduledToday"));
    who->addWidget(planned);
  }
  top->addLayout(who, 1);
  auto* notYou = new QPushButton(QStringLiteral("Not you?"), card);
  notYou->setObjectName(QStringLiteral("notYou"));
  notYou->setProperty("flat", true);
  notYou->setMinimumHeight(StaffUi::kTouch);
  notYou->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; color: #1E88E5; font-size: 15px; font-weight: 600; }"));
  connect(notYou, &QPushButton::clicked, cubit_, &TimeClockCubit::signOut);
  top->addWidget(notYou, 0, Qt::AlignTop);
  col->addLayout(top);

  if (s.error) {
    auto* error = new QLabel(*s.error, card);
    error->setObjectName(QStringLiteral("error"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    StaffUi::setFont(error, 14);
    col->addWidget(error);
  }

  QPointer<TimeClockCubit> holder(cubit_);
  QPointer<TimeClockScreen> self(this);
  // During a break the choice of breaks gives way to End break; with breaks switched off in the
  // settings neither appears. Clock out stays on offer in all three cases.
  if (onShift) {
    if (s.config.breaksEnabled && s.onBreak) {
      auto* end = bigButton(QStringLiteral("End break"), Symbol::play, QColor(0x1E, 0x88, 0xE5), card);
      end->setEnabled(idle);
      connect(end, &QPushButton::clicked, this, [holder] {
        if (holder) StateHolder::launch(holder->endBreak());
      });
      col->addWidget(end);
    } else if (s.config.breaksEnabled) {
      auto* unpaid = bigButton(QStringLiteral("Unpaid break"), Symbol::cup, QColor(0x6D, 0x4C, 0x41), card);
      auto* paid = bigButton(QStringLiteral("Paid break"), Symbol::coffee, QColor(0x00, 0x89, 0x7B), card);
      unpaid->setEnabled(idle);
      paid->setEnabled(idle);
      connect(unpaid, &QPushButton::clicked, this, [holder] {
        if (holder) StateHolder::launch(holder->startBreak(false));
      });
      connect(paid, &QPushButton::clicked, this, [holder] {
        if (holder) StateHolder::launch(holder->startBreak(true));
      });
      col->addWidget(new ButtonPair(unpaid, paid, card));
    }
    auto* out = bigButton(QStringLiteral("Clock out"), Symbol::exit, QColor(0xD3, 0x2F, 0x2F), card);
    out->setEnabled(idle);
    // Clock out and clock in go through the screen, not straight to the cubit, because a question
    // may come first.
    connect(out, &QPushButton::clicked, this, [self] {
      if (self) self->confirmClockOut();
    });
    col->addWidget(out);
  } else {
    auto* in = bigButton(QStringLiteral("Clock in"), Symbol::enter, kGreen, card);
    in->setEnabled(idle);
    connect(in, &QPushButton::clicked, this, [self] {
      if (self) self->clockInWithPrompt();
    });
    col->addWidget(in);
  }

  const bool myHours = s.config.staffCanViewOwnTimesheet;
  if (myHours || s.usesSchedule) {
    auto* links = new QHBoxLayout;
    links->addStretch(1);
    // Capturing by reference holds because this is called within the function only. The click
    // handler inside takes its own copies of screen and route, as it runs after both are gone.
    const auto link = [&](const QString& text, Symbol symbol, std::function<QWidget*()> screen, const QString& route) {
      auto* b = new QPushButton(TimeClockUi::icon(symbol, QColor(0x1E, 0x88, 0xE5), 20), text, card);
      b->setObjectName(text);
      b->setMinimumHeight(StaffUi::kTouch);
      b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #1E88E5;"
                                      " font-size: 15px; font-weight: 600; padding: 0 10px; }"));
      connect(b, &QPushButton::clicked, this, [self, screen, route] {
        if (!self) return;
        // Without a navigator around the screen the tap has no effect.
        if (Navigator* nav = Navigator::of(self)) nav->push(PageRoute{RouteSettings{route, {}}, screen, true});
      });
      links->addWidget(b);
    };
    // Copied so that a page opened later shows the person of this card, whatever the state holds
    // by then.
    const StaffRef staff = *s.staff;
    // The page is made on the tap, not here, and is given the cubit's database, so that both read
    // the same data.
    if (myHours)
      link(QStringLiteral("My hours"), Symbol::receipt,
           [staff, db = &cubit_->database()] { return new MyTimesheetScreen(staff.id, staff.name, nullptr, db); },
           QStringLiteral("my_timesheet"));
    if (s.usesSchedule)
      link(QStringLiteral("My schedule"), Symbol::calendar,
           [staff, db = &cubit_->database()] { return new MyScheduleScreen(staff.id, staff.name, nullptr, db); },
           QStringLiteral("my_schedule"));
    links->addStretch(1);
    col->addLayout(links);
  }
  return card;
}

QWidget* TimeClockScreen::makeOnTheClockCard() {
  auto* card = new TimeClockUi::Card(this);
  card->setObjectName(QStringLiteral("TimeClockCard"));
  card->column()->addWidget(TimeClockUi::heading(QStringLiteral("On the clock"), 17, card));
  for (const auto& shift : cubit_->state().allOpenShifts) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* dot = new QLabel(card);
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(kGreen.name()));
    row->addWidget(dot);
    auto* name = new StaffUi::ElidedLabel(shift.staffName, card);
    name->setObjectName(QStringLiteral("openName"));
    StaffUi::setFont(name, 15);
    // The name takes the stretch and is elided while the time keeps to one line, so a long name
    // gives way to the time.
    row->addWidget(name, 1);
    qint64 elapsed = 0;
    auto* since = TimeClockUi::muted(secondsSince(shift.startedAt, &elapsed), card, 14);
    since->setObjectName(QStringLiteral("openSince"));
    since->setWordWrap(false);
    row->addWidget(since);
    card->column()->addLayout(row);
  }
  return card;
}

// The coroutine gets a guarded pointer because its dialog waits on the user, and the screen can be
// gone before an answer comes.
void TimeClockScreen::confirmClockOut() { StateHolder::launch(runClockOut(QPointer<TimeClockScreen>(this))); }

void TimeClockScreen::clockInWithPrompt() { StateHolder::launch(runClockIn(QPointer<TimeClockScreen>(this))); }

QCoro::Task<void> TimeClockScreen::runClockOut(QPointer<TimeClockScreen> self) {
  // Read before the first wait. Without an open shift there is nothing to end, so no dialog
  // appears.
  const TimeClockState s = self->cubit_->state();
  if (!s.openShift) co_return;
  const Shift shift = *s.openShift;
  // Taken once, so that the "Now" row and the total agree. It is for display: clockOut below is
  // given no time.
  const QDateTime now = Clock::instance().now();
  // A child of the screen and so destroyed with it; the guarded pointer then reads null after the
  // wait.
  QPointer<QDialog> dialog = new QDialog(self);
  dialog->setObjectName(QStringLiteral("ClockOutDialog"));
  dialog->setWindowTitle(QStringLiteral("Clock out?"));
  dialog->setMinimumWidth(340);
  auto* col = StaffUi::dialogColumn(dialog);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(24);
  int row = 0;
  // Adds one row and moves `row` on; the value label carries the caption as its object name and
  // can be found by it.
  const auto kv = [&](const QString& label, const QString& value, bool bold) {
    auto* l = new QLabel(label, dialog);
    auto* v = new QLabel(value, dialog);
    v->setObjectName(label);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StaffUi::setFont(l, 15, bold ? QFont::Bold : QFont::Normal);
    StaffUi::setFont(v, 15, bold ? QFont::Bold : QFont::Normal);
    grid->addWidget(l, row, 0);
    grid->addWidget(v, row, 1);
    ++row;
  };
  kv(QStringLiteral("Started"), TimeClockUi::fmtTime(shift.startedAt), false);
  kv(QStringLiteral("Now"), TimeClockUi::fmtTime(now), false);
  if (shift.paidBreakSeconds >= 1) kv(QStringLiteral("Paid break"), TimeClockUi::fmtDuration(shift.paidBreakSeconds), false);
  if (shift.unpaidBreakSeconds > 0)
    kv(QStringLiteral("Unpaid break"), TimeClockUi::fmtDuration(shift.unpaidBreakSeconds), false);
  auto* line = new QFrame(dialog);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
  grid->addWidget(line, row++, 0, 1, 2);
  // Unpaid breaks are taken off, paid ones are not. From 09:00 to 17:30 is 30600 s; less 1800 s
  // unpaid leaves 28800 s, or 8 hours, and a paid break of 600 s changes nothing.
  kv(QStringLiteral("Hours worked"),
     TimeClockUi::fmtDuration(shift.startedAt.secsTo(now) - shift.unpaidBreakSeconds), true);
  col->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("flat", true);
  cancel->setMinimumHeight(StaffUi::kTouch);
  auto* yes = new QPushButton(QStringLiteral("Clock out"), dialog);
  yes->setObjectName(QStringLiteral("confirm"));
  yes->setMinimumHeight(StaffUi::kTouch);
  yes->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; }"));
  buttons->addWidget(cancel);
  buttons->addWidget(yes);
  col->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  // Deletion is put off to the event loop, since control may still be inside one of the dialog's
  // own signals.
  if (dialog) dialog->deleteLater();
  // Anything but acceptance leaves the shift open; self is tested here because the screen may have
  // closed during the wait.
  if (result != QDialog::Accepted || !self) co_return;
  auto punch = self->cubit_->clockOut();
  co_await std::move(punch);
}

QCoro::Task<void> TimeClockScreen::runClockIn(QPointer<TimeClockScreen> self) {
  // No reason means the clock-in goes ahead unasked; with one, the user has to agree first. The
  // schedule is judged at the time of the tap, not of the answer.
  const auto reason = self->cubit_->state().offScheduleReason(Clock::instance().now());
  if (reason) {
    auto ask = StaffUi::confirm(self, QStringLiteral("Not on the schedule"), *reason, QStringLiteral("Clock in"));
    const bool go = co_await std::move(ask);
    if (!go || !self) co_return;
  }
  auto punch = self->cubit_->clockIn();
  co_await std::move(punch);
}
