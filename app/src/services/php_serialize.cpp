/*
 * Writes a JSON value as PHP serialize() text by appending to one string. phpSerializeTo picks the
 * form by the value's type and calls itself for the members of lists and objects, so nested values
 * land inside their parent's braces. Counts stand before the contents, so they are taken from
 * size() up front. phpSerialize only supplies the empty string to start with.
 */
#include "services/php_serialize.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {
void appendInt(std::string& out, long long v) {
  // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
  // room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
void appendUnsigned(std::string& out, unsigned long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
void appendText(std::string& out, const std::string& text) {
  out += "s:";
  // The length is in bytes, as PHP counts it: "é" in UTF-8 becomes s:2:"é";. The text itself is
  // not escaped.
  appendUnsigned(out, text.size());
  out += ":\"";
  out += text;
  out += "\";";
}
}  // namespace

std::string phpDouble(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == std::trunc(value)) {
    // Whole values as a whole number, however large (1e21 -> 1000000000000000000000).
    char buf[400];
    // The largest double has 309 digits, which fits the buffer; negative zero is replaced by plain
    // zero so that no "-0" comes out.
    std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
    return buf;
  }
  // The shortest digits that read back as the same value.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

void phpSerializeTo(std::string& out, const nlohmann::ordered_json& value) {
  using T = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      out += "N;";
      return;
    case T::boolean:
      out += value.get<bool>() ? "b:1;" : "b:0;";
      return;
    case T::number_integer:
      out += "i:";
      appendInt(out, value.get<long long>());
      out += ';';
      return;
    case T::number_unsigned:
      out += "i:";
      appendUnsigned(out, value.get<unsigned long long>());
      out += ';';
      return;
    case T::number_float:
      out += "d:";
      out += phpDouble(value.get<double>());
      out += ';';
      return;
    case T::string:
      appendText(out, value.get_ref<const std::string&>());
      return;
    case T::binary:
      appendText(out, std::string(value.get_binary().begin(), value.get_binary().end()));
      return;
    case T::array: {
      out += "a:";
      appendUnsigned(out, value.size());
      out += ":{";
      // PHP lists carry their indexes: ["a",5] becomes a:2:{i:0;s:1:"a";i:1;i:5;}.
      long long i = 0;
      for (const auto& element : value) {
        out += "i:";
        appendInt(out, i++);
        out += ';';
        phpSerializeTo(out, element);
      }
      out += '}';
      return;
    }
    case T::object: {
      out += "a:";
      appendUnsigned(out, value.size());
      out += ":{";
      for (auto it = value.begin(); it != value.end(); ++it) {
        appendText(out, it.key());
        phpSerializeTo(out, it.value());
      }
      out += '}';
      return;
    }
  }
}

std::string phpSerialize(const nlohmann::ordered_json& value) {
  std::string out;
  phpSerializeTo(out, value);
  return out;
}
