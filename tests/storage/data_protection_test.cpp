/*
 * Checks protection at rest, from the blob functions up to the two stores that use them. The key
 * comes from a file whose path is process-wide state: DataProtectionTest points it into a
 * temporary folder and clears it afterwards. The default-path test relies on that clearing, and
 * the SecureKeyStore tests run with the path left at its default. Blobs that cannot be read come
 * back as nullopt, while a failure to protect throws.
 */
#include "data_protection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "secure_key_store.h"
#include "services/app_folders.h"
#include "services/atomic_file_store.h"
#include "store_test_util.h"

using namespace StoreTest;

namespace {
class DataProtectionTest : public ::testing::Test {
 protected:
  QTemporaryDir keys;
  // The sub folder does not exist yet, so the first protect has to create it along with the key.
  void SetUp() override { DataProtection::setKeyFilePath(keys.filePath("sub/key")); }
  void TearDown() override { DataProtection::setKeyFilePath({}); }
};

TEST_F(DataProtectionTest, RoundTripsAndMakesAPrivateKeyOnFirstUse) {
  EXPECT_EQ(DataProtection::unprotect(QByteArray("QMDP1") + QByteArray(40, 'x')), std::nullopt);
  EXPECT_FALSE(QFile::exists(keys.filePath("sub/key")));  // reading makes no key
  const QByteArray plain = R"({"identifier-v2":"secret"})";
  const QByteArray a = DataProtection::protect(plain);
  const QByteArray b = DataProtection::protect(plain);
  EXPECT_TRUE(DataProtection::isProtected(a));
  EXPECT_NE(a, b);  // fresh nonce each time
  EXPECT_FALSE(a.contains("secret"));
  EXPECT_EQ(DataProtection::unprotect(a), plain);
  // An empty plaintext comes back as an empty value, which a caller can tell from the nullopt of a
  // failed read.
  EXPECT_EQ(DataProtection::unprotect(DataProtection::protect({})), QByteArray());
  const QFileInfo key(keys.filePath("sub/key"));
  EXPECT_EQ(key.size(), 32);
  EXPECT_EQ(key.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFileDevice::Permissions());
}

TEST_F(DataProtectionTest, DamagedOrForeignBlobsReadAsNothing) {
  const QByteArray good = DataProtection::protect("payload");
  QByteArray flipped = good;
  // XOR with 1 flips one bit, so the byte changes whatever its value was.
  flipped[flipped.size() - 20] = char(flipped[flipped.size() - 20] ^ 1);
  QByteArray badTag = good;
  badTag[badTag.size() - 1] = char(badTag[badTag.size() - 1] ^ 1);
  for (const QByteArray& blob : {flipped, badTag, good.left(good.size() - 1), good.left(10), QByteArray("{}")})
    EXPECT_EQ(DataProtection::unprotect(blob), std::nullopt);
  QTemporaryDir other;
  DataProtection::setKeyFilePath(other.filePath("key"));
  // The new path holds no key file and reading makes none, so even the intact blob cannot be
  // opened.
  EXPECT_EQ(DataProtection::unprotect(good), std::nullopt);
}

TEST_F(DataProtectionTest, DamagedKeyFileFailsProtectionAndTheSave) {
  QDir().mkpath(keys.filePath("sub"));
  writeFile(keys.filePath("sub/key"), "short");
  EXPECT_THROW(DataProtection::protect("x"), DataProtection::Error);
  QTemporaryDir folder;
  // Opening succeeds despite the five-byte key file; the failure comes at the first save, as the
  // store's StorageError.
  auto store = AtomicFileStore::open(folder.path(), "s", true);
  EXPECT_THROW(store->set("k", "v"), StorageError);
}

TEST(DataProtectionDefault, KeyLivesInTheUsersDataFolder) {
  const QString expected =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quillmart/.data_protection_key";
  EXPECT_EQ(DataProtection::keyFilePath(), expected);
}

class SecureKeyStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
};

TEST_F(SecureKeyStoreTest, KeepsValuesProtectedAcrossInstances) {
  SecureKeyStore store(folder.path());
  EXPECT_EQ(store.read("cart_exists"), std::nullopt);
  EXPECT_TRUE(store.remove("absent"));
  EXPECT_TRUE(store.write("cart_exists", R"([{"name":"Tea"}])"));
  EXPECT_TRUE(store.write("other", "2"));
  EXPECT_TRUE(store.write("cart_exists", "[]"));
  SecureKeyStore again(folder.path());
  EXPECT_EQ(again.read("cart_exists"), QString("[]"));
  EXPECT_TRUE(again.contains("other"));
  EXPECT_EQ(again.readAll(), (QMap<QString, QString>{{"cart_exists", "[]"}, {"other", "2"}}));
  const auto bytes = readFile(store.filePath());
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(DataProtection::isProtected(*bytes));
  EXPECT_FALSE(bytes->contains("cart_exists"));
  EXPECT_TRUE(again.remove("other"));
  // The removal was made through the other instance, so store cannot be answering from values it
  // kept earlier.
  EXPECT_FALSE(store.contains("other"));
  EXPECT_TRUE(store.removeAll());
  EXPECT_TRUE(store.readAll().isEmpty());
}

TEST_F(SecureKeyStoreTest, RecoversFromACutShortWriteAndFailsWithoutAFolder) {
  SecureKeyStore store(folder.path());
  ASSERT_TRUE(store.write("k", "v1"));
  ASSERT_TRUE(store.write("k", "v2"));
  // A crash between the two renames: no main file, the new copy in ".tmp".
  QFile::rename(store.filePath(), store.filePath() + ".tmp");
  // The main file is missing, so the value comes from ".tmp". This read must leave that file where
  // it is: had it been moved to the main path, the next read would give v2 again instead of the
  // backup's v1.
  EXPECT_EQ(store.read("k"), QString("v2"));
  QFile::remove(store.filePath() + ".tmp");
  EXPECT_EQ(store.read("k"), QString("v1"));  // the backup

  writeFile(folder.filePath("blocked"), "a file, not a folder");
  SecureKeyStore nowhere(folder.filePath("blocked/inner"));
  // The parent is a plain file, so the inner folder cannot be created; write reports that as false
  // instead of throwing.
  EXPECT_FALSE(nowhere.write("k", "v"));
  EXPECT_EQ(nowhere.read("k"), std::nullopt);
}

TEST(SecureKeyStoreDefault, UsesTheApplicationSupportFolder) {
  EXPECT_EQ(SecureKeyStore().filePath(), QDir(AppFolders::applicationSupportDir()).filePath("qm_secure_storage.json"));
}
}  // namespace
