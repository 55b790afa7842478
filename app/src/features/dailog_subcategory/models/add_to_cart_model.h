#pragma once
#include <QString>
#include <nlohmann/json.hpp>

#include "services/data_util.h"

// The cart text after an add or a change of a line.
struct AddToCartModel {
  QString cart;

  // From the member "cart_exists", taken as its text.
  static AddToCartModel fromjson(const nlohmann::ordered_json& map) { return {DataUtil::getString(map, "cart_exists")}; }
  bool operator==(const AddToCartModel&) const = default;
};
