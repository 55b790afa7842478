#pragma once
#include <QWidget>
#include <functional>

class AuthenticationBloc;
class QDialog;

// The one way to log out from any screen: on the root navigator, opens "/logout" alone.
void logOutToLogin(QWidget* context);
// What the Logout buttons do: when sales, menu edits, punches or planned shifts have not
// reached the server yet, asks first (a dialog over the program's window) whether to stay
// signed in; then `beforeLeaving`, then logOutToLogin. The question opens over `askOver` when
// given (a dialog already on top), else over the context's window.
void askThenLogOut(QWidget* context, QWidget* askOver = nullptr, std::function<void()> beforeLeaving = {});
// The question askThenLogOut asks, saying `warning` (SessionCleanup::Unsent::warning): accepted
// for "Sign out", rejected for "Stay signed in".
QDialog* unsentSignOutDialog(QWidget* parent, const QString& warning);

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
