/*
 * Keeps planned shifts and schedule weeks in the local database and exchanges them with the
 * server. An edit is written to the shift table first and a push is then launched without being
 * waited for, so the caller gets the local result even when offline. A pull goes the other way:
 * the whole reply is parsed, shifts are merged into their table, and then weeks are merged into
 * one JSON array held in a settings row. Publishing and copying a week are requests to the server,
 * and their outcome reaches the local tables through a pull of the week concerned.
 */
#include "features/schedule/repository/schedule_repository.h"

#include <QUuid>

#include "core/bloc.h"
#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/sync_engine.h"
#include "tables/app_database.h"
#include "tables/scheduled_shift_edit.h"
#include "tables/scheduled_shift_merge.h"
#include "tables/scheduled_shift_table.h"
#include "tables/setting_table.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;
using Row = ScheduledShiftTableData;
using schedule_json::member;
using schedule_json::textOf;

namespace {

// Both ends are included. The days are compared as text, which matches calendar order only because
// "yyyy-MM-dd" is zero-padded: "2024-09-30" sorts before "2024-10-01". The same holds for ordering
// by "HH:mm" within a day.
tables::SelectStatement<ScheduledShiftTableTable> dayRange(AppDatabase& db, const QDate& from, const QDate& to,
                                                           bool includeTombstones) {
  const auto& t = db.scheduledShiftTable;
  auto q = db.select(t);
  q.where(t.localDate.isBiggerOrEqualTo(ScheduledShift::formatDate(from)) &&
          t.localDate.isSmallerOrEqualTo(ScheduledShift::formatDate(to)));
  if (!includeTombstones) q.where(t.deletedLocally.equals(false));
  q.orderBy({t.localDate.asc(), t.startLocal.asc()});
  return q;
}

std::vector<ScheduledShift> shiftsOf(const std::vector<Row>& rows) {
  std::vector<ScheduledShift> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScheduledShift::fromRow(r));
  return out;
}

// The server's success mark is taken as the number 1 or the text "1". A missing member, true or
// 1.0 counts as a refusal.
bool typeIsOne(const Json& map) {
  const Json type = member(map, "type");
  if (type.is_string()) return type.get<std::string>() == "1";
  if (type.is_number_integer() || type.is_number_unsigned()) return type.get<qint64>() == 1;
  return false;
}

// The objects of a list member; none counts as empty, any other kind fails.
std::vector<Json> objectsIn(const Json& map, const char* key) {
  const Json list = member(map, key);
  std::vector<Json> out;
  if (list.is_null()) return out;
  if (!list.is_array()) throw CustomException(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
  for (const auto& e : list) {
    // A stray element is dropped without failing the list: two objects and a number give two
    // entries.
    if (e.is_object()) out.push_back(e);
  }
  return out;
}

}  // namespace

// The result points into the given list, so it must not be used after that list is changed or
// destroyed. Null means the week is not known here.
const ScheduleWeek* findWeek(const ScheduleWeekMap& weeks, const QString& key) {
  for (const auto& [k, w] : weeks) {
    if (k == key) return &w;
  }
  return nullptr;
}

SyncEngine& ScheduleRepository::engine() { return engine_ ? *engine_ : SyncEngine::instance(); }

// Call it only after the local write has finished, so that the flush can find the changed row.
// Nothing is waited for, and the outcome of the push does not reach the caller.
void ScheduleRepository::_kick() { StateHolder::launch(engine().flushScheduleMutations()); }

// Text that parses to something other than an object, and an empty body, become an empty object,
// which then fails the type check. Both callers run this inside a try, so a parse failure ends as
// a failed pull or an error message.
Json ScheduleRepository::_asMap(const Json& data) {
  if (data.is_object()) return data;
  if (data.is_string() && !data.get<std::string>().empty()) {
    const Json decoded = outside_json::parse(data.get<std::string>());  // a failure goes to the caller
    if (decoded.is_object()) return decoded;
  }
  return Json::object();
}

