/*
 * Turns typed table declarations into SQL text with bound values for selects, inserts, updates,
 * deletes, joins and batches. A statement object gathers its parts on the caller; its
 * task-returning methods copy it into a job on the connection, while the overloads that take a
 * Session run at once on that session. Typed writes mark their table as touched after the SQL
 * succeeds, which is what watched queries depend on. Row checks come before the SQL, and in the
 * task form a failed check reaches the caller through the task. TableManager builds the same
 * statements from a filter, order and limit that it carries.
 */
#pragma once
// Statements over declared tables. Each statement runs as one job on the database worker
// (`co_await stmt.get()`), or synchronously inside a transaction job on the worker
// (`stmt.get(session)`). Every value is bound; identifiers come only from declarations.
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "tables/database_connection.h"
#include "tables/table_layer.h"

namespace tables {

// On a conflict Insert fails, InsertOrReplace removes the stored rows in the way and writes the
// new one, and InsertOrIgnore skips the row.
enum class InsertMode { Insert, InsertOrReplace, InsertOrIgnore };

class GeneratedDatabase;

namespace detail {


// Gives back a task that fails with the error, so a check that fails on the caller is seen at
// co_await, like a failure on the worker.
template <typename R>
QCoro::Task<R> rethrowing(std::exception_ptr error) {
  std::rethrow_exception(error);
  // Never reached, but a co_return is what makes this function a coroutine; without one the throw
  // would leave the call directly. The second branch requires R to be default-constructible.
  if constexpr (std::is_void_v<R>) {
    co_return;
  } else {
    co_return R{};
  }
}

// Wraps a value already known in a task, for calls that have no statement to run.
template <typename R>
QCoro::Task<R> ready(R value) {
  co_return value;
}

QString orderByClause(const std::vector<OrderTerm>& terms);
void appendArgs(std::vector<SqlValue>& to, const std::vector<SqlValue>& from);
[[noreturn]] void throwCount(int found);
// INSERT [OR ...] INTO "t" ("a", ...) VALUES (?, ...), built once per table, column set and mode.
QString insertSql(const TableInfoBase& table, const ColumnValues& values, InsertMode mode);
// The rowid of the stored row that an insert of `values` ran into: looked up by `first` (when
// given), then the primary key and the unique keys whose columns all have a value; 0 when none.
qint64 conflictingRowId(Session& s, const TableInfoBase& table, const ColumnValues& values,
                        const std::vector<const ColumnSpec*>& first);

}  // namespace detail

class Migrator;

// The steps of schema setup, each of which may be left empty: without onCreate the declared tables
// are created, and without the other two nothing runs in their place.
struct MigrationStrategy {
  std::function<void(Migrator&)> onCreate;
  std::function<void(Migrator&, int from, int to)> onUpgrade;
  std::function<void(Session&)> beforeOpen;
};

// The database object: a connection and the declared tables.
class GeneratedDatabase {
 public:
  explicit GeneratedDatabase(std::shared_ptr<DatabaseConnection> connection)
      : connection_(std::move(connection)) {}
  virtual ~GeneratedDatabase() = default;
  GeneratedDatabase(const GeneratedDatabase&) = delete;
  GeneratedDatabase& operator=(const GeneratedDatabase&) = delete;

  // A borrowed pointer; ownership stays with the shared pointer held here.
  DatabaseConnection* connection() const { return connection_.get(); }
  // The number compared with the stored user_version. It has to be raised together with a schema
  // change, or onUpgrade is not called for existing databases.
  virtual int schemaVersion() const = 0;
  // The declared tables in creation order.
  virtual std::vector<const TableInfoBase*> allTables() const = 0;
  std::vector<const TableInfoBase*> allSchemaEntities() const { return allTables(); }
  virtual const MigrationStrategy& migration() const = 0;

  // Raw statements: values bound, watchers not told.
  QCoro::Task<int> customStatement(const QString& sql, std::vector<SqlValue> args = {});
  QCoro::Task<ResultSet> customSelect(const QString& sql, std::vector<SqlValue> args = {});

  // Runs `body` on the worker between BEGIN IMMEDIATE and COMMIT; a throw rolls back and is rethrown
  // to the caller. Watchers hear of the writes after the commit.
  template <typename R>
  QCoro::Task<R> transaction(std::function<R(Session&)> body) {
    // run brings the job to the worker and s.transaction runs body inside it. body is captured by
    // reference in the inner lambda, which works because the transaction finishes before the outer
    // lambda returns.
    return connection_->run<R>([body = std::move(body)](Session& s) -> R { return s.transaction([&] { return body(s); }); });
  }

