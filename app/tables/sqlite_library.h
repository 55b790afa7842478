#pragma once
// Run-time loader of the SQLite library. <sqlite3.h> is used for types and constants only;
// the program never links against SQLite.
#include <sqlite3.h>

#include <QString>
#include <QStringList>

namespace tables {

struct SqliteApi {
  int (*open_v2)(const char*, sqlite3**, int, const char*) = nullptr;
  int (*close_v2)(sqlite3*) = nullptr;
  int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**) = nullptr;
  int (*bind_int64)(sqlite3_stmt*, int, sqlite3_int64) = nullptr;
  int (*bind_double)(sqlite3_stmt*, int, double) = nullptr;
  int (*bind_text)(sqlite3_stmt*, int, const char*, int, void (*)(void*)) = nullptr;
  int (*bind_blob)(sqlite3_stmt*, int, const void*, int, void (*)(void*)) = nullptr;
  int (*bind_null)(sqlite3_stmt*, int) = nullptr;
  int (*bind_parameter_count)(sqlite3_stmt*) = nullptr;
  int (*step)(sqlite3_stmt*) = nullptr;
  int (*reset)(sqlite3_stmt*) = nullptr;
  int (*clear_bindings)(sqlite3_stmt*) = nullptr;
  int (*finalize)(sqlite3_stmt*) = nullptr;
  int (*column_count)(sqlite3_stmt*) = nullptr;
  const char* (*column_name)(sqlite3_stmt*, int) = nullptr;
  int (*column_type)(sqlite3_stmt*, int) = nullptr;
  sqlite3_int64 (*column_int64)(sqlite3_stmt*, int) = nullptr;
  double (*column_double)(sqlite3_stmt*, int) = nullptr;
  const unsigned char* (*column_text)(sqlite3_stmt*, int) = nullptr;
  const void* (*column_blob)(sqlite3_stmt*, int) = nullptr;
  int (*column_bytes)(sqlite3_stmt*, int) = nullptr;
  int (*exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**) = nullptr;
  int (*busy_timeout)(sqlite3*, int) = nullptr;
  int (*changes)(sqlite3*) = nullptr;
  sqlite3_int64 (*last_insert_rowid)(sqlite3*) = nullptr;
  int (*extended_errcode)(sqlite3*) = nullptr;
  const char* (*errmsg)(sqlite3*) = nullptr;
  const char* (*errstr)(int) = nullptr;
  int (*create_function_v2)(sqlite3*, const char*, int, int, void*,
                            void (*)(sqlite3_context*, int, sqlite3_value**),
                            void (*)(sqlite3_context*, int, sqlite3_value**),
                            void (*)(sqlite3_context*), void (*)(void*)) = nullptr;
  void* (*update_hook)(sqlite3*, void (*)(void*, int, const char*, const char*, sqlite3_int64),
                       void*) = nullptr;
  void* (*commit_hook)(sqlite3*, int (*)(void*), void*) = nullptr;
  void* (*rollback_hook)(sqlite3*, void (*)(void*), void*) = nullptr;
  char* (*mprintf)(const char*, ...) = nullptr;
  void (*free)(void*) = nullptr;
  char** temp_directory = nullptr;  // the library's global sqlite3_temp_directory
};

class SqliteLibrary {
 public:
  // The API of the first library that loads, or nullptr with `error` set. Loaded once per
  // process; a failure is final for the run too.
  static const SqliteApi* api(QString* error = nullptr);

  // Candidates in the order tried: beside the program first, then the system's copy.
  static QStringList defaultCandidates();

  // Replaces the candidates; the next open loads from them (tests: a missing library).
  static void setCandidatesForTesting(const QStringList& paths);

  // Sets the library's temporary directory to the platform's temporary folder; only the
  // first call of the process does anything.
  static void setTempDirectoryOnce(const SqliteApi& api);
};

}  // namespace tables
