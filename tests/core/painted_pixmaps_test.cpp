/*
 * Checks that painted pictures are reused. The first test uses PaintedPixmaps directly, counting
 * how often the painter runs and comparing keys; the second asks the glyph functions of several
 * screens for the same picture twice. Equal cacheKey values show that two QPixmaps share one
 * picture.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <functional>

#include "core/painted_pixmaps.h"
#include "features/home/screen/register_icons.h"
#include "features/kiosk_orders/screen/order_glyphs.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/time_clock/screen/time_clock_widgets.h"

namespace {

QPixmap square(int size, const QColor& color) {
  QPixmap pm(size, size);
  // A new QPixmap has undefined contents until it is filled.
  pm.fill(color);
  return pm;
}

}  // namespace

// A screen asks for its glyphs at every refresh; a new picture each time would add new entries to
// Qt's pixmap cache all day long.
TEST(PaintedPixmapsTest, OnePicturePerKeyPaintedOnce) {
  int painted = 0;
  // Counts its runs, so a second get() that painted again would show even if the pixels were
  // identical.
  auto red = [&] { ++painted; return square(8, Qt::red); };
  const QString key = PaintedPixmaps::key("test", 1, Qt::red, 8);
  const QPixmap first = PaintedPixmaps::get(key, red);
  const QPixmap again = PaintedPixmaps::get(key, red);
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(first.cacheKey(), again.cacheKey());

  // what the picture shows is all in its key
  const QStringList keys{key,
                         PaintedPixmaps::key("test", 2, Qt::red, 8),
                         PaintedPixmaps::key("test", 1, QColor(255, 0, 0, 128), 8),
                         PaintedPixmaps::key("test", 1, Qt::red, 9),
                         PaintedPixmaps::key("test", 1, Qt::red, 8, 2.0),
                         PaintedPixmaps::key("other", 1, Qt::red, 8)};
  // The set drops duplicates, so equal sizes mean that no two keys collide: number, colour, alpha,
  // size, scale and name each change the key. Leaving one out would hand a caller the wrong
  // picture.
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(PaintedPixmapsTest, TheScreensGlyphsAreTheSamePictureEachTime) {
  const QColor green(0x2E, 0x7D, 0x32);
  const std::vector<std::pair<const char*, std::function<QPixmap()>>> families{
      {"register", [&] { return RegisterIcons::pixmap(RegisterIcons::Glyph::cart, green, 24); }},
      {"orders", [&] { return OrderGlyphs::pixmap(OrderGlyphs::Glyph::check, green); }},
      {"staff", [&] { return StaffUi::pixmap(StaffUi::Glyph::print, green); }},
      {"time clock", [&] { return TimeClockUi::pixmap(TimeClockUi::Symbol::coffee, green); }},
      {"sale type", [&] { return SaleTypeStyle::glyph(DashboardIcons::Icon::phone, green, 24, nullptr); }},
  };
  for (const auto& [name, draw] : families) {
    SCOPED_TRACE(name);
    const QPixmap first = draw();
    // Taken after the first draw, which may add an entry; the second draw must add none.
    const int kept = PaintedPixmaps::count();
    const QPixmap again = draw();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(PaintedPixmaps::count(), kept);
  }
}
