/*
 * Gives each time clock test its own database file, fake clock and local server. SetUp installs
 * the clock before opening the database, and TearDown closes the database before removing the
 * clock. Tests may call close() and open() themselves to reopen the same file.
 */
#pragma once
#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "services/api_provider.h"
#include "services/qm_storage.h"
#include "services/server_clock.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"
#include "support/zone_scope.h"
#include "tables/app_database.h"

using Json = nlohmann::ordered_json;


using Reply = FakeBackOffice::Reply;

// A fresh database file, a fake clock and a back office on 127.0.0.1.
class TimeTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.isListening());
    Clock::setInstance(&clock);
    ServerClock::instance().resetForTest();
    if (!QmStorage::initialised()) waitTask(QmStorage::init());
    path = dir.filePath(QStringLiteral("time.sqlite"));
    open();
  }
  void TearDown() override {
    close();
    ServerClock::instance().resetForTest();
    // The global pointer must not outlive the clock member of this fixture.
    Clock::setInstance(nullptr);
  }
  void open() { db = std::make_unique<AppDatabase>(AppDatabase::openConnection(path)); }
  void close() {
    // Lets TearDown run after a test that has already closed the database.
    if (!db) return;
    try {
      // Waits for an empty job on the connection first; a failure is ignored so that db is
      // released regardless.
      waitTask(db->connection()->run<void>([](tables::Session&) {}));
    } catch (...) {
    }
    db.reset();
  }
  QDateTime utc(int h, int m, int s = 0, QDate day = QDate(2025, 3, 7)) const {
    return QDateTime(day, QTime(h, m, s), QTimeZone::utc());
  }

  QTemporaryDir dir;
  QString path;
  FakeClock clock{QDateTime(QDate(2025, 3, 7), QTime(18, 0), QTimeZone::utc()).toMSecsSinceEpoch()};
  FakeBackOffice server;
  ApiProvider api;
  std::unique_ptr<AppDatabase> db;
};
