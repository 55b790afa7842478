#include "features/auth/bloc/authentication_bloc.h"

#include <QPointer>

#include "core/clock.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"

AuthenticationBloc::AuthenticationBloc(QObject* parent) : Bloc(Authenticating{}, parent) {}

QCoro::Task<void> AuthenticationBloc::onEvent(AuthenticationEvent event) {
  QPointer<AuthenticationBloc> self(this);
  if (std::holds_alternative<CheckingAuthenticationStarted>(event)) {
    emit(Authenticating{});
    const std::optional<QString> identifier = co_await repository_.getIdentifier();
    if (!self) co_return;
    if (!identifier || identifier->isEmpty()) {
      emit(NotAuthenticated{});
    } else {
      sessionIdentifier = *identifier;
      emit(Authenticated{*identifier});
    }
  } else if (const auto* started = std::get_if<AuthenticationStarted>(&event)) {
    const QString identifier = started->identifier;
    emit(Authenticating{});
    co_await repository_.saveIdentifier(identifier);
    if (!self) co_return;
    // Before the new token is in use: another account's unsent punches and shifts leave the outboxes.
    co_await SessionCleanup::handOverOutboxes(SessionCleanup::accountOf(identifier));
    if (!self) co_return;
    sessionIdentifier = identifier;
    emit(Authenticated{identifier});
  } else {
    emit(LoggingOut{});
    co_await SessionCleanup::clearAll();
    if (!self) co_return;
    try {
      co_await repository_.removeIdentifier();
    } catch (const std::exception&) {
      // The stores are best-effort at sign-out; the session ends regardless.
    }
    sessionIdentifier.clear();
    co_await clockSleep(1000);
    if (!self) co_return;
    emit(NotAuthenticated{});
  }
}
