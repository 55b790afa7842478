#include "services/atomic_file_store.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "data_protection.h"
#include "durable_file.h"
#include "core/outside_json.h"
#include "core/serial_worker.h"

namespace {
using DurableFile::fsPath;

QString fileState(const QString& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(fsPath(path), ec);
  if (st.type() == std::filesystem::file_type::not_found) return QStringLiteral("missing");
  if (ec) return QStringLiteral("unreadable");
  const auto size = std::filesystem::file_size(fsPath(path), ec);
  if (ec) return QStringLiteral("unreadable");
  return QString::number(qulonglong(size)) + QLatin1Char('B');
}
}  // namespace

struct AtomicFileStore::Writer {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Entries> queued;  // the newest map not yet taken by the thread
  bool writing = false;
  bool failed = false;  // the last background save failed: memory is ahead of the disk
  SerialWorker thread;  // last: it ends (writing what is queued) before the rest goes
};

AtomicFileStore::AtomicFileStore(QString folder, QString name, bool isProtected)
    : folder_(std::move(folder)), name_(std::move(name)), protected_(isProtected) {}

AtomicFileStore::~AtomicFileStore() {
  if (!writer_) return;
  writer_->thread.stop();  // the thread writes what is queued before it ends
  if (writer_->failed) {
    try {
      save(map_);
    } catch (...) {
      // Nothing left to report to: the previous copy stays on disk.
    }
  }
}

// On the writer thread: saves the newest queued map until none is left.
void AtomicFileStore::writeQueued() {
  std::unique_lock lock(writer_->mutex);
  while (writer_->queued) {
    Entries map = std::move(*writer_->queued);
    writer_->queued.reset();
    writer_->writing = true;
    lock.unlock();
    bool ok = true;
    try {
      save(map);
    } catch (...) {
      ok = false;
    }
    lock.lock();
    writer_->writing = false;
    writer_->failed = !ok;
    writer_->changed.notify_all();
  }
}

void AtomicFileStore::setSoon(const QString& key, const QString& value) {
  put(map_, key, value);
  if (!writer_) writer_ = std::make_unique<Writer>();
  requeue();
}

// Before a save on the caller's thread: a queued map is dropped (the save writes a newer one) and a
// write under way ends first, so the two never touch the files at once. True when memory held values
// that are not on disk.
bool AtomicFileStore::settleWriter() {
  if (!writer_) return false;
  std::unique_lock lock(writer_->mutex);
  const bool dropped = writer_->queued.has_value();
  writer_->queued.reset();
  writer_->changed.wait(lock, [this] { return !writer_->writing; });
  const bool behind = dropped || writer_->failed;
  writer_->failed = false;
  return behind;
}

void AtomicFileStore::requeue() {
  bool waiting = false;
  {
    std::lock_guard lock(writer_->mutex);
    waiting = writer_->queued.has_value();  // a job already queued takes the newer map
    writer_->queued = map_;  // copies share the texts: cheap
  }
  if (!waiting) writer_->thread.start([this] { writeQueued(); });
}

void AtomicFileStore::flush() {
  if (!writer_) return;
  bool failed = false;
  {
    std::unique_lock lock(writer_->mutex);
    writer_->changed.wait(lock, [this] { return !writer_->queued && !writer_->writing; });
    failed = writer_->failed;
  }
  if (failed) {
    save(map_);
    std::lock_guard lock(writer_->mutex);
    writer_->failed = false;
  }
}

QString AtomicFileStore::mainFile() const { return QDir(folder_).filePath(name_ + QStringLiteral(".json")); }
QString AtomicFileStore::backupFile() const { return mainFile() + QStringLiteral(".bak"); }
QString AtomicFileStore::temporaryFile() const { return mainFile() + QStringLiteral(".tmp"); }

QString AtomicFileStore::describeFiles() const {
  return QStringLiteral("main=%1 bak=%2 tmp=%3")
      .arg(fileState(mainFile()), fileState(backupFile()), fileState(temporaryFile()));
}

std::optional<AtomicFileStore::Entries> AtomicFileStore::readFile(const QString& path, bool isProtected) {
  try {
    std::optional<QByteArray> bytes = DurableFile::readAll(path);
    if (!bytes) return std::nullopt;
    if (isProtected && DataProtection::isProtected(*bytes)) {
      bytes = DataProtection::unprotect(*bytes);
      if (!bytes) return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*bytes);
    if (utf8.hasError() || text.trimmed().isEmpty()) return std::nullopt;
    const auto json = outside_json::parse(*bytes);
    if (!json.is_object()) return std::nullopt;
    Entries entries;
    entries.reserve(json.size());
    for (const auto& [key, value] : json.items()) {
      // Nothing writes other values; should one appear, its JSON text is kept rather than dropped.
      const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
      entries.emplace_back(QString::fromStdString(key), QString::fromStdString(text));
    }
    return entries;
  } catch (...) {
    return std::nullopt;
  }
}

