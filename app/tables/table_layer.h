/*
 * Moves values between C++ fields, SQL and JSON, and builds the SQL text of columns and
 * conditions. It rests on forEachField, which visits a table's fields in declared order and passes
 * an index that also numbers columnDefs, columnRefs_ and ColumnValues. For writing, a record or
 * companion goes through toSql into ColumnValues, which validateColumns can check. For reading, a
 * result row goes through readField and fromSql into a record. Column members point at their
 * table-info object, so they must not be used after it is gone.
 */
#pragma once
// The typed table layer. A table is declared once as a list of columns:
//
//   #define FLOOR_TABLE_COLUMNS(X)  (one X per line, lines joined with a backslash)
//     X(id, qint64, "id", col().autoIncrement())
//     X(name, QString, "name", col().length(1, 60))
//     X(serverId, std::optional<qint64>, "server_id", col())
//   QM_DECLARE_TABLE(FloorTable, "floor_table", FLOOR_TABLE_COLUMNS)
//
// and that gives FloorTableTable (table info with one Column member per field),
// FloorTableData (row record), FloorTableCompanion (Value<T> holders). The column's C++ type
// picks its value kind (qint64, double, QString, bool, QDateTime, JsonMap) and
// std::optional<...> makes it nullable.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "tables/json_converter.h"
#include "tables/sql_value.h"

namespace tables {

// The kind says more than the SQL type does: Integer, Boolean and DateTime are all stored as
// INTEGER, and Text and JsonMap both as TEXT. Code that must tell them apart, such as the Boolean
// CHECK or the length test for Text, has to look at the kind.
enum class ColumnKind { Integer, Real, Text, Boolean, DateTime, JsonMap };

// Left without a body, so a column declared with an unsupported type such as int stops the build
// in col::finish. A new field type needs a specialization here and its own overloads of toSql,
// fromSql, fieldText, fieldJson, fieldFromJson and fieldHash.
template <typename T>
struct KindOf;
template <>
struct KindOf<qint64> {
  static constexpr ColumnKind kind = ColumnKind::Integer;
};
template <>
struct KindOf<double> {
  static constexpr ColumnKind kind = ColumnKind::Real;
};
template <>
struct KindOf<QString> {
  static constexpr ColumnKind kind = ColumnKind::Text;
};
template <>
struct KindOf<bool> {
  static constexpr ColumnKind kind = ColumnKind::Boolean;
};
template <>
struct KindOf<QDateTime> {
  static constexpr ColumnKind kind = ColumnKind::DateTime;
};
template <>
struct KindOf<JsonMap> {
  static constexpr ColumnKind kind = ColumnKind::JsonMap;
};

// Splits a field type into its base type and whether it may be null: qint64 gives qint64 and
// false, std::optional<qint64> gives qint64 and true. col::finish, recordColumns and readField
// choose their null handling from this.
template <typename T>
struct NullableTraits {
  using Base = T;
  static constexpr bool nullable = false;
};
template <typename T>
struct NullableTraits<std::optional<T>> {
  using Base = T;
  static constexpr bool nullable = true;
};

// A companion's holder: absent, or present with a value (which may be null for a nullable
// column, T being std::optional<...>).
template <typename T>
class Value {
 public:
  using Type = T;
  Value() = default;
  // Giving a holder any value makes it present, null included: std::nullopt assigned to a
  // Value<std::optional<qint64>> is present and means NULL, while an absent holder leaves the
  // column out. The is_same_v test keeps this template from being chosen over the copy constructor
  // when a non-const Value is copied.
  template <typename U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, Value>)
  Value(U&& value) : present_(true), value_(std::forward<U>(value)) {}  // NOLINT: implicit on purpose

  static Value absent() { return Value(); }
  bool present() const { return present_; }
  // For an absent holder this is a default-made T and not an error, so test present() first.
  const T& value() const { return value_; }
  // Compares the flag as well as the value, so an absent qint64 holder differs from a present 0.
  bool operator==(const Value&) const = default;

 private:
  bool present_ = false;
  T value_{};
};

// ---------------------------------------------------------------------------------------
// Conversions between field values and SQL values

QString formatDateTime(const QDateTime& value);  // local date, a blank, time to the ms

inline SqlValue toSql(qint64 v) { return v; }
inline SqlValue toSql(double v) { return v; }
inline SqlValue toSql(const QString& v) { return v; }
// Stored as 0 or 1, the two values that the CHECK written by ColumnSpec::definition lets through.
inline SqlValue toSql(bool v) { return qint64(v ? 1 : 0); }
// Since 5750 ms is stored as 5, a record read back can differ from the one written in its
// milliseconds, and equality between the two then fails.
inline SqlValue toSql(const QDateTime& v) {
  // whole seconds; the fraction of a second is dropped
  return qint64(v.toMSecsSinceEpoch() / 1000);
}
inline SqlValue toSql(const JsonMap& v) { return JsonConverter::toSql(v); }
// The overloads for the base types must stay above this template. For built-in and Qt types the
// inner toSql call finds just what is declared before it, not what follows.
template <typename T>
SqlValue toSql(const std::optional<T>& v) {
  return v ? toSql(*v) : SqlValue{};
}
// Plain C++ literals used in conditions
inline SqlValue toSql(int v) { return qint64(v); }
// Without this overload a string literal would turn into a bool, because C++ prefers the built-in
// pointer-to-bool conversion to building a QString, and the condition would be bound to 1.
inline SqlValue toSql(const char* v) { return QString::fromUtf8(v); }

