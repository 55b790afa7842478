#pragma once
#include <QColor>
#include <QRectF>

class QPainter;

// The dashboard's symbols, drawn as simple line icons on a 24 x 24 grid (the shipped font has no
// symbol glyphs).
namespace DashboardIcons {
enum class Icon {
  pointOfSale, assignment, currencyExchange, tableRestaurant, receiptLong, accountBalance, inventory, groups,
  engineering, print, smartphone, pieChart, volunteerActivism, punchClock, schedule, calendarMonth, settings, help,
  apps, wifi, bellOutline, clock, calendar, star, arrowForward, chevronRight, cloudOff, kiosk, web, phone, bag,
  restaurant
};

// Draws `icon` into `box` (scaled from 24 x 24) in `color`.
void paint(QPainter& p, Icon icon, const QRectF& box, const QColor& color);
}  // namespace DashboardIcons
