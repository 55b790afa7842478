#include "features/auth/bloc/authentication_bloc.h"

#include "features/auth/models/user_model.h"
#include "features/order/repository/card_sale_recorder.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "services/app_log.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"
#include "core/outside_json.h"

AuthenticationBloc::AuthenticationBloc(QObject* parent) : Bloc(Authenticating{}, parent) {}

QCoro::Task<void> AuthenticationBloc::onEvent(AuthenticationEvent event) {
  if (std::holds_alternative<CheckingAuthenticationStarted>(event)) {
    co_await onCheck();
  } else if (const auto* started = std::get_if<AuthenticationStarted>(&event)) {
    const QString identifier = started->identifier;
    co_await onStarted(identifier);
  } else {
    co_await onLogout();
  }
}

QCoro::Task<void> AuthenticationBloc::onCheck() {
  emit(Authenticating{});
  const std::optional<QString> stored = co_await guarded(repository_.getIdentifier());
  if (!stored || stored->isEmpty()) {
    emit(NotAuthenticated{});
    co_return;
  }
  QString identifier = *stored;
  // A session written before passcodes were digested is rewritten now rather than at its next
  // change, so no passcode stays in clear in the stores.
  const std::optional<QString> cleaned = co_await guarded(withoutClearSecrets(identifier));
  if (cleaned) {
    try {
      co_await guarded(repository_.saveIdentifier(*cleaned));
      identifier = *cleaned;
    } catch (const std::exception&) {
      dd(QStringLiteral("AuthenticationBloc: the stored session could not be rewritten"));
    }
  }
  sessionIdentifier = identifier;
  co_await guarded(loadPrices());
  emit(Authenticated{identifier});
}

QCoro::Task<void> AuthenticationBloc::onStarted(QString identifier) {
  emit(Authenticating{});
  co_await guarded(repository_.saveIdentifier(identifier));
  // Before the new token is in use: another account's unsent punches and shifts leave the outboxes.
  co_await guarded(SessionCleanup::handOverOutboxes(SessionCleanup::accountOf(identifier)));
  sessionIdentifier = identifier;
  co_await guarded(loadPrices());
  emit(Authenticated{identifier});
  // the account's card sales kept through its sign-out: an approval that came meanwhile is recorded now
  StateHolder::launch(CardSaleRecorder::settleAtLaunch());
}

// The account's cash and card prices are read before any screen shows a price or takes money:
// the ones in memory may be another account's.
QCoro::Task<void> AuthenticationBloc::loadPrices() {
  QCoro::Task<CashDiscountConfig> loading = CashDiscountConfigRepository::load();
  co_await std::move(loading);
}

QCoro::Task<void> AuthenticationBloc::onLogout() {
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

QCoro::Task<std::optional<QString>> AuthenticationBloc::withoutClearSecrets(QString identifier) {
  const auto json = outside_json::tryParse(identifier.toStdString());
  if (json.is_discarded() || !UserModel::holdsSecrets(json)) co_return std::nullopt;
  try {
    QCoro::Task<UserModel> reading = UserModel::fromJsonInBackground(json);
    const UserModel user = co_await std::move(reading);
    co_return user.toText();
  } catch (...) {
    // A record that does not read stays as it is; its readers report it.
    co_return std::nullopt;
  }
}
