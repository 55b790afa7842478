/*
 * Holds the non-template half of the statement layer: SQL text for inserts and joins, the lookup
 * of a conflicting row, schema setup and batches. The methods that return tasks wrap their work in
 * a job for the connection, and the helpers that take a Session run inside such a job.
 * Placeholders are positional, so wherever text is put together the arguments are appended in the
 * same order. Migrations are only registered by installMigrations and run later, when the
 * connection performs its setup step.
 */
#include "tables/generated_database.h"

#include <algorithm>

namespace tables {
namespace detail {

// Answers an empty string without terms, so callers can append the result unconditionally.
QString orderByClause(const std::vector<OrderTerm>& terms) {
  if (terms.empty()) return {};
  QString out = QStringLiteral(" ORDER BY ");
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i) out += QStringLiteral(", ");
    out += terms[i].sql;
  }
  return out;
}

void appendArgs(std::vector<SqlValue>& to, const std::vector<SqlValue>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Only called when the row count is wrong: 0 gives the "No element" text, anything else the "Too
// many elements" text with the count.
void throwCount(int found) {
  throw DatabaseException(found == 0 ? QStringLiteral("Bad state: No element")
                                     : QStringLiteral("Bad state: Too many elements (%1)").arg(found));
}

QString insertSql(const TableInfoBase& table, const ColumnValues& values, InsertMode mode) {
  // Only the worker builds statements, so one cache per thread is one cache.
  thread_local QHash<QByteArray, QString> cache;
  // The key is the address of the column list, the mode, then one byte per column index in order.
  // The list's address stands for the table, so it has to stay put for as long as the cache lives.
  // Values are not part of the key, because the text holds only placeholders.
  QByteArray key;
  key.reserve(int(values.size()) + 12);
  const quintptr columnDefs = reinterpret_cast<quintptr>(&table.columns());
  key.append(reinterpret_cast<const char*>(&columnDefs), sizeof columnDefs);
  key.append(char(mode));
  for (const auto& entry : values) key.append(char(entry.first));
  auto it = cache.constFind(key);
  if (it != cache.cend()) return *it;

  const auto& specList = table.columns();
  QString sql = (mode == InsertMode::InsertOrReplace  ? QStringLiteral("INSERT OR REPLACE INTO ")
                 : mode == InsertMode::InsertOrIgnore ? QStringLiteral("INSERT OR IGNORE INTO ")
                                                      : QStringLiteral("INSERT INTO ")) +
                table.quotedTableName();
  // SQLite does not accept an empty column list, so a row with nothing set needs this form.
  if (values.empty()) {
    sql += QStringLiteral(" DEFAULT VALUES");
  } else {
    QString names;
    QString marks;
    for (const auto& entry : values) {
      if (!names.isEmpty()) {
        names += QStringLiteral(", ");
        marks += QStringLiteral(", ");
      }
      names += quoted(specList[size_t(entry.first)].sqlName);
      marks += QLatin1Char('?');
    }
    sql += QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + marks + QLatin1Char(')');
  }
  // At 1024 entries the cache stops growing; further shapes are still built correctly, but anew on
  // each call.
  if (cache.size() < 1024) cache.insert(key, sql);
  return sql;
}

// Tries the candidate keys one after another and stops at the first that finds a stored row, so
// the order in which they are pushed decides which row is answered when several match.
qint64 conflictingRowId(Session& s, const TableInfoBase& table, const ColumnValues& values,
                        const std::vector<const ColumnSpec*>& first) {
  const auto& columnDefs = table.columns();
  std::vector<std::vector<const ColumnSpec*>> keys;
  if (!first.empty()) keys.push_back(first);
  keys.push_back(table.primaryKey());
  for (auto& key : table.uniqueKeys()) keys.push_back(std::move(key));
  for (const ColumnSpec& c : columnDefs) {
    if (c.unique) keys.push_back({&c});
  }
  for (const auto& key : keys) {
    if (key.empty()) continue;
    QString where;
    std::vector<SqlValue> args;
    for (const ColumnSpec* c : key) {
      // Columns are matched by address, not by name, so the specs in a key must point into this
      // table's own column list.
      const auto it = std::find_if(values.begin(), values.end(),
                                   [&](const auto& entry) { return &columnDefs[size_t(entry.first)] == c; });
      // a key with a missing or NULL part cannot have conflicted
      if (it == values.end() || isNull(it->second)) {
        args.clear();
        break;
      }
      if (!where.isEmpty()) where += QStringLiteral(" AND ");
      where += quoted(c->sqlName) + QStringLiteral(" = ?");
      args.push_back(it->second);
    }
    // Empty arguments mean the key was given up above, perhaps after part of the condition was
    // already written; where is local to this pass, so nothing leaks into the next key.
    if (args.empty()) continue;
    const ResultSet rows = s.select(QStringLiteral("SELECT rowid FROM ") + table.quotedTableName() +
                                        QStringLiteral(" WHERE ") + where + QStringLiteral(" LIMIT 1"),
                                    args);
    qint64 id = 0;
    if (!rows.empty() && fromSql(rows.front().at(0), id)) return id;
  }
  return 0;
}

}  // namespace detail