 protected:
  // Runs the migration strategy as the connection's setup step (before the first statement).
  void installMigrations();
  static void runMigrations(GeneratedDatabase& db, Session& s);

 private:
  std::shared_ptr<DatabaseConnection> connection_;
};

// The schema steps' tool: creates tables and columns from their declarations.
class Migrator {
 public:
  Migrator(GeneratedDatabase& db, Session& s) : db_(db), s_(s) {}
  Session& session() { return s_; }
  void createAll();
  void createTable(const TableInfoBase& table);
  // ALTER TABLE "t" ADD COLUMN <definition>;
  void addColumn(const TableInfoBase& table, const ColumnSpec& column);

 private:
  // Both are references to what runMigrations was given, so a Migrator must not be kept beyond the
  // schema step.
  GeneratedDatabase& db_;
  Session& s_;
};

// SELECT of one table with a condition, an order and a limit.
template <typename Tbl>
class SelectStatement {
 public:
  using Data = typename Tbl::Data;
  SelectStatement(GeneratedDatabase* db, Tbl table) : db_(db), table_(std::move(table)) {}

  // Calls add up: where(a).where(b) selects rows that meet a and b.
  SelectStatement& where(Expr condition) {
    where_ = where_ ? std::move(*where_) && std::move(condition) : std::move(condition);
    return *this;
  }
  // Replaces an earlier order, unlike where, which adds to what is there.
  SelectStatement& orderBy(std::vector<OrderTerm> terms) {
    order_ = std::move(terms);
    return *this;
  }
  // Sets both parts at once: limit(10) after limit(10, 20) also drops the offset.
  SelectStatement& limit(qint64 count, std::optional<qint64> offset = {}) {
    limit_ = count;
    offset_ = offset;
    return *this;
  }

  std::vector<Data> get(Session& s) const {
    std::vector<SqlValue> args;
    const QString sql = selectSql(columnList(), args);
    std::vector<Data> out;
    // Values are mapped by position, so the order of selectList and the order mapValues expects
    // must stay the same.
    s.forEachRow(sql, args, [&](const std::vector<SqlValue>& values) { out.push_back(table_.mapValues(values)); });
    return out;
  }
  // Throws on no row and on more than one. No LIMIT is added, so a wide condition reads its whole
  // result before failing.
  Data getSingle(Session& s) const {
    auto rows = get(s);
    if (rows.size() != 1) detail::throwCount(int(rows.size()));
    return std::move(rows.front());
  }
  // No row is a normal answer here; two or more still throw, since that means the condition does
  // not identify one row.
  std::optional<Data> getSingleOrNull(Session& s) const {
    auto rows = get(s);
    if (rows.size() > 1) detail::throwCount(int(rows.size()));
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }
  qint64 count(Session& s) const {
    std::vector<SqlValue> args;
    const QString sql = countSql(args);
    const ResultSet rows = s.select(sql, args);
    qint64 n = 0;
    if (!rows.empty()) fromSql(rows.front().at(0), n);
    return n;
  }

  QCoro::Task<std::vector<Data>> get() const {
    return run<std::vector<Data>>([](const SelectStatement& self, Session& s) { return self.get(s); });
  }
  QCoro::Task<Data> getSingle() const {
    return run<Data>([](const SelectStatement& self, Session& s) { return self.getSingle(s); });
  }
  QCoro::Task<std::optional<Data>> getSingleOrNull() const {
    return run<std::optional<Data>>([](const SelectStatement& self, Session& s) { return self.getSingleOrNull(s); });
  }
  QCoro::Task<qint64> count() const {
    return run<qint64>([](const SelectStatement& self, Session& s) { return self.count(s); });
  }

  // The result now and after every layer write to the table.
  std::shared_ptr<WatchedQuery<std::vector<Data>>> watch() const {
    return std::make_shared<WatchedQuery<std::vector<Data>>>(
        db_->connection(), QSet<QString>{table_.actualTableName()},
        [self = *this](Session& s) { return self.get(s); });
  }
  // Shares its table set with watch, so a write that leaves the count unchanged still touches the
  // query.
  std::shared_ptr<WatchedQuery<qint64>> watchCount() const {
    return std::make_shared<WatchedQuery<qint64>>(db_->connection(), QSet<QString>{table_.actualTableName()},
                                                  [self = *this](Session& s) { return self.count(s); });
  }

