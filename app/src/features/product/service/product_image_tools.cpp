/*
 * Carries a product picture from file to crop to upload. Crop rectangles are fractions, so they
 * hold at any resolution until cropPicture turns them into pixels; cropToPng encodes that cut and
 * writeCroppedImage stores it. compressImageIfNeeded is a separate path from a file to the bytes
 * to send. Failures come back as null or empty values that the next step passes on.
 */
#include "features/product/service/product_image_tools.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QSaveFile>
#include <cmath>

#include "core/clock.h"
#include "utils/picture_reader.h"

namespace {
constexpr double kSameEdge = 0.005;

// The largest a product picture is used at: the upload's size.
const QSize kUseBox(ProductImage::kMaxSide, ProductImage::kMaxSide);
}  // namespace

std::optional<QByteArray> readImageFile(const QString& file) { return PictureReader::readFile(file); }

QImage readPicture(const QString& file) { return PictureReader::read(file, kUseBox); }

CropRect maxCenteredCropRect(int width, int height) {
  if (width <= 0 || height <= 0) return CropRect{0, 0, 1, 1};
  // Too wide, so the sides are cut: 1920 x 1080 gives a share of 1080 * 4/3 / 1920 = 0.75 and a
  // crop from 0.125 to 0.875.
  if (double(width) / height > ProductImage::kAspect) {
    const double share = height * ProductImage::kAspect / width;
    const double left = (1 - share) / 2;
    return CropRect{left, 0, left + share, 1};
  }
  // Too tall, so top and bottom are cut: 1000 x 1000 also gives 0.75. An exact 4:3 picture lands
  // here with a share of 1, the whole picture.
  const double share = width / ProductImage::kAspect / height;
  const double top = (1 - share) / 2;
  return CropRect{0, top, 1, top + share};
}

bool sameCropRect(const CropRect& a, const CropRect& b) {
  return std::abs(a.left - b.left) < kSameEdge && std::abs(a.top - b.top) < kSameEdge &&
         std::abs(a.right - b.right) < kSameEdge && std::abs(a.bottom - b.bottom) < kSameEdge;
}

CropRect shrunkCropRect(const CropRect& rect) {
  const double dx = rect.width() * 0.1;
  const double dy = rect.height() * 0.1;
  return CropRect{rect.left + dx, rect.top + dy, rect.right - dx, rect.bottom - dy};
}

QImage cropPicture(const QImage& picture, const CropRect& crop) {
  if (picture.isNull()) return {};
  const int w = picture.width();
  const int h = picture.height();
  const int left = std::clamp(int(std::lround(crop.left * w)), 0, w);
  const int top = std::clamp(int(std::lround(crop.top * h)), 0, h);
  // The lower bounds are `left` and `top`, so a reversed crop ends with no width or height and
  // returns null below instead of a negative size.
  const int right = std::clamp(int(std::lround(crop.right * w)), left, w);
  const int bottom = std::clamp(int(std::lround(crop.bottom * h)), top, h);
  if (right <= left || bottom <= top) return {};
  return picture.copy(left, top, right - left, bottom - top);
}

QByteArray cropToPng(const QImage& picture, const CropRect& crop) {
  const QImage cut = cropPicture(picture, crop);
  if (cut.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(cut)) return {};
  return bytes;
}

std::optional<QString> writeCroppedImage(const QByteArray& png) {
  if (png.isEmpty()) return std::nullopt;
  const QString folder = QDir::tempPath();
  // Named by the time; a crop in the same millisecond as an earlier one takes the next free name.
  qint64 ms = Clock::instance().nowMs();
  QString path;
  do {
    path = folder + QStringLiteral("/temp_cropped_image_") + QString::number(ms++) + QStringLiteral(".png");
  } while (QFile::exists(path));
  QSaveFile out(path);
  // QSaveFile puts the file in place only on commit, so a failed write leaves no partial picture
  // under `path`.
  if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit()) return std::nullopt;
  return path;
}

QSize uploadSize(QSize picture) {
  const int w = picture.width();
  const int h = picture.height();
  if (w <= ProductImage::kMaxSide && h <= ProductImage::kMaxSide) return picture;
  // The shorter side follows in proportion: 4000 x 3000 becomes 1920 x 1440.
  if (h < w) return QSize(ProductImage::kMaxSide, int(std::lround(double(h) * ProductImage::kMaxSide / w)));
  return QSize(int(std::lround(double(w) * ProductImage::kMaxSide / h)), ProductImage::kMaxSide);
}

QByteArray encodeJpeg(const QImage& picture, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(picture)) return {};
  return bytes;
}

QByteArray compressImageIfNeeded(const QString& file) {
  const std::optional<QByteArray> bytes = readImageFile(file);
  if (!bytes) return {};
  if (bytes->size() <= ProductImage::kUploadLimitBytes) return *bytes;
  const QImage picture = PictureReader::decode(*bytes, kUseBox);
  if (picture.isNull()) return *bytes;
  QByteArray jpeg = encodeJpeg(picture, ProductImage::kQuality);
  // The second try encodes the decoded picture again, not the first JPEG, so the losses of the two
  // do not add up.
  if (jpeg.size() > ProductImage::kUploadLimitBytes) jpeg = encodeJpeg(picture, ProductImage::kFallbackQuality);
  return jpeg.isEmpty() ? *bytes : jpeg;
}
