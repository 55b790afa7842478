#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>

// Line icons of the register, drawn in a colour (the shipped font has no symbol glyphs).
namespace RegisterIcons {
enum class Glyph { search, close, home, category, gear, cart, pin, pinFilled, addBox, percent, grid, check, back, refresh, trash };
QPixmap pixmap(Glyph glyph, const QColor& color, int size);
QIcon icon(Glyph glyph, const QColor& color, int size);
}  // namespace RegisterIcons
