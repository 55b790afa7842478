/*
 * Redirects the process-wide state that catalog tests touch, and offers helpers to serve a menu,
 * cut the network and read back flags, log lines and requests. SetUp installs the hooks and
 * TearDown takes them out while the fixture still exists, because several of them hold a pointer
 * to it or to its members. Changes of endpoint all go through pointAt, so being offline is simply
 * another address.
 */
#pragma once
#include <QFile>
#include <QTest>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "features/photo_Library/service/photo_cache.h"
#include "features/product/bloc/product_bloc.h"
#include "menu_test_support.h"
#include "services/app_log.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/menu_routes.h"
#include "support/wait_task.h"
#include "services/sort_order_push.h"
#include "tables/setting_table.h"

// A real database file, the back-office fake serving a menu of our choosing, the program's
// endpoints pointing at it, a signed-in account, the photo cache and the app log in the test's
// folder, and the fake clock.
class MenuCatalogTest : public MenuDbTest {
 protected:
  void SetUp() override {
    MenuDbTest::SetUp();
    ASSERT_TRUE(server.isListening());
    // Waits before the directory changes, so lines still being written for an earlier test do not
    // land in this one's folder.
    AppLogFile::waitForIdle();
    AppLogFile::resetForTesting();
    previousLogDir = AppLogFile::directory;
    AppLogFile::directory = [this] { return dir.path(); };
    Clock::setInstance(&clock);
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::data()->clear();
    QmStorage::session()->clear();
    // Set after both stores are emptied, or the account would be wiped with them. Its userid and
    // token turn up in the requests that tests check.
    QmStorage::session()->set(StorageKeys::identifier, QStringLiteral(R"({"userid":"1001","token":"demo-token"})"));
    pointAt(server.baseUrl());
    PhotoCache::instance().setRootForTesting([this] { return dir.path(); });
    // The remembered product lists are static and would otherwise carry over from the test before.
    ProductBloc::forgetLastFetched();
  }
  void TearDown() override {
    drain(db->connection());
    PhotoCache::instance().setRootForTesting({});
    ProductBloc::forgetLastFetched();
    // The hook from pointAt would go on answering with this test's server address, so it is
    // replaced by one that finds no key.
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    QmStorage::resetForTesting();
    // The global pointer refers to a member, so it must go before the fixture does.
    Clock::setInstance(nullptr);
    AppLogFile::waitForIdle();
    AppLogFile::directory = previousLogDir;
    AppLogFile::resetForTesting();
    MenuDbTest::TearDown();
  }

  // Answers SERVER_URL with base and other keys with nothing, then resets and reloads Enviroment
  // so that the new address takes effect. The hook outlives this call and therefore holds its own
  // copy of base.
  void pointAt(const QString& base) {
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
  }
  // The endpoints point at a port where nothing listens.
  void goOffline() {
    // The inner block destroys the temporary server before its address is put to use.
    QString gone;
    {
      FakeBackOffice closed;
      gone = closed.baseUrl();
    }
    pointAt(gone);
  }
  void goOnline() { pointAt(server.baseUrl()); }

  // A menu of our own: categories {id, name, sortorder} and items {id, category, name, sortorder}.
  std::shared_ptr<FakeMenu> serve(std::vector<std::tuple<int, const char*, int>> categories,
                                  std::vector<std::tuple<int, int, const char*, int>> items) {
    auto menu = std::make_shared<FakeMenu>();
    for (const auto& [id, name, sort] : categories) {
      // Ids, positions and prices go out as text, so tests built on this menu also cover their
      // conversion.
      menu->categories.push_back({{"maincateid", std::to_string(id)},
                                  {"maincatename", name},
                                  {"parent_id", nullptr},
                                  {"sortorder", std::to_string(sort)}});
      menu->items.insert(QString::number(id), Json::array());
    }
    for (const auto& [id, category, name, sort] : items) {
      menu->items[QString::number(category)].push_back({{"id", std::to_string(id)},
                                                         {"maincateid", std::to_string(category)},
                                                         {"maincatename", "Cat"},
                                                         {"menu_name", name},
                                                         {"menu_price", "5.00"},
                                                         {"menu_photo", ""},
                                                         {"menu_photo_thumb", ""},
                                                         {"sortorder", std::to_string(sort)}});
    }
    // The routes answer from the returned object, so a test can edit it between two fetches.
    return installMenuRoutes(server, menu);
  }

  // nullopt means that the flag was never written, which differs from the "0" a finished push
  // leaves.
  std::optional<QString> flag(const QString& name) { return waitTask(SettingRows(*db).value(name)); }
  QString log() {
    AppLogFile::waitForIdle();
    QFile f(dir.filePath(AppLogFile::fileName));
    // A file that cannot be opened reads as an empty log.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  qsizetype posts(const char* path) const { return server.requestsTo(QString::fromUtf8(path)).size(); }

  FakeClock clock;
  FakeBackOffice server;
  std::function<QString()> previousLogDir;
};
