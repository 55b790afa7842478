/*
 * Keeps the bookings of tables and refuses a window that collides with another on the same table.
 * book does the test and the insert in one transaction, while markSeated and cancel go through
 * setStatus, which writes the text it is given whatever the current status is. Only "booked" and
 * "seated" rows block a window, so cancelling one frees its time. These writes leave no layout
 * mark, since bookings are not part of what TableLayoutSync sends.
 */
#include "features/tables/repository/reservation_repository.h"

#include "core/clock.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"

using BookingRow = ReservationTableData;
using tables::Session;

ReservationRepository::ReservationRepository() : ReservationRepository(DbHelper::instance().database()) {}

std::shared_ptr<tables::WatchedQuery<std::vector<BookingRow>>> ReservationRepository::watchActive() const {
  const auto& t = db_.reservationTable;
  // A booking leaves this watched list as soon as its status changes, so seated guests are no
  // longer in it although they still block the table in book.
  return db_.select(t).where(t.status.equals(QStringLiteral("booked"))).orderBy({t.startsAt.asc(), t.id.asc()}).watch();
}

QCoro::Task<std::vector<BookingRow>> ReservationRepository::forTable(qint64 tableId) const {
  const auto& t = db_.reservationTable;
  return db_.select(t).where(t.tableId.equals(tableId)).orderBy({t.startsAt.asc(), t.id.asc()}).get();
}

QString ReservationRepository::_windowLabel(const BookingRow& r) {
  const QString format = QStringLiteral("HH:mm");
  return r.startsAt.toLocalTime().toString(format) + QChar(0x2013) + r.endsAt.toLocalTime().toString(format) +
         QStringLiteral(" (") + r.guestName + QLatin1Char(')');
}

// The overlap test and the insert are one unit, so two bookings of one window cannot both pass.
QCoro::Task<qint64> ReservationRepository::book(qint64 tableId, QString guestName, QString guestPhone, qint64 partySize,
                                                QDateTime start, QDateTime end) const {
  // Tested before any job is queued; the overlap condition below relies on start lying before end.
  if (end <= start) throw CustomException(QStringLiteral("The booking must end after it starts."));
  // The job captures this pointer instead of the member, so it does not need the repository object
  // to stay alive.
  AppDatabase* db = &db_;
  auto job = db_.transaction<qint64>([=](Session& s) -> qint64 {
    const auto& t = db->reservationTable;
    const std::vector<QString> blocking{QStringLiteral("booked"), QStringLiteral("seated")};
    // Windows are half-open. Against a stored 19:00 to 20:30, a request for 20:30 to 22:00 passes
    // because 20:30 is not after 20:30, while 20:00 to 21:00 collides because 19:00 is before
    // 21:00 and 20:30 is after 20:00.
    const auto overlapping = db->select(t)
                                 .where(t.tableId.equals(tableId) && t.status.isIn(blocking) &&
                                        t.startsAt.isSmallerThan(end) && t.endsAt.isBiggerThan(start))
                                 .orderBy({t.startsAt.asc(), t.id.asc()})
                                 .get(s);
    if (!overlapping.empty()) {
      // The rows are sorted by start, so the message names the earliest colliding booking.
      throw CustomException(QStringLiteral("This table is already booked ") + _windowLabel(overlapping.front()) +
                            QLatin1Char('.'));
    }
    return db->into(t).insert(s, ReservationTableCompanion::insert({.tableId = tableId,
                                                                    .guestName = guestName,
                                                                    .guestPhone = guestPhone,
                                                                    .partySize = partySize,
                                                                    .startsAt = start,
                                                                    .endsAt = end,
                                                                    .note = QString()}));
  });
  co_return co_await std::move(job);
}

QCoro::Task<void> ReservationRepository::setStatus(qint64 id, QString status) const {
  const auto& t = db_.reservationTable;
  auto write = db_.update(t).where(t.id.equals(id)).write(ReservationTableCompanion{.status = status, .updatedAt = Clock::instance().now()});
  co_await std::move(write);
}

QCoro::Task<void> ReservationRepository::markSeated(qint64 id) const {
  auto job = setStatus(id, QStringLiteral("seated"));
  co_await std::move(job);
}

QCoro::Task<void> ReservationRepository::cancel(qint64 id) const {
  auto job = setStatus(id, QStringLiteral("cancelled"));
  co_await std::move(job);
}
