#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

// Routes each key to its file store: "identifier-v2" to the session store (kept equal in the mirror),
// every other key to the data store. Holds nothing; every instance reaches the same stores.
// The asynchronous forms do their work at once and hand the result back through the task.
class SecureStorage {
 public:
  QCoro::Task<std::optional<QString>> read(const QString& key) const;
  std::optional<QString> readSync(const QString& key) const;
  QCoro::Task<void> write(const QString& key, const QString& value);
  // `delete` of the design; the word is taken in C++.
  QCoro::Task<void> deleteKey(const QString& key);
  // Sign-out: empties the session store and the mirror, and the data store but the printer choices.
  QCoro::Task<void> deleteAll();
};
