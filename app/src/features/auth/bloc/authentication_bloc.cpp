#include "features/auth/bloc/authentication_bloc.h"

#include "services/session_cleanup.h"
#include "services/session_identifier.h"

AuthenticationBloc::AuthenticationBloc(QObject* parent) : Bloc(Authenticating{}, parent) {}

QCoro::Task<void> AuthenticationBloc::onEvent(AuthenticationEvent event) {
  if (std::holds_alternative<CheckingAuthenticationStarted>(event)) {
    emit(Authenticating{});
    const std::optional<QString> identifier = co_await guarded(repository_.getIdentifier());
    if (!identifier || identifier->isEmpty()) {
      emit(NotAuthenticated{});
    } else {
      sessionIdentifier = *identifier;
      emit(Authenticated{*identifier});
    }
  } else if (const auto* started = std::get_if<AuthenticationStarted>(&event)) {
    const QString identifier = started->identifier;
    emit(Authenticating{});
    co_await guarded(repository_.saveIdentifier(identifier));
    sessionIdentifier = identifier;
    emit(Authenticated{identifier});
  } else {
    emit(LoggingOut{});
    co_await guarded(SessionCleanup::clearAll());
    try {
      // Unguarded: the session must end even if the holder goes meanwhile; only globals follow.
      co_await repository_.removeIdentifier();
    } catch (const std::exception&) {
      // The stores are best-effort at sign-out; the session ends regardless.
    }
    sessionIdentifier.clear();
    co_await delay(1000);
    emit(NotAuthenticated{});
  }
}
