#pragma once
#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include "features/product/models/product_model.h"

class QPainter;
class QTimer;

// The tile of a menu item (photo, price band, name bar, code badge), painted straight into the
// grid that shows it: a grid of 20,000 items makes no widget per tile.
class ProductViewStack {
 public:
  // The price band's text: the first two sizes' prices one per line, else the item's price;
  // each "$" and the cash-discount display price with two decimals.
  static QString priceText(const ProductModel& product);
  // Paints the tile into `rect`; `screenWidth` and `fontWidth` size the text and badge.
  static void paint(QPainter& painter, const QRectF& rect, const ProductModel& product, double screenWidth,
                    double fontWidth);
  // The frame around a tile: rounded 7, translucent white, soft shadow, border 1 muted or 2 primary.
  static void paintFrame(QPainter& painter, const QRectF& rect, bool dropTarget, double opacity = 1.0);
};

// Menu photos scaled to their tiles, read from the local photo files when first needed and
// kept for the run within a memory limit. Reads happen a few at a time after the paint that
// asked for them, so a scroll step never waits on the disk.
class TilePhotos : public QObject {
  Q_OBJECT
 public:
  static TilePhotos& instance();
  // The picture of `path` at `size`, or none yet (a read is queued) or ever (the file does not read).
  const QPixmap* get(const QString& path, QSize size);
  // Reads every queued picture now (tests and benches).
  void flush();
  void clear();

 Q_SIGNALS:
  void ready();

 private:
  TilePhotos();
  void readSome();
  QCache<QString, QPixmap> cache_;
  QSet<QString> failed_;
  QStringList queue_;
  QSet<QString> queued_;
  QTimer* timer_;
};
