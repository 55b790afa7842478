#pragma once
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "features/schedule/models/schedule_config.h"
#include "features/time_clock/models/pay_period.h"
#include "features/time_clock/models/shift_projection.h"

class AppDatabase;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class ShiftTile;

// One staff member's own hours: the current pay period's total and every shift on this device,
// newest first. Reads only local data.
class MyTimesheetScreen : public QWidget {
  Q_OBJECT
 public:
  // `db` null: the app's database. Loads when first shown.
  MyTimesheetScreen(qint64 staffId, QString staffName, QWidget* parent = nullptr, AppDatabase* db = nullptr);

  QCoro::Task<void> _load();
  // Shows these values as a load would (previews).
  void showData(std::vector<Shift> shiftsNewestFirst, std::optional<PayPeriod> period, UtcOffset tzOffset);

  static QString _hours(qint64 seconds);
  bool loading() const { return loading_; }
  QString periodTitle() const;
  QString periodDates() const;
  QString periodHours() const;
  QList<ShiftTile*> tiles() const;
  bool showsNoShifts() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  qint64 staffId_;
  QString staffName_;
  AppDatabase* db_;
  std::vector<Shift> shifts_;
  std::optional<PayPeriod> period_;
  bool loading_ = true;
  bool started_ = false;
  UtcOffset tzOffset_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* progress_ = nullptr;
};
