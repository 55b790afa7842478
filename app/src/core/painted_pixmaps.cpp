#include "core/painted_pixmaps.h"

#include <QCoreApplication>
#include <QHash>

namespace PaintedPixmaps {
namespace {
// Far above the glyphs the screens use; only a caller making up colours could reach it.
constexpr int kLimit = 2048;

void release();

QHash<QString, QPixmap>& store() {
  static QHash<QString, QPixmap> pixmaps;
  static const bool releasedWithTheApp = [] {
    qAddPostRoutine(release);  // pixmaps go before the application does
    return true;
  }();
  (void)releasedWithTheApp;
  return pixmaps;
}

void release() { store().clear(); }
}  // namespace

QPixmap get(const QString& key, const std::function<QPixmap()>& paint) {
  QHash<QString, QPixmap>& pixmaps = store();
  const auto it = pixmaps.constFind(key);
  if (it != pixmaps.constEnd()) return *it;
  if (pixmaps.size() >= kLimit) pixmaps.clear();
  return *pixmaps.insert(key, paint());
}

QString key(const char* family, int glyph, const QColor& color, int size, qreal ratio) {
  return QStringLiteral("%1/%2/%3/%4/%5")
      .arg(QLatin1String(family))
      .arg(glyph)
      .arg(color.name(QColor::HexArgb))
      .arg(size)
      .arg(ratio);
}

int count() { return int(store().size()); }

}  // namespace PaintedPixmaps
