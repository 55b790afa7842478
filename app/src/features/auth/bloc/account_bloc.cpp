/*
 * Reads the stored login record when asked and reports the progress as states.
 */
#include "features/auth/bloc/account_bloc.h"

#include "features/auth/models/user_model.h"
#include "services/storage.h"

AccountBloc::AccountBloc(QObject* parent) : Bloc(InitailizeAccount{}, parent) {}

QCoro::Task<void> AccountBloc::onEvent(AccountEvent) {
  emit(FetchingAccount{});
  try {
    const std::optional<UserModel> user = Storage().getLoginUserSync<UserModel>();
    // No stored user is not an error: it gives an empty account and still ends in FetchedAccount.
    account_ = user ? AccountModel{user->username, user->logo} : AccountModel{};
  } catch (const std::exception&) {
    account_.reset();
    emit(ErrorFetchedAccount{});
    co_return;
  }
  emit(FetchedAccount{});
}
