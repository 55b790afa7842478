/*
 * Stores time clock punches in a local table and sends the waiting ones to a server.
 * pushDuePunches drives a run: it claims due rows, turns each stored payload into JSON, posts them
 * together and writes the outcome back through TimePunchStore. The syncStatus column is the shared
 * state: a claim moves a row to "syncing", and the run then aims to settle it as synced, failed or
 * rejected, or to release it. The claim must come first, because outcomes apply only to rows still
 * "syncing". The other queries read punches for display and counting and take no part in a run.
 */
#include "tables/time_punch_table.h"

#include "core/clock.h"
#include "services/api_provider.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"
#include "tables/outbox.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

QDateTime punchNowUtc() { return Clock::instance().now().toUTC(); }

// Only failed rows have to wait, measured from updatedAt in milliseconds: a row that failed 19,999
// ms ago is skipped, one that failed 20,000 ms ago is due. Every other status passes at once, so
// callers must filter by status first.
bool isDue(const TimePunchTableData& row, const QDateTime& now) {
  if (row.syncStatus != outbox::failed) return true;
  return now.toMSecsSinceEpoch() - row.updatedAt.toMSecsSinceEpoch() >= TimePunchStore::kRetryWaitSeconds * 1000;
}

std::vector<qint64> idsOf(const std::vector<TimePunchTableData>& rows) {
  std::vector<qint64> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

// As the order outbox keeps a failed send's error.
QString punchFailureText(const std::exception& e) { return QStringLiteral("Exception: ") + messageOf(e); }

// The row as the server receives it; nullopt when its stored payload is not a JSON object.
std::optional<Json> bodyOf(const TimePunchTableData& row) {
  // A missing or blank payload is not an error: the row is sent with its client punch id alone.
  // Only text that is present but does not parse to an object yields nullopt.
  if (!row.payloadJson || row.payloadJson->trimmed().isEmpty()) {
    return Json{{"client_punch_id", row.clientPunchId.toStdString()}};
  }
  Json decoded = outside_json::tryParse(row.payloadJson->toStdString());
  if (decoded.is_discarded() || !decoded.is_object()) return std::nullopt;
  return decoded;
}

}  // namespace

QString TimePunchStore::isoUtc(const QDateTime& at, int extraMicros) {
  const QDateTime utc = at.toUTC();
  QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  // Zero padding keeps the digits in place: .123 with 45 extra micros becomes ".123045Z", where
  // unpadded text would read as .12345. Values of 1000 or more keep only their last three digits,
  // and zero adds nothing.
  if (extraMicros > 0) text += QStringLiteral("%1").arg(extraMicros % 1000, 3, 10, QLatin1Char('0'));
  return text + QLatin1Char('Z');
}

Json TimePunchStore::payloadOf(const TimePunchTableCompanion& p, const QDateTime& punchedAtExact) {
  Json out = Json::object();
  // The client punch id, staff id, staff name and type are read without a presence check, so the
  // caller must have set them. The optional fields below fall back to the same defaults the table
  // columns declare.
  out["client_punch_id"] = p.clientPunchId.value().toStdString();
  out["employee_id"] = p.staffId.value();
  out["employee_name"] = p.staffName.value().toStdString();
  out["type"] = p.type.value().toStdString();
  out["break_paid"] = p.breakPaid.present() ? p.breakPaid.value() : false;
  out["punched_at"] = isoUtc(punchedAtExact).toStdString();
  out["clock_skew_seconds"] = p.clockSkewSeconds.present() ? p.clockSkewSeconds.value() : 0;
  out["device_id"] = (p.deviceId.present() ? p.deviceId.value() : QString()).toStdString();
  out["source"] = (p.source.present() ? p.source.value() : QStringLiteral("staff")).toStdString();
  // Two tests are needed because a companion field can be unset, or set to null. In both cases the
  // key is left out of the JSON rather than sent as null.
  if (p.adjustsPunchId.present() && p.adjustsPunchId.value()) out["adjusts_punch_id"] = p.adjustsPunchId.value()->toStdString();
  if (p.reason.present() && p.reason.value()) out["reason"] = p.reason.value()->toStdString();
  if (p.actorStaffId.present() && p.actorStaffId.value()) out["actor_employee_id"] = *p.actorStaffId.value();
  return out;
}

