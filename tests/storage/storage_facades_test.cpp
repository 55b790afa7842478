/*
 * Exercises Storage and BigStorage, the two front ends that read and write the QmStorage stores.
 * Storage takes the value before the key and sends the session identifier to the session store and
 * its mirror; BigStorage takes the key first and keeps its values, the cart among them, in the
 * data store. The fixture runs init() before each test, and the assertions compare what a front
 * end returns with what the stores or their files hold. Line and Account are the types that the
 * template methods encode or build.
 */
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>

#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/big_storage.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "store_test_util.h"

using namespace StoreTest;

namespace {
// A cart line as the cart feature encodes it.
struct Line {
  QString name;
  int qty = 0;
  // The ordered JSON type keeps name before qty, so the stored cart can be compared as exact text.
  nlohmann::ordered_json toEncodable() const { return {{"name", name.toStdString()}, {"qty", qty}}; }
  // at() throws on a missing field and get() on a wrong type; the malformed-cart test relies on
  // this.
  static Line fromJson(const nlohmann::ordered_json& j) {
    return {QString::fromStdString(j.at("name").get<std::string>()), j.at("qty").get<int>()};
  }
  // Needed to compare whole lists of lines after a round trip.
  bool operator==(const Line&) const = default;
};

// The signed-in account as the sign-in feature builds it.
struct Account {
  QString token;
  // A token that is not a string makes get() throw, which is how {"token":5} fails the account
  // read.
  static Account fromJson(const nlohmann::ordered_json& j) {
    return {QString::fromStdString(j.at("token").get<std::string>())};
  }
};

class StorageFacadeTest : public ::testing::Test {
 protected:
  Storage storage;
  BigStorage big;

