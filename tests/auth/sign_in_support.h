/*
 * Brings a test to the point where a sign-in can run: real file stores without a saved session,
 * store hooks that lead to them, and a local fake server whose configuration is loaded. The
 * constructor's order counts, since the demo account and the server address are in place before
 * the environment loads. The destructor resets the session, the environment and the hooks, which
 * outlive the fixture object.
 */
#pragma once
#include <QCoreApplication>
#include <QFile>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "features/auth/models/user_model.h"
#include "services/app_log.h"
#include "services/qm_storage.h"
#include "services/session_identifier.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/demo_account.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"

// The real file stores, the demo account on a local fake back office chosen as the server, and its
// configuration loaded.
class SignInFixture {
 public:
  SignInFixture() {
    waitTask(QmStorage::init());
    waitTask(Storage().removeIdentifierStorage());
    StoreHooks::readSync() = [](const QString& key) { return Storage().getStorageSync(key); };
    StoreHooks::save() = [](const QString& value, const QString& key) { Storage().saveStorage(value, key); };
    installDemoAccount(server);
    waitTask(Storage().saveStorage(server.baseUrl(), StorageKeys::serverUrl));
    Enviroment::reset();
    waitTask(Enviroment::loadEnv(server.baseUrl()));
  }
  ~SignInFixture() {
    waitTask(Storage().removeIdentifierStorage());
    sessionIdentifier.clear();
    Enviroment::reset();
    // The hooks stay behind as stubs: a later read finds nothing and a later save is dropped
    // instead of touching the files.
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    StoreHooks::save() = [](const QString&, const QString&) {};
  }

  // Signs the demo account in as sign-in would store it.
  UserModel storeDemoSession() {
    nlohmann::ordered_json reply = {{"userid", "1001"}, {"token", demo.token.toStdString()},
                                    {"username", "Demo Diner"}, {"useremail", demo.email.toStdString()},
                                    {"tax", "8.250"}, {"tax_label", "Sales Tax"}, {"passcode", "4321"}};
    const UserModel user = UserModel::fromJson(reply);
    waitTask(Storage().saveIdentifierStorage(user.toText()));
    return user;
  }
  // Dereferenced without a check, so a session must have been stored first.
  static UserModel stored() { return *Storage().getLoginUserSync<UserModel>(); }
  static QByteArray logBytes() {
    // Pending log writes finish before the read. A file that cannot be opened reads as empty
    // bytes.
    AppLogFile::waitForIdle();
    QFile file(AppLogFile::directory() + QLatin1Char('/') + AppLogFile::fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  FakeBackOffice server;
  DemoAccount demo;
};
