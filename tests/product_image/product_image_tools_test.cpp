/*
 * Checks the image helpers without any window: crop frames as fractions of a picture, the size and
 * compression of uploads, the cutting of a PNG and the naming of cropped files. Expected frames
 * and sizes are worked out by hand, while expected JPEG bytes come from encoding the same pixels
 * again with encodeJpeg. Tests that need files use a fixture with a temporary directory of its
 * own, and sizes are asserted before compression to make sure that the intended branch is reached.
 */
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "features/product/service/product_image_tools.h"
#include "picture_files.h"

using namespace picture_files;

namespace {

// Fractions such as 0.1 have no exact binary form, so edges are compared with a small tolerance.
void expectRect(const CropRect& got, const CropRect& want, const std::string& what) {
  EXPECT_NEAR(got.left, want.left, 1e-9) << what;
  EXPECT_NEAR(got.top, want.top, 1e-9) << what;
  EXPECT_NEAR(got.right, want.right, 1e-9) << what;
  EXPECT_NEAR(got.bottom, want.bottom, 1e-9) << what;
}

class ProductImageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir;
};

}  // namespace

TEST(CropRects, LargestCentredFourByThreeAndTheStartingFrame) {
  // For 1000 x 2000 the largest 4:3 frame is 750 high, or 0.375 of the height, and centred it runs
  // from 0.3125 to 0.6875. At 80 % it is 0.3 high, from 0.35 to 0.65. A zero or negative side
  // gives the whole picture as the frame.
  struct Case {
    int width, height;
    CropRect full, start;
  } cases[] = {
      {1920, 1080, {0.125, 0, 0.875, 1}, {0.2, 0.1, 0.8, 0.9}},
      {1600, 1200, {0, 0, 1, 1}, {0.1, 0.1, 0.9, 0.9}},
      {1000, 2000, {0, 0.3125, 1, 0.6875}, {0.1, 0.35, 0.9, 0.65}},
      {320, 320, {0, 0.125, 1, 0.875}, {0.1, 0.2, 0.9, 0.8}},
      {0, 1080, {0, 0, 1, 1}, {0.1, 0.1, 0.9, 0.9}},
      {1920, -4, {0, 0, 1, 1}, {0.1, 0.1, 0.9, 0.9}},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    const CropRect full = maxCenteredCropRect(c.width, c.height);
    expectRect(full, c.full, what);
    expectRect(shrunkCropRect(full), c.start, what + " start");
    // The edges are fractions of different sides, so the ratio holds only in pixels: 0.75 x 1920
    // to 1 x 1080 is 4:3. Sizes without an area have no ratio to check.
    if (c.width > 0 && c.height > 0)
      EXPECT_NEAR(full.width() * c.width / (full.height() * c.height), 4.0 / 3.0, 1e-9) << what;
  }
}

TEST(CropRects, EdgesWithinHalfAHundredthAreTheSameCrop) {
  const CropRect full{0.125, 0, 0.875, 1};
  // One edge is enough to make a crop different: 0.131 is 0.006 away from 0.125, while 0.129 is
  // only 0.004 away.
  struct Case {
    CropRect other;
    bool same;
  } cases[] = {
      {full, true},
      {{0.129, 0.004, 0.871, 0.996}, true},  // every edge moved a little
      {{0.121, 0, 0.875, 1}, true},
      {{0.131, 0, 0.875, 1}, false},
      {{0.125, 0, 0.875, 0.99}, false},
      {{0.2, 0.1, 0.8, 0.9}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameCropRect(c.other, full), c.same) << c.other.left << "," << c.other.top << "," << c.other.right << ","
                                                   << c.other.bottom;
    // The answer must not depend on which crop is passed first.
    EXPECT_EQ(sameCropRect(full, c.other), c.same);
  }
}

TEST(UploadSizes, TheLongerSideIsBroughtTo1920) {
  // Pictures whose longer side is 1920 or less keep their size. In the very thin ones the short
  // side rounds to 1 and not down to 0, which would leave no picture.
  struct Case {
    QSize picture, upload;
  } cases[] = {
      {{4000, 3000}, {1920, 1440}}, {{3000, 4000}, {1440, 1920}}, {{2000, 2000}, {1920, 1920}},
      {{2000, 1333}, {1920, 1280}},  // 1279.68 rounds up
      {{1000, 1000}, {1000, 1000}}, {{1920, 1920}, {1920, 1920}}, {{1921, 1}, {1920, 1}},
      {{3841, 2}, {1920, 1}},        // 0.9997
      {{2000, 999}, {1920, 959}},    // 959.04
  };
  for (const Case& c : cases) EXPECT_EQ(uploadSize(c.picture), c.upload) << c.picture.width() << "x" << c.picture.height();
}

