#pragma once
#include <QDialog>
#include <QString>
#include <optional>

class FindPrinterBloc;
class PrinterBluetoothBloc;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class SavedPrinterBloc;

// The printer setup, a dialog over the window: network printers entered by address, the
// operating system's printers and the paired Bluetooth printers, each with its receipt and
// kitchen marks. A tap outside the panel or the back button closes it.
class FindPrinter : public QDialog {
  Q_OBJECT
 public:
  struct Holders {
    FindPrinterBloc* printers = nullptr;
    SavedPrinterBloc* saved = nullptr;
    PrinterBluetoothBloc* bluetooth = nullptr;
  };
  // Holders left out are the app's.
  explicit FindPrinter(QWidget* parent = nullptr, std::optional<Holders> holders = std::nullopt);

  // Opens the setup over the window that holds `from`.
  static FindPrinter* openOver(QWidget* from);

  // The "IP Address" check: an error text, or nothing for an IPv4 address or a host name.
  static std::optional<QString> addressError(const QString& text);
  // The port as a number from 1 to 65535, or nothing.
  static std::optional<int> portOf(const QString& text);

  QTabWidget* tabs() const { return tabs_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* addressField() const { return address_; }
  QLineEdit* portField() const { return port_; }
  QPushButton* addButton() const { return add_; }
  QLabel* addressMessage() const { return addressMessage_; }
  QLabel* portMessage() const { return portMessage_; }
  QWidget* panel() const { return panel_; }
  // "Add/Save": validates the form and sends the printer.
  void formAddPrinter();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildIpTab();
  QWidget* buildNetworkTab();
  QWidget* buildBluetoothTab();
  void layoutForm();
  void rebuildNetworkList();
  void placePanel();
  void _checkAndRequestPermissions();

  Holders holders_;
  QWidget* panel_ = nullptr;
  QWidget* toolbar_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QWidget* form_ = nullptr;
  QGridLayout* formGrid_ = nullptr;
  int formWide_ = -1;
  QLineEdit* name_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* port_ = nullptr;
  QPushButton* add_ = nullptr;
  QLabel* addressMessage_ = nullptr;
  QLabel* portMessage_ = nullptr;
  QVBoxLayout* networkList_ = nullptr;
  bool permissionsChecked_ = false;
  int barHeight_ = 0;
};
