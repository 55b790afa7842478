#include <gtest/gtest.h>

#include <string>

#include "core/outside_json.h"

namespace {

std::string nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }
std::string nestedObjects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(size_t(depth), '}');
}

// What every reader of outside JSON gets for each kind of text.
TEST(OutsideJsonTest, RefusesTooDeepTooLargeAndNotJson) {
  struct Case {
    const char* name;
    std::string text;
    bool reads;        // parse answers a value
    bool notJson;  // a syntax error rather than a refusal
  };
  std::string large(outside_json::kMaxBytes + 1, ' ');
  large.front() = '1';
  const Case cases[] = {
      {"object", R"({"a":[1,{"b":2}]})", true, false},
      {"as deep as allowed", nested(outside_json::kMaxDepth), true, false},
      {"one level deeper", nested(outside_json::kMaxDepth + 1), false, false},
      {"objects as deep as allowed", nestedObjects(outside_json::kMaxDepth), true, false},
      {"objects one level deeper", nestedObjects(outside_json::kMaxDepth + 1), false, false},
      {"100,000 deep", nested(100000), false, false},
      {"larger than the cap", large, false, false},
      {"not JSON", "{not json", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reads) {
      EXPECT_NO_THROW(outside_json::parse(c.text));
      EXPECT_FALSE(outside_json::tryParse(c.text).is_discarded());
      continue;
    }
    EXPECT_TRUE(outside_json::tryParse(c.text).is_discarded());
    if (c.notJson) {
      // a text that is not JSON fails as the parser always did
      EXPECT_THROW(outside_json::parse(c.text), nlohmann::ordered_json::parse_error);
      EXPECT_TRUE(outside_json::parseOrDiscarded(c.text).is_discarded());
    } else {
      EXPECT_THROW(outside_json::parse(c.text), outside_json::Refused);
      EXPECT_THROW(outside_json::parseOrDiscarded(c.text), outside_json::Refused);
    }
  }
  // the reason is one a log line can carry
  try {
    outside_json::parse(nested(100000));
  } catch (const outside_json::Refused& e) {
    EXPECT_STREQ(e.what(), "JSON nested deeper than 64 levels refused");
  }
}

}  // namespace