std::unique_ptr<AtomicFileStore> AtomicFileStore::open(const QString& folder, const QString& name,
                                                       bool isProtected) {
  std::unique_ptr<AtomicFileStore> store(new AtomicFileStore(folder, name, isProtected));
  if (auto main = readFile(store->mainFile(), isProtected)) {
    store->map_ = std::move(*main);
  } else if (auto tmp = readFile(store->temporaryFile(), isProtected)) {
    store->map_ = std::move(*tmp);
    store->promoteTemporary();
  } else if (auto bak = readFile(store->backupFile(), isProtected)) {
    store->map_ = std::move(*bak);
    store->save(store->map_);
  }
  return store;
}

std::optional<QString> AtomicFileStore::get(const QString& key) const {
  for (const auto& [k, v] : map_)
    if (k == key) return v;
  return std::nullopt;
}

void AtomicFileStore::put(Entries& map, const QString& key, const QString& value) {
  for (auto& [k, v] : map) {
    if (k == key) {
      v = value;
      return;
    }
  }
  map.emplace_back(key, value);  // a new key goes last: insertion order is the file's order
}

// The map takes the new content only once it is on disk: after a failed save the store answers
// what the file holds, as it will after a restart.
void AtomicFileStore::set(const QString& key, const QString& value) {
  Entries next = map_;
  put(next, key, value);
  saveAndKeep(std::move(next));
}

void AtomicFileStore::setAll(const Entries& entries) {
  if (entries.empty()) return;
  Entries next = map_;
  for (const auto& [key, value] : entries) put(next, key, value);
  saveAndKeep(std::move(next));
}

void AtomicFileStore::remove(const QString& key) {
  Entries next = map_;
  std::erase_if(next, [&](const auto& e) { return e.first == key; });
  if (next.size() != map_.size()) saveAndKeep(std::move(next));
}

void AtomicFileStore::clear(const QSet<QString>& preserve) {
  Entries next = map_;
  std::erase_if(next, [&](const auto& e) { return !preserve.contains(e.first); });
  saveAndKeep(std::move(next));
}

void AtomicFileStore::saveAndKeep(Entries next) {
  const bool behind = settleWriter();
  try {
    save(next);
  } catch (...) {
    if (behind) requeue();  // what setSoon() took still goes to disk
    throw;
  }
  map_ = std::move(next);
}

QByteArray AtomicFileStore::encode(const Entries& map) const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const auto& [k, v] : map) json[k.toStdString()] = v.toStdString();
  QByteArray bytes = QByteArray::fromStdString(json.dump());
  return protected_ ? DataProtection::protect(bytes) : bytes;
}

// Ignores every failure: the previous backup may then survive.
void AtomicFileStore::moveMainToBackup() {
  std::error_code ec;
  const auto main = fsPath(mainFile());
  const auto bak = fsPath(backupFile());
  if (!std::filesystem::exists(main, ec) || ec) return;
  if (std::filesystem::exists(bak, ec)) {
    if (!std::filesystem::remove(bak, ec) || ec) return;
  }
  if (ec) return;
  DurableFile::tryReplace(mainFile(), backupFile());
}

void AtomicFileStore::save(const Entries& map) {
  try {
    // Owner-only like the key file: the data store holds the register's cart and staff caches.
    DurableFile::writeSynced(temporaryFile(), encode(map), true);
    moveMainToBackup();
    DurableFile::replace(temporaryFile(), mainFile());
    dropPlainBackup();
    DurableFile::syncFolder(folder_);
  } catch (const StorageError&) {
    throw;
  } catch (const std::exception& e) {
    throw StorageError(e.what());
  }
}

// A protected store keeps no plain copy of an earlier version once its content is saved protected.
void AtomicFileStore::dropPlainBackup() {
  if (!protected_) return;
  QFile bak(backupFile());
  if (!bak.open(QIODevice::ReadOnly)) return;
  const QByteArray content = bak.readAll();
  bak.close();
  const bool plain = !DataProtection::isProtected(content) && !content.trimmed().isEmpty();
  if (plain) bak.remove();
}

// The temporary file is complete and readable: it becomes the main file as it is. Writing the content
// again would first truncate the only good copy, and a crash at that moment would lose it.
void AtomicFileStore::promoteTemporary() {
  try {
    moveMainToBackup();
    DurableFile::replace(temporaryFile(), mainFile());
    DurableFile::syncFolder(folder_);
  } catch (const std::exception& e) {
    throw StorageError(e.what());
  }
}
