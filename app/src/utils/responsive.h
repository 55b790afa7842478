#pragma once
#include <QObject>
#include <QSize>

class QWidget;

// Size tests and the reference width that screens size their text and controls from.
// The context is a widget; its window's size is the screen size.
class Responsive {
 public:
  static constexpr int kCompactWidth = 720;
  static bool isCompact(const QSize& screen) { return screen.width() < kCompactWidth; }
  static bool isCompact(const QWidget* context);
  // The screen width, or 0.9 x the height on a portrait screen narrower than 600.
  static double fontWidth(const QSize& screen);
  static double fontWidth(const QWidget* context);
  static QSize screenSize(const QWidget* context);
};

// The register's product-grid column count (3, 4 or 5), observable, stored under
// "PRODUCT_GRID_COLUMNS".
class ProductGridPrefs : public QObject {
  Q_OBJECT
 public:
  static ProductGridPrefs& instance();
  static int columns() { return instance().columns_; }
  // Redraws the listening grids, then stores the count.
  static void set(int count);
  void reloadForTest();  // reads the stored value again

 Q_SIGNALS:
  void columnsChanged(int columns);

 private:
  ProductGridPrefs();
  static int readStored();
  int columns_;
};
