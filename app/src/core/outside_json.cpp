#include "core/outside_json.h"

namespace outside_json {
namespace {
using Json = nlohmann::ordered_json;

// Parses, throwing Refused for a text too deep or too large; `notJsonThrows` decides whether a
// plain syntax error throws (the parser's own parse_error) or answers a discarded value.
Json read(std::string_view text, bool notJsonThrows) {
  if (text.size() > kMaxBytes) {
    throw Refused("JSON text of " + std::to_string(text.size()) + " bytes refused (more than " +
                  std::to_string(kMaxBytes / (1024 * 1024)) + " MB)");
  }
  bool tooDeep = false;
  // Containers below the limit are never built: the parser's own stack is on the heap, and the
  // refused part is dropped as it is read.
  Json::parser_callback_t limit = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      tooDeep = true;
      return false;
    }
    return !tooDeep;
  };
  const auto deep = [] { return Refused("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels refused"); };
  Json parsed;
  try {
    // a text that is not JSON fails as the parser always did (Json::parse_error)
    parsed = Json::parse(text.begin(), text.end(), limit, notJsonThrows);
  } catch (const Json::parse_error&) {
    if (tooDeep) throw deep();
    throw;
  }
  if (tooDeep) throw deep();
  return parsed;
}
}  // namespace

Json parse(std::string_view text) { return read(text, true); }

Json parseOrDiscarded(std::string_view text) { return read(text, false); }

Json tryParse(std::string_view text) {
  try {
    return read(text, false);
  } catch (const Refused&) {
    return Json(Json::value_t::discarded);
  }
}

}  // namespace outside_json
