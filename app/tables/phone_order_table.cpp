/*
 * Keeps the open phone orders and finds them by the digits of the caller's phone, however the
 * number was typed. Opening an order and changing its caller both look up the digits and write
 * within one transaction, and throw a CustomException naming the holder if another order has them.
 * An order held for pickup records its check's row id in the status text, which heldStatus writes
 * and heldOrderOf reads back.
 */
#include "tables/phone_order_table.h"

#include "core/clock.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "tables/app_database.h"

using PhoneOrderRow = PhoneOrderTableData;
using tables::Session;

QString phoneDigits(const QString& phone) {
  QString digits;
  for (QChar c : phone) {
    // Compared by range so that digits of other scripts are dropped as well. "(555) 010-0199"
    // becomes "5550100199", while a leading "+1" adds a digit and makes a different key.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  }
  return digits;
}

namespace {

std::optional<PhoneOrderRow> findByDigits(AppDatabase* db, Session& s, const QString& phone) {
  const QString digits = phoneDigits(phone);
  // Without this, a phone with no digits would match any stored phone that has none either.
  if (digits.isEmpty()) return std::nullopt;
  const auto& t = db->phoneOrderTable;
  // Phones are stored as typed, so the digits cannot be compared in the where clause: the rows are
  // read and reduced one by one. Newest change first decides which row wins if several match.
  for (auto& row : db->select(t).orderBy({t.updatedAt.desc()}).get(s)) {
    if (phoneDigits(row.customerPhone) == digits) return std::move(row);
  }
  return std::nullopt;
}

}  // namespace

PhoneOrderQueries::PhoneOrderQueries() : db_(DbHelper::instance().database()) {}

QCoro::Task<std::vector<PhoneOrderRow>> PhoneOrderQueries::allOrders() const {
  const auto& t = db_.phoneOrderTable;
  return db_.select(t).orderBy({t.updatedAt.desc()}).get();
}

QCoro::Task<std::optional<PhoneOrderRow>> PhoneOrderQueries::orderByPhone(QString phone) const {
  AppDatabase* db = &db_;
  return db_.connection()->run<std::optional<PhoneOrderRow>>([db, phone](Session& s) { return findByDigits(db, s, phone); });
}

QString PhoneOrderQueries::inUseMessage(const PhoneOrderRow& holder) {
  return holder.customerName + QStringLiteral(" (") + holder.customerPhone +
         QStringLiteral(") already has an open phone order. Resume it instead.");
}

QString PhoneOrderQueries::changeInUseMessage(const PhoneOrderRow& holder) {
  return holder.customerName + QStringLiteral(" (") + holder.customerPhone + QStringLiteral(") already has an open phone order.");
}

// The test for digits in use and the write run as one unit on the worker, so two opens
// started together cannot both pass the test.
QCoro::Task<qint64> PhoneOrderQueries::openOrder(QString customerName, QString customerPhone, QString cart) const {
  AppDatabase* db = &db_;
  return db_.transaction<qint64>([db, customerName, customerPhone, cart](Session& s) -> qint64 {
    // The throw leaves the transaction body before the insert is reached. A phone without digits
    // finds no holder, so it passes this test.
    if (const auto holder = findByDigits(db, s, customerPhone)) throw CustomException(inUseMessage(*holder));
    // Status is not given and takes the column default "open", which heldOrderOf reads as not
    // held.
    return db->into(db->phoneOrderTable)
        .insert(s, PhoneOrderTableCompanion::insert(
                       {.customerName = customerName.trimmed(), .customerPhone = customerPhone.trimmed(), .cart = cart}));
  });
}

QCoro::Task<int> PhoneOrderQueries::writeCart(qint64 id, QString cart) const {
  const auto& t = db_.phoneOrderTable;
  // Setting updatedAt also moves the order to the front of allOrders.
  return db_.update(t).where(t.id.equals(id)).write(PhoneOrderTableCompanion{.cart = cart, .updatedAt = Clock::instance().now()});
}

QCoro::Task<int> PhoneOrderQueries::changeCaller(qint64 id, QString customerName, QString customerPhone) const {
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  return db_.transaction<int>([db, id, customerName, customerPhone, now](Session& s) -> int {
    const auto holder = findByDigits(db, s, customerPhone);
    // The holder may be this very order: changing order 7 from "555-0100" to "555 0100" finds row
    // 7 itself and must go through.
    if (holder && holder->id != id) throw CustomException(changeInUseMessage(*holder));
    const auto& t = db->phoneOrderTable;
    return db->update(t).where(t.id.equals(id)).write(
        s, PhoneOrderTableCompanion{
               .customerName = customerName.trimmed(), .customerPhone = customerPhone.trimmed(), .updatedAt = now});
  });
}

QString PhoneOrderQueries::heldStatus(qint64 orderRowId) { return QStringLiteral("held:") + QString::number(orderRowId); }

std::optional<qint64> PhoneOrderQueries::heldOrderOf(const PhoneOrderTableData& row) {
  if (!row.status.startsWith(QLatin1String("held:"))) return std::nullopt;
  bool ok = false;
  // 5 is the length of "held:", so the prefix here and in heldStatus must change together.
  // "held:42" gives 42; "held:", "held:x" and "held:0" give none.
  const qint64 id = row.status.mid(5).toLongLong(&ok);
  return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

QCoro::Task<int> PhoneOrderQueries::remove(qint64 id) const {
  const auto& t = db_.phoneOrderTable;
  return db_.deleteFrom(t).where(t.id.equals(id)).go();
}
