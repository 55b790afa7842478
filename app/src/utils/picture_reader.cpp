#include "utils/picture_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace {
// Large enough to tell a picture from a page, small enough to decode at once.
const QSize kCheckBox(256, 256);
}  // namespace

std::optional<QByteArray> PictureReader::readFile(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxBytes) return std::nullopt;
  QByteArray bytes = in.read(kMaxBytes + 1);
  if (bytes.size() > kMaxBytes) return std::nullopt;  // grew since its size was read
  return bytes;
}

QImage PictureReader::decode(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode) {
  if (bytes.isEmpty() || bytes.size() > kMaxBytes) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (!stored.isValid() || stored.isEmpty()) return {};
  // The box is for the picture as shown; a picture stored on its side is turned after decoding.
  const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
  const QSize fit = turned ? box.transposed() : box;
  if (!fit.isEmpty() && (stored.width() > fit.width() || stored.height() > fit.height())) {
    const double wide = double(fit.width()) / stored.width();
    const double high = double(fit.height()) / stored.height();
    const double factor = mode == Qt::KeepAspectRatioByExpanding ? std::max(wide, high) : std::min(wide, high);
    // rounded, not cut: a 2000x1333 picture fits 1920 as 1920x1280
    const QSize scaled(std::max(1, int(std::lround(stored.width() * factor))),
                       std::max(1, int(std::lround(stored.height() * factor))));
    if (factor < 1) reader.setScaledSize(scaled);  // never enlarged
  }
  return reader.read();
}

QImage PictureReader::read(const QString& file, QSize box, Qt::AspectRatioMode mode) {
  const std::optional<QByteArray> bytes = readFile(file);
  return bytes ? decode(*bytes, box, mode) : QImage();
}

bool PictureReader::isPicture(const QByteArray& bytes) { return !decode(bytes, kCheckBox).isNull(); }
