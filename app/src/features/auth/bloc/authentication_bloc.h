#pragma once
#include <QString>
#include <optional>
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
// Handlers are not queued: each starts when its event arrives.
class AuthenticationBloc : public Bloc<AuthenticationEvent, AuthenticationState> {
  Q_OBJECT
 public:
  explicit AuthenticationBloc(QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(AuthenticationEvent event) override;

 private:
  QCoro::Task<void> onCheck();
  QCoro::Task<void> onStarted(QString identifier);
  QCoro::Task<void> onLogout();
  static QCoro::Task<void> loadPrices();
  // The stored text rewritten without clear passcodes or card-service pin and key; none when it holds
  // none of them or does not read.
  static QCoro::Task<std::optional<QString>> withoutClearSecrets(QString identifier);
  AuthenticationRepository repository_;
};
