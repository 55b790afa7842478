/*
 * Makes two widgets ready to be photographed: a photo selector over drawn pictures and a crop
 * dialog over one drawn picture, both inside a host that dims an image panel behind them. The
 * selector's data comes from a temporary folder that holds a catalogue database and the grid
 * images, filled once and reused. The cache root has to point at that folder before the catalogue
 * is filled, because the images are saved at the paths the cache gives. The selector is then
 * driven by hand through the event loop until its tiles have loaded.
 */
#include "product_image_screens.h"

#include <QCoreApplication>
#include <QDialog>
#include <algorithm>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "features/photo_Library/screen/photo_grid.h"
#include "features/photo_Library/screen/photo_selector_sheet.h"
#include "features/photo_Library/service/photo_cache.h"
#include "features/product/screen/image_crop_dialog.h"
#include "features/product/screen/product_image_panel.h"
#include "tables/app_database.h"
#include "tables/photo_folder_table.h"
#include "tables/photo_table.h"

namespace {

// A dish on a plate: a warm background, a white plate and a coloured food circle.
QImage drawnDish(int width, int height, QColor food) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient table(0, 0, width, height);
  table.setColorAt(0, QColor(0x8D, 0x6E, 0x4E));
  table.setColorAt(1, QColor(0x5A, 0x41, 0x2B));
  p.fillRect(image.rect(), table);
  const QPointF c(width / 2.0, height / 2.0);
  // The plate's radius is 42 % of the shorter side and the food's is 70 % of that: a 240 by 240
  // image gets 100.8 and 70.56.
  const double r = std::min(width, height) * 0.42;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF4, 0xF4, 0xF0));
  p.drawEllipse(c, r, r);
  QRadialGradient dish(c, r * 0.7);
  dish.setColorAt(0, food.lighter(130));
  dish.setColorAt(1, food);
  p.setBrush(dish);
  p.drawEllipse(c, r * 0.7, r * 0.7);
  return image;
}

// The host window the dialogs sit in, dimmed behind them, with the editor's image area at the right.
class ImagePreviewHost : public QWidget {
 public:
  ImagePreviewHost() {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ImagePreviewHost{background:#F7F8F5;}"));
    auto* panel = new ProductImagePanel(this);
    panel->setGeometry(40, 40, 260, 320);
    // Created after the panel, so it is stacked above it; hold() raises the dialog above both.
    veil_ = new QWidget(this);
    veil_->setAttribute(Qt::WA_StyledBackground);
    veil_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.45);"));
  }
  void hold(QDialog* dialog) {
    dialog_ = dialog;
    // Qt::Widget removes the window flags, so the dialog is drawn inside the host. Changing the
    // parent hides a widget, hence the show() that follows.
    dialog->setParent(this, Qt::Widget);
    dialog->show();
    dialog->raise();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The veil is in no layout and has to be sized by hand. Until hold() has run there is no
    // dialog to place again.
    veil_->setGeometry(rect());
    if (dialog_) {
      // The dialogs place themselves over their parent when shown.
      dialog_->hide();
      dialog_->show();
    }
  }

 private:
  QWidget* veil_;
  QDialog* dialog_ = nullptr;
};

QTemporaryDir& fixtureDir() {
  static QTemporaryDir dir;
  return dir;
}

AppDatabase& fixtureCatalog() {
  // The initialiser runs on the first call alone; the database is never deleted, so the pointer
  // given to a sheet stays valid.
  static AppDatabase* db = [] {
    auto* made = new AppDatabase(AppDatabase::openConnection(fixtureDir().filePath(QStringLiteral("photos.sqlite"))));
    struct Entry {
      qint64 id;
      qint64 folder;
      const char* title;
      QColor food;
    } entries[] = {
        {1, 1, "Classic burger", QColor(0x8B, 0x4A, 0x1C)}, {2, 1, "Cheese burger", QColor(0xE0, 0xA1, 0x1B)},
        {3, 2, "Lemonade", QColor(0xF2, 0xE0, 0x5C)},       {4, 2, "Red wine", QColor(0x7A, 0x12, 0x2B)},
        {5, 3, "Chocolate cake", QColor(0x4E, 0x2A, 0x16)}, {6, 3, "Ice cream", QColor(0xF3, 0xC6, 0xD3)},
        {7, 4, "Garden salad with grilled halloumi and pomegranate", QColor(0x4C, 0x8C, 0x2B)},
        {8, 4, "Tomato soup", QColor(0xC2, 0x3B, 0x22)},
        {9, 1, "", QColor(0x9A, 0x6B, 0x3A)},
    };
    std::vector<PhotoTableData> photos;
    for (const Entry& e : entries) {
      const QString file = QStringLiteral("fixture_%1.png").arg(e.id);
      photos.push_back(PhotoTableData{.id = e.id, .folderId = e.folder, .fileName = file, .title = QString::fromUtf8(e.title)});
      // photo 9 has no grid image: its tile shows the placeholder
      if (e.id == 9) continue;
      const std::optional<QString> path = PhotoCache::instance().localFile(PhotoSize::grid, file);
      // Saving an image does not create missing folders, so the path is made first.
      QDir().mkpath(QFileInfo(*path).path());
      drawnDish(240, 240, e.food).save(*path, "PNG");
    }
    std::vector<PhotoFolderTableData> folders{{1, QStringLiteral("Burgers"), 1},
                                              {2, QStringLiteral("Drinks"), 2},
                                              {3, QStringLiteral("Desserts"), 3},
                                              {4, QStringLiteral("Starters & salads"), 4}};
    QCoro::waitFor(photo_library::replaceCatalog(*made, folders, photos));
    return made;
  }();
  return *db;
}

}  // namespace

QWidget* photoSelectorScreen() {
  // Must come before fixtureCatalog(), which asks the cache where to save each grid image.
  PhotoCache::instance().setRootForTesting([] { return fixtureDir().path(); });
  AppDatabase& db = fixtureCatalog();
  auto* host = new ImagePreviewHost;
  host->resize(1280, 720);
  auto* sheet = new PhotoSelectorSheet(host, QString(), 2, &db);
  host->hold(sheet);
  // The local catalogue, then each tile's image (the refresh has no server to ask and ends at once).
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 4000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Renders the sheet although no window is on screen, so the tiles go through a paint on each
    // pass.
    sheet->grab();
    PhotoGridModel* model = sheet->body()->grid()->model();
    // An empty model has no loading tile either, so rows are required too. The loop runs for at
    // least 300 ms and gives up after 4 seconds.
    bool ready = !sheet->cubit()->state().loading && model->rowCount() > 0;
    for (const Photo& p : model->photos())
      if (model->imageState(p.fileName) == PhotoGridModel::ImageState::loading) ready = false;
    if (ready && t.elapsed() > 300) break;
  }
  return host;
}

QWidget* imageCropScreen() {
  const QImage picture = drawnDish(1600, 1200, QColor(0xE0, 0xA1, 0x1B));
  auto* host = new ImagePreviewHost;
  host->resize(1280, 720);
  auto* dialog = new ImageCropDialog(picture, true, host);
  // The crop is set before hold() shows the dialog, so the first paint already has it.
  dialog->view()->setCrop(shrunkCropRect(dialog->fullRect()));
  host->hold(dialog);
  return host;
}
