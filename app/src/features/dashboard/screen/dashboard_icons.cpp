/*
 * Draws the dashboard's icons as vector shapes instead of loading images. The painter is moved and
 * scaled so that a 24 by 24 grid covers the target box, and one switch then draws the chosen icon
 * in grid coordinates with a shared round pen and no fill. Two helpers draw filled dots and simple
 * figures in that same grid and depend on the transform already being set. The painter's state is
 * saved at the start and restored at the end, so a case may change pen or brush freely.
 */
#include "features/dashboard/screen/dashboard_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace DashboardIcons {

namespace {
using P = QPointF;

// Swaps the pen for a fill, so the radius is the exact size of the dot with no stroke added. The
// save and restore give the calling case its outline pen back for the lines that follow.
void dots(QPainter& p, const QColor& c, std::initializer_list<P> points, qreal r) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  for (const P& pt : points) p.drawEllipse(pt, r, r);
  p.restore();
}

// Uses the caller's pen and brush. The head touches top, and the shoulders are an open curve
// ending 14 * scale below it. With cx 5, top 8 and scale 0.7, the head is centred at y 10.1 with
// radius 2.1, and the shoulders run from x 0.8 to 9.2 at y 17.8.
void person(QPainter& p, qreal cx, qreal top, qreal scale) {
  p.drawEllipse(P(cx, top + 3 * scale), 3 * scale, 3 * scale);
  QPainterPath body;
  body.moveTo(cx - 6 * scale, top + 14 * scale);
  body.cubicTo(cx - 6 * scale, top + 8 * scale, cx + 6 * scale, top + 8 * scale, cx + 6 * scale, top + 14 * scale);
  p.drawPath(body);
}
}  // namespace

