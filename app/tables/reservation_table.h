#pragma once
#include "tables/table_layer.h"

// Bookings of a dining table for a time window; they stay on the device.
// table_id holds a restaurant_table id without a foreign key.
#define QM_RESERVATION_TABLE_COLUMNS(X)                                     \
  X(id, qint64, "id", col().autoIncrement())                                \
  X(tableId, qint64, "table_id", col())                                     \
  X(guestName, QString, "guest_name", col().length(1, 120))                 \
  X(guestPhone, QString, "guest_phone", col().defaultsText(""))             \
  X(partySize, qint64, "party_size", col().defaults("2"))                   \
  X(startsAt, QDateTime, "starts_at", col())                                \
  X(endsAt, QDateTime, "ends_at", col())                                    \
  X(status, QString, "status", col().defaultsText("booked"))                \
  X(note, QString, "note", col().defaultsText(""))                          \
  X(serverId, std::optional<qint64>, "server_id", col())                    \
  X(createdAt, QDateTime, "created_at", col().defaultNow())                 \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(ReservationTable, "reservation_table", QM_RESERVATION_TABLE_COLUMNS)
