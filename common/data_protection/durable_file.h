#pragma once
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>
#include <stdexcept>

// File steps that survive a crash or power cut at any point: content reaches the disk before a rename
// makes it current, and the rename itself is flushed with its folder.
namespace DurableFile {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the content of `path` with `bytes` and flushes it to disk. `ownerOnly` creates it readable
// by its owner alone. Throws Error.
void writeSynced(const QString& path, const QByteArray& bytes, bool ownerOnly);

// Renames `from` to `to`, replacing `to`; on Windows the rename is written through to disk before
// it returns. Throws Error.
void replace(const QString& from, const QString& to);
// The same; false instead of a throw.
bool tryReplace(const QString& from, const QString& to, QString* error = nullptr);

// Flushes the folder's entries (renames, creations) to disk as far as the system allows.
void syncFolder(const QString& folder);

// The path in the form the standard library takes (wide on Windows, local 8-bit elsewhere).
std::filesystem::path fsPath(const QString& path);

// Whole content of `path`; nothing when it is missing or cannot be read.
std::optional<QByteArray> readAll(const QString& path);

}  // namespace DurableFile
