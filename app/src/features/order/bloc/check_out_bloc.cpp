/*
 * Records one sale per press: the handler emits the fetching state, awaits the repository's
 * checkout, then ends in the fetched state with the model and cart, or in the error state with the
 * failure's text.
 */
#include "features/order/bloc/check_out_bloc.h"

#include "core/clock.h"
#include "services/custom_exception.h"

CheckOutBloc::CheckOutBloc(QObject* parent) : CheckOutBloc(std::make_shared<CheckOutRepository>(), parent) {}

CheckOutBloc::CheckOutBloc(std::shared_ptr<CheckOutRepository> repository, QObject* parent)
    : Bloc(InitialCheckOut{}, parent, EventMode::droppable), repository_(std::move(repository)) {}

QCoro::Task<void> CheckOutBloc::onEvent(CheckOutEvent event) {
  const CheckOutPress press = std::get<CheckOutPress>(event);
  emit(FetchingCheckOut{});
  // the repository is held by the task too: a screen closed meanwhile does not cut the recording
  const std::shared_ptr<CheckOutRepository> repository = repository_;
  QString error;
  try {
    QCoro::Task<CheckoutModel> recording = repository->checkOut(press);
    const CheckoutModel model = co_await guarded(std::move(recording));
    emit(FetchedCheckOut{model, press.cart, Clock::instance().now()});
    co_return;
  } catch (const OwnerGone&) {
    // Leaves the handler here, because falling through would reach the error emit below.
    throw;
  } catch (const CustomException& e) {
    error = e.message();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  // Only the catch clauses that fill the text lead here; success has already returned.
  emit(ErrorCheckOut{error});
}
