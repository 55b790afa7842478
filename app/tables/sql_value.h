#pragma once
// Values bound to and read from SQLite, result rows, and the errors of the database layer.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <exception>
#include <memory>
#include <variant>
#include <vector>

namespace tables {

// NULL, INTEGER, REAL, TEXT, BLOB
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

inline bool isNull(const SqlValue& v) { return std::holds_alternative<std::monostate>(v); }

// Base of every failure the layer reports; `message()` is the text shown to callers.
class DatabaseException : public std::exception {
 public:
  explicit DatabaseException(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

// An error reported by SQLite itself (or the failed open), with SQLite's extended code.
class SqliteException : public DatabaseException {
 public:
  SqliteException(int code, QString message) : DatabaseException(std::move(message)), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Values refused by the integrity check before any SQL ran.
class InvalidDataException : public DatabaseException {
 public:
  using DatabaseException::DatabaseException;
};

struct ColumnNames {
  std::vector<QString> names;
  QHash<QString, int> index;
};

// One result row: the values in select order, and the column names shared by the result.
class ResultRow {
 public:
  ResultRow(std::shared_ptr<const ColumnNames> names, std::vector<SqlValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}
  int size() const { return int(values_.size()); }
  const SqlValue& at(int i) const { return values_[size_t(i)]; }
  // nullptr when the result has no such column
  const SqlValue* find(const QString& name) const {
    auto it = names_->index.constFind(name);
    return it == names_->index.cend() ? nullptr : &values_[size_t(*it)];
  }
  const std::vector<QString>& names() const { return names_->names; }

 private:
  std::shared_ptr<const ColumnNames> names_;
  std::vector<SqlValue> values_;
};

using ResultSet = std::vector<ResultRow>;

}  // namespace tables
