/*
 * Table tests for reading numbers that come from outside as text or JSON. A reader gives the
 * number when the whole input spells one it can hold, and nullopt otherwise, so callers can tell a
 * real 0 from bad input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/outside_number.h"

namespace {

using Json = nlohmann::ordered_json;

// Space around the number is allowed, but not inside it. A point needs a digit on at least one
// side and an exponent needs digits of its own. "1e999" is well formed but too large for a double,
// so it is refused, not read as infinity.
TEST(OutsideNumberTest, ADecimalIsFiniteAndSpelledInFull) {
  const struct {
    const char* text;
    std::optional<double> read;
  } cases[] = {
      {"2.50", 2.5},     {" 2.5 ", 2.5},    {"+3", 3},           {"-0.25", -0.25},   {".5", 0.5},
      {"5.", 5},         {"1e3", 1000},     {"1.5E-2", 0.015},   {"\t7\n", 7},       {"1.e2", 100},
      {"NaN", {}},       {"-NaN", {}},      {"nan", {}},         {"Infinity", {}},   {"-Infinity", {}},
      {"inf", {}},       {"1e999", {}},     {"-1e999", {}},      {"0x10", {}},       {"", {}},
      {" ", {}},         {".", {}},         {"+", {}},           {"1e", {}},         {"e5", {}},
      {"1,5", {}},       {"1 000", {}},     {"12abc", {}},       {"null", {}},       {"--1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outside_number::decimal(QString::fromLatin1(c.text)), c.read);
    // Here bad text and a real "0" both give 0.
    EXPECT_EQ(outside_number::decimalOr0(QString::fromLatin1(c.text)), c.read.value_or(0));
  }
}

// One past either end of the range must not wrap or clamp, as "9223372036854775808" shows. "1.0"
// and "1e3" are refused although their values are whole.
TEST(OutsideNumberTest, AWholeNumberFitsIn64Bits) {
  const struct {
    const char* text;
    std::optional<qint64> read;
  } cases[] = {
      {"12", 12}, {" -7 ", -7}, {"+0", 0}, {"9223372036854775807", std::numeric_limits<qint64>::max()},
      {"-9223372036854775808", std::numeric_limits<qint64>::min()}, {"9223372036854775808", {}},
      {"1.0", {}}, {"1e3", {}}, {"", {}}, {"-", {}}, {"0x1", {}}, {"NaN", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outside_number::integer(QString::fromLatin1(c.text)), c.read);
  }
}

TEST(OutsideNumberTest, AJsonValueIsAFiniteNumberOrATextThatSpellsOne) {
  EXPECT_EQ(outside_number::decimal(Json(2.5)), 2.5);
  EXPECT_EQ(outside_number::decimal(Json(7)), 7);
  EXPECT_EQ(outside_number::decimal(Json("1.25")), 1.25);
  // A JSON value built from a double keeps NaN or infinity in memory, so being a JSON number does
  // not prove it finite.
  EXPECT_EQ(outside_number::decimal(Json(std::nan(""))), std::nullopt);
  EXPECT_EQ(outside_number::decimal(Json(HUGE_VAL)), std::nullopt);
  EXPECT_EQ(outside_number::decimal(Json("Infinity")), std::nullopt);
  EXPECT_EQ(outside_number::decimal(Json(true)), std::nullopt);
  EXPECT_EQ(outside_number::decimal(Json(nullptr)), std::nullopt);
  EXPECT_EQ(outside_number::finite(-0.5), -0.5);
  EXPECT_EQ(outside_number::finite(-HUGE_VAL), std::nullopt);
}

}  // namespace
