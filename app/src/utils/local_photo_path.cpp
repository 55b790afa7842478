/*
 * Rebases stored photo paths onto the current container. One function-local static holds the root:
 * init() or initFrom() fills it, and resolve() reads it, so until one of them has found a root,
 * paths come back unchanged.
 */
#include "utils/local_photo_path.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
std::optional<QString>& rootRef() {
  static std::optional<QString> root;
  return root;
}
}  // namespace

QCoro::Task<void> LocalPhotoPath::init() {
  try {
    initFrom(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  } catch (...) {
    rootRef().reset();
  }
  co_return;
}

void LocalPhotoPath::initFrom(const QString& supportFolder) {
  const qsizetype at = supportFolder.indexOf(QStringLiteral("/Library/"));
  if (at < 0) rootRef().reset();
  else rootRef() = supportFolder.left(at);
}

std::optional<QString> LocalPhotoPath::root() { return rootRef(); }

QString LocalPhotoPath::resolve(const QString& path) {
  const auto& root = rootRef();
  if (path.isEmpty() || !root || path.startsWith(*root + QLatin1Char('/'))) return path;
  static const QRegularExpression container(QStringLiteral("^.*/Containers/Data/Application/[0-9A-Fa-f-]+(?=/)"));
  const auto m = container.match(path);
  if (!m.hasMatch()) return path;
  // The pattern's lookahead leaves the slash unmatched, so the remainder starts with it: with root
  // /x/CD, a stored .../Application/AB/Documents/p.jpg becomes /x/CD/Documents/p.jpg.
  const QString candidate = *root + path.mid(m.capturedEnd());
  return QFileInfo::exists(candidate) ? candidate : path;
}

void LocalPhotoPath::resetForTest() { rootRef().reset(); }
