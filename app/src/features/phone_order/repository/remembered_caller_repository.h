#pragma once
#include <QCoroTask>
#include <optional>

#include "tables/app_database.h"

// The callers the phone picker fills in by their number's digits.
class RememberedCallerRepository {
 public:
  RememberedCallerRepository();  // on DbHelper's database
  explicit RememberedCallerRepository(AppDatabase& db) : queries_(db) {}

  // None for a number without digits (nothing is read then).
  QCoro::Task<std::optional<RememberedCallerTableData>> lookup(QString phone) const;
  // Stores the caller, or refreshes it with one more order; nothing without a name or digits.
  QCoro::Task<void> remember(QString customerName, QString customerPhone) const;
  // Renames a known caller; nothing for an unknown number or a blank name.
  QCoro::Task<void> renameIfKnown(QString customerName, QString customerPhone) const;

 private:
  RememberedCallerQueries queries_;
};
