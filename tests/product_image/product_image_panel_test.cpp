/*
 * Drives the product image panel in a shown window by clicking its real buttons and dialogs, from
 * the choice of a source through the crop to the fields that would be sent. A fake platform
 * answers the file dialog and a fake server holds the photo library, so a test sets nextFile,
 * pickerFails or the library's photos before it starts a pick. Picks go on through the event loop
 * after a click returns; the helpers therefore wait for a visible dialog, and then for the panel
 * to stop picking, before fields are read. The second fixture reuses this setting to open the
 * photo sheet without going through the panel.
 */
#include <QApplication>
#include <QCborValue>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "core/snack_bar.h"
#include "features/photo_Library/screen/photo_grid.h"
#include "features/photo_Library/screen/photo_selector_sheet.h"
#include "features/product/screen/image_crop_dialog.h"
#include "features/product/screen/image_source_dialog.h"
#include "features/product/screen/product_image_panel.h"
#include "features/product/service/image_picker.h"
#include "menu/menu_catalog_support.h"
#include "picture_files.h"
#include "services/db_helper.h"
#include "support/fake_back_office/menu_editor_routes.h"
#include "support/fake_platform.h"
#include "tables/photo_table.h"

using namespace picture_files;

namespace {

// The editor's image area in a shown window, the photo library served by the back-office fake,
// and the file dialog played by the test.
class ProductImagePanelTest : public MenuCatalogTest {
 protected:
  // The base set-up runs first because the steps after it use the server, the directory and the
  // database.
  void SetUp() override {
    MenuCatalogTest::SetUp();
    library = installPhotoLibraryRoutes(server);
    // Saved before the override: crops are written to the temporary folder, which points at the
    // test's own directory while a test runs.
    previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir.path().toUtf8());
    // Empties the local catalogue of folders and photos, so a test starts without any and gets
    // them through a refresh from the fake server.
    waitTask(photo_library::replaceCatalog(DbHelper::instance().database(), {}, {}));
    // The answer is worked out at the time of the call, so a test can change nextFile and
    // pickerFails between picks. The counter rises before the checks, which makes refused and
    // failing calls count as well. A null value is the answer for "no file chosen".
    platform.answer(ImagePicker::channelName, [this](const QString& method, const QCborValue&) -> QCborValue {
      ++fileDialogs;
      if (method != QStringLiteral("openFile")) throw QStringLiteral("not_implemented");
      if (pickerFails) throw QStringLiteral("dialog_failed");
      return nextFile ? QCborValue(*nextFile) : QCborValue(nullptr);
    });
    window = new QWidget;
    window->resize(1280, 720);
    panel = new ProductImagePanel(window);
    panel->setGeometry(900, 100, 300, 400);
    window->show();
  }
  // The window goes first and takes the panel, its child, with it. Events still queued are then
  // handled before the base class tears down what they may use.
  void TearDown() override {
    delete window;
    QCoreApplication::processEvents();
    // A null array means that the variable was not set at all, so it is removed again instead of
    // being set to an empty text.
    previousTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", previousTmp);
    MenuCatalogTest::TearDown();
  }

