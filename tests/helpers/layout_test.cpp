/*
 * Tests small helpers: size rules for narrow windows and the PIN pad, palette values, the lookup
 * of provided holders, the stored number of grid columns, the repair of photo paths and the
 * caching of downloaded images. The store hooks, the photo root and the file-size limit belong to
 * the whole process, so the tests that change them reset them or run in a child process. The
 * caching tests download from a fake server that answers on the same event loop, so the loop has
 * to keep running while they wait.
 */
#include <QDir>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include "extensions/build_context_extensions.h"
#include "services/store_hooks.h"
#include "style/component.h"
#include "utils/cache_service.h"
#include "utils/local_photo_path.h"
#include "utils/pin_pad_layout.h"
#include "utils/responsive.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"

namespace {

TEST(ResponsiveTest, CompactAndReferenceWidth) {
  // 720 is the first width that no longer counts as compact.
  EXPECT_TRUE(Responsive::isCompact(QSize(719, 800)));
  EXPECT_FALSE(Responsive::isCompact(QSize(720, 800)));
  // A window 500 wide takes 0.9 of its height, 900 x 0.9 = 810. At 700 the width itself is used,
  // so this switch lies lower than the 720 of isCompact.
  EXPECT_DOUBLE_EQ(Responsive::fontWidth(QSize(500, 900)), 810);
  EXPECT_DOUBLE_EQ(Responsive::fontWidth(QSize(700, 1000)), 700);
  EXPECT_DOUBLE_EQ(Responsive::fontWidth(QSize(1280, 720)), 1280);
  QWidget window;
  window.resize(719, 600);
  QWidget child(&window);
  EXPECT_TRUE(Responsive::isCompact(&child));
}

TEST(PinPadLayoutTest, ShortScreensAndKeySize) {
  EXPECT_TRUE(PinPadLayout::isShort(QSize(1280, 559)));
  EXPECT_FALSE(PinPadLayout::isShort(QSize(1280, 560)));
  // Four rows of keys have to fit into the height: at 320 they take 4 x 66 = 264 and leave 56 for
  // the rest, at 200 they take 4 x 40 = 160 and leave 40.
  EXPECT_EQ(PinPadLayout::keySize(400), 80);
  EXPECT_EQ(PinPadLayout::keySize(200), 40);
  EXPECT_EQ(PinPadLayout::keySize(320), 66);
}

TEST(PinPadLayoutTest, CompactDialogPlacesTwelveKeysInThreeColumns) {
  QWidget screen;
  screen.resize(1000, 424);  // 400 left for the dialog
  QList<QWidget*> keys;
  // The key without text holds the place to the left of 0, so that the last row has three keys
  // like the others.
  for (const char* t : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "<"}) keys << new QPushButton(t);
  auto* footer = new QPushButton("Logout");
  // Keys and footer are created without a parent. The dialog takes them into the tree under
  // `screen`, which then deletes them.
  QFrame* dialog = PinPadLayout::compactDialog({new QLabel("Enter passcode")}, keys, "Session Locked", footer, &screen);
  // Positions and sizes are settled when the window is shown, so this comes before the checks.
  screen.show();
  auto* frame = qobject_cast<CompactPinPadFrame*>(dialog);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->keySize(), 80);
  EXPECT_EQ(keys[0]->size(), QSize(80, 80));
  // Three keys of 80 with two gaps of 8 make 256 across; four rows with three such gaps make 344
  // down.
  EXPECT_EQ(keys[0]->parentWidget()->size(), QSize(3 * 80 + 16, 4 * 80 + 24));
  EXPECT_LT(keys[0]->geometry().left(), keys[1]->geometry().left());
  // The fourth key opens the second row: same left edge as the first, but further down.
  EXPECT_EQ(keys[3]->geometry().left(), keys[0]->geometry().left());
  EXPECT_GT(keys[3]->geometry().top(), keys[0]->geometry().top());
  EXPECT_EQ(footer->window(), &screen);
  EXPECT_NE(dialog->findChild<QLabel*>("pinPadTitle"), nullptr);
  // A change of height resizes the keys in place, down to the 40 that keySize gives for 200.
  frame->setAvailableHeight(200);
  EXPECT_EQ(keys[11]->size(), QSize(40, 40));
}