QCoro::Task<qint64> TimePunchStore::insertPunch(const TimePunchTableCompanion& punch) {
  return db_.into(db_.timePunchTable).insert(TimePunchTableCompanion::insert(punch));
}

QCoro::Task<std::vector<TimePunchTableData>> TimePunchStore::allPunches() {
  const auto& t = db_.timePunchTable;
  // Creation time and then id break ties, so punches with the same punchedAt come back in a stable
  // order.
  return db_.select(t).orderBy({t.punchedAt.asc(), t.createdAt.asc(), t.id.asc()}).get();
}

QCoro::Task<std::vector<TimePunchTableData>> TimePunchStore::memberPunches(qint64 staffId) {
  const auto& t = db_.timePunchTable;
  return db_.select(t).where(t.staffId.equals(staffId)).orderBy({t.punchedAt.asc(), t.createdAt.asc(), t.id.asc()}).get();
}

QCoro::Task<std::vector<TimePunchTableData>> TimePunchStore::punchesOfPeriod(const QDateTime& start, const QDateTime& end) {
  const auto& t = db_.timePunchTable;
  return db_.select(t)
      .where(t.punchedAt.isBiggerOrEqualTo(start.toUTC().addSecs(-86400)) && t.punchedAt.isSmallerThan(end.toUTC()))
      .orderBy({t.punchedAt.asc(), t.createdAt.asc(), t.id.asc()})
      .get();
}

std::shared_ptr<tables::WatchedQuery<std::vector<TimePunchTableData>>> TimePunchStore::watchPunches() {
  return db_.select(db_.timePunchTable).watch();
}

std::shared_ptr<tables::WatchedQuery<qint64>> TimePunchStore::watchUnsyncedCount() {
  const auto& t = db_.timePunchTable;
  // Rows being sent are not counted, so the number drops as soon as a batch is claimed and rises
  // again if the batch fails. Rejected rows are not counted either.
  return db_.select(t).where(t.syncStatus.isIn(std::vector<QString>{outbox::pending, outbox::failed})).watchCount();
}

QCoro::Task<std::vector<TimePunchTableData>> TimePunchStore::duePunches() {
  const auto& t = db_.timePunchTable;
  const std::vector<QString> waiting{outbox::pending, outbox::failed};
  auto query = db_.select(t);
  // The limit applies before the retry wait is tested, so fewer rows can come back: 200 read with
  // 30 still waiting gives 170.
  query.where(t.syncStatus.isIn(waiting)).orderBy({t.punchedAt.asc(), t.id.asc()}).limit(kBatchLimit);
  auto task = query.get();
  const auto rows = co_await std::move(task);
  const QDateTime now = punchNowUtc();
  std::vector<TimePunchTableData> due;
  for (const auto& r : rows) {
    if (isDue(r, now)) due.push_back(r);
  }
  co_return due;
}

QCoro::Task<std::vector<TimePunchTableData>> TimePunchStore::claimDuePunches() {
  const auto t = db_.timePunchTable;
  auto select = db_.select(t);
  select.where(t.syncStatus.isIn(outbox::dueStatuses()))
      .orderBy({t.punchedAt.asc(), t.id.asc()})
      .limit(kBatchLimit);
  const QDateTime now = punchNowUtc();
  const outbox::Rows<TimePunchTableTable> steps(&db_, t);
  // This function is not a coroutine, so its locals are gone once the task is returned. Capturing
  // by value keeps the lambda valid whenever it runs.
  return db_.transaction<std::vector<TimePunchTableData>>([select, steps, now](tables::Session& s) {
    std::vector<qint64> due;
    for (const auto& row : select.get(s)) {
      if (isDue(row, now)) due.push_back(row.id);
    }
    return steps.claim(s, due);
  });
}

