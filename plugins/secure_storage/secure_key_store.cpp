/*
 * Keeps key/value texts in one protected JSON file. Nothing is cached: a read loads and decrypts
 * the file, and a change loads all entries, edits the list and hands it to store(), which writes
 * the whole file again. load() takes the first readable one of the main, temporary and backup
 * copies, which matches the order in which store() moves them. The class has no lock, so
 * overlapping changes must be kept apart by the caller.
 */
#include "secure_key_store.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include "data_protection.h"
#include "durable_file.h"

#ifndef QM_COMPANY_NAME
#define QM_COMPANY_NAME "Quillmart"
#endif
#ifndef QM_PRODUCT_NAME
#define QM_PRODUCT_NAME "quillmart"
#endif

namespace {
// Gives nullopt for a copy that cannot be read, unprotected or parsed as an object, so that load()
// moves on to the next one. An empty object is a readable copy: it gives an empty list and ends
// the search.
std::optional<std::vector<std::pair<QString, QString>>> readCopy(const QString& path) {
  try {
    const std::optional<QByteArray> stored = DurableFile::readAll(path);
    if (!stored) return std::nullopt;
    const std::optional<QByteArray> plain = DataProtection::unprotect(*stored);
    if (!plain) return std::nullopt;
    const auto json = nlohmann::ordered_json::parse(plain->constData(), plain->constData() + plain->size());
    if (!json.is_object()) return std::nullopt;
    std::vector<std::pair<QString, QString>> entries;
    for (const auto& [key, value] : json.items())
      if (value.is_string())
        entries.emplace_back(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    return entries;
  } catch (...) {
    return std::nullopt;
  }
}
}  // namespace

SecureKeyStore::SecureKeyStore(QString folder) : folder_(std::move(folder)) {
  if (folder_.isEmpty()) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!base.isEmpty()) folder_ = base + QStringLiteral("/" QM_COMPANY_NAME "/" QM_PRODUCT_NAME);
  }
}

QString SecureKeyStore::filePath() const { return folder_.isEmpty() ? QString() : QDir(folder_).filePath(fileName); }

// The current copy; after a cut-short write, the temporary or the backup copy.
SecureKeyStore::Entries SecureKeyStore::load() const {
  const QString main = filePath();
  if (main.isEmpty()) return {};
  for (const QString& path : {main, main + QStringLiteral(".tmp"), main + QStringLiteral(".bak")})
    if (auto entries = readCopy(path)) return *entries;
  return {};
}

bool SecureKeyStore::store(const Entries& entries) {
  const QString main = filePath();
  if (main.isEmpty()) return false;
  try {
    if (!QDir().mkpath(folder_)) return false;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [k, v] : entries) json[k.toStdString()] = v.toStdString();
    const QString tmp = main + QStringLiteral(".tmp");
    const QString bak = main + QStringLiteral(".bak");
    // The new values are complete in the temporary file before the main file is touched. If the
    // program stops between the two replacements below, load() finds no main file and takes this
    // copy.
    DurableFile::writeSynced(tmp, DataProtection::protect(QByteArray::fromStdString(json.dump())), true);
    if (QFile::exists(main)) DurableFile::tryReplace(main, bak);
    DurableFile::replace(tmp, main);
    DurableFile::syncFolder(folder_);
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<QString> SecureKeyStore::read(const QString& key) const {
  for (const auto& [k, v] : load())
    if (k == key) return v;
  return std::nullopt;
}

bool SecureKeyStore::write(const QString& key, const QString& value) {
  Entries entries = load();
  bool found = false;
  for (auto& [k, v] : entries) {
    if (k == key) {
      v = value;
      found = true;
    }
  }
  if (!found) entries.emplace_back(key, value);
  return store(entries);
}

bool SecureKeyStore::remove(const QString& key) {
  Entries entries = load();
  const auto before = entries.size();
  std::erase_if(entries, [&](const auto& e) { return e.first == key; });
  // A key that is not there counts as removed, and the file is not written.
  return entries.size() == before ? true : store(entries);
}

bool SecureKeyStore::contains(const QString& key) const { return read(key).has_value(); }

QMap<QString, QString> SecureKeyStore::readAll() const {
  QMap<QString, QString> all;
  for (const auto& [k, v] : load()) all.insert(k, v);
  return all;
}

// Writes an empty object instead of deleting the file, so that load() finds a readable main copy
// and does not fall back to the backup.
bool SecureKeyStore::removeAll() { return store({}); }