TEST(ComponentTest, Palette) {
  // The leading FF is the alpha byte, so these colours are opaque.
  EXPECT_EQ(Component::appColor.rgba(), 0xFF0C2654u);
  EXPECT_EQ(Component::red.rgba(), 0xFFE00025u);
  EXPECT_EQ(Component::darkGray.rgba(), 0xFF9C9C9Cu);
  EXPECT_EQ(Component::grey.rgba(), 0xFFEFEFEFu);
  EXPECT_EQ(Component::bold, 700);
}

// Neither type has the Q_OBJECT macro, so both report the meta-object of QObject, and the lookup
// has to tell them apart by their C++ type.
class Holder : public QObject {};
class OtherHolder : public QObject {};

TEST(TryReadTest, FindsTheNearestProvidedHolderOrNothing) {
  // Declared before its children: objects on the stack are destroyed in reverse, so page and
  // button detach before root would delete them.
  QWidget root;
  auto* holder = new Holder;
  holder->setParent(&root);
  QWidget page(&root);
  QWidget button(&page);
  // The holder hangs on root, two levels above the button, so the lookup has to climb past page.
  EXPECT_EQ(BuildContextExtensions::tryRead<Holder>(&button), holder);
  EXPECT_EQ(BuildContextExtensions::tryRead<OtherHolder>(&button), nullptr);
  QWidget lonely;
  EXPECT_EQ(BuildContextExtensions::tryRead<Holder>(&lonely), nullptr);
}

// Puts a hash in place of the real store, so a test can set what is read and look at what was
// saved.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreHooks::readSync() = [this](const QString& key) -> std::optional<QString> {
      // A missing key gives no value at all, which readers can tell apart from stored text.
      if (store.contains(key)) return store.value(key);
      return std::nullopt;
    };
    StoreHooks::save() = [this](const QString& value, const QString& key) { store[key] = value; };
  }
  // The hooks outlive the fixture while the ones from SetUp capture it, so they are replaced by
  // ones that do nothing.
  void TearDown() override {
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    StoreHooks::save() = [](const QString&, const QString&) {};
  }
  QHash<QString, QString> store;
};

TEST_F(StoreTest, ProductGridColumnsFromStoreWithFallback) {
  // Text that is no number and an absent key both fall back to 5.
  const QList<QPair<std::optional<QString>, int>> cases{{"4", 4}, {"four", 5}, {std::nullopt, 5}, {"3", 3}};
  for (const auto& [stored, columns] : cases) {
    store.clear();
    if (stored) store["PRODUCT_GRID_COLUMNS"] = *stored;
    // The preferences are one shared object that keeps its value, so each case has to be read in
    // afresh.
    ProductGridPrefs::instance().reloadForTest();
    EXPECT_EQ(ProductGridPrefs::columns(), columns) << stored.value_or("<absent>").toStdString();
  }
  // The last case left 3 behind, so the 5 below comes from the fallback and is no leftover.
  StoreHooks::readSync() = [](const QString&) -> std::optional<QString> { throw std::runtime_error("read failed"); };
  ProductGridPrefs::instance().reloadForTest();
  EXPECT_EQ(ProductGridPrefs::columns(), 5);
}

TEST_F(StoreTest, ProductGridSetTellsListenersAndStores) {
  // With the store empty this starts from 5, so setting 3 is a real change. The spy is attached
  // afterwards and sees that change alone.
  ProductGridPrefs::instance().reloadForTest();
  QSignalSpy spy(&ProductGridPrefs::instance(), &ProductGridPrefs::columnsChanged);
  ProductGridPrefs::set(3);
  EXPECT_EQ(ProductGridPrefs::columns(), 3);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
  EXPECT_EQ(store.value("PRODUCT_GRID_COLUMNS"), "3");
}

