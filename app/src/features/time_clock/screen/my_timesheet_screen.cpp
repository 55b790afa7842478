/*
 * Loads one person's shifts and current pay period, then draws a total card above a list of shift
 * tiles. The first show or a pull down runs _load, which reads settings, offset, shifts and pay
 * period in turn and hands the results to showData; that stores them and calls render, which
 * rebuilds the column from the members. The reads are asynchronous, so the screen may be gone when
 * one returns, and a guarded pointer is checked before members are touched again.
 */
#include "features/time_clock/screen/my_timesheet_screen.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "core/bloc.h"
#include "core/clock.h"
#include "features/schedule/repository/restaurant_config_repository.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/time_clock/repository/punch_repository.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "services/db_helper.h"

MyTimesheetScreen::MyTimesheetScreen(qint64 staffId, QString staffName, QWidget* parent, AppDatabase* db)
    : QWidget(parent), staffId_(staffId), staffName_(std::move(staffName)), db_(db) {
  setObjectName(QStringLiteral("MyTimesheetScreen"));
  // A QWidget subclass paints a style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#MyTimesheetScreen, #TimeClockPage { background: #F5F6F8; }") + StaffUi::sheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new StaffUi::TitleBar(staffName_ + QStringLiteral(" — My Hours"), this));
  progress_ = StaffUi::loadingPage(this);
  outer->addWidget(progress_, 1);
  scroll_ = TimeClockUi::centredColumn(this, 720, &column_);
  scroll_->hide();
  outer->addWidget(scroll_, 1);
  QPointer<MyTimesheetScreen> self(this);
  StaffUi::onPullDown(scroll_, [self] {
    if (self) StateHolder::launch(self->_load());
  });
}

QString MyTimesheetScreen::_hours(qint64 seconds) { return QString::number(double(seconds) / 3600.0, 'f', 2); }

void MyTimesheetScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the screen again keeps the data it has; a pull down is what reads afresh.
  if (started_) return;
  started_ = true;
  StateHolder::launch(_load());
}

QCoro::Task<void> MyTimesheetScreen::_load() {
  QPointer<MyTimesheetScreen> self(this);
  AppDatabase& db = db_ ? *db_ : DbHelper::instance().database();
  RestaurantConfigRepository settings(db);
  TimesheetConfig config;
  bool settingsRead = true;
  try {
    auto read = settings.timesheetConfig();
    config = co_await std::move(read);
  } catch (const std::exception&) {
    // Unreadable settings do not stop the load: shifts are folded with the defaults, and the
    // offset read is skipped so the last known one stays.
    config = *TimesheetConfig::defaults();
    settingsRead = false;
  }
  if (!self) co_return;
  if (settingsRead) {
    try {
      auto read = settings.utcOffset();
      const UtcOffset offset = co_await std::move(read);
      if (!self) co_return;
      tzOffset_ = offset;
    } catch (const std::exception&) {
      // the previous offset stays
    }
  }
  // Needed for the path where the offset read threw, which arrives here without a check after its
  // wait.
  if (!self) co_return;
  PunchRepository punches(db);
  auto readShifts = punches.shiftsFor(staffId_, config);
  std::vector<Shift> shifts = co_await std::move(readShifts);
  if (!self) co_return;
  auto readDirectory = PayPeriodDirectory::load(std::make_shared<const TimesheetConfig>(config));
  const PayPeriodDirectory directory = co_await std::move(readDirectory);
  if (!self) co_return;
  const PayPeriodAssignment assignment = directory.forStaff(staffId_);
  const PayPeriod period = PayPeriodResolver::periodFor(Clock::instance().now().toLocalTime(), assignment.anchor,
                                                        assignment.type);
  // showData wants newest first, so the order from shiftsFor is turned round.
  std::reverse(shifts.begin(), shifts.end());
  showData(std::move(shifts), period, tzOffset_);
}

