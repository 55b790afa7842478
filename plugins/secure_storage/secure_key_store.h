#pragma once
#include <QMap>
#include <QString>
#include <optional>

// The secure key storage plugin's values, kept in one file protected with DataProtection.
class SecureKeyStore {
 public:
  // `folder` empty: the user's application-data folder.
  explicit SecureKeyStore(QString folder = {});
  std::optional<QString> read(const QString& key) const;
  bool write(const QString& key, const QString& value);
  bool remove(const QString& key);
  bool contains(const QString& key) const;
  QMap<QString, QString> readAll() const;
  bool removeAll();

 private:
  QString folder_;
};
