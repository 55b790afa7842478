#include "tables/database_connection.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>

namespace tables {
namespace {
// Dynamic SQL (IN lists of varying length) would otherwise grow the cache without bound.
constexpr int kStatementCacheLimit = 256;
std::atomic<int> g_busyTimeoutMs{DatabaseConnection::kDefaultBusyTimeoutMs};
}  // namespace

void DatabaseConnection::setBusyTimeoutForTesting(int ms) { g_busyTimeoutMs = ms; }

Session::~Session() {
  // SQLite needs its statements finalized before the handle is fully closed, so a session must be
  // destroyed while the handle is still open.
  for (const Prepared& p : std::as_const(cache_)) api_.finalize(p.stmt);
}

// The exception carries the extended code held by the connection, while the code passed in goes
// only into the text. Call this before an unrelated call on the connection replaces its error
// state.
void Session::fail(int code) {
  throw SqliteException(api_.extended_errcode(db_), QString::fromUtf8(api_.errmsg(db_)) +
                                                        QStringLiteral(" (code %1)").arg(code));
}

// The reference points into the cache and is good only until the next prepare, which may insert an
// entry or empty the cache.
Session::Prepared& Session::prepare(const QString& sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    api_.reset(it->stmt);
    // A reset keeps the old bindings, so they are cleared separately.
    api_.clear_bindings(it->stmt);
    return *it;
  }
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  const int rc = api_.prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) api_.finalize(stmt);
    fail(rc);
  }
  // A full cache is emptied at once: the 257th different text finalizes the 256 old statements and
  // is then the only entry. The new statement is not yet in the cache, so it is not finalized with
  // them.
  if (cache_.size() >= kStatementCacheLimit) {
    for (const Prepared& old : std::as_const(cache_)) api_.finalize(old.stmt);
    cache_.clear();
  }
  return *cache_.insert(sql, Prepared{stmt, nullptr});
}

