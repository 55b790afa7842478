/*
 * Defines what the sign-in form can send and what it gets back. A LoginPressed event leads to
 * Logging and then to an outcome: the account record, a demand for a pin, or an error text. The
 * repository is passed in by value and kept by the bloc.
 */
#pragma once
#include <QString>
#include <variant>

#include "core/bloc.h"
#include "features/auth/models/user_model.h"
#include "features/auth/repository/login_repository.h"

struct LoginPressed {
  QString email;
  QString password;
  // Left out of the request when empty, see LoginRepository::login.
  QString pin;
  bool operator==(const LoginPressed&) const = default;
};
using LoginEvent = std::variant<LoginPressed>;

struct Initializing {
  bool operator==(const Initializing&) const = default;
};
struct Logging {
  bool operator==(const Logging&) const = default;
};
struct Logged {
  UserModel user;
  bool operator==(const Logged&) const = default;
};
struct LoginPinRequired {
  QString message;
  bool operator==(const LoginPinRequired&) const = default;
};
struct ErrorLogin {
  QString error;
  bool operator==(const ErrorLogin&) const = default;
};
using LoginState = std::variant<Initializing, Logging, Logged, LoginPinRequired, ErrorLogin>;

// The sign-in form's holder: one request per tap, side by side; the states come in arrival order.
class LoginBloc : public Bloc<LoginEvent, LoginState> {
  Q_OBJECT
 public:
  explicit LoginBloc(LoginRepository repository = LoginRepository(), QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(LoginEvent event) override;

 private:
  LoginRepository repository_;
};
