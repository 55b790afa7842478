#pragma once
#include <QFrame>
#include <functional>
#include <memory>
#include <vector>

#include "features/schedule/repository/schedule_repository.h"
#include "features/schedule/screen/shift_card.h"

class AppDatabase;
class QLabel;

// The chips of today's shifts, wrapping onto further lines.
class ShiftChips : public QWidget {
  Q_OBJECT
 public:
  explicit ShiftChips(double scale, QWidget* parent = nullptr);
  void setShifts(std::vector<ScheduledShift> shifts);
  QStringList labels() const;
  // "Open" or the staff name, " · " start "–" end, and " · " position when there is one.
  static QString labelOf(const ScheduledShift& shift);
  // "?" for an open shift or a blank name, else the name's first character in upper case.
  static QString initialOf(const ScheduledShift& shift);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<QRectF> layoutChips(int width) const;
  double scale_;
  std::vector<ScheduledShift> shifts_;
};

// The dashboard's card of today's published shifts with an "Open week" button; nothing at all
// when the person at the till may not view the schedule or nobody is on it today. Follows every
// change of today's shifts in the local store. It asks the permission and takes the date when it
// is built: the dashboard builds a new one when either may have changed.
class TodayStrip : public QFrame {
  Q_OBJECT
 public:
  // `db` null: the app's database.
  TodayStrip(double scale, std::function<void()> onOpenWeek, QWidget* parent = nullptr, AppDatabase* db = nullptr);
  bool hasShifts() const { return !shifts_.empty(); }
  ShiftChips* chips() const { return chips_; }
  QWidget* openWeekButton() const { return openWeek_; }
  // The local date whose shifts it lists.
  QDate day() const { return day_; }

 private:
  void onRows();
  std::function<void()> onOpenWeek_;
  QDate day_;
  std::shared_ptr<ScheduleRepository::ShiftsQuery> watch_;
  std::vector<ScheduledShift> shifts_;
  ShiftChips* chips_ = nullptr;
  QWidget* openWeek_ = nullptr;
};