// Reads a non-null stored value as the field's kind; false when it cannot be read.
bool fromSql(const SqlValue& v, qint64& out);
// These readers write to out when they succeed and leave it as it was when they return false. A
// whole number is accepted here too, so a stored 96 reads as 96.0.
bool fromSql(const SqlValue& v, double& out);
bool fromSql(const SqlValue& v, QString& out);
bool fromSql(const SqlValue& v, bool& out);
bool fromSql(const SqlValue& v, QDateTime& out);
bool fromSql(const SqlValue& v, JsonMap& out);
// Null is dealt with here because the base readers know no null and would return false for it. A
// non-null value that does not read as T still fails; it is not turned into an empty optional.
template <typename T>
bool fromSql(const SqlValue& v, std::optional<T>& out) {
  if (isNull(v)) {
    out.reset();
    return true;
  }
  T value{};
  if (!fromSql(v, value)) return false;
  out = std::move(value);
  return true;
}

// Text form of a field value, as the records' toString shows it.
QString fieldText(qint64 v);
QString fieldText(double v);
QString fieldText(const QString& v);
QString fieldText(bool v);
QString fieldText(const QDateTime& v);
QString fieldText(const JsonMap& v);
template <typename T>
QString fieldText(const std::optional<T>& v) {
  return v ? fieldText(*v) : QStringLiteral("null");
}
// Keeps the three states apart in messages: "Value(5)", "Value(null)" for a present null, and
// "Value.absent()".
template <typename T>
QString fieldText(const Value<T>& v) {
  return v.present() ? QStringLiteral("Value(") + fieldText(v.value()) + QLatin1Char(')')
                     : QStringLiteral("Value.absent()");
}

// JSON form of a field value: date-times as milliseconds, maps as themselves.
inline JsonMap fieldJson(qint64 v) { return v; }
inline JsonMap fieldJson(double v) { return v; }
inline JsonMap fieldJson(const QString& v) { return v.toStdString(); }
inline JsonMap fieldJson(bool v) { return v; }
// JSON keeps the milliseconds that toSql drops: 5750 ms stays 5750 here and becomes 5 in the
// database.
inline JsonMap fieldJson(const QDateTime& v) { return v.toMSecsSinceEpoch(); }
// Anything but an object is written as an empty object, which matches the reader below, as it
// accepts objects alone.
inline JsonMap fieldJson(const JsonMap& v) { return v.is_object() ? v : JsonMap::object(); }
template <typename T>
JsonMap fieldJson(const std::optional<T>& v) {
  return v ? fieldJson(*v) : JsonMap(nullptr);
}

// A field's JSON form read back; false when it does not read (a number out of its kind, a text
// where a number belongs, a value that is not finite).
inline bool fieldFromJson(const JsonMap& v, qint64& out) {
  // Stricter than fromSql: a JSON 3.0 is a floating-point number and is refused, although a stored
  // 3.0 reads as 3.
  if (!v.is_number_integer()) return false;
  out = v.get<qint64>();
  return true;
}
inline bool fieldFromJson(const JsonMap& v, double& out) {
  // Whole numbers pass as well, so 96 reads as 96.0.
  if (!v.is_number()) return false;
  out = v.get<double>();
  // By now out is already set, even when the result is false, so callers must go by the result and
  // not by out.
  return std::isfinite(out);
}
inline bool fieldFromJson(const JsonMap& v, QString& out) {
  if (!v.is_string()) return false;
  out = QString::fromStdString(v.get<std::string>());
  return true;
}
inline bool fieldFromJson(const JsonMap& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}
inline bool fieldFromJson(const JsonMap& v, QDateTime& out) {
  // Expects the millisecond integer that fieldJson writes; a date given as text is refused. The
  // date-time read is in local time.
  if (!v.is_number_integer()) return false;
  out = QDateTime::fromMSecsSinceEpoch(v.get<qint64>());
  return true;
}
inline bool fieldFromJson(const JsonMap& v, JsonMap& out) {
  if (!v.is_object()) return false;
  out = v;
  return true;
}
// A JSON null is accepted here alone. For a field that is not optional it fails the type test of
// the base reader.
template <typename T>
bool fieldFromJson(const JsonMap& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  T value{};
  if (!fieldFromJson(v, value)) return false;
  out = std::move(value);
  return true;
}

size_t fieldHash(qint64 v);
size_t fieldHash(double v);
size_t fieldHash(const QString& v);
size_t fieldHash(bool v);
size_t fieldHash(const QDateTime& v);
size_t fieldHash(const JsonMap& v);
// An empty optional hashes to one fixed number, so equal records with null fields still get equal
// hashes.
template <typename T>
size_t fieldHash(const std::optional<T>& v) {
  return v ? fieldHash(*v) : size_t(0x9e3779b9);
}

// ---------------------------------------------------------------------------------------
// Column declarations

