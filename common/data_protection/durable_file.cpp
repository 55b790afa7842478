/*
 * Writes, renames and reads whole files so that a change can survive a crash. For a durable
 * replacement a caller writes a temporary file with writeSynced(), moves it over the target with
 * replace() or tryReplace(), then calls syncFolder() on the folder. The order matters: the content
 * must be on disk before the final name points at it. writeSynced() and replace() throw Error on
 * failure, tryReplace() returns false, and syncFolder() stays silent.
 */
#include "durable_file.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace DurableFile {

// Takes wide characters on Windows and Qt's own file-name encoding elsewhere, so std::filesystem
// and QFile mean the same file.
std::filesystem::path fsPath(const QString& path) {
#ifdef _WIN32
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, int err) {
  // One arg() call fills all three places at once, so a "%3" inside a path is not taken for a
  // placeholder.
  throw Error(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))).toStdString());
}
}  // namespace

void writeSynced(const QString& path, const QByteArray& bytes, bool ownerOnly) {
#ifdef _WIN32
  (void)ownerOnly;  // the user's profile folders are private already
  // Share mode 0 keeps others from opening the file until the handle is closed.
  const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Error(QStringLiteral("cannot open %1").arg(path).toStdString());
  qsizetype done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD n = 0;
    // WriteFile counts in a 32-bit DWORD, so a round asks for at most 1 GiB: 2.5 GiB takes three
    // rounds when each is written in full.
    ok = WriteFile(h, bytes.constData() + done, DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 30)), &n,
                   nullptr) != 0;
    done += n;
  }
  ok = ok && FlushFileBuffers(h) != 0;
  CloseHandle(h);
  if (!ok) throw Error(QStringLiteral("cannot write %1").arg(path).toStdString());
#else
  const QByteArray name = QFile::encodeName(path);
  // O_TRUNC empties an existing file at once, so content that must outlive a crash needs the new
  // bytes written under another name first.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666);
  if (fd < 0) fail(QStringLiteral("cannot open"), path, errno);
  // An existing file keeps its mode on open; a protected file must not stay readable by others.
  if (ownerOnly) ::fchmod(fd, 0600);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close() may overwrite errno.
      const int err = errno;
      ::close(fd);
      fail(QStringLiteral("cannot write"), path, err);
    }
    // write() may take fewer bytes than asked, so the next round goes on from here.
    done += n;
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail(QStringLiteral("cannot flush"), path, err);
  }
  if (::close(fd) != 0) fail(QStringLiteral("cannot close"), path, errno);
#endif
}

bool tryReplace(const QString& from, const QString& to, QString* error) {
#ifdef _WIN32
  // A plain rename may sit in the cache after it returns; write-through puts it on disk first.
  if (MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (error) *error = QStringLiteral("error %1").arg(GetLastError());
  return false;
#else
  std::error_code ec;
  // On POSIX systems rename swaps the target in one step, so a reader opens either the old file or
  // the new one.
  std::filesystem::rename(fsPath(from), fsPath(to), ec);
  if (!ec) return true;
  if (error) *error = QString::fromStdString(ec.message());
  return false;
#endif
}

void replace(const QString& from, const QString& to) {
  QString why;
  if (!tryReplace(from, to, &why)) throw Error(QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, why).toStdString());
}

void syncFolder(const QString& folder) {
#ifndef _WIN32
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the caller is not told when the folder cannot be opened or flushed.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  // NTFS flushes a folder opened for writing with backup semantics; where it refuses, the
  // write-through renames have put the entries on disk already.
  const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(folder.utf16()), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(h);
  CloseHandle(h);
#endif
}

std::optional<QByteArray> readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  // A read that breaks off midway gives nothing instead of a part, whereas an empty file gives an
  // empty array.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

}  // namespace DurableFile