 private:
  // Copies the statement into the job, because the caller's object is often a temporary that is
  // gone before the worker gets to it. f receives that copy, not the original.
  template <typename R, typename F>
  QCoro::Task<R> run(F f) const {
    return db_->connection()->template run<R>([self = *this, f](Session& s) { return f(self, s); });
  }
  const QString& columnList() const { return table_.selectList(); }
  QString fromClause() const {
    QString from = table_.quotedTableName();
    if (table_.aliasedName() != table_.actualTableName()) from += QStringLiteral(" AS ") + quoted(table_.aliasedName());
    return from;
  }
  // Adds to args in the order the placeholders are written: the condition, then the limit, then
  // the offset.
  QString selectSql(const QString& cols, std::vector<SqlValue>& args) const {
    QString sql = QStringLiteral("SELECT ") + cols + QStringLiteral(" FROM ") + fromClause();
    if (where_) {
      sql += QStringLiteral(" WHERE ") + where_->sql;
      detail::appendArgs(args, where_->args);
    }
    sql += detail::orderByClause(order_);
    if (limit_) {
      sql += QStringLiteral(" LIMIT ?");
      args.emplace_back(*limit_);
      // SQLite's grammar allows OFFSET only after LIMIT, hence the nesting.
      if (offset_) {
        sql += QStringLiteral(" OFFSET ?");
        args.emplace_back(*offset_);
      }
    }
    return sql;
  }
  // COUNT(*) yields a single row, so a LIMIT beside it would not restrict what is counted: with
  // 100 rows and limit 10 it would answer 100. Selecting the limited rows first and counting those
  // gives 10.
  QString countSql(std::vector<SqlValue>& args) const {
    if (!limit_) return selectSql(QStringLiteral("COUNT(*)"), args);
    return QStringLiteral("SELECT COUNT(*) FROM (") + selectSql(columnList(), args) + QLatin1Char(')');
  }

  // Not owned; the database object must outlive the statement and the jobs made from it.
  GeneratedDatabase* db_;
  Tbl table_;
  std::optional<Expr> where_;
  std::vector<OrderTerm> order_;
  std::optional<qint64> limit_;
  std::optional<qint64> offset_;
};

// INSERT of a row record or a companion.
template <typename Tbl>
class InsertStatement {
 public:
  InsertStatement(GeneratedDatabase* db, Tbl table) : db_(db), table_(std::move(table)) {}

  // Answers the new row id. Fails before any SQL when the integrity check refuses.
  template <typename X>
  qint64 insert(Session& s, const X& row, InsertMode mode = InsertMode::Insert) const {
    // The columns are worked out once and used for both the check and the SQL, so what was checked
    // is what gets written.
    const ColumnValues values = insertableColumns(row);
    table_.validateColumns(row, values, true);
    return insertColumns(s, values, mode, false);
  }
  // Inserts, or on a conflict of the primary key (or `target`) updates the existing row
  // with the proposed values.
  template <typename X>
  qint64 insertOnConflictUpdate(Session& s, const X& row,
                                const std::vector<const ColumnSpec*>& target = {}) const {
    table_.validateIntegrity(row, true);
    return insertColumns(s, insertableColumns(row), InsertMode::Insert, true, target);
  }

  // The row is turned into values and checked on the caller, so neither the row nor this statement
  // has to live until the job runs.
  template <typename X>
  QCoro::Task<qint64> insert(const X& row, InsertMode mode = InsertMode::Insert) const {
    ColumnValues values = insertableColumns(row);
    try {
      table_.validateColumns(row, values, true);
    } catch (...) {
      return detail::rethrowing<qint64>(std::current_exception());
    }
    return db_->connection()->template run<qint64>([self = *this, values = std::move(values), mode](Session& s) {
      return self.insertColumns(s, values, mode, false);
    });
  }
  template <typename X>
  QCoro::Task<qint64> insertOnConflictUpdate(const X& row, std::vector<const ColumnSpec*> target = {}) const {
    try {
      table_.validateIntegrity(row, true);
    } catch (...) {
      return detail::rethrowing<qint64>(std::current_exception());
    }
    return db_->connection()->template run<qint64>(
        [self = *this, values = insertableColumns(row), target](Session& s) {
          return self.insertColumns(s, values, InsertMode::Insert, true, target);
        });
  }

