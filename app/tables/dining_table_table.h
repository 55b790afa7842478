#pragma once
#include <QCoroTask>
#include <memory>
#include <optional>
#include <vector>

#include "tables/database_connection.h"
#include "tables/table_layer.h"

// Open dine-in checks: a row exists exactly while its check is open.
// table_id holds a restaurant_table id without a foreign key.
#define QM_DINING_TABLE_TABLE_COLUMNS(X)                            \
  X(id, qint64, "id", col().autoIncrement())                        \
  X(tableNo, QString, "table_no", col().length(1, 60))              \
  X(cart, QString, "cart", col().length(1, 200000))                 \
  X(status, QString, "status", col().defaultsText("open"))          \
  X(tableId, std::optional<qint64>, "table_id", col())              \
  X(createdAt, QDateTime, "created_at", col().defaultNow())         \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(DiningTableTable, "dining_table_table", QM_DINING_TABLE_TABLE_COLUMNS)

class AppDatabase;

// The statements of table service on open checks. Failures the screen shows are
// CustomException with the text to show; integrity and SQLite failures pass through.
class DiningTableQueries {
 public:
  DiningTableQueries();  // on DbHelper's database
  explicit DiningTableQueries(AppDatabase& db) : db_(db) {}

  // Every check, most recently changed first.
  QCoro::Task<std::vector<DiningTableTableData>> allChecks() const;
  // allChecks whose number contains the trimmed search text, ignoring case; an empty text keeps all.
  QCoro::Task<std::vector<DiningTableTableData>> search(QString text) const;
  static std::vector<DiningTableTableData> filterByNumber(std::vector<DiningTableTableData> rows, const QString& text);
  std::shared_ptr<tables::WatchedQuery<std::vector<DiningTableTableData>>> watchAllChecks() const;

  QCoro::Task<std::optional<DiningTableTableData>> checkById(qint64 id) const;
  // Numbers are compared exactly ("5" and "5 " are two numbers).
  QCoro::Task<std::optional<DiningTableTableData>> checkByNumber(QString tableNo) const;

  // Inserts a check unless one with that number is open; answers the new id.
  QCoro::Task<qint64> openCheck(QString tableNo, QString cart, std::optional<qint64> tableId) const;
  QCoro::Task<int> writeCart(qint64 id, QString cart) const;
  QCoro::Task<int> renumber(qint64 id, QString tableNo) const;
  // Merges the checks into the one with the lowest id; none when fewer than two exist.
  QCoro::Task<std::optional<DiningTableTableData>> join(std::vector<qint64> ids) const;
  QCoro::Task<int> remove(qint64 id) const;

  QCoro::Task<std::vector<DiningTableTableData>> checksOnFloorTable(qint64 restaurantTableId) const;
  // Fails with the message the floor plan shows while a check sits at that table.
  QCoro::Task<void> ensureNoCheckOnFloorTable(qint64 restaurantTableId) const;

  static QString inUseMessage(const QString& tableNo);        // opening
  static QString renumberInUseMessage(const QString& tableNo);  // renumbering
  static QString openCheckOnTableMessage();

 private:
  AppDatabase& db_;
};
