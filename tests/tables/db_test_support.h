#pragma once
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tables/app_database.h"

// A table with the kinds the floor tables lack: a boolean and a JSON map.
#define QM_TEST_FLAG_TABLE_COLUMNS(X)                                    \
  X(id, qint64, "id", col().autoIncrement())                             \
  X(name, QString, "name", col().length(1, 20).unique())                 \
  X(isActive, bool, "is_active", col().defaults("1"))                    \
  X(configs, tables::JsonMap, "configs", col().maxLength(100000).defaultsText("{}")) \
  X(parentId, std::optional<qint64>, "parent_id", col().references("test_flag_table", "id"))

QM_DECLARE_TABLE(TestFlagTable, "test_flag_table", QM_TEST_FLAG_TABLE_COLUMNS)

// Waits in a nested event loop; unlike QCoro::waitFor it hands a thrown error back.
template <typename T>
T await(QCoro::Task<T>&& task) {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  auto wrapper = [&]() -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        result = true;
      } else {
        result = co_await task;
      }
    } catch (...) {
      error = std::current_exception();
    }
  };
  QCoro::waitFor(wrapper());
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Lets every job queued so far finish and their results reach the event loop.
inline void drain(tables::DatabaseConnection* c) {
  try {
    await(c->run<void>([](tables::Session&) {}));
  } catch (...) {
  }
  QCoreApplication::processEvents();
}

// A fresh database file in a temporary folder, with the test table beside the app's tables.
class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("test.sqlite"));
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(path));
    flags = TestFlagTableTable(db.get());
    await(db->customStatement(flags.createTableStatement()));
    // A new file holds its first floor; these tests start from empty tables.
    await(db->customStatement(QStringLiteral("DELETE FROM floor_table")));
  }
  void TearDown() override {
    if (db) drain(db->connection());
    db.reset();
  }

  QTemporaryDir dir;
  QString path;
  std::unique_ptr<AppDatabase> db;
  TestFlagTableTable flags;
};
