#pragma once
// The time clock's punches: the local record and the outbox the sync engine pushes from.
#include <QCoroTask>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "tables/database_connection.h"
#include "tables/table_layer.h"

#define QM_TIME_PUNCH_TABLE_COLUMNS(X)                                           \
  X(id, qint64, "id", col().autoIncrement())                                     \
  X(clientPunchId, QString, "client_punch_id", col().unique())                   \
  X(staffId, qint64, "staff_id", col())                                          \
  X(staffName, QString, "staff_name", col())                                     \
  X(type, QString, "type", col())                                                \
  X(breakPaid, bool, "break_paid", col().defaults("0"))                          \
  X(punchedAt, QDateTime, "punched_at", col())                                   \
  X(deviceAt, QDateTime, "device_at", col())                                     \
  X(clockSkewSeconds, qint64, "clock_skew_seconds", col().defaults("0"))         \
  X(skewStale, bool, "skew_stale", col().defaults("0"))                          \
  X(deviceId, QString, "device_id", col().defaultsText(""))                      \
  X(source, QString, "source", col().defaultsText("staff"))                      \
  X(adjustsPunchId, std::optional<QString>, "adjusts_punch_id", col())           \
  X(reason, std::optional<QString>, "reason", col())                             \
  X(actorStaffId, std::optional<qint64>, "actor_staff_id", col())                \
  X(note, std::optional<QString>, "note", col())                                 \
  X(syncStatus, QString, "sync_status", col().defaultsText("pending"))           \
  X(retryCount, qint64, "retry_count", col().defaults("0"))                      \
  X(lastError, std::optional<QString>, "last_error", col())                      \
  X(serverPunchId, std::optional<qint64>, "server_punch_id", col())              \
  X(payloadJson, std::optional<QString>, "payload_json", col())                  \
  X(createdAt, QDateTime, "created_at", col().defaultNow())                      \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(TimePunchTable, "time_punch_table", QM_TIME_PUNCH_TABLE_COLUMNS)

class AppDatabase;
class ApiProvider;

// The statements the time clock and the sync engine run on the punches.
class TimePunchStore {
 public:
  static constexpr int kBatchLimit = 200;
  static constexpr qint64 kRetryWaitSeconds = 20;

  explicit TimePunchStore(AppDatabase& db) : db_(db) {}

  // The punch as the server receives it; "punched_at" keeps the fraction of a second of
  // `punchedAtExact` (the column keeps whole seconds).
  static nlohmann::ordered_json payloadOf(const TimePunchTableCompanion& punch, const QDateTime& punchedAtExact);
  // ISO 8601 in UTC with a trailing Z: milliseconds, and microseconds when there are any.
  static QString isoUtc(const QDateTime& at, int extraMicros = 0);

  // Inserts a punch (the insertion form: the required columns are checked first); answers its id.
  QCoro::Task<qint64> insertPunch(const TimePunchTableCompanion& punch);
  QCoro::Task<std::vector<TimePunchTableData>> allPunches();
  QCoro::Task<std::vector<TimePunchTableData>> memberPunches(qint64 staffId);
  // Punches from a day before `start` up to (not including) `end`.
  QCoro::Task<std::vector<TimePunchTableData>> punchesOfPeriod(const QDateTime& start, const QDateTime& end);
  std::shared_ptr<tables::WatchedQuery<std::vector<TimePunchTableData>>> watchPunches();
  std::shared_ptr<tables::WatchedQuery<qint64>> watchUnsyncedCount();

  // The 200 oldest "pending"/"failed" rows by punched_at, less failed rows tried under 20 s ago.
  QCoro::Task<std::vector<TimePunchTableData>> duePunches();
  // The due rows, each claimed ("pending"/"failed" -> "syncing") in the same transaction; only
  // rows whose claim changed a row are returned, so no two pushes can send the same row.
  QCoro::Task<std::vector<TimePunchTableData>> claimDuePunches();
  QCoro::Task<int> markInFlight(const std::vector<qint64>& ids);
  // Only rows still "syncing" take an outcome.
  QCoro::Task<int> markSynced(const std::vector<qint64>& ids);
  QCoro::Task<int> markFailed(const std::vector<TimePunchTableData>& rows, const QString& error, bool permanent);
  QCoro::Task<std::vector<TimePunchTableData>> rowsInFlight();

  // Rows left "syncing" by a stopped program go back to "pending" (the server de-duplicates by
  // the client punch id). Runs on the worker when the database opens.
  static int recoverInFlight(tables::Session& s, const TimePunchTableTable& table);

 private:
  AppDatabase& db_;
};

// What one push run did.
struct PunchPushResult {
  int sent = 0;      // rows posted (a 400 batch counts each row once)
  int synced = 0;
  int failed = 0;
  int rejected = 0;
  int requests = 0;
  bool operator==(const PunchPushResult&) const = default;
};

// One run of the punch outbox: the claimed due rows go as one {"punches": [...]} request to
// `url`. 200 syncs the batch; a 400 resends the rows one by one so only a refused row is
// "rejected"; any other status (401 and 403 included) or a transport failure leaves the batch
// "failed" for a later run. An empty `url` touches nothing. Never throws; the caller keeps
// runs from overlapping.
QCoro::Task<PunchPushResult> pushDuePunches(AppDatabase& db, ApiProvider& api, QString url);
