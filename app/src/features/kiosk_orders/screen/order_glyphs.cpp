/*
 * Draws small line icons with QPainter and hands them out as pixmaps or icons. icon() builds on
 * pixmap(), which asks the shared PaintedPixmaps store and passes it glyphPixmap() as the way to
 * draw a missing picture. All shapes are given in 24 x 24 grid units and scaled to the wanted
 * size.
 */
#include "features/kiosk_orders/screen/order_glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include "core/painted_pixmaps.h"

namespace OrderGlyphs {

// The pixmap holds twice `size` in pixels, and its ratio of 2 lets the painter work in logical
// units. The scale then maps the grid to `size`: at 36 it is 1.5, so x = 12 lands on 18 and the
// 2-unit pen becomes 3 wide.
static QPixmap glyphPixmap(Glyph glyph, const QColor& color, int size) {
  const qreal dpr = 2.0;
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 24.0, size / 24.0);
  p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::check:
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
      break;
    case Glyph::flag:
      p.drawLine(QPointF(6, 3), QPointF(6, 21));
      p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(18, 4), QPointF(15, 8.5), QPointF(18, 13), QPointF(6, 13)}));
      break;
    case Glyph::dropDown:
      // The one filled glyph: without a pen the triangle keeps its exact corners.
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygonF({QPointF(7, 10), QPointF(17, 10), QPointF(12, 15)}));
      break;
    case Glyph::receipt: {
      QPainterPath edge;
      edge.moveTo(5, 3);
      edge.lineTo(19, 3);
      // From here the outline runs right to left in a zigzag between 21 and 19.5, the torn lower
      // edge of the paper.
      edge.lineTo(19, 21);
      edge.lineTo(16.5, 19.5);
      edge.lineTo(14, 21);
      edge.lineTo(12, 19.5);
      edge.lineTo(10, 21);
      edge.lineTo(7.5, 19.5);
      edge.lineTo(5, 21);
      edge.closeSubpath();
      p.drawPath(edge);
      for (qreal y : {8.0, 11.5, 15.0}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
      break;
    }
    case Glyph::kitchen: {
      // a cook's hat
      QPainterPath hat;
      hat.moveTo(7, 14);
      hat.cubicTo(2, 13, 3, 5, 8.5, 6.5);
      hat.cubicTo(9.5, 2, 14.5, 2, 15.5, 6.5);
      hat.cubicTo(21, 5, 22, 13, 17, 14);
      p.drawPath(hat);
      p.drawRect(QRectF(7, 14, 10, 6));
      p.drawLine(QPointF(7, 17), QPointF(17, 17));
      break;
    }
    case Glyph::eye: {
      QPainterPath lid;
      lid.moveTo(2, 12);
      lid.cubicTo(6, 5, 18, 5, 22, 12);
      lid.cubicTo(18, 19, 6, 19, 2, 12);
      p.drawPath(lid);
      p.drawEllipse(QPointF(12, 12), 3, 3);
      break;
    }
    case Glyph::close:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case Glyph::spinner:
      p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from 3 o'clock. The arc
      // starts at 12 o'clock and runs 270 degrees through 9 and 6 to 3, leaving the upper right
      // quarter open.
      p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 270 * 16);
      break;
  }
  return pm;
}

// The key must hold everything the drawing depends on; a new parameter of glyphPixmap() has to go
// into it too, or different pictures would share one entry.
QPixmap pixmap(Glyph glyph, const QColor& color, int size) {
  return PaintedPixmaps::get(PaintedPixmaps::key("order", int(glyph), color, size),
                             [&] { return glyphPixmap(glyph, color, size); });
}

QIcon icon(Glyph glyph, const QColor& color, int size) {
  QIcon out(pixmap(glyph, color, size));
  // Disabled buttons keep the colour (a busy button shows its spinner as it is).
  out.addPixmap(pixmap(glyph, color, size), QIcon::Disabled);
  return out;
}

}  // namespace OrderGlyphs
