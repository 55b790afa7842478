/*
 * Each lookup takes a QStandardPaths location and passes it through ensure(), so a returned path
 * names an existing folder.
 */
#include "services/app_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace AppFolders {
namespace {
QString ensure(const QString& path, const char* what) {
  if (path.isEmpty()) throw FolderError(std::string("no ") + what + " folder");
  // mkpath also makes missing parents and succeeds when the folder already exists, so repeated
  // lookups work.
  if (!QDir().mkpath(path))
    throw FolderError(QStringLiteral("cannot create the %1 folder %2").arg(QLatin1String(what), path).toStdString());
  return path;
}
}  // namespace

QString documentsDir() {
  return ensure(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), "documents");
}

QString applicationSupportDir() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // Checked before the suffix is added: ensure() would see a non-empty path starting at the root.
  if (base.isEmpty()) throw FolderError("no application-support folder");
  return ensure(base + QStringLiteral("/" QM_COMPANY_NAME "/" QM_PRODUCT_NAME), "application-support");
}

QString temporaryDir() {
  return ensure(QStandardPaths::writableLocation(QStandardPaths::TempLocation), "temporary");
}

}  // namespace AppFolders