  // Inserts `row`, or on a conflict of the key (or `target`) writes only the present holders
  // of `onConflict` into the existing row.
  template <typename X, typename C>
  qint64 insertOrUpdate(Session& s, const X& row, const C& onConflict,
                        const std::vector<const ColumnSpec*>& target = {}) const {
    // Two sets of columns are prepared: the row is checked as a full insert (true), the conflict
    // part as a partial change (false), since it may hold just a few columns.
    const ColumnValues values = insertableColumns(row);
    table_.validateColumns(row, values, true);
    const ColumnValues updates = insertableColumns(onConflict);
    table_.validateColumns(onConflict, updates, false);
    return insertColumns(s, values, InsertMode::Insert, true, target, &updates);
  }
  template <typename X, typename C>
  QCoro::Task<qint64> insertOrUpdate(const X& row, const C& onConflict, std::vector<const ColumnSpec*> target = {}) const {
    ColumnValues values = insertableColumns(row);
    ColumnValues updates = insertableColumns(onConflict);
    try {
      table_.validateColumns(row, values, true);
      table_.validateColumns(onConflict, updates, false);
    } catch (...) {
      return detail::rethrowing<qint64>(std::current_exception());
    }
    // The closure owns the updates, so the pointer passed on stays valid while the job runs.
    return db_->connection()->template run<qint64>(
        [self = *this, values = std::move(values), updates = std::move(updates), target](Session& s) {
          return self.insertColumns(s, values, InsertMode::Insert, true, target, &updates);
        });
  }

  // `updates`: what an upsert writes on a conflict; by default the proposed values. Answers the
  // rowid of the row inserted or updated, or of the row that a skipped insert ran into (SQLite's
  // last insert id is not set by an update or a skip).
  qint64 insertColumns(Session& s, const ColumnValues& values, InsertMode mode, bool upsert,
                       const std::vector<const ColumnSpec*>& target = {},
                       const ColumnValues* updates = nullptr) const {
    // Proposed values come first and the conflict values after them, matching VALUES (...) before
    // DO UPDATE SET in the text.
    std::vector<SqlValue> args;
    args.reserve(values.size());
    for (const auto& entry : values) args.push_back(entry.second);
    if (!upsert) {
      const int changed = s.execute(detail::insertSql(table_, values, mode), args);
      // Marked only after execute has returned, so a statement that throws leaves no mark.
      s.markTouched(table_.actualTableName());
      // No changed row means the insert was skipped, and the session's last insert id would then
      // belong to some earlier insert.
      if (mode == InsertMode::InsertOrIgnore && changed == 0) return detail::conflictingRowId(s, table_, values, {});
      return s.lastInsertRowId();
    }
    if (updates) {
      for (const auto& entry : *updates) args.push_back(entry.second);
    }
    // RETURNING makes the statement yield a row, so it goes through select even though it writes.
    const ResultSet rows = s.select(upsertSql(values, target, updates) + QStringLiteral(" RETURNING rowid"), args);
    s.markTouched(table_.actualTableName());
    qint64 id = 0;
    if (!rows.empty() && fromSql(rows.front().at(0), id)) return id;
    // DO NOTHING on a conflict returns no row: the row it met
    return detail::conflictingRowId(s, table_, values, target.empty() ? table_.primaryKey() : target);
  }

