#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <variant>

#include "core/bloc.h"
#include "features/category/models/category_model.h"
#include "features/category/repository/category_repository.h"

struct FetchCategoryStarted {
  QString resid;
  QString userid;
  bool useCache = true;
  bool operator==(const FetchCategoryStarted&) const = default;
};
// Moves the category at oldIndex in front of the one now at newIndex (to the end when newIndex
// is the list's length).
struct ReorderCategoryEvent {
  int oldIndex = 0;
  int newIndex = 0;
  bool operator==(const ReorderCategoryEvent&) const = default;
};
using CategoryEvent = std::variant<FetchCategoryStarted, ReorderCategoryEvent>;

struct FetchingCategory {
  QDateTime at;
  quint64 serial = 0;  // tells apart two states within one clock tick
  bool operator==(const FetchingCategory&) const = default;
};
struct FetchedCategory {
  QList<CategoryModel> categories;
  QDateTime at;
  bool useCache = true;
  quint64 serial = 0;
  bool operator==(const FetchedCategory&) const = default;
};
struct ErrorFetchCategory {
  QString message;
  bool operator==(const ErrorFetchCategory&) const = default;
};
using CategoryState = std::variant<FetchingCategory, FetchedCategory, ErrorFetchCategory>;

// The app-wide holder of the menu's categories. Loads nothing by itself: the first screen that
// shows categories sends FetchCategoryStarted. Offline it stays on the cached list, or keeps
// loading when the cache is empty and the server cannot be reached.
class CategoryBloc : public Bloc<CategoryEvent, CategoryState> {
  Q_OBJECT
 public:
  explicit CategoryBloc(QObject* parent = nullptr);
  explicit CategoryBloc(std::unique_ptr<CategoryRepositoryDatabaseCache> repository, QObject* parent = nullptr);
  const QList<CategoryModel>& categories() const { return categories_; }

 protected:
  QCoro::Task<void> onEvent(CategoryEvent event) override;

 private:
  QCoro::Task<void> fetch(FetchCategoryStarted event);
  QCoro::Task<void> reorder(ReorderCategoryEvent event);

  std::unique_ptr<CategoryRepositoryDatabaseCache> repository_;
  QList<CategoryModel> categories_;
  quint64 serial_ = 0;
};
