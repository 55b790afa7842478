/*
 * Checks how a UserModel is read from a back-office reply, what it writes back as JSON, and how
 * passcodes in it turn into digests. Two tables drive the reading tests: one pairs a reply with
 * the text expected under one key, the other pairs a bad reply with the exact error message. The
 * passcode tests then follow clear codes through the account, its employees and its nested login
 * user, on the direct path and on the background path. The last test exercises the digest
 * functions on their own, without a model. No state is shared between the tests, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include "features/auth/models/user_model.h"
#include "services/format_exception.h"
#include "services/passcode_digest.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;

// One reading case: a reply, and what its record writes under one key (compared as JSON text, so
// 3 and 3.0 differ); "<absent>" when the key must not be written.
struct WriteCase {
  // Handed to SCOPED_TRACE, so a failing check in the shared loop reports which row it came from.
  const char* name;
  // The whole account record given to fromJson. Most rows set a single key or none, so the other
  // fields take their defaults and only the rule under test shows.
  Json reply;
  const char* key;
  // The expected dump() text, so a JSON string carries its own quotes: "\"1\"" stands for the
  // string 1, while "null" without inner quotes stands for a JSON null.
  const char* written;
};

// Missing and null are separate cases and may differ: a missing service_fee_type is written as
// percentage, a null one as fixed. In the rows, a braced list of pairs that start with a string
// becomes a JSON object, which is why lists are spelled out with Json::array.
const std::vector<WriteCase>& writeCases() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. The flag rows follow two opposite rules. tip_ask_on_terminal is on unless it is told 0
  // or false, so the text "false" still gives "1". The other flags are on just for "1", 1 or true,
  // so the text "true" and the number 2 both give "0". An account's own permissions take
  // precedence over those of its employee, even when the employee's are present.
  static const std::vector<WriteCase> cases = {
      {"no employees", Json::object(), "employees", "[]"},
      {"employees null", {{"employees", nullptr}}, "employees", "[]"},
      {"no tip_ask_on_terminal", Json::object(), "tip_ask_on_terminal", "\"1\""},
      {"no tip_ask_in_person", Json::object(), "tip_ask_in_person", "\"0\""},
      {"service_fee_type missing", Json::object(), "service_fee_type", "\"percentage\""},
      {"service_fee_type percentage", {{"service_fee_type", "percentage"}}, "service_fee_type", "\"percentage\""},
      {"service_fee_type fixed", {{"service_fee_type", "fixed"}}, "service_fee_type", "\"fixed\""},
      {"service_fee_type empty", {{"service_fee_type", ""}}, "service_fee_type", "\"fixed\""},
      {"service_fee_type null", {{"service_fee_type", nullptr}}, "service_fee_type", "\"fixed\""},
      {"service_fee in a reply", {{"service_fee", 5}}, "service_fee", "0.0"},
      {"cash discount number 3", {{"cash_discount_percentage", 3}}, "cash_discount_percentage", "3.0"},
      {"cash discount text 3.5", {{"cash_discount_percentage", "3.5"}}, "cash_discount_percentage", "3.5"},
      {"cash discount letters", {{"cash_discount_percentage", "abc"}}, "cash_discount_percentage", "0.0"},
      {"cash discount null", {{"cash_discount_percentage", nullptr}}, "cash_discount_percentage", "0.0"},
      {"cash discount missing", Json::object(), "cash_discount_percentage", "0.0"},
      {"no userid", Json::object(), "userid", "\"null\""},
      {"userid null", {{"userid", nullptr}}, "userid", "\"null\""},
      {"userid number", {{"userid", 42}}, "userid", "\"42\""},
      {"no useremail", Json::object(), "useremail", "\"\""},
      {"useremail null", {{"useremail", nullptr}}, "useremail", "\"\""},
      {"username object as text", {{"username", {{"a", 1}}}}, "username", R"("{\"a\":1}")"},
      {"tax_label list as text", {{"tax_label", Json::array({1, 2})}}, "tax_label", "\"[1,2]\""},
      {"rating text 4", {{"res_review_starrating", "4"}}, "res_review_starrating", "4"},
      {"rating number 5", {{"res_sales_volume_starrating", 5}}, "res_sales_volume_starrating", "5"},
      {"rating missing", Json::object(), "res_complete_orders_starrating", "0"},
      {"tax integer 8", {{"tax", 8}}, "tax", "8.0"},
      {"tax text 8.25", {{"tax", "8.25"}}, "tax", "8.25"},
      {"tax float 7.5", {{"tax", 7.5}}, "tax", "7.5"},
      {"tax missing", Json::object(), "tax", "0.0"},
      {"flag text 1", {{"ebt_enabled", "1"}}, "ebt_enabled", "\"1\""},
      {"flag integer 1", {{"cash_discount", 1}}, "cash_discount", "\"1\""},
      {"flag true", {{"terminal_cash_discount", true}}, "terminal_cash_discount", "\"1\""},
      {"flag text true", {{"tip_ask_in_person", "true"}}, "tip_ask_in_person", "\"0\""},
      {"flag integer 2", {{"cash_discount_markup_prices", 2}}, "cash_discount_markup_prices", "\"0\""},
      {"flag null", {{"ebt_enabled", nullptr}}, "ebt_enabled", "\"0\""},
      {"terminal tips text 0", {{"tip_ask_on_terminal", "0"}}, "tip_ask_on_terminal", "\"0\""},
      {"terminal tips integer 0", {{"tip_ask_on_terminal", 0}}, "tip_ask_on_terminal", "\"0\""},
      {"terminal tips false", {{"tip_ask_on_terminal", false}}, "tip_ask_on_terminal", "\"0\""},
      {"terminal tips text false", {{"tip_ask_on_terminal", "false"}}, "tip_ask_on_terminal", "\"1\""},
      {"terminal tips null", {{"tip_ask_on_terminal", nullptr}}, "tip_ask_on_terminal", "\"1\""},
      {"valor missing", Json::object(), "valor", "null"},
      {"valor null", {{"valor", nullptr}}, "valor", "null"},
      {"valor pin and key dropped",
       {{"valor", {{"is_valor_enable", "1"}, {"valor_pin", "9911"}, {"valor_key", "K-SECRET"}, {"valor_epi", 2207},
                   {"is_use_default_valor", 0}}}},
       "valor", R"({"is_valor_enable":1,"valor_pin":"","valor_key":"","valor_epi":"2207","is_use_default_valor":0})"},
      {"valor empty object", {{"valor", Json::object()}}, "valor",
       R"({"is_valor_enable":0,"valor_pin":"","valor_key":"","valor_epi":"","is_use_default_valor":0})"},
      {"valor_epi null", {{"valor", {{"valor_epi", nullptr}}}}, "valor",
       R"({"is_valor_enable":0,"valor_pin":"","valor_key":"","valor_epi":"null","is_use_default_valor":0})"},
      {"passcode missing", Json::object(), "passcode", "null"},
      {"passcode null", {{"passcode", nullptr}}, "passcode", "null"},
      {"passcode blank", {{"passcode", "   "}}, "passcode", "\"\""},
      {"employee without permissions", {{"employee", {{"id", 3}}}}, "permissions", "{}"},
      {"employee with permissions list", {{"employee", {{"permissions", Json::array({"orders"})}}}}, "permissions", "{}"},
      {"employee permissions", {{"employee", {{"permissions", {{"orders", {{"view", "1"}, {"delete", 0}}}}}}}},
       "permissions", R"({"orders":{"view":true,"delete":false}})"},
      {"own permissions win", {{"permissions", {{"menu", {{"view", true}}}}}, {"employee", {{"permissions", Json::object()}}}},
       "permissions", R"({"menu":{"view":true}})"},
      {"permissions empty object", {{"permissions", Json::object()}}, "permissions", "{}"},
      {"permissions text, no employee", {{"permissions", R"({"orders":{"view":true}})"}}, "permissions", "<absent>"},
      {"neither permissions nor employee", Json::object(), "permissions", "<absent>"},
      {"loginUser null", {{"loginUser", nullptr}}, "loginUser", "null"},
  };
  return cases;
}

// Takes each row through fromJson and toEncodable, looks up the one key, then sends the whole
// record through text and back. The second half matters because stored records are read again by
// the same fromJson: a missing userid is written as the string "null", and reading that string
// must give an equal model rather than a further change.
TEST(UserModelReadingTest, EachCaseWritesItsKeyAndReadsBackEqual) {
  for (const WriteCase& c : writeCases()) {
    SCOPED_TRACE(c.name);
    const UserModel user = UserModel::fromJson(c.reply);
    const Json written = user.toEncodable();
    const auto it = written.find(c.key);
    // Wrapping in std::string compares the characters; comparing the two const char* values
    // directly would compare addresses.
    if (std::string(c.written) == "<absent>") {
      EXPECT_EQ(it, written.end());
    } else {
      // An ASSERT rather than an EXPECT, because the next check dereferences the iterator and must
      // not run on end(). It leaves the whole test, so later rows are not tried after such a
      // failure.
      ASSERT_NE(it, written.end());
      // For object values such as valor the order of the inner keys counts too, since ordered_json
      // dumps them in the order they were inserted.
      EXPECT_EQ(it->dump(), c.written);
    }
    // Every written record reads back equal and writes the same text again.
    const UserModel again = UserModel::fromJson(Json::parse(written.dump()));
    // Equality of the models and equality of their text are checked separately, so a field left
    // out of either the comparison or the writing has a chance to show up in the other.
    EXPECT_EQ(again, user);
    EXPECT_EQ(again.toText(), user.toText());
  }
}

// These replies must be refused with a FormatException instead of falling back to a default. The
// line between the two is narrow: a missing tax reads as 0.0 but a null tax fails, and letters in
// tax fail while letters in cash_discount_percentage give 0.0.
TEST(UserModelReadingTest, RulesThatBreakFailWithTheirError) {
  struct FailCase {
    const char* name;
    Json reply;
    // The full message, including the offending value as text, so changing the wording in the
    // model breaks these rows.
    QString error;
  };
  // A rating of 4.5 is refused rather than cut to 4. The row with an employee's own rating shows
  // that an error inside a nested record makes the whole account fail, not just that employee.
  const std::vector<FailCase> cases = {
      {"rating 4.5", {{"res_review_starrating", 4.5}}, "Invalid integer: 4.5"},
      {"rating empty text", {{"res_sales_volume_starrating", ""}}, "Invalid integer: "},
      {"rating null", {{"res_complete_orders_starrating", nullptr}}, "Invalid integer: null"},
      {"tax null", {{"tax", nullptr}}, "Invalid double: null"},
      {"tax empty text", {{"tax", ""}}, "Invalid double: "},
      {"tax letters", {{"tax", "abc"}}, "Invalid double: abc"},
      {"tax not finite", {{"tax", "NaN"}}, "Invalid double: NaN"},
      {"valor text", {{"valor", "x"}}, "\"valor\" is not a JSON object"},
      {"valor flag 1.5", {{"valor", {{"is_valor_enable", 1.5}}}}, "Invalid integer: 1.5"},
      {"loginUser list", {{"loginUser", Json::array()}}, "\"loginUser\" is not a JSON object"},
      {"employees object", {{"employees", Json::object()}}, "\"employees\" is not a JSON array"},
      {"employee element number", {{"employees", Json::array({1})}}, "An employee is not a JSON object"},
      {"employee's own rating", {{"employees", Json::array({{{"res_review_starrating", 4.5}}})}}, "Invalid integer: 4.5"},
      {"not an object", Json::array(), "The account record is not a JSON object"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      UserModel::fromJson(c.reply);
      // Reached when fromJson did not throw. ADD_FAILURE records the failure without leaving the
      // test, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const FormatException& e) {
      // An exception of another type is not caught here; it would leave the loop and fail the test
      // at that row.
      EXPECT_EQ(e.message(), c.error);
    }
  }
}

// Fixes the order of the written keys and the JSON kind of the values, with a reply that supplies
// its keys in a different order and leaves many out.
TEST(UserModelReadingTest, WritesEveryKeyInItsOrderWithItsKind) {
  const Json reply = {{"userid", "12"}, {"token", "tok"}, {"tax", 6}, {"tax_label", "VAT"},
                      {"res_review_starrating", "3"}, {"permissions", {{"orders", {{"view", 1}}}}},
                      {"loginUser", {{"userid", "40"}, {"username", "Ana"}}}};
  const Json written = UserModel::fromJson(reply).toEncodable();
  std::vector<std::string> keys;
  // Walking an ordered_json yields keys in insertion order, so this list records the order in
  // which toEncodable writes them. A sorted JSON type would hide that order.
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  const std::vector<std::string> expected = {
      "userid", "type", "useraddress", "token", "useremail", "userphone", "logo", "username",
      "res_review_starrating", "res_sales_volume_starrating", "res_complete_orders_starrating", "tax", "tax_label",
      "valor", "service_fee", "service_fee_type", "tip_ask_in_person", "tip_ask_on_terminal", "ebt_enabled",
      "cash_discount", "terminal_cash_discount", "cash_discount_percentage", "cash_discount_markup_prices",
      "userstate", "usercity", "userzip", "passcode", "employees", "loginUser", "permissions"};
  // Comparing whole vectors catches a missing, an extra and a misplaced key alike. permissions
  // comes last and is present because this reply supplies it.
  EXPECT_EQ(keys, expected);
  // The reply held the text "3", and the record must write a number, not a string.
  EXPECT_TRUE(written["res_review_starrating"].is_number_integer());
  // The reply held the integer 6; it must come out as a float, 6.0.
  EXPECT_TRUE(written["tax"].is_number_float());
  EXPECT_EQ(written["loginUser"]["userid"], "40");
  // The nested login user is written as a full record with its own defaults, so employees appears
  // although the reply gave none.
  EXPECT_EQ(written["loginUser"]["employees"], Json::array());
  // The outer account's permissions are not copied into the nested user.
  EXPECT_FALSE(written["loginUser"].contains("permissions"));
  // Compact text, the whole record.
  EXPECT_EQ(UserModel::fromJson(Json{{"userid", "1"}, {"tax", 8}}).toText(),
            R"({"userid":"1","type":"null","useraddress":"null","token":"null","useremail":"","userphone":"",)"
            R"("logo":"null","username":"null","res_review_starrating":0,"res_sales_volume_starrating":0,)"
            R"("res_complete_orders_starrating":0,"tax":8.0,"tax_label":"","valor":null,"service_fee":0.0,)"
            R"("service_fee_type":"percentage","tip_ask_in_person":"0","tip_ask_on_terminal":"1","ebt_enabled":"0",)"
            R"("cash_discount":"0","terminal_cash_discount":"0","cash_discount_percentage":0.0,)"
            R"("cash_discount_markup_prices":"0","userstate":"","usercity":"","userzip":"","passcode":null,)"
            R"("employees":[],"loginUser":null})");
}

// This text carries the type name as a prefix, unlike the bare "percentage" or "fixed" written to
// JSON, so the two forms are not interchangeable.
TEST(UserModelReadingTest, ServiceFeeTypeText) {
  EXPECT_EQ(serviceFeeTypeText(ServiceFeeType::percentage), "ServiceFeeType.percentage");
  EXPECT_EQ(serviceFeeTypeText(ServiceFeeType::fixed), "ServiceFeeType.fixed");
}

// Covers the three places a passcode can sit: the account, its employees and the login user. The
// inputs also vary in shape, with " 2468 " padded by spaces and 1357 given as a number, and both
// must match their plain text afterwards.
TEST(UserModelPasscodeTest, ClearPasscodesBecomeDigestsEverywhere) {
  const Json reply = {{"userid", "1"}, {"passcode", " 2468 "},
                      {"employees", Json::array({{{"userid", "2"}, {"passcode", 1357}}, {{"userid", "3"}}})},
                      {"loginUser", {{"userid", "2"}, {"passcode", "1357"}}}};
  const UserModel user = UserModel::fromJson(reply);
  // The optional is tested before it is dereferenced, and the test stops here if there is no
  // digest to match against.
  ASSERT_TRUE(user.passcode && PasscodeDigest::isDigest(*user.passcode));
  EXPECT_TRUE(PasscodeDigest::matches("2468", user.passcode));
  EXPECT_TRUE(PasscodeDigest::matches("2468 ", user.passcode));
  EXPECT_FALSE(PasscodeDigest::matches("248", user.passcode));
  // Stops the test before the indexing below could run past the end of a shorter list.
  ASSERT_EQ(user.employees.size(), 2u);
  EXPECT_TRUE(PasscodeDigest::matches("1357", user.employees[0].passcode));
  // An employee sent without a passcode keeps an empty optional; no digest is made up for it.
  EXPECT_FALSE(user.employees[1].passcode.has_value());
  EXPECT_FALSE(user.employees[1].hasPasscode());
  ASSERT_TRUE(user.loginUser);
  EXPECT_TRUE(PasscodeDigest::matches("1357", user.loginUser->passcode));
  EXPECT_TRUE(user.hasPasscode());

  // The text includes the employees and the login user, so one search covers every nested passcode
  // as well.
  const QString text = user.toText();
  for (const char* clear : {"2468", "1357"}) EXPECT_FALSE(text.contains(clear)) << clear;
  // A passcode stored as a digest does not count as a secret, while the same field in clear text
  // does, as the next check on the raw reply shows.
  EXPECT_FALSE(UserModel::holdsSecrets(user.toEncodable()));
  EXPECT_TRUE(UserModel::holdsSecrets(reply));
  // Read again, the digests stay as they are.
  EXPECT_EQ(UserModel::fromJson(Json::parse(text.toStdString())).toText(), text);
}

// Reading a record that still holds clear values is enough to convert it: passcodes become
// digests, while the valor pin and key are dropped instead of being digested.
TEST(UserModelPasscodeTest, EarlierSessionWithClearSecretsReadsAndIsWrittenClean) {
  const Json legacy = {{"userid", "1"}, {"token", "t"}, {"passcode", "5555"},
                       {"valor", {{"is_valor_enable", 1}, {"valor_pin", "1234"}, {"valor_key", "abcd"}}},
                       {"employees", Json::array({{{"userid", "2"}, {"passcode", "6666"}}})}};
  EXPECT_TRUE(UserModel::holdsSecrets(legacy));
  // The valor key alone is enough, without any passcode in the record.
  EXPECT_TRUE(UserModel::holdsSecrets(Json{{"valor", {{"valor_key", "k"}}}}));
  EXPECT_FALSE(UserModel::holdsSecrets(Json{{"passcode", ""}, {"valor", {{"valor_pin", ""}}}}));
  // Goes through the background reader, which must apply the same conversion as fromJson.
  const UserModel user = waitTask(UserModel::fromJsonInBackground(legacy));
  const Json written = user.toEncodable();
  EXPECT_EQ(written["valor"]["valor_pin"], "");
  EXPECT_EQ(written["valor"]["valor_key"], "");
  EXPECT_TRUE(PasscodeDigest::matches("5555", user.passcode));
  EXPECT_TRUE(PasscodeDigest::matches("6666", user.employees[0].passcode));
  EXPECT_FALSE(UserModel::holdsSecrets(written));
}

// The text "x" is no valid tax, so the reading fails inside the task. The error has to come out of
// waitTask as the same exception type, or callers that catch FormatException would miss it.
TEST(UserModelPasscodeTest, BackgroundReadingHandsBackItsError) {
  EXPECT_THROW(waitTask(UserModel::fromJsonInBackground(Json{{"tax", "x"}})), FormatException);
}

// Spaces and tabs around a passcode are ignored both when digesting and when matching. Two digests
// of one passcode differ, so code must compare through matches and not by comparing digest
// strings.
TEST(PasscodeDigestTest, FormAndMatching) {
  const QString a = PasscodeDigest::digest("1234");
  const QString b = PasscodeDigest::digest(" 1234\t");
  EXPECT_TRUE(a.startsWith(PasscodeDigest::tag));
  EXPECT_NE(a, b);  // a fresh salt each time
  EXPECT_TRUE(PasscodeDigest::isDigest(a));
  // b was made from " 1234\t", so this match depends on the trimming done while digesting; the
  // next one depends on trimming the typed passcode.
  EXPECT_TRUE(PasscodeDigest::matches("1234", b));
  EXPECT_TRUE(PasscodeDigest::matches(" 1234", a));
  EXPECT_FALSE(PasscodeDigest::matches("12345", a));
  EXPECT_FALSE(PasscodeDigest::matches("", a));
  // The form is checked as a whole, not just its start: a real digest one character too short or
  // one too long is refused.
  for (const QString& notDigest : {QString("1234"), QString(""), QString("qmpd1$"), a.left(a.size() - 1), a + "A"})
    EXPECT_FALSE(PasscodeDigest::isDigest(notDigest)) << notDigest.toStdString();
  // An account without a passcode matches nothing, so a caller can pass the optional field
  // straight in.
  EXPECT_FALSE(PasscodeDigest::matches("1234", std::nullopt));
  EXPECT_FALSE(PasscodeDigest::matches("1234", QString()));
  EXPECT_FALSE(PasscodeDigest::matches("1234", QString("1234")));  // clear text is never a match
  // The direct and background versions work on the same format: a digest made directly matches in
  // the background here, and one made in the background matches directly below.
  EXPECT_TRUE(waitTask(PasscodeDigest::matchesInBackground("1234", a)));
  const QString background = waitTask(PasscodeDigest::digestInBackground("77"));
  EXPECT_TRUE(PasscodeDigest::matches("77", background));
}

}  // namespace
