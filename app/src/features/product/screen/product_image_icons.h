#pragma once
#include <QColor>
#include <QPixmap>

// The line icons of the image controls and the photo selector, drawn from SVG.
namespace ProductImageIcons {
enum class Icon { upload, collection, image, brokenImage, notSupported, camera, photoLibrary, search, close };
// `icon` in a square of `size` logical pixels, in `color` (the upload picture keeps its grey).
QPixmap pixmap(Icon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
}  // namespace ProductImageIcons
