#pragma once
// Crop rectangles and upload sizing of product pictures.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

// A crop as fractions of the picture's width and height, 0 to 1.
struct CropRect {
  double left = 0;
  double top = 0;
  double right = 1;
  double bottom = 1;
  bool operator==(const CropRect&) const = default;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// The result of a crop: the cut picture as a PNG file, and whether the frame was left on the
// largest 4:3 rectangle.
struct CropOutcome {
  QString file;
  bool unchanged = false;
};

namespace ProductImage {
// Pictures up to this size are uploaded as they are.
inline constexpr qint64 kUploadLimitBytes = 1048576;
// A larger picture is brought to at most this many pixels on its longer side.
inline constexpr int kMaxSide = 1920;
inline constexpr int kQuality = 85;
inline constexpr int kFallbackQuality = 70;
// Product pictures are 4:3 (width to height).
inline constexpr double kAspect = 4.0 / 3.0;
}  // namespace ProductImage

// The largest centred 4:3 rectangle of a width x height picture; the whole picture for an empty size.
CropRect maxCenteredCropRect(int width, int height);
// True when every edge of `a` lies within 0.005 of the same edge of `b`.
bool sameCropRect(const CropRect& a, const CropRect& b);
// `rect` shrunk towards its centre by a fifth on every side: 80 % of its width and height.
CropRect shrunkCropRect(const CropRect& rect);

// The bytes of a picture file; none when it cannot be read or is too large to be a picture.
std::optional<QByteArray> readImageFile(const QString& file);
// The picture in `file`, decoded (turned as its metadata says) at most as large as an upload
// (kMaxSide a side); null when it cannot be read or decoded, or the file is too large to be a
// picture.
QImage readPicture(const QString& file);
// The pixels of `picture` under `crop`, at the picture's own resolution.
QImage cropPicture(const QImage& picture, const CropRect& crop);
// PNG bytes of the crop; empty when the crop or the encoder gives nothing.
QByteArray cropToPng(const QImage& picture, const CropRect& crop);
// Writes `png` to a new file "temp_cropped_image_<ms since 1970>.png" in the temporary folder,
// flushed to disk; none when it cannot be written.
std::optional<QString> writeCroppedImage(const QByteArray& png);

// The size a picture is brought to before it is re-encoded (unchanged when both sides fit).
QSize uploadSize(QSize picture);
// The bytes to upload for `file`: the file's own bytes up to 1 MiB (and for a larger file that
// does not decode); otherwise JPEG at quality 85 of the picture brought to at most 1920 pixels
// a side, or at 70 when 85 still gives more than 1 MiB. Empty when the file cannot be read.
QByteArray compressImageIfNeeded(const QString& file);
// JPEG bytes of `picture` at `quality`.
QByteArray encodeJpeg(const QImage& picture, int quality);
