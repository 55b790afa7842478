#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "core/bloc.h"
#include "features/dailog_subcategory/repository/add_to_cart_repository.h"

struct AddToCartPress {
  std::optional<ProductSize> size;
  ProductModel product;
  QString quantity;  // decimal text
  QString cart;      // the register's cart text when the add was made
  QList<CartItemAddon> addons;
  QString note;
  bool operator==(const AddToCartPress&) const = default;
};
struct EditCartPress {
  std::optional<ProductSize> size;
  qint64 quantity = 1;
  QString cart;  // carried, not used
  QString cartKey;
  QList<CartItemAddon> addons;
  QString note;
  bool operator==(const EditCartPress&) const = default;
};
using AddToCartEvent = std::variant<AddToCartPress, EditCartPress>;

struct InitialAddToCart {
  bool operator==(const InitialAddToCart&) const = default;
};
struct FetchingAddToCart {
  bool operator==(const FetchingAddToCart&) const = default;
};
struct FetchedAddToCart {
  AddToCartModel model;
  bool operator==(const FetchedAddToCart&) const = default;
};
struct ErrorAddToCart {
  bool operator==(const ErrorAddToCart&) const = default;
};
using AddToCartState = std::variant<InitialAddToCart, FetchingAddToCart, FetchedAddToCart, ErrorAddToCart>;

// Adds products to the register's cart and changes its lines; answers with the new cart text.
// Several instances live at once (root, grid, search, each dialog) and share nothing but the store.
class AddToCartBloc : public Bloc<AddToCartEvent, AddToCartState> {
  Q_OBJECT
 public:
  explicit AddToCartBloc(QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(AddToCartEvent event) override;

 private:
  AddToCartRepository repository_;
};
