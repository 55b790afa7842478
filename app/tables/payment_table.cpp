/*
 * Stores the payment methods and keeps at most one of them active. A new row starts inactive and
 * an edit leaves the flag alone, so within these queries a method becomes active only through
 * setActive. activeRow relies on that, since it asks for a single row and fails on two.
 */
#include "tables/payment_table.h"

#include "core/clock.h"
#include "services/db_helper.h"
#include "tables/app_database.h"

using PaymentRow = PaymentTableData;
using tables::Session;

PaymentQueries::PaymentQueries() : db_(DbHelper::instance().database()) {}

QCoro::Task<std::vector<PaymentRow>> PaymentQueries::list() const {
  return db_.managers().paymentTable().orderBy([](const auto& t) { return std::vector{t.id.asc()}; }).get();
}

QCoro::Task<qint64> PaymentQueries::add(QString name, QString description, std::optional<QString> icon,
                                        tables::JsonMap configs) const {
  // isActive is given explicitly because the column defaults to 1: left out, the new row would be
  // active beside the current one and activeRow would fail.
  return db_.managers().paymentTable().create(PaymentTableCompanion::insert(
      {.name = name, .icon = icon, .configs = configs, .isActive = false, .description = description}));
}

QCoro::Task<int> PaymentQueries::update(qint64 id, QString name, QString description, std::optional<QString> icon,
                                        tables::JsonMap configs) const {
  // The companion has no isActive, so editing the active method keeps it active.
  return db_.managers()
      .paymentTable()
      .filter([id](const auto& t) { return t.id.equals(id); })
      .update(PaymentTableCompanion{.name = name,
                                    .icon = icon,
                                    .configs = configs,
                                    .description = description,
                                    .updatedAt = Clock::instance().now()});
}

// Switching the others off and setting this row share one transaction: two activations
// started together cannot leave two rows active.
QCoro::Task<void> PaymentQueries::setActive(qint64 id, bool active) const {
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  return db_.transaction<void>([db, id, active, now](Session& s) {
    const auto& t = db->paymentTable;
    // No where clause, so row id is switched off too and must be written afterwards; in the
    // reverse order no row would stay active. With row 1 active, activating 2 clears both, then
    // sets 2. Row 1 keeps its updatedAt.
    if (active) db->update(t).write(s, PaymentTableCompanion{.isActive = false});
    db->update(t).where(t.id.equals(id)).write(s, PaymentTableCompanion{.isActive = active, .updatedAt = now});
  });
}

QCoro::Task<int> PaymentQueries::remove(qint64 id) const {
  return db_.managers().paymentTable().filter([id](const auto& t) { return t.id.equals(id); }).remove();
}

QCoro::Task<std::optional<PaymentRow>> PaymentQueries::activeRow() const {
  return db_.managers().paymentTable().filter([](const auto& t) { return t.isActive.equals(true); }).getSingleOrNull();
}