  // Looks through the window's children while the event loop runs, and gives null after ten
  // seconds without a match. Hidden dialogs are passed over, since one that has been closed may
  // still exist as a child when the next is awaited. If several are visible, the last one found is
  // returned.
  template <class T>
  T* waitForDialog() {
    T* found = nullptr;
    QTest::qWaitFor(
        [&] {
          for (T* d : window->findChildren<T*>())
            if (d->isVisible()) found = d;
          return found != nullptr;
        },
        10000);
    return found;
  }
  // The picked file from "Gallery", cropped as the dialog first frames it.
  void cropFromGallery() {
    pickSource(QStringLiteral("Gallery"));
    auto* crop = waitForDialog<ImageCropDialog>();
    // A failed ASSERT leaves this helper but not the test that called it, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_NE(crop, nullptr);
    crop->button(QStringLiteral("Crop"))->click();
    waitForPickEnd();
  }
  // EXPECT lets the test run on after a timeout, so its later checks can still print the fields
  // the panel ended up with.
  void waitForPickEnd() { EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isPicking(); }, 10000)); }
  int shownCropDialogs() const {
    int shown = 0;
    for (ImageCropDialog* d : window->findChildren<ImageCropDialog*>()) shown += d->isVisible() ? 1 : 0;
    return shown;
  }

  // "Select files to upload", then a source of the dialog.
  void pickSource(const QString& option) {
    QTest::mouseClick(panel->selectButton(), Qt::LeftButton);
    auto* dialog = waitForDialog<ImageSourceDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Image Source"));
    EXPECT_EQ(dialog->options(), (QStringList{QStringLiteral("Gallery"), QStringLiteral("Library")}));
    // The button is found by its object name, "source" followed by the option, such as
    // sourceGallery or sourceLibrary.
    auto* button = dialog->findChild<QPushButton*>(QStringLiteral("source") + option);
    ASSERT_NE(button, nullptr);
    button->click();
  }
  QString pictureFile(const char* name, const QByteArray& bytes) { return write(dir.filePath(QString::fromLatin1(name)), bytes); }

  // The sheet can be visible before its photos are there, so this waits for a grid with exactly
  // the expected number of rows. A wrong count is reported after ten seconds but the sheet is
  // still returned; null means that no sheet appeared.
  PhotoSelectorSheet* waitForSheetWith(int photos) {
    auto* sheet = waitForDialog<PhotoSelectorSheet>();
    if (!sheet) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sheet->body()->mainKind() == QStringLiteral("grid") && sheet->body()->grid()->model()->rowCount() == photos; },
        10000));
    return sheet;
  }
  void tapPhoto(PhotoSelectorSheet* sheet, qint64 id) {
    PhotoGrid* grid = sheet->body()->grid();
    const auto& photos = grid->model()->photos();
    for (size_t row = 0; row < photos.size(); ++row) {
      if (photos[row].id != id) continue;
      // A list view may put off its layout until later. Forcing it now gives visualRect the tile's
      // real place, in the viewport coordinates that the click below needs.
      grid->view()->doItemsLayout();
      const QRect tile = grid->view()->visualRect(grid->model()->index(int(row)));
      QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, tile.center());
      return;
    }
    ADD_FAILURE() << "no tile for photo " << id;
  }

  FakePlatform platform;
  std::shared_ptr<FakePhotoLibrary> library;
  // Without a value the file dialog answers as if the user had chosen nothing.
  std::optional<QString> nextFile;
  // Wins over nextFile: the dialog then fails even when a file is set.
  bool pickerFails = false;
  int fileDialogs = 0;
  QWidget* window = nullptr;
  ProductImagePanel* panel = nullptr;
  QByteArray previousTmp;
};

// Makes the fields readable in failure messages. The base64 text is cut down to "yes" or "-",
// since a whole encoded picture would bury the rest; the three flags print as 0 or 1.
std::string describe(const ProductImageFields& f) {
  return QStringLiteral("path=%1 base64=%2 photo=%3 changed=%4 remove=%5 asIs=%6")
      .arg(f.imagePath.value_or(QStringLiteral("-")), f.imageBase64 ? QStringLiteral("yes") : QStringLiteral("-"),
           f.photoId ? QString::number(*f.photoId) : QStringLiteral("-"))
      .arg(f.imageChanged)
      .arg(f.removePhoto)
      .arg(f.libraryAsIs)
      .toStdString();
}

}  // namespace

