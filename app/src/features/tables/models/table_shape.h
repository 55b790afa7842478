#pragma once
#include <QString>

// How a table is drawn; stored as the value's name.
enum class TableShape { round, square, rectangle };

namespace TableShapes {
QString name(TableShape shape);
// The value whose name is exactly `text`; square for anything else ("Round" included).
TableShape parse(const QString& text);
}  // namespace TableShapes
