/*
 * Declares the floor_table table from one column list, where each X entry gives the C++ member,
 * its type, the SQL name and the column's rules. Only serverId is optional.
 */
#pragma once
#include "tables/table_layer.h"

// The floors of the floor plan, listed by sort_order then id.
#define QM_FLOOR_TABLE_COLUMNS(X)                                   \
  X(id, qint64, "id", col().autoIncrement())                        \
  X(name, QString, "name", col().length(1, 60))                     \
  X(sortOrder, qint64, "sort_order", col().defaults("0"))           \
  X(serverId, std::optional<qint64>, "server_id", col())            \
  X(createdAt, QDateTime, "created_at", col().defaultNow())         \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(FloorTable, "floor_table", QM_FLOOR_TABLE_COLUMNS)