TEST_F(ProductImagePanelTest, ALoadedProductShowsItsImageAndClearingAsksForRemoval) {
  EXPECT_EQ(panel->previewKind(), QStringLiteral("empty"));
  const QByteArray png = encoded(gradient(80, 60), "png");
  const QString stored = pictureFile("stored.png", png);
  // The expected fields are in the order path, base64, photo id, changed, remove, as it is.
  // Loading sets neither changed nor remove. A file that cannot be read loses its path and base64,
  // but the photo id stays and the preview falls back to "library".
  struct Case {
    const char* name;
    std::optional<QString> file;
    std::optional<qint64> photoId;
    QString kind, source;
    ProductImageFields fields;
  } cases[] = {
      {"own picture", stored, std::nullopt, "picture", "", {stored, QString::fromLatin1(png.toBase64())}},
      {"library photo", stored, 4, "picture", "From QuillMart library",
       {stored, QString::fromLatin1(png.toBase64()), 4, false, false, true}},
      {"unreadable file", dir.filePath("gone.png"), 4, "library", "From QuillMart library",
       {std::nullopt, std::nullopt, 4, false, false, true}},
      {"nothing", std::nullopt, std::nullopt, "empty", "", {}},
  };
  // The same panel goes through the rows in turn, so a load must also wipe what the one before it
  // left. The last row checks this: nothing may remain of library photo 4.
  for (const Case& c : cases) {
    panel->load(c.file, c.photoId);
    EXPECT_EQ(panel->fields(), c.fields) << c.name << ": " << describe(panel->fields());
    EXPECT_EQ(panel->previewKind(), c.kind) << c.name;
    EXPECT_EQ(panel->sourceText(), c.source) << c.name;
  }

  // The last row left the panel empty, so a library photo with a file is loaded again. Clearing
  // then has a path, a base64 text, an id and the as-it-is flag to drop.
  panel->load(stored, 4);
  // Attached after the load, so the count of 1 below stands for the click alone.
  QSignalSpy changed(panel, &ProductImagePanel::changed);
  ASSERT_TRUE(panel->clearButton()->isVisible());
  QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
  EXPECT_EQ(panel->fields(), (ProductImageFields{.imageChanged = true, .removePhoto = true})) << describe(panel->fields());
  EXPECT_EQ(panel->previewKind(), QStringLiteral("empty"));
  EXPECT_EQ(changed.count(), 1);

  // A new picture after the clear is sent instead of the removal.
  nextFile = pictureFile("new.png", encoded(gradient(400, 300), "png"));
  ASSERT_NO_FATAL_FAILURE(cropFromGallery());
  EXPECT_TRUE(panel->fields().imageChanged);
  EXPECT_FALSE(panel->fields().removePhoto);
  EXPECT_TRUE(panel->fields().imageBase64.has_value());
  EXPECT_EQ(panel->previewKind(), QStringLiteral("picture"));
}

TEST_F(ProductImagePanelTest, AFileIsCroppedToFourByThreeAndUploadedAsItsPng) {
  nextFile = pictureFile("wide.png", encoded(gradient(1920, 1080), "png"));
  pickSource(QStringLiteral("Gallery"));
  auto* crop = waitForDialog<ImageCropDialog>();
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(fileDialogs, 1);
  // The largest 4:3 frame in 1920 x 1080 is 1440 wide, or 0.75 of the width, and runs from 0.125
  // to 0.875. Shrunk to 80 % about its centre it is 0.6 wide and 0.8 high, which gives 0.2 to 0.8
  // and 0.1 to 0.9.
  const CropRect start = crop->view()->crop();
  EXPECT_NEAR(start.left, 0.2, 1e-9);
  EXPECT_NEAR(start.top, 0.1, 1e-9);
  EXPECT_NEAR(start.right, 0.8, 1e-9);
  EXPECT_NEAR(start.bottom, 0.9, 1e-9);
  EXPECT_NE(crop->button(QStringLiteral("Cancel")), nullptr);
  // A file from disk has no library photo to fall back on, so this button must be missing, and
  // button() gives null for it.
  EXPECT_EQ(crop->button(QStringLiteral("Use this photo")), nullptr);
  crop->button(QStringLiteral("Crop"))->click();
  waitForPickEnd();

  const ProductImageFields& f = panel->fields();
  ASSERT_TRUE(f.imagePath.has_value()) << describe(f);
  EXPECT_TRUE(f.imagePath->startsWith(dir.path() + QStringLiteral("/temp_cropped_image_")));
  const QByteArray written = read(*f.imagePath);
  // The starting frame in pixels: 0.6 x 1920 = 1152 and 0.8 x 1080 = 864.
  EXPECT_EQ(decoded(written).size(), QSize(1152, 864));
  // a small PNG goes up as it is
  EXPECT_EQ(f.imageBase64, QString::fromLatin1(written.toBase64()));
  EXPECT_FALSE(f.photoId.has_value());
  EXPECT_TRUE(f.imageChanged);
  EXPECT_FALSE(f.removePhoto);
  EXPECT_FALSE(f.libraryAsIs);
  EXPECT_EQ(panel->previewKind(), QStringLiteral("picture"));
  EXPECT_EQ(panel->sourceText(), QString());
}

