#include "tables/migrations.h"

#include <initializer_list>
#include <mutex>

#include "tables/app_database.h"

namespace {

using tables::Migrator;
using tables::Session;
using tables::SqlValue;

std::mutex hookMutex;
AppMigrations::StatementHook statementHook;

void announce(const QString& sql) {
  AppMigrations::StatementHook hook;
  {
    std::lock_guard lock(hookMutex);
    hook = statementHook;
  }
  if (hook) hook(sql);
}

void exec(Session& s, const QString& sql, const std::vector<SqlValue>& args = {}) {
  announce(sql);
  s.execute(sql, args);
}

tables::ResultSet query(Session& s, const QString& sql, const std::vector<SqlValue>& args = {}) {
  announce(sql);
  return s.select(sql, args);
}

void createTablesIfMissing(Migrator& m, std::initializer_list<const tables::TableInfoBase*> tables) {
  for (const tables::TableInfoBase* table : tables) AppMigrations::_createTableIfMissing(m, *table);
}

// Each column with its declared definition, in the order given.
template <typename... Columns>
void addColumnsIfMissing(Migrator& m, const tables::TableInfoBase& table, const Columns&... columns) {
  (AppMigrations::_addColumnIfMissing(m, table, columns.definition()), ...);
}

void createAll(const AppDatabase& db, Session& s) {
  for (const tables::TableInfoBase* table : db.allSchemaEntities()) exec(s, table->createTableStatement());
}

// The first floor, only into an empty floor table: a step that runs again never adds a second.
void insertMainFloorIfEmpty(const AppDatabase& db, Session& s) {
  const FloorTableTable& floors = db.floorTable;
  const QString any = QStringLiteral("SELECT ") + tables::quoted(floors.id.name()) + QStringLiteral(" FROM ") +
                      floors.quotedTableName() + QStringLiteral(" LIMIT 1");
  if (!query(s, any).empty()) return;
  // Every other column takes its SQL default: sort order 0, no server id, both times now.
  exec(s,
       QStringLiteral("INSERT INTO ") + floors.quotedTableName() + QStringLiteral(" (") +
           tables::quoted(floors.name.name()) + QStringLiteral(") VALUES (?)"),
       {QStringLiteral("Main Floor")});
}

}  // namespace

void AppMigrations::setStatementHook(StatementHook hook) {
  std::lock_guard lock(hookMutex);
  statementHook = std::move(hook);
}

bool AppMigrations::_hasColumn(Session& session, const QString& tableName, const QString& columnName) {
  // Names come from declarations only.
  const tables::ResultSet rows = query(session, QStringLiteral("PRAGMA table_info(") + tableName + QLatin1Char(')'));
  for (const tables::ResultRow& row : rows) {
    const SqlValue* name = row.find(QStringLiteral("name"));
    QString text;
    if (name && tables::fromSql(*name, text) && text == columnName) return true;
  }
  return false;
}

void AppMigrations::_createTableIfMissing(Migrator& migrator, const tables::TableInfoBase& table) {
  const tables::ResultSet found =
      query(migrator.session(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"),
            {table.actualTableName()});
  if (found.empty()) exec(migrator.session(), table.createTableStatement());
}

void AppMigrations::_addColumnIfMissing(Migrator& migrator, const tables::TableInfoBase& table,
                                        const tables::ColumnSpec& column) {
  if (_hasColumn(migrator.session(), table.actualTableName(), column.sqlName)) return;
  exec(migrator.session(), QStringLiteral("ALTER TABLE ") + table.quotedTableName() + QStringLiteral(" ADD COLUMN ") +
                               column.definition() + QLatin1Char(';'));
}

void AppMigrations::onCreate(const AppDatabase& db, Migrator& migrator) {
  createAll(db, migrator.session());
  insertMainFloorIfEmpty(db, migrator.session());
}

void AppMigrations::onUpgrade(const AppDatabase& db, Migrator& m, int from, int /*to*/) {
  Session& s = m.session();
  const OrderTableTable& orders = db.orderTable;

  // The menu caches are rebuilt empty from the server whatever the stored version.
  const tables::TableInfoBase* const caches[] = {&db.productTable, &db.categoryTable};
  for (const tables::TableInfoBase* cache : caches) {
    exec(s, QStringLiteral("DROP TABLE IF EXISTS ") + cache->quotedTableName() + QLatin1Char(';'));
  }
  // The dropped caches and every table the file lacks come back with all their current
  // columns; tables that exist keep theirs until the steps below.
  createAll(db, s);

  if (from < 18) {
    // An added column cannot carry UNIQUE; the index keeps client ids apart instead.
    if (!_hasColumn(s, orders.actualTableName(), orders.clientOrderId.name())) {
      exec(s, QStringLiteral("ALTER TABLE order_table ADD COLUMN client_order_id TEXT NULL"));
    }
    exec(s, QStringLiteral(
                "CREATE UNIQUE INDEX IF NOT EXISTS ux_order_table_client_order_id ON order_table (client_order_id)"));
    addColumnsIfMissing(m, orders, orders.syncStatus, orders.retryCount, orders.lastError, orders.serverOrderId,
                        orders.payloadJson, orders.paymentType);
    // Orders taken before the outbox existed must never be sent.
    exec(s, QStringLiteral("UPDATE order_table SET sync_status = 'synced'"));
  }
  if (from < 20) addColumnsIfMissing(m, orders, orders.orderStatus);
  if (from < 23) addColumnsIfMissing(m, orders, orders.payStatus, orders.tableNo);
  if (from < 25) {
    addColumnsIfMissing(m, orders, orders.tipAmount, orders.tipMethod, orders.staffId, orders.staffName,
                        orders.tipStaffId, orders.tipStaffName, orders.tillSessionId);
  }
  if (from < 26) {
    addColumnsIfMissing(m, orders, orders.subtotal, orders.total, orders.tax, orders.serviceFee, orders.paid,
                        orders.change, orders.discountPercent, orders.lastSyncAt);
  }
  if (from < 27) createTablesIfMissing(m, {&db.timePunchTable, &db.staffShiftTable});
  if (from < 28) createTablesIfMissing(m, {&db.photoTable, &db.photoFolderTable});
  if (from < 29) {
    createTablesIfMissing(m, {&db.floorTable, &db.restaurantTable, &db.reservationTable});
    addColumnsIfMissing(m, db.diningTableTable, db.diningTableTable.tableId);
  }
  if (from < 30) addColumnsIfMissing(m, orders, orders.orderNumber);
  if (from < 31) addColumnsIfMissing(m, db.productTable, db.productTable.showPrice);
  if (from < 32) {
    createTablesIfMissing(m, {&db.scheduledShiftTable});
    addColumnsIfMissing(m, db.staffShiftTable, db.staffShiftTable.scheduledShiftId);
  }
  if (from < 35) {
    addColumnsIfMissing(m, orders, orders.mayBeOnServer);
    // Whether an earlier post reached the server is not known: any row ever posted may be there.
    exec(s, QStringLiteral("UPDATE order_table SET may_be_on_server = 1 WHERE sync_status <> 'pending' OR retry_count > 0"));
  }

  insertMainFloorIfEmpty(db, s);
}

void AppMigrations::beforeOpen(Session& session) {
  // Enforces the schema's references on this connection.
  exec(session, QStringLiteral("PRAGMA foreign_keys = ON"));
}
