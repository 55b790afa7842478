#pragma once
#include <QDateTime>
#include <optional>
#include <variant>

#include "core/bloc.h"
#include "features/product/models/product_model.h"

// The editor's news that a product was saved; the product management list refreshes that
// product's category and selects it again.
struct ProductListChanging {
  std::optional<ProductModel> product;
  bool operator==(const ProductListChanging&) const = default;
};
using ProductListEvent = std::variant<ProductListChanging>;

struct ProductListInitial {
  bool operator==(const ProductListInitial&) const = default;
};
struct ProductListUpdated {
  QDateTime at;
  std::optional<ProductModel> product;
  quint64 serial = 0;  // two saves within one clock tick are two changes
  bool operator==(const ProductListUpdated&) const = default;
};
using ProductListState = std::variant<ProductListInitial, ProductListUpdated>;

// App-wide: lives for the whole run; every change emits a new state.
class ProductListBloc : public Bloc<ProductListEvent, ProductListState> {
  Q_OBJECT
 public:
  explicit ProductListBloc(QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(ProductListEvent event) override;

 private:
  quint64 serial_ = 0;
};
