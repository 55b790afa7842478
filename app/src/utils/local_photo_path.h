#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

// Stored photo paths point into an application container whose name can change between
// installs; resolve() moves them under the current container when the file is there.
// Platforms without such containers have no root and keep every path.
class LocalPhotoPath {
 public:
  static QCoro::Task<void> init();
  // The root from an application-support folder: the part before "/Library/", else none.
  static void initFrom(const QString& supportFolder);
  static std::optional<QString> root();
  static QString resolve(const QString& path);
  static void resetForTest();
};