void MyTimesheetScreen::showData(std::vector<Shift> shiftsNewestFirst, std::optional<PayPeriod> period,
                                 UtcOffset tzOffset) {
  shifts_ = std::move(shiftsNewestFirst);
  period_ = std::move(period);
  tzOffset_ = tzOffset;
  loading_ = false;
  // Counts as the first load, so data put in before the screen is shown is not replaced by
  // showEvent.
  started_ = true;
  render();
}

QString MyTimesheetScreen::periodTitle() const {
  return period_ ? QStringLiteral("Current pay period (") + TimeClockUi::payPeriodLabel(period_->type) +
                       QLatin1Char(')')
                 : QString();
}

QString MyTimesheetScreen::periodDates() const {
  return period_ ? TimeClockUi::day(period_->start.date()) + QStringLiteral(" – ") +
                       TimeClockUi::day(period_->endInclusive().date())
                 : QString();
}

QString MyTimesheetScreen::periodHours() const {
  if (!period_) return {};
  qint64 seconds = 0;
  for (const auto& s : shifts_) {
    // A shift counts whole or not at all, by its report date. The offset is looked up at the
    // shift's own start, so one from before a clock change is dated with the offset of that time.
    if (period_->contains(s.reportDate(tzOffset_.secondsAt(s.startedAt)))) seconds += s.netSeconds();
  }
  // Rounded once, on the sum: three shifts of 1200 s give "1.00", not three times 0.33.
  return _hours(seconds);
}

QList<ShiftTile*> MyTimesheetScreen::tiles() const {
  QList<ShiftTile*> shown;
  // isHidden() is also true for a child not yet shown, so the explicit flag tells such tiles,
  // which count, from those hidden on purpose, which do not.
  for (auto* t : scroll_->widget()->findChildren<ShiftTile*>())
    if (!(t->isHidden() && t->testAttribute(Qt::WA_WState_ExplicitShowHide))) shown << t;
  return shown;
}

bool MyTimesheetScreen::showsNoShifts() const {
  for (auto* l : scroll_->widget()->findChildren<QLabel*>(QStringLiteral("noShifts")))
    if (!(l->isHidden() && l->testAttribute(Qt::WA_WState_ExplicitShowHide))) return true;
  return false;
}

void MyTimesheetScreen::render() {
  progress_->setVisible(loading_);
  scroll_->setVisible(!loading_);
  clearLayout(column_);
  QWidget* parent = column_->parentWidget();
  // Without a period the card is left out, yet the shift list still appears.
  if (period_) {
    auto* card = new TimeClockUi::Card(parent);
    auto* title = TimeClockUi::heading(periodTitle(), 16, card);
    title->setObjectName(QStringLiteral("periodTitle"));
    card->column()->addWidget(title);
    auto* dates = TimeClockUi::muted(periodDates(), card, 14);
    dates->setObjectName(QStringLiteral("periodDates"));
    card->column()->addWidget(dates);
    auto* hours = new QLabel(periodHours(), card);
    hours->setObjectName(QStringLiteral("periodHours"));
    StaffUi::setFont(hours, 40, QFont::Bold);
    card->column()->addWidget(hours);
    card->column()->addWidget(TimeClockUi::muted(QStringLiteral("hours worked this period"), card, 14));
    column_->addWidget(card);
  }
  column_->addWidget(TimeClockUi::heading(QStringLiteral("All shifts"), 17, parent));
  if (shifts_.empty()) {
    auto* none = TimeClockUi::muted(QStringLiteral("No shifts recorded yet."), parent, 15);
    none->setObjectName(QStringLiteral("noShifts"));
    none->setAlignment(Qt::AlignCenter);
    column_->addWidget(none);
  }
  for (const auto& s : shifts_) column_->addWidget(new ShiftTile(s, {}, parent));
  // The stretch takes up spare height, so a short list stays at the top.
  column_->addStretch(1);
}
