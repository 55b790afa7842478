#include "services/session_identifier.h"

QString sessionIdentifier;

std::optional<nlohmann::ordered_json> storedLoginUser() {
  if (sessionIdentifier.isEmpty()) return std::nullopt;
  auto user = nlohmann::ordered_json::parse(sessionIdentifier.toStdString(), nullptr, false);
  if (user.is_discarded() || !user.is_object()) return std::nullopt;
  return user;
}
