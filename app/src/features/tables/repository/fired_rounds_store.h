#pragma once
#include <QCoroTask>
#include <QHash>
#include <QString>

#include "services/db_helper.h"

// What the kitchen already has of each open check: one "fired_round_<check id>" settings row
// mapping each cart line key to the quantity sent. A round is what is new since.
class FiredRoundsStore {
 public:
  using FiredMap = QHash<QString, qint64>;

  // The cart text of the lines (or units) not yet sent; the empty text when nothing is new.
  static QCoro::Task<QString> computeDeltaCart(qint64 checkId, QString cart,
                                               AppDatabase& db = DbHelper::instance().database());
  // Records every line of the cart at its quantity as sent, replacing the stored map.
  static QCoro::Task<void> markFired(qint64 checkId, QString cart, AppDatabase& db = DbHelper::instance().database());
  static QCoro::Task<void> clear(qint64 checkId, AppDatabase& db = DbHelper::instance().database());

  static QString _key(qint64 checkId);
  // A missing row, an empty value or a value that is not a JSON object reads as nothing fired.
  static QCoro::Task<FiredMap> _load(qint64 checkId, AppDatabase& db = DbHelper::instance().database());
  // One job on the database worker, so saves land in the order they were issued.
  static QCoro::Task<void> _save(qint64 checkId, FiredMap map, AppDatabase& db = DbHelper::instance().database());

  static FiredMap parse(const QString& value);
  static QString encode(const FiredMap& map, const QStringList& order = {});
  // The delta of `cart` over what `fired` holds, as computeDeltaCart answers it.
  static QString deltaOf(const QString& cart, const FiredMap& fired);
};
