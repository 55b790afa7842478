/*
 * Gives a database test its own SQLite file and a clock it controls. A test may call close() and
 * then open() to reopen the same file, because the folder lives as long as the fixture while the
 * connection does not. sale() builds a row to insert.
 */
#pragma once
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "support/wait_task.h"
#include "tables/app_database.h"

// A fresh database file in a temporary folder and a fake clock.
class OrdersDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Clock::setInstance(&clock);
    open();
  }
  void TearDown() override {
    close();
    Clock::setInstance(nullptr);
  }
  void open() { db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir.filePath(QStringLiteral("orders.sqlite")))); }
  void close() {
    if (!db) return;
    // An empty job is run and waited for before the connection goes. Whatever it throws is
    // dropped, so that the reset below still happens.
    try {
      waitTask(db->connection()->run<void>([](tables::Session&) {}));
    } catch (...) {
    }
    QCoreApplication::processEvents();
    db.reset();
  }

  // A sale row as the checkout writes it, with a payload holding `client`.
  static OrderTableCompanion sale(const QString& payload = QStringLiteral(R"({"total":12.5})"), double total = 12.5) {
    return OrderTableCompanion{.order = QStringLiteral("[]"),
                               .payloadJson = std::optional<QString>(payload),
                               .paymentType = std::optional<QString>(QStringLiteral("cash")),
                               .subtotal = total,
                               .total = total,
                               .paid = total};
  }

  // Declared before the database so that it is destroyed after it: the folder outlives the open
  // file.
  QTemporaryDir dir;
  FakeClock clock;
  std::unique_ptr<AppDatabase> db;
};
