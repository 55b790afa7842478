#pragma once
#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <optional>

#include "core/clock.h"
#include "features/kiosk_devices/models/kiosk_device_model.h"

class KioskDevicesCubit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
namespace StaffUi {
class BusyButton;
}

// Pairs a new kiosk, or re-pairs one: asks the server for a code, shows it with its countdown, and
// closes by itself when a reload of the list shows the kiosk active. Closing it forgets the code.
class KioskPairDialog : public QDialog {
  Q_OBJECT
 public:
  KioskPairDialog(KioskDevicesCubit* cubit, std::optional<KioskDeviceModel> kiosk, QWidget* parent = nullptr);
  // Opens the dialog over `context`; it deletes itself when closed.
  static KioskPairDialog* open(KioskDevicesCubit* cubit, std::optional<KioskDeviceModel> kiosk, QWidget* context);
  using QDialog::open;

  // "mm:ss" of what remains; "00:00" for nothing.
  static QString countdownText(qint64 remainingMs);
  // Until the code expires; 0 when it has or when it has no end.
  qint64 remainingMs() const;

  void generate();
  // Shows `code` and starts its countdown.
  void showCode(const KioskPairCode& code);
  const std::optional<KioskPairCode>& code() const { return code_; }
  QLineEdit* nameField() const { return name_; }
  QPushButton* generateButton() const;
  QPushButton* newCodeButton() const;
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* closeButton() const { return close_; }
  QString errorText() const;
  QString codeText() const;
  QString waitingText() const;  // "" while hidden
  bool showsExpired() const;
  bool busy() const { return running_; }

 private:
  QCoro::Task<void> _generate();
  void tick();
  void onState();
  void refresh();

  QPointer<KioskDevicesCubit> cubit_;
  std::optional<KioskDeviceModel> kiosk_;
  std::optional<KioskPairCode> code_;
  QString error_;
  bool running_ = false;
  ClockTimer countdown_;
  QStackedWidget* stages_;
  QLineEdit* name_;
  QLabel* errorLabel_;
  StaffUi::BusyButton* generate_;
  QPushButton* cancel_;
  QLabel* code_label_;
  QWidget* waiting_;
  QLabel* waitingLabel_;
  QLabel* expired_;
  StaffUi::BusyButton* newCode_;
  QPushButton* close_;
};
