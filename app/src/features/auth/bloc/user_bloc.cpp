#include "features/auth/bloc/user_bloc.h"

#include <QPointer>

#include "services/app_log.h"
#include "services/storage.h"

UserBloc::UserBloc(QObject* parent) : Bloc(UserInitial{}, parent) {}

QCoro::Task<void> UserBloc::onEvent(UserEvent) {
  QPointer<UserBloc> self(this);
  emit(UserInitial{});
  std::optional<UserModel> user;
  try {
    user = co_await Storage().getLoginUser<UserModel>();
  } catch (...) {
    // The failure's text may quote the stored session, which never goes to the log.
    dd(QStringLiteral("UserBloc: the stored session could not be read"));
    co_return;
  }
  if (!self || !user) co_return;
  emit(UserLoaded{std::move(*user)});
}
