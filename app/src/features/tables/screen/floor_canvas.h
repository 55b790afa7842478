#pragma once
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <optional>
#include <vector>

#include "features/tables/models/table_status.h"
#include "tables/app_database.h"

class QPainter;

// The drawing of one table on the floor plan: its shape with the status colours, its number,
// seats and, for an occupied table, the check line.
class TableShapeWidget {
 public:
  static void paint(QPainter& p, const RestaurantTableData& table, TableStatus status, const QString& checkLine);
  // The editor's drawing: white with a grey border, blue and thicker when selected.
  static void paintEditable(QPainter& p, const RestaurantTableData& table, bool selected);
  // The resize handle of a selected table in the editor, in canvas coordinates.
  static QRectF handleRect(const RestaurantTableData& table);
};

// A floor's tables painted at their places (logical pixels, top-left corners), zoomable from 0.5
// to 2.5 times. In view mode a drag pans with a free margin of 200 pixels on every side and a tap
// names the table under it; in edit mode the view stays put and drags move or resize tables.
class FloorCanvas : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { view, edit };
  struct Item {
    RestaurantTableData table;
    TableStatus status = TableStatus::available;
    QString checkLine;
  };
  static constexpr double kMinZoom = 0.5;
  static constexpr double kMaxZoom = 2.5;
  static constexpr double kMargin = 200;

  explicit FloorCanvas(Mode mode, QWidget* parent = nullptr);

  void setItems(std::vector<Item> items);
  const std::vector<Item>& items() const { return items_; }
  void setSelected(std::optional<qint64> id);
  std::optional<qint64> selected() const { return selected_; }
  // The drawn size of the floor before zoom.
  QSizeF contentSize() const;

  double zoom() const { return zoom_; }
  void setZoom(double zoom, QPointF anchor = {});
  QPointF pan() const { return pan_; }
  // Where a canvas point shows in the widget, and back.
  QPointF toWidget(QPointF canvas) const;
  QPointF toCanvas(QPointF widget) const;
  // The centre of the table in widget coordinates (for a tap), and of its resize handle.
  QPoint tableCenter(qint64 id) const;
  QPoint handleCenter(qint64 id) const;

 Q_SIGNALS:
  void tableTapped(qint64 id);
  void backgroundTapped();
  // Edit mode: a table was pressed (selected), moved or resized by `delta` canvas pixels.
  void tablePressed(qint64 id);
  void tableMoved(qint64 id, QPointF delta);
  void tableResized(qint64 id, QPointF delta);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<qint64> tableAt(QPointF widgetPoint) const;
  const Item* find(qint64 id) const;
  void clampPan();

  Mode mode_;
  std::vector<Item> items_;
  std::optional<qint64> selected_;
  double zoom_ = 1.0;
  QPointF pan_;
  // the drag under way
  enum class Drag { none, pan, move, resize } drag_ = Drag::none;
  std::optional<qint64> dragId_;
  QPointF pressAt_;
  QPointF lastAt_;
  bool dragged_ = false;
};
