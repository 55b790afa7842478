#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The stored session's JSON text (the signed-in user), kept for the run. The sign-in state
// holder writes it; the HTTP wrapper sends it in "bearerAuth". Never logged.
extern QString sessionIdentifier;

// The signed-in user as a JSON object, read from sessionIdentifier; none when nobody is signed in
// (empty or unreadable text).
std::optional<nlohmann::ordered_json> storedLoginUser();
