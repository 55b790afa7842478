/*
 * Serves category events from the repository and keeps the last good list in categories_. A fetch
 * announces loading, asks the repository and then announces a list or an error. A reorder works on
 * the kept list, so it does nothing until a fetch has filled it.
 */
#include "features/category/bloc/category_bloc.h"

#include "core/clock.h"
#include "features/product/repository/menu_failure.h"
#include "services/data_util.h"
#include "services/storage.h"

namespace {
// The signed-in account's id, "0" when nobody is signed in.
QString storedUserId() {
  try {
    if (const auto stored = Storage().loginUserRecord()) {
      const auto it = stored->find("userid");
      if (it != stored->end() && !it->is_null()) return DataUtil::textOf(*it);
    }
  } catch (...) {
  }
  // Reached when there is no record, when it has no userid, and when reading it throws.
  return QStringLiteral("0");
}
}  // namespace

CategoryBloc::CategoryBloc(QObject* parent)
    : CategoryBloc(std::make_unique<CategoryRepositoryDatabaseCache>(), parent) {}

CategoryBloc::CategoryBloc(std::unique_ptr<CategoryRepositoryDatabaseCache> repository, QObject* parent)
    : Bloc(FetchingCategory{Clock::instance().now(), 0}, parent), repository_(std::move(repository)) {}

QCoro::Task<void> CategoryBloc::onEvent(CategoryEvent event) {
  if (const auto* fetchEvent = std::get_if<FetchCategoryStarted>(&event)) {
    QCoro::Task<void> run = fetch(*fetchEvent);
    co_await std::move(run);
  } else {
    QCoro::Task<void> run = reorder(std::get<ReorderCategoryEvent>(event));
    co_await std::move(run);
  }
}

QCoro::Task<void> CategoryBloc::fetch(FetchCategoryStarted event) {
  emit(FetchingCategory{Clock::instance().now(), ++serial_});
  const QString userid =
      (event.userid.isEmpty() || event.userid == QLatin1String("0")) ? storedUserId() : event.userid;
  QList<CategoryModel> list;
  QString failure;
  try {
    list = co_await guarded(repository_->getcategory(userid, event.useCache));
  } catch (const OwnerGone&) {
    // Rethrown ahead of the catch-all, which would otherwise turn it into a failure text and carry
    // on with this handler.
    throw;
  } catch (...) {
    failure = menuFailureText(std::current_exception());
  }
  if (failure.isEmpty()) {
    categories_ = list;
    emit(FetchedCategory{std::move(list), Clock::instance().now(), event.useCache, ++serial_});
  } else if (!isOffline(failure)) {
    emit(ErrorFetchCategory{QStringLiteral("category_bloc: ") + failure});
  }
}

QCoro::Task<void> CategoryBloc::reorder(ReorderCategoryEvent event) {
  if (categories_.isEmpty()) co_return;
  const int size = int(categories_.size());
  if (event.oldIndex < 0 || event.oldIndex >= size || event.newIndex < 0 || event.newIndex > size) co_return;
  QList<CategoryModel> list = categories_;
  const CategoryModel moved = list.takeAt(event.oldIndex);
  // takeAt() has already shifted the later rows down by one. Moving 0 to 2 in A B C D leaves B C
  // D, and inserting at 1 gives B A C D, with A in front of C.
  list.insert(event.newIndex > event.oldIndex ? event.newIndex - 1 : event.newIndex, moved);
  categories_ = list;
  // The new order is announced before it is saved, so the screen does not wait for the upload.
  emit(FetchedCategory{list, Clock::instance().now(), true, ++serial_});
  co_await guarded(repository_->updateSortOrders(std::move(list)));
}
