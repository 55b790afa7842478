/*
 * Turns each payment method event into one repository call and reports the outcome as a state.
 * Only listing announces itself first, with PaymentMethodsFetching; the four changes emit nothing
 * until the repository has answered. An exception from any branch skips the success state and ends
 * in PaymentMethodsError.
 */
#include "features/payment_methods/bloc/payment_methods_bloc.h"

#include "services/custom_exception.h"

PaymentMethodsBloc::PaymentMethodsBloc(QObject* parent) : Bloc(PaymentMethodsInitial{}, parent) {}

PaymentMethodsBloc::PaymentMethodsBloc(PaymentMethodsRepository repository, QObject* parent)
    : Bloc(PaymentMethodsInitial{}, parent), repository_(std::move(repository)) {}

// The event is taken by value, so the pointers that get_if returns stay valid while a branch is
// suspended in co_await.
QCoro::Task<void> PaymentMethodsBloc::onEvent(PaymentMethodsEvent event) {
  try {
    if (std::holds_alternative<PaymentMethodsList>(event)) {
      emit(PaymentMethodsFetching{});
      std::vector<PaymentTableData> rows = co_await guarded(repository_.getPaymentMethods());
      emit(PaymentMethodsFetched{std::move(rows)});
    } else if (const auto* add = std::get_if<PaymentMethodsAdd>(&event)) {
      co_await guarded(repository_.addPaymentMethod(add->name, add->description, add->icon, add->configs));
      emit(PaymentMethodsAdded{});
    } else if (const auto* update = std::get_if<PaymentMethodsUpdate>(&event)) {
      co_await guarded(
          repository_.updatePaymentMethod(update->id, update->name, update->description, update->icon, update->configs));
      emit(PaymentMethodsUpdated{});
    } else if (const auto* remove = std::get_if<PaymentMethodsDelete>(&event)) {
      co_await guarded(repository_.deletePaymentMethod(remove->id));
      emit(PaymentMethodsDeleted{});
    } else if (const auto* toggle = std::get_if<PaymentMethodsToggleActive>(&event)) {
      // A toggle ends in the same PaymentMethodsUpdated as an edit, so listeners cannot tell the
      // two apart.
      co_await guarded(repository_.toggleActive(toggle->id, toggle->isActive));
      emit(PaymentMethodsUpdated{});
    }
  } catch (const CustomException& e) {
    emit(PaymentMethodsError{e.message()});
  } catch (const std::exception& e) {
    emit(PaymentMethodsError{QString::fromUtf8(e.what())});
  }
}
