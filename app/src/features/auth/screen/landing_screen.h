#pragma once
#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/passcode_keypad_dialog.h"
#include "features/auth/screen/login_register_screen.h"
#include "features/dashboard/screen/dashboard_screen.h"

class AuthenticationBloc;
class ClockTimer;

// What shows after the splash: the dashboard while signed in, the sign-in screen otherwise. It owns
// the session lock: the "Session Locked" keypad at launch with a stored session and after 300
// seconds without pointer input, both only while some passcode exists. Unlocking with a staff
// member's passcode makes that member the one at the till; the owner's makes nobody.
class LandingScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kInactivityMs = 300000;
  static inline const QString kTitle = QStringLiteral("Session Locked");
  static inline const QString kLaunchMessage = QStringLiteral("Enter your passcode to continue.");
  static inline const QString kInactiveMessage = QStringLiteral("You have been inactive for 5 minutes.");

  explicit LandingScreen(QWidget* parent = nullptr);
  ~LandingScreen() override;

  bool authenticated() const { return authenticated_; }
  bool hasPasscode() const;
  bool lockDialogOpen() const { return lockDialogOpen_; }
  bool inactivityTimerRunning() const;
  const QSet<QString>& staffPasscodes() const { return staffPasscodes_; }
  // The dashboard or the sign-in screen, whichever shows (null otherwise).
  DashboardScreen* dashboard() const { return dashboard_; }
  LoginRegisterSrceen* signIn() const { return signIn_; }
  // The lock's keypad while it is open.
  PasscodeKeypadDialog* lockDialog() const { return dialog_; }

  // Opens the lock unless it may not open now (signed out, no passcode, a passcode dialog open).
  void showPasscodeDialog(bool onLaunch = false);
  // The "Session Locked" keypad with its "Logout" button, laid out for `parent`'s window.
  static PasscodeKeypadDialog* makeLockDialog(bool onLaunch, QWidget* parent);
  // True when `passcode` unlocks the till; stores who is at the till when that changes.
  QCoro::Task<bool> unlockWithPasscode(QString passcode);

 Q_SIGNALS:
  // A loading of the passcodes finished (after the stored ones, and after each server refresh).
  void passcodesLoaded();

 private:
  void onAuthState();
  void onAuthenticated();
  void showContent();
  void loadUserPasscode();
  static QCoro::Task<void> loadPasscodes(QPointer<LandingScreen> self);
  static QCoro::Task<void> refreshFromServer(QPointer<LandingScreen> self);
  static QCoro::Task<void> testPasscode(QPointer<LandingScreen> self, QPointer<PasscodeKeypadDialog> dialog,
                                        QString passcode);
  void syncInactivityTimer();
  void resetInactivityTimer();
  void handleUserActivity();
  void dialogClosed(bool unlocked);
  void notifySessionChanged();

  QPointer<AuthenticationBloc> auth_;
  bool authenticated_ = false;
  ClockTimer* inactivityTimer_;
  std::optional<QString> ownerPasscode_;
  QSet<QString> staffPasscodes_;
  bool lockDialogOpen_ = false;
  bool sawSignedOut_ = false;
  bool lockOnLaunchPending_ = false;
  QPointer<PasscodeKeypadDialog> dialog_;
  QPointer<DashboardScreen> dashboard_;
  QPointer<LoginRegisterSrceen> signIn_;
};
