/*
 * Drives the crop frame with simulated mouse drags and checks that it stays inside the picture and
 * keeps its 4:3 shape. The fixture shows a real widget, because presses are aimed at positions
 * taken from its current frame and picture areas. The crop itself is kept as fractions of the
 * picture from 0 to 1.
 */
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "features/product/screen/image_crop_dialog.h"
#include "picture_files.h"

namespace {

// The frame on a 1600 x 1200 picture, dragged with the mouse.
class CropViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(640, 480);
    view.show();
    ASSERT_FALSE(view.pictureArea().isEmpty());
  }
  void drag(QPointF from, QPointF by) {
    // Moves in two steps, so the view sees a drag under way and not just a jump to the end.
    QTest::mousePress(&view, Qt::LeftButton, {}, from.toPoint());
    QTest::mouseMove(&view, (from + by / 2).toPoint());
    QTest::mouseMove(&view, (from + by).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, (from + by).toPoint());
  }
  // Width to height of the frame in picture pixels.
  double shape() const { return view.crop().width() * 1600 / (view.crop().height() * 1200); }

  CropView view{picture_files::gradient(1600, 1200), shrunkCropRect(maxCenteredCropRect(1600, 1200))};
};

}  // namespace

TEST_F(CropViewTest, TheFrameMovesAndResizesInsideThePictureAndStaysFourByThree) {
  struct Case {
    const char* name;
    std::function<QPointF(const QRectF&)> grab;
    QPointF by;
    CropRect want;
  } cases[] = {
      {"moved past the left edge", [](const QRectF& f) { return f.center(); }, {-1000, 0}, {0, 0.1, 0.8, 0.9}},
      {"moved past the bottom", [](const QRectF& f) { return f.center(); }, {0, 1000}, {0, 0.2, 0.8, 1}},
      {"corner pulled out past the picture", [](const QRectF& f) { return f.topRight(); }, {1000, -1000}, {0, 0, 1, 1}},
  };
  // The cases share one view, and each starts where the last one ended: the second expects left 0
  // because the first pushed the frame there.
  for (const Case& c : cases) {
    drag(c.grab(view.frameArea()), c.by);
    EXPECT_TRUE(sameCropRect(view.crop(), c.want))
        << c.name << ": " << view.crop().left << "," << view.crop().top << "," << view.crop().right << "," << view.crop().bottom;
    EXPECT_NEAR(shape(), 4.0 / 3.0, 1e-6) << c.name;
  }
  // a corner pushed in keeps the opposite corner and the shape
  const CropRect before = view.crop();
  // The pull is deliberately not 4:3, so the view has to correct it.
  drag(view.frameArea().bottomRight(), {-200, -40});
  EXPECT_NEAR(view.crop().left, before.left, 1e-9);
  EXPECT_NEAR(view.crop().top, before.top, 1e-9);
  EXPECT_LT(view.crop().width(), before.width());
  EXPECT_NEAR(shape(), 4.0 / 3.0, 1e-6);
  // a press beside the frame changes nothing
  const CropRect kept = view.crop();
  // The frame has just been made smaller from this corner, so a point 3 pixels inside the
  // picture's corner lies outside the frame.
  drag(view.pictureArea().bottomRight() - QPointF(3, 3), {-100, -100});
  EXPECT_EQ(view.crop(), kept);
}
