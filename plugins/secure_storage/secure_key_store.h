#pragma once
#include <QMap>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// The secure key storage plugin's values, kept in one file protected with DataProtection, so they
// need no desktop keyring. The file is "qm_secure_storage.json", written through ".tmp" while the
// previous copy becomes ".bak", so a crash leaves the previous or the new values readable.
class SecureKeyStore {
 public:
  static inline const QString fileName = QStringLiteral("qm_secure_storage.json");

  // `folder` empty: the user's application-data folder.
  explicit SecureKeyStore(QString folder = {});
  std::optional<QString> read(const QString& key) const;
  bool write(const QString& key, const QString& value);
  bool remove(const QString& key);
  bool contains(const QString& key) const;
  QMap<QString, QString> readAll() const;
  bool removeAll();

  // The file that holds the values.
  QString filePath() const;

 private:
  using Entries = std::vector<std::pair<QString, QString>>;
  Entries load() const;
  bool store(const Entries& entries);

  QString folder_;
};
