#pragma once
#include <QCoroTask>
#include <QWidget>

#include "features/schedule/bloc/my_schedule_cubit.h"

class AppDatabase;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class ShiftCard;
class SyncEngine;

// A staff member's own published shifts from yesterday to two weeks ahead, grouped by day, with
// the planned hours. It only reads; pulling the list down asks for a fresh schedule pull.
class MyScheduleScreen : public QWidget {
  Q_OBJECT
 public:
  // Makes its holder over `db` (null: the app's database) and starts it.
  MyScheduleScreen(qint64 staffId, QString staffName, QWidget* parent = nullptr, AppDatabase* db = nullptr,
                   SyncEngine* engine = nullptr);
  // Shows `cubit` as it stands, without starting it (previews); takes ownership.
  explicit MyScheduleScreen(MyScheduleCubit* cubit, QWidget* parent = nullptr);
  ~MyScheduleScreen() override;

  MyScheduleCubit* cubit() const { return cubit_; }
  QString title() const;
  QString summary() const;
  QStringList dayLabels() const;
  QList<ShiftCard*> cards() const;
  bool showsNoShifts() const;
  bool showsProgress() const;
  bool isRefreshing() const { return refreshing_; }
  // What pulling the list down does.
  QCoro::Task<void> pullToRefresh();

 private:
  void build();
  void render();
  MyScheduleCubit* cubit_;
  bool refreshing_ = false;
  QLabel* title_ = nullptr;
  QWidget* progress_ = nullptr;
  QProgressBar* refreshBar_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};
