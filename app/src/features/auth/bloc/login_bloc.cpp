/*
 * Runs one sign-in request per event and reports it as states: Logging first, then Logged,
 * LoginPinRequired or ErrorLogin.
 */
#include "features/auth/bloc/login_bloc.h"

LoginBloc::LoginBloc(LoginRepository repository, QObject* parent)
    : Bloc(Initializing{}, parent), repository_(std::move(repository)) {}

QCoro::Task<void> LoginBloc::onEvent(LoginEvent event) {
  // LoginPressed is the variant's one alternative, so this std::get cannot meet another type.
  const LoginPressed pressed = std::get<LoginPressed>(event);
  emit(Logging{});
  try {
    QCoro::Task<UserModel> request = repository_.login(pressed.email, pressed.password, pressed.pin);
    UserModel user = co_await guarded(std::move(request));
    emit(Logged{std::move(user)});
  } catch (const TevPinRequiredException& e) {
    emit(LoginPinRequired{e.message()});
  } catch (const std::exception& e) {
    emit(ErrorLogin{failureText(e)});
  }
}
