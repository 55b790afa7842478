#pragma once
#include <QColor>
#include <QFont>

// Palette and weight of the system's style.
namespace Component {
inline const QColor appColor = QColor::fromRgba(0xFF0C2654);  // brand colour: buttons, icons, highlights
inline const QColor white = QColor::fromRgba(0xFFFFFFFF);
inline const QColor red = QColor::fromRgba(0xFFE00025);
inline const QColor black = QColor::fromRgba(0xFF000000);
inline const QColor darkGray = QColor::fromRgba(0xFF9C9C9C);
inline const QColor grey = QColor::fromRgba(0xFFEFEFEF);
inline constexpr int bold = QFont::Bold;  // 700
}  // namespace Component