TEST(LocalPhotoPathTest, RebasesIntoTheCurrentContainerWhenTheFileIsThere) {
  QTemporaryDir tmp;
  // Mimics the directory layout of iOS app containers, where the part after Application identifies
  // the container.
  const QString base = tmp.path() + "/var/mobile/Containers/Data/Application";
  const QString current = base + "/AAA-1";
  ASSERT_TRUE(QDir().mkpath(current + "/Documents"));
  ASSERT_TRUE(QDir().mkpath(current + "/Library/Application Support"));
  // The root is found by cutting the support directory off the end of this path.
  LocalPhotoPath::initFrom(current + "/Library/Application Support");
  ASSERT_EQ(LocalPhotoPath::root(), current);

  // The same photo as stored under another container, BBB-2. It is redirected to AAA-1 once the
  // file exists there, and handed back unchanged until then.
  const QString stored = base + "/BBB-2/Documents/p.jpg";
  EXPECT_EQ(LocalPhotoPath::resolve(stored), stored);  // not there yet
  QFile f(current + "/Documents/p.jpg");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_EQ(LocalPhotoPath::resolve(stored), current + "/Documents/p.jpg");
  EXPECT_EQ(LocalPhotoPath::resolve(""), "");
  EXPECT_EQ(LocalPhotoPath::resolve(current + "/Documents/p.jpg"), current + "/Documents/p.jpg");
  EXPECT_EQ(LocalPhotoPath::resolve("/elsewhere/p.jpg"), "/elsewhere/p.jpg");
  // The file does exist under the current root by now, so it is the malformed container name that
  // stops the redirect.
  EXPECT_EQ(LocalPhotoPath::resolve(base + "/not-hex!/Documents/p.jpg"), base + "/not-hex!/Documents/p.jpg");

  // Outside a container there is no root, and stored paths pass through unchanged.
  LocalPhotoPath::initFrom("/home/user/.local/share/Quillmart/quillmart");
  EXPECT_EQ(LocalPhotoPath::root(), std::nullopt);
  EXPECT_EQ(LocalPhotoPath::resolve(stored), stored);
  // The root is static and would otherwise carry over into later tests.
  LocalPhotoPath::resetForTest();
}

TEST(CacheServiceTest, DownloadsIntoATemporaryFileOrGivesNothing) {
  FakeBackOffice server;
  FakeBackOffice::Reply image;
  {
    // The inner scope closes the buffer, which writes straight into the reply's body, before the
    // reply is used.
    QImage logo(40, 30, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    QBuffer buffer(&image.body);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "jpeg");
  }
  image.contentType = "image/jpeg";
  server.route("/uploads/logo.jpg", image);
  const auto path = waitTask(CacheService::cacheImageToFile(server.url("/uploads/logo.jpg")));
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->startsWith(QDir::tempPath() + "/"));
  EXPECT_TRUE(path->endsWith(".jpg"));
  QFile f(*path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file holds the bytes as downloaded; the picture is not encoded again.
  EXPECT_EQ(f.readAll(), image.body);
  // The caller owns the cached file, so the test removes it.
  f.remove();

  EXPECT_EQ(waitTask(CacheService::cacheImageToFile(server.url("/uploads/missing.jpg"))), std::nullopt);
  // Without an address there is nothing to ask for, so the request count must stay the same.
  const auto before = server.requests().size();
  EXPECT_EQ(waitTask(CacheService::cacheImageToFile(std::nullopt)), std::nullopt);
  EXPECT_EQ(server.requests().size(), before);

  // what is no picture, or larger than any picture read, is not kept
  struct Refused {
    const char* name;
    FakeBackOffice::Reply reply;
  } refused[] = {
      {"page", FakeBackOffice::Reply::text(QStringLiteral("<html>Sign in to the Wi-Fi</html>"))},
      {"huge", FakeBackOffice::Reply::streamed(image.body, 320ll * 1024 * 1024, false, "image/jpeg")},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    const QString route = QStringLiteral("/uploads/") + QLatin1String(r.name) + QStringLiteral(".jpg");
    server.route(route, r.reply);
    const qint64 streamed = server.streamedBytes();
    // The whole list of .jpg files is compared before and after, so a half-written file left
    // behind would show up.
    const QStringList tempBefore = QDir::temp().entryList({QStringLiteral("*.jpg")}, QDir::Files);
    EXPECT_EQ(waitTask(CacheService::cacheImageToFile(server.url(route))), std::nullopt);
    EXPECT_EQ(QDir::temp().entryList({QStringLiteral("*.jpg")}, QDir::Files), tempBefore);
    // The oversized reply starts like a real JPEG and announces 320 MiB. At most 80 MiB may leave
    // the server, so the download has to be broken off and not read to the end first.
    EXPECT_LE(server.streamedBytes() - streamed, 80ll * 1024 * 1024);
  }
}

