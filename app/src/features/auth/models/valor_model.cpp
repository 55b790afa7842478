/*
 * Reads the card-service settings from JSON and writes them back. fromJson passes over any pin or
 * key, and toEncodable writes both as empty texts whatever the fields hold, keeping the keys
 * present.
 */
#include "features/auth/models/valor_model.h"

#include "services/data_util.h"

ValorModel ValorModel::fromJson(const nlohmann::ordered_json& map) {
  ValorModel valor;
  valor.isValorEnable = DataUtil::getInt(map, "is_valor_enable");
  valor.valorEpi = DataUtil::getString(map, "valor_epi");
  valor.isUseDefaultValor = DataUtil::getInt(map, "is_use_default_valor");
  return valor;
}

nlohmann::ordered_json ValorModel::toEncodable() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["is_valor_enable"] = isValorEnable;
  out["valor_pin"] = "";
  out["valor_key"] = "";
  out["valor_epi"] = valorEpi.toStdString();
  out["is_use_default_valor"] = isUseDefaultValor;
  return out;
}
