#pragma once
#include <QString>
#include <optional>

#include "core/bloc.h"

enum class SaleType { toGo, dineIn, phone };

// The register's order type with its table, dine-in check, customer and phone order.
struct SaleTypeState {
  SaleType type = SaleType::toGo;
  std::optional<qint64> tableId;
  std::optional<qint64> checkId;
  std::optional<QString> customer;
  std::optional<qint64> phoneOrderId;
  bool operator==(const SaleTypeState&) const = default;
};

// Holder of the register's order type. Its state is copied into `current` at creation and at
// every change, so code without access to the holder reads the same order type.
class SaleTypeCubit : public Cubit<SaleTypeState> {
 public:
  static SaleTypeState current;

  explicit SaleTypeCubit(QObject* parent = nullptr);

 protected:
  void change(SaleTypeState next);
};