QCoro::Task<int> TimePunchStore::markInFlight(const std::vector<qint64>& ids) {
  const auto& t = db_.timePunchTable;
  // Matches by id alone and does not look at the current status, unlike the claim above.
  return db_.update(t).where(t.id.isIn(ids)).write(TimePunchTableCompanion{.syncStatus = outbox::syncing});
}

QCoro::Task<int> TimePunchStore::markSynced(const std::vector<qint64>& ids) {
  const outbox::Rows<TimePunchTableTable> steps(&db_, db_.timePunchTable);
  // The empty optional writes null over an earlier error, whereas leaving the field out would keep
  // the old text.
  const TimePunchTableCompanion accepted{.syncStatus = outbox::synced, .lastError = std::optional<QString>(), .updatedAt = punchNowUtc()};
  return db_.transaction<int>([steps, ids, accepted](tables::Session& s) {
    int changed = 0;
    // A row that is no longer "syncing" is left alone and not counted, so the total can be lower
    // than the number of ids.
    for (qint64 id : ids) changed += steps.apply(s, id, accepted) ? 1 : 0;
    return changed;
  });
}

QCoro::Task<int> TimePunchStore::markFailed(const std::vector<TimePunchTableData>& rows, const QString& error,
                                            bool permanent) {
  const outbox::Rows<TimePunchTableTable> steps(&db_, db_.timePunchTable);
  // A permanent failure becomes "rejected", a status that duePunches does not select.
  return steps.fail(rows, permanent ? outbox::rejected : outbox::failed, permanent ? QStringLiteral("rejected: ") + error : error,
                    punchNowUtc());
}

QCoro::Task<std::vector<TimePunchTableData>> TimePunchStore::rowsInFlight() {
  const auto& t = db_.timePunchTable;
  return db_.select(t).where(t.syncStatus.equals(outbox::syncing)).get();
}

int TimePunchStore::recoverInFlight(tables::Session& s, const TimePunchTableTable& table) {
  return outbox::recoverInterrupted(s, table.actualTableName());
}

