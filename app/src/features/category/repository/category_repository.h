#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "features/category/models/category_model.h"
#include "features/product/repository/product_repository.h"
#include "services/api_provider.h"

class AppDatabase;

// The server side of the categories: the list, creating one, uploading their order.
class CategoryRepository {
 public:
  virtual ~CategoryRepository() = default;

  // The server's categories in reply order; the empty list offline. A bad status throws
  // "Exception: Authentication failed"; a category that does not read throws its reading error.
  QCoro::Task<QList<CategoryModel>> getcategory(QString resid);
  // The categories of a getcategory reply; throws where the reply or a category does not read.
  static QList<CategoryModel> readReply(const ApiReply& reply);
  // The new category (no sort order, no parent), or none when the reply has no id or offline.
  QCoro::Task<std::optional<CategoryModel>> createOrUpdateCategory(QString name);
  // Uploads the order; throws on any failure, being offline included.
  QCoro::Task<void> updateSortOrders(QList<CategoryModel> list);

 protected:
  ApiProvider api_;
};

// The categories as the screens read them: the local category table, refreshed from the server
// (with every category's products) when asked or when the table is empty.
class CategoryRepositoryDatabaseCache : public CategoryRepository {
 public:
  // Over the program's database when none is given; photos as the product cache takes them.
  explicit CategoryRepositoryDatabaseCache(AppDatabase* db = nullptr,
                                           ProductRepositoryDatabaseCache::PhotoSource photos = {});

  // The cached categories that have products, by sortorder. Refreshes first unless `useCache`
  // and the table holds rows. Offline it answers the cache; a failed refresh throws only when
  // the cache has nothing to show.
  QCoro::Task<QList<CategoryModel>> getcategory(QString resid, bool useCache = true);
  QCoro::Task<QList<CategoryModel>> getCategoriesWithProducts();
  // The server's creation, then the row written (replacing one of that id, its position 0).
  QCoro::Task<std::optional<CategoryModel>> createOrUpdateCategory(QString name);
  // Writes positions 0, 1, 2... locally, then uploads them; a failed upload marks
  // "category_sort_dirty" and starts the sync engine's push without waiting.
  QCoro::Task<void> updateSortOrders(QList<CategoryModel> list);

  // What a failed upload starts (the sync engine's push of the category order by default).
  std::function<void()> startPush;

 private:
  AppDatabase& db_;
  ProductRepositoryDatabaseCache::PhotoSource photos_;
};
