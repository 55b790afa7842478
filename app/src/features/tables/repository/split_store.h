#pragma once
#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>

#include "services/db_helper.h"

// The sub-checks of a split check: one "split_table_<check id>" settings row holding the JSON
// array of the sub-checks' objects ("id", "label", "client_order_id", "units", "paid"), in the
// dialog's order, paid ones included.
class SplitStore {
 public:
  static QString key(qint64 checkId);
  // The stored sub-checks; an empty array when there is no row, the value is empty or any
  // element does not read as a sub-check.
  static QCoro::Task<nlohmann::ordered_json> load(qint64 checkId, AppDatabase& db = DbHelper::instance().database());
  // Writes the array. Each save is one job on the worker, so saves of a check land in the order
  // they were issued.
  static QCoro::Task<void> save(qint64 checkId, nlohmann::ordered_json list,
                                AppDatabase& db = DbHelper::instance().database());
  static QCoro::Task<void> clear(qint64 checkId, AppDatabase& db = DbHelper::instance().database());
  // Sets "paid" on every sub-check with that id; read and write are one job.
  static QCoro::Task<void> markPaid(qint64 checkId, QString subCheckId, AppDatabase& db = DbHelper::instance().database());
  // The same inside a running transaction.
  static void markPaidIn(AppDatabase& db, tables::Session& s, qint64 checkId, const QString& subCheckId);

  // A stored value read as sub-checks, each in its written form: texts "id", "label",
  // "client_order_id"; "units" an object of line key to integer (cut toward zero); "paid"
  // true only for the boolean true. Anything unreadable gives an empty array.
  static nlohmann::ordered_json decode(const QString& value);
};