 private:
  // Extends the plain insert text by its conflict clause. A row without values gets no clause and
  // stays a DEFAULT VALUES insert.
  QString upsertSql(const ColumnValues& values, const std::vector<const ColumnSpec*>& target,
                    const ColumnValues* updates) const {
    const auto& columnDefs = table_.columns();
    QString sql = detail::insertSql(table_, values, InsertMode::Insert);
    if (!values.empty()) {
      // The conflict target defaults to the primary key. SQLite requires a primary key or unique
      // constraint on exactly these columns, so a custom target has to name such a set.
      const auto conflict = target.empty() ? table_.primaryKey() : target;
      QStringList targetNames;
      for (const ColumnSpec* c : conflict) targetNames << quoted(c->sqlName);
      QStringList sets;
      // Given updates bring their own placeholders; otherwise "excluded" refers to the proposed
      // row, as in "name" = "excluded"."name", and no further arguments are needed.
      if (updates) {
        for (const auto& entry : *updates) sets << quoted(columnDefs[size_t(entry.first)].sqlName) + QStringLiteral(" = ?");
      } else {
        for (const auto& entry : values) {
          const ColumnSpec& c = columnDefs[size_t(entry.first)];
          sets << quoted(c.sqlName) + QStringLiteral(" = \"excluded\".") + quoted(c.sqlName);
        }
      }
      // An empty update set would leave DO UPDATE SET without assignments, which is not valid SQL.
      // insertColumns then finds the id by looking up the conflicting row.
      if (sets.isEmpty()) {
        return sql + QStringLiteral(" ON CONFLICT (") + targetNames.join(QStringLiteral(", ")) + QStringLiteral(") DO NOTHING");
      }
      sql += QStringLiteral(" ON CONFLICT (") + targetNames.join(QStringLiteral(", ")) + QStringLiteral(") DO UPDATE SET ") +
             sets.join(QStringLiteral(", "));
    }
    return sql;
  }

  GeneratedDatabase* db_;
  Tbl table_;
};

// UPDATE with a condition (all rows without one), and replace of a whole row by its key.
template <typename Tbl>
class UpdateStatement {
 public:
  UpdateStatement(GeneratedDatabase* db, Tbl table) : db_(db), table_(std::move(table)) {}

  // Conditions are joined with AND, as in SelectStatement.
  UpdateStatement& where(Expr condition) {
    where_ = where_ ? std::move(*where_) && std::move(condition) : std::move(condition);
    return *this;
  }

  // Writes the present holders; with none present nothing runs and the answer is 0 rows.
  template <typename X>
  int write(Session& s, const X& changes) const {
    const ColumnValues values = insertableColumns(changes);
    // An empty set would produce an UPDATE without assignments, so the call ends before any SQL
    // and no table is marked.
    if (values.empty()) return 0;
    table_.validateColumns(changes, values, false);
    return writeColumns(s, values);
  }
  // The same steps as above, with the values checked on the caller and then moved into the job.
  template <typename X>
  QCoro::Task<int> write(const X& changes) const {
    ColumnValues values = insertableColumns(changes);
    if (values.empty()) return detail::ready<int>(0);  // no statement runs
    try {
      table_.validateColumns(changes, values, false);
    } catch (...) {
      return detail::rethrowing<int>(std::current_exception());
    }
    return db_->connection()->template run<int>(
        [self = *this, values = std::move(values)](Session& s) { return self.writeColumns(s, values); });
  }

  // Replaces every column of the row with the record's key; answers whether a row changed.
  bool replace(Session& s, const typename Tbl::Data& row) const {
    table_.validateIntegrity(row, false);
    return replaceColumns(s, row.toCompanion().toColumns());
  }
  QCoro::Task<bool> replace(const typename Tbl::Data& row) const {
    try {
      table_.validateIntegrity(row, false);
    } catch (...) {
      return detail::rethrowing<bool>(std::current_exception());
    }
    return db_->connection()->template run<bool>(
        [self = *this, values = row.toCompanion().toColumns()](Session& s) { return self.replaceColumns(s, values); });
  }

  // Expects a non-empty list that has already been checked; write and Batch::update see to both.
  // SET arguments go before those of the condition, as in the text.
  int writeColumns(Session& s, const ColumnValues& values) const {
    const auto& columnDefs = table_.columns();
    QString sets;
    std::vector<SqlValue> args;
    for (const auto& [index, value] : values) {
      if (!sets.isEmpty()) sets += QStringLiteral(", ");
      sets += quoted(columnDefs[size_t(index)].sqlName) + QStringLiteral(" = ?");
      args.push_back(value);
    }
    QString sql = QStringLiteral("UPDATE ") + quoted(table_.actualTableName()) + QStringLiteral(" SET ") + sets;
    if (where_) {
      sql += QStringLiteral(" WHERE ") + where_->sql;
      detail::appendArgs(args, where_->args);
    }
    const int changed = s.execute(sql, args);
    s.markTouched(table_.actualTableName());
    return changed;
  }

