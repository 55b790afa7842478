#pragma once
#include <QCoroTask>
#include <QDialog>
#include <memory>

#include "features/kiosk_orders/service/notification_sound.h"

class QButtonGroup;
class SwitchButton;

// The alert-sound settings: sounds on or off, and which sound. Each change is stored at once; a
// chosen sound plays as a preview, switch or no switch.
class NotificationSoundDialog : public QDialog {
  Q_OBJECT
 public:
  explicit NotificationSoundDialog(QWidget* parent = nullptr, BinaryMessenger* messenger = nullptr);
  ~NotificationSoundDialog() override;

  // Shows the dialog over `context` and completes when it has closed.
  static QCoro::Task<void> show(QWidget* context);
  using QDialog::show;

  NotificationSoundPlayer& player() { return *player_; }

 private:
  NotificationSoundSettings settings_;
  std::unique_ptr<NotificationSoundPlayer> player_;
  SwitchButton* enabled_;
  QButtonGroup* group_;
};
