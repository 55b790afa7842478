/*
 * Checks how amounts, loosely typed JSON fields, tax labels and order numbers are turned into
 * numbers or text, and how a price field rewrites what is typed. Most tests run a table of inputs
 * and expected results, so a new case is one more row. The tax label test also writes to storage
 * and to the global session identifier, which it clears at the end. The formatter is tested first
 * on pairs of old and new text and then through key presses in a line edit, where each result is
 * the start of the next edit.
 */
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

#include "services/data_util.h"
#include "services/decimal_text_input_formatter.h"
#include "services/format_exception.h"
#include "services/money.h"
#include "services/qm_storage.h"
#include "services/session_identifier.h"
#include "services/storage.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;

TEST(FormatMoneyTest, Table) {
  // No value reads as 0.00. Rounding may carry into a new group, 999.995 to 1,000.00. A tie such
  // as 0.125 goes up, while 2.675 is stored slightly lower and gives 2.67.
  const QList<QPair<std::optional<double>, QString>> cases{
      {1234.5, "1,234.50"},      {std::nullopt, "0.00"},   {-3, "-3.00"},        {0, "0.00"},
      {999.995, "1,000.00"},     {1234567.891, "1,234,567.89"}, {-1234.5, "-1,234.50"}, {0.125, "0.13"},
      {2.675, "2.67"},           {100, "100.00"},         {99999999.99, "99,999,999.99"}};
  for (const auto& [value, text] : cases)
    EXPECT_EQ(formatMoney(value), text) << (value ? *value : -1);
}

TEST(ParseMoneyTest, Table) {
  // Currency signs, letters and thousands commas are dropped, so "USD 7" is 7. What then still
  // isn't one number, such as "1.2.3" or "1-2", gives 0 and no error.
  const QList<QPair<QString, double>> cases{{"$1,234.50", 1234.5}, {"1.2.3", 0},  {"", 0},     {"-3.00", -3},
                                            {"abc", 0},            {"12.", 12},   {".5", 0.5}, {"1-2", 0},
                                            {"USD 7", 7}};
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(parseMoney(text), value) << text.toStdString();
}

// Rounding follows the decimals of the stored double, with exact ties going away from zero.
TEST(ToPrecisionTest, MatchesWritingWithNDecimalsAndReadingBack) {
  struct Case {
    double x;
    int n;
    double expected;
    const char* text;
  };
  const Case cases[] = {
      {2.675, 2, 2.67, "2.67"},     // stored just below 2.675
      {1.005, 2, 1.0, "1.00"},      // stored just below 1.005
      {0.125, 2, 0.13, "0.13"},     // exact half
      {0.375, 2, 0.38, "0.38"},     // exact half
      {2.5, 0, 3.0, "3"},           // exact half
      {-2.5, 0, -3.0, "-3"},        // exact half, away from zero
      {-0.125, 2, -0.13, "-0.13"},  // exact half, away from zero
      {1.45, 1, 1.4, "1.4"},        // stored below 1.45
      {1.55, 1, 1.6, "1.6"},        // stored above 1.55
      {9.995, 2, 9.99, "9.99"},
      {99.999, 2, 100.0, "100.00"},
      {28.999999999999996, 6, 29.0, "29.000000"},
      {1234.5678, 3, 1234.568, "1234.568"},
      {0.0, 2, 0.0, "0.00"},
  };
  for (const auto& c : cases) {
    // The text is the stricter check: it also pins the trailing zeros, "1.00" for 1.0, which
    // comparing doubles can't show.
    EXPECT_EQ(toFixed(c.x, c.n), c.text) << c.x << " n=" << c.n;
    EXPECT_DOUBLE_EQ(toPrecision(c.x, c.n), c.expected) << c.x << " n=" << c.n;
  }
}

TEST(RoundDownToCentsTest, Table) {
  // 0.29 * 100 is 28.999999999999996 in doubles, so simply cutting off would lose a cent and give
  // 0.28. Such noise has to be removed before the rest is dropped, while a real fraction like
  // 10.009 still goes down to 10.0.
  const QList<QPair<double, double>> cases{{0.29, 0.29}, {10.005, 10.0}, {10.009, 10.0}, {1.999, 1.99},
                                           {4.35, 4.35}, {0.0, 0.0},     {123.456, 123.45}};
  for (const auto& [x, expected] : cases) EXPECT_DOUBLE_EQ(roundDownToCents(x), expected) << x;
}

