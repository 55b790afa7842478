/*
 * Measures how readable the style's text is: ratio() turns two colours into luminances and
 * compares them, while textPairs() lists text and fill combinations that a caller can pass to it.
 * The list reads the colour constants directly, so a changed constant is measured with its new
 * value, but a new combination counts only once it is added here.
 */
#include "style/contrast.h"

#include <algorithm>
#include <cmath>

#include "features/sale_type/screen/sale_type_style.h"
#include "style/app_theme.h"
#include "style/component.h"

double StyleContrast::ratio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    // Undoes the sRGB curve: 0x0A (0.039) is divided by 12.92, while 0x0B (0.043) takes the power
    // branch.
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // Larger over smaller makes the argument order irrelevant, and 0.05 keeps black from dividing by
  // zero: white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<StyleContrast::TextPair> StyleContrast::textPairs() {
  using namespace AppTheme;
  const QColor white(Qt::white);
  return {
      {QStringLiteral("button"), onPrimary, primary},
      {QStringLiteral("flat button"), primary, surface},
      {QStringLiteral("text"), onSurface, surface},
      {QStringLiteral("text on a tinted surface"), onSurface, surfaceVariant},
      {QStringLiteral("chip"), onPrimaryContainer, primaryContainer},
      {QStringLiteral("selected chip"), onSurface, secondaryContainer},
      {QStringLiteral("error text"), error, surface},
      {QStringLiteral("snack bar"), white, snackFill},
      {QStringLiteral("error snack bar"), white, snackErrorFill},
      {QStringLiteral("dark floating snack bar"), white, snackDarkFill},
      {QStringLiteral("success snack bar"), white, successFill},
      {QStringLiteral("snack bar action"), snackErrorFill, white},
      {QStringLiteral("sheet entry"), sheetText, surface},
      {QStringLiteral("sheet danger entry"), dangerText, surface},
      {QStringLiteral("brand button"), white, Component::appColor},
      {QStringLiteral("red button"), white, Component::red},
      {QStringLiteral("to-go banner"), white, SaleTypeStyle::toGo},
      {QStringLiteral("dine-in banner"), white, SaleTypeStyle::dineIn},
      {QStringLiteral("phone banner"), white, SaleTypeStyle::phone},
  };
}