// The input is taken by value because the coroutine must own it across its waits. The id generated
// here is how the other methods find the shift, as a new shift has no server id yet.
QCoro::Task<ScheduledShift> ScheduleRepository::create(NewShiftInput input) {
  ScheduledShift s;
  s.clientShiftId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  s.localDate = ScheduledShift::formatDate(input.date);
  s.staffId = input.staffId;
  s.staffName = input.staffName;
  s.position = input.position;
  s.startLocal = input.startLocal;
  s.endLocal = input.endLocal;
  s.breakMinutes = input.breakMinutes;
  // A note of blanks is stored as no note, and " late " is stored as "late".
  if (input.note && !input.note->trimmed().isEmpty()) s.note = input.note->trimmed();
  s.status = QStringLiteral("draft");
  s.syncStatus = QStringLiteral("pending");
  s.version = 0;
  s.deletedLocally = false;
  s.updatedAt = Clock::instance().now().toUTC();
  // Works on a copy of the shift as it stands, so the day and times must be filled in before this
  // call.
  s = s.withDeviceUtc();
  auto insert = db_.into(db_.scheduledShiftTable).insert(ScheduledShiftTableCompanion::insert(s.toCompanion()));
  co_await std::move(insert);
  dd(QStringLiteral("schedule create ") + s.clientShiftId);
  _kick();
  // Read back so the caller gets the row as the table holds it, with the local id that was not set
  // above. If the row is already gone, the shift built here is returned instead.
  auto read = byClientId(s.clientShiftId);
  const auto stored = co_await std::move(read);
  co_return stored ? *stored : s;
}

QCoro::Task<ScheduledShift> ScheduleRepository::update(ScheduledShift shift) {
  // The edit carries the version of the copy it was made on, so a change that a pull brought in
  // meanwhile comes back from the server as a conflict instead of being overwritten. A copy with
  // a change of its own not yet taken was never replaced by a pull: only this till's own save can
  // have moved the stored version since, and that version stays. The server id always stays.
  const std::optional<qint64> baseVersion =
      shift.syncStatus == QLatin1String("synced") ? std::optional<qint64>(shift.version) : std::nullopt;
  // Only the planned fields are handed over, so a changed status or sync state in the caller's
  // copy is not saved by this method. For the base version, a synced copy at version 4 passes 4,
  // while a pending copy passes none.
  PlannedShift planned{shift.staffId, shift.staffName, shift.position, shift.localDate, shift.startLocal,
                       shift.endLocal, shift.breakMinutes, shift.note};
  auto write = rewriteEditedShift(db_, shift.clientShiftId, planned, baseVersion);
  const std::optional<Row> written = co_await std::move(write);
  // No row came back, so there is nothing to push; throwing here also skips the kick.
  if (!written) throw CustomException(QStringLiteral("The shift no longer exists."));
  dd(QStringLiteral("schedule update ") + shift.clientShiftId);
  _kick();
  co_return ScheduledShift::fromRow(*written);
}

QCoro::Task<void> ScheduleRepository::deleteShift(ScheduledShift shift) {
  ScheduledShiftStore store(db_);
  auto remove = store.deleteShift(shift.clientShiftId);
  const bool tombstone = co_await std::move(remove);
  // A push is needed only when the store reports a tombstone, which stands for a deletion the
  // server must still be told about.
  if (!tombstone) co_return;
  dd(QStringLiteral("schedule delete ") + shift.clientShiftId);
  _kick();
}

QCoro::Task<std::optional<ScheduledShift>> ScheduleRepository::byClientId(QString clientShiftId) {
  ScheduledShiftStore store(db_);
  auto read = store.byClientId(clientShiftId);
  const std::optional<Row> row = co_await std::move(read);
  if (!row) co_return std::nullopt;
  co_return ScheduledShift::fromRow(*row);
}

// Deleted and cancelled shifts are dropped in both modes. Given one draft, one published and one
// cancelled shift, the result has two entries with drafts and one without. The order of the query
// is kept.
std::vector<ScheduledShift> ScheduleRepository::_filter(std::vector<ScheduledShift> shifts, bool includeDrafts) {
  std::vector<ScheduledShift> out;
  for (auto& s : shifts) {
    if (s.deletedLocally || s.isCancelled()) continue;
    if (!includeDrafts && !s.isPublished()) continue;
    out.push_back(std::move(s));
  }
  return out;
}

std::shared_ptr<ScheduleRepository::ShiftsQuery> ScheduleRepository::watchBetween(QDate from, QDate to,
                                                                                  bool includeDrafts) {
  // The query is built once and captured by value, because the lambda runs again long after this
  // call has returned.
  const auto query = dayRange(db_, from, to, false);
  return std::make_shared<ShiftsQuery>(db_.connection(), QSet<QString>{db_.scheduledShiftTable.actualTableName()},
                                       [query, includeDrafts](tables::Session& s) {
                                         return _filter(shiftsOf(query.get(s)), includeDrafts);
                                       });
}

