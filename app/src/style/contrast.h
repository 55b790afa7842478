#pragma once
#include <QColor>
#include <QString>
#include <vector>

// Text colours of the style against their fills, kept readable (WCAG AA, 4.5:1 or more).
namespace StyleContrast {
// Fills and texts of the snack bars and sheets.
inline const QColor snackFill{0x32, 0x32, 0x32};
inline const QColor snackErrorFill{0xE0, 0x00, 0x25};
inline const QColor snackDarkFill{0x30, 0x30, 0x30};
inline const QColor successFill{0x2E, 0x7D, 0x32};
inline const QColor sheetText{0x1F, 0x29, 0x37};
inline const QColor dangerText{0xC6, 0x28, 0x28};

// WCAG 2 contrast ratio of two opaque colours, from 1 to 21; text needs 4.5 or more.
double ratio(const QColor& a, const QColor& b);

// A text colour of the style on the fill it is shown on.
struct TextPair {
  QString where;
  QColor text;
  QColor fill;
};
// Text on every button, chip, banner and snack bar of the style.
std::vector<TextPair> textPairs();
}  // namespace StyleContrast