QCoro::Task<int> GeneratedDatabase::customStatement(const QString& sql, std::vector<SqlValue> args) {
  return connection_->run<int>([sql, args = std::move(args)](Session& s) { return s.execute(sql, args); });
}

QCoro::Task<ResultSet> GeneratedDatabase::customSelect(const QString& sql, std::vector<SqlValue> args) {
  return connection_->run<ResultSet>([sql, args = std::move(args)](Session& s) { return s.select(sql, args); });
}

// The hook keeps a bare pointer to this object, which must therefore still exist when the
// connection runs its setup. The virtual calls in runMigrations happen then, not here.
void GeneratedDatabase::installMigrations() {
  connection_->setSetupHook([this](Session& s) { runMigrations(*this, s); });
}

void GeneratedDatabase::runMigrations(GeneratedDatabase& db, Session& s) {
  qint64 stored = 0;
  const ResultSet rows = s.select(QStringLiteral("PRAGMA user_version"));
  if (!rows.empty()) fromSql(rows.front().at(0), stored);
  const int target = db.schemaVersion();
  const MigrationStrategy& strategy = db.migration();
  Migrator migrator(db, s);
  // SQLite reports user_version 0 for a new database. Creation goes straight to the current
  // schema: with a target of 3, the tables are created and 3 is stored, without passing through
  // onUpgrade.
  if (stored == 0) {
    if (strategy.onCreate) {
      strategy.onCreate(migrator);
    } else {
      migrator.createAll();
    }
  } else if (stored < target) {
    if (strategy.onUpgrade) strategy.onUpgrade(migrator, int(stored), target);
  }
  // Runs on each setup, after any create or upgrade step, so it sees the finished schema.
  if (strategy.beforeOpen) strategy.beforeOpen(s);
  // The number is written last, so a step that throws leaves the old one in place and is not
  // recorded as done.
  if (stored != target) {
    // a number from the declaration, not outside input
    s.executeScript(QStringLiteral("PRAGMA user_version = %1").arg(target));
  }
}

// Follows the order of allTables, so a table that others depend on has to be listed before them.
void Migrator::createAll() {
  for (const TableInfoBase* table : db_.allSchemaEntities()) createTable(*table);
}

void Migrator::createTable(const TableInfoBase& table) { s_.execute(table.createTableStatement()); }

void Migrator::addColumn(const TableInfoBase& table, const ColumnSpec& column) {
  s_.execute(QStringLiteral("ALTER TABLE ") + quoted(table.actualTableName()) + QStringLiteral(" ADD COLUMN ") +
             column.definition() + QLatin1Char(';'));
}

JoinedSelect::JoinedSelect(GeneratedDatabase* db, const TableInfoBase& from) : db_(db) {
  sources_.push_back(sourceOf(from));
}

// Copies the names out, so the joined select does not need the table object afterwards.
JoinedSelect::Source JoinedSelect::sourceOf(const TableInfoBase& t) {
  Source s{t.actualTableName(), t.aliasedName(), {}};
  for (const ColumnSpec& c : t.columns()) s.columns.push_back(c.sqlName);
  return s;
}

// The SQL text and its arguments grow together here, so joins appear in the statement in the order
// of the calls. AS is written only when the alias differs from the real name.
JoinedSelect& JoinedSelect::join(JoinKind kind, const TableInfoBase& table, Expr on) {
  Source s = sourceOf(table);
  joins_ += (kind == JoinKind::Inner ? QStringLiteral(" INNER JOIN ") : QStringLiteral(" LEFT OUTER JOIN ")) +
            quoted(s.actual) + (s.alias != s.actual ? QStringLiteral(" AS ") + quoted(s.alias) : QString()) +
            QStringLiteral(" ON ") + on.sql;
  detail::appendArgs(joinArgs_, on.args);
  sources_.push_back(std::move(s));
  return *this;
}

