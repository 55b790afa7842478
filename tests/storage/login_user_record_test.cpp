// The signed-in account as its readers see it: parsed once per stored text, and every write to the
// session (sign-in, a profile refresh, a sign-out, another account signing in, a write straight to
// the store) seen by the very next read.
#include <gtest/gtest.h>

#include <QDir>

#include "features/auth/models/user_model.h"
#include "features/order/models/total_cart_model.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/money.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "store_test_util.h"

using namespace StoreTest;
using Json = nlohmann::ordered_json;

namespace {

// An account's settings as its readers take them.
struct Seen {
  QString userid;
  double taxRate = 0;
  QString taxLabel;
  bool cashDiscount = false;
  double cashDiscountPercentage = 0;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{user " << s.userid.toStdString() << ", tax " << s.taxRate << " " << s.taxLabel.toStdString()
            << ", cash price " << s.cashDiscount << " " << s.cashDiscountPercentage << "}";
}

// A builder that counts how often it is asked to build.
struct CountedAccount {
  static inline int built = 0;
  QString userid;
  static CountedAccount fromJson(const Json& j) {
    ++built;
    return {QString::fromStdString(j.at("userid").get<std::string>())};
  }
};

Json account(const char* id, double tax, const char* taxLabel, bool cashPrice, double percent) {
  return {{"userid", id},
          {"token", std::string("t-") + id},
          {"tax", tax},
          {"tax_label", taxLabel},
          {"cash_discount", cashPrice ? "1" : "0"},
          {"cash_discount_percentage", percent},
          {"employees", Json::array({Json{{"userid", "9"}, {"username", "Eve"}}})}};
}

QString text(const Json& j) { return QString::fromStdString(j.dump()); }

class LoginUserRecordTest : public ::testing::Test {
 protected:
  Storage storage;

  void SetUp() override {
    QmStorage::resetForTesting();
    for (const QString& folder : {AppFolders::documentsDir(), AppFolders::applicationSupportDir()}) {
      QDir d(folder);
      for (const QString& name : d.entryList(QDir::Files)) d.remove(name);
    }
    await(QmStorage::init());
  }
  void TearDown() override {
    AppLogFile::waitForIdle();
    QmStorage::resetForTesting();
  }

  // What the tax row, the sale's rate, the cash price and the account model read now.
  Seen seen() {
    Seen s;
    const auto user = storage.getLoginUserSync<UserModel>();
    s.userid = user ? user->userid : QString();
    s.taxRate = TotalCartModel::accountTaxRate();
    s.taxLabel = TaxLabel::current();
    const CashDiscountConfig cash = await(CashDiscountConfigRepository::load());
    s.cashDiscount = cash.cashDiscount;
    s.cashDiscountPercentage = cash.cashDiscountPercentage;
    return s;
  }
};

TEST_F(LoginUserRecordTest, EveryWriteIsSeenByTheNextRead) {
  const Json a42 = account("42", 10, "GST", true, 4);
  const Json a77 = account("77", 0, "", false, 0);
  Json refreshed = a42;
  refreshed["tax"] = 8.5;
  refreshed["tax_label"] = "VAT";
  refreshed["cash_discount_percentage"] = 3;

  const Seen signedOut{QString(), 0, "Tax", false, 0};
  const Seen as42{"42", 10, "GST", true, 4};
  const Seen as77{"77", 0, "Tax", false, 0};
  const Seen as42Refreshed{"42", 8.5, "VAT", true, 3};

  struct Step {
    const char* what;
    std::function<void(Storage&)> write;
    Seen expected;
  };
  const std::vector<Step> steps = {
      {"signed out", [](Storage&) {}, signedOut},
      {"sign-in to 42", [&](Storage& s) { s.saveIdentifierStorage(text(a42)); }, as42},
      {"profile refresh of 42", [&](Storage& s) { s.saveIdentifierStorage(text(refreshed)); }, as42Refreshed},
      {"sign-out", [](Storage& s) { s.removeIdentifierStorage(); }, signedOut},
      {"sign-in to 77", [&](Storage& s) { s.saveIdentifierStorage(text(a77)); }, as77},
      {"77 removed by key", [](Storage& s) { s.removeStorage(StorageKeys::identifier); }, signedOut},
      {"42 again", [&](Storage& s) { s.saveIdentifierStorage(text(a42)); }, as42},
      {"77 written straight to the store", [&](Storage&) { QmStorage::session()->set(QmStorage::sessionKey, text(a77)); },
       as77},
      {"42 again, the stores opened anew", [&](Storage& s) {
         s.saveIdentifierStorage(text(a42));
         QmStorage::resetForTesting();
         await(QmStorage::init());
       },
       as42},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write(storage);
    EXPECT_EQ(seen(), step.expected);
    EXPECT_EQ(seen(), step.expected);  // a second read from the kept record gives the same
  }
}

TEST_F(LoginUserRecordTest, TheStoredTextIsParsedAndBuiltOncePerWrite) {
  storage.saveIdentifierStorage(text(account("42", 10, "GST", true, 4)));
  const auto first = storage.loginUserRecord();
  ASSERT_TRUE(first);
  EXPECT_EQ(storage.loginUserRecord(), first);
  EXPECT_EQ(Storage().loginUserRecord(), first);  // one record whatever Storage reads it

  CountedAccount::built = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(storage.getLoginUserSync<CountedAccount>()->userid, "42");
  EXPECT_EQ(storage.loginUserModel<CountedAccount>(), storage.loginUserModel<CountedAccount>());
  EXPECT_EQ(CountedAccount::built, 1);

  // The same account written again with one setting changed is a new record.
  storage.saveIdentifierStorage(text(account("42", 8, "GST", true, 4)));
  const auto second = storage.loginUserRecord();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ((*second)["tax"], 8);
  EXPECT_EQ((*first)["tax"], 10);  // a reader still holding the old record keeps it whole
  EXPECT_EQ(storage.getLoginUserSync<CountedAccount>()->userid, "42");
  EXPECT_EQ(CountedAccount::built, 2);

  storage.removeIdentifierStorage();
  EXPECT_EQ(storage.loginUserRecord(), nullptr);
  EXPECT_EQ(storage.getLoginUserSync<CountedAccount>(), std::nullopt);
  EXPECT_EQ(storage.loginUserModel<CountedAccount>(), nullptr);
  EXPECT_EQ(storage.getLoginUserJsonSync(), std::nullopt);
}

TEST_F(LoginUserRecordTest, AStoredTextThatDoesNotReadFailsEveryRead) {
  storage.saveIdentifierStorage(text(account("42", 10, "GST", true, 4)));
  ASSERT_TRUE(storage.loginUserRecord());
  for (const QString& bad : {QString("not json"), QString("[1]")}) {
    SCOPED_TRACE(bad.toStdString());
    QmStorage::session()->set(QmStorage::sessionKey, bad);
    EXPECT_ANY_THROW(storage.loginUserRecord());
    EXPECT_ANY_THROW(storage.getLoginUserJsonSync());
    EXPECT_ANY_THROW(storage.getLoginUserSync<UserModel>());
  }
  // a record that parses but that the builder refuses fails each time, never the last good one
  storage.saveIdentifierStorage(R"({"userid":5})");
  EXPECT_ANY_THROW(storage.getLoginUserSync<CountedAccount>());
  EXPECT_ANY_THROW(storage.getLoginUserSync<CountedAccount>());
}

}  // namespace
