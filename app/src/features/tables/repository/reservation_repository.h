#pragma once
#include <QCoroTask>
#include <memory>
#include <vector>

#include "tables/app_database.h"

// Bookings of the floor plan's tables (reservation_table); they stay on the device.
class ReservationRepository {
 public:
  ReservationRepository();  // on DbHelper's database
  explicit ReservationRepository(AppDatabase& db) : db_(db) {}

  // The "booked" reservations, earliest start first.
  std::shared_ptr<tables::WatchedQuery<std::vector<ReservationTableData>>> watchActive() const;
  // Every reservation of the table, whatever its status, earliest start first.
  QCoro::Task<std::vector<ReservationTableData>> forTable(qint64 tableId) const;
  // Refuses a window that does not end after it starts, or that overlaps a booked or seated
  // reservation of the table (windows that only touch do not overlap); answers the new id.
  QCoro::Task<qint64> book(qint64 tableId, QString guestName, QString guestPhone, qint64 partySize, QDateTime start,
                           QDateTime end) const;
  QCoro::Task<void> setStatus(qint64 id, QString status) const;
  QCoro::Task<void> markSeated(qint64 id) const;
  QCoro::Task<void> cancel(qint64 id) const;

  // "19:00–20:30 (guest)" in local time.
  static QString _windowLabel(const ReservationTableData& r);

 private:
  AppDatabase& db_;
};
