#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>

#include "features/dashboard/screen/dashboard_icons.h"
#include "features/sale_type/bloc/sale_type_cubit.h"

class QWidget;

// The one colour and icon of each order type, shared by the bar, the banner, the pickers and
// the action bar.
namespace SaleTypeStyle {
// dark enough for white text (4.5:1)
inline const QColor toGo{0x00, 0x79, 0x6B};
inline const QColor dineIn{0x7B, 0x1F, 0xA2};
inline const QColor phone{0x15, 0x65, 0xC0};

QColor colorOf(SaleType type);
// `icon` drawn `size` pixels square in `color`, sharp on the widget's screen.
QPixmap glyph(DashboardIcons::Icon icon, const QColor& color, int size, const QWidget* on = nullptr);
// "rgba(r,g,b,a)" of `color` at `opacity`, for style sheets.
QString rgba(const QColor& color, double opacity);

// A card's summary of a cart: the sum of the lines' quantities and of their subtotals (before
// tax and discount); a cart that does not read gives 0 and 0.
struct CartSummary {
  qint64 items = 0;
  double total = 0;
  // "<items> item(s) · $<total>"
  QString text() const;
};
CartSummary summarize(const QString& cart);
}  // namespace SaleTypeStyle