// The url is taken by value so that it survives each suspension. The database and the API provider
// are held by reference and must outlive the run.
QCoro::Task<PunchPushResult> pushDuePunches(AppDatabase& db, ApiProvider& api, QString url) {
  PunchPushResult result;
  if (url.isEmpty()) co_return result;
  const outbox::RunTicket ticket;
  // Checked before the claim, so a run that is already over leaves every row untouched.
  if (!ticket.live()) co_return result;
  TimePunchStore store(db);
  std::vector<TimePunchTableData> claimed;
  try {
    claimed = co_await store.claimDuePunches();
  } catch (const std::exception& e) {
    dd(QStringLiteral("SyncEngine.flushTimePunches error: ") + punchFailureText(e));
    co_return result;
  }
  if (claimed.empty()) co_return result;

  // A row whose stored payload is unreadable would fail every batch it is in: it is refused alone.
  std::vector<TimePunchTableData> batch;
  std::vector<TimePunchTableData> unreadable;
  Json punches = Json::array();
  for (const auto& row : claimed) {
    auto body = bodyOf(row);
    if (!body) {
      unreadable.push_back(row);
      continue;
    }
    // Both lists grow together, so punches[i] is always the body of batch[i]. The one-by-one
    // resend relies on this.
    punches.push_back(std::move(*body));
    batch.push_back(row);
  }
  // Holds the posted rows whose outcome is not yet written. Whatever remains here when something
  // throws is marked failed at the end.
  std::vector<TimePunchTableData> unsettled = batch;
  std::optional<QString> failure;
  try {
    if (!unreadable.empty()) {
      result.rejected += co_await store.markFailed(unreadable, QStringLiteral("payload is not a JSON object"), true);
      dd(QStringLiteral("%1 time punches REJECTED: payload is not a JSON object").arg(unreadable.size()));
    }
    if (batch.empty()) co_return result;
    // Set once and not raised by single resends, while requests counts every post: three rows
    // refused as a batch give sent 3 and requests 4.
    result.sent = int(batch.size());
    ++result.requests;
    Json body = Json::object();
    body["punches"] = punches;
    auto request = outbox::post(api, ticket, url, body);
    const std::optional<ApiReply> answer = co_await std::move(request);
    if (!answer) {
      // abandoned (sign-out, another account): the rows wait for the next run of their account
      QCoro::Task<int> release = outbox::Rows<TimePunchTableTable>(&db, db.timePunchTable).release(idsOf(batch));
      co_await std::move(release);
      co_return result;
    }
    const ApiReply& reply = *answer;
    // only the route's own 200 took them: any other page leaves them to be sent again
    if (reply.acceptedByRoute()) {
      result.synced += co_await store.markSynced(idsOf(batch));
      // Emptied only after the write succeeded. If markSynced throws, the rows are still listed
      // and become "failed", to be sent again.
      unsettled.clear();
      dd(QStringLiteral("%1 time punches synced").arg(batch.size()));
    } else if (reply.refusedWith({400})) {
      // The server refused something in the batch: find out which rows, one at a time.
      for (size_t i = 0; i < batch.size(); ++i) {
        const auto& row = batch[i];
        ++result.requests;
        Json single = Json::array();
        single.push_back(punches[i]);
        Json oneBody = Json::object();
        oneBody["punches"] = single;
        auto oneRequest = outbox::post(api, ticket, url, oneBody);
        const std::optional<ApiReply> oneAnswer = co_await std::move(oneRequest);
        if (!oneAnswer) {
          // Releases the current row and those after it, while earlier rows keep their outcome.
          // Stopping at the third of five releases three.
          QCoro::Task<int> release =
              outbox::Rows<TimePunchTableTable>(&db, db.timePunchTable).release(idsOf(unsettled));
          co_await std::move(release);
          co_return result;
        }
        const ApiReply& one = *oneAnswer;
        std::vector<TimePunchTableData> just;
        just.push_back(row);
        if (one.acceptedByRoute()) {
          result.synced += co_await store.markSynced(idsOf(just));
        } else if (one.refusedWith({400})) {
          result.rejected += co_await store.markFailed(just, QStringLiteral("HTTP 400"), true);
          dd(QStringLiteral("1 time punches REJECTED: HTTP 400"));
        } else {
          // Any other answer fails just this row, and the loop goes on to the next.
          const QString error = outbox::notTakenText(one);
          result.failed += co_await store.markFailed(just, error, false);
          dd(QStringLiteral("1 time punches failed: ") + error);
        }
        // The front is always the current row, since both lists start equal and one row leaves per
        // pass. Erasing after the write keeps the row listed if that write throws.
        unsettled.erase(unsettled.begin());
      }
    } else {
      const QString error = outbox::notTakenText(reply);
      result.failed += co_await store.markFailed(batch, error, false);
      unsettled.clear();
      dd(QStringLiteral("%1 time punches failed: ").arg(batch.size()) + error);
    }
  } catch (const std::exception& e) {
    // C++ does not allow co_await inside a catch handler, so the text is kept and the rows are
    // marked after it.
    failure = punchFailureText(e);
    dd(QStringLiteral("SyncEngine.flushTimePunches error: ") + *failure);
  }
  if (failure && !unsettled.empty()) {
    try {
      // Marked as not permanent, so a later run can retry them. If this write throws too, the
      // error is dropped and the counts so far are still returned.
      result.failed += co_await store.markFailed(unsettled, *failure, false);
      dd(QStringLiteral("%1 time punches failed: ").arg(unsettled.size()) + *failure);
    } catch (...) {
    }
  }
  co_return result;
}
