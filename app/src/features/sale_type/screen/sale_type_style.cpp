/*
 * Supplies the pickers and bars with each order type's colour, icon pixmaps for the current
 * screen, style sheet colours and the short text that sums up a cart. The functions keep no state
 * here; glyph() gets its pixmaps through PaintedPixmaps.
 */
#include "features/sale_type/screen/sale_type_style.h"

#include <QPainter>
#include <QWidget>
#include <exception>

#include "core/painted_pixmaps.h"
#include "features/tables/models/cart_lines.h"

namespace SaleTypeStyle {

QColor colorOf(SaleType type) {
  switch (type) {
    case SaleType::toGo: return toGo;
    case SaleType::dineIn: return dineIn;
    case SaleType::phone: return phone;
  }
  // Reached only by a value outside the enumerators.
  return toGo;
}

QPixmap glyph(DashboardIcons::Icon icon, const QColor& color, int size, const QWidget* on) {
  const qreal dpr = on ? on->devicePixelRatioF() : 1.0;
  // The key holds everything the drawing depends on. A new input must join it, or two different
  // glyphs would share one key.
  return PaintedPixmaps::get(PaintedPixmaps::key("sale-type", int(icon), color, size, dpr), [&] {
    // At a ratio of 2, a size of 24 gives 48 by 48 device pixels, still painted in 24 by 24
    // coordinates.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DashboardIcons::paint(p, icon, QRectF(0, 0, size, size), color);
    return pixmap;
  });
}

QString rgba(const QColor& color, double opacity) {
  // Alpha uses the same 0 to 255 scale as the colours: 0.45 becomes 115.
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(qRound(opacity * 255));
}

QString CartSummary::text() const {
  return QString::number(items) + QStringLiteral(" item(s) · $") + QString::number(total, 'f', 2);
}

CartSummary summarize(const QString& cart) {
  CartSummary s;
  try {
    for (const CartLineView& line : decodeCartLines(cart)) {
      s.items += line.quantity;
      s.total += line.subtotal;
    }
  } catch (const std::exception&) {
    // A fresh summary drops the lines already added, so no partial total is shown.
    return CartSummary{};
  }
  return s;
}

}  // namespace SaleTypeStyle
