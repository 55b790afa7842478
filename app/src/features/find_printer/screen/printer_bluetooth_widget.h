#pragma once
#include <QWidget>

class PrinterBluetoothBloc;
class QVBoxLayout;

// The "Bluetooth Printers" tab: the paired printers with their "Selected" and "Kitchen" switches.
class PrinterBluetoothWidget : public QWidget {
  Q_OBJECT
 public:
  // Without a holder, the app's PrinterBluetoothBloc.
  explicit PrinterBluetoothWidget(PrinterBluetoothBloc* bloc = nullptr, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  PrinterBluetoothBloc* bloc_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  bool listed_ = false;
};
