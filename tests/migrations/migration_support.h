#pragma once
// Database files of older versions built from the SQL history in fixtures/, and a way to open
// them through the application's database while tracing the schema steps.
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>

#include "tables/db_test_support.h"
#include "tables/migrations.h"

namespace migration_test {

// The versions that changed the schema; a file of version N ran every script up to N.
// schema_17.sql is the oldest layout known, also used for files below 17.
inline const std::vector<int>& schemaHistory() {
  static const std::vector<int> versions{17, 18, 20, 23, 25, 26, 27, 28, 29, 30, 31, 32, 35};
  return versions;
}

inline QString fixtureText(const QString& name) {
  QFile file(QStringLiteral(QM_TEST_SOURCE_DIR "/migrations/fixtures/") + name);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture " + name.toStdString());
  return QString::fromUtf8(file.readAll());
}

// Writes a file as a till of `version` left it: the schema of that version, then `rowScripts`.
inline void buildFile(const QString& path, int version, const QStringList& rowScripts = {}) {
  QStringList scripts;
  for (int step : schemaHistory()) {
    if (step == 17 || step <= version) scripts << fixtureText(QStringLiteral("schema_%1.sql").arg(step));
  }
  for (const QString& rows : rowScripts) scripts << fixtureText(rows);
  tables::DatabaseConnection connection([path](QString*) { return path; });
  await(connection.run<void>([&](tables::Session& s) {
    // One commit: the file is written once, not once per statement.
    s.transaction([&] {
      for (const QString& script : scripts) s.executeScript(script);
      s.executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version));
    });
  }));
}

// The stored version, read without running any schema step.
inline qint64 storedVersion(const QString& path) {
  tables::DatabaseConnection connection([path](QString*) { return path; });
  const tables::ResultSet rows =
      await(connection.run<tables::ResultSet>([](tables::Session& s) { return s.select(QStringLiteral("PRAGMA user_version")); }));
  qint64 version = -1;
  tables::fromSql(rows.at(0).at(0), version);
  return version;
}

// Records the statements of the schema steps; can make the statement at `failAt` fail.
class StatementTrace {
 public:
  explicit StatementTrace(int failAt = -1) : failAt_(failAt) {
    AppMigrations::setStatementHook([this](const QString& sql) {
      QMutexLocker lock(&mutex_);
      if (int(statements_.size()) == failAt_) {
        throw tables::SqliteException(SQLITE_IOERR, QStringLiteral("disk I/O error (made to fail)"));
      }
      statements_ << sql;
    });
  }
  ~StatementTrace() { AppMigrations::setStatementHook({}); }
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;

  QStringList statements() const {
    QMutexLocker lock(&mutex_);
    return statements_;
  }
  // The columns added by ALTER TABLE, as "table.column".
  QStringList addedColumns() const;
  int count(const QString& sql) const { return int(statements().count(sql)); }

 private:
  mutable QMutex mutex_;
  QStringList statements_;
  int failAt_;
};

inline QStringList StatementTrace::addedColumns() const {
  QStringList out;
  static const QRegularExpression alter(
      QStringLiteral("^ALTER TABLE \"?(\\w+)\"? ADD COLUMN \"?(\\w+)\"?"));
  for (const QString& sql : statements()) {
    const QRegularExpressionMatch m = alter.match(sql);
    if (m.hasMatch()) out << m.captured(1) + QLatin1Char('.') + m.captured(2);
  }
  return out;
}

struct ColumnInfo {
  QString type;
  bool notNull = false;
  QString defaultSql;
  int primaryKey = 0;
  bool operator==(const ColumnInfo&) const = default;
};

inline void PrintTo(const ColumnInfo& c, std::ostream* os) {
  *os << c.type.toStdString() << (c.notNull ? " NOT NULL" : " NULL") << " DEFAULT " << c.defaultSql.toStdString()
      << " pk " << c.primaryKey;
}

// Raw reads of an open application database.
class Inspector {
 public:
  explicit Inspector(AppDatabase& db) : db_(db) {}

  tables::ResultSet rows(const QString& sql, std::vector<tables::SqlValue> args = {}) const {
    return await(db_.customSelect(sql, std::move(args)));
  }
  template <typename T = qint64>
  T scalar(const QString& sql, std::vector<tables::SqlValue> args = {}) const {
    const tables::ResultSet r = rows(sql, std::move(args));
    T out{};
    if (!r.empty()) tables::fromSql(r.front().at(0), out);
    return out;
  }
  bool isNull(const QString& sql) const {
    const tables::ResultSet r = rows(sql);
    return !r.empty() && tables::isNull(r.front().at(0));
  }
  // The tables of the file in creation order.
  QStringList tableNames() const {
    QStringList names;
    for (const auto& row : rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                               "'sqlite_%' ORDER BY rowid"))) {
      QString name;
      tables::fromSql(row.at(0), name);
      names << name;
    }
    return names;
  }
  bool hasTable(const QString& name) const { return tableNames().contains(name); }
  QStringList explicitIndexes() const {
    QStringList names;
    for (const auto& row : rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                               "ORDER BY name"))) {
      QString name;
      tables::fromSql(row.at(0), name);
      names << name;
    }
    return names;
  }
  std::map<QString, ColumnInfo> columns(const QString& table) const {
    std::map<QString, ColumnInfo> out;
    for (const auto& row : rows(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
      QString name;
      ColumnInfo c;
      qint64 notNull = 0;
      qint64 pk = 0;
      tables::fromSql(*row.find(QStringLiteral("name")), name);
      tables::fromSql(*row.find(QStringLiteral("type")), c.type);
      tables::fromSql(*row.find(QStringLiteral("notnull")), notNull);
      tables::fromSql(*row.find(QStringLiteral("dflt_value")), c.defaultSql);
      tables::fromSql(*row.find(QStringLiteral("pk")), pk);
      c.notNull = notNull != 0;
      c.primaryKey = int(pk);
      out[name] = c;
    }
    return out;
  }
  qint64 count(const QString& table) const {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
  }
  // The schema text and every row, for comparing two files; the first floor's times are now.
  std::string snapshot() const {
    QString out;
    for (const auto& row : rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                               "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"))) {
      for (int i = 0; i < row.size(); ++i) out += valueText(row.at(i)) + QLatin1Char('|');
      out += QLatin1Char('\n');
    }
    // By name: a table dropped and made again moves in sqlite_master's order.
    QStringList tables = tableNames();
    tables.sort();
    for (const QString& table : tables) {
      out += table + QStringLiteral(":\n");
      for (const auto& row : rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table))) {
        for (int i = 0; i < row.size(); ++i) {
          const QString& column = row.names()[size_t(i)];
          const bool now = table == QLatin1String("floor_table") &&
                           (column == QLatin1String("created_at") || column == QLatin1String("updated_at"));
          out += column + QLatin1Char('=') + (now ? QStringLiteral("now") : valueText(row.at(i))) + QLatin1Char('|');
        }
        out += QLatin1Char('\n');
      }
    }
    return out.toStdString();
  }

 private:
  static QString valueText(const tables::SqlValue& v) {
    if (tables::isNull(v)) return QStringLiteral("NULL");
    if (auto i = std::get_if<qint64>(&v)) return QString::number(*i);
    if (auto d = std::get_if<double>(&v)) return QString::number(*d, 'g', 17) + QStringLiteral("r");
    QString text;
    tables::fromSql(v, text);
    return QLatin1Char('\'') + text + QLatin1Char('\'');
  }
  AppDatabase& db_;
};

}  // namespace migration_test
