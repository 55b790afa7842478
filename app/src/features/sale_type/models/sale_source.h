#pragma once
#include <nlohmann/json.hpp>
#include <optional>

#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"

// What the cart being paid came from, as it was when its payment started: the order type (with
// its dining check or phone order) and the part of a split check being paid. The sale's record
// closes it in the same transaction.
struct SaleSource {
  SaleTypeState saleType;
  std::optional<SubCheck> subCheck;
  std::optional<qint64> subCheckTableId;

  // The register's now: SaleTypeCubit::current and the active sub-check.
  static SaleSource current();
  nlohmann::ordered_json toJson() const;
  // Parts that cannot be read are left out (a to-go sale at worst).
  static SaleSource fromJson(const nlohmann::ordered_json& map);
  bool operator==(const SaleSource&) const = default;
};
