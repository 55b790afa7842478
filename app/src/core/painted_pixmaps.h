#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>
#include <functional>

// Painted glyphs kept by what they show. Each freshly painted pixmap has a new cache key, and every
// icon made from one adds its own entries to Qt's pixmap cache, so screens that open and refresh all
// day long would fill that cache with copies of the same few pictures. One pixmap per picture keeps it
// flat. GUI thread only.
namespace PaintedPixmaps {

// The pixmap stored under `key`, painted by `paint` the first time it is asked for.
QPixmap get(const QString& key, const std::function<QPixmap()>& paint);

// A key for one glyph of a family in one colour, size and pixel ratio.
QString key(const char* family, int glyph, const QColor& color, int size, qreal ratio = 1.0);

// Pictures kept now (for tests).
int count();

}  // namespace PaintedPixmaps
