#pragma once
#include <QCoroTask>
#include <memory>
#include <optional>
#include <vector>

#include "tables/app_database.h"

// The open dine-in checks (dining_table_table). A check's fired rounds and split live in two
// settings rows under its id; they go whenever the check's row goes, so a later check with
// the same id never inherits them.
class DiningTableRepository {
 public:
  DiningTableRepository();  // on DbHelper's database
  static inline const QString kCardSaleOnTable =
      QStringLiteral("A card sale of one of these tables has no final status. Check its status first.");
  explicit DiningTableRepository(AppDatabase& db) : db_(db), queries_(db) {}

  // Every check, most recently updated first.
  QCoro::Task<std::vector<DiningTableTableData>> getTables() const;
  std::shared_ptr<tables::WatchedQuery<std::vector<DiningTableTableData>>> watchOpenChecks() const;
  // getTables whose number contains the trimmed query, ignoring case; a blank query keeps all.
  QCoro::Task<std::vector<DiningTableTableData>> searchTables(QString query) const;
  QCoro::Task<std::optional<DiningTableTableData>> getById(qint64 id) const;
  // Exact text match.
  QCoro::Task<std::optional<DiningTableTableData>> getByTableNo(QString tableNo) const;

  // Fails with "Table "<n>" is already in use. Pay or remove it first." when the number is open.
  QCoro::Task<void> openTable(QString tableNo, QString cart, std::optional<qint64> tableId) const;
  QCoro::Task<void> updateTableCart(qint64 id, QString cart) const;
  // Fails with "Table "<n>" is already in use." when another check has the number.
  QCoro::Task<void> changeTableNo(qint64 id, QString tableNo) const;
  // Deletes the check with its fired-round and split rows, in one transaction.
  QCoro::Task<void> removeTable(qint64 id) const;
  // Worker side, inside a running transaction: the same removal, and a new cart for the check.
  static void removeTableIn(AppDatabase& db, tables::Session& s, qint64 id);
  static void writeCartIn(AppDatabase& db, tables::Session& s, qint64 id, const QString& cart, const QDateTime& now);
  // Joins the checks into the one with the lowest id (numbers joined by " + ", carts appended
  // in id order); the absorbed checks go with their split rows, and what their rounds already
  // sent stays recorded on the kept check. None, and no change, with fewer than two checks.
  QCoro::Task<std::optional<DiningTableTableData>> joinTables(std::vector<qint64> ids) const;

 private:
  AppDatabase& db_;
  DiningTableQueries queries_;
};
