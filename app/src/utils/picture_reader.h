#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// Reading pictures from files and downloads. A camera-sized photo is more than the image reader
// holds at full size, so pictures are decoded straight to the size they are used at.
namespace PictureReader {
// A picture file or download larger than this is not read.
inline constexpr qint64 kMaxBytes = 64ll * 1024 * 1024;

// The bytes of a picture file; none when it cannot be read or is larger than kMaxBytes.
std::optional<QByteArray> readFile(const QString& file);
// The picture in `bytes`, turned as its metadata says and, when it is larger than `box`, brought
// to fit within it (or, by KeepAspectRatioByExpanding, to cover it) keeping its shape, while it is
// decoded. Null when it does not decode.
QImage decode(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
// The same for a file; null also when the file cannot be read or is too large.
QImage read(const QString& file, QSize box, Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
// True when `bytes` decode as a picture.
bool isPicture(const QByteArray& bytes);
}  // namespace PictureReader
