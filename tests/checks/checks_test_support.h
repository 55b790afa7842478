#pragma once
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"
#include "tables/db_test_support.h"

// A fresh database file in a temporary folder and a fake clock for "now".
class ChecksFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir.filePath(QStringLiteral("checks.sqlite"))));
    Clock::setInstance(&clock);
  }
  void TearDown() override {
    if (db) drain(db->connection());
    db.reset();
    Clock::setInstance(nullptr);
  }

  // The message of the CustomException `task` fails with; empty when it does not fail so.
  template <typename T>
  QString failure(QCoro::Task<T>&& task) {
    try {
      await(std::move(task));
    } catch (const CustomException& e) {
      return e.message();
    }
    return {};
  }

  qint64 scalar(const QString& sql, std::vector<tables::SqlValue> args = {}) {
    const auto rows = await(db->customSelect(sql, std::move(args)));
    qint64 n = -1;
    if (!rows.empty()) tables::fromSql(rows.front().at(0), n);
    return n;
  }

  QTemporaryDir dir;
  FakeClock clock;
  std::unique_ptr<AppDatabase> db;
};
