/*
 * Gives a table status its label and colour, and derives the status from the table's row, the open
 * checks and the reservations. The rules run in order and the first that holds wins, so a seated
 * table shows occupied even while a booking is due. Just the booking rule looks at the clock.
 */
#include "features/tables/models/table_status.h"

#include "core/clock.h"

QString TableStatuses::label(TableStatus status) {
  switch (status) {
    case TableStatus::available: return QStringLiteral("Available");
    case TableStatus::occupied: return QStringLiteral("Occupied");
    case TableStatus::reserved: return QStringLiteral("Reserved");
    case TableStatus::cleaning: return QStringLiteral("Cleaning");
  }
  return {};
}

QColor TableStatuses::color(TableStatus status) {
  switch (status) {
    case TableStatus::available: return QColor(0x2E, 0x7D, 0x32);
    case TableStatus::occupied: return QColor(0xC6, 0x28, 0x28);
    case TableStatus::reserved: return QColor(0xF9, 0xA8, 0x25);
    case TableStatus::cleaning: return QColor(0x54, 0x6E, 0x7A);
  }
  return {};
}

std::optional<DiningTableTableData> checkOn(const RestaurantTableData& table,
                                            const std::vector<DiningTableTableData>& openChecks) {
  for (const auto& check : openChecks) {
    // A check without a table id matches no table.
    if (check.tableId && *check.tableId == table.id) return check;
  }
  return std::nullopt;
}

TableStatus deriveStatus(const RestaurantTableData& table, const std::vector<DiningTableTableData>& openChecks,
                         const std::vector<ReservationTableData>& reservations, std::optional<QDateTime> now) {
  if (checkOn(table, openChecks)) return TableStatus::occupied;
  // Times are compared as milliseconds since the epoch, so the time zone a QDateTime carries does
  // not matter.
  const qint64 at = (now ? *now : Clock::instance().now()).toMSecsSinceEpoch();
  for (const auto& r : reservations) {
    if (r.tableId != table.id || r.status != QLatin1String("booked")) continue;
    const qint64 start = r.startsAt.toMSecsSinceEpoch();
    const qint64 end = r.endsAt.toMSecsSinceEpoch();
    // Both ends are exclusive. Example: a booking from 19:00 to 21:00 reserves the table after
    // 18:15 and before 21:00.
    if (at < end && at > start - kReservedLeadSeconds * 1000) return TableStatus::reserved;
  }
  // A hold by hand has no time window: the field being set is enough.
  if (table.reservedAt) return TableStatus::reserved;
  return TableStatus::available;
}
