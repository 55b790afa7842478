#include "main/app_main.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <exception>

#include "core/method_channel.h"
#include "core/serial_worker.h"
#include "enviroment/enviroment.h"
#include "enviroment/server_settings.h"
#include "main/my_app.h"
#include "services/app_log.h"
#include "services/my_http_overrides.h"
#ifdef QM_HAVE_QT_BLUETOOTH
#include "features/find_printer/service/qt_bluetooth_transport.h"
#endif
#include "services/app_folders.h"
#include "services/qm_storage.h"
#include "services/single_instance.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "style/app_theme.h"
#include "utils/local_photo_path.h"

namespace {
constexpr int kUpdateCheckIntervalSeconds = 3600;

void fill(QWidget* view, QWidget* content) {
  if (!view->layout()) {
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  while (QLayoutItem* item = view->layout()->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  content->setParent(view);
  view->layout()->addWidget(content);
  content->show();
}

// One copy per user: checked before any store or the database is opened. The running copy is
// asked to come to the front; this one tells the user and closes its window, ending with 0.
bool claimSingleInstance(QWidget* view) {
  std::unique_ptr<InstanceLock>& lock = SingleInstance::processLock();
  if (!lock) {
    try {
      lock = std::make_unique<InstanceLock>(AppFolders::applicationSupportDir());
    } catch (const AppFolders::FolderError&) {
      return true;  // no folder for the lock: the database there fails and says so
    }
  }
  if (lock->acquire()) {
    lock->listen([guard = QPointer<QWidget>(view)] { SingleInstance::bringToFront(guard); });
    return true;
  }
  lock->askRunningCopyToFront();
  // This copy shows no window of its own: only the notice, then its hidden window closes.
  view->setProperty(QM_MODULE_HOLD_FIRST_FRAME, true);
  QTimer::singleShot(0, view, [view] {
    QPointer<QWidget> guard(view);
    if (SingleInstance::notice()) SingleInstance::notice()(QString::fromLatin1(SingleInstance::alreadyRunningText));
    if (guard) SingleInstance::closeHostWindow(guard);
  });
  return false;
}

// The configuration and layout helpers read and write the data store through these hooks.
void connectStoreHooks() {
  StoreHooks::readSync() = [](const QString& key) { return Storage().getStorageSync(key); };
  StoreHooks::save() = [](const QString& value, const QString& key) { Storage().saveStorage(value, key); };
}
}  // namespace

QWidget* startupErrorScreen(const QString& message) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("StartupErrorScreen"));
  auto* layout = new QVBoxLayout(page);
  auto* title = new QLabel(QStringLiteral("Quillmart could not start"), page);
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
  auto* text = new QLabel(message, page);
  text->setObjectName(QStringLiteral("StartupErrorMessage"));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addStretch();
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addWidget(text, 0, Qt::AlignHCenter);
  layout->addStretch();
  return page;
}

QCoro::Task<void> startUpdater() {
  MethodChannel updater(QStringLiteral("quillmart/auto_updater"));
  try {
    co_await updater.invokeMethod(QStringLiteral("setFeedURL"), ServerSettings::updateFeedUrl());
    co_await updater.invokeMethod(QStringLiteral("checkForUpdatesInBackground"));
    co_await updater.invokeMethod(QStringLiteral("setScheduledCheckInterval"), kUpdateCheckIntervalSeconds);
  } catch (const PlatformException& e) {
    dd(QStringLiteral("updater unavailable: ") + e.code + QStringLiteral(" ") + e.message);
  }
}

QCoro::Task<void> startApp(QWidget* view) {
  QPointer<QWidget> guard(view);
  QString failedStep;
  try {
    failedStep = QStringLiteral("HTTP settings");
    MyHttpOverrides::install();
#ifdef QM_HAVE_QT_BLUETOOTH
    failedStep = QStringLiteral("Bluetooth printers");
    BluetoothPrinterTransport::setInstance(new QtBluetoothTransport);  // kept for the run
#endif
    failedStep = QStringLiteral("toolkit");
    AppTheme::apply(*qApp);
    failedStep = QStringLiteral("file stores");
    co_await QmStorage::init();
    connectStoreHooks();
    failedStep = QStringLiteral("photo folder");
    co_await LocalPhotoPath::init();
    // Full-screen system UI and landscape-only orientation have no meaning on a desktop window.
    failedStep = QStringLiteral("server configuration");
    co_await Enviroment::loadEnvStored();
    failedStep = QStringLiteral("updater");
    co_await startUpdater();
  } catch (const std::exception& e) {
    const QString message = failedStep + QStringLiteral(": ") + QString::fromUtf8(e.what());
    dd(QStringLiteral("start-up failed at ") + message);
    if (guard) fill(guard, startupErrorScreen(message));
    co_return;
  }
  if (guard) fill(guard, new MyApp);
}

int appMain(const QmModuleContext& context) {
  auto* view = static_cast<QWidget*>(context.root_widget);
  if (!view) return 1;
  // A white surface stands in the view from the first frame until the root is built.
  auto* surface = new QWidget;
  surface->setObjectName(QStringLiteral("first_frame"));
  surface->setAutoFillBackground(true);
  QPalette pal = surface->palette();
  pal.setColor(QPalette::Window, AppTheme::surface);
  surface->setPalette(pal);
  fill(view, surface);
  SerialWorker::reopenAll();  // a program started again in this process (tests)
  // The program ends after its view: the database, log and store workers end with it, so none is
  // still running when the host returns from main. The view goes before its screens, and what a
  // screen saves as it closes (the floor plan's layout waiting on its delay) is written at once.
  QObject::connect(view, &QObject::destroyed, [] { SerialWorker::closeAll(); });
  if (!claimSingleInstance(view)) return 0;
  startApp(view);
  return 0;
}