TEST_F(ProductImagePanelTest, ALargeCropIsCompressedBeforeUpload) {
  nextFile = pictureFile("busy.bmp", encoded(noise(1000, 750), "bmp"));
  ASSERT_NO_FATAL_FAILURE(cropFromGallery());
  const ProductImageFields& f = panel->fields();
  ASSERT_TRUE(f.imagePath && f.imageBase64) << describe(f);
  const QByteArray cropped = read(*f.imagePath);
  // Makes sure that the case is the intended one. The crop is 80 % of 1000 x 750, so 800 x 600,
  // and its 1,440,000 bytes of random colour hardly shrink as a PNG, which keeps the file above
  // the 1 MiB limit.
  ASSERT_GT(cropped.size(), ProductImage::kUploadLimitBytes);
  const QByteArray upload = QByteArray::fromBase64(f.imageBase64->toLatin1());
  EXPECT_TRUE(isJpeg(upload));
  // The upload is made from the cropped file, not from the original picture. With 800 as its
  // longer side it needs no scaling, so encoding the same pixels at the same quality must give the
  // same bytes.
  EXPECT_EQ(upload, encodeJpeg(decoded(cropped), ProductImage::kQuality));
  EXPECT_EQ(decoded(upload).size(), QSize(800, 600));
}

TEST_F(ProductImagePanelTest, ACameraSizedPhotoIsReadAtTheSizeItIsUsedAndAnUnreadableFileIsNamed) {
  QByteArray camera;
  {
    // 48 megapixels: more than the picture reader allocates for one picture at full size
    QImage photo(8000, 6000, QImage::Format_RGB32);
    // At 4 bytes a pixel this picture takes 192 MB, which the inner block frees before the panel
    // starts to read the file. Two flat halves are quick to compress and let the pixel checks
    // below tell left from right.
    photo.fill(QColor(0x2E, 0x6A, 0x2A));
    QPainter(&photo).fillRect(4000, 0, 4000, 6000, QColor(0xF4, 0xB4, 0x00));
    QBuffer buffer(&camera);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(80);  // quick compression: a test, not a gallery
    ASSERT_TRUE(writer.write(photo));
  }
  ASSERT_FALSE(camera.isEmpty());
  nextFile = pictureFile("camera.png", camera);
  camera.clear();
  ASSERT_NO_FATAL_FAILURE(cropFromGallery());
  const ProductImageFields& f = panel->fields();
  ASSERT_TRUE(f.imagePath && f.imageBase64) << describe(f);
  // the starting frame (80 % of the picture) of the picture read at the upload's largest side
  const QImage cut = decoded(read(*f.imagePath));
  // Read with its longer side at 1920 the picture is 1920 x 1440, and 80 % of that is 1536 x 1152.
  EXPECT_EQ(cut.size(), QSize(1536, 1152));
  // The cut starts at x = 192 of 1920, so the colour border at 960 lies at 768 within it. Columns
  // 10 and 1525 are well inside the two halves, even if scaling has blurred the border.
  EXPECT_EQ(cut.pixelColor(10, 10), QColor(0x2E, 0x6A, 0x2A));
  EXPECT_EQ(cut.pixelColor(1525, 10), QColor(0xF4, 0xB4, 0x00));
  // No message may be there yet, so the one found at the end must come from the unreadable file.
  EXPECT_EQ(SnackBar::of(panel), nullptr);

  // a file that really is no picture: the editor says so and keeps its image
  const ProductImageFields before = panel->fields();
  nextFile = pictureFile("notes.png", QByteArray("these are no pixels"));
  // cropFromGallery would not do here: it waits for a crop dialog, and none opens for this file.
  pickSource(QStringLiteral("Gallery"));
  waitForPickEnd();
  EXPECT_EQ(panel->fields(), before);
  EXPECT_EQ(shownCropDialogs(), 0);
  ASSERT_NE(SnackBar::of(panel), nullptr);
  EXPECT_EQ(SnackBar::of(panel)->text(), QStringLiteral("This picture cannot be read."));
}