// Later calls add to the list, so the index for TypedResult::read counts across them: after calls
// with two and one columns, the last is number 2.
JoinedSelect& JoinedSelect::addColumns(std::vector<Expr> columns) {
  for (Expr& e : columns) added_.push_back(std::move(e));
  return *this;
}

JoinedSelect& JoinedSelect::where(Expr condition) {
  where_ = where_ ? std::move(*where_) && std::move(condition) : std::move(condition);
  return *this;
}

JoinedSelect& JoinedSelect::groupBy(std::vector<Expr> terms) {
  groupBy_ = std::move(terms);
  return *this;
}

JoinedSelect& JoinedSelect::orderBy(std::vector<OrderTerm> terms) {
  order_ = std::move(terms);
  return *this;
}

JoinedSelect& JoinedSelect::limit(qint64 count) {
  limit_ = count;
  return *this;
}

// Arguments are gathered in the order their placeholders appear: added columns, joins, WHERE,
// GROUP BY, then LIMIT. Moving one of these blocks without its text would bind values to the wrong
// places.
std::vector<TypedResult> JoinedSelect::get(Session& s) const {
  QStringList cols;
  std::vector<SqlValue> args;
  for (const Source& src : sources_) {
    for (const QString& c : src.columns) {
      // The alias is part of the result name, so an "id" in two joined tables stays two separate
      // columns.
      cols << quoted(src.alias) + QLatin1Char('.') + quoted(c) + QStringLiteral(" AS ") +
                  quoted(src.alias + QLatin1Char('.') + c);
    }
  }
  for (size_t i = 0; i < added_.size(); ++i) {
    cols << added_[i].sql + QStringLiteral(" AS \"c%1\"").arg(i);
    detail::appendArgs(args, added_[i].args);
  }
  const Source& from = sources_.front();
  QString sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                quoted(from.actual) + (from.alias != from.actual ? QStringLiteral(" AS ") + quoted(from.alias) : QString()) +
                joins_;
  detail::appendArgs(args, joinArgs_);
  if (where_) {
    sql += QStringLiteral(" WHERE ") + where_->sql;
    detail::appendArgs(args, where_->args);
  }
  for (size_t i = 0; i < groupBy_.size(); ++i) {
    sql += (i ? QStringLiteral(", ") : QStringLiteral(" GROUP BY ")) + groupBy_[i].sql;
    detail::appendArgs(args, groupBy_[i].args);
  }
  sql += detail::orderByClause(order_);
  if (limit_) {
    sql += QStringLiteral(" LIMIT ?");
    args.emplace_back(*limit_);
  }
  std::vector<TypedResult> out;
  for (ResultRow& row : s.select(sql, args)) out.emplace_back(std::move(row));
  return out;
}

QCoro::Task<std::vector<TypedResult>> JoinedSelect::get() const {
  return db_->connection()->run<std::vector<TypedResult>>([self = *this](Session& s) { return self.get(s); });
}

std::shared_ptr<WatchedQuery<std::vector<TypedResult>>> JoinedSelect::watch() const {
  // Holds real table names and not aliases, since writes are marked under the real name; a table
  // joined to itself appears once.
  QSet<QString> tables;
  for (const Source& s : sources_) tables.insert(s.actual);
  return std::make_shared<WatchedQuery<std::vector<TypedResult>>>(db_->connection(), tables,
                                                                   [self = *this](Session& s) { return self.get(s); });
}

// A throw from build becomes a failed task and no job is started. The job takes its own copy of
// the operations, because the batch is gone once this function returns.
QCoro::Task<> runBatch(GeneratedDatabase* db, const std::function<void(Batch&)>& build) {
  Batch batch(db);
  try {
    build(batch);
  } catch (...) {
    return detail::rethrowing<void>(std::current_exception());
  }
  return db->connection()->run<void>([ops = batch.operations()](Session& s) {
    s.transaction([&] {
      for (const auto& op : ops) op(s);
    });
  });
}

}  // namespace tables
