/*
 * Draws the register's line icons with QPainter and hands them out as pixmaps or icons. A request
 * goes through the shared pixmap store under a key of glyph, colour and size, and the drawing
 * routine is what the store is given to make a picture. Every shape is laid out in fractions of
 * the icon's side, so one set of coordinates serves all sizes.
 */
#include "features/home/screen/register_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "core/painted_pixmaps.h"

namespace RegisterIcons {

static QPixmap iconPixmap(Glyph glyph, const QColor& color, int size) {
  // Sides under 8 are raised to 8, which also keeps zero or negative sizes from giving a null
  // pixmap that cannot be painted on.
  size = std::max(size, 8);
  // Twice the pixels with a device pixel ratio of 2: a size of 24 gives a 48 by 48 pixmap, while
  // the painter still works in coordinates from 0 to 24.
  QPixmap pm(size * 2, size * 2);
  pm.setDevicePixelRatio(2.0);
  // A new pixmap's contents are undefined, so it is cleared before anything is drawn.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  // The stroke is a twelfth of the side but at least 1.5: size 24 gives 2, and below 18 the
  // minimum applies, so small icons do not fade.
  QPen pen(color, std::max(1.5, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  // Shapes are outlines unless a case sets a brush itself.
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::search:
      p.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.5, s * 0.5));
      p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.85, s * 0.85));
      break;
    case Glyph::close:
      p.drawLine(QPointF(s * 0.22, s * 0.22), QPointF(s * 0.78, s * 0.78));
      p.drawLine(QPointF(s * 0.78, s * 0.22), QPointF(s * 0.22, s * 0.78));
      break;
    case Glyph::home: {
      QPainterPath roof;
      roof.moveTo(s * 0.12, s * 0.5);
      roof.lineTo(s * 0.5, s * 0.15);
      roof.lineTo(s * 0.88, s * 0.5);
      p.drawPath(roof);
      p.drawRect(QRectF(s * 0.25, s * 0.45, s * 0.5, s * 0.4));
      break;
    }
    case Glyph::category:
      p.drawEllipse(QRectF(s * 0.14, s * 0.14, s * 0.3, s * 0.3));
      p.drawRect(QRectF(s * 0.56, s * 0.14, s * 0.3, s * 0.3));
      p.drawRect(QRectF(s * 0.14, s * 0.56, s * 0.3, s * 0.3));
      p.drawEllipse(QRectF(s * 0.56, s * 0.56, s * 0.3, s * 0.3));
      break;
    case Glyph::gear: {
      const QPointF c(s / 2, s / 2);
      for (int i = 0; i < 8; ++i) {
        // Each tooth is drawn pointing up and turned about the centre. Save and restore keep the
        // turns from adding up: tooth 2 stands at 90 degrees, not at the sum of the turns before
        // it.
        p.save();
        p.translate(c);
        p.rotate(i * 45);
        p.drawLine(QPointF(0, -s * 0.28), QPointF(0, -s * 0.42));
        p.restore();
      }
      p.drawEllipse(c, s * 0.28, s * 0.28);
      p.drawEllipse(c, s * 0.1, s * 0.1);
      break;
    }
    case Glyph::cart: {
      QPainterPath b;
      b.moveTo(s * 0.08, s * 0.18);
      b.lineTo(s * 0.22, s * 0.18);
      b.lineTo(s * 0.32, s * 0.62);
      b.lineTo(s * 0.8, s * 0.62);
      b.lineTo(s * 0.9, s * 0.3);
      b.lineTo(s * 0.26, s * 0.3);
      p.drawPath(b);
      p.drawEllipse(QPointF(s * 0.36, s * 0.8), s * 0.07, s * 0.07);
      p.drawEllipse(QPointF(s * 0.74, s * 0.8), s * 0.07, s * 0.07);
      break;
    }
    case Glyph::pin:
    case Glyph::pinFilled: {
      QPainterPath head;
      head.moveTo(s * 0.35, s * 0.12);
      head.lineTo(s * 0.65, s * 0.12);
      head.lineTo(s * 0.6, s * 0.4);
      head.lineTo(s * 0.75, s * 0.55);
      head.lineTo(s * 0.25, s * 0.55);
      head.lineTo(s * 0.4, s * 0.4);
      head.closeSubpath();
      // The two pins share one outline; only the head's fill tells them apart.
      if (glyph == Glyph::pinFilled) p.setBrush(color);
      p.drawPath(head);
      p.drawLine(QPointF(s * 0.5, s * 0.55), QPointF(s * 0.5, s * 0.9));
      break;
    }
    case Glyph::addBox:
      p.drawRoundedRect(QRectF(s * 0.14, s * 0.14, s * 0.72, s * 0.72), s * 0.08, s * 0.08);
      p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.7));
      p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
      break;
    case Glyph::percent:
      p.drawEllipse(QPointF(s * 0.3, s * 0.3), s * 0.1, s * 0.1);
      p.drawEllipse(QPointF(s * 0.7, s * 0.7), s * 0.1, s * 0.1);
      p.drawLine(QPointF(s * 0.78, s * 0.2), QPointF(s * 0.22, s * 0.8));
      break;
    case Glyph::grid:
      // Cells of 0.2 stand 0.26 apart, leaving gaps of 0.06. The last one ends at 0.14 + 0.52 +
      // 0.2 = 0.86, so the margin is 0.14 on both sides.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p.drawRect(QRectF(s * (0.14 + c * 0.26), s * (0.14 + r * 0.26), s * 0.2, s * 0.2));
      break;
    case Glyph::check: {
      QPainterPath c;
      c.moveTo(s * 0.18, s * 0.52);
      c.lineTo(s * 0.42, s * 0.75);
      c.lineTo(s * 0.84, s * 0.28);
      p.drawPath(c);
      break;
    }
    case Glyph::back:
      p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
      p.drawPolyline(QPolygonF({QPointF(s * 0.45, s * 0.25), QPointF(s * 0.2, s * 0.5), QPointF(s * 0.45, s * 0.75)}));
      break;
    case Glyph::refresh:
      // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. The arc
      // runs from 60 to 340 degrees and leaves an 80 degree gap at the right.
      p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 60 * 16, 280 * 16);
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      // The arrowhead sits on the arc's 60 degree end, near (0.65, 0.24) of the side. It is filled
      // without a pen, so the stroke width does not thicken it.
      p.drawPolygon(QPolygonF({QPointF(s * 0.54, s * 0.08), QPointF(s * 0.8, s * 0.22), QPointF(s * 0.56, s * 0.4)}));
      break;
    case Glyph::trash:
      p.drawLine(QPointF(s * 0.16, s * 0.26), QPointF(s * 0.84, s * 0.26));
      p.drawPolyline(QPolygonF({QPointF(s * 0.38, s * 0.26), QPointF(s * 0.4, s * 0.14), QPointF(s * 0.6, s * 0.14),
                                QPointF(s * 0.62, s * 0.26)}));
      p.drawPolyline(QPolygonF({QPointF(s * 0.24, s * 0.26), QPointF(s * 0.3, s * 0.88), QPointF(s * 0.7, s * 0.88),
                                QPointF(s * 0.76, s * 0.26)}));
      p.drawLine(QPointF(s * 0.43, s * 0.4), QPointF(s * 0.44, s * 0.74));
      p.drawLine(QPointF(s * 0.57, s * 0.4), QPointF(s * 0.56, s * 0.74));
      break;
  }
  return pm;
}

QPixmap pixmap(Glyph glyph, const QColor& color, int size) {
  // Everything the drawing depends on must be part of the key, or two different icons would share
  // one picture.
  return PaintedPixmaps::get(PaintedPixmaps::key("register", int(glyph), color, size),
                             [&] { return iconPixmap(glyph, color, size); });
}

QIcon icon(Glyph glyph, const QColor& color, int size) { return QIcon(pixmap(glyph, color, size)); }

}  // namespace RegisterIcons
