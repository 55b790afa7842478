#pragma once
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// A failed save of a file store (or a store used before it was opened).
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A map of text keys to text values, in insertion order, copied to "<name>.json" in its folder on every
// change. The copy goes through "<name>.json.tmp" (flushed to disk) while the previous copy becomes
// "<name>.json.bak", so a write cut short at any point leaves the previous or the new copy readable.
// A protected store keeps its files encrypted with DataProtection and still reads plain files.
class AtomicFileStore {
 public:
  using Entries = std::vector<std::pair<QString, QString>>;

  // Opens the store from the main, temporary or backup file, in that order; empty when none is readable.
  // Throws StorageError only when the save that puts recovered content back in place fails.
  static std::unique_ptr<AtomicFileStore> open(const QString& folder, const QString& name,
                                               bool isProtected = false);

  std::optional<QString> get(const QString& key) const;
  bool contains(const QString& key) const { return get(key).has_value(); }
  const Entries& entries() const { return map_; }

  // Every change is on disk when it returns; a failed save throws StorageError and leaves the store
  // as it was, in memory as on disk.
  void set(const QString& key, const QString& value);    // saves also when unchanged
  void setAll(const Entries& entries);                   // saves only when `entries` is not empty
  void remove(const QString& key);                       // saves only when the key was there
  void clear(const QSet<QString>& preserve = {});        // keeps the keys of `preserve`; always saves

  bool isProtected() const { return protected_; }
  QString mainFile() const;
  QString backupFile() const;
  QString temporaryFile() const;
  // "main=<state> bak=<state> tmp=<state>", each "missing", "<bytes>B" or "unreadable".
  QString describeFiles() const;

  // The map held by one file of a store; nothing when it is missing, empty, unreadable or not an object.
  static std::optional<Entries> readFile(const QString& path, bool isProtected);

 private:
  static void put(Entries& map, const QString& key, const QString& value);
  AtomicFileStore(QString folder, QString name, bool isProtected);
  QByteArray encode(const Entries& map) const;
  void save(const Entries& map);
  void saveAndKeep(Entries next);
  void promoteTemporary();
  void moveMainToBackup();
  void dropPlainBackup();

  QString folder_;
  QString name_;
  bool protected_ = false;
  Entries map_;
};