std::shared_ptr<ScheduleRepository::ShiftsQuery> ScheduleRepository::watchForStaff(qint64 staffId, QDate from, QDate to) {
  const auto query = dayRange(db_, from, to, false);
  return std::make_shared<ShiftsQuery>(db_.connection(), QSet<QString>{db_.scheduledShiftTable.actualTableName()},
                                       [query, staffId](tables::Session& s) {
                                         std::vector<ScheduledShift> mine;
                                         for (auto& shift : _filter(shiftsOf(query.get(s)), false)) {
                                           // An unassigned shift has no staff id and so matches
                                           // nobody. Drafts were already removed by the filter, so
                                           // staff see a shift only once it is published.
                                           if (shift.staffId && *shift.staffId == staffId) mine.push_back(std::move(shift));
                                         }
                                         return mine;
                                       });
}

// Gives published shifts only, and forStaff inherits that because it narrows this result. Drafts
// are reached through watchBetween.
QCoro::Task<std::vector<ScheduledShift>> ScheduleRepository::shiftsBetween(QDate from, QDate to) {
  auto read = dayRange(db_, from, to, false).get();
  const std::vector<Row> rows = co_await std::move(read);
  co_return _filter(shiftsOf(rows), false);
}

QCoro::Task<std::vector<ScheduledShift>> ScheduleRepository::forStaff(qint64 staffId, QDate from, QDate to) {
  auto read = shiftsBetween(from, to);
  std::vector<ScheduledShift> all = co_await std::move(read);
  std::vector<ScheduledShift> mine;
  for (auto& s : all) {
    if (s.staffId && *s.staffId == staffId) mine.push_back(std::move(s));
  }
  co_return mine;
}

std::shared_ptr<tables::WatchedQuery<qint64>> ScheduleRepository::watchPendingCount() {
  return ScheduledShiftStore(db_).watchUnsyncedCount();
}

QCoro::Task<qint64> ScheduleRepository::unsentBetween(QDate from, QDate to) {
  const auto& t = db_.scheduledShiftTable;
  // Tombstones are included because an unsent deletion is also a change the server lacks. The rows
  // skip _filter for the same reason: unsent drafts and cancellations have to count.
  auto q = dayRange(db_, from, to, true);
  q.where(t.syncStatus.isIn(std::vector<QString>{QStringLiteral("pending"), QStringLiteral("failed"),
                                                 QStringLiteral("syncing"), QStringLiteral("conflict")}));
  auto read = q.get();
  const std::vector<Row> rows = co_await std::move(read);
  co_return qint64(rows.size());
}

// Missing, empty or unreadable text gives no weeks instead of an error. The stored array is read
// with the same reader as server data, so what toMap writes must stay readable by
// ScheduleWeek::fromServer.
ScheduleWeekMap ScheduleRepository::_parseWeeks(const std::optional<QString>& text) {
  ScheduleWeekMap out;
  if (!text || text->isEmpty()) return out;
  const Json decoded = outside_json::tryParse(text->toStdString());
  if (decoded.is_discarded() || !decoded.is_array()) return out;
  for (const auto& e : decoded) {
    if (!e.is_object()) continue;
    const ScheduleWeek w = ScheduleWeek::fromServer(e);
    const QString key = ScheduledShift::formatDate(w.weekStart);
    bool replaced = false;
    for (auto& [k, existing] : out) {
      if (k == key) {
        // A later entry for the same week replaces the earlier one in place, so each key occurs
        // once and the order stays.
        existing = w;
        replaced = true;
      }
    }
    if (!replaced) out.emplace_back(key, w);
  }
  return out;
}

QCoro::Task<ScheduleWeekMap> ScheduleRepository::weeks() {
  const SettingRows rows(db_);
  auto read = rows.value(SettingNames::scheduleWeeks);
  const std::optional<QString> text = co_await std::move(read);
  co_return _parseWeeks(text);
}

