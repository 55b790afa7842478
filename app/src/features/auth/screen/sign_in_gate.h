#pragma once
#include <QPointer>
#include <QWidget>
#include <optional>

#include "features/auth/models/user_model.h"

#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/screen/login_register_screen.h"

class QLabel;

// What shows after the splash until the landing screen with the dashboard exists: the sign-in
// screen while nobody is signed in, and a plain page that says who is signed in otherwise.
class SignInGate : public QWidget {
  Q_OBJECT
 public:
  explicit SignInGate(QWidget* parent = nullptr);
  // The sign-in screen when it shows, else null.
  LoginRegisterSrceen* signIn() const { return signIn_; }
  QWidget* signedInPage() const { return signedIn_; }

 private:
  void onState();
  void showSignIn();
  void showSignedIn();
  QPointer<AuthenticationBloc> auth_;
  QPointer<LoginRegisterSrceen> signIn_;
  QPointer<QWidget> signedIn_;
};

// The plain page of a signed-in session: the account's name and e-mail, the profile and log-out.
class SignedInPage : public QWidget {
  Q_OBJECT
 public:
  explicit SignedInPage(QWidget* parent = nullptr);
  // Shows `user` instead of the stored record.
  explicit SignedInPage(std::optional<UserModel> user, QWidget* parent = nullptr);
  QString signedInText() const;

 private:
  static std::optional<UserModel> storedUser();
  QLabel* who_;
  QLabel* detail_;
};
