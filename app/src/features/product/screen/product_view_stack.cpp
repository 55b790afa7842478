/*
 * Paints a menu item's tile straight through a QPainter and supplies its photo from a cache keyed
 * by path and size. A paint that finds no picture queues a read and goes on without one. A
 * zero-interval timer then reads queued files in short slices and emits ready(), and a widget that
 * repaints on that signal finds the picture in the cache. The queue, the failures and the cache
 * belong to one shared instance, so grids showing the same photo at the same size share one read.
 */
#include "features/product/screen/product_view_stack.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "services/money.h"
#include "style/app_theme.h"

namespace {
QString key(const QString& path, QSize size) {
  return path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}
QString dollars(double amount) {
  return QStringLiteral("$") + toFixed(CashDiscountConfigRepository::current.displayPrice(amount), 2);
}
}  // namespace

QString ProductViewStack::priceText(const ProductModel& product) {
  if (!product.productSizes.isEmpty()) {
    QStringList lines;
    for (int i = 0; i < product.productSizes.size() && i < 2; ++i) lines << dollars(product.productSizes[i].menuSlicePrice);
    return lines.join(QLatin1Char('\n'));
  }
  // A showItemPrice of zero or less counts as not set and falls back to menuPrice.
  return dollars(product.showItemPrice > 0 ? product.showItemPrice : product.menuPrice);
}

void ProductViewStack::paintFrame(QPainter& painter, const QRectF& rect, bool dropTarget, double opacity) {
  painter.save();
  painter.setOpacity(opacity);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 18));
  painter.drawRoundedRect(rect.translated(0, 2), 7, 7);
  painter.setBrush(QColor(255, 255, 255, 235));
  const double width = dropTarget ? 2 : 1;
  painter.setPen(QPen(dropTarget ? AppTheme::primary : QColor(0xD0, 0xD4, 0xCC), width));
  // The border is inset by half its pen, so a 2-wide drop-target border stays inside `rect` and
  // does not touch the neighbouring tile.
  painter.drawRoundedRect(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2), 7, 7);
  painter.restore();
}

void ProductViewStack::paint(QPainter& painter, const QRectF& rect, const ProductModel& product, double W, double F) {
  painter.save();
  QPainterPath clip;
  clip.addRoundedRect(rect, 7, 7);
  // Intersecting keeps any clip the caller has set; replacing it would let a tile paint outside
  // that area.
  painter.setClipPath(clip, Qt::IntersectClip);

  // 1. Photo, cropped to cover the tile.
  const QString photo = product.displayPhoto();
  if (!photo.isEmpty()) {
    const QSize size = rect.size().toSize();
    if (const QPixmap* pm = TilePhotos::instance().get(photo, size)) {
      // The picture covers the tile and may overhang it on one axis, so the offset can be negative
      // and the clip crops the rest. A 4000x3000 photo for a 200x100 tile is read at 200x150 and
      // drawn 25 above the top edge.
      const QPointF at(rect.x() + (rect.width() - pm->width()) / 2.0, rect.y() + (rect.height() - pm->height()) / 2.0);
      painter.drawPixmap(at, *pm);
    }
  }

  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(std::max(8, int(0.015 * F)));
  painter.setFont(font);
  const QFontMetricsF fm(font);

  // 2. Price band at the top right.
  if (product.showPrice) {
    const QString price = priceText(product);
    const QStringList lines = price.split(QLatin1Char('\n'));
    double textW = 0;
    for (const QString& l : lines) textW = std::max(textW, fm.horizontalAdvance(l));
    // The 26 extra leaves 6 to the right of the text and 20 to its left for the fade; the band is
    // never wider than the tile.
    const double bandW = std::min(rect.width(), textW + 26);
    const double bandH = fm.lineSpacing() * lines.size() + 6;
    const QRectF band(rect.right() - bandW, rect.top(), bandW, bandH);
    QLinearGradient g(band.topLeft(), band.topRight());
    g.setColorAt(0, QColor(0, 0, 0, 0));
    g.setColorAt(0.3, QColor(0, 0, 0, 90));
    g.setColorAt(1.0, QColor(0, 0, 0, 150));
    painter.fillRect(band, g);
    painter.setPen(QColor(0xFF, 0xEB, 0x3B));
    painter.drawText(band.adjusted(0, 3, -6, -3), Qt::AlignRight | Qt::AlignTop, price);
  }

  // 3. Name bar at the bottom.
  const bool hasCode = product.menuCode && !product.menuCode->isEmpty();
  const double barH = fm.height() + 8;
  const QRectF bar(rect.left(), rect.bottom() - barH, rect.width(), barH);
  painter.fillRect(bar, QColor(0, 0, 0, 140));
  painter.setPen(Qt::white);
  // Keeps the name clear of the badge: with W at 1000 the badge ends 37 from the left edge and the
  // name starts at 42.
  const double leftPad = hasCode ? 0.038 * W : 0;
  const QRectF nameRect = bar.adjusted(leftPad + 4, 0, -4, 0);
  painter.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(product.menuName, Qt::ElideRight, nameRect.width()));

  // 4. Code badge over the left end of the name bar.
  if (hasCode) {
    const QString code = *product.menuCode;
    const QRectF badge(rect.left() + 5, bar.top() - 0.008 * W, 0.032 * W, 0.032 * F);
    // The tile's clip would cut the badge and its shadow where they reach past the rounded corner;
    // restore() brings the earlier clip back.
    painter.setClipping(false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(badge.translated(0, 1.5));
    painter.setBrush(QColor(0xFF, 0x98, 0x00));
    painter.drawEllipse(badge);
    // Long codes would get no positive size; they keep a readable least size and are cut.
    QFont codeFont = font;
    // The size shrinks by 0.002 W per character: with W at 1000, three characters get about 15
    // pixels, while eleven would come out negative and get 7.
    codeFont.setPixelSize(std::max(7, int(W * (0.021 - 0.002 * code.size()))));
    painter.setFont(codeFont);
    painter.setPen(Qt::white);
    painter.drawText(badge.adjusted(3, 3, -3, -3), Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetricsF(codeFont).elidedText(code, Qt::ElideNone, badge.width() + 40));
  }
  painter.restore();
}

