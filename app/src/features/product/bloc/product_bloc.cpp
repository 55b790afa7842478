/*
 * Keeps one list of products and answers each event by loading, searching, deleting or reordering,
 * then emitting the new state. Lists fetched by category also go into a static hash shared by all
 * blocs, from which a new bloc can start at once. rememberedAs_ ties products_ to its entry there,
 * so a delete can correct both, while a search or a reorder cuts the tie. Each handler copies the
 * repository pointer before it waits.
 */
#include "features/product/bloc/product_bloc.h"

#include <algorithm>

#include "core/clock.h"
#include "features/product/repository/menu_failure.h"

namespace {
QHash<QString, QList<ProductModel>>& remembered() {
  static QHash<QString, QList<ProductModel>> lists;
  return lists;
}

ProductState initialState(const std::optional<QString>& seed) {
  // A seeded state has serial 0. show() raises serial_ before using it, so the first list shown
  // has 1 and never equals the seeded state.
  if (seed && remembered().contains(*seed)) return FetchedProduct{remembered().value(*seed), Clock::instance().now(), 0};
  return FetchingProduct{};
}
}  // namespace

const QHash<QString, QList<ProductModel>>& ProductBloc::lastFetched() { return remembered(); }

void ProductBloc::forgetLastFetched() { remembered().clear(); }

ProductBloc::ProductBloc(std::optional<QString> seedCategoryId, QObject* parent)
    : ProductBloc(std::move(seedCategoryId), std::make_unique<ProductRepositoryDatabaseCache>(), parent) {}

ProductBloc::ProductBloc(std::optional<QString> seedCategoryId, std::unique_ptr<ProductRepositoryDatabaseCache> repository,
                         QObject* parent)
    : Bloc(initialState(seedCategoryId), parent), repository_(std::move(repository)) {
  // Same test as in initialState, so products_ holds the list the first state shows, and a later
  // fetch finds it filled.
  if (seedCategoryId && remembered().contains(*seedCategoryId)) {
    products_ = remembered().value(*seedCategoryId);
    rememberedAs_ = seedCategoryId;
  }
}

void ProductBloc::show(QList<ProductModel> list) {
  products_ = std::move(list);
  emit(FetchedProduct{products_, Clock::instance().now(), ++serial_});
}

QCoro::Task<void> ProductBloc::onEvent(ProductEvent event) {
  QCoro::Task<void> run = std::visit(
      [this](auto& e) -> QCoro::Task<void> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, FetchProductStarted>) return fetch(e);
        else if constexpr (std::is_same_v<E, SearchProductStarted>) return search(e);
        else if constexpr (std::is_same_v<E, DeleteProduct>) return remove(e);
        else return reorder(e);
      },
      event);
  // Waiting here keeps onEvent running until the chosen handler ends and passes on what it throws.
  co_await std::move(run);
}

QCoro::Task<void> ProductBloc::fetch(FetchProductStarted event) {
  const std::shared_ptr<ProductRepositoryDatabaseCache> repository = repository_;
  // The loading state is emitted only when there is nothing to show; otherwise the old list stays
  // up until the new one replaces it.
  if (products_.isEmpty()) emit(FetchingProduct{});
  QList<ProductModel> list;
  QString failure;
  try {
    list = co_await guarded(repository->getProducts(event.categoryId, event.useCache));
  } catch (const OwnerGone&) {
    // Must leave the handler at once, because the code after the catch uses the bloc's members.
    throw;
  } catch (...) {
    failure = menuFailureText(std::current_exception());
  }
  if (!failure.isEmpty()) {
    emit(ErrorFetchProduct{failure});
    co_return;
  }
  // Stored before show() moves the list away. An empty result is remembered as well.
  remembered().insert(event.categoryId, list);
  rememberedAs_ = event.categoryId;
  show(std::move(list));
}

QCoro::Task<void> ProductBloc::search(SearchProductStarted event) {
  const std::shared_ptr<ProductRepositoryDatabaseCache> repository = repository_;
  emit(FetchingProduct{});
  QList<ProductModel> list;
  QString failure;
  try {
    list = co_await guarded(repository->searchProducts(event.query));
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    failure = menuFailureText(std::current_exception());
  }
  if (!failure.isEmpty()) {
    emit(ErrorFetchProduct{failure});
    co_return;
  }
  rememberedAs_.reset();  // a search result is not a category's list
  show(std::move(list));
}

QCoro::Task<void> ProductBloc::remove(DeleteProduct event) {
  const std::shared_ptr<ProductRepositoryDatabaseCache> repository = repository_;
  QString failure;
  ProductDeletion outcome = ProductDeletion::onServer;
  try {
    outcome = co_await guarded(repository->deleteProduct(event.id));
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    failure = menuFailureText(std::current_exception());
  }
  if (!failure.isEmpty()) {
    // products_ is left as it was, so the product is still in it after a failed delete.
    emit(ErrorFetchProduct{QStringLiteral("Failed to delete product: ") + failure});
    Q_EMIT deleteSettled(event.id, DeleteOutcome::failed, QStringLiteral("Failed to delete product: ") + failure);
    co_return;
  }
  if (outcome == ProductDeletion::queued) {
    // the row stays on this till until the server takes the delete
    Q_EMIT deleteSettled(event.id, DeleteOutcome::queued, QString());
    co_return;
  }
  QList<ProductModel> list = products_;
  // The event carries the id as text, so the number is turned into text to compare. If no product
  // matches, the list is shown again unchanged.
  list.removeIf([&](const ProductModel& p) { return QString::number(p.id) == event.id; });
  // The list of a fetch is its category's remembered list too.
  if (rememberedAs_ && remembered().contains(*rememberedAs_)) remembered().insert(*rememberedAs_, list);
  show(std::move(list));
  Q_EMIT deleteSettled(event.id, DeleteOutcome::deleted, QString());
}

QCoro::Task<void> ProductBloc::reorder(ReorderProductEvent event) {
  const std::shared_ptr<ProductRepositoryDatabaseCache> repository = repository_;
  if (products_.isEmpty()) co_return;
  if (event.from < 0 || event.from >= products_.size()) co_return;
  QList<ProductModel> list = products_;
  const ProductModel moved = list.takeAt(event.from);
  // The item is already out, so the size is now the last valid place. With A, B, C, from 0 and to
  // 2, taking A leaves B, C and inserting at 2 gives B, C, A. A target of 9 is cut to 2, a
  // negative one to 0.
  list.insert(std::clamp<qsizetype>(event.to, 0, list.size()), moved);
  rememberedAs_.reset();  // the remembered list keeps the order it was fetched in
  // The new order is shown before the save is awaited. The list is copied here because
  // updateSortOrders still needs it.
  show(list);
  co_await guarded(repository->updateSortOrders(std::move(list)));
}
