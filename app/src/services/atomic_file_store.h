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

  ~AtomicFileStore();
  AtomicFileStore(const AtomicFileStore&) = delete;
  AtomicFileStore& operator=(const AtomicFileStore&) = delete;

  std::optional<QString> get(const QString& key) const;
  bool contains(const QString& key) const { return get(key).has_value(); }
  const Entries& entries() const { return map_; }

  // Every change is on disk when it returns; a failed save throws StorageError and leaves the store
  // as it was, in memory as on disk.
  void set(const QString& key, const QString& value);    // saves also when unchanged
  void setAll(const Entries& entries);                   // saves only when `entries` is not empty
  void remove(const QString& key);                       // saves only when the key was there
  void clear(const QSet<QString>& preserve = {});        // keeps the keys of `preserve`; always saves

  // For a value that changes on every tap (the register's cart): the store answers the new value at
  // once and a background thread writes it, coalescing values set faster than the disk takes them.
  // A value set this way may be lost with the process in the few milliseconds before its write; any
  // later set(), flush() or the store's end writes it.
  void setSoon(const QString& key, const QString& value);
  // Returns once every value of setSoon() is on disk; a failed background save is tried again here
  // and throws StorageError when it fails again.
  void flush();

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
  struct Writer;
  bool settleWriter();
  void requeue();
  void writeQueued();

  QString folder_;
  QString name_;
  bool protected_ = false;
  Entries map_;
  std::unique_ptr<Writer> writer_;  // made by the first setSoon()
};
