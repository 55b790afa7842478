/*
 * Turns a table shape into its stored name and back, falling to square both ways, so each of the
 * three shapes survives the round trip.
 */
#include "features/tables/models/table_shape.h"

QString TableShapes::name(TableShape shape) {
  switch (shape) {
    case TableShape::round: return QStringLiteral("round");
    case TableShape::rectangle: return QStringLiteral("rectangle");
    case TableShape::square: break;
  }
  return QStringLiteral("square");
}

TableShape TableShapes::parse(const QString& text) {
  if (text == QLatin1String("round")) return TableShape::round;
  if (text == QLatin1String("rectangle")) return TableShape::rectangle;
  return TableShape::square;
}