void paint(QPainter& p, Icon icon, const QRectF& box, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The move must come before the scale, so that the box's corner is taken in the caller's units.
  // For a box of 48 by 48 the factor is 2: the grid point (12, 12) lands 24 units from the corner
  // and the pen of 2 becomes 4 wide. A box that is not square stretches the icon.
  p.translate(box.topLeft());
  p.scale(box.width() / 24.0, box.height() / 24.0);
  p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // There is no default branch, so a value without a case draws nothing.
  switch (icon) {
    case Icon::pointOfSale:
      p.drawRoundedRect(QRectF(5, 3, 14, 7), 1, 1);
      p.drawLine(P(8, 6.5), P(16, 6.5));
      p.drawRoundedRect(QRectF(3, 12, 18, 9), 1.5, 1.5);
      dots(p, color, {P(7, 15), P(10.5, 15), P(14, 15), P(7, 18), P(10.5, 18), P(14, 18)}, 0.9);
      p.drawLine(P(17, 15), P(17, 18));
      break;
    case Icon::assignment:
      p.drawRoundedRect(QRectF(5, 4, 14, 17), 1.5, 1.5);
      p.drawRoundedRect(QRectF(9, 2.5, 6, 3), 1, 1);
      p.drawLine(P(8.5, 10), P(15.5, 10));
      p.drawLine(P(8.5, 13.5), P(15.5, 13.5));
      p.drawLine(P(8.5, 17), P(13, 17));
      break;
    case Icon::currencyExchange:
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
      // arcs cover 30 to 180 and 210 to 360 degrees, leaving two gaps. The first arc starts at
      // about (19.8, 7.5) and the second at about (4.2, 16.5), which are the middle points of the
      // two arrowheads below, so the angles and those points must change together.
      p.drawArc(QRectF(3, 3, 18, 18), 30 * 16, 150 * 16);
      p.drawArc(QRectF(3, 3, 18, 18), 210 * 16, 150 * 16);
      p.drawPolyline(QPolygonF({P(16, 4), P(19.8, 7.5), P(20.5, 3)}));
      p.drawPolyline(QPolygonF({P(8, 20), P(4.2, 16.5), P(3.5, 21)}));
      p.drawLine(P(12, 7.5), P(12, 16.5));
      // The upper arc ends at the bottom of its box and the lower one ends at the top of its own.
      // Both points are (12, 12), so the two join into an S across the vertical line.
      p.drawArc(QRectF(9.5, 8.5, 5, 3.5), 0, 270 * 16);
      p.drawArc(QRectF(9.5, 12, 5, 3.5), 180 * 16, 270 * 16);
      break;
    case Icon::tableRestaurant:
      p.drawLine(P(3, 8), P(21, 8));
      p.drawLine(P(5, 5), P(19, 5));
      p.drawLine(P(12, 8), P(12, 16));
      p.drawLine(P(7, 16), P(17, 16));
      p.drawLine(P(6, 8), P(4, 20));
      p.drawLine(P(18, 8), P(20, 20));
      break;
    // The braces give the path its own scope; without them the jump to a later case would cross
    // its initialisation and not compile.
    case Icon::receiptLong: {
      QPainterPath path;
      path.moveTo(5, 21);
      path.lineTo(5, 3);
      path.lineTo(7.5, 4.5);
      path.lineTo(10, 3);
      path.lineTo(12.5, 4.5);
      path.lineTo(15, 3);
      path.lineTo(17.5, 4.5);
      path.lineTo(19, 3);
      path.lineTo(19, 21);
      path.closeSubpath();
      p.drawPath(path);
      p.drawLine(P(8, 9), P(16, 9));
      p.drawLine(P(8, 12.5), P(16, 12.5));
      p.drawLine(P(8, 16), P(13, 16));
      break;
    }
    case Icon::accountBalance:
      p.drawPolygon(QPolygonF({P(12, 2.5), P(21, 7.5), P(3, 7.5)}));
      p.drawLine(P(6, 10.5), P(6, 17));
      p.drawLine(P(10, 10.5), P(10, 17));
      p.drawLine(P(14, 10.5), P(14, 17));
      p.drawLine(P(18, 10.5), P(18, 17));
      p.drawLine(P(3, 20.5), P(21, 20.5));
      break;
    case Icon::inventory:
      p.drawRect(QRectF(3, 4, 18, 5));
      p.drawRect(QRectF(4.5, 9, 15, 11.5));
      p.drawLine(P(10, 12.5), P(14, 12.5));
      break;
    case Icon::groups:
      person(p, 12, 5, 1.0);
      person(p, 5, 8, 0.7);
      person(p, 19, 8, 0.7);
      break;
    case Icon::engineering:
      p.drawEllipse(P(10, 8), 3.5, 3.5);
      p.drawLine(P(4.5, 4.8), P(15.5, 4.8));
      {
        QPainterPath body;
        body.moveTo(3, 20);
        body.cubicTo(3, 14, 17, 14, 17, 20);
        body.closeSubpath();
        p.drawPath(body);
      }
      p.drawEllipse(P(19.5, 10), 2, 2);
      // The dots sit about 3 units from the centre of the small circle, whose stroke also reaches
      // 3, so they merge with its rim and look like teeth.
      dots(p, color, {P(19.5, 6.8), P(19.5, 13.2), P(22.5, 10), P(16.5, 10)}, 0.8);
      break;
    case Icon::print:
      p.drawRect(QRectF(7, 3, 10, 5));
      p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
      p.drawRect(QRectF(7, 13, 10, 8));
      dots(p, color, {P(17.5, 11)}, 1);
      break;
    case Icon::smartphone:
      p.drawRoundedRect(QRectF(6.5, 2, 11, 20), 2, 2);
      p.drawLine(P(10.5, 18.5), P(13.5, 18.5));
      break;
    case Icon::pieChart:
      p.drawEllipse(P(12, 12), 9, 9);
      p.drawLine(P(12, 3), P(12, 12));
      p.drawLine(P(12, 12), P(21, 12));
      break;
    case Icon::volunteerActivism:
      p.drawPolyline(QPolygonF({P(2, 21), P(2, 13), P(6, 13), P(12, 15.5), P(15, 15), P(20, 13.5), P(21.5, 15),
                                P(13, 20), P(6, 18.5)}));
      {
        QPainterPath heart;
        heart.moveTo(15, 11.5);
        heart.cubicTo(9, 7.5, 11, 2.5, 15, 5);
        // Ends on the starting point, so the outline is closed without closeSubpath.
        heart.cubicTo(19, 2.5, 21, 7.5, 15, 11.5);
        p.drawPath(heart);
      }
      break;
    case Icon::punchClock:
      p.drawRoundedRect(QRectF(4, 7, 16, 14), 2, 2);
      p.drawRect(QRectF(7.5, 3, 9, 4));
      p.drawEllipse(P(12, 14), 4, 4);
      p.drawPolyline(QPolygonF({P(12, 12), P(12, 14), P(13.5, 15)}));
      break;
    case Icon::schedule:
    case Icon::clock:
      p.drawEllipse(P(12, 12), 9, 9);
      p.drawPolyline(QPolygonF({P(12, 7), P(12, 12), P(15.5, 14)}));
      break;
    case Icon::calendarMonth:
    case Icon::calendar:
      p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
      p.drawLine(P(3, 10), P(21, 10));
      p.drawLine(P(8, 3), P(8, 6.5));
      p.drawLine(P(16, 3), P(16, 6.5));
      // Both calendar values share the frame; only this one adds the day dots.
      if (icon == Icon::calendarMonth)
        dots(p, color, {P(7.5, 14), P(12, 14), P(16.5, 14), P(7.5, 17.5), P(12, 17.5)}, 1);
      break;
    case Icon::settings: {
      p.drawEllipse(P(12, 12), 3, 3);
      QPainterPath gear;
      // Sixteen steps of 22.5 degrees alternate between radius 9.5 and 7, giving eight teeth. Each
      // step draws an edge from 9 degrees before its angle to 9 after. Step 0 spans -9 to 9 on the
      // outer radius and step 1 spans 13.5 to 31.5 on the inner one; the line joining them is the
      // tooth's flank.
      for (int i = 0; i < 16; ++i) {
        const qreal r = (i % 2 == 0) ? 9.5 : 7;
        const qreal a1 = (i * 22.5 - 9) * M_PI / 180, a2 = (i * 22.5 + 9) * M_PI / 180;
        const P p1(12 + r * qCos(a1), 12 + r * qSin(a1)), p2(12 + r * qCos(a2), 12 + r * qSin(a2));
        // The first point needs moveTo, because a lineTo on an empty path would start from (0, 0).
        if (i == 0) gear.moveTo(p1);
        else gear.lineTo(p1);
        gear.lineTo(p2);
      }
      gear.closeSubpath();
      p.drawPath(gear);
      break;
    }
    case Icon::help:
      p.drawEllipse(P(12, 12), 9, 9);
      // Sweeps from -60 to 180 degrees around (12, 9.5). The lower end is at about (13.5, 12.1),
      // where the next line picks up the hook.
      p.drawArc(QRectF(9, 6.5, 6, 6), -60 * 16, 240 * 16);
      p.drawLine(P(13.5, 12), P(12, 13.5));
      p.drawLine(P(12, 13.5), P(12, 14.5));
      dots(p, color, {P(12, 17.5)}, 1.1);
      break;
    case Icon::apps:
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      // Squares of 3.5 placed every 6.5 units leave gaps of 3 and fill the range from 4 to 20.5.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p.drawRect(QRectF(4 + c * 6.5, 4 + r * 6.5, 3.5, 3.5));
      break;
    case Icon::wifi:
      // The three boxes share the centre (12, 15), with radii 10, 6.5 and 3. This first box
      // reaches y 25, past the grid, but only the top quarter from 45 to 135 degrees is drawn.
      p.drawArc(QRectF(2, 5, 20, 20), 45 * 16, 90 * 16);
      p.drawArc(QRectF(5.5, 8.5, 13, 13), 45 * 16, 90 * 16);
      p.drawArc(QRectF(9, 12, 6, 6), 45 * 16, 90 * 16);
      dots(p, color, {P(12, 19)}, 1.4);
      break;
    case Icon::bellOutline: {
      QPainterPath bell;
      bell.moveTo(5, 17);
      bell.lineTo(6.5, 15);
      bell.lineTo(6.5, 10.5);
      bell.cubicTo(6.5, 4.5, 17.5, 4.5, 17.5, 10.5);
      bell.lineTo(17.5, 15);
      bell.lineTo(19, 17);
      bell.closeSubpath();
      p.drawPath(bell);
      p.drawLine(P(12, 3), P(12, 4.5));
      p.drawArc(QRectF(10, 18, 4, 3.5), 180 * 16, 180 * 16);
      break;
    }
    case Icon::star: {
      QPolygonF star;
      // Ten corners 36 degrees apart alternate between radius 9.5 and 4. The y axis points down,
      // so starting at -90 degrees puts the first tip at the top, at (12, 3).
      for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 == 0 ? 9.5 : 4;
        const qreal a = (-90 + i * 36) * M_PI / 180;
        star << P(12 + r * qCos(a), 12.5 + r * qSin(a));
      }
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPolygon(star);
      break;
    }
    case Icon::arrowForward:
      p.drawLine(P(4, 12), P(19, 12));
      p.drawPolyline(QPolygonF({P(13, 6), P(19, 12), P(13, 18)}));
      break;
    case Icon::chevronRight:
      p.drawPolyline(QPolygonF({P(9.5, 6), P(15.5, 12), P(9.5, 18)}));
      break;
    case Icon::cloudOff: {
      QPainterPath cloud;
      cloud.moveTo(7, 19);
      cloud.cubicTo(2, 19, 2, 12, 6.5, 11.5);
      cloud.cubicTo(7.5, 5, 16.5, 5, 17.5, 10.5);
      cloud.cubicTo(22.5, 11, 22.5, 19, 17, 19);
      cloud.closeSubpath();
      p.drawPath(cloud);
      p.drawLine(P(3, 3), P(21, 21));
      break;
    }
    case Icon::kiosk:
      p.drawRoundedRect(QRectF(6, 2.5, 12, 13), 1.5, 1.5);
      p.drawLine(P(12, 15.5), P(12, 20));
      p.drawLine(P(8, 21), P(16, 21));
      break;
    case Icon::web:
      p.drawEllipse(P(12, 12), 9, 9);
      p.drawEllipse(QRectF(8, 3, 8, 18));
      p.drawLine(P(3, 12), P(21, 12));
      break;
    case Icon::phone: {
      QPainterPath handset;
      handset.moveTo(6, 3.5);
      handset.lineTo(9, 3.5);
      handset.lineTo(10.5, 8);
      handset.lineTo(8.5, 10);
      handset.cubicTo(10, 13, 11, 14, 14, 15.5);
      handset.lineTo(16, 13.5);
      handset.lineTo(20.5, 15);
      handset.lineTo(20.5, 18);
      handset.cubicTo(20.5, 19.5, 19.5, 20.5, 18, 20.5);
      handset.cubicTo(10, 20, 4, 14, 3.5, 6);
      handset.cubicTo(3.5, 4.5, 4.5, 3.5, 6, 3.5);
      p.drawPath(handset);
      break;
    }
    case Icon::bag:
      p.drawRoundedRect(QRectF(4, 7.5, 16, 13.5), 1.5, 1.5);
      // The half ellipse ends at y 7, close enough to the bag's top edge at 7.5 for the strokes to
      // meet.
      p.drawArc(QRectF(8.5, 3, 7, 8), 0, 180 * 16);
      break;
    case Icon::restaurant:
      p.drawLine(P(7, 3), P(7, 21));
      p.drawPolyline(QPolygonF({P(4.5, 3), P(4.5, 8), P(7, 10), P(9.5, 8), P(9.5, 3)}));
      p.drawLine(P(17, 14), P(17, 21));
      // Building the path in a lambda keeps the local variable out of the switch, so this case
      // needs no braces.
      p.drawPath([] {
        QPainterPath knife;
        knife.moveTo(17, 14);
        knife.lineTo(14.5, 14);
        knife.cubicTo(14.5, 7, 15.5, 4, 18.5, 3);
        knife.lineTo(18.5, 14);
        return knife;
      }());
      break;
  }
  // Pairs with the save at the top. The cases leave by break and not by return, so this line is
  // reached and the caller gets its transform, pen and brush back.
  p.restore();
}

}  // namespace DashboardIcons
