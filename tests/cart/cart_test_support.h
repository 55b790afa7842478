/*
 * Gives the cart tests sample models and a fixture that swaps process-wide services for private
 * ones. SetUp installs a fake clock, an in-process messenger, emptied stores and a temporary log
 * directory, and signs an account in. The clock and messenger are installed as pointers to fixture
 * members, so TearDown must unhook them before the fixture is destroyed. Tests arrange their data
 * through the small helpers and then look at the stores, the key map or the log.
 */
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/method_channel.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/dailog_subcategory/repository/add_to_cart_repository.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/order/models/cart_item.h"
#include "qm_method_codec.h"
#include "services/app_log.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/wait_task.h"

using Json = nlohmann::ordered_json;

namespace cart_test {

// 2025-03-07 14:05:09 local time.
inline qint64 startMs() { return QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)).toMSecsSinceEpoch(); }
inline QString seconds() { return QString::number(startMs() / 1000); }

// Runs five passes so that work queued by one pass gets its turn in a later one. It does not wait
// for time to go by, so a timer that is not yet due stays pending.
inline void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The display name is built from name and count: "Lemon" with "1" gives "Lemon x 1". The parent id
// stays unset.
inline CartItemAddon addon(const char* id, const char* name, const char* price, const char* qty) {
  CartItemAddon a;
  a.addonName = QString::fromUtf8(name) + QStringLiteral(" x ") + QString::fromUtf8(qty);
  a.addonOriginalName = QString::fromUtf8(name);
  a.addonPrice = QString::fromUtf8(price);
  a.addonQty = QString::fromUtf8(qty);
  a.addonId = QString::fromUtf8(id);
  return a;
}

inline ProductSize size(const char* id, const char* name, double price) {
  ProductSize s;
  s.menuSliceId = QString::fromUtf8(id);
  s.menuSliceName = QString::fromUtf8(name);
  s.menuSlicePrice = price;
  s.menuSliceMenuid = QStringLiteral("12");
  return s;
}

// The category is fixed, and the rate equals the 8.875 of the account that SetUp signs in. Both
// price members get the same value.
inline ProductModel product(qint64 id, const QString& name, double price, bool taxable = true) {
  ProductModel p;
  p.id = id;
  p.maincateid = 3;
  p.maincatename = QStringLiteral("Drinks");
  p.menuName = name;
  p.menuPrice = price;
  p.showItemPrice = price;
  p.taxable = taxable;
  p.tax = 8.875;
  p.munePhoto = QStringLiteral("uploads\\menu\\tea.jpg");
  p.menuPhotoThumb = QStringLiteral("uploads\\thumbs\\tea.jpg");
  p.menuDescription = QStringLiteral("Hot");
  p.menuSplInstruction = QStringLiteral("yes");
  return p;
}

// A fresh data store and session store, a signed-in account with a tax rate, a fake clock, a log of
// its own, and an in-process secure key store that keeps what it is given.
class CartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Lets log writes still under way finish before the directory changes, so they do not end up
    // in this test's log.
    AppLogFile::waitForIdle();
    AppLogFile::resetForTesting();
    previousLogDir = AppLogFile::directory;
    // The callable captures the fixture, so it must not outlive it; TearDown puts the previous one
    // back.
    AppLogFile::directory = [this] { return dir.path(); };
    Clock::setInstance(&clock);
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::data()->clear();
    QmStorage::session()->clear();
    signIn(R"({"userid":"42","tax":8.875,"tax_label":"Tax"})");
    registerCartJson.clear();
    holdCartJson.clear();
    AddToCartRepository::resetLastAdd();
    BinaryMessenger::setInstance(&messenger);
    messenger.setPlatformHandler(QStringLiteral("quillmart/secure_storage"),
                                 [this](const QByteArray& bytes, BinaryMessenger::Reply respond) {
                                   const auto call = qm::codec::decodeMethodCall(bytes);
                                   // Looked at on each call, so a test can switch it midway. While
                                   // it is set, whatever method is called gets the error and
                                   // nothing is kept.
                                   if (secureFails) {
                                     respond(qm::codec::encodeError(QStringLiteral("storage_error"),
                                                                    QStringLiteral("The secure store could not be written.")));
                                     return;
                                   }
                                   // Writes are recorded in `secure`, a repeated key replacing its
                                   // value. Other methods get the same bare success and leave the
                                   // map alone.
                                   if (call && call->method == QLatin1String("write")) {
                                     const QCborMap args = call->args.toMap();
                                     secure[args.value(QStringLiteral("key")).toString()] =
                                         args.value(QStringLiteral("value")).toString();
                                   }
                                   respond(qm::codec::encodeSuccess());
                                 });
  }
  void TearDown() override {
    BinaryMessenger::setInstance(nullptr);
    Clock::setInstance(nullptr);
    QmStorage::resetForTesting();
    // Comes before the directory is put back, so that late lines still go to the temporary one.
    AppLogFile::waitForIdle();
    AppLogFile::directory = previousLogDir;
    AppLogFile::resetForTesting();
    registerCartJson.clear();
    holdCartJson.clear();
  }

  // A null account removes the identifier, which means nobody is signed in.
  static void signIn(const char* account) {
    if (account) QmStorage::session()->set(StorageKeys::identifier, QString::fromUtf8(account));
    else QmStorage::session()->remove(StorageKeys::identifier);
  }
  static std::optional<QString> stored(const QString& key) { return QmStorage::data()->get(key); }
  static void store(const QString& key, const QString& value) { QmStorage::data()->set(key, value); }
  // Waits for pending writes first, or the latest lines could be missing. A log that cannot be
  // opened reads as empty text.
  QString log() {
    AppLogFile::waitForIdle();
    QFile f(dir.filePath(AppLogFile::fileName));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir dir;
  FakeClock clock{startMs()};
  InProcessMessenger messenger;
  QMap<QString, QString> secure;
  bool secureFails = false;
  std::function<QString()> previousLogDir;
};

}  // namespace cart_test
