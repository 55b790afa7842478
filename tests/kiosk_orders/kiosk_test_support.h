/*
 * Gives the kiosk order tests a fake audio plugin that answers in-process, and a base fixture that
 * wires the program to fake servers, a fake clock and a signed-in account. SetUp points the server
 * address and the loaded configuration at the fakes before it signs in and installs the clock.
 * Derived fixtures run it before their own set-up and run TearDown after their own clean-up,
 * because the storage, configuration, session and clock it changes are process-wide and must be
 * put back for the next test.
 */
#pragma once
#include <QCborMap>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/method_channel.h"
#include "enviroment/enviroment.h"
#include "qm_method_codec.h"
#include "services/qm_storage.h"
#include "services/session_identifier.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/fake_pusher_server.h"
#include "support/fake_back_office/incoming_order_routes.h"
#include "support/wait_task.h"
#include "tables/app_database.h"
#include "tables/db_test_support.h"

// Plays the audio plugin inside the process and counts what the module asks of it.
class FakeAudio {
 public:
  FakeAudio() {
    messenger.setPlatformHandler(QStringLiteral("quillmart/audio"), [this](const QByteArray& message, BinaryMessenger::Reply respond) {
      const auto call = qm::codec::decodeMethodCall(message);
      calls << call->method;
      // The asset is noted before the failure check, so a play answered with an error still shows
      // in both lists.
      if (call->method == QStringLiteral("play")) assets << call->args.toMap().value(QStringLiteral("asset")).toString();
      if (failPlay && call->method == QStringLiteral("play")) {
        respond(qm::codec::encodeError(QStringLiteral("asset_not_found"), QStringLiteral("No sound asset"), {}));
        return;
      }
      respond(qm::codec::encodeSuccess({}));
    });
  }
  int count(const QString& method) const { return int(calls.count(method)); }
  int plays() const { return count(QStringLiteral("play")); }
  InProcessMessenger messenger;
  QStringList calls;
  QStringList assets;
  bool failPlay = false;
};

// The back-office fake with its incoming-order book, a Pusher broadcaster, a configuration file
// pointing the program at both, a signed-in account of restaurant 42 and a fake clock.
class KioskFixture : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;

  void SetUp() override {
    ASSERT_TRUE(server.isListening());
    ASSERT_NE(pusher.port(), 0);
    waitTask(QmStorage::init());
    book = installIncomingOrderRoutes(server);
    book->appKey = pusher.appKey();
    const QString base = server.baseUrl();
    // The address is captured by value because the hook is global and must not depend on a local
    // of SetUp. Every other key reads as not stored.
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    writeConfig(QStringLiteral("REVERB_APP_KEY=") + pusher.appKey() + QStringLiteral("\nREVERB_PORT=") +
                QString::number(pusher.port()) + QLatin1Char('\n'));
    signIn(42, QStringLiteral("demo-token"));
    Clock::setInstance(&clock);
  }
  void TearDown() override {
    sessionIdentifier.clear();
    // The clock is a member of the fixture, so the global pointer to it has to go before the
    // fixture does.
    Clock::setInstance(nullptr);
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::setAssetFolder(QStringLiteral(":/assets/env"));
    Enviroment::reset();
    waitTask(Storage().removeIdentifierStorage());
    // Left behind, these choices could send a ticket of the next test to a printer of this one.
    for (const QString& key : {StorageKeys::notificationSound, StorageKeys::notificationSoundEnabled,
                               StorageKeys::selectedPrinter, StorageKeys::kitchenPrinter})
      waitTask(Storage().removeStorage(key));
  }

  // Replaces the ".env" file and loads it.
  void writeConfig(const QString& text) {
    QFile f(configDir.filePath(QStringLiteral(".env")));
    // Truncation drops the earlier text, so a key left out of the new one is really absent.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();
    Enviroment::setAssetFolder(configDir.path());
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
  }
  void signIn(qint64 restaurantId, const QString& token, const QString& username = QStringLiteral("Front Till")) {
    const Json user = {{"userid", QString::number(restaurantId).toStdString()},
                       {"token", token.toStdString()},
                       {"username", username.toStdString()}};
    // The account goes to storage and to the in-memory session alike; signOut clears both.
    waitTask(Storage().saveIdentifierStorage(QString::fromStdString(user.dump())));
    sessionIdentifier = QString::fromStdString(user.dump());
  }
  void signOut() {
    waitTask(SecureStorage().deleteKey(QmStorage::sessionKey));
    sessionIdentifier.clear();
  }
  static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    // The limit is real time. The fake clock does not move meanwhile, so a timer on it needs an
    // advance first.
    return QTest::qWaitFor(condition, timeoutMs);
  }
  // Lets replies, coroutines and sockets run; the fake clock stays where it is.
  static void settle(int ms = 30) { QTest::qWait(ms); }

  QTemporaryDir configDir;
  FakeBackOffice server;
  FakePusherServer pusher;
  std::shared_ptr<FakeIncomingOrders> book;
  FakeClock clock;
};