TEST_F(ProductImagePanelTest, APickThatEndsEarlyKeepsTheImage) {
  const QString stored = pictureFile("stored.png", encoded(gradient(80, 60), "png"));
  const QString picture = pictureFile("pic.png", encoded(gradient(400, 300), "png"));
  const QString junk = pictureFile("junk.png", QByteArray(5000, 'x'));
  // A row says what the file dialog answers and whether the crop is cancelled. Whichever way the
  // pick ends, the fields must equal those from before it.
  struct Case {
    const char* name;
    std::optional<QString> file;
    bool fails;
    bool cancelCrop;
  } cases[] = {
      {"no file chosen", std::nullopt, false, false},
      {"the dialog fails", picture, true, false},
      {"the crop is cancelled", picture, false, true},
      {"the file is no picture", junk, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading the stored picture again gives each row the same start, so a row that changed the
    // panel could not upset the next.
    panel->load(stored, std::nullopt);
    const ProductImageFields before = panel->fields();
    nextFile = c.file;
    pickerFails = c.fails;
    pickSource(QStringLiteral("Gallery"));
    // Only this row gets as far as a crop dialog; in the others, waiting for one would run into
    // the timeout.
    if (c.cancelCrop) {
      auto* crop = waitForDialog<ImageCropDialog>();
      ASSERT_NE(crop, nullptr);
      crop->button(QStringLiteral("Cancel"))->click();
    }
    waitForPickEnd();
    EXPECT_EQ(panel->fields(), before) << describe(panel->fields());
    EXPECT_EQ(shownCropDialogs(), 0);
  }
  // closing the source dialog without a choice asks for no file
  const int asked = fileDialogs;
  QTest::mouseClick(panel->selectButton(), Qt::LeftButton);
  auto* source = waitForDialog<ImageSourceDialog>();
  ASSERT_NE(source, nullptr);
  source->reject();
  waitForPickEnd();
  EXPECT_EQ(fileDialogs, asked);
}

TEST_F(ProductImagePanelTest, ALibraryPhotoUsedAsItIsSendsOnlyItsId) {
  struct Case {
    const char* name;
    std::function<void(ImageCropDialog*)> accept;
  } cases[] = {
      {"Use this photo", [](ImageCropDialog* d) {
         // The frame is made smaller first, to show that this button ignores it and still takes
         // the whole photo.
         d->view()->setCrop(shrunkCropRect(d->fullRect()));
         d->button(QStringLiteral("Use this photo"))->click();
       }},
      {"Crop, frame untouched", [](ImageCropDialog* d) { d->button(QStringLiteral("Crop"))->click(); }},
      {"Crop, edges moved less than 0.005", [](ImageCropDialog* d) {
         const CropRect f = d->fullRect();
         // Moves the four edges by 0.004, which is under the 0.005 that sameCropRect allows, so
         // the crop still counts as untouched and the photo keeps its as-it-is flag.
         d->view()->setCrop(CropRect{f.left + 0.004, f.top + 0.004, f.right - 0.004, f.bottom - 0.004});
         d->button(QStringLiteral("Crop"))->click();
       }},
  };
  // The blanks are there on purpose: the name must reach the sheet's search field trimmed, where
  // it matches two photos.
  panel->setProductName(QStringLiteral("  burger "));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel->load(std::nullopt, std::nullopt);
    pickSource(QStringLiteral("Library"));
    PhotoSelectorSheet* sheet = waitForSheetWith(2);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->body()->searchField()->text(), QStringLiteral("burger"));
    tapPhoto(sheet, 2);
    auto* crop = waitForDialog<ImageCropDialog>();
    ASSERT_NE(crop, nullptr);
    // the full-size photo (320 x 320) starts on its largest 4:3 frame
    EXPECT_TRUE(sameCropRect(crop->view()->crop(), CropRect{0, 0.125, 1, 0.875}));
    EXPECT_NE(crop->button(QStringLiteral("Use this photo")), nullptr);
    c.accept(crop);
    waitForPickEnd();
    // The expected path is the cache's signage copy of photo 2. The base64 field stays empty in
    // the expected value, so no picture data goes along with the id.
    const std::optional<QString> signage = PhotoCache::instance().localFile(PhotoSize::signage, QStringLiteral("stock_cheeseburger.png"));
    EXPECT_EQ(panel->fields(),
              (ProductImageFields{.imagePath = signage, .photoId = 2, .imageChanged = true, .libraryAsIs = true}))
        << describe(panel->fields());
    EXPECT_EQ(panel->sourceText(), QStringLiteral("From QuillMart library"));
  }
}

