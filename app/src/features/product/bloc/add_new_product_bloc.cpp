/*
 * Turns a press on the product editor's save into one repository call and reports its course as
 * states: fetching first, then the result or an error text. Handlers run concurrently, so the
 * states of overlapping saves can interleave. Each save holds its own share of the repository.
 */
#include "features/product/bloc/add_new_product_bloc.h"

#include "features/product/repository/menu_failure.h"

namespace {

// Keeps the repository alive until its save ends, even when the holder goes first.
QCoro::Task<ProductSaveResult> saveWith(std::shared_ptr<AddNewProductRepository> repository, AddNewProductPress press) {
  QCoro::Task<ProductSaveResult> save = repository->addNewProduct(std::move(press));
  co_return co_await std::move(save);
}

}  // namespace

AddNewProductBloc::AddNewProductBloc(QObject* parent)
    : AddNewProductBloc(std::make_unique<AddNewProductRepository>(), parent) {}

AddNewProductBloc::AddNewProductBloc(std::unique_ptr<AddNewProductRepository> repository, QObject* parent)
    : Bloc(InitialAddNewProduct{}, parent, EventMode::concurrent), repository_(std::move(repository)) {}

QCoro::Task<void> AddNewProductBloc::onEvent(AddNewProductEvent event) {
  emit(FetchingAddNewProduct{});
  try {
    QCoro::Task<ProductSaveResult> save = saveWith(repository_, std::get<AddNewProductPress>(event));
    const ProductSaveResult saved = co_await guarded(std::move(save));
    emit(FetchedAddNewProduct{saved.product, saved.onServer, saved.refused});
  } catch (const ProductSaveRejected& e) {
    // A rejection brings its own message to show; the other exceptions handled here get their text
    // from menuFailureText.
    emit(ErrorAddNewProduct{e.message()});
  } catch (const std::exception&) {
    emit(ErrorAddNewProduct{menuFailureText(std::current_exception())});
  }
}