TEST(WholeCentsTest, RefusesWhatItCannotHold) {
  struct Case {
    double value;
    std::optional<qint64> cents;
  };
  // -0.015 is -1.5 cents and goes away from zero to -2. The largest amount here gives
  // 9007199254740900 cents, just under 2^53, up to which doubles hold whole numbers exactly. 1e20
  // would be 1e22 cents, more than a qint64 can hold, and gives no value, as do infinity and NaN.
  const std::vector<Case> cases = {
      {12.34, 1234},
      {-0.015, -2},
      {0.0, 0},
      {90071992547409.0, 9007199254740900},
      {1e20, std::nullopt},
      {-1e20, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(wholeCents(c.value), c.cents);
  }
}

TEST(DataUtilTest, GetInt) {
  const Json m = Json::parse(R"({"text":"12","int":12,"float":12.0,"null":null,"neg":"-4","bad":"12a","bool":true})");
  EXPECT_EQ(DataUtil::getInt(m, "text"), 12);
  EXPECT_EQ(DataUtil::getInt(m, "int"), 12);
  EXPECT_EQ(DataUtil::getInt(m, "neg"), -4);
  // A missing key counts as 0, but a key that is present with a null throws.
  EXPECT_EQ(DataUtil::getInt(m, "missing"), 0);
  // 12.0 is refused although it is whole: a JSON number must be an integer to pass.
  for (const char* key : {"float", "null", "bad", "bool"}) EXPECT_THROW(DataUtil::getInt(m, key), FormatException) << key;
}

TEST(DataUtilTest, GetDouble) {
  const Json m = Json::parse(R"({"text":"12.5","int":12,"float":8.25,"null":null,"bad":"x"})");
  EXPECT_DOUBLE_EQ(DataUtil::getDouble(m, "text"), 12.5);
  EXPECT_DOUBLE_EQ(DataUtil::getDouble(m, "int"), 12.0);
  // Unlike getInt, this takes integers and fractions alike, and numbers written as text.
  EXPECT_DOUBLE_EQ(DataUtil::getDouble(m, "float"), 8.25);
  EXPECT_DOUBLE_EQ(DataUtil::getDouble(m, "missing"), 0.0);
  EXPECT_THROW(DataUtil::getDouble(m, "null"), FormatException);
  EXPECT_THROW(DataUtil::getDouble(m, "bad"), FormatException);
}

TEST(DataUtilTest, GetString) {
  const Json m = Json::parse(R"({"n":7,"f":7.5,"s":"seven","b":false,"null":null})");
  EXPECT_EQ(DataUtil::getString(m, "n"), "7");
  EXPECT_EQ(DataUtil::getString(m, "f"), "7.5");
  EXPECT_EQ(DataUtil::getString(m, "s"), "seven");
  EXPECT_EQ(DataUtil::getString(m, "b"), "false");
  // A null becomes the word "null", while a missing key gives empty text.
  EXPECT_EQ(DataUtil::getString(m, "null"), "null");
  EXPECT_EQ(DataUtil::getString(m, "missing"), "");
}

TEST(TaxLabelTest, OfAccountAndCurrent) {
  EXPECT_EQ(TaxLabel::of(Json{{"tax_label", "  VAT "}}), "VAT");
  // An empty, blank or missing label falls back to "Tax"; a real one is trimmed.
  EXPECT_EQ(TaxLabel::of(Json{{"tax_label", ""}}), "Tax");
  EXPECT_EQ(TaxLabel::of(Json{{"tax_label", "   "}}), "Tax");
  EXPECT_EQ(TaxLabel::of(Json::object()), "Tax");
  EXPECT_EQ(TaxLabel::of(std::nullopt), "Tax");


  // current() reads the stored record, not the identifier of the sign-in.
  waitTask(QmStorage::init());
  Storage storage;
  // Holds a different label from the stored record, so reading the wrong source would show up as
  // "Old".
  sessionIdentifier = R"({"token":"t","tax_label":"Old"})";
  waitTask(storage.saveIdentifierStorage(R"({"token":"t","tax_label":" GST "})"));
  EXPECT_EQ(TaxLabel::current(), "GST");
  waitTask(storage.saveIdentifierStorage(R"({"token":"t","tax_label":null})"));
  EXPECT_EQ(TaxLabel::current(), "Tax");
  // The label itself is usable here, but the bad `tax` beside it makes the whole record fall back
  // to "Tax".
  waitTask(storage.saveIdentifierStorage(R"({"token":"t","tax_label":"x","tax":"bad"})"));
  EXPECT_EQ(TaxLabel::current(), "Tax");
  // A record that can't be parsed must not throw; it reads like one without a label.
  waitTask(storage.saveIdentifierStorage("{not json"));
  EXPECT_EQ(TaxLabel::current(), "Tax");
  waitTask(storage.removeIdentifierStorage());
  EXPECT_EQ(TaxLabel::current(), "Tax");
  // The identifier is global, so it is cleared for the tests that follow.
  sessionIdentifier.clear();
}

TEST(OrderShortCodeTest, Table) {
  // The short code is what follows the long run of digits after the letter, and its length varies:
  // AB07, XYZ99. A letter other than those accepted, as in 12X, small letters in the code or too
  // few digits leave the number whole, though trimmed.
  const QList<QPair<std::optional<QString>, QString>> cases{
      {"12K3420250101AB07", "AB07"},   {"  12K3420250101AB07  ", "AB07"}, {"1P120250101XYZ99", "XYZ99"},
      {"1234", "1234"},                {" 1234 ", "1234"},                {"12X3420250101AB07", "12X3420250101AB07"},
      {"12K3420250101ab07", "12K3420250101ab07"}, {"12K20250101AB07", "12K20250101AB07"},  // too few digits
      {std::nullopt, ""}};
  for (const auto& [number, code] : cases) EXPECT_EQ(orderShortCode(number), code) << number.value_or("<none>").toStdString();
}

TEST(DecimalTextInputFormatterTest, EditTable) {
  const DecimalTextInputFormatter f(2, true);
  struct Case {
    QString oldText, newText, expected;
  };
  // The digits are read as a count of cents and written out again: "0.012" holds 12 and becomes
  // 0.12, and "1.2" after a deletion becomes 0.12 as well. An edit that would bring an eleventh
  // digit keeps the old text.
  const Case cases[] = {
      {"0.00", "0.001", "0.01"},
      {"0.01", "0.012", "0.12"},
      {"0.12", "0.123", "1.23"},
      {"1.23", "1.2", "0.12"},               // delete the last character
      {"1.23", "", "0.00"},                  // select all and delete
      {"1,234.56", "1,234.567", "12,345.67"},
      {"99,999,999.99", "99,999,999.995", "99,999,999.99"},  // 11th digit refused
      {"0.00", "abc", "0.00"},
      {"12.34", "2.34", "2.34"},             // deleting at the front stands
  };
  for (const auto& c : cases) {
    const TextEditingValue out = f.formatEditUpdate({c.oldText, int(c.oldText.size())}, {c.newText, int(c.newText.size())});
    EXPECT_EQ(out.text, c.expected) << c.oldText.toStdString() << " -> " << c.newText.toStdString();
    // The cursor goes to the end after an edit, since digits are meant to enter from the right.
    EXPECT_EQ(out.cursor, out.text.size());
  }
  // The second argument turns the thousands commas on; without it 1234567 cents is written as
  // 12345.67.
  const DecimalTextInputFormatter plain(2, false);
  EXPECT_EQ(plain.formatEditUpdate({"1234.56", 7}, {"1234.567", 8}).text, "12345.67");
}

// A new product's price or add-on price starts empty: the first key pads it with zeros.
TEST(DecimalTextInputFormatterTest, TypingIntoAnEmptyLineEdit) {
  const struct {
    const char* keys;
    const char* shown;
  } cases[] = {{"7", "0.07"}, {"75", "0.75"}, {"475", "4.75"}, {"1250", "12.50"}, {"100000", "1,000.00"}};
  // A fresh field per case, as the formatter works from the text before. Typing 1250 goes through
  // 0.01, 0.12 and 1.25 to 12.50.
  for (const auto& c : cases) {
    QLineEdit edit;
    applyInputFormatters(&edit, moneyInputFormatters());
    edit.show();
    edit.setFocus();
    QTest::keyClicks(&edit, c.keys);
    EXPECT_EQ(edit.text(), c.shown) << c.keys;
  }
}

TEST(DecimalTextInputFormatterTest, TypingIntoALineEdit) {
  QLineEdit edit;
  edit.setText("0.00");
  applyInputFormatters(&edit, moneyInputFormatters());
  edit.show();
  edit.setFocus();
  // Puts the cursor behind the last digit without selecting, so that the next key adds to the
  // text.
  edit.end(false);
  QTest::keyClick(&edit, Qt::Key_1);
  EXPECT_EQ(edit.text(), "0.01");
  QTest::keyClick(&edit, Qt::Key_2);
  EXPECT_EQ(edit.text(), "0.12");
  QTest::keyClick(&edit, Qt::Key_3);
  EXPECT_EQ(edit.text(), "1.23");
  QTest::keyClicks(&edit, "x");  // refused by the character filter
  EXPECT_EQ(edit.text(), "1.23");
  // Backspace leaves "1.2", whose digits 12 are again read as cents.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "0.12");
  EXPECT_EQ(edit.cursorPosition(), edit.text().size());

  edit.setText("99,999,999.99");  // set by the program: the next edit starts from it
  edit.end(false);
  // Ten digits are already there, so the eleventh is refused and the text stays as it was.
  QTest::keyClicks(&edit, "5");
  EXPECT_EQ(edit.text(), "99,999,999.99");
  edit.setText("0.00");
  edit.end(false);
  // The zeros of 0.00 don't use up the limit: ten typed digits fit, and the one after them is
  // refused.
  QTest::keyClicks(&edit, "1234567890");
  EXPECT_EQ(edit.text(), "12,345,678.90");
  QTest::keyClicks(&edit, "1");
  EXPECT_EQ(edit.text(), "12,345,678.90");
}

}  // namespace
