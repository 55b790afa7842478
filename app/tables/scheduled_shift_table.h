#pragma once
// The planned shifts of the work schedule, and the outbox of schedule edits.
#include <QCoroTask>
#include <QDate>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "tables/database_connection.h"
#include "tables/table_layer.h"

#define QM_SCHEDULED_SHIFT_TABLE_COLUMNS(X)                                       \
  X(id, qint64, "id", col().autoIncrement())                                      \
  X(clientShiftId, QString, "client_shift_id", col().unique())                    \
  X(serverShiftId, std::optional<qint64>, "server_shift_id", col())               \
  X(staffId, std::optional<qint64>, "staff_id", col())                            \
  X(staffName, QString, "staff_name", col().defaultsText(""))                     \
  X(position, QString, "position", col().defaultsText(""))                        \
  X(localDate, QString, "local_date", col())                                      \
  X(startLocal, QString, "start_local", col())                                    \
  X(endLocal, QString, "end_local", col())                                        \
  X(startsAt, std::optional<QDateTime>, "starts_at", col())                       \
  X(endsAt, std::optional<QDateTime>, "ends_at", col())                           \
  X(tzSource, QString, "tz_source", col().defaultsText("device"))                 \
  X(breakMinutes, qint64, "break_minutes", col().defaults("0"))                   \
  X(status, QString, "status", col().defaultsText("draft"))                       \
  X(note, std::optional<QString>, "note", col())                                  \
  X(version, qint64, "version", col().defaults("0"))                              \
  X(syncStatus, QString, "sync_status", col().defaultsText("pending"))            \
  X(retryCount, qint64, "retry_count", col().defaults("0"))                       \
  X(lastError, std::optional<QString>, "last_error", col())                       \
  X(payloadJson, std::optional<QString>, "payload_json", col())                   \
  X(deletedLocally, bool, "deleted_locally", col().defaults("0"))                 \
  X(createdAt, QDateTime, "created_at", col().defaultNow())                       \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(ScheduledShiftTable, "scheduled_shift_table", QM_SCHEDULED_SHIFT_TABLE_COLUMNS)

class AppDatabase;
class ApiProvider;

// The fields of a shift that the schedule's editor gives.
struct PlannedShift {
  std::optional<qint64> staffId;  // none for an open shift
  QString staffName;
  QString position;
  QString localDate;   // "yyyy-MM-dd"
  QString startLocal;  // "HH:mm"
  QString endLocal;    // "HH:mm"; at or before the start: the next day
  qint64 breakMinutes = 0;
  std::optional<QString> note;
};

class ScheduledShiftStore {
 public:
  static constexpr int kBatchLimit = 200;
  static constexpr qint64 kRetryWaitSeconds = 20;
  using Json = nlohmann::ordered_json;

  explicit ScheduledShiftStore(AppDatabase& db) : db_(db) {}

  // The object the server receives for a shift (11 keys, fixed order).
  static Json payloadOf(const ScheduledShiftTableData& row);
  // starts_at and ends_at of a wall-clock shift in the device's zone, in UTC.
  static std::pair<std::optional<QDateTime>, std::optional<QDateTime>> deviceInstants(const QString& localDate,
                                                                                      const QString& startLocal,
                                                                                      const QString& endLocal);
  // The server's copy as a row (tz_source "server", "synced"); none without a client id or a date.
  static std::optional<ScheduledShiftTableData> rowFromServer(const Json& server);
  static bool serverMarksDeleted(const Json& server);
  // A reply body as an object: objects as they are, a text holding one decoded, else {}.
  static Json asMap(const Json& data);

  // 1: a new "draft", "pending" shift with a new client id; answers the stored row.
  QCoro::Task<ScheduledShiftTableData> insertNew(PlannedShift shift);
  // 2: rewrites the shift's fields: "draft" (or "cancelled" when it was), "pending", error cleared.
  QCoro::Task<std::optional<ScheduledShiftTableData>> rewriteEdited(QString clientShiftId, PlannedShift shift);
  // 3
  QCoro::Task<std::optional<ScheduledShiftTableData>> byClientId(QString clientShiftId);
  // 4 when the server knows the shift, else 5; answers whether a tombstone was made.
  QCoro::Task<bool> deleteShift(QString clientShiftId);
  QCoro::Task<int> makeTombstone(QString clientShiftId);
  QCoro::Task<int> removeShift(QString clientShiftId);
  // 6: ordered by local_date, start_local.
  QCoro::Task<std::vector<ScheduledShiftTableData>> between(QDate from, QDate to, bool includeTombstones = false);
  std::shared_ptr<tables::WatchedQuery<std::vector<ScheduledShiftTableData>>> watchBetween(QDate from, QDate to);
  // 6 read with the readers' filter: no tombstones nor cancelled shifts, drafts only when asked.
  QCoro::Task<std::vector<ScheduledShiftTableData>> shiftsBetween(QDate from, QDate to, bool includeDrafts = false);
  static std::vector<ScheduledShiftTableData> filtered(std::vector<ScheduledShiftTableData> rows, bool includeDrafts);
  // 7: "pending", "failed" and "conflict" rows.
  std::shared_ptr<tables::WatchedQuery<qint64>> watchUnsyncedCount();
  // 8
  QCoro::Task<std::vector<ScheduledShiftTableData>> dueEdits();
  // 9, as a claim: rows still "pending"/"failed" become "syncing"; answers them as claimed.
  QCoro::Task<std::vector<ScheduledShiftTableData>> claim(std::vector<qint64> ids);
  // 10, on rows still "syncing" with the content that was sent.
  QCoro::Task<int> markFailed(std::vector<ScheduledShiftTableData> sent, QString error, bool permanent);
  // 11-13, on rows still "syncing" with the content that was sent. A sent row the reply does not
  // mention goes to "failed" so it is retried. Throws when a list is not an array.
  QCoro::Task<void> applySaveResponse(Json reply, std::vector<ScheduledShiftTableData> sent);
  QCoro::Task<void> applyDeleteResponse(Json reply, std::vector<ScheduledShiftTableData> sent);
  // 14
  QCoro::Task<void> writeServerCopy(Json server);
  // 15 and its counterpart.
  QCoro::Task<bool> keepMine(QString clientShiftId);
  QCoro::Task<bool> takeTheirs(QString clientShiftId);
  // The pull's merge of a date window, in one transaction.
  QCoro::Task<void> mergeWindow(QDate from, QDate to, Json serverShifts);

  static int recoverInFlight(tables::Session& s, const ScheduledShiftTableTable& table);

 private:
  AppDatabase& db_;
};

struct SchedulePushResult {
  int saves = 0;    // rows posted in the save request
  int deletes = 0;  // rows posted in the delete request
  int requests = 0;
  bool operator==(const SchedulePushResult&) const = default;
};

// One run of the schedule outbox: the due saves as {"shifts": [...]}, then the due tombstones
// as {"client_shift_ids": [...]}. A save request failing other than by 400/403 leaves the
// deletes for a later run. Never throws; the caller keeps runs from overlapping.
QCoro::Task<SchedulePushResult> pushScheduleMutations(AppDatabase& db, ApiProvider& api, QString saveUrl,
                                                      QString deleteUrl);
