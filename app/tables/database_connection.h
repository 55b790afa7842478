#pragma once
// One SQLite connection on one background worker. Jobs run one at a time in arrival order;
// callers co_await their results on the event loop. Writes made through the table layer
// report the tables they touched, and watched queries re-run when those change.
#include <QCoroTask>
#include <coroutine>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "core/move_only_awaiter.h"
#include "core/serial_worker.h"
#include "tables/sql_value.h"
#include "tables/sqlite_library.h"

namespace tables {

// The worker-side view of the connection. Only ever used on the worker thread.
class Session {
 public:
  Session(const SqliteApi& api, sqlite3* db) : api_(api), db_(db) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one statement with bound values; answers the number of changed rows.
  int execute(const QString& sql, const std::vector<SqlValue>& args = {});
  // Runs one statement and collects its rows.
  ResultSet select(const QString& sql, const std::vector<SqlValue>& args = {});
  // Runs one statement and hands each row's values to `row` (one buffer, reused).
  void forEachRow(const QString& sql, const std::vector<SqlValue>& args,
                  const std::function<void(const std::vector<SqlValue>&)>& row);
  // Runs SQL text without parameters (pragmas, several statements).
  void executeScript(const QString& sql);
  qint64 lastInsertRowId() const;

  // Writes of the table layer name their table here; watchers hear of it once the job ends
  // (after the commit when inside a transaction).
  void markTouched(const QString& table) { touched_.insert(table); }
  QSet<QString> takeTouched() { return std::exchange(touched_, {}); }

  // Runs `body` as one unit: the outermost level between BEGIN IMMEDIATE and COMMIT (the write
  // lock is taken up front, so a read-then-write body never meets another writer's commit), an
  // inner level inside a savepoint. A throw undoes that level only and forgets its touched tables.
  template <typename F>
  auto transaction(F&& body) -> decltype(body()) {
    const bool outermost = depth_ == 0;
    const QString savepoint = QStringLiteral("qm_level_%1").arg(depth_);
    const QSet<QString> before = touched_;
    executeScript(outermost ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT ") + savepoint);
    ++depth_;
    bool open = true;
    const auto finish = [&] {
      --depth_;
      open = false;
      executeScript(outermost ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + savepoint);
    };
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        finish();
      } else {
        auto result = body();
        finish();
        return result;
      }
    } catch (...) {
      if (open) --depth_;
      try {
        if (outermost) {
          executeScript(QStringLiteral("ROLLBACK"));
        } else {
          // ROLLBACK TO keeps the savepoint open; RELEASE ends it with nothing left to keep.
          executeScript(QStringLiteral("ROLLBACK TO ") + savepoint + QStringLiteral("; RELEASE ") + savepoint);
        }
      } catch (...) {
      }
      touched_ = before;
      throw;
    }
  }
  int transactionDepth() const { return depth_; }

  const SqliteApi& api() const { return api_; }
  sqlite3* handle() const { return db_; }

 private:
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::shared_ptr<const ColumnNames> names;  // filled by the first select
  };
  Prepared& prepare(const QString& sql);
  void bindAll(sqlite3_stmt* stmt, const std::vector<SqlValue>& args);
  [[noreturn]] void fail(int code);
  void readValues(sqlite3_stmt* stmt, int width, std::vector<SqlValue>& values);

  const SqliteApi& api_;
  sqlite3* db_;
  QHash<QString, Prepared> cache_;
  QSet<QString> touched_;
  int depth_ = 0;
};

class DatabaseConnection : public QObject {
  Q_OBJECT
 public:
  // Resolves the database file path on the worker; an empty result with `error` set fails the open.
  using PathProvider = std::function<QString(QString* error)>;
  // Runs on the worker once the file is open, before the first statement (migrations).
  using SetupHook = std::function<void(Session&)>;

  // Usable at once: the open is the first job of the worker.
  explicit DatabaseConnection(PathProvider path, QObject* parent = nullptr);
  ~DatabaseConnection() override;

  // Set before the first statement is issued.
  void setSetupHook(SetupHook hook) { setup_ = std::move(hook); }

