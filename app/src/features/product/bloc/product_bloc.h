#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

#include "core/bloc.h"
#include "features/product/models/product_model.h"
#include "features/product/repository/product_repository.h"

struct FetchProductStarted {
  QString categoryId;
  bool useCache = true;
  bool operator==(const FetchProductStarted&) const = default;
};
struct SearchProductStarted {
  QString query;
  bool operator==(const SearchProductStarted&) const = default;
};
struct DeleteProduct {
  QString id;
  QString categoryId;  // carried, not used
  bool operator==(const DeleteProduct&) const = default;
};
// Moves the item at `from` so that it ends at position `to` (past the end: last).
struct ReorderProductEvent {
  int from = 0;
  int to = 0;
  bool operator==(const ReorderProductEvent&) const = default;
};
using ProductEvent = std::variant<FetchProductStarted, SearchProductStarted, DeleteProduct, ReorderProductEvent>;

struct FetchingProduct {
  bool operator==(const FetchingProduct&) const = default;
};
struct FetchedProduct {
  QList<ProductModel> products;
  QDateTime at;
  quint64 serial = 0;  // tells apart two states within one clock tick
  bool operator==(const FetchedProduct&) const = default;
};
struct ErrorFetchProduct {
  QString message;
  bool operator==(const ErrorFetchProduct&) const = default;
};
using ProductState = std::variant<FetchingProduct, FetchedProduct, ErrorFetchProduct>;

// One product list of a screen: a category's items or a search. A category shown before in the
// session shows at once from the remembered lists while it reloads.
class ProductBloc : public Bloc<ProductEvent, ProductState> {
  Q_OBJECT
 public:
  explicit ProductBloc(std::optional<QString> seedCategoryId = std::nullopt, QObject* parent = nullptr);
  ProductBloc(std::optional<QString> seedCategoryId, std::unique_ptr<ProductRepositoryDatabaseCache> repository,
              QObject* parent = nullptr);
  const QList<ProductModel>& products() const { return products_; }

  // How a DeleteProduct ended: deleted on the server, kept on this till with the delete queued,
  // or refused (with the message also emitted as ErrorFetchProduct).
  enum class DeleteOutcome { deleted, queued, failed };
  Q_ENUM(DeleteOutcome)

  // The last list fetched for each category, shared by every holder of the session.
  static const QHash<QString, QList<ProductModel>>& lastFetched();
  // Sign-out: the next account must not be shown this restaurant's menu.
  static void forgetLastFetched();

 Q_SIGNALS:
  void deleteSettled(const QString& productId, ProductBloc::DeleteOutcome outcome, const QString& message);

 protected:
  QCoro::Task<void> onEvent(ProductEvent event) override;

 private:
  QCoro::Task<void> fetch(FetchProductStarted event);
  QCoro::Task<void> search(SearchProductStarted event);
  QCoro::Task<void> remove(DeleteProduct event);
  QCoro::Task<void> reorder(ReorderProductEvent event);
  void show(QList<ProductModel> list);

  // Shared with the running handlers: a holder deleted while its items load (a grid that leaves
  // the register) must not free the repository under the load that is still running.
  std::shared_ptr<ProductRepositoryDatabaseCache> repository_;
  QList<ProductModel> products_;
  std::optional<QString> rememberedAs_;  // the category whose remembered list products_ is
  quint64 serial_ = 0;
};