// Merges into the stored weeks instead of replacing them: with A and B stored, saving a new B and
// C leaves A, the new B and C. The whole array is then written back, since all weeks share one
// settings row.
QCoro::Task<void> ScheduleRepository::saveWeeks(std::vector<ScheduleWeek> list) {
  auto read = weeks();
  ScheduleWeekMap all = co_await std::move(read);
  for (const auto& w : list) {
    const QString key = ScheduledShift::formatDate(w.weekStart);
    bool replaced = false;
    for (auto& [k, existing] : all) {
      if (k == key) {
        existing = w;
        replaced = true;
      }
    }
    if (!replaced) all.emplace_back(key, w);
  }
  Json array = Json::array();
  for (const auto& [k, w] : all) array.push_back(w.toMap());
  QString text = QString::fromStdString(array.dump());
  if (text.isEmpty()) text = QStringLiteral("[]");
  const SettingRows rows(db_);
  auto write = rows.write(SettingNames::scheduleWeeks, text, true);
  co_await std::move(write);
}

std::shared_ptr<tables::WatchedQuery<ScheduleWeekMap>> ScheduleRepository::watchWeeks() {
  const auto& t = db_.settingTable;
  auto select = db_.select(t).where(t.name.equals(SettingNames::scheduleWeeks));
  return std::make_shared<tables::WatchedQuery<ScheduleWeekMap>>(
      db_.connection(), QSet<QString>{t.actualTableName()}, [select](tables::Session& s) {
        const auto row = select.getSingleOrNull(s);
        return _parseWeeks(row ? std::optional<QString>(row->value) : std::nullopt);
      });
}

std::optional<ScheduleRepository::PulledSchedule> ScheduleRepository::_readPull(const Json& data) {
  const Json map = _asMap(data);
  if (!typeIsOne(map)) return std::nullopt;
  // Every record is read before anything is merged: one bad record fails the whole pull.
  PulledSchedule pulled;
  for (const auto& e : objectsIn(map, "shifts")) {
    ScheduledShift s = ScheduledShift::fromServer(e);
    // A shift without a client id is left out, as that id is what ties a server record to a local
    // row.
    if (!s.clientShiftId.isEmpty()) pulled.shifts.push_back(std::move(s));
  }
  for (const auto& e : objectsIn(map, "weeks")) pulled.weeks.push_back(ScheduleWeek::fromServer(e));
  return pulled;
}

// False covers a missing address, a status other than 200, a refused request and any standard
// exception. It does not prove that nothing changed: shifts are merged before weeks, so a failure
// while saving weeks leaves the shifts merged.
QCoro::Task<bool> ScheduleRepository::pull(QDate from, QDate to) {
  try {
    const QString url = Enviroment::scheduleShiftsUrl();
    if (url.isEmpty()) co_return false;
    const QString full = url + QStringLiteral("?from=") + ScheduledShift::formatDate(from) + QStringLiteral("&to=") +
                         ScheduledShift::formatDate(to);
    auto get = api_.get(full);
    const ApiReply reply = co_await std::move(get);
    if (reply.statusCode != 200) co_return false;
    std::optional<PulledSchedule> pulled = _readPull(reply.data);
    if (!pulled) co_return false;
    auto merge = mergeServer(std::move(pulled->shifts), std::move(pulled->weeks), from, to);
    co_await std::move(merge);
    co_return true;
  } catch (const std::exception& e) {
    dd(QStringLiteral("schedule pull failed: ") + messageOf(e));
  }
  co_return false;
}

QCoro::Task<void> ScheduleRepository::mergeServer(std::vector<ScheduledShift> shifts, std::vector<ScheduleWeek> weekList,
                                                  QDate from, QDate to) {
  std::vector<std::pair<Row, bool>> rows;
  rows.reserve(shifts.size());
  for (const auto& s : shifts) {
    ScheduledShift copy = s;
    // Local state is cleared so that the row carries only what the server said. The deletion mark
    // travels beside the row as the second value of the pair, not inside it, and leaves the
    // decision to the merge.
    copy.localId.reset();
    copy.syncStatus = QStringLiteral("synced");
    copy.lastError.reset();
    copy.deletedLocally = false;
    rows.emplace_back(copy.toRow(), s.deletedLocally);
  }
  auto merge = mergeServerRows(db_, from, to, std::move(rows));
  co_await std::move(merge);
  // A reply without weeks leaves the stored ones alone and avoids a needless write of the settings
  // row.
  if (!weekList.empty()) {
    auto save = saveWeeks(std::move(weekList));
    co_await std::move(save);
  }
}

