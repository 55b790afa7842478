#pragma once
#include <QFrame>
#include <functional>
#include <memory>
#include <vector>

#include "tables/scheduled_shift_table.h"

class AppDatabase;
class QLabel;

// "9:00 AM" from "09:00"; a text without ":" comes back as it is.
QString formatClock(const QString& text);

// The chips of today's shifts, wrapping onto further lines.
class ShiftChips : public QWidget {
  Q_OBJECT
 public:
  explicit ShiftChips(double scale, QWidget* parent = nullptr);
  void setShifts(std::vector<ScheduledShiftTableData> shifts);
  QStringList labels() const;
  // "Open" or the staff name, " · " start "–" end, and " · " position when there is one.
  static QString labelOf(const ScheduledShiftTableData& shift);
  // "?" for an open shift or a blank name, else the name's first character in upper case.
  static QString initialOf(const ScheduledShiftTableData& shift);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<QRectF> layoutChips(int width) const;
  double scale_;
  std::vector<ScheduledShiftTableData> shifts_;
};

// The dashboard's card of today's published shifts with an "Open week" button; nothing at all
// when the person at the till may not view the schedule or nobody is on it today. Follows every
// change of today's shifts in the local store.
class TodayStrip : public QFrame {
  Q_OBJECT
 public:
  // `db` null: the app's database.
  TodayStrip(double scale, std::function<void()> onOpenWeek, QWidget* parent = nullptr, AppDatabase* db = nullptr);
  bool hasShifts() const { return !shifts_.empty(); }
  ShiftChips* chips() const { return chips_; }
  QWidget* openWeekButton() const { return openWeek_; }

 private:
  void onRows();
  std::function<void()> onOpenWeek_;
  std::shared_ptr<tables::WatchedQuery<std::vector<ScheduledShiftTableData>>> watch_;
  std::vector<ScheduledShiftTableData> shifts_;
  ShiftChips* chips_ = nullptr;
  QWidget* openWeek_ = nullptr;
};
