#pragma once
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "features/tables/screen/floor_canvas.h"
#include "tables/app_database.h"

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QToolButton;

// The live picture of the dining room: the floors as chips, the shown floor's tables at their
// places coloured by status, and the actions of a tapped table (start, resume or pay its check,
// send it to the kitchen, free it, hold it, manage its bookings). Everything it shows comes from
// watched queries, so it follows every change; opening it pulls the layout from the back office.
class FloorPlanScreen : public QWidget {
  Q_OBJECT
 public:
  explicit FloorPlanScreen(QWidget* parent = nullptr);
  ~FloorPlanScreen() override;

  // "loading", "empty" (a floor without tables) or "canvas".
  QString bodyKind() const;
  std::optional<qint64> shownFloorId() const;
  QList<QToolButton*> floorChips() const;
  FloorCanvas* canvas() const { return canvas_; }
  QToolButton* listViewButton() const { return listView_; }
  QToolButton* editButton() const { return edit_; }
  QLabel* emptyHint() const { return hint_; }

  // The statuses drawn now, by table id.
  TableStatus statusOf(qint64 tableId) const;
  // Redraws from the latest rows (statuses are taken at the redraw's time).
  void rebuild();
  void selectFloor(qint64 floorId);
  // The tap on a table: its actions sheet.
  void tapTable(qint64 tableId);

 private:
  void watchTables(qint64 floorId);
  void rebuildChips();
  void openEditor();
  static QCoro::Task<void> onTableTap(QPointer<FloorPlanScreen> self, RestaurantTableData table);
  static QCoro::Task<void> startOrder(QPointer<FloorPlanScreen> self, RestaurantTableData table,
                                      std::optional<ReservationTableData> booking);
  static QCoro::Task<void> resume(QPointer<FloorPlanScreen> self, DiningTableTableData check);
  static QCoro::Task<void> freeTable(QPointer<FloorPlanScreen> self, DiningTableTableData check);
  static QCoro::Task<void> hold(QPointer<FloorPlanScreen> self, RestaurantTableData table);
  static QCoro::Task<void> openBookings(QPointer<FloorPlanScreen> self, RestaurantTableData table);
  void openRegister();

  std::optional<qint64> selectedFloor_;
  std::optional<qint64> watchedFloor_;
  std::shared_ptr<tables::WatchedQuery<std::vector<FloorTableData>>> floors_;
  std::shared_ptr<tables::WatchedQuery<std::vector<RestaurantTableData>>> tables_;
  std::shared_ptr<tables::WatchedQuery<std::vector<DiningTableTableData>>> checks_;
  std::shared_ptr<tables::WatchedQuery<std::vector<ReservationTableData>>> bookings_;

  QToolButton* listView_ = nullptr;
  QToolButton* edit_ = nullptr;
  QStackedLayout* body_ = nullptr;
  QStackedLayout* floorBody_ = nullptr;
  QHBoxLayout* chips_ = nullptr;
  QWidget* chipHolder_ = nullptr;
  QList<QToolButton*> chipButtons_;
  QLabel* hint_ = nullptr;
  FloorCanvas* canvas_ = nullptr;
};