  // The folders are emptied before init(), which would otherwise load the entries of the test
  // before.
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
  // These three dereference the static pointers, so they may be used only while the stores are
  // open. A test that resets QmStorage has to call init() again first.
  static AtomicFileStore& data() { return *QmStorage::data(); }
  static AtomicFileStore& session() { return *QmStorage::session(); }
  static AtomicFileStore& mirror() { return *QmStorage::mirror(); }
};

TEST_F(StorageFacadeTest, SaveStorageTakesTheValueFirst) {
  await(storage.saveStorage("1", "category_panel_pinned"));
  EXPECT_EQ(data().entries(), entries({{"category_panel_pinned", "1"}}));
  EXPECT_EQ(await(storage.getStorage("category_panel_pinned")), QString("1"));
  EXPECT_EQ(storage.getStorageSync("category_panel_pinned"), QString("1"));
  // The value is no key, so looking it up must find nothing.
  EXPECT_EQ(await(storage.getStorage("1")), std::nullopt);
}

// A QCoro task starts running when it is called, so the write is done on return if it comes before
// the first suspension. Moving it behind a co_await would break callers that drop the task.
TEST_F(StorageFacadeTest, WritesAreOnDiskWhenTheCallReturnsWithoutAwaiting) {
  storage.saveStorage("https://a.example", "SERVER_URL");  // not awaited
  EXPECT_EQ(readFile(data().mainFile()), QByteArray(R"({"SERVER_URL":"https://a.example"})"));
}

TEST_F(StorageFacadeTest, IdentifierGoesToTheSessionStoreAndItsMirror) {
  const QString identifier = R"({"token":"t-1","name":"Ann"})";
  // Not awaited on purpose: the synchronous read on the next line must already see the account.
  storage.saveIdentifierStorage(identifier);
  const auto account = storage.getLoginUserSync<Account>();  // at once, no waiting
  ASSERT_TRUE(account);
  EXPECT_EQ(account->token, "t-1");
  EXPECT_EQ(await(storage.getLoginUser<Account>())->token, "t-1");
  EXPECT_EQ(await(storage.getIdentifierStorage()), identifier);
  EXPECT_EQ(mirror().get("identifier-v2"), identifier);
  EXPECT_FALSE(data().contains("identifier-v2"));

  // The general remove call must treat this key specially and clear the mirror too, or the next
  // launch would restore the removed session from it.
  await(storage.removeStorage("identifier-v2"));
  EXPECT_FALSE(session().contains("identifier-v2"));
  EXPECT_FALSE(mirror().contains("identifier-v2"));
  EXPECT_EQ(storage.getLoginUserSync<Account>(), std::nullopt);
}

TEST_F(StorageFacadeTest, StoredIdentifierThatIsNoJsonObjectFailsTheAccountRead) {
  // The three values fail at different points: the first does not parse, the second is a list
  // without a token field, and the third has a token of the wrong type.
  for (const QString& bad : {QString("not json"), QString("[1]"), QString(R"({"token":5})")}) {
    SCOPED_TRACE(bad.toStdString());
    session().set("identifier-v2", bad);
    EXPECT_ANY_THROW(storage.getLoginUserSync<Account>());
    EXPECT_ANY_THROW(await(storage.getLoginUser<Account>()));
  }
}

TEST_F(StorageFacadeTest, SignOutKeepsOnlyThePrinterChoices) {
  storage.saveIdentifierStorage(R"({"token":"t"})");
  // Each key gets a value made from its own name, such as cart-value for cart. Of the thirteen
  // only the two printer keys may survive.
  for (const char* key : {"SERVER_URL", "selected_printer", "kitchen_printer", "category_panel_pinned",
                          "PRODUCT_GRID_COLUMNS", "PHOTO_CATALOG_VERSION", "pos_device_id",
                          "notification_sound_enabled", "notification_sound", "cart", "discountPercent",
                          "staff_passcodes", "staff_identities"})
    storage.saveStorage(QString(key) + "-value", key);
  await(storage.removeIdentifierStorage());
  EXPECT_EQ(data().entries(),
            entries({{"selected_printer", "selected_printer-value"}, {"kitchen_printer", "kitchen_printer-value"}}));
  EXPECT_TRUE(session().entries().empty());
  EXPECT_TRUE(mirror().entries().empty());
  EXPECT_EQ(await(storage.getIdentifierStorage()), std::nullopt);
}

// Clearing works on the data store alone, so the user stays signed in.
TEST_F(StorageFacadeTest, BigStorageClearKeepsThePrinterChoicesAndLeavesTheSession) {
  storage.saveIdentifierStorage("{}");
  await(big.save("cart", "[]"));
  await(big.save("kitchen_printer", "k"));
  await(big.clear());
  EXPECT_EQ(data().entries(), entries({{"kitchen_printer", "k"}}));
  EXPECT_TRUE(session().contains("identifier-v2"));
}

// A double keeps a decimal part even when it is whole, so 10.0 is stored as "10.0", while the int
// 3 becomes "3" and true becomes "true".
TEST_F(StorageFacadeTest, BigStorageSavesKeyFirstAndNumbersAsText) {
  await(big.save("discountPercent", 10.0));
  EXPECT_EQ(await(big.query("discountPercent")), QString("10.0"));
  await(big.save("staff_passcodes", R"({"1234":"7"})"));
  EXPECT_EQ(data().get("staff_passcodes"), QString(R"({"1234":"7"})"));

  const std::vector<std::pair<double, QString>> numbers = {
      {10.0, "10.0"}, {0.0, "0.0"}, {12.5, "12.5"}, {0.1, "0.1"}, {-3.0, "-3.0"}, {33.333, "33.333"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(BigStorage::textForm(value), text) << value;
  await(big.save("count", 3));
  await(big.save("flag", true));
  EXPECT_EQ(data().get("count"), QString("3"));
  EXPECT_EQ(data().get("flag"), QString("true"));
}

TEST_F(StorageFacadeTest, CartRoundTripsAndEmptyCartIsAnEmptyList) {
  // A cart that was never saved reads as an empty list, not as an error.
  EXPECT_TRUE(await(big.getCart<Line>()).isEmpty());
  const QList<Line> lines = {{"Tea", 2}, {"Cake", 1}};
  await(big.saveCart(lines));
  EXPECT_EQ(data().get("cart"), QString(R"([{"name":"Tea","qty":2},{"name":"Cake","qty":1}])"));
  EXPECT_EQ(await(big.getCart<Line>()), lines);
  await(big.emptyCart());
  // Emptying writes an empty list under the key instead of removing the key.
  EXPECT_EQ(data().get("cart"), QString("[]"));
  EXPECT_TRUE(await(big.getCart<Line>()).isEmpty());
}

TEST_F(StorageFacadeTest, MalformedCartFailsTheRead) {
  // In turn: an object where a list is expected, text that does not parse, and a line without its
  // qty.
  for (const char* bad : {R"({"name":"Tea"})", "not json", R"([{"name":"Tea"}])"}) {
    SCOPED_TRACE(bad);
    data().set("cart", bad);
    EXPECT_ANY_THROW(await(big.getCart<Line>()));
  }
}

TEST_F(StorageFacadeTest, FailuresBeforeInitAndFailedSaves) {
  QmStorage::resetForTesting();
  // Before init() the asynchronous read answers with nothing, while the synchronous read, the save
  // and the BigStorage query throw.
  EXPECT_EQ(await(storage.getStorage("SERVER_URL")), std::nullopt);
  EXPECT_THROW(storage.getStorageSync("SERVER_URL"), StorageError);
  EXPECT_THROW(await(storage.saveStorage("v", "SERVER_URL")), StorageError);
  EXPECT_THROW(await(big.query("cart")), StorageError);

  await(QmStorage::init());
  await(storage.saveStorage("u", "SERVER_URL"));
  // A directory at the temporary file's path makes the next save fail, because it cannot be opened
  // for writing as a file.
  ASSERT_TRUE(QDir().mkpath(data().temporaryFile()));
  EXPECT_THROW(await(storage.saveStorage("v", "SERVER_URL")), StorageError);
  // memory stays with the disk: the value a restart would read
  EXPECT_EQ(await(storage.getStorage("SERVER_URL")), QString("u"));
  QDir().rmdir(data().temporaryFile());
  // Reads the file afresh, past the open store, to show that the failed save left disk and memory
  // equal.
  const auto onDisk = AtomicFileStore::readFile(data().mainFile(), data().isProtected());
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(*onDisk, data().entries());
}
}  // namespace
