/*
 * Loads SQLite at run time and hands out a table of its entry points. The first call to api tries
 * the candidate libraries in order and keeps the first one that has every required symbol; later
 * calls reuse that outcome, success or failure. The loader's state is shared by the process and
 * guarded by one mutex. setTempDirectoryOnce works on a table already obtained this way and points
 * SQLite at the system's temporary directory.
 */
#include "tables/sqlite_library.h"

#include <QCoreApplication>
#include <QDir>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tables {
namespace {

std::mutex g_mutex;
// Set before the attempt and kept after a failure too, so a failed load is not repeated; callers
// get the stored g_error again.
bool g_tried = false;
bool g_available = false;
SqliteApi g_api;  // filled once; sessions keep pointing at it
QString g_error;
QStringList g_candidates;
// Tells a list that was set but is empty from one never set: the former tries nothing and fails
// with "no candidates", the latter falls back to the defaults.
bool g_candidatesSet = false;

#ifdef _WIN32
using Handle = HMODULE;
Handle openLibrary(const QString& path, QString* why) {
  Handle h = LoadLibraryW(reinterpret_cast<LPCWSTR>(path.utf16()));
  if (!h) *why = QStringLiteral("error %1").arg(GetLastError());
  return h;
}
void* symbol(Handle h, const char* name) { return reinterpret_cast<void*>(GetProcAddress(h, name)); }
void closeLibrary(Handle h) { FreeLibrary(h); }
#else
using Handle = void*;
Handle openLibrary(const QString& path, QString* why) {
  // RTLD_NOW makes unresolved references fail here, where the reason can be reported, instead of
  // at a later call. RTLD_LOCAL keeps these symbols from serving libraries loaded afterwards.
  Handle h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!h) *why = QString::fromLocal8Bit(dlerror());
  return h;
}
void* symbol(Handle h, const char* name) { return dlsym(h, name); }
void closeLibrary(Handle h) { dlclose(h); }
#endif

// Stores the address under the slot's own pointer type and, when it is null, notes the name for
// the error text.
template <typename F>
bool resolve(Handle h, const char* name, F& slot, QStringList& missing) {
  slot = reinterpret_cast<F>(symbol(h, name));
  if (!slot) missing << QString::fromLatin1(name);
  return slot != nullptr;
}

// The single results are ignored on purpose of the list: going through all names lets the error
// show everything that is absent, not just the first.
bool resolveAll(Handle h, SqliteApi& a, QStringList& missing) {
  resolve(h, "sqlite3_open_v2", a.open_v2, missing);
  resolve(h, "sqlite3_close_v2", a.close_v2, missing);
  resolve(h, "sqlite3_prepare_v2", a.prepare_v2, missing);
  resolve(h, "sqlite3_bind_int64", a.bind_int64, missing);
  resolve(h, "sqlite3_bind_double", a.bind_double, missing);
  resolve(h, "sqlite3_bind_text", a.bind_text, missing);
  resolve(h, "sqlite3_bind_blob", a.bind_blob, missing);
  resolve(h, "sqlite3_bind_null", a.bind_null, missing);
  resolve(h, "sqlite3_bind_parameter_count", a.bind_parameter_count, missing);
  resolve(h, "sqlite3_step", a.step, missing);
  resolve(h, "sqlite3_reset", a.reset, missing);
  resolve(h, "sqlite3_clear_bindings", a.clear_bindings, missing);
  resolve(h, "sqlite3_finalize", a.finalize, missing);
  resolve(h, "sqlite3_column_count", a.column_count, missing);
  resolve(h, "sqlite3_column_name", a.column_name, missing);
  resolve(h, "sqlite3_column_type", a.column_type, missing);
  resolve(h, "sqlite3_column_int64", a.column_int64, missing);
  resolve(h, "sqlite3_column_double", a.column_double, missing);
  resolve(h, "sqlite3_column_text", a.column_text, missing);
  resolve(h, "sqlite3_column_blob", a.column_blob, missing);
  resolve(h, "sqlite3_column_bytes", a.column_bytes, missing);
  resolve(h, "sqlite3_exec", a.exec, missing);
  resolve(h, "sqlite3_busy_timeout", a.busy_timeout, missing);
  resolve(h, "sqlite3_changes", a.changes, missing);
  resolve(h, "sqlite3_last_insert_rowid", a.last_insert_rowid, missing);
  resolve(h, "sqlite3_extended_errcode", a.extended_errcode, missing);
  resolve(h, "sqlite3_errmsg", a.errmsg, missing);
  resolve(h, "sqlite3_errstr", a.errstr, missing);
  resolve(h, "sqlite3_create_function_v2", a.create_function_v2, missing);
  resolve(h, "sqlite3_update_hook", a.update_hook, missing);
  resolve(h, "sqlite3_commit_hook", a.commit_hook, missing);
  resolve(h, "sqlite3_rollback_hook", a.rollback_hook, missing);
  resolve(h, "sqlite3_mprintf", a.mprintf, missing);
  resolve(h, "sqlite3_free", a.free, missing);
  // This symbol is a variable, not a function, so the slot holds the variable's address and is
  // dereferenced to read or set it.
  resolve(h, "sqlite3_temp_directory", a.temp_directory, missing);
  return missing.isEmpty();
}

}  // namespace