void Session::bindAll(sqlite3_stmt* stmt, const std::vector<SqlValue>& args) {
  const int expected = api_.bind_parameter_count(stmt);
  // SQLite reads a parameter that was never bound as NULL, so a missing value would otherwise go
  // through unnoticed.
  if (expected != int(args.size())) {
    throw SqliteException(SQLITE_RANGE, QStringLiteral("Statement expects %1 values, %2 given")
                                            .arg(expected)
                                            .arg(args.size()));
  }
  for (int i = 0; i < int(args.size()); ++i) {
    const SqlValue& v = args[size_t(i)];
    int rc = SQLITE_OK;
    if (auto p = std::get_if<qint64>(&v)) {
      // SQLite numbers parameters from 1, so args[0] goes to parameter 1.
      rc = api_.bind_int64(stmt, i + 1, *p);
    } else if (auto d = std::get_if<double>(&v)) {
      rc = api_.bind_double(stmt, i + 1, *d);
    } else if (auto s = std::get_if<QString>(&v)) {
      const QByteArray utf8 = s->toUtf8();
      // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is gone at the end of this block,
      // before the statement is stepped.
      rc = api_.bind_text(stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    } else if (auto b = std::get_if<QByteArray>(&v)) {
      rc = api_.bind_blob(stmt, i + 1, b->constData(), int(b->size()), SQLITE_TRANSIENT);
    } else {
      rc = api_.bind_null(stmt, i + 1);
    }
    if (rc != SQLITE_OK) fail(rc);
  }
}

int Session::execute(const QString& sql, const std::vector<SqlValue>& args) {
  sqlite3_stmt* stmt = prepare(sql).stmt;
  bindAll(stmt, args);
  int rc;
  // Rows are stepped over and dropped, so a statement that returns some still runs to its end.
  while ((rc = api_.step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    api_.reset(stmt);
    fail(rc);
  }
  api_.reset(stmt);
  // SQLite keeps the count of the last INSERT, UPDATE or DELETE, so after another kind of
  // statement this number is an older one.
  return api_.changes(db_);
}

ResultSet Session::select(const QString& sql, const std::vector<SqlValue>& args) {
  Prepared& prepared = prepare(sql);
  sqlite3_stmt* stmt = prepared.stmt;
  bindAll(stmt, args);
  ResultSet rows;
  const int width = api_.column_count(stmt);
  // Names are read once per prepared statement; a schema change can alter them.
  if (!prepared.names || int(prepared.names->names.size()) != width) {
    auto names = std::make_shared<ColumnNames>();
    names->names.reserve(size_t(width));
    for (int c = 0; c < width; ++c) {
      names->names.push_back(QString::fromUtf8(api_.column_name(stmt, c)));
      names->index.insert(names->names.back(), c);
    }
    prepared.names = std::move(names);
  }
  // The rows share one set of names and hold it by shared_ptr, so a result stays usable after its
  // statement has left the cache.
  const std::shared_ptr<const ColumnNames> shared = prepared.names;
  int rc;
  while ((rc = api_.step(stmt)) == SQLITE_ROW) {
    std::vector<SqlValue> values;
    readValues(stmt, width, values);
    rows.emplace_back(shared, std::move(values));
  }
  if (rc != SQLITE_DONE) {
    api_.reset(stmt);
    fail(rc);
  }
  api_.reset(stmt);
  return rows;
}

void Session::readValues(sqlite3_stmt* stmt, int width, std::vector<SqlValue>& values) {
  values.clear();
  values.reserve(size_t(width));
  for (int c = 0; c < width; ++c) {
    switch (api_.column_type(stmt, c)) {
      case SQLITE_INTEGER: values.emplace_back(qint64(api_.column_int64(stmt, c))); break;
      case SQLITE_FLOAT: values.emplace_back(api_.column_double(stmt, c)); break;
      case SQLITE_TEXT: {
        // The text is fetched before its length because this call may convert the value, and the
        // byte count must describe the converted form. Passing the length also keeps zero
        // characters inside the text.
        auto text = reinterpret_cast<const char*>(api_.column_text(stmt, c));
        values.emplace_back(QString::fromUtf8(text, api_.column_bytes(stmt, c)));
        break;
      }
      case SQLITE_BLOB: {
        auto data = static_cast<const char*>(api_.column_blob(stmt, c));
        values.emplace_back(QByteArray(data, api_.column_bytes(stmt, c)));
        break;
      }
      default: values.emplace_back(std::monostate{});
    }
  }
}

void Session::forEachRow(const QString& sql, const std::vector<SqlValue>& args,
                         const std::function<void(const std::vector<SqlValue>&)>& row) {
  sqlite3_stmt* stmt = prepare(sql).stmt;
  bindAll(stmt, args);
  const int width = api_.column_count(stmt);
  std::vector<SqlValue> values;
  int rc;
  try {
    while ((rc = api_.step(stmt)) == SQLITE_ROW) {
      readValues(stmt, width, values);
      // The callback must copy what it wants to keep. It must not run statements on this session
      // either: the same SQL would reset the statement being stepped, and a new one may finalize
      // it when the cache is full.
      row(values);
    }
  } catch (...) {
    // A statement left in the middle of its rows would keep its read of the database open, so it
    // is reset before the exception goes on.
    api_.reset(stmt);
    throw;
  }
  if (rc != SQLITE_DONE) {
    api_.reset(stmt);
    fail(rc);
  }
  api_.reset(stmt);
}

void Session::executeScript(const QString& sql) {
  char* message = nullptr;
  const int rc = api_.exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(api_.errstr(rc));
    // SQLite allocated the message, so its own free must release it, after the text has been
    // copied.
    if (message) api_.free(message);
    throw SqliteException(api_.extended_errcode(db_), text + QStringLiteral(" (code %1)").arg(rc));
  }
}

qint64 Session::lastInsertRowId() const { return api_.last_insert_rowid(db_); }

DatabaseConnection::DatabaseConnection(PathProvider path, QObject* parent) : QObject(parent) {
  // The timeout is read here, on the constructing thread, and passed by value, so a later change
  // does not alter an open already in the queue.
  worker_.start([this, path = std::move(path), busyMs = g_busyTimeoutMs.load()] { openOnWorker(path, busyMs); });
}

DatabaseConnection::~DatabaseConnection() {
  // The worker stops first because its jobs use the session and the handle. The session goes next,
  // as its destructor finalizes statements through the handle that is closed last.
  worker_.stop();
  session_.reset();
  if (db_) api_->close_v2(db_);
}

void DatabaseConnection::openOnWorker(const PathProvider& pathProvider, int busyTimeoutMs) {
  QString error;
  const QString path = pathProvider(&error);
  if (path.isEmpty()) {
    // This runs as a job with no caller waiting, so a failure is stored in openError_, and
    // readySession throws it to whoever issues a statement.
    openError_.emplace(SQLITE_CANTOPEN, error.isEmpty() ? QStringLiteral("No database folder") : error);
    return;
  }
  api_ = SqliteLibrary::api(&error);
  if (!api_) {
    openError_.emplace(SQLITE_CANTOPEN, error);
    return;
  }
  SqliteLibrary::setTempDirectoryOnce(*api_);
  // No library mutex: only the worker ever touches this connection.
  const int rc = api_->open_v2(QFile::encodeName(path).constData(), &db_,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = db_ ? QString::fromUtf8(api_->errmsg(db_)) : QString::fromUtf8(api_->errstr(rc));
    openError_.emplace(rc, QStringLiteral("Failed to open %1: %2").arg(path, message));
    // SQLite usually gives a handle even when the open fails. The message is read from it first,
    // then it is closed and cleared so that the destructor does not close it again.
    if (db_) api_->close_v2(db_);
    db_ = nullptr;
    return;
  }
  // Another connection to the file (a tool, a checkpoint) holds its lock only briefly: wait for it.
  api_->busy_timeout(db_, busyTimeoutMs);
  session_ = std::make_unique<Session>(*api_, db_);
}

Session& DatabaseConnection::readySession() {
  if (openError_) throw SqliteException(*openError_);
  // The setup waits for the first statement because the hook is set after the constructor has
  // already queued the open.
  if (!setupDone_) {
    // A failure here (a lock held too long, a full disk) fails this statement only: the next one
    // runs the steps again, which are safe to repeat.
    try {
      // WAL keeps readers apart from the writer; FULL makes each commit durable (money records).
      session_->executeScript(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"));
      if (setup_) setup_(*session_);
      // Tables touched by the setup are forgotten, so they are not reported as changes made by the
      // job that happened to come first.
      session_->takeTouched();
      // Set last, so a throw in any step above leaves it false and the next statement tries the
      // setup again.
      setupDone_ = true;
    } catch (const SqliteException&) {
      session_->takeTouched();
      throw;
    } catch (const DatabaseException& e) {
      session_->takeTouched();
      // Other exceptions from the hook are turned into SqliteException with the general error
      // code, while one that is already a SqliteException passes on with its own code.
      throw SqliteException(SQLITE_ERROR, e.message());
    } catch (const std::exception& e) {
      session_->takeTouched();
      throw SqliteException(SQLITE_ERROR, QString::fromUtf8(e.what()));
    }
  }
  return *session_;
}

}  // namespace tables
