#pragma once
#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "support/closed_port.h"
#include "enviroment/enviroment.h"
#include "features/auth/models/user_model.h"
#include "services/big_storage.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/staff_routes.h"
#include "support/wait_task.h"

// The real file stores of the test home, a back office on 127.0.0.1 with the demo staff, and the
// endpoints pointing at it. Each test starts signed out with empty data-store caches.
class StaffFixture : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;

  void SetUp() override {
    ASSERT_TRUE(server.isListening());
    waitTask(QmStorage::init());
    waitTask(Storage().removeIdentifierStorage());
    pointAt(server.baseUrl());
    book = installStaffRoutes(server);
  }
  void TearDown() override {
    waitTask(Storage().removeIdentifierStorage());
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
  }

  static void pointAt(const QString& base) {
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
  }
  // An address where nothing listens.
  static QString unreachableBase() { return closedBackOfficeBase(); }

  // The owner's account, signed in, with the book's staff as the sign-in reply lists them.
  static Json ownerAccount(const Json& employees = Json::array()) {
    return Json{{"userid", "1001"}, {"token", "owner-token"}, {"username", "Green Fork"}, {"tax", "8.25"},
                {"employees", employees}};
  }
  static void signIn(const Json& account) {
    waitTask(Storage().saveIdentifierStorage(UserModel::fromJson(account).toText()));
  }
  static std::optional<UserModel> stored() { return Storage().getLoginUserSync<UserModel>(); }

  static std::optional<QString> data(const QString& key) { return QmStorage::data()->get(key); }
  static void setData(const QString& key, const QString& value) { waitTask(BigStorage().save(key, value)); }
  static Json dataJson(const QString& key) {
    const auto text = data(key);
    return text ? Json::parse(text->toStdString()) : Json();
  }
  // Every text the stores hold, and the data store's file as it is on disk.
  static QByteArray everythingStored() {
    QByteArray all;
    for (AtomicFileStore* store : {QmStorage::session(), QmStorage::data(), QmStorage::mirror()}) {
      if (!store) continue;
      for (const auto& [key, value] : store->entries()) all += key.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    QFile file(QmStorage::data()->mainFile());
    if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    return all;
  }

  FakeBackOffice server;
  std::shared_ptr<FakeStaffBook> book;
};
