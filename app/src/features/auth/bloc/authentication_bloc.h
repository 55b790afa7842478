#pragma once
#include <QString>
#include <variant>

#include "core/bloc.h"
#include "features/auth/repository/authentication_repository.h"

struct CheckingAuthenticationStarted {
  bool operator==(const CheckingAuthenticationStarted&) const = default;
};
struct AuthenticationStarted {
  QString identifier;
  bool operator==(const AuthenticationStarted&) const = default;
};
struct LogoutPressed {
  bool operator==(const LogoutPressed&) const = default;
};
using AuthenticationEvent = std::variant<CheckingAuthenticationStarted, AuthenticationStarted, LogoutPressed>;

struct Authenticating {
  bool operator==(const Authenticating&) const = default;
};
struct Authenticated {
  QString identifier;
  bool operator==(const Authenticated&) const = default;
};
struct LoggingOut {
  bool operator==(const LoggingOut&) const = default;
};
struct NotAuthenticated {
  bool operator==(const NotAuthenticated&) const = default;
};
using AuthenticationState = std::variant<Authenticating, Authenticated, LoggingOut, NotAuthenticated>;

// The session: whether someone is signed in, sign-in and sign-out. The identifier is never logged.
class AuthenticationBloc : public Bloc<AuthenticationEvent, AuthenticationState> {
  Q_OBJECT
 public:
  explicit AuthenticationBloc(QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(AuthenticationEvent event) override;

 private:
  AuthenticationRepository repository_;
};
