#pragma once
// The managers' week plan: one week of planned shifts by staff member, its publication state, the
// edits still to be sent, and the actions to add, change, delete, publish, copy and settle
// conflicts. Wide screens get a grid of the week, narrow ones one day at a time.
#include <QAbstractScrollArea>
#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "features/schedule/bloc/schedule_cubit.h"

class AppDatabase;
class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SyncEngine;

// The week as a painted grid: a name column and seven day columns, the header row fixed while the
// rows scroll. Only the rows in view are drawn, so a week of hundreds of shifts stays quick.
class WeekGrid : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kNameWidth = 170;
  static constexpr int kHeaderHeight = 48;
  static constexpr int kMinCellHeight = 64;

  explicit WeekGrid(QWidget* parent = nullptr);
  // (available − 170 − 16) / 7, held within 150 and 400.
  static int dayWidthFor(int available);

  void setWeek(const ScheduleState& state, bool canEdit, QDate today);
  int dayWidth() const { return dayWidth_; }
  int contentWidth() const { return kNameWidth + 7 * dayWidth_; }
  int rowCount() const { return int(rows_.size()); }
  const ScheduleRow& row(int i) const { return rows_[size_t(i)].row; }
  // "12.5 h".
  QString hoursText(int i) const { return rows_[size_t(i)].hours; }
  const std::vector<ScheduledShift>& cellShifts(int rowIndex, int day) const;
  // In viewport coordinates, at the present scroll position.
  QRect cellRect(int rowIndex, int day) const;
  QRect cardRect(int rowIndex, int day, int index) const;
  // Scrolls so that the row shows under the header.
  void ensureRowVisible(int rowIndex);
  bool showsPlus(int rowIndex, int day) const { return canEdit_ && cellShifts(rowIndex, day).empty(); }

 Q_SIGNALS:
  void cellTapped(std::optional<qint64> staffId, QDate day);
  void cardTapped(ScheduledShift shift);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Row {
    ScheduleRow row;
    QStringList nameLines;
    QString hours;
    std::vector<std::vector<ScheduledShift>> cells;  // seven
    std::vector<std::vector<int>> cardHeights;
    int top = 0;
    int height = kMinCellHeight;
  };
  void layoutRows();
  void updateBars();
  int rowAt(int contentY) const;
  std::vector<Row> rows_;
  std::vector<QDate> days_;
  QDate today_;
  bool canEdit_ = false;
  int dayWidth_ = 150;
  int totalHeight_ = 0;
};

class ScheduleScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWidth = 1024;

  // Makes its own holder over `db` (null: the app's database) and starts it.
  explicit ScheduleScreen(QWidget* parent = nullptr, AppDatabase* db = nullptr, SyncEngine* engine = nullptr);
  // Shows `cubit` as it stands, without starting it (previews); takes ownership.
  explicit ScheduleScreen(ScheduleCubit* cubit, QWidget* parent = nullptr);
  ~ScheduleScreen() override;

  ScheduleCubit* cubit() const { return cubit_; }
  bool isWideLayout() const { return wide_; }
  int selectedDay() const { return qBound(0, selectedDay_, 6); }
  void selectDay(int position);

  QString weekTitle() const;
  QString weekSummary() const;
  QString statusText() const;
  QString pendingText() const;  // empty while nothing waits
  QString bannerText() const;   // empty while the week has no conflict
  QToolButton* refreshButton() const { return refresh_; }
  QToolButton* menuButton() const { return menu_; }
  QPushButton* publishButton() const { return publish_; }
  QPushButton* previousButton() const { return previous_; }
  QPushButton* todayButton() const { return today_; }
  QPushButton* nextButton() const { return next_; }
  WeekGrid* grid() const { return grid_; }
  QList<QPushButton*> dayTabs() const { return tabs_; }
  QWidget* dayList() const { return dayList_; }
  bool showsProgress() const;

  // The choice between this device's copy of a shift in conflict and the server's: "Keep mine"
  // ends it with kKeepMine, "Take theirs" with kTakeTheirs.
  static constexpr int kKeepMine = 2;
  static constexpr int kTakeTheirs = 3;
  static QDialog* conflictDialog(QWidget* parent, const ScheduledShift& shift);

  // "Jan 6 – Jan 12, 2025".
  static QString weekTitleOf(const QDate& start, const QDate& end);

  // The actions, as the controls run them.
  QCoro::Task<void> addShift(std::optional<qint64> staffId, QDate day);
  QCoro::Task<void> newShift();
  QCoro::Task<void> tapShift(ScheduledShift shift);
  QCoro::Task<void> publishWeek();
  QCoro::Task<void> copyLastWeek();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void render();
  void renderDayList(const ScheduleState& s, bool canEdit);
  void showMessages();
  QCoro::Task<void> resolve(ScheduledShift shift);

  ScheduleCubit* cubit_;
  int selectedDay_ = 0;
  bool wide_ = true;
  std::optional<QString> shownMessage_;
  std::optional<QString> shownError_;
  QToolButton* pending_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QToolButton* menu_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* today_ = nullptr;
  QPushButton* next_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* publish_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerLabel_ = nullptr;
  QWidget* tabsRow_ = nullptr;
  QList<QPushButton*> tabs_;
  QStackedWidget* body_ = nullptr;
  QWidget* progress_ = nullptr;
  WeekGrid* grid_ = nullptr;
  QScrollArea* dayScroll_ = nullptr;
  QWidget* dayList_ = nullptr;
  QVBoxLayout* dayColumn_ = nullptr;
};
