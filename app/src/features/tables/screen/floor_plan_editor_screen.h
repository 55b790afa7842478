#pragma once
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "features/tables/screen/floor_canvas.h"
#include "features/tables/screen/table_dialogs.h"
#include "tables/app_database.h"

class ClockTimer;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The form of a table: number, seats and shape.
class TableFormDialog : public TableDialogs::FormDialog {
  Q_OBJECT
 public:
  struct Result {
    qint64 seats = 4;
    QString shape;
    QString tableNo;
  };
  TableFormDialog(QWidget* parent, const QString& title, const QString& tableNo, qint64 seats, const QString& shape);
  QLineEdit* numberField() const { return number_; }
  qint64 seats() const { return seats_; }
  void setSeats(qint64 n);
  const QString& shape() const { return shape_; }
  void setShape(const QString& shape);
  // The trimmed number with the seats and shape; none for an empty number.
  std::optional<Result> result() const;
  static QCoro::Task<std::optional<Result>> ask(QWidget* parent, QString title, QString tableNo, qint64 seats, QString shape);

 private:
  QLineEdit* number_;
  QLabel* seatsLabel_;
  QPushButton* minus_;
  QList<QPushButton*> shapes_;
  qint64 seats_ = 4;
  QString shape_;
};

// The owner's editor of the dining room: floors, and tables added, edited, deleted, dragged into
// place and resized. Moves and resizes are saved 600 ms after the last step (one layout write and
// one push per drag); every other change is written at once. Each save is pushed to the back
// office without waiting.
class FloorPlanEditorScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kSaveDelayMs = 600;
  static constexpr double kMaxPos = 4000;
  static constexpr double kMinSize = 48;
  static constexpr double kMaxSize = 480;

  explicit FloorPlanEditorScreen(QWidget* parent = nullptr);
  ~FloorPlanEditorScreen() override;

  const std::vector<FloorTableData>& floors() const { return floors_; }
  std::optional<qint64> currentFloorId() const { return currentFloor_; }
  const std::vector<RestaurantTableData>& tables() const { return tables_; }
  std::optional<qint64> selectedId() const { return selected_; }
  FloorCanvas* canvas() const { return canvas_; }
  QList<QToolButton*> floorChips() const { return chipButtons_; }
  QToolButton* button(const QString& name) const;
  bool savePending() const;
  // "canvas" or "empty"
  QString bodyKind() const;

  QCoro::Task<void> _reload();
  void selectFloor(qint64 floorId);
  void _addTable();
  void _editSelected();
  void _deleteSelected();
  void _manageFloors();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<RestaurantTableData> _selected() const;
  void _mutate(const RestaurantTableData& table);
  void _scheduleSave();
  QCoro::Task<void> _flushNow();
  static void _pushToServer();
  void render();
  void renderCanvas();
  void rebuildChips();
  void onMoved(qint64 id, QPointF delta);
  void onResized(qint64 id, QPointF delta);
  static QCoro::Task<void> addTable(QPointer<FloorPlanEditorScreen> self);
  static QCoro::Task<void> editSelected(QPointer<FloorPlanEditorScreen> self);
  static QCoro::Task<void> deleteSelected(QPointer<FloorPlanEditorScreen> self);
  static QCoro::Task<void> manageFloors(QPointer<FloorPlanEditorScreen> self);
  void snack(const QString& text);
  void fitFloorOnce();
  void layOutForWidth();

  std::vector<FloorTableData> floors_;
  std::optional<qint64> currentFloor_;
  std::vector<RestaurantTableData> tables_;
  std::optional<qint64> selected_;
  ClockTimer* saveTimer_ = nullptr;

  QToolButton* manage_ = nullptr;
  QToolButton* add_ = nullptr;
  QToolButton* edit_ = nullptr;
  QToolButton* delete_ = nullptr;
  QHBoxLayout* chips_ = nullptr;
  QWidget* chipHolder_ = nullptr;
  QList<QToolButton*> chipButtons_;
  QVBoxLayout* column_ = nullptr;
  QHBoxLayout* chipRow_ = nullptr;
  QLabel* hint_ = nullptr;
  std::optional<bool> narrow_;
  // the floor whose tables were last fitted into the window
  std::optional<qint64> fittedFloor_;
  QStackedLayout* body_ = nullptr;
  FloorCanvas* canvas_ = nullptr;
};
