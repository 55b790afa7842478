/*
 * Builds pictures in memory, encodes them with Qt's image writers and moves bytes to and from
 * disk, so that tests make their own input and can check what was written. Failures come back as
 * empty values: write gives a null path, read an empty array.
 */
#pragma once
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

// Pictures made for the tests: smooth ones compress well, noise does not.
namespace picture_files {

inline QImage gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, width, height);
  g.setColorAt(0, QColor(0x2E, 0x6A, 0x2A));
  g.setColorAt(1, QColor(0xF4, 0xB4, 0x00));
  p.fillRect(image.rect(), g);
  return image;
}

// The same size and seed give the same pixels, so two calls can be compared byte for byte.
inline QImage noise(int width, int height, quint32 seed = 7) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    // Keeps the top byte at 0xFF, as Format_RGB32 expects: a random 0x12345678 is stored as
    // 0xFF345678.
    for (int x = 0; x < width; ++x) line[x] = 0xFF000000u | (random.generate() & 0x00FFFFFFu);
  }
  return image;
}

inline QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.write(image);
  return bytes;
}

inline QString write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A short write counts as a failure too.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return {};
  return path;
}

inline QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QImage decoded(const QByteArray& bytes) { return QImage::fromData(bytes); }

inline bool isJpeg(const QByteArray& bytes) { return bytes.startsWith("\xFF\xD8\xFF"); }
inline bool isPng(const QByteArray& bytes) { return bytes.startsWith("\x89PNG"); }

}  // namespace picture_files
