/*
 * Measures the window around a widget to choose layouts and text sizes, and keeps one program-wide
 * column count, read from the store on first use.
 */
#include "utils/responsive.h"

#include <QWidget>

#include "services/store_hooks.h"

namespace {
const QString kColumnsKey = QStringLiteral("PRODUCT_GRID_COLUMNS");
}

QSize Responsive::screenSize(const QWidget* context) {
  // With no widget the size is -1 x -1, which isCompact counts as compact and fontWidth answers as
  // -1.
  return context ? context->window()->size() : QSize();
}

bool Responsive::isCompact(const QWidget* context) { return isCompact(screenSize(context)); }

double Responsive::fontWidth(const QSize& screen) {
  // A 500 x 900 screen gives 810, while 600 x 900 gives 600, since the test is strictly below 600.
  if (screen.width() < screen.height() && screen.width() < 600) return 0.9 * screen.height();
  return screen.width();
}

double Responsive::fontWidth(const QWidget* context) { return fontWidth(screenSize(context)); }

ProductGridPrefs::ProductGridPrefs() : columns_(readStored()) {}

ProductGridPrefs& ProductGridPrefs::instance() {
  static ProductGridPrefs* prefs = new ProductGridPrefs();
  return *prefs;
}

int ProductGridPrefs::readStored() {
  const auto text = StoreHooks::read(kColumnsKey);
  bool ok = false;
  // Absent text leaves ok false and so gives 5, as does text that is not a whole number; " 4 " is
  // trimmed and gives 4.
  const int n = text ? text->trimmed().toInt(&ok) : 0;
  return ok ? n : 5;
}

void ProductGridPrefs::set(int count) {
  ProductGridPrefs& p = instance();
  if (p.columns_ != count) {
    p.columns_ = count;
    Q_EMIT p.columnsChanged(count);
  }
  StoreHooks::write(QString::number(count), kColumnsKey);
}

void ProductGridPrefs::reloadForTest() { columns_ = readStored(); }
