#pragma once
#include <QString>
#include <nlohmann/json.hpp>

// The card-service settings of the account. Carried and written back; the pin and key the server
// may send are never kept.
struct ValorModel {
  qint64 isValorEnable = 0;
  QString valorPin;  // always empty
  QString valorKey;  // always empty
  QString valorEpi;
  qint64 isUseDefaultValor = 0;

  // Throws FormatException for a flag that is not an integer.
  static ValorModel fromJson(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toEncodable() const;
  bool operator==(const ValorModel&) const = default;
};