// Keeping the local version leaves a change to send, so it is followed by a push when the store
// did keep it. Taking the server's version has nothing to send and starts none.
QCoro::Task<void> ScheduleRepository::resolveConflict(ScheduledShift shift, bool keepMine) {
  ScheduledShiftStore store(db_);
  if (keepMine) {
    auto keep = store.keepMine(shift.clientShiftId);
    const bool kept = co_await std::move(keep);
    if (kept) _kick();
    co_return;
  }
  auto take = store.takeTheirs(shift.clientShiftId);
  co_await std::move(take);
}

QCoro::Task<SchedulePostResult> ScheduleRepository::_post(QString url, Json body) {
  SchedulePostResult result;
  if (url.isEmpty()) {
    result.message = QStringLiteral("No endpoint configured");
    co_return result;
  }
  try {
    auto post = api_.post(url, body);
    const ApiReply reply = co_await std::move(post);
    result.data = _asMap(reply.data);
    // Success is read from the type in the reply body. An empty body therefore ends as "Request
    // failed", because it has neither a type nor a message.
    result.ok = typeIsOne(result.data);
    result.message = textOf(member(result.data, "message"));
    if (result.message.isEmpty()) result.message = result.ok ? QStringLiteral("Done") : QStringLiteral("Request failed");
  } catch (const std::exception& e) {
    // Starts over so that an exception thrown after ok was set cannot leave a result that claims
    // success next to an error text.
    result = SchedulePostResult();
    result.message = QStringLiteral("Exception: ") + messageOf(e);
  }
  co_return result;
}

QCoro::Task<PublishResult> ScheduleRepository::publishWeek(QDate weekStart) {
  // The running push is waited for (and one more run made), so the week's edits are on the
  // server before it is published.
  auto settle = engine().settleScheduleMutations();
  co_await std::move(settle);
  // Both ends of the range count, so six days are added: a week starting on 3 June ends on 9 June.
  const QDate weekEnd = weekStart.addDays(6);
  qint64 unsent = 0;
  try {
    auto count = unsentBetween(weekStart, weekEnd);
    unsent = co_await std::move(count);
  } catch (const std::exception& e) {
    // An unknown count must stop the publish; going on with the initial 0 would look like a week
    // with nothing unsent.
    co_return PublishResult{QStringLiteral("Exception: ") + messageOf(e), false};
  }
  // One row is enough to block. Waiting for the push does not guarantee zero, since failed rows
  // and open conflicts are counted too.
  if (unsent > 0) {
    co_return PublishResult{
        QStringLiteral("%1 shift change(s) of this week have not reached the server yet. "
                       "Check the connection and any conflicts, then publish again.")
            .arg(unsent),
        false};
  }
  Json body = Json::object();
  body["week_start"] = ScheduledShift::formatDate(weekStart).toStdString();
  auto post = _post(Enviroment::scheduleWeekPublishUrl(), body);
  const SchedulePostResult result = co_await std::move(post);
  if (result.ok) {
    // Brings the server's new state of the week into the local tables. Its result is ignored on
    // purpose of the reply: the week is published even if this refresh fails.
    auto again = pull(weekStart, weekEnd);
    co_await std::move(again);
  }
  co_return PublishResult{result.message, result.ok};
}

QCoro::Task<CopyResult> ScheduleRepository::copyWeek(QDate fromWeekStart, QDate toWeekStart) {
  Json body = Json::object();
  body["from_week_start"] = ScheduledShift::formatDate(fromWeekStart).toStdString();
  body["to_week_start"] = ScheduledShift::formatDate(toWeekStart).toStdString();
  auto post = _post(Enviroment::scheduleWeekCopyUrl(), body);
  const SchedulePostResult result = co_await std::move(post);
  CopyResult out{0, result.message, result.ok};
  if (result.ok) {
    // A missing or unreadable count becomes 0 and does not turn a successful copy into a failure.
    out.created = schedule_json::wholeNumber(member(result.data, "created")).value_or(0);
    // Only the target week is pulled, as that is where the new shifts are. A failed refresh leaves
    // the copy's result unchanged.
    auto again = pull(toWeekStart, toWeekStart.addDays(6));
    co_await std::move(again);
  }
  co_return out;
}
