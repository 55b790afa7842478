#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>

// The line icons of the incoming-order dialogs, drawn on a 24 x 24 grid.
namespace OrderGlyphs {
enum class Glyph { check, flag, dropDown, receipt, kitchen, eye, close, spinner };
QPixmap pixmap(Glyph glyph, const QColor& color, int size = 24);
QIcon icon(Glyph glyph, const QColor& color, int size = 24);
}  // namespace OrderGlyphs
