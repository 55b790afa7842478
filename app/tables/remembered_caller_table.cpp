/*
 * Remembers the name that goes with a phone number, one row per digit string. Each query first
 * reduces the phone to its digits with phoneDigits and finds the row through callerByDigits. The
 * two writers read the clock and trim their texts before the transaction, then find and write the
 * row inside it.
 */
#include "tables/remembered_caller_table.h"

#include "core/clock.h"
#include "services/db_helper.h"
#include "tables/app_database.h"
#include "tables/phone_order_table.h"

using RememberedCallerRow = RememberedCallerTableData;
using tables::Session;

namespace {

// Empty digits end the search before any query, so a phone without digits looks like an unknown
// one. phone_digits is unique, so at most one row matches.
std::optional<RememberedCallerRow> callerByDigits(AppDatabase* db, Session& s, const QString& digits) {
  if (digits.isEmpty()) return std::nullopt;
  const auto& t = db->rememberedCallerTable;
  return db->select(t).where(t.phoneDigits.equals(digits)).getSingleOrNull(s);
}

}  // namespace

RememberedCallerQueries::RememberedCallerQueries() : db_(DbHelper::instance().database()) {}

QCoro::Task<std::optional<RememberedCallerRow>> RememberedCallerQueries::lookUp(QString phone) const {
  AppDatabase* db = &db_;
  const QString digits = phoneDigits(phone);
  return db_.connection()->run<std::optional<RememberedCallerRow>>([db, digits](Session& s) { return callerByDigits(db, s, digits); });
}

// Read and write in one unit, so two remembers of a new number cannot both insert.
QCoro::Task<void> RememberedCallerQueries::remember(QString phone, QString name) const {
  AppDatabase* db = &db_;
  const QString digits = phoneDigits(phone);
  const QString trimmedName = name.trimmed();
  const QString trimmedPhone = phone.trimmed();
  const QDateTime now = Clock::instance().now();
  return db_.transaction<void>([db, digits, trimmedName, trimmedPhone, now](Session& s) {
    // The columns take texts of at least one character, so a blank name or a phone without digits
    // stops before any write.
    if (trimmedName.isEmpty() || digits.isEmpty()) return;
    const auto& t = db->rememberedCallerTable;
    if (const auto row = callerByDigits(db, s, digits)) {
      // The latest spelling of phone and name wins and the count grows by one, from 3 to 4 for
      // instance.
      db->update(t).where(t.id.equals(row->id)).write(s, RememberedCallerTableCompanion{.customerPhone = trimmedPhone,
                                                                                        .customerName = trimmedName,
                                                                                        .orderCount = row->orderCount + 1,
                                                                                        .lastUsedAt = now});
    } else {
      // last_used_at is left out and takes the column's default, the current time.
      db->into(t).insert(s, RememberedCallerTableCompanion::insert({.phoneDigits = digits,
                                                                     .customerPhone = trimmedPhone,
                                                                     .customerName = trimmedName,
                                                                     .orderCount = qint64(1)}));
    }
  });
}

QCoro::Task<void> RememberedCallerQueries::renameIfKnown(QString phone, QString name) const {
  AppDatabase* db = &db_;
  const QString digits = phoneDigits(phone);
  const QString trimmedName = name.trimmed();
  const QDateTime now = Clock::instance().now();
  return db_.transaction<void>([db, digits, trimmedName, now](Session& s) {
    if (trimmedName.isEmpty()) return;
    // Digits need no check of their own: empty ones find no row.
    const auto row = callerByDigits(db, s, digits);
    if (!row) return;
    const auto& t = db->rememberedCallerTable;
    // Leaves customer_phone and order_count untouched; only remember counts a use.
    db->update(t).where(t.id.equals(row->id)).write(s, RememberedCallerTableCompanion{.customerName = trimmedName, .lastUsedAt = now});
  });
}