 private:
  // Splits the values into key columns for WHERE and the others for SET. The key alone picks the
  // row; a condition set through where is not read here.
  bool replaceColumns(Session& s, const ColumnValues& values) const {
    const auto& columnDefs = table_.columns();
    QString sets;
    QString keys;
    std::vector<SqlValue> setArgs;
    std::vector<SqlValue> keyArgs;
    for (const auto& [index, value] : values) {
      const ColumnSpec& c = columnDefs[size_t(index)];
      // With id 4 and name "A" this gives SET "name" = ? WHERE "id" = ?, bound as "A", 4.
      if (c.autoIncrement || c.tablePrimaryKey) {
        if (!keys.isEmpty()) keys += QStringLiteral(" AND ");
        keys += quoted(c.sqlName) + QStringLiteral(" = ?");
        keyArgs.push_back(value);
      } else {
        if (!sets.isEmpty()) sets += QStringLiteral(", ");
        sets += quoted(c.sqlName) + QStringLiteral(" = ?");
        setArgs.push_back(value);
      }
    }
    // Without a key the update would reach the whole table, and without other columns there is
    // nothing to set, so both cases answer false before any SQL.
    if (keys.isEmpty() || sets.isEmpty()) return false;
    // The two lists are kept apart until here because key columns may come first in the record but
    // are bound last.
    detail::appendArgs(setArgs, keyArgs);
    const int changed = s.execute(QStringLiteral("UPDATE ") + quoted(table_.actualTableName()) + QStringLiteral(" SET ") +
                                      sets + QStringLiteral(" WHERE ") + keys,
                                  setArgs);
    s.markTouched(table_.actualTableName());
    return changed > 0;
  }

  GeneratedDatabase* db_;
  Tbl table_;
  std::optional<Expr> where_;
};

// DELETE with a condition (all rows without one).
template <typename Tbl>
class DeleteStatement {
 public:
  DeleteStatement(GeneratedDatabase* db, Tbl table) : db_(db), table_(std::move(table)) {}
  // Conditions are joined with AND; each further call can only narrow what is deleted.
  DeleteStatement& where(Expr condition) {
    where_ = where_ ? std::move(*where_) && std::move(condition) : std::move(condition);
    return *this;
  }
  // Answers the number of rows deleted, 0 when the condition matches nothing.
  int go(Session& s) const {
    QString sql = QStringLiteral("DELETE FROM ") + quoted(table_.actualTableName());
    std::vector<SqlValue> args;
    if (where_) {
      sql += QStringLiteral(" WHERE ") + where_->sql;
      args = where_->args;
    }
    const int changed = s.execute(sql, args);
    s.markTouched(table_.actualTableName());
    return changed;
  }
  QCoro::Task<int> go() const {
    return db_->connection()->template run<int>([self = *this](Session& s) { return self.go(s); });
  }

 private:
  GeneratedDatabase* db_;
  Tbl table_;
  std::optional<Expr> where_;
};

// A row of a joined select.
class TypedResult {
 public:
  explicit TypedResult(ResultRow row) : row_(std::move(row)) {}
  template <typename Tbl>
  typename Tbl::Data readTable(const Tbl& table) const {
    return table.map(row_, table.aliasedName());
  }
  // nullptr-like when an outer join found no row of `table`
  template <typename Tbl>
  std::optional<typename Tbl::Data> readTableOrNull(const Tbl& table) const {
    // A left join without a match fills the table's columns with NULL, so a NULL in the first key
    // column is taken as no row. For a table without a key the first column is probed, and a
    // stored NULL there reads as no row too.
    const auto key = table.primaryKey();
    const QString probe = table.aliasedName() + QLatin1Char('.') +
                          (key.empty() ? table.columns().front().sqlName : key.front()->sqlName);
    const SqlValue* v = row_.find(probe);
    if (!v || isNull(*v)) return std::nullopt;
    return readTable(table);
  }
  // An added column, by its place in addColumns.
  template <typename T>
  T read(int added) const {
    // Stays at this default when the row has no such column. The name must match the "c0", "c1"
    // aliases that JoinedSelect::get writes.
    T out{};
    const SqlValue* v = row_.find(QStringLiteral("c%1").arg(added));
    if (v) fromSql(*v, out);
    return out;
  }
  const ResultRow& raw() const { return row_; }