TEST_F(ProductImagePanelTest, ACroppedLibraryPhotoSendsThePictureAndItsId) {
  panel->load(std::nullopt, 5);
  pickSource(QStringLiteral("Library"));
  // No product name was set, so the search is empty and all six photos are listed.
  PhotoSelectorSheet* sheet = waitForSheetWith(6);
  ASSERT_NE(sheet, nullptr);
  // the product's photo is marked
  PhotoGridModel* model = sheet->body()->grid()->model();
  for (int row = 0; row < model->rowCount(); ++row)
    EXPECT_EQ(model->data(model->index(row), PhotoGridModel::kSelectedRole).toBool(), model->photos()[size_t(row)].id == 5);
  tapPhoto(sheet, 4);
  auto* crop = waitForDialog<ImageCropDialog>();
  ASSERT_NE(crop, nullptr);
  crop->view()->setCrop(shrunkCropRect(crop->fullRect()));
  crop->button(QStringLiteral("Crop"))->click();
  waitForPickEnd();
  const ProductImageFields& f = panel->fields();
  ASSERT_TRUE(f.imagePath && f.imageBase64) << describe(f);
  EXPECT_TRUE(f.imagePath->contains(QStringLiteral("temp_cropped_image_")));
  // The square photo of 320 x 320 has a full frame of 1 by 0.75. Its 80 % is 0.8 by 0.6, so 256 x
  // 192 pixels.
  EXPECT_EQ(decoded(read(*f.imagePath)).size(), QSize(256, 192));
  // Unlike a photo used as it is, a cropped one carries its picture data as well as the id. This
  // PNG is small enough to be sent unchanged.
  EXPECT_EQ(*f.imageBase64, QString::fromLatin1(read(*f.imagePath).toBase64()));
  EXPECT_EQ(f.photoId, 4);
  EXPECT_TRUE(f.imageChanged);
  EXPECT_FALSE(f.removePhoto);
  EXPECT_FALSE(f.libraryAsIs);
  EXPECT_EQ(panel->sourceText(), QStringLiteral("Cropped from QuillMart library"));

  // cancelling the crop of another photo changes nothing
  const ProductImageFields before = panel->fields();
  pickSource(QStringLiteral("Library"));
  sheet = waitForSheetWith(6);
  ASSERT_NE(sheet, nullptr);
  tapPhoto(sheet, 1);
  crop = waitForDialog<ImageCropDialog>();
  ASSERT_NE(crop, nullptr);
  crop->button(QStringLiteral("Cancel"))->click();
  waitForPickEnd();
  EXPECT_EQ(panel->fields(), before);
}

