// Text on the style's buttons, chips, banners and snack bars reads at WCAG AA (4.5:1 or more).
#include <QColor>
#include <gtest/gtest.h>

#include "style/contrast.h"

namespace {

TEST(StyleContrastTest, TheRatioFollowsTheWcagFormula) {
  struct Case {
    QColor a, b;
    double ratio;
  };
  const Case cases[] = {
      {Qt::black, Qt::white, 21.0},
      {Qt::white, Qt::white, 1.0},
      {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},  // the lightest grey that passes on white
      {QColor(0x1E, 0x88, 0xE5), Qt::white, 3.68},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(StyleContrast::ratio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString();
    EXPECT_NEAR(StyleContrast::ratio(c.b, c.a), c.ratio, 0.01);
  }
}

TEST(StyleContrastTest, EveryTextOfTheStyleReadsAtLeastFourAndAHalfToOne) {
  const std::vector<StyleContrast::TextPair> pairs = StyleContrast::textPairs();
  ASSERT_GE(pairs.size(), 10u);
  for (const StyleContrast::TextPair& p : pairs) {
    EXPECT_GE(StyleContrast::ratio(p.text, p.fill), 4.5)
        << p.where.toStdString() << ": " << p.text.name().toStdString() << " on " << p.fill.name().toStdString();
  }
}

}  // namespace
