#pragma once
#include <QString>
#include <nlohmann/json.hpp>

#include "services/data_util.h"

// The cart text left after a line was removed.
struct RemoveCartModel {
  QString cartExists;

  // From the member "cart_exists", taken as its text.
  static RemoveCartModel fromJson(const nlohmann::ordered_json& map) { return {DataUtil::getString(map, "cart_exists")}; }
  bool operator==(const RemoveCartModel&) const = default;
};