TEST_F(ProductImagePanelTest, WithoutTheFullPhotoTheLibraryPhotoIsUsedAsItIs) {
  // photos the server lists but cannot send
  library->photos.push_back({{"id", 7}, {"folder_id", 1}, {"file_name", "lost.png"}, {"title", "Lost burger"}, {"tags", ""}});
  library->photos.push_back({{"id", 8}, {"folder_id", 1}, {"file_name", "thumb_only.png"}, {"title", "Small burger"}, {"tags", ""}});
  // The cache names the path, and the test puts a grid-size copy there itself. Photo 8 then has a
  // small local picture, while photo 7 has none.
  const std::optional<QString> gridCopy = PhotoCache::instance().localFile(PhotoSize::grid, QStringLiteral("thumb_only.png"));
  ASSERT_TRUE(gridCopy);
  QDir().mkpath(QFileInfo(*gridCopy).path());
  write(*gridCopy, encoded(gradient(120, 120), "png"));
  struct Case {
    qint64 id;
    std::optional<QString> path;
    QString kind;
  } cases[] = {{7, std::nullopt, "library"}, {8, gridCopy, "picture"}};
  panel->setProductName(QStringLiteral("burger"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    panel->load(std::nullopt, std::nullopt);
    pickSource(QStringLiteral("Library"));
    // The search for "burger" finds the two photos of the standard library and the two added
    // above.
    PhotoSelectorSheet* sheet = waitForSheetWith(4);
    ASSERT_NE(sheet, nullptr);
    tapPhoto(sheet, c.id);
    waitForPickEnd();
    EXPECT_EQ(panel->fields(), (ProductImageFields{.imagePath = c.path, .photoId = c.id, .imageChanged = true, .libraryAsIs = true}))
        << describe(panel->fields());
    EXPECT_EQ(panel->previewKind(), c.kind);
    EXPECT_EQ(panel->sourceText(), QStringLiteral("From QuillMart library"));
    ASSERT_NE(SnackBar::of(panel), nullptr);
    EXPECT_EQ(SnackBar::of(panel)->text(), QStringLiteral("Cropping needs the full photo. Using it as it is."));
    EXPECT_EQ(shownCropDialogs(), 0);
  }
}

TEST_F(ProductImagePanelTest, NoCropDialogForAnEditorThatIsNoLongerShown) {
  const QString picture = pictureFile("pic.png", encoded(gradient(400, 300), "png"));
  panel->hide();
  // cropImage is called directly, and nothing here would answer a dialog, so the task has to end
  // by itself without a value.
  EXPECT_EQ(waitTask(panel->cropImage(picture, false)), std::nullopt);
  EXPECT_EQ(shownCropDialogs(), 0);
}

// The sheet on its own, over the program's database.
class PhotoSelectorSheetTest : public ProductImagePanelTest {
 protected:
  // WA_DeleteOnClose makes the sheet delete itself after it closes, so a test must not use the
  // returned pointer after that.
  PhotoSelectorSheet* open(const QString& query, std::optional<qint64> selected = std::nullopt) {
    auto* sheet = new PhotoSelectorSheet(window, query, selected);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
  }
  // The kind alone can already be right while a load is still running. Waiting for the loading
  // flag too keeps a test from reading a grid that is about to be replaced.
  bool settle(PhotoSelectorSheet* sheet, const QString& kind) {
    return QTest::qWaitFor([&] { return sheet->body()->mainKind() == kind && !sheet->cubit()->state().loading; }, 10000);
  }
  std::vector<qint64> shownIds(PhotoSelectorSheet* sheet) {
    std::vector<qint64> ids;
    for (const Photo& p : sheet->body()->grid()->model()->photos()) ids.push_back(p.id);
    return ids;
  }
};

TEST_F(PhotoSelectorSheetTest, TheBackgroundRefreshFillsAnEmptyLibrary) {
  PhotoSelectorSheet* sheet = open(QString());
  QStringList kinds;
  // Connected before the test runs the event loop again, so that the first change, to the empty
  // local catalogue, is recorded too.
  QObject::connect(sheet->cubit(), &StateHolder::stateChanged, sheet, [&] { kinds << sheet->body()->mainKind(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownIds(sheet).size() == 6; }, 10000));
  EXPECT_EQ(kinds.value(0), QStringLiteral("empty"));  // the local catalogue, before the refresh
  EXPECT_EQ(kinds.last(), QStringLiteral("grid"));
  // The order counts: the highest id comes first.
  EXPECT_EQ(shownIds(sheet), (std::vector<qint64>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(sheet->body()->emptyLibraryText(),
            QStringLiteral("The photo library is empty.\nPhotos added by QuillMart will appear here."));
  EXPECT_EQ(sheet->body()->searchField()->placeholderText(), QStringLiteral("Search the photo library..."));
  EXPECT_EQ(sheet->focusWidget(), sheet->body()->searchField());
  QStringList chips;
  for (QPushButton* chip : sheet->body()->folderChips()) chips << chip->text();
  EXPECT_EQ(chips, (QStringList{"All", "Burgers", "Drinks", "Desserts"}));
}

TEST_F(PhotoSelectorSheetTest, SearchWordsAndFoldersNarrowTheGrid) {
  // A folder without photos. It becomes the chip at index 4, after "All" and the three standard
  // folders; the refresh must end before the sheet opens, so that the sheet starts with a full
  // catalogue.
  library->folders.push_back({{"id", 9}, {"name", "Seasonal"}, {"sortorder", 9}});
  waitTask(PhotoRepository().refresh());
  PhotoSelectorSheet* sheet = open(QStringLiteral("red wine"));
  ASSERT_TRUE(settle(sheet, QStringLiteral("grid")));
  EXPECT_EQ(shownIds(sheet), (std::vector<qint64>{4}));

  // The steps share one sheet and build on each other, so their order matters: the text is cleared
  // before the folder steps, and a second click on a chip lifts its filter. A search without a
  // match keeps the grid and shows a text in it, while a folder without photos changes the kind to
  // "empty".
  struct Step {
    const char* name;
    std::function<void()> act;
    QString kind;
    std::vector<qint64> ids;
    bool noMatchText;
  } steps[] = {
      {"no match", [&] { sheet->body()->searchField()->setText(QStringLiteral("zebra")); }, "grid", {}, true},
      {"words anywhere", [&] { sheet->body()->searchField()->setText(QStringLiteral("  SWEET   cold ")); }, "grid", {6}, false},
      {"cleared", [&] { sheet->body()->searchField()->clear(); }, "grid", {6, 5, 4, 3, 2, 1}, false},
      {"a folder", [&] { sheet->body()->folderChips().at(2)->click(); }, "grid", {4, 3}, false},
      {"the same chip again", [&] { sheet->body()->folderChips().at(2)->click(); }, "grid", {6, 5, 4, 3, 2, 1}, false},
      {"an empty folder", [&] { sheet->body()->folderChips().at(4)->click(); }, "empty", {}, false},
      {"All", [&] { sheet->body()->folderChips().at(0)->click(); }, "grid", {6, 5, 4, 3, 2, 1}, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    // the step's own load has ended when its result shows
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (sheet->body()->mainKind() != s.kind) return false;
          // The kind is not enough for a grid, since the step before may have left one too; the
          // ids must be those of this step.
          return s.kind != QStringLiteral("grid") || shownIds(sheet) == s.ids;
        },
        10000))
        << sheet->body()->mainKind().toStdString();
    if (s.kind == QStringLiteral("grid")) EXPECT_EQ(sheet->body()->grid()->showsEmptyText(), s.noMatchText);
  }
  EXPECT_EQ(sheet->body()->grid()->emptyText(), QStringLiteral("No photos match. Try a different search."));
  EXPECT_FALSE(sheet->cubit()->state().folderId.has_value());
  EXPECT_TRUE(sheet->body()->folderChips().at(0)->isChecked());
}

TEST_F(PhotoSelectorSheetTest, ClosingReturnsNoPhoto) {
  waitTask(PhotoRepository().refresh());
  for (const char* how : {"close button", "dismissed"}) {
    SCOPED_TRACE(how);
    // The task ends when the sheet closes, so it is kept here and awaited only after the close.
    // Awaiting it at once would stall, with nobody left to close the sheet.
    auto chosen = PhotoSelectorSheet::show(panel, QString(), std::nullopt);
    auto* sheet = waitForDialog<PhotoSelectorSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(settle(sheet, QStringLiteral("grid")));
    if (std::string(how) == "close button") {
      QTest::mouseClick(sheet->body()->closeButton(), Qt::LeftButton);
    } else {
      QTest::keyClick(sheet, Qt::Key_Escape);
    }
    EXPECT_EQ(waitTask(std::move(chosen)), std::nullopt);
  }
}

TEST_F(PhotoSelectorSheetTest, TilesShowTheirGridImagesAndTitles) {
  PhotoSelectorSheet* sheet = open(QStringLiteral("burger"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownIds(sheet).size() == 2; }, 10000));
  PhotoGrid* grid = sheet->body()->grid();
  PhotoGridModel* model = grid->model();
  // drawing the tiles fetches their images
  sheet->repaint();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return model->imageState(QStringLiteral("stock_burger.png")) == PhotoGridModel::ImageState::ready &&
               model->imageState(QStringLiteral("stock_cheeseburger.png")) == PhotoGridModel::ImageState::ready;
      },
      10000));
  // Several paints may ask for the same tile while its image is loading, yet only one request may
  // reach the server.
  EXPECT_EQ(server.requestsTo(QStringLiteral("/assets/uploaded_image/menu/grid/stock_burger.png")).size(), 1);
  // Photo 2 stands before photo 1, as higher ids come first.
  EXPECT_EQ(model->data(model->index(0), Qt::DisplayRole).toString(), QStringLiteral("Cheese burger"));
  EXPECT_LE(grid->tileSize(), PhotoGrid::kMaxTile);
  EXPECT_EQ(grid->view()->gridSize().width(), grid->tileSize() + PhotoGrid::kGap);
  sheet->close();
}

TEST_F(PhotoSelectorSheetTest, ARefreshOutlivesTheSheetAndFillsTheCatalogueForNextTime) {
  // Parks the server's answer, so the refresh is certain to be under way when the sheet closes.
  server.hold(QStringLiteral("photos"));
  PhotoSelectorSheet* sheet = open(QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("photos")) == 1; }, 10000));
  // A QPointer turns null when its object is deleted. Waiting for that before the release proves
  // that the answer arrives with the sheet's cubit already gone.
  QPointer<PhotoSelectorCubit> cubit = sheet->cubit();
  sheet->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit.isNull(); }, 10000));
  server.release(QStringLiteral("photos"));
  // With no sheet left to watch, the search is repeated until the six photos are in the local
  // catalogue.
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(PhotoRepository().search(std::nullopt, QString())).size() == 6; }, 10000));
}