 private:
  ResultRow row_;
};

// Inner drops rows without a partner; LeftOuter keeps them with NULLs, so read the joined table
// with readTableOrNull.
enum class JoinKind { Inner, LeftOuter };

// A select over several tables: each table's columns come back under "<alias>.<column>".
class JoinedSelect {
 public:
  JoinedSelect(GeneratedDatabase* db, const TableInfoBase& from);
  JoinedSelect& join(JoinKind kind, const TableInfoBase& table, Expr on);
  JoinedSelect& addColumns(std::vector<Expr> columns);
  // Adds to an earlier condition, while groupBy, orderBy and limit replace what was set before.
  JoinedSelect& where(Expr condition);
  JoinedSelect& groupBy(std::vector<Expr> terms);
  JoinedSelect& orderBy(std::vector<OrderTerm> terms);
  JoinedSelect& limit(qint64 count);

  std::vector<TypedResult> get(Session& s) const;
  QCoro::Task<std::vector<TypedResult>> get() const;
  std::shared_ptr<WatchedQuery<std::vector<TypedResult>>> watch() const;

 private:
  // One table of the select: the real name goes into FROM, JOIN and the watch set, the alias in
  // front of its columns.
  struct Source {
    QString actual;
    QString alias;
    std::vector<QString> columns;
  };
  static Source sourceOf(const TableInfoBase& t);

  GeneratedDatabase* db_;
  // The first entry is the FROM table, put there by the constructor; joined tables follow in call
  // order.
  std::vector<Source> sources_;
  // Finished SQL for the joins, whose placeholders are filled from joinArgs_ in the same order.
  QString joins_;
  std::vector<SqlValue> joinArgs_;
  std::vector<Expr> added_;
  std::optional<Expr> where_;
  std::vector<Expr> groupBy_;
  std::vector<OrderTerm> order_;
  std::optional<qint64> limit_;
};

// Inserts, updates and deletes collected on the caller and run as one transaction.
class Batch {
 public:
  explicit Batch(GeneratedDatabase* db) : db_(db) {}
  template <typename Tbl, typename X>
  void insert(const Tbl& table, const X& row, InsertMode mode = InsertMode::Insert) {
    // Checked as it is collected, so a refused row throws out of the build function and runBatch
    // starts no transaction.
    table.validateIntegrity(row, true);
    // The operation keeps its own statement and values, so the caller's row may go away before the
    // batch runs.
    ops_.push_back([stmt = InsertStatement<Tbl>(db_, table), values = insertableColumns(row), mode](Session& s) {
      stmt.insertColumns(s, values, mode, false);
    });
  }
  template <typename Tbl, typename X>
  void insertAll(const Tbl& table, const std::vector<X>& rows, InsertMode mode = InsertMode::Insert) {
    // Each row becomes an operation of its own; they still succeed or fail together in runBatch's
    // transaction.
    for (const X& row : rows) insert(table, row, mode);
  }
  template <typename Tbl, typename X>
  void update(const Tbl& table, const X& changes, std::optional<Expr> where = {}) {
    ColumnValues values = insertableColumns(changes);
    // Nothing is queued for an empty change. Without a condition, a non-empty one applies to the
    // whole table.
    if (values.empty()) return;
    table.validateColumns(changes, values, false);
    UpdateStatement<Tbl> stmt(db_, table);
    if (where) stmt.where(std::move(*where));
    ops_.push_back([stmt, values = std::move(values)](Session& s) { stmt.writeColumns(s, values); });
  }
  template <typename Tbl>
  void deleteWhere(const Tbl& table, Expr where) {
    DeleteStatement<Tbl> stmt(db_, table);
    stmt.where(std::move(where));
    ops_.push_back([stmt](Session& s) { stmt.go(s); });
  }
  // Goes straight to execute without marking a table, so watched queries are not told of what it
  // changes.
  void customStatement(const QString& sql, std::vector<SqlValue> args = {}) {
    ops_.push_back([sql, args = std::move(args)](Session& s) { s.execute(sql, args); });
  }
  const std::vector<std::function<void(Session&)>>& operations() const { return ops_; }

