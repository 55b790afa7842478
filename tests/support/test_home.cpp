/*
 * Redirects the home and XDG folders of the process into one given folder and remembers its path.
 */
#include "support/test_home.h"

#include <QDir>
#include <QFile>

namespace {
QString g_home;
}

namespace TestHome {
// Call this before anything looks up or caches these locations; the test main does so before it
// creates QApplication.
void point(const QString& path) {
  g_home = path;
  QDir(path).mkpath(QStringLiteral("Documents"));
  QDir(path).mkpath(QStringLiteral(".local/share"));
  QDir(path).mkpath(QStringLiteral(".config"));
  QDir(path).mkpath(QStringLiteral(".cache"));
  qputenv("HOME", path.toUtf8());
  qputenv("XDG_DATA_HOME", (path + QStringLiteral("/.local/share")).toUtf8());
  qputenv("XDG_CONFIG_HOME", (path + QStringLiteral("/.config")).toUtf8());
  qputenv("XDG_CACHE_HOME", (path + QStringLiteral("/.cache")).toUtf8());
  QDir(path).mkpath(QStringLiteral(".runtime"));
  // The XDG rules demand a runtime folder that only its owner can access, and Qt complains about
  // wider permissions.
  QFile::setPermissions(path + QStringLiteral("/.runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", (path + QStringLiteral("/.runtime")).toUtf8());
  qputenv("XDG_DOCUMENTS_DIR", (path + QStringLiteral("/Documents")).toUtf8());
}
QString path() { return g_home; }
}
