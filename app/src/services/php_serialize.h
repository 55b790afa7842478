#pragma once
#include <nlohmann/json.hpp>
#include <string>

// PHP's serialize() format of a JSON value, as UTF-8 bytes: texts as s:<bytes>:"...";, integers i:,
// floating-point values d: (whole ones without a fraction, others in their shortest form), null N;,
// flags b:, lists a:<n>:{i:<index>;<value>...} and objects a:<n>:{s:<key>;<value>...} in member order.
std::string phpSerialize(const nlohmann::ordered_json& value);
void phpSerializeTo(std::string& out, const nlohmann::ordered_json& value);
// The form of one floating-point value after "d:" ("12", "9.75", "1e-07", "NAN", "INF").
std::string phpDouble(double value);
