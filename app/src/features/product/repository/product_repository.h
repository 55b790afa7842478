#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "features/product/models/product_model.h"
#include "services/api_provider.h"

class AppDatabase;

// Where a delete ended: gone from the server and this till, or kept on this till with the delete
// queued for the sync engine.
enum class ProductDeletion { onServer, queued };

// The server side of the menu items: one category's items, deleting an item, the item order.
class ProductRepository {
 public:
  // Over the program's database when none is given.
  explicit ProductRepository(AppDatabase* db = nullptr);
  virtual ~ProductRepository() = default;

  // One category's items from the server; any failure (offline, a bad status, one item that does
  // not read) gives the empty list. Never throws.
  QCoro::Task<QList<ProductModel>> getProducts(QString maincateid);
  // The items of a getProducts reply; throws where the reply or an item does not read.
  static QList<ProductModel> readProducts(const ApiReply& reply);
  // The request body of getProducts.
  nlohmann::ordered_json getKeyBody(const QString& maincateid) const;
  // Deletes the item on the server, then its cached row. Offline or on a server error the row
  // stays and the delete is queued; an item whose creation never reached the server is only
  // removed here. Throws "Exception: Unexpected error occured" on a refusal (4xx).
  QCoro::Task<ProductDeletion> deleteProduct(QString id);
  // What a queued delete starts (the sync engine's menu-edit push by default).
  std::function<void()> startMenuPush;
  QCoro::Task<void> deleteCache(QString id);
  // Uploads the order of one category's items, less those whose id the server did not give
  // (nothing is sent when that leaves none); throws on any failure.
  QCoro::Task<void> updateSortOrders(QList<ProductModel> list);

 protected:
  AppDatabase& db_;
  ApiProvider api_;
};

// The menu items as the register reads them: the local product table, refreshed from the server
// on request, searched by name or code, reordered locally first.
class ProductRepositoryDatabaseCache : public ProductRepository {
 public:
  // Caches a server photo path; answers the local path or none.
  using PhotoSource = std::function<QCoro::Task<std::optional<QString>>(std::optional<QString>)>;

  // Photos go through PhotoCache when no source is given.
  explicit ProductRepositoryDatabaseCache(AppDatabase* db = nullptr, PhotoSource photos = {});

  // The category's cached items by sortorder, refreshed from the server first when `cacheAll`
  // or not `useCache`. A refresh keeps each cached item's sortorder and the columns the server
  // does not set; it removes the category's items the server left out, unless its list is empty,
  // but never one whose id the server did not give (products::deleteServerDropped).
  QCoro::Task<QList<ProductModel>> getProducts(QString maincateid, bool useCache = true, bool cacheAll = false);
  // Items of any category whose name or code contains the trimmed query, by name. The query is
  // taken literally ("%" and "_" are no wildcards); a blank query gives the empty list.
  QCoro::Task<QList<ProductModel>> searchProducts(QString query);
  // Writes positions 0, 1, 2... locally, then uploads them; a failed upload marks
  // "product_sort_dirty" and starts the sync engine's push without waiting.
  QCoro::Task<void> updateSortOrders(QList<ProductModel> list);

  // Writes the server's list of one category into the cache in one transaction (photos cached
  // first); an empty list writes nothing.
  QCoro::Task<void> cacheServerItems(QString maincateid, QList<ProductModel> list);

  // What a failed upload starts (the sync engine's push of the product order by default).
  std::function<void()> startPush;

 private:
  QCoro::Task<void> refresh(QString maincateid);
  PhotoSource photos_;
};