TilePhotos& TilePhotos::instance() {
  // Never deleted, so its pixmaps are not destroyed during static destruction, after the
  // application object has gone.
  static TilePhotos* photos = new TilePhotos;
  return *photos;
}

TilePhotos::TilePhotos() : timer_(new QTimer(this)) {
  cache_.setMaxCost(64 * 1024 * 1024);  // bytes of scaled pictures
  timer_->setSingleShot(true);
  // An interval of zero fires once control is back in the event loop, which puts the reads after
  // the paint that asked for them.
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, &TilePhotos::readSome);
}

// The pointer belongs to the cache and may die at the next insert or clear(), so use it at once
// and do not keep it.
const QPixmap* TilePhotos::get(const QString& path, QSize size) {
  if (size.isEmpty()) return nullptr;
  const QString k = key(path, size);
  if (const QPixmap* pm = cache_.object(k)) return pm;
  // Failures are kept by path, so a file that does not read is skipped at every size; queued_
  // mirrors queue_ so that repeated paints queue one read.
  if (failed_.contains(path) || queued_.contains(k)) return nullptr;
  queued_.insert(k);
  queue_.append(k);
  if (!timer_->isActive()) timer_->start();
  return nullptr;
}

void TilePhotos::readSome() {
  QElapsedTimer spent;
  spent.start();
  bool any = false;
  // The time is checked between pictures, not within one, so a single slow file can run past the 6
  // ms.
  while (!queue_.isEmpty() && spent.elapsed() < 6) {
    const QString k = queue_.takeFirst();
    // Taken out before the read, so a picture evicted from the cache later can be queued again.
    queued_.remove(k);
    const int at = k.lastIndexOf(QLatin1Char('@'));
    const QString path = k.left(at);
    const QStringList wh = k.mid(at + 1).split(QLatin1Char('x'));
    const QSize size(wh.value(0).toInt(), wh.value(1).toInt());
    QImageReader reader(path);
    const QSize source = reader.size();
    if (!source.isValid()) {
      failed_.insert(path);
      continue;
    }
    // Read at the covering size (JPEG decodes at a fraction of its full size).
    reader.setScaledSize(source.scaled(size, Qt::KeepAspectRatioByExpanding));
    const QImage image = reader.read();
    if (image.isNull()) {
      failed_.insert(path);
      continue;
    }
    auto* pm = new QPixmap(QPixmap::fromImage(image));
    // The cache takes ownership of `pm`, so it must not be touched after this call. The cost is
    // its bytes at four per pixel: a 200x150 picture costs 120,000, and about 559 of those fit the
    // limit.
    cache_.insert(k, pm, std::max<qsizetype>(1, qsizetype(pm->width()) * pm->height() * 4));
    any = true;
  }
  if (!queue_.isEmpty()) timer_->start();
  // One signal per slice rather than per picture keeps the repaints few.
  if (any) Q_EMIT ready();
}

void TilePhotos::flush() {
  while (!queue_.isEmpty()) readSome();
}

// Forgetting the failures as well lets a file that could not be read be tried again.
void TilePhotos::clear() {
  cache_.clear();
  failed_.clear();
  queue_.clear();
  queued_.clear();
}