TEST_F(ProductImageFilesTest, CompressionSizesOfRealPictures) {
  struct Case {
    int width, height;
    QSize upload;
  } cases[] = {
      {4000, 3000, {1920, 1440}}, {3000, 4000, {1440, 1920}}, {2000, 2000, {1920, 1920}},
      {2000, 1333, {1920, 1280}}, {1000, 1000, {1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // An uncompressed picture is well above 1 MiB.
    const QString path = write(file("big.bmp"), encoded(gradient(c.width, c.height), "bmp"));
    ASSERT_GT(QFileInfo(path).size(), ProductImage::kUploadLimitBytes);
    const QByteArray upload = compressImageIfNeeded(path);
    ASSERT_TRUE(isJpeg(upload));
    EXPECT_EQ(decoded(upload).size(), c.upload);
    EXPECT_LE(upload.size(), ProductImage::kUploadLimitBytes);
    // Quality 85 of the (resized) picture, byte for byte.
    QImage source = decoded(read(path));
    // The bytes match only if the pixels do, so the expected picture is scaled with the smooth
    // filter, and not at all where the size already fits, as for 1000 x 1000.
    if (source.size() != c.upload) source = source.scaled(c.upload, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(upload, encodeJpeg(source, ProductImage::kQuality));
  }
}

TEST_F(ProductImageFilesTest, QualityDropsTo70WhenEightyFiveIsStillTooLarge) {
  // The longer side is already 1920, so scaling cannot make this picture smaller and only a lower
  // quality is left.
  const QImage busy = noise(1920, 1440);
  const QString path = write(file("busy.bmp"), encoded(busy, "bmp"));
  ASSERT_GT(encodeJpeg(busy, ProductImage::kQuality).size(), ProductImage::kUploadLimitBytes);
  const QByteArray upload = compressImageIfNeeded(path);
  EXPECT_EQ(upload, encodeJpeg(busy, ProductImage::kFallbackQuality));
  EXPECT_EQ(decoded(upload).size(), QSize(1920, 1440));
}

TEST_F(ProductImageFilesTest, OneMebibyteIsSentAsItIsAndOneByteMoreIsNot) {
  // Noise of this size stays below the limit as a PNG, which leaves room to pad the file to the
  // exact sizes below.
  const QByteArray png = encoded(noise(400, 400), "png");
  ASSERT_LT(png.size(), ProductImage::kUploadLimitBytes);
  struct Case {
    qint64 size;
    bool asItIs;
  } cases[] = {{png.size(), true}, {ProductImage::kUploadLimitBytes, true}, {ProductImage::kUploadLimitBytes + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Bytes after the picture's end do not stop it from decoding.
    QByteArray bytes = png;
    bytes.append(QByteArray(c.size - png.size(), '\0'));
    const QString path = write(file("edge.png"), bytes);
    ASSERT_EQ(QFileInfo(path).size(), c.size);
    const QByteArray upload = compressImageIfNeeded(path);
    if (c.asItIs) {
      EXPECT_EQ(upload, bytes);
    } else {
      ASSERT_TRUE(isJpeg(upload));
      EXPECT_EQ(decoded(upload).size(), QSize(400, 400));
    }
  }
}

TEST_F(ProductImageFilesTest, WhatCannotBeDecodedOrReadIsNotReencoded) {
  // Just above the limit, so the file is not passed through for being small; it comes back
  // unchanged because it cannot be decoded.
  const QByteArray junk(ProductImage::kUploadLimitBytes + 10, 'x');
  EXPECT_EQ(compressImageIfNeeded(write(file("junk.png"), junk)), junk);
  EXPECT_TRUE(compressImageIfNeeded(file("missing.png")).isEmpty());
  EXPECT_TRUE(readPicture(file("junk.png")).isNull());
  EXPECT_TRUE(readPicture(file("missing.png")).isNull());
}

TEST_F(ProductImageFilesTest, ACropIsCutAtThePicturesOwnResolutionAsPng) {
  const QImage picture = gradient(1920, 1080);
  // The origin is the frame's left and top edge in pixels: 0.125 x 1920 = 240 for the full frame,
  // 0.2 x 1920 = 384 and 0.1 x 1080 = 108 for the smaller one.
  struct Case {
    CropRect crop;
    QSize size;
    QPoint origin;
  } cases[] = {
      {maxCenteredCropRect(1920, 1080), {1440, 1080}, {240, 0}},
      {shrunkCropRect(maxCenteredCropRect(1920, 1080)), {1152, 864}, {384, 108}},
  };
  for (const Case& c : cases) {
    const QByteArray png = cropToPng(picture, c.crop);
    ASSERT_TRUE(isPng(png));
    const QImage cut = decoded(png);
    EXPECT_EQ(cut.size(), c.size);
    // PNG loses nothing, so the first and last pixel must equal those of the source at the same
    // place, which ties down both ends of the cut.
    EXPECT_EQ(cut.pixel(0, 0), picture.pixel(c.origin));
    EXPECT_EQ(cut.pixel(c.size.width() - 1, c.size.height() - 1),
              picture.pixel(c.origin + QPoint(c.size.width() - 1, c.size.height() - 1)));
  }
  // Left and right are equal, so the frame has no width and there is nothing to encode.
  EXPECT_TRUE(cropToPng(picture, CropRect{0.5, 0.5, 0.5, 0.9}).isEmpty());
  EXPECT_TRUE(cropToPng(QImage(), CropRect{}).isEmpty());
}

TEST_F(ProductImageFilesTest, CropsAreWrittenToNewTimeNamedFilesInTheTemporaryFolder) {
  const QByteArray previousTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", dir.path().toUtf8());
  FakeClock clock;
  Clock::setInstance(&clock);
  const QByteArray png = cropToPng(gradient(40, 30), CropRect{});
  const std::optional<QString> first = writeCroppedImage(png);
  const std::optional<QString> second = writeCroppedImage(png);
  // The clock and TMPDIR are put back before the first ASSERT. A failed one leaves the function,
  // and later tests would then work with a clock that no longer exists and a deleted folder.
  Clock::setInstance(nullptr);
  previousTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", previousTmp);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir.path() + QStringLiteral("/temp_cropped_image_%1.png").arg(clock.nowMs()));
  EXPECT_NE(*first, *second);  // the same millisecond never overwrites an earlier crop
  EXPECT_TRUE(QRegularExpression(QStringLiteral("/temp_cropped_image_\\d+\\.png$")).match(*second).hasMatch());
  EXPECT_EQ(read(*first), png);
  EXPECT_EQ(read(*second), png);
  EXPECT_FALSE(writeCroppedImage(QByteArray()).has_value());
}