// A logo whose write the disk cuts short (here a file-size limit, as a full disk would) is not
// kept. The write runs in a child process of this test program, under its own small limit.
TEST(CacheServiceTest, ALogoCutShortOnTheDiskIsNotKept) {
  FakeBackOffice server;
  FakeBackOffice::Reply image;
  {
    // noise compresses badly: far more than the limit, and more than the file's write buffer
    QImage logo(320, 240, QImage::Format_RGB32);
    // The fixed seed gives the same picture on each run.
    QRandomGenerator noise(7);
    for (int y = 0; y < logo.height(); ++y)
      for (int x = 0; x < logo.width(); ++x) logo.setPixel(x, y, noise.generate() | 0xFF000000u);
    QBuffer buffer(&image.body);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "jpeg", 95);
  }
  // Guards the premise: the picture must be far larger than the child's limit of 4096 bytes.
  ASSERT_GT(image.body.size(), 64 * 1024);
  image.contentType = "image/jpeg";
  server.route("/uploads/logo.jpg", image);
  // The child gets a temporary directory of its own, so the listing at the end sees no files from
  // elsewhere.
  QTemporaryDir temp;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QM_LOGO_URL"), server.url("/uploads/logo.jpg"));
  env.insert(QStringLiteral("TMPDIR"), temp.path());
  child.setProcessEnvironment(env);
  // Runs this same program again, with the filter picking out the child's test.
  child.setProgram(QCoreApplication::applicationFilePath());
  child.setArguments({QStringLiteral("--gtest_filter=CacheServiceChild.*")});
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start();
  ASSERT_TRUE(child.waitForStarted(10000));
  // the fake answers on this event loop while the child runs
  ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 120000));
  const QByteArray said = child.readAllStandardOutput();
  EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
  // A skipped test also exits with 0, so the exit code alone doesn't show that the child did its
  // work; this text does.
  EXPECT_TRUE(said.contains("kept nothing")) << said.toStdString();
  EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files), QStringList());
}

// Runs only as the child of ALogoCutShortOnTheDiskIsNotKept: caches the logo with no file allowed
// past 4 KiB, and says what was kept.
TEST(CacheServiceChild, CachesTheLogoUnderAFileSizeLimit) {
  const QByteArray url = qgetenv("QM_LOGO_URL");
  if (url.isEmpty()) GTEST_SKIP() << "runs only as the child of ALogoCutShortOnTheDiskIsNotKept";
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of ending the process
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Lowers the soft limit alone. It holds for the whole process from here on, which is why this
  // runs in a child.
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::optional<QString> kept = waitTask(CacheService::cacheImageToFile(QString::fromUtf8(url)));
  std::printf("kept %s\n", kept ? qPrintable(*kept) : "nothing");
  // Standard output is a pipe here and thus buffered, so the line is pushed out at once for the
  // parent to read.
  std::fflush(stdout);
}

}  // namespace
