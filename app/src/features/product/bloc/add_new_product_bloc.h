#pragma once
#include <QString>
#include <memory>
#include <variant>

#include "core/bloc.h"
#include "features/product/models/product_model.h"
#include "features/product/repository/add_new_product_repository.h"

using AddNewProductEvent = std::variant<AddNewProductPress>;

struct InitialAddNewProduct {
  bool operator==(const InitialAddNewProduct&) const = default;
};
struct FetchingAddNewProduct {
  bool operator==(const FetchingAddNewProduct&) const = default;
};
struct FetchedAddNewProduct {
  ProductModel product;
  // False when the product is kept on this till and queued until the server answers.
  bool onServer = true;
  // The server refused the product's creation: the edit stays on this till, never sent.
  bool refused = false;
  bool operator==(const FetchedAddNewProduct&) const = default;
};
struct ErrorAddNewProduct {
  QString message;
  bool operator==(const ErrorAddNewProduct&) const = default;
};
using AddNewProductState = std::variant<InitialAddNewProduct, FetchingAddNewProduct, FetchedAddNewProduct, ErrorAddNewProduct>;

// The product editor's save. Every press starts a save of its own; they may overlap.
class AddNewProductBloc : public Bloc<AddNewProductEvent, AddNewProductState> {
  Q_OBJECT
 public:
  explicit AddNewProductBloc(QObject* parent = nullptr);
  AddNewProductBloc(std::unique_ptr<AddNewProductRepository> repository, QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(AddNewProductEvent event) override;

 private:
  std::shared_ptr<AddNewProductRepository> repository_;
};
