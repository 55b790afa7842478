/*
 * Gives each test its own SQLite file and closes it again in an order that leaves no database work
 * pending. Tests derive from the fixture or alias it, add rows through its helper and read them
 * back through await.
 */
#pragma once
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tables/app_database.h"
#include "tables/db_test_support.h"

using Json = nlohmann::ordered_json;

// A fresh database file in a temporary folder.
class MenuDbTest : public ::testing::Test {
 protected:
  // A failed assertion returns from here at once, leaving the database pointer null.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("menu.sqlite"));
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(path));
  }
  // Queued work is finished before the database goes. The check covers a setup that stopped early.
  void TearDown() override {
    if (db) drain(db->connection());
    db.reset();
  }

  // A product row as the editor or a refresh would leave it.
  qint64 addProduct(qint64 id, qint64 category, const QString& name, qint64 sortorder = 0,
                    std::optional<QString> code = std::nullopt) {
    return await(db->into(db->productTable)
                     .insert(ProductTableCompanion::insert({.id = id,
                                                            .maincateid = category,
                                                            .maincatename = QStringLiteral("Cat %1").arg(category),
                                                            .menuName = name,
                                                            .sortorder = sortorder,
                                                            .menuCode = code})));
  }

  // Sorted by id, so a test can compare the list directly whatever the insertion order.
  std::vector<qint64> productIds() {
    std::vector<qint64> ids;
    for (const auto& row : await(db->select(db->productTable).orderBy({db->productTable.id.asc()}).get())) ids.push_back(row.id);
    return ids;
  }

  // Declared before the database and so destroyed after it: the folder is deleted once the file is
  // no longer open.
  QTemporaryDir dir;
  QString path;
  std::unique_ptr<AppDatabase> db;
};
