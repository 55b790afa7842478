#pragma once
#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "tables/app_database.h"

// What the floor plan shows for a table; no rule yields `cleaning` (it is in the legend only).
enum class TableStatus { available, occupied, reserved, cleaning };

namespace TableStatuses {
QString label(TableStatus status);  // "Available", "Occupied", "Reserved", "Cleaning"
QColor color(TableStatus status);
}  // namespace TableStatuses

// How long before a booking starts the table shows reserved.
inline constexpr qint64 kReservedLeadSeconds = 2700;

// The table's status at `now` (the module clock's time when absent): occupied by an open check
// at it; else reserved by a "booked" reservation with start - 45 min < now < end, or by a hold
// by hand; else available.
TableStatus deriveStatus(const RestaurantTableData& table, const std::vector<DiningTableTableData>& openChecks,
                         const std::vector<ReservationTableData>& reservations,
                         std::optional<QDateTime> now = std::nullopt);
// The first open check whose table id is the table's.
std::optional<DiningTableTableData> checkOn(const RestaurantTableData& table,
                                            const std::vector<DiningTableTableData>& openChecks);
