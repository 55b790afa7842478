/*
 * Holds the parts of the table layer that need no templates: reading stored values into fields,
 * showing and hashing fields, and writing CREATE TABLE text. createTableStatement and
 * integrityFailures work from the same column specs, one to declare the rules to SQLite and the
 * other to test values before a write. The fromSql readers build on each other: bool and QDateTime
 * read a qint64 first and JsonMap reads a QString first, so a change to those two alters what the
 * others accept.
 */
#include "tables/table_layer.h"

#include <QLocale>
#include <cmath>

namespace tables {

QString formatDateTime(const QDateTime& value) {
  return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool fromSql(const SqlValue& v, qint64& out) {
  if (auto p = std::get_if<qint64>(&v)) {
    out = *p;
    return true;
  }
  // A real is taken when it has no fraction: 3.0 reads as 3 and 3.5 fails. The finite test is
  // needed because infinity equals its own trunc.
  if (auto d = std::get_if<double>(&v); d && std::isfinite(*d) && std::trunc(*d) == *d) {
    out = qint64(*d);
    return true;
  }
  return false;
}

bool fromSql(const SqlValue& v, double& out) {
  if (auto d = std::get_if<double>(&v)) {
    out = *d;
    return true;
  }
  if (auto p = std::get_if<qint64>(&v)) {
    out = double(*p);
    return true;
  }
  return false;
}

bool fromSql(const SqlValue& v, QString& out) {
  if (auto s = std::get_if<QString>(&v)) {
    out = *s;
    return true;
  }
  if (auto b = std::get_if<QByteArray>(&v)) {
    out = QString::fromUtf8(*b);
    return true;
  }
  return false;
}

bool fromSql(const SqlValue& v, bool& out) {
  qint64 n = 0;
  if (!fromSql(v, n)) return false;
  out = n != 0;  // 0 is false, anything else true
  return true;
}

bool fromSql(const SqlValue& v, QDateTime& out) {
  qint64 seconds = 0;
  if (!fromSql(v, seconds)) return false;
  // Stored seconds become milliseconds, 90 giving 90000, and the result is in local time.
  out = QDateTime::fromMSecsSinceEpoch(seconds * 1000);
  return true;
}

bool fromSql(const SqlValue& v, JsonMap& out) {
  QString text;
  if (!fromSql(v, text)) return false;
  out = JsonConverter::fromSql(text);
  return true;
}

QString fieldText(qint64 v) { return QString::number(v); }

QString fieldText(double v) {
  QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
  // Whole numbers get ".0" so that 96 shows as "96.0" and not like an integer. Exponent forms such
  // as "1e+20" stay as they are, and so do infinity and NaN.
  if (std::isfinite(v) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
    text += QStringLiteral(".0");
  }
  return text;
}

QString fieldText(const QString& v) { return v; }
QString fieldText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString fieldText(const QDateTime& v) { return formatDateTime(v); }
QString fieldText(const JsonMap& v) { return QString::fromStdString(fieldJson(v).dump()); }

size_t fieldHash(qint64 v) { return ::qHash(v); }
size_t fieldHash(double v) { return ::qHash(v); }
size_t fieldHash(const QString& v) { return ::qHash(v); }
size_t fieldHash(bool v) { return v ? 1231 : 1237; }
// Hashing the instant gives equal hashes to equal date-times held in different time zones.
size_t fieldHash(const QDateTime& v) { return ::qHash(v.toMSecsSinceEpoch()); }
size_t fieldHash(const JsonMap& v) { return std::hash<std::string>()(fieldJson(v).dump()); }

QString ColumnSpec::definition() const {
  QString out = quoted(sqlName) + QLatin1Char(' ') + sqlType() +
                (nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
  if (!defaultSql.isEmpty()) out += QStringLiteral(" DEFAULT ") + defaultSql;
  QString constraints = constraint;
  // SQLite has no boolean type, so the CHECK keeps other integers out. A null passes a CHECK, so
  // nullable booleans still work.
  if (kind == ColumnKind::Boolean) {
    const QString check = QStringLiteral("CHECK (%1 IN (0, 1))").arg(quoted(sqlName));
    constraints = constraints.isEmpty() ? check : constraints + QLatin1Char(' ') + check;
  }
  if (!constraints.isEmpty()) out += QLatin1Char(' ') + constraints;
  return out;
}

std::vector<const ColumnSpec*> TableInfoBase::primaryKey() const {
  std::vector<const ColumnSpec*> key;
  for (const ColumnSpec& c : columns()) {
    if (c.autoIncrement || c.tablePrimaryKey) key.push_back(&c);
  }
  return key;
}

// The flagged columns together form one key: two of them give UNIQUE (a, b), not two separate
// keys. Columns declared with col().unique() carry their own constraint and are not listed here.
std::vector<std::vector<const ColumnSpec*>> TableInfoBase::uniqueKeys() const {
  std::vector<const ColumnSpec*> key;
  for (const ColumnSpec& c : columns()) {
    if (c.tableUnique) key.push_back(&c);
  }
  if (key.empty()) return {};
  return {key};
}

const ColumnSpec* TableInfoBase::columnBySqlName(const QString& name) const {
  for (const ColumnSpec& c : columns()) {
    if (c.sqlName == name) return &c;
  }
  return nullptr;
}

QString TableInfoBase::createTableStatement() const {
  QStringList parts;
  bool hasAutoIncrement = false;
  for (const ColumnSpec& c : columns()) {
    parts << c.definition();
    hasAutoIncrement = hasAutoIncrement || c.autoIncrement;
  }
  QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoted(actualTableName()) + QStringLiteral(" (") +
                parts.join(QStringLiteral(", "));
  const auto joinNames = [](const std::vector<const ColumnSpec*>& cols) {
    QStringList names;
    for (const ColumnSpec* c : cols) names << quoted(c->sqlName);
    return names.join(QStringLiteral(", "));
  };
  // An auto-increment column already says PRIMARY KEY in its definition, and SQLite rejects a
  // table with two such clauses.
  if (!hasAutoIncrement) {
    const auto key = primaryKey();
    if (!key.empty()) sql += QStringLiteral(", PRIMARY KEY (") + joinNames(key) + QLatin1Char(')');
  }
  for (const auto& unique : uniqueKeys()) sql += QStringLiteral(", UNIQUE (") + joinNames(unique) + QLatin1Char(')');
  return sql + QStringLiteral(");");
}

// Walks specs and values side by side, so values must be sorted by column index. With values for
// columns 0 and 2, next waits at the entry for 2 while column 1 is handled as absent.
QString integrityFailures(const std::vector<ColumnSpec>& columnDefs, const ColumnValues& values, bool isInserting,
                          const QString&) {
  QString failures;
  size_t next = 0;  // values come in column order
  for (int i = 0; i < int(columnDefs.size()); ++i) {
    const ColumnSpec& s = columnDefs[size_t(i)];
    const SqlValue* value = nullptr;
    while (next < values.size() && values[next].first < i) ++next;
    if (next < values.size() && values[next].first == i) value = &values[next].second;
    if (s.kind == ColumnKind::JsonMap) continue;  // map columns are not tested here
    QString message;
    if (value) {
      if (isNull(*value) && !s.nullable) {
        message = QStringLiteral(
            "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.");
      } else if (auto text = std::get_if<QString>(value); text && s.kind == ColumnKind::Text) {
        // Both bounds are inclusive and a negative one means no bound. size() counts UTF-16 units,
        // so an emoji outside the basic plane counts as two.
        if (s.minLength >= 0 && text->size() < s.minLength) {
          message = QStringLiteral("Must at least be %1 characters long.").arg(s.minLength);
        } else if (s.maxLength >= 0 && text->size() > s.maxLength) {
          message = QStringLiteral("Must at most be %1 characters long.").arg(s.maxLength);
        }
      }
    } else if (isInserting && s.requiredOnInsert()) {
      // An update may leave a required column out, since the row keeps its old value.
      message = QStringLiteral("This value was required, but isn't present");
    }
    if (!message.isEmpty()) failures += QStringLiteral("• ") + s.fieldName + QStringLiteral(": ") + message + QLatin1Char('\n');
  }
  return failures;
}

}  // namespace tables
