#pragma once
#include <QString>

#include "services/atomic_file_store.h"

// Content whose parts all tell the same number, so a mixed copy shows.
namespace CrashContent {
inline AtomicFileStore::Entries entriesFor(long n) {
  const QString tag = QString::number(n);
  return {{QStringLiteral("n"), tag},
          {QStringLiteral("payload"), (tag + QLatin1Char(';')).repeated(400)},
          {QStringLiteral("check"), tag}};
}
// The number the store holds, 0 when empty, -1 when its content is mixed or damaged.
inline long numberOf(const AtomicFileStore& store) {
  if (store.entries().empty()) return 0;
  const auto n = store.get(QStringLiteral("n"));
  if (!n) return -1;
  bool ok = false;
  const long value = n->toLong(&ok);
  if (!ok || store.entries() != entriesFor(value)) return -1;
  return value;
}
}  // namespace CrashContent
