#pragma once
#include <QCoroTask>
#include <QString>

// The register's cart text in the platform secure key store, under "cart_exists". Written only;
// the program never reads it back.
class StorageCartExists {
 public:
  static inline const QString key = QStringLiteral("cart_exists");
  static inline const QString channel = QStringLiteral("quillmart/secure_storage");
  // Completes when the plugin has written it; throws PlatformException when it could not.
  QCoro::Task<void> saveCartExistsStorage(QString text);
};
