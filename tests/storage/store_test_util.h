#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <optional>

#include "services/atomic_file_store.h"

namespace StoreTest {
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write test file");
  f.write(bytes);
}
// Content of a file, or nothing when it does not exist.
inline std::optional<QByteArray> readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}
inline AtomicFileStore::Entries entries(std::initializer_list<std::pair<const char*, const char*>> list) {
  AtomicFileStore::Entries out;
  for (const auto& [k, v] : list) out.emplace_back(QString::fromUtf8(k), QString::fromUtf8(v));
  return out;
}
}  // namespace StoreTest