// SQL quoting of an identifier taken from a declaration.
inline QString quoted(const QString& identifier) {
  // The common case has no quote inside and needs no copy to escape. Otherwise inner quotes are
  // doubled, so a"b becomes "a""b" and stays one identifier.
  if (!identifier.contains(QLatin1Char('"'))) return QLatin1Char('"') + identifier + QLatin1Char('"');
  QString escaped = identifier;
  escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The text literal of a default: single quotes, inner single quotes doubled.
inline QString sqlTextLiteral(const QString& text) {
  // A DEFAULT clause cannot hold a bound parameter, so the text has to stand in the SQL itself:
  // it's becomes 'it''s'.
  QString escaped = text;
  escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// One column's declaration as data, completed by col::finish. autoIncrement and unique are flags
// whose SQL also stands in constraint. tablePrimaryKey and tableUnique have no text there;
// createTableStatement turns them into clauses at the end of the statement.
struct ColumnSpec {
  QString sqlName;
  QString fieldName;
  ColumnKind kind = ColumnKind::Integer;
  bool nullable = false;
  QString defaultSql;  // a literal, or an expression in parentheses; empty for none
  // -1 means no bound. The bounds are not part of the CREATE TABLE text; integrityFailures is what
  // applies them, and to Text columns alone.
  int minLength = -1;
  int maxLength = -1;
  QString constraint;  // PRIMARY KEY AUTOINCREMENT, UNIQUE, REFERENCES ...
  bool autoIncrement = false;
  bool tablePrimaryKey = false;  // part of the table-level PRIMARY KEY
  bool tableUnique = false;      // part of the table-level UNIQUE key
  bool unique = false;

  // SQLite picks the number itself when an INTEGER column that is the table's whole primary key is
  // left out of an insert, so requiredOnInsert does not ask for such a key.
  bool isIntegerKey() const {
    return (autoIncrement || tablePrimaryKey) && kind == ColumnKind::Integer;
  }
  // In StaffShiftTable, staffId is required, while endedAt may be left out as nullable, status
  // because it has a default, and id because it is an integer key.
  bool requiredOnInsert() const { return !nullable && defaultSql.isEmpty() && !isIntegerKey(); }
  QString sqlType() const {
    switch (kind) {
      case ColumnKind::Real: return QStringLiteral("REAL");
      case ColumnKind::Text:
      case ColumnKind::JsonMap: return QStringLiteral("TEXT");
      default: return QStringLiteral("INTEGER");
    }
  }
  // "name" TYPE [NOT] NULL [DEFAULT x] [constraint]
  QString definition() const;
};

// Builder used in declarations: col().length(1, 60).defaultsText("square") ...
class col {
 public:
  // SQLite allows AUTOINCREMENT on an INTEGER PRIMARY KEY alone, so the field must be a qint64. Do
  // not combine it with primaryKey() on another column: createTableStatement then writes no
  // table-level key, although TableInfoBase::primaryKey would list both columns.
  col& autoIncrement() {
    s_.autoIncrement = true;
    return add(QStringLiteral("PRIMARY KEY AUTOINCREMENT"));
  }
  // Sets a flag and adds no constraint text. Several columns marked this way form one composite
  // key in declared order.
  col& primaryKey() {
    s_.tablePrimaryKey = true;
    return *this;
  }
  col& unique() {
    s_.unique = true;
    return add(QStringLiteral("UNIQUE"));
  }
  // Marks the column as part of the table's single combined key. For a column that must be unique
  // by itself use unique().
  col& tableUnique() {
    s_.tableUnique = true;
    return *this;
  }
  // Both names go into the SQL without quotes, so they must be plain identifiers. SQLite enforces
  // the reference when foreign keys are switched on for the connection.
  col& references(const char* table, const char* column) {
    return add(QStringLiteral("REFERENCES %1 (%2)").arg(QLatin1String(table), QLatin1String(column)));
  }
  // Both ends are inclusive: length(1, 60) accepts 60 and refuses 61.
  col& length(int min, int max) {
    s_.minLength = min;
    s_.maxLength = max;
    return *this;
  }
  col& maxLength(int max) {
    s_.maxLength = max;
    return *this;
  }
  // A numeric or boolean literal as SQL writes it: "0", "96.0", "1".
  col& defaults(const char* literal) {
    s_.defaultSql = QString::fromLatin1(literal);
    return *this;
  }
  // Takes plain text and does the quoting, so "open" becomes DEFAULT 'open'. defaults() puts its
  // argument into the SQL unchanged, which suits numbers but not text.
  col& defaultsText(const char* text) {
    s_.defaultSql = sqlTextLiteral(QString::fromUtf8(text));
    return *this;
  }
  // Gives whole seconds since 1970 in UTC, the form toSql writes for a QDateTime. strftime returns
  // text, hence the CAST, and SQLite demands the outer parentheses around a default that is an
  // expression.
  col& defaultNow() {
    s_.defaultSql = QStringLiteral("(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))");
    return *this;
  }
  // Adds what the builder calls cannot know: the two names, and the kind and nullability taken
  // from T. With std::optional<qint64> the result is Integer and nullable, so a declaration does
  // not state nullability a second time.
  template <typename T>
  ColumnSpec finish(const char* sqlName, const char* fieldName) const {
    ColumnSpec s = s_;
    s.sqlName = QString::fromLatin1(sqlName);
    s.fieldName = QString::fromLatin1(fieldName);
    s.kind = KindOf<typename NullableTraits<T>::Base>::kind;
    s.nullable = NullableTraits<T>::nullable;
    return s;
  }

 private:
  // Constraints are joined in the order of the calls: unique().references("floor_table", "id")
  // gives UNIQUE REFERENCES floor_table (id).
  col& add(const QString& constraint) {
    s_.constraint = s_.constraint.isEmpty() ? constraint : s_.constraint + QLatin1Char(' ') + constraint;
    return *this;
  }
  ColumnSpec s_;
};

// ---------------------------------------------------------------------------------------
// Expressions: SQL text with ? placeholders and the values bound to them, in order.

struct Expr {
  QString sql;
  // There must be as many values as placeholders in sql, in the same left-to-right order. Code
  // that joins two expressions has to join both members alike.
  std::vector<SqlValue> args;
};

// "x = ?" with 1 and "y > ?" with 2 give "(x = ? AND y > ?)" with 1, 2. This overload does not
// short-circuit: both sides are built, whatever they hold.
inline Expr operator&&(Expr a, Expr b) {
  a.sql = QLatin1Char('(') + a.sql + QStringLiteral(" AND ") + b.sql + QLatin1Char(')');
  a.args.insert(a.args.end(), std::make_move_iterator(b.args.begin()), std::make_move_iterator(b.args.end()));
  return a;
}
// The parentheses matter most here. SQL binds AND tighter than OR, so without them (a || b) && c
// would be read as a OR (b AND c).
inline Expr operator||(Expr a, Expr b) {
  a.sql = QLatin1Char('(') + a.sql + QStringLiteral(" OR ") + b.sql + QLatin1Char(')');
  a.args.insert(a.args.end(), std::make_move_iterator(b.args.begin()), std::make_move_iterator(b.args.end()));
  return a;
}
inline Expr operator!(Expr a) {
  a.sql = QStringLiteral("NOT (") + a.sql + QLatin1Char(')');
  return a;
}

// Carries no values, so an ordering cannot add placeholders to a statement.
struct OrderTerm {
  QString sql;
};

class GeneratedDatabase;

// What every table-info object answers, whatever its record types.
class TableInfoBase {
 public:
  // Builds the column references once, so later queries just copy text; with alias s a column
  // becomes "s"."staff_id". An empty alias means the table's own name. columnDefs is kept as a
  // pointer and must outlive the object. alias_ and quotedName_ are made from sqlName_, so
  // sqlName_ has to stay declared before them.
  TableInfoBase(GeneratedDatabase* db, const QString& alias, const std::vector<ColumnSpec>* columnDefs, const char* sqlName)
      : db_(db),
        columnDefs_(columnDefs),
        sqlName_(QString::fromLatin1(sqlName)),
        alias_(alias.isEmpty() ? sqlName_ : alias),
        quotedName_(quoted(sqlName_)) {
    const QString prefix = quoted(alias_) + QLatin1Char('.');
    for (const ColumnSpec& c : *columnDefs) columnRefs_ << prefix + quoted(c.sqlName);
    selectList_ = columnRefs_.join(QStringLiteral(", "));
  }
  virtual ~TableInfoBase() = default;

  const std::vector<ColumnSpec>& columns() const { return *columnDefs_; }
  const QString& actualTableName() const { return sqlName_; }
  const QString& aliasedName() const { return alias_; }
  const QString& quotedTableName() const { return quotedName_; }
  // "alias"."column", ... for every column in declared order
  const QString& selectList() const { return selectList_; }
  // "alias"."column" of the column at `index`
  const QString& columnRef(int index) const { return columnRefs_[index]; }
  // Null for a table-info object made without a database, which is the default of the declared
  // constructor.
  GeneratedDatabase* attachedDatabase() const { return db_; }
  std::vector<const ColumnSpec*> primaryKey() const;
  std::vector<std::vector<const ColumnSpec*>> uniqueKeys() const;
  const ColumnSpec* columnBySqlName(const QString& name) const;
  // CREATE TABLE IF NOT EXISTS "name" (...);
  QString createTableStatement() const;

 private:
  GeneratedDatabase* db_;
  const std::vector<ColumnSpec>* columnDefs_;
  QString sqlName_;
  QString alias_;
  QString quotedName_;
  QString selectList_;
  QStringList columnRefs_;  // shared, so copying a table-info object stays cheap
};

// A column of a table (or of an alias of it); builds conditions, orderings and the column
// as an expression. T is the field type.
template <typename T>
class Column {
 public:
  using Base = typename NullableTraits<T>::Base;
  Column(const TableInfoBase* table, int index) : table_(table), index_(index) {}

  const ColumnSpec& definition() const { return table_->columns()[size_t(index_)]; }
  const QString& name() const { return definition().sqlName; }
  Expr expr() const { return {ref(), {}}; }

  // In SQL "= NULL" is never true, so an empty optional becomes IS NULL with no bound value. The
  // call is written ::tables::isNull because the member isNull() hides the free function inside
  // this class.
  template <typename V>
  Expr equals(const V& v) const {
    SqlValue bound = toSql(v);
    if (::tables::isNull(bound)) return isNull();
    return binary(QStringLiteral(" = ?"), std::move(bound));
  }
  template <typename V>
  Expr notEquals(const V& v) const {
    return binary(QStringLiteral(" <> ?"), toSql(v));
  }
  // The value is bound in the form toSql gives it, so date-times are compared in whole seconds: a
  // limit of 5750 ms is bound as 5. The same holds for the comparisons below.
  template <typename V>
  Expr isBiggerThan(const V& v) const {
    return binary(QStringLiteral(" > ?"), toSql(v));
  }
  template <typename V>
  Expr isBiggerOrEqualTo(const V& v) const {
    return binary(QStringLiteral(" >= ?"), toSql(v));
  }
  template <typename V>
  Expr isSmallerThan(const V& v) const {
    return binary(QStringLiteral(" < ?"), toSql(v));
  }
  template <typename V>
  Expr isSmallerOrEqualTo(const V& v) const {
    return binary(QStringLiteral(" <= ?"), toSql(v));
  }
  // The pattern is bound as given, so % and _ in it act as wildcards. By default SQLite's LIKE
  // ignores case for ASCII letters.
  Expr like(const QString& pattern) const { return binary(QStringLiteral(" LIKE ?"), pattern); }
  // Writes one placeholder for each value, three values giving IN (?, ?, ?). An empty list becomes
  // the constant 0, a condition no row meets. SQLite limits the parameters of a statement, so a
  // very long list can make it fail to prepare.
  template <typename V>
  Expr isIn(const std::vector<V>& values) const {
    if (values.empty()) return {QStringLiteral("0"), {}};
    Expr e{ref() + QStringLiteral(" IN ("), {}};
    for (size_t i = 0; i < values.size(); ++i) {
      e.sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
      e.args.push_back(toSql(values[i]));
    }
    e.sql += QLatin1Char(')');
    return e;
  }
  // An empty list excludes nothing, so the condition is the constant 1 and rows with a null in the
  // column match too. With a non-empty list those rows drop out, because NOT applied to a null
  // result is still null.
  template <typename V>
  Expr isNotIn(const std::vector<V>& values) const {
    return values.empty() ? Expr{QStringLiteral("1"), {}} : !isIn(values);
  }
  // Used to join tables. Both sides carry their alias, so a table can be joined to an alias of
  // itself without mixing up the columns, and there is nothing to bind.
  template <typename U>
  Expr equalsColumn(const Column<U>& other) const {
    return {ref() + QStringLiteral(" = ") + other.expr().sql, {}};
  }
  Expr isNull() const { return {ref() + QStringLiteral(" IS NULL"), {}}; }
  Expr isNotNull() const { return {ref() + QStringLiteral(" IS NOT NULL"), {}}; }
  // Rows whose value is the key of a row of `other` matching `condition` (a reference).
  template <typename Other>
  Expr isKeyOf(const Other& other, const Expr& condition) const;

  OrderTerm asc() const { return {ref() + QStringLiteral(" ASC")}; }
  OrderTerm desc() const { return {ref() + QStringLiteral(" DESC")}; }
  // COUNT of a column skips nulls, so on a nullable column this is the number of rows that have a
  // value, not the number of rows.
  Expr count() const { return {QStringLiteral("COUNT(") + ref() + QLatin1Char(')'), {}}; }
  // Yields null when no row has a value, so the result has to be read as nullable.
  Expr max() const { return {QStringLiteral("MAX(") + ref() + QLatin1Char(')'), {}}; }

 private:
  const QString& ref() const { return table_->columnRef(index_); }
  Expr binary(const QString& op, SqlValue v) const {
    Expr e{ref() + op, {}};
    e.args.push_back(std::move(v));
    return e;
  }
  // The owning table-info object; its copy constructor re-points its columns at itself.
  const TableInfoBase* table_;
  // Position in declared order, the same number as the table's Cols entry.
  int index_;
};

// ---------------------------------------------------------------------------------------
// Table info

// One column's bound value, by index into the table's columns.
using ColumnValues = std::vector<std::pair<int, SqlValue>>;

// Empty optionals are left out, so the list has gaps: a StaffShiftTableData with no endedAt has no
// entry for index 4. Such a list cannot say "set this to null"; a companion with a present null
// can.
template <typename Record>
ColumnValues recordColumns(const Record& r) {
  ColumnValues out;
  r.forEachField([&out](int i, const auto& field) {
    using F = std::decay_t<decltype(field)>;
    if constexpr (NullableTraits<F>::nullable) {
      if (!field) return;  // left to SQL
    }
    out.emplace_back(i, toSql(field));
  });
  return out;
}

// A present null is kept as a null entry, unlike in recordColumns. forEachField runs in declared
// order, so the indexes rise as integrityFailures needs.
template <typename Companion>
ColumnValues companionColumns(const Companion& c) {
  ColumnValues out;
  c.forEachField([&out](int i, const auto& holder) {
    if (holder.present()) out.emplace_back(i, toSql(holder.value()));
  });
  return out;
}

// Recognizes companions by the tag type the declaration macro puts in them; insertableColumns
// treats any other type as a record.
template <typename T>
concept IsCompanion = requires { typename T::IsCompanionTag; };

template <typename X>
ColumnValues insertableColumns(const X& x) {
  if constexpr (IsCompanion<X>) {
    return companionColumns(x);
  } else {
    return recordColumns(x);
  }
}

// "Sorry, <text> cannot be used for that because: \n• field: message\n..."; empty when valid.
QString integrityFailures(const std::vector<ColumnSpec>& columnDefs, const ColumnValues& values, bool isInserting,
                          const QString& instanceText);

// Derived is the declared table class, which supplies Data, columnDefs() and kSqlName without
// virtual calls. Derived is still incomplete while this base is being set up, which is why the
// mapping methods return auto: naming Derived::Data in their signatures would not compile.
template <typename Derived>
class TableInfo : public TableInfoBase {
 public:
  using TableInfoBase::TableInfoBase;

  // Reads a result row into a record; `prefix` is the table's name in a joined select.
  auto map(const ResultRow& row, const QString& prefix = {}) const {
    // Finds values by column name, so their order in the row does not matter. With the prefix "s"
    // the field staffId is looked up as "s.staff_id".
    typename Derived::Data data;
    const auto& columnDefs = Derived::columnDefs();
    data.forEachField([&](int i, auto& field) {
      const ColumnSpec& s = columnDefs[size_t(i)];
      const SqlValue* v =
          row.find(prefix.isEmpty() ? s.sqlName : prefix + QLatin1Char('.') + s.sqlName);
      readField(s, v, field);
    });
    return data;
  }

  // Reads a row whose first columns are this table's columns in declared order.
  auto mapPositional(const ResultRow& row, int offset = 0) const {
    // Goes by position and avoids the name lookups, but depends on the select listing the columns
    // as selectList() does. In a join, offset skips the tables before: after the 14 columns of
    // StaffShiftTable the next table starts at 14. Past the end of the row a value counts as
    // missing.
    typename Derived::Data data;
    const auto& columnDefs = Derived::columnDefs();
    data.forEachField([&](int i, auto& field) {
      const SqlValue* v = offset + i < row.size() ? &row.at(offset + i) : nullptr;
      readField(columnDefs[size_t(i)], v, field);
    });
    return data;
  }
  // The same mapping from a bare list of values that starts with column 0.
  auto mapValues(const std::vector<SqlValue>& values) const {
    typename Derived::Data data;
    const auto& columnDefs = Derived::columnDefs();
    data.forEachField([&](int i, auto& field) {
      const SqlValue* v = size_t(i) < values.size() ? &values[size_t(i)] : nullptr;
      readField(columnDefs[size_t(i)], v, field);
    });
    return data;
  }

  // Throws InvalidDataException when `instance` cannot be written.
  template <typename X>
  void validateIntegrity(const X& instance, bool isInserting) const {
    // A caller that already has the column values can call validateColumns directly and save
    // converting the fields twice.
    validateColumns(instance, insertableColumns(instance), isInserting);
  }
  template <typename X>
  void validateColumns(const X& instance, const ColumnValues& values, bool isInserting) const {
    const QString failures = integrityFailures(Derived::columnDefs(), values, isInserting, QString());
    if (!failures.isEmpty()) {
      throw InvalidDataException(QStringLiteral("Sorry, ") + instance.toString() +
                                 QStringLiteral(" cannot be used for that because: \n") + failures);
    }
  }

  // The new object has its own columns that use the alias. Keep it for as long as its columns are
  // used, since they point back at it.
  Derived createAlias(const QString& alias) const { return Derived(attachedDatabase(), alias); }

  bool operator==(const TableInfo& other) const { return aliasedName() == other.aliasedName(); }

 private:
  // Decides what a missing or null value means. For a field that is not optional both throw; for
  // an optional one a null is turned into an empty optional by fromSql.
  template <typename F>
  static void readField(const ColumnSpec& s, const SqlValue* v, F& field) {
    if constexpr (!NullableTraits<F>::nullable) {
      if (!v || isNull(*v)) {
        throw DatabaseException(QStringLiteral("Null or missing value in non-nullable column %1.%2")
                                    .arg(QString::fromLatin1(Derived::kSqlName), s.sqlName));
      }
    }
    // Reached with a null pointer for optional fields alone; the record was just made, so the
    // field stays empty.
    if (!v) return;
    if (!fromSql(*v, field)) {
      throw DatabaseException(QStringLiteral("Cannot read column %1.%2")
                                  .arg(QString::fromLatin1(Derived::kSqlName), s.sqlName));
    }
  }
};

template <typename Derived>
size_t qHash(const TableInfo<Derived>& t, size_t seed = 0) {
  return ::qHash(t.aliasedName(), seed) ^ ::qHash(t.actualTableName(), seed);
}

// Gives column IN (SELECT "f"."id" FROM "floor_table" AS "f" WHERE ...), with AS left out when
// there is no alias. The condition must be built from other's columns, and its values are the sole
// ones to bind. The first key column is used, so other must have a primary key: front() on an
// empty list is undefined.
template <typename T>
template <typename Other>
Expr Column<T>::isKeyOf(const Other& other, const Expr& condition) const {
  const auto key = other.primaryKey();
  Expr e{ref() + QStringLiteral(" IN (SELECT ") + quoted(other.aliasedName()) + QLatin1Char('.') +
             quoted(key.front()->sqlName) + QStringLiteral(" FROM ") + quoted(other.actualTableName()) +
             (other.aliasedName() != other.actualTableName() ? QStringLiteral(" AS ") + quoted(other.aliasedName())
                                                             : QString()) +
             QStringLiteral(" WHERE ") + condition.sql + QLatin1Char(')'),
         condition.args};
  return e;
}

// ---------------------------------------------------------------------------------------
// Record operations shared by every declared table

template <typename Record>
QString recordToString(const Record& r) {
  const auto& columnDefs = Record::Table::columnDefs();
  QString out = QString::fromLatin1(Record::kClassName) + QLatin1Char('(');
  r.forEachField([&](int i, const auto& field) {
    if (i) out += QStringLiteral(", ");
    out += columnDefs[size_t(i)].fieldName + QStringLiteral(": ") + fieldText(field);
  });
  return out + QLatin1Char(')');
}

// Keys are the C++ field names such as staffId, not the SQL names, and a null field is written as
// JSON null and not left out. companionFromJson looks up the same names, so renaming a field
// changes the JSON.
template <typename Record>
JsonMap recordToJson(const Record& r) {
  const auto& columnDefs = Record::Table::columnDefs();
  JsonMap out = JsonMap::object();
  r.forEachField([&](int i, const auto& field) { out[columnDefs[size_t(i)].fieldName.toStdString()] = fieldJson(field); });
  return out;
}

// The inverse of recordToJson, as a companion: each field the JSON carries and that reads.
template <typename Companion>
Companion companionFromJson(const JsonMap& row) {
  Companion c;
  // Anything but an object gives a companion with no holder present.
  if (!row.is_object()) return c;
  const auto& columnDefs = Companion::Table::columnDefs();
  c.forEachField([&](int i, auto& holder) {
    const auto it = row.find(columnDefs[size_t(i)].fieldName.toStdString());
    if (it == row.end()) return;
    typename std::decay_t<decltype(holder)>::Type value{};
    // A value that does not read leaves its holder absent, just like a missing key, so the result
    // does not tell the two apart. A JSON null makes a nullable field present and null, and leaves
    // any other absent.
    if (fieldFromJson(*it, value)) holder = std::move(value);
  });
  return c;
}

template <typename Record>
size_t recordHash(const Record& r) {
  size_t h = 0;
  // Multiplying before adding makes the order count: fields hashing to 1 and 2 give 33, and
  // swapped they give 63. Overflow simply wraps in size_t.
  r.forEachField([&h](int, const auto& field) { h = h * 31 + fieldHash(field); });
  return h;
}

// The companion has a holder present for every field, null ones included, so writing it can set a
// column to NULL where the record's own column list would skip it.
template <typename Record, typename Companion>
Companion recordToCompanion(const Record& r) {
  Companion c;
  r.forEachField([&c](int i, const auto& field) {
    c.forEachField([&](int j, auto& holder) {
      // The inner visit meets every pair of field and holder, and pairs of different types would
      // not compile as an assignment, so they are removed at compile time. Columns that share a
      // type still need the index test at run time.
      if constexpr (std::is_same_v<std::decay_t<decltype(holder)>, Value<std::decay_t<decltype(field)>>>) {
        if (i == j) holder = field;
      }
    });
  });
  return c;
}

// Applies the present holders of `changes` to a record (copyWith) or a companion.
template <typename Target, typename Companion>
Target applyChanges(Target target, const Companion& changes) {
  // Absent holders leave the target as it is. A present null does count as a change: it empties
  // the target's optional field.
  changes.forEachField([&target](int i, const auto& holder) {
    if (!holder.present()) return;
    target.forEachField([&](int j, auto& field) {
      using H = std::decay_t<decltype(holder)>;
      using F = std::decay_t<decltype(field)>;
      // When the target is a companion the whole holder is copied, so the field becomes present
      // there too. When it is a record the bare value is stored.
      if constexpr (std::is_same_v<H, F>) {
        if (i == j) field = holder;
      } else if constexpr (std::is_same_v<H, Value<F>>) {
        if (i == j) field = holder.value();
      }
    });
  });
  return target;
}

}  // namespace tables

// ---------------------------------------------------------------------------------------
// The declaration macro

#define QM_TL_FIELD(field, Type, sql, def) Type field{};
// A holder starts absent, so a new companion changes nothing until a field is given a value.
#define QM_TL_HOLDER(field, Type, sql, def) ::tables::Value<Type> field{};
// Relies on the names f and i_ in the surrounding forEachField. i_ rises with each column, which
// ties the index to the order of the declaration.
#define QM_TL_VISIT(field, Type, sql, def) f(i_++, field);
// The prefix ::tables:: is put straight in front of the definition, so a definition has to begin
// with col(). #field turns the member's name into the field name used in JSON and messages.
#define QM_TL_SPEC(field, Type, sql, def) ::tables::def.finish<Type>(sql, #field),
// The enumerators sit in their own struct Cols because the table class has column members of the
// same names. Each value is the column's position, so for StaffShiftTable status is 8 and kCount
// is 14.
#define QM_TL_ENUM(field, Type, sql, def) field,
// Every column stores the address of the object it is a member of, which is why the table class
// writes its own copy operations.
#define QM_TL_COLUMN(field, Type, sql, def) ::tables::Column<Type> field{this, int(Cols::field)};

// The table class is announced first because the companion and the record name it, and the
// toString bodies follow the class because they need its columnDefs(). The copy constructor copies
// the base alone, so the column initializers run again with the new this, and assignment likewise
// leaves the columns untouched. The column specs are made once, on first use, and shared by every
// object of the table. insert() merely returns its argument; the check is validateColumns. A type
// with a comma outside parentheses would split the macro's arguments.
#define QM_DECLARE_TABLE(Name, SqlName, COLUMNS)                                                   \
  class Name##Table;                                                                               \
  struct Name##Companion {                                                                         \
    using IsCompanionTag = void;                                                                   \
    using Table = Name##Table;                                                                     \
    static constexpr const char* kClassName = #Name "Companion";                                   \
    COLUMNS(QM_TL_HOLDER)                                                                          \
    /* the insert form: required columns are checked before the insert runs */                     \
    static Name##Companion insert(Name##Companion c) { return c; }                                 \
    template <typename F>                                                                          \
    void forEachField(F&& f) const {                                                               \
      int i_ = 0;                                                                                  \
      COLUMNS(QM_TL_VISIT)                                                                         \
    }                                                                                              \
    template <typename F>                                                                          \
    void forEachField(F&& f) {                                                                     \
      int i_ = 0;                                                                                  \
      COLUMNS(QM_TL_VISIT)                                                                         \
    }                                                                                              \
    bool operator==(const Name##Companion&) const = default;                                       \
    QString toString() const;                                                                      \
    ::tables::ColumnValues toColumns() const { return ::tables::companionColumns(*this); }         \
    Name##Companion copyWith(const Name##Companion& changes) const {                               \
      return ::tables::applyChanges(*this, changes);                                               \
    }                                                                                              \
  };                                                                                               \
  struct Name##Data {                                                                              \
    using Table = Name##Table;                                                                     \
    using Companion = Name##Companion;                                                             \
    static constexpr const char* kClassName = #Name "Data";                                        \
    COLUMNS(QM_TL_FIELD)                                                                           \
    template <typename F>                                                                          \
    void forEachField(F&& f) const {                                                               \
      int i_ = 0;                                                                                  \
      COLUMNS(QM_TL_VISIT)                                                                         \
    }                                                                                              \
    template <typename F>                                                                          \
    void forEachField(F&& f) {                                                                     \
      int i_ = 0;                                                                                  \
      COLUMNS(QM_TL_VISIT)                                                                         \
    }                                                                                              \
    bool operator==(const Name##Data&) const = default;                                            \
    QString toString() const;                                                                      \
    ::tables::JsonMap toJson() const;                                                              \
    ::tables::ColumnValues toColumns() const { return ::tables::recordColumns(*this); }            \
    Name##Companion toCompanion() const {                                                          \
      return ::tables::recordToCompanion<Name##Data, Name##Companion>(*this);                      \
    }                                                                                              \
    /* the fields whose holders are present are replaced */                                        \
    Name##Data copyWith(const Name##Companion& changes) const {                                    \
      return ::tables::applyChanges(*this, changes);                                               \
    }                                                                                              \
  };                                                                                               \
  class Name##Table : public ::tables::TableInfo<Name##Table> {                                    \
   public:                                                                                         \
    using Data = Name##Data;                                                                       \
    using Companion = Name##Companion;                                                             \
    static constexpr const char* kSqlName = SqlName;                                               \
    static constexpr const char* kClassName = #Name "Table";                                       \
    struct Cols {                                                                                  \
      enum : int { COLUMNS(QM_TL_ENUM) kCount };                                                   \
    };                                                                                             \
    static const std::vector<::tables::ColumnSpec>& columnDefs() {                                      \
      static const std::vector<::tables::ColumnSpec> s{COLUMNS(QM_TL_SPEC)};                       \
      return s;                                                                                    \
    }                                                                                              \
    explicit Name##Table(::tables::GeneratedDatabase* db = nullptr, const QString& alias = {})     \
        : TableInfo(db, alias, &columnDefs(), SqlName) {}                                                                  \
    /* the columns point at their own table-info object, so copies re-point them */                \
    Name##Table(const Name##Table& other) : TableInfo(other) {}                                    \
    Name##Table& operator=(const Name##Table& other) {                                             \
      TableInfo::operator=(other);                                                                 \
      return *this;                                                                                \
    }                                                                                              \
    COLUMNS(QM_TL_COLUMN)                                                                          \
  };                                                                                               \
  inline QString Name##Companion::toString() const {                                               \
    const auto& columnDefs_ = Name##Table::columnDefs();                                                     \
    QString out = QStringLiteral(#Name "Companion(");                                              \
    forEachField([&](int i, const auto& holder) {                                                  \
      if (i) out += QStringLiteral(", ");                                                          \
      out += columnDefs_[size_t(i)].fieldName + QStringLiteral(": ") + ::tables::fieldText(holder);     \
    });                                                                                            \
    return out + QLatin1Char(')');                                                                 \
  }                                                                                                \
  inline QString Name##Data::toString() const { return ::tables::recordToString(*this); }           \
  inline ::tables::JsonMap Name##Data::toJson() const { return ::tables::recordToJson(*this); }     \
  inline size_t qHash(const Name##Data& d, size_t seed = 0) { return ::tables::recordHash(d) ^ seed; }
