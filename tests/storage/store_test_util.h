/*
 * Gives the storage tests plain file access, ordered entry lists to compare with, and await(),
 * which turns a coroutine task into a blocking call. await() passes the task to runInto(), which
 * keeps its result or exception and quits a local event loop; await() then returns the one or
 * throws the other.
 */
#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QEventLoop>
#include <exception>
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
// Keeps the pairs in the order given, which matters when they are compared with a store's entries.
inline AtomicFileStore::Entries entries(std::initializer_list<std::pair<const char*, const char*>> list) {
  AtomicFileStore::Entries out;
  for (const auto& [k, v] : list) out.emplace_back(QString::fromUtf8(k), QString::fromUtf8(v));
  return out;
}

// QCoro 0.8's waitFor never returns when the task throws; this one passes the exception on.
template <typename T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error, bool& done,
                          QEventLoop& loop) {
  try {
    result = co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}
inline QCoro::Task<void> runInto(QCoro::Task<void> task, std::exception_ptr& error, bool& done, QEventLoop& loop) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}
template <typename T>
T await(QCoro::Task<T> task) {
  QEventLoop loop;
  std::exception_ptr error;
  bool done = false;
  if constexpr (std::is_void_v<T>) {
    auto runner = runInto(std::move(task), error, done, loop);
    // A task that never suspends has already called quit(), which does nothing on a loop that is
    // not running, so exec() would then wait forever.
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    auto runner = runInto(std::move(task), result, error, done, loop);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    // With no error the result is set, since runInto() stores one or the other.
    return std::move(*result);
  }
}
}  // namespace StoreTest
