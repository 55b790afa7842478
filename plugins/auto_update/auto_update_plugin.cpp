/*
 * Connects the quillmart/auto_updater channel to an UpdateChecker. Calls from the channel set the
 * feed or the interval or start a check; the outcome arrives through the checker's signals, not in
 * the method's reply. A verified download goes to onVerified, which starts it on Windows and
 * prints its path elsewhere, and a rejected one is reported on stderr.
 */
#include "auto_update_plugin.h"

#include <QCborMap>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

#include "qm_plugin_channel.h"
#include "update_checker.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "win32/windows.h"
#endif

namespace {

// The publisher's DSA public key, kept in the program file's DSAPEM/DSAPUB resource.
QByteArray updateKey() {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, L"DSAPUB", L"DSAPEM");
  // Without the resource the checker is given an empty key.
  if (!found) return {};
  HGLOBAL data = LoadResource(self, found);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return {};
  // The length comes from SizeofResource because resource data need not end in a null byte; the
  // constructor copies the bytes.
  return QByteArray(static_cast<const char*>(bytes), qsizetype(SizeofResource(self, found)));
}

QString downloadFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/" QM_COMPANY_NAME "/" QM_PRODUCT_NAME "/updates");
}

class AutoUpdatePlugin {
 public:
  // The channel's handler keeps this pointer, so the object must stay at one address once built.
  explicit AutoUpdatePlugin(QmMessengerRef messenger)
      : checker_(updateKey(), QStringLiteral(QM_VERSION_TEXT), downloadFolder()),
        channel_(messenger, "quillmart/auto_updater") {
    QObject::connect(&checker_, &UpdateChecker::updateVerified, &checker_,
                     [](const AppcastItem& item, const QString& path) { onVerified(item, path); });
    QObject::connect(&checker_, &UpdateChecker::updateRejected, &checker_,
                     [](const AppcastItem& item, const QString& reason) {
                       std::fprintf(stderr, "Update %s refused: %s\n", qPrintable(item.version), qPrintable(reason));
                     });
    channel_.setMethodCallHandler([this](const QString& method, const QCborValue& args, const qm::MethodResult& r) {
      if (method == QLatin1String("setFeedURL")) {
        const QUrl url(args.toString());
        // An argument that is not text turns into an empty URL and is refused here, as is a
        // relative one such as "feed.xml".
        if (!url.isValid() || url.isRelative()) return r.error(QStringLiteral("bad_args"), QStringLiteral("A feed address is required."));
        checker_.setFeedUrl(url);
        r.success();
      } else if (method == QLatin1String("checkForUpdates") || method == QLatin1String("checkForUpdatesInBackground")) {
        // Both method names run the same check, and success only says that it was requested.
        checker_.checkNow();
        r.success();
      } else if (method == QLatin1String("setScheduledCheckInterval")) {
        checker_.setCheckInterval(int(args.toInteger()));
        r.success();
      } else {
        r.notImplemented(method);
      }
    });
  }

 private:
  // Only a download whose signature verified gets here.
  static void onVerified(const AppcastItem& item, const QString& path) {
#ifdef _WIN32
    // The release is an installer: start it; it closes the running program itself.
    QProcess::startDetached(path, {});
#else
    std::fprintf(stderr, "Update %s verified and saved to %s\n", qPrintable(item.version), qPrintable(path));
#endif
  }

  // Declared before the channel, so it still exists while the channel and its handler are
  // destroyed.
  UpdateChecker checker_;
  qm::PluginMethodChannel channel_;
};

}  // namespace

void QmAutoUpdatePluginRegisterWithRegistrar(QmPluginRegistrarRef registrar) {
  if (!registrar) return;
  qm::addPlugin(registrar, std::make_unique<AutoUpdatePlugin>(QmPluginRegistrarGetMessenger(registrar)));
}
