/*
 * Declares the event, the states and the holder for taking a line out of the cart. One
 * RemoveCartPress leads to FetchingRemoveCart and then to either FetchedRemoveCart, with the
 * remaining cart, or ErrorRemoveCart.
 */
#pragma once
#include <QString>
#include <variant>

#include "core/bloc.h"
#include "features/dailog_subcategory/repository/remove_cart_repository.h"

struct RemoveCartPress {
  // Selects what is removed; the repository compares it with each stored line's key.
  QString cartKey;
  QString cart;  // the register's cart text, carried and not used
  bool operator==(const RemoveCartPress&) const = default;
};

struct InitialRemoveCart {
  bool operator==(const InitialRemoveCart&) const = default;
};
struct FetchingRemoveCart {
  bool operator==(const FetchingRemoveCart&) const = default;
};
struct FetchedRemoveCart {
  RemoveCartModel model;
  bool operator==(const FetchedRemoveCart&) const = default;
};
// Carries no reason; the repository's log has it.
struct ErrorRemoveCart {
  bool operator==(const ErrorRemoveCart&) const = default;
};
using RemoveCartState = std::variant<InitialRemoveCart, FetchingRemoveCart, FetchedRemoveCart, ErrorRemoveCart>;

// Removes one line of the register's cart; one per add-to-cart dialog.
class RemoveCartBloc : public Bloc<RemoveCartPress, RemoveCartState> {
  Q_OBJECT
 public:
  explicit RemoveCartBloc(QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(RemoveCartPress event) override;

 private:
  RemoveCartRepository repository_;
};