  // How long a statement waits for another connection's lock before it fails with "database is
  // locked". Applies to connections opened afterwards.
  static constexpr int kDefaultBusyTimeoutMs = 10'000;
  static void setBusyTimeoutForTesting(int ms);

  // Runs `job` on the worker; the result (or the job's exception) comes back on the event loop.
  template <typename R>
  QCoro::Task<R> run(std::function<R(Session&)> job) {
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    struct Outcome {
      std::optional<Stored> value;
      std::exception_ptr error;
      QSet<QString> touched;
    };
    Outcome out;
    // a named awaiter: GCC 12 mishandles temporaries inside co_await
    OnWorker onWorker{this, [this, &job, &out] {
                        try {
                          Session& s = readySession();
                          try {
                            if constexpr (std::is_void_v<R>) {
                              job(s);
                              out.value.emplace();
                            } else {
                              out.value.emplace(job(s));
                            }
                            out.touched = s.takeTouched();
                          } catch (...) {
                            s.takeTouched();
                            throw;
                          }
                        } catch (...) {
                          out.error = std::current_exception();
                        }
                      }};
    co_await std::move(onWorker);
    if (!out.touched.isEmpty()) Q_EMIT tablesChanged(out.touched);
    if (out.error) std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*out.value);
  }

 Q_SIGNALS:
  void tablesChanged(const QSet<QString>& tables);

 private:
  // Suspends the coroutine, runs `work` on the worker (in arrival order), and resumes the
  // coroutine on the event loop of this object's thread.
  struct OnWorker {
    DatabaseConnection* connection;
    std::function<void()> work;
    MoveOnlyAwaiter moveOnly{};
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      connection->worker_.start([c = connection, work = std::move(work), handle] {
        work();
        QMetaObject::invokeMethod(c, [handle] { handle.resume(); }, Qt::QueuedConnection);
      });
    }
    void await_resume() const noexcept {}
  };

  Session& readySession();  // worker only: throws the open's failure
  void openOnWorker(const PathProvider& path, int busyTimeoutMs);

  SerialWorker worker_;
  SetupHook setup_;
  std::unique_ptr<Session> session_;
  sqlite3* db_ = nullptr;
  const SqliteApi* api_ = nullptr;
  std::optional<SqliteException> openError_;  // final: no library, no folder, no file
  bool setupDone_ = false;  // the pragmas and schema steps ran to their end
};

// The base of watched queries: `updated` after every fresh result, `failed` when a run fails.
class WatchNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void updated();
  void failed(const QString& message);
};

// A query that runs now and again after every layer write that touches one of its tables.
template <typename T>
class WatchedQuery : public WatchNotifier {
 public:
  WatchedQuery(DatabaseConnection* connection, QSet<QString> tables, std::function<T(Session&)> job)
      : connection_(connection), tables_(std::move(tables)), job_(std::move(job)) {
    QObject::connect(connection, &DatabaseConnection::tablesChanged, this,
                     [this](const QSet<QString>& changed) {
                       if (changed.intersects(tables_)) rerun();
                     });
    rerun();
  }

  // The latest result; empty until the first run has finished.
  const std::optional<T>& latest() const { return latest_; }
  int runs() const { return runs_; }

 private:
  void rerun() {
    if (running_) {
      dirty_ = true;
      return;
    }
    running_ = true;
    start();
  }

  QCoro::Task<> start() {
    QPointer<WatchedQuery> guard(this);
    do {
      dirty_ = false;
      std::optional<T> result;
      QString error;
      try {
        result = co_await connection_->run<T>(job_);
      } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
      }
      if (!guard) co_return;
      if (result) {
        latest_ = std::move(result);
        ++runs_;
        Q_EMIT updated();
      } else {
        Q_EMIT failed(error);
      }
      if (!guard) co_return;
    } while (dirty_);
    running_ = false;
  }

  DatabaseConnection* connection_;
  QSet<QString> tables_;
  std::function<T(Session&)> job_;
  std::optional<T> latest_;
  bool running_ = false;
  bool dirty_ = false;
  int runs_ = 0;
};

}  // namespace tables
