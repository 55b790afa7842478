#pragma once
#include <QString>
#include <functional>

class QWidget;

// The printer card of the setup screen's lists: name and model on the left, the "Selected" and
// "Kitchen" switches, each under its caption, on the right; tinted when it is the receipt printer.
struct PrinterCardFields {
  QString objectName;
  QString title;     // "Name: ..."
  QString subtitle;  // "Model: ..."
  bool selected = false;
  bool kitchen = false;
  std::function<void()> onSelected;
  std::function<void()> onKitchen;
};
QWidget* printerCard(const PrinterCardFields& fields, QWidget* parent);
// A progress indicator in the middle.
QWidget* printerSpinner(QWidget* parent);
