#pragma once
#include "tables/table_layer.h"

// The dining tables placed on a floor: shape, size, position and a manual hold.
// floor_id holds a floor_table id without a foreign key; the writers keep it consistent.
#define QM_RESTAURANT_TABLE_COLUMNS(X)                                      \
  X(id, qint64, "id", col().autoIncrement())                                \
  X(floorId, qint64, "floor_id", col())                                     \
  X(tableNo, QString, "table_no", col().length(1, 60))                      \
  X(seats, qint64, "seats", col().defaults("4"))                            \
  X(shape, QString, "shape", col().defaultsText("square"))                  \
  X(posX, double, "pos_x", col().defaults("0.0"))                           \
  X(posY, double, "pos_y", col().defaults("0.0"))                           \
  X(width, double, "width", col().defaults("96.0"))                         \
  X(height, double, "height", col().defaults("96.0"))                       \
  X(rotation, double, "rotation", col().defaults("0.0"))                    \
  X(reservedNote, std::optional<QString>, "reserved_note", col())           \
  X(reservedAt, std::optional<QDateTime>, "reserved_at", col())             \
  X(serverId, std::optional<qint64>, "server_id", col())                    \
  X(createdAt, QDateTime, "created_at", col().defaultNow())                 \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(RestaurantTable, "restaurant_table", QM_RESTAURANT_TABLE_COLUMNS)