 private:
  GeneratedDatabase* db_;
  // Run in the order they were added, so a later operation sees the effects of earlier ones.
  std::vector<std::function<void(Session&)>> ops_;
};

// Builds the batch on the caller (the integrity checks run here) and runs it as one unit.
QCoro::Task<> runBatch(GeneratedDatabase* db, const std::function<void(Batch&)>& build);

// These four functions only save writing the template argument; the statement they return holds
// its own copy of the table.
template <typename Tbl>
SelectStatement<Tbl> select(GeneratedDatabase* db, const Tbl& table) {
  return SelectStatement<Tbl>(db, table);
}
template <typename Tbl>
InsertStatement<Tbl> into(GeneratedDatabase* db, const Tbl& table) {
  return InsertStatement<Tbl>(db, table);
}
template <typename Tbl>
UpdateStatement<Tbl> update(GeneratedDatabase* db, const Tbl& table) {
  return UpdateStatement<Tbl>(db, table);
}
template <typename Tbl>
DeleteStatement<Tbl> deleteFrom(GeneratedDatabase* db, const Tbl& table) {
  return DeleteStatement<Tbl>(db, table);
}

// A table manager: filter, order, read, count, create, update and delete. Update and delete
// act on every row the filter matches, on all rows without a filter. Built on demand.
template <typename Tbl>
class TableManager {
 public:
  using Data = typename Tbl::Data;
  using Companion = typename Tbl::Companion;
  TableManager(GeneratedDatabase* db, Tbl table) : db_(db), table_(std::move(table)) {}

  const Tbl& table() const { return table_; }
  // Works on a copy and leaves this manager as it was, so one base manager can serve several
  // different filters. Repeated filters are joined with AND.
  TableManager filter(const std::function<Expr(const Tbl&)>& f) const {
    TableManager next = *this;
    Expr e = f(table_);
    next.where_ = where_ ? *where_ && std::move(e) : std::move(e);
    return next;
  }
  // Appends to the existing terms, so the first call stays the main order, unlike
  // SelectStatement::orderBy, which replaces them.
  TableManager orderBy(const std::function<std::vector<OrderTerm>(const Tbl&)>& f) const {
    TableManager next = *this;
    auto terms = f(table_);
    next.order_.insert(next.order_.end(), terms.begin(), terms.end());
    return next;
  }
  TableManager limit(qint64 count, std::optional<qint64> offset = {}) const {
    TableManager next = *this;
    next.limit_ = count;
    next.offset_ = offset;
    return next;
  }

  // Carries over the filter, order and limit; the reads and watches below go through it and so
  // agree on which rows they mean.
  SelectStatement<Tbl> selectStatement() const {
    SelectStatement<Tbl> s(db_, table_);
    if (where_) s.where(*where_);
    s.orderBy(order_);
    if (limit_) s.limit(*limit_, offset_);
    return s;
  }
  QCoro::Task<std::vector<Data>> get() const { return selectStatement().get(); }
  QCoro::Task<Data> getSingle() const { return selectStatement().getSingle(); }
  QCoro::Task<std::optional<Data>> getSingleOrNull() const { return selectStatement().getSingleOrNull(); }
  QCoro::Task<qint64> count() const { return selectStatement().count(); }
  std::shared_ptr<WatchedQuery<std::vector<Data>>> watch() const { return selectStatement().watch(); }
  std::shared_ptr<WatchedQuery<qint64>> watchCount() const { return selectStatement().watchCount(); }

  // The filter plays no part in creating a row; only the table is used.
  QCoro::Task<qint64> create(const Companion& row, InsertMode mode = InsertMode::Insert) const {
    return InsertStatement<Tbl>(db_, table_).insert(row, mode);
  }
  QCoro::Task<qint64> createOnConflictUpdate(const Companion& row) const {
    return InsertStatement<Tbl>(db_, table_).insertOnConflictUpdate(row);
  }
  QCoro::Task<int> update(const Companion& changes) const { return updateStatement().write(changes); }
  // Takes over the filter but not the order or limit: after limit(1) it still deletes each row
  // that matches.
  QCoro::Task<int> remove() const {
    DeleteStatement<Tbl> d(db_, table_);
    if (where_) d.where(*where_);
    return d.go();
  }

 private:
  // As in remove, only the filter is passed on, so a limit does not restrict an update.
  UpdateStatement<Tbl> updateStatement() const {
    UpdateStatement<Tbl> u(db_, table_);
    if (where_) u.where(*where_);
    return u;
  }
  GeneratedDatabase* db_;
  Tbl table_;
  std::optional<Expr> where_;
  std::vector<OrderTerm> order_;
  std::optional<qint64> limit_;
  std::optional<qint64> offset_;
};

}  // namespace tables
