#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

#include "core/passcode_keypad_dialog.h"
#include "features/auth/models/user_model.h"

class UserBloc;

// The lock icon of the register and dashboard headers: a staff member takes over the till with
// their passcode, or the owner takes it back with the owner's. Shown only while some passcode
// exists. At most one passcode dialog is on screen (InactivityMonitor::lockDialogShowing).
class LockPasswordWidget : public QAbstractButton {
  Q_OBJECT
 public:
  static inline const QString kTitle = QStringLiteral("Enter Passcode");

  explicit LockPasswordWidget(QWidget* parent = nullptr);
  ~LockPasswordWidget() override;

  bool showLock() const { return showLock_; }
  const std::optional<QString>& ownerPasscode() const { return ownerPasscode_; }
  // The keypad while it is open.
  PasscodeKeypadDialog* dialog() const { return dialog_; }

  // Reads the stored session and the staff passcode cache again.
  void loadPasscode();
  // Opens the keypad unless the icon is hidden or another passcode dialog is open.
  void showPasscodeDialog();

  // The side the header that places the icon gives it; the icon keeps it, pressed, tapped or
  // reloaded, so the icons beside it never move.
  void setSide(int side);
  QSize sizeHint() const override { return {side_, side_}; }

 Q_SIGNALS:
  void passcodeLoaded();
  // The till changed hands (or the owner confirmed it) and the keypad closed.
  void unlocked();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QCoro::Task<void> load(QPointer<LockPasswordWidget> self);
  static QCoro::Task<void> unlock(QPointer<LockPasswordWidget> self, QPointer<PasscodeKeypadDialog> dialog,
                                  QString passcode);
  void notifySessionChanged();

  std::optional<QString> ownerPasscode_;
  std::optional<UserModel> storedUser_;
  bool showLock_ = true;
  int side_ = 40;
  QPointer<UserBloc> userBloc_;
  QPointer<PasscodeKeypadDialog> dialog_;
};
