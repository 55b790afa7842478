#pragma once
#include <QWidget>

class AuthenticationBloc;

// The one way to log out from any screen: on the root navigator, opens "/logout" alone.
void logOutToLogin(QWidget* context);

// Shown while signing out: starts the sign-out, then leaves only the splash screen.
class LogoutPart : public QWidget {
  Q_OBJECT
 public:
  explicit LogoutPart(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void onState();
  AuthenticationBloc* bloc_ = nullptr;
  bool started_ = false;
};