QStringList SqliteLibrary::defaultCandidates() {
  // applicationDirPath needs an application object; before one exists the current directory stands
  // in. The second candidate is a bare name, which leaves the search to the system's loader.
  const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                   : QDir::currentPath();
#ifdef _WIN32
  return {dir + QStringLiteral("/sqlite3.dll"), QStringLiteral("winsqlite3.dll")};
#else
  return {dir + QStringLiteral("/libsqlite3.so"), QStringLiteral("libsqlite3.so.0")};
#endif
}

void SqliteLibrary::setCandidatesForTesting(const QStringList& paths) {
  std::lock_guard lock(g_mutex);
  g_candidates = paths;
  g_candidatesSet = true;
  g_tried = false;  // the next open loads again from these
}

const SqliteApi* SqliteLibrary::api(QString* error) {
  std::lock_guard lock(g_mutex);
  if (!g_tried) {
    g_tried = true;
    const QStringList candidates = g_candidatesSet ? g_candidates : defaultCandidates();
    QStringList reasons;
    g_available = false;
    for (const QString& path : candidates) {
      QString why;
      Handle h = openLibrary(path, &why);
      if (!h) {
        reasons << QStringLiteral("%1: %2").arg(path, why);
        continue;
      }
      // Filled locally first, so a library lacking some symbols never leaves a half-filled table
      // in g_api.
      SqliteApi api;
      QStringList missing;
      if (resolveAll(h, api, missing)) {
        g_api = api;  // the library stays loaded for the run
        g_available = true;
        g_error.clear();
        break;
      }
      reasons << QStringLiteral("%1: missing %2").arg(path, missing.join(QStringLiteral(", ")));
      // Only a rejected library is closed. Closing the accepted one would leave the pointers in
      // g_api dangling.
      closeLibrary(h);
    }
    if (!g_available) {
      g_error = QStringLiteral("Failed to load the SQLite library (%1)")
                    .arg(reasons.isEmpty() ? QStringLiteral("no candidates") : reasons.join(QStringLiteral("; ")));
    }
  }
  if (!g_available) {
    // The error text is optional, and on success the caller's string is left untouched.
    if (error) *error = g_error;
    return nullptr;
  }
  return &g_api;
}

void SqliteLibrary::setTempDirectoryOnce(const SqliteApi& api) {
  static std::once_flag once;
  // Runs once per process, whichever table is passed; later calls change nothing.
  std::call_once(once, [&api] {
    const QByteArray dir = QFile::encodeName(QDir::toNativeSeparators(QDir::tempPath()));
    // The library frees the previous value itself only through sqlite3_free.
    char* copy = api.mprintf("%s", dir.constData());
    // The copy comes from SQLite's own allocator because SQLite may free this variable itself. The
    // new value is stored before the old one is released, so the variable does not point at freed
    // memory in between.
    char* old = *api.temp_directory;
    *api.temp_directory = copy;
    if (old) api.free(old);
  });
}

}  // namespace tables
