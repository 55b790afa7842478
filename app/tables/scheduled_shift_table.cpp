/*
 * Keeps planned shifts in a local table and exchanges them with a server. A local change stores
 * the row as "pending" together with the JSON to be sent; pushScheduleMutations later picks the
 * due rows, claims them, posts saves before deletions and has the store write the reply back. A
 * row can be edited again while its request is out, so a save result is checked against the sent
 * row before it settles it. A conflict parks the server's copy in last_error until keepMine or
 * takeTheirs resolves it. In the other direction, mergeWindow turns pulled entries into rows and
 * leaves local rows that are not "synced" alone.
 */
#include "tables/scheduled_shift_table.h"
#include "tables/scheduled_shift_edit.h"
#include "tables/scheduled_shift_merge.h"

#include <QSet>
#include <QTimeZone>
#include <QUuid>
#include <stdexcept>

#include "core/clock.h"
#include "services/api_provider.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"
#include "tables/outbox.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;
using Row = ScheduledShiftTableData;
using Companion = ScheduledShiftTableCompanion;

// The values of sync_status as stored in the table, so changing a text orphans existing rows.
// dueEdits picks up "pending" and "failed"; "rejected" and "conflict" are not sent again until an
// edit, a delete or keepMine sets the row back to "pending".
const QString kPending = QStringLiteral("pending");
const QString kSyncing = QStringLiteral("syncing");
const QString kSynced = QStringLiteral("synced");
const QString kFailed = QStringLiteral("failed");
const QString kRejected = QStringLiteral("rejected");
const QString kConflict = QStringLiteral("conflict");

QDateTime nowUtc() { return Clock::instance().now().toUTC(); }

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A JSON value as text: strings as they are, numbers in decimal, null as "".
QString textOf(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_number_integer()) return QString::number(v.get<qint64>());
  if (v.is_number_unsigned()) return QString::number(v.get<quint64>());
  // 17 significant digits are enough to read the same double back.
  if (v.is_number_float()) return QString::number(v.get<double>(), 'g', 17);
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  return QString::fromStdString(v.dump());
}

// A missing key, a JSON null and a parent that is not an object all come back as null, so callers
// need only one test for "not given".
Json member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// Goes through the text form, so 12, "12" and 12.0 all give 12, while 12.5, true, null and an
// empty string give none.
std::optional<qint64> wholeNumber(const Json& v) {
  bool ok = false;
  const qint64 n = textOf(v).trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

// ISO 8601; without "Z" or an offset the fields are taken as UTC, the fraction dropped.
std::optional<QDateTime> utcOf(const Json& v, bool trim) {
  if (v.is_null()) return std::nullopt;
  QString text = textOf(v);
  if (trim) text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Accepts a blank between date and time, as in "2024-05-01 08:30:00", by turning it into the "T"
  // of ISO 8601.
  if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
  QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!at.isValid()) return std::nullopt;
  // Looks for a zone only after the ten characters of the date, whose own hyphens would otherwise
  // pass for a negative offset.
  const QString tail = text.mid(10);
  const bool zoned = tail.endsWith(QLatin1Char('Z')) || tail.contains(QLatin1Char('+')) ||
                     tail.lastIndexOf(QLatin1Char('-')) > 0;
  if (!zoned) {
    // Qt reads a text without a zone as device time. Rebuilding it from its fields keeps 08:30 as
    // 08:30 UTC; a plain toUTC() would shift it by the device's offset.
    at = QDateTime(at.date(), QTime(at.time().hour(), at.time().minute(), at.time().second()), QTimeZone::utc());
  }
  return at.toUTC();
}

// Cuts seconds off a clock time: "08:30:00" becomes "08:30". Shorter text passes unchanged, and
// null gives an empty string.
QString hhmm(const Json& v) {
  const QString text = textOf(v);
  return text.size() < 5 ? text : text.left(5);
}

// Minutes since midnight: "08:30" gives 8 * 60 + 30 = 510. Text without a colon gives 0, and a
// part that is not a number counts as 0.
int minutesOf(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() < 2) return 0;
  bool ok = false;
  int h = parts[0].toInt(&ok);
  if (!ok) h = 0;
  int m = parts[1].toInt(&ok);
  if (!ok) m = 0;
  return h * 60 + m;
}

// Device time `minutes` after the start of `day`, which may run past midnight: 1560 gives the next
// day (1560 / 1440 = 1) at 02:00 (rest 120). `minutes` must not be negative, or QTime gets fields
// out of range.
QDateTime localAt(const QDate& day, int minutes) {
  const QDate d = day.addDays(minutes / 1440);
  const int rest = minutes % 1440;
  return QDateTime(d, QTime(rest / 60, rest % 60));
}

// Every column but id, retry_count and created_at (an insert takes their defaults, an update
// keeps them).
Companion wholeShift(const Row& row) {
  Companion c = row.toCompanion();
  c.id = tables::Value<qint64>();
  c.retryCount = tables::Value<qint64>();
  c.createdAt = tables::Value<QDateTime>();
  return c;
}

// Rebuilds payload_json from the row's other fields. Call it after the last change to any field
// payloadOf reads, version included, because batchBody sends the stored text and unchangedSince
// compares it.
Row withPayload(Row row) {
  row.payloadJson = QString::fromStdString(ScheduledShiftStore::payloadOf(row).dump());
  return row;
}

// The sent row, unchanged since: still "syncing" with the same content.
tables::Expr unchangedSince(const ScheduledShiftTableTable& t, const Row& sent) {
  // deleted_locally is compared as well because makeTombstone leaves payload_json as it was.
  tables::Expr e = t.id.equals(sent.id) && t.syncStatus.equals(kSyncing) &&
                   t.deletedLocally.equals(sent.deletedLocally);
  // In SQL a comparison with NULL is never true, so a row sent without a payload needs isNull to
  // match.
  return e && (sent.payloadJson ? t.payloadJson.equals(*sent.payloadJson) : t.payloadJson.isNull());
}

// Inserts or overwrites by client_shift_id, the key both sides share; the local id stays with an
// existing row. It does not look at sync_status, so a caller that must spare local changes has to
// check before calling, as mergeServerRows does.
void writeServerCopyIn(tables::Session& s, AppDatabase* db, const ScheduledShiftTableTable& t, const Row& copy) {
  auto found = db->select(t).where(t.clientShiftId.equals(copy.clientShiftId)).getSingleOrNull(s);
  if (!found) {
    db->into(t).insert(s, Companion::insert(wholeShift(copy)));
    return;
  }
  auto stmt = db->update(t);
  stmt.where(t.id.equals(found->id));
  stmt.write(s, wholeShift(copy));
}

// A missing or null list counts as empty and entries that are not objects are skipped. Any other
// type throws, which callers rely on to stop before they touch a row.
std::vector<Json> objectsOf(const Json& reply, const char* key) {
  const Json list = member(reply, key);
  std::vector<Json> out;
  if (list.is_null()) return out;
  if (!list.is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
  for (const auto& e : list) {
    if (e.is_object()) out.push_back(e);
  }
  return out;
}

// As the order outbox keeps a failed send's error.
QString failureText(const std::exception& e) { return QStringLiteral("Exception: ") + messageOf(e); }

}  // namespace

// The body of one shift as the server receives it. Missing staff and note are sent as explicit
// nulls, and `version` names the state the change is based on.
Json ScheduledShiftStore::payloadOf(const Row& r) {
  Json out = Json::object();
  out["client_shift_id"] = r.clientShiftId.toStdString();
  out["employee_id"] = r.staffId ? Json(*r.staffId) : Json(nullptr);
  out["employee_name"] = r.staffName.toStdString();
  out["position"] = r.position.toStdString();
  out["local_date"] = r.localDate.toStdString();
  out["start_local"] = r.startLocal.toStdString();
  out["end_local"] = r.endLocal.toStdString();
  out["break_minutes"] = r.breakMinutes;
  out["status"] = r.status.toStdString();
  out["note"] = r.note ? Json(r.note->toStdString()) : Json(nullptr);
  out["version"] = r.version;
  return out;
}

// Turns the wall-clock times into UTC instants using the device's time zone. An end at or before
// the start belongs to the next day: 22:00 to 02:00 is 1320 and 120, and 120 + 1440 = 1560 lands
// on the next day at 02:00. Equal times therefore span a whole day. An unreadable date gives no
// instants.
std::pair<std::optional<QDateTime>, std::optional<QDateTime>> ScheduledShiftStore::deviceInstants(
    const QString& localDate, const QString& startLocal, const QString& endLocal) {
  const QDate day = QDate::fromString(localDate, QStringLiteral("yyyy-MM-dd"));
  if (!day.isValid()) return {std::nullopt, std::nullopt};
  const int start = minutesOf(startLocal);
  int end = minutesOf(endLocal);
  if (end <= start) end += 1440;  // ends on the next day
  return {localAt(day, start).toUTC(), localAt(day, end).toUTC()};
}

// Accepts true or the number 1 as the mark; a missing value, a text or any other number means not
// deleted.
bool ScheduledShiftStore::serverMarksDeleted(const Json& server) {
  const Json v = member(server, "deleted");
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() == 1.0;
  return false;
}

// Builds a complete "synced" row from a server entry. Without a client_shift_id or a date of at
// least ten characters there is none, since the row could be neither matched nor placed in a date
// window. Other missing fields get fallbacks, such as status "draft" and version 1.
std::optional<Row> ScheduledShiftStore::rowFromServer(const Json& server) {
  if (!server.is_object()) return std::nullopt;
  Row r;
  r.clientShiftId = textOf(member(server, "client_shift_id"));
  const QString date = textOf(member(server, "local_date"));
  if (r.clientShiftId.isEmpty() || date.size() < 10) return std::nullopt;
  r.serverShiftId = wholeNumber(member(server, "id"));
  const Json staff = member(server, "employee_id");
  r.staffId = staff.is_null() ? std::nullopt : wholeNumber(staff);
  r.staffName = textOf(member(server, "employee_name"));
  r.position = textOf(member(server, "position"));
  // Keeps only the date part when a time follows: "2024-05-01T00:00:00" becomes "2024-05-01", the
  // form windowQuery compares.
  r.localDate = date.left(10);
  r.startLocal = hhmm(member(server, "start_local"));
  r.endLocal = hhmm(member(server, "end_local"));
  r.startsAt = utcOf(member(server, "starts_at"), true);
  r.endsAt = utcOf(member(server, "ends_at"), true);
  r.tzSource = QStringLiteral("server");
  r.breakMinutes = wholeNumber(member(server, "break_minutes")).value_or(0);
  const Json status = member(server, "status");
  r.status = status.is_null() ? QStringLiteral("draft") : textOf(status);
  const Json note = member(server, "note");
  r.note = note.is_null() ? std::nullopt : std::optional<QString>(textOf(note));
  r.version = wholeNumber(member(server, "version")).value_or(1);
  r.syncStatus = kSynced;
  r.retryCount = 0;
  r.lastError = std::nullopt;
  r.deletedLocally = false;
  r.createdAt = nowUtc();
  r.updatedAt = utcOf(member(server, "updated_at"), false).value_or(nowUtc());
  return withPayload(std::move(r));
}

// Takes an object as it is, or a string that itself holds a JSON object. Everything else becomes
// an empty object, in which the apply methods find no answers, so they treat the sent rows as
// unanswered.
Json ScheduledShiftStore::asMap(const Json& data) {
  if (data.is_object()) return data;
  if (data.is_string() && !data.get<std::string>().empty()) {
    Json decoded = outside_json::tryParse(data.get<std::string>());
    if (!decoded.is_discarded() && decoded.is_object()) return decoded;
  }
  return Json::object();
}

// Stores the shift under a fresh client id, which identifies it before the server has given it an
// id. It is read back afterwards because id, retry_count and created_at are filled in by the
// database; should that read find nothing, the caller gets the row as built here.
QCoro::Task<Row> ScheduledShiftStore::insertNew(PlannedShift shift) {
  Row r;
  r.clientShiftId = newUuid();
  r.staffId = shift.staffId;
  r.staffName = shift.staffName;
  r.position = shift.position.trimmed();
  r.localDate = shift.localDate;
  r.startLocal = shift.startLocal;
  r.endLocal = shift.endLocal;
  std::tie(r.startsAt, r.endsAt) = deviceInstants(r.localDate, r.startLocal, r.endLocal);
  r.tzSource = QStringLiteral("device");
  r.breakMinutes = shift.breakMinutes;
  r.status = QStringLiteral("draft");
  if (shift.note && !shift.note->trimmed().isEmpty()) r.note = shift.note->trimmed();
  // Version 0 means the server has not confirmed this shift yet; deleteShift relies on it to tell
  // whether the row can simply be dropped.
  r.version = 0;
  r.syncStatus = kPending;
  r.deletedLocally = false;
  r.updatedAt = nowUtc();
  r = withPayload(std::move(r));
  const Companion values = Companion::insert(wholeShift(r));
  auto insert = db_.into(db_.scheduledShiftTable).insert(values);
  co_await std::move(insert);
  auto stored = co_await byClientId(r.clientShiftId);
  co_return stored ? *stored : r;
}

// Passing no base version keeps the stored one, so the edit goes out as based on the last version
// this device knows.
QCoro::Task<std::optional<Row>> ScheduledShiftStore::rewriteEdited(QString clientShiftId, PlannedShift shift) {
  return rewriteEditedShift(db_, std::move(clientShiftId), std::move(shift), std::nullopt);
}

QCoro::Task<std::optional<Row>> rewriteEditedShift(AppDatabase& database, QString clientShiftId, PlannedShift shift,
                                                   std::optional<qint64> baseVersion) {
  const auto t = database.scheduledShiftTable;
  AppDatabase* db = &database;
  const QDateTime now = nowUtc();
  return database.transaction<std::optional<Row>>([t, db, now, clientShiftId, shift, baseVersion](tables::Session& s) -> std::optional<Row> {
    auto current = db->select(t).where(t.clientShiftId.equals(clientShiftId)).getSingleOrNull(s);
    if (!current) return std::nullopt;
    Row r = *current;
    // Must come before withPayload, which copies the version into the JSON that is sent.
    if (baseVersion) r.version = *baseVersion;
    r.staffId = shift.staffId;
    r.staffName = shift.staffName;
    r.position = shift.position.trimmed();
    r.localDate = shift.localDate;
    r.startLocal = shift.startLocal;
    r.endLocal = shift.endLocal;
    r.breakMinutes = shift.breakMinutes;
    r.note = shift.note && !shift.note->trimmed().isEmpty() ? std::optional<QString>(shift.note->trimmed()) : std::nullopt;
    // Editing a published shift takes it back to "draft"; a cancelled one stays cancelled.
    r.status = current->status == QStringLiteral("cancelled") ? current->status : QStringLiteral("draft");
    std::tie(r.startsAt, r.endsAt) = ScheduledShiftStore::deviceInstants(r.localDate, r.startLocal, r.endLocal);
    r.tzSource = QStringLiteral("device");
    // Also takes a "syncing" row out of its running request: unchangedSince no longer matches, so
    // the late reply cannot mark this newer edit as synced.
    r.syncStatus = kPending;
    r.lastError = std::nullopt;
    r.updatedAt = now;
    r = withPayload(std::move(r));
    auto stmt = db->update(t);
    stmt.where(t.id.equals(r.id));
    stmt.write(s, wholeShift(r));
    return db->select(t).where(t.id.equals(r.id)).getSingleOrNull(s);
  });
}

QCoro::Task<std::optional<Row>> ScheduledShiftStore::byClientId(QString clientShiftId) {
  const auto& t = db_.scheduledShiftTable;
  return db_.select(t).where(t.clientShiftId.equals(clientShiftId)).getSingleOrNull();
}

// True when a tombstone was kept and a deletion has to be pushed; false when the shift was unknown
// or could be removed at once. A new row that is still "pending", with version 0 and no server id,
// is removed directly.
QCoro::Task<bool> ScheduledShiftStore::deleteShift(QString clientShiftId) {
  auto row = co_await byClientId(clientShiftId);
  if (!row) co_return false;
  // A save under way (or one whose answer was lost) may still store the shift on the server:
  // keep a tombstone so the delete is sent once the server knows it.
  const bool maybeOnServer = row->syncStatus == kSyncing || row->syncStatus == kFailed;
  if (row->serverShiftId || row->version != 0 || maybeOnServer) {
    co_await makeTombstone(clientShiftId);
    co_return true;
  }
  co_await removeShift(clientShiftId);
  co_return false;
}

// Writes just these four columns, so server id, version and payload survive. The empty optional
// sets last_error to NULL, whereas a column not named here keeps its value.
QCoro::Task<int> ScheduledShiftStore::makeTombstone(QString clientShiftId) {
  const auto& t = db_.scheduledShiftTable;
  return db_.update(t).where(t.clientShiftId.equals(clientShiftId))
      .write(Companion{.syncStatus = kPending,
                       .lastError = std::optional<QString>(),
                       .deletedLocally = true,
                       .updatedAt = nowUtc()});
}

QCoro::Task<int> ScheduledShiftStore::removeShift(QString clientShiftId) {
  const auto& t = db_.scheduledShiftTable;
  return db_.deleteFrom(t).where(t.clientShiftId.equals(clientShiftId)).go();
}

namespace {
// Both ends of the window are included. Dates are compared as text, which works because yyyy-MM-dd
// sorts in calendar order; the same holds for the zero-padded start times in the ordering.
tables::SelectStatement<ScheduledShiftTableTable> windowQuery(AppDatabase& db, const QDate& from, const QDate& to,
                                                              bool includeTombstones) {
  const auto& t = db.scheduledShiftTable;
  auto q = db.select(t);
  const QString f = QStringLiteral("%1").arg(from.toString(QStringLiteral("yyyy-MM-dd")));
  const QString l = QStringLiteral("%1").arg(to.toString(QStringLiteral("yyyy-MM-dd")));
  q.where(t.localDate.isBiggerOrEqualTo(f) && t.localDate.isSmallerOrEqualTo(l));
  if (!includeTombstones) q.where(t.deletedLocally.equals(false));
  q.orderBy({t.localDate.asc(), t.startLocal.asc()});
  return q;
}
}  // namespace

QCoro::Task<std::vector<Row>> ScheduledShiftStore::between(QDate from, QDate to, bool includeTombstones) {
  return windowQuery(db_, from, to, includeTombstones).get();
}

// Tombstones are left out, but drafts and cancelled shifts are still delivered; `filtered` can
// remove those.
std::shared_ptr<tables::WatchedQuery<std::vector<Row>>> ScheduledShiftStore::watchBetween(QDate from, QDate to) {
  return windowQuery(db_, from, to, false).watch();
}

// Cancelled and locally deleted shifts are dropped in either mode. Without drafts, only the exact
// status "published" passes.
std::vector<Row> ScheduledShiftStore::filtered(std::vector<Row> rows, bool includeDrafts) {
  std::vector<Row> out;
  for (auto& r : rows) {
    if (r.deletedLocally || r.status == QStringLiteral("cancelled")) continue;
    if (!includeDrafts && r.status != QStringLiteral("published")) continue;
    out.push_back(std::move(r));
  }
  return out;
}

QCoro::Task<std::vector<Row>> ScheduledShiftStore::shiftsBetween(QDate from, QDate to, bool includeDrafts) {
  auto rows = co_await between(from, to, false);
  co_return filtered(std::move(rows), includeDrafts);
}

// Rows under way ("syncing") and refused ones ("rejected") are not part of this count.
std::shared_ptr<tables::WatchedQuery<qint64>> ScheduledShiftStore::watchUnsyncedCount() {
  const auto& t = db_.scheduledShiftTable;
  return db_.select(t).where(t.syncStatus.isIn(std::vector<QString>{kPending, kFailed, kConflict})).watchCount();
}

// Oldest change first, with the id to break ties, and at most kBatchLimit rows read.
QCoro::Task<std::vector<Row>> ScheduledShiftStore::dueEdits() {
  const auto& t = db_.scheduledShiftTable;
  const std::vector<QString> waiting{kPending, kFailed};
  auto query = db_.select(t);
  query.where(t.syncStatus.isIn(waiting)).orderBy({t.updatedAt.asc(), t.id.asc()}).limit(kBatchLimit);
  auto task = query.get();
  const auto rows = co_await std::move(task);
  const qint64 now = nowUtc().toMSecsSinceEpoch();
  std::vector<Row> due;
  for (const auto& r : rows) {
    // A failed row waits kRetryWaitSeconds from its updated_at before it is due again, while a
    // pending row is due at once.
    if (r.syncStatus == kFailed && now - r.updatedAt.toMSecsSinceEpoch() < kRetryWaitSeconds * 1000) continue;
    due.push_back(r);
  }
  co_return due;
}

QCoro::Task<std::vector<Row>> ScheduledShiftStore::claim(std::vector<qint64> ids) {
  return outbox::Rows<ScheduledShiftTableTable>(&db_, db_.scheduledShiftTable).claim(std::move(ids));
}

// A permanent failure becomes "rejected", which dueEdits does not pick up; otherwise the row is
// "failed" and tried again later. The unchangedSince condition leaves a row edited in the meantime
// as it is. Returns how many rows were changed.
QCoro::Task<int> ScheduledShiftStore::markFailed(std::vector<Row> sent, QString error, bool permanent) {
  const auto t = db_.scheduledShiftTable;
  const outbox::Rows<ScheduledShiftTableTable> steps(&db_, t);
  const QDateTime now = nowUtc();
  const QString status = permanent ? kRejected : kFailed;
  const QString text = permanent ? QStringLiteral("rejected: ") + error : error;
  return db_.transaction<int>([t, steps, now, sent, status, text](tables::Session& s) {
    int changed = 0;
    for (const auto& row : sent) changed += steps.fail(s, row, status, text, now, unchangedSince(t, row)) ? 1 : 0;
    return changed;
  });
}

// A sent row the reply does not mention would stay "syncing" for good: try it again later.
static void failUnanswered(tables::Session& s, AppDatabase& db, const std::vector<Row>& sent, const QSet<QString>& answered,
                    const QDateTime& now) {
  const auto& t = db.scheduledShiftTable;
  const outbox::Rows<ScheduledShiftTableTable> steps(&db, t);
  for (const auto& r : sent) {
    if (answered.contains(r.clientShiftId)) continue;
    steps.fail(s, r, kFailed, QStringLiteral("not in the server's reply"), now, unchangedSince(t, r));
  }
}

// Settles each sent row by the list it appears in. The lists are read before the transaction
// starts, so a reply of the wrong shape throws with no row touched, and pushScheduleMutations then
// marks the batch failed.
QCoro::Task<void> ScheduledShiftStore::applySaveResponse(Json reply, std::vector<Row> sent) {
  const auto accepted = objectsOf(reply, "accepted");
  const auto rejected = objectsOf(reply, "rejected");
  const auto conflicts = objectsOf(reply, "conflicts");
  const auto t = db_.scheduledShiftTable;
  AppDatabase* db = &db_;
  const QDateTime now = nowUtc();
  std::function<void(tables::Session&)> work = [=](tables::Session& s) {
    QHash<QString, Row> byClient;
    for (const auto& r : sent) byClient.insert(r.clientShiftId, r);
    QSet<QString> answered;
    const outbox::Rows<ScheduledShiftTableTable> steps(db, t);
    // Ids that were not in this batch are ignored. The id counts as answered even when the update
    // matches nothing: the server did reply, and the row was changed locally since. The return
    // value tells these cases apart from a real update.
    auto applyTo = [&](const QString& cid, const Companion& change) -> bool {
      auto it = byClient.constFind(cid);
      if (it == byClient.constEnd()) return false;
      answered.insert(cid);
      return steps.apply(s, it->id, change, unchangedSince(t, *it));
    };
    for (const auto& e : accepted) {
      const QString cid = textOf(member(e, "client_shift_id"));
      if (cid.isEmpty()) continue;
      Companion c;
      const Json id = member(e, "id");
      // An id, status or version missing from the reply stays unset in the companion, so the
      // stored value is kept.
      if (!id.is_null()) c.serverShiftId = wholeNumber(id);
      c.startsAt = utcOf(member(e, "starts_at"), false);
      c.endsAt = utcOf(member(e, "ends_at"), false);
      c.tzSource = QStringLiteral("server");
      const Json status = member(e, "status");
      if (!status.is_null()) c.status = textOf(status);
      const Json version = member(e, "version");
      if (!version.is_null()) c.version = wholeNumber(version).value_or(1);
      c.syncStatus = kSynced;
      c.lastError = std::optional<QString>();
      c.updatedAt = now;
      if (!applyTo(cid, c) && byClient.contains(cid)) {
        // Edited or deleted again while in flight: the newer edit (or tombstone) stays pending,
        // but takes the server's id and version, so its own push neither conflicts with the
        // content just stored nor misses the shift when it deletes it.
        auto current = db->select(t).where(t.clientShiftId.equals(cid)).getSingleOrNull(s);
        if (current && current->syncStatus != kSyncing) {
          Row r = *current;
          if (!r.serverShiftId && !id.is_null()) r.serverShiftId = wholeNumber(id);
          if (!version.is_null()) r.version = wholeNumber(version).value_or(1);
          // The version is part of the payload, so the JSON has to be rebuilt too. A new shift
          // sent with version 0 and edited in flight still holds 0 in its text; if the server
          // answers with version 1, the next push must carry 1.
          r = withPayload(std::move(r));
          auto stmt = db->update(t);
          stmt.where(t.id.equals(r.id));
          stmt.write(s, Companion{.serverShiftId = r.serverShiftId, .version = r.version, .payloadJson = r.payloadJson});
        }
      }
    }
    for (const auto& e : rejected) {
      const QString cid = textOf(member(e, "client_shift_id"));
      const Json reason = member(e, "reason");
      applyTo(cid, Companion{.syncStatus = kRejected,
                             .lastError = std::optional<QString>(QStringLiteral("rejected: ") +
                                                                 (reason.is_null() ? QStringLiteral("unknown") : textOf(reason))),
                             .updatedAt = now});
    }
    for (const auto& e : conflicts) {
      const QString cid = textOf(member(e, "client_shift_id"));
      const Json server = member(e, "server");
      // The server's copy is kept as JSON in last_error, where keepMine and takeTheirs read it
      // back. The plain word "conflict" stands in when the reply holds no copy.
      applyTo(cid, Companion{.syncStatus = kConflict,
                             .lastError = std::optional<QString>(server.is_object() ? QString::fromStdString(server.dump())
                                                                                    : QStringLiteral("conflict")),
                             .updatedAt = now});
    }
    failUnanswered(s, *db, sent, answered, now);
  };
  auto task = db_.transaction<void>(std::move(work));
  co_await std::move(task);
}

// Removes the tombstones whose deletion the server confirms. As for saves, the shape of the reply
// is checked before the transaction, so a bad one changes nothing.
QCoro::Task<void> ScheduledShiftStore::applyDeleteResponse(Json reply, std::vector<Row> sent) {
  const Json deletedList = member(reply, "deleted");
  if (!deletedList.is_null() && !deletedList.is_array()) throw std::runtime_error("\"deleted\" is not a list");
  const auto rejected = objectsOf(reply, "rejected");
  const auto t = db_.scheduledShiftTable;
  AppDatabase* db = &db_;
  const QDateTime now = nowUtc();
  std::function<void(tables::Session&)> work = [=](tables::Session& s) {
    QHash<QString, Row> byClient;
    for (const auto& r : sent) byClient.insert(r.clientShiftId, r);
    QSet<QString> answered;
    auto removeTombstone = [&](const QString& cid) {
      answered.insert(cid);
      auto stmt = db->deleteFrom(t);
      // The deleted_locally condition keeps a row that is not a tombstone from being removed by a
      // late reply.
      stmt.where(t.clientShiftId.equals(cid) && t.deletedLocally.equals(true));
      stmt.go(s);
    };
    if (deletedList.is_array()) {
      for (const auto& e : deletedList) removeTombstone(textOf(e));
    }
    for (const auto& e : rejected) {
      const QString cid = textOf(member(e, "client_shift_id"));
      const Json reason = member(e, "reason");
      const QString lower = textOf(reason).toLower();
      // A shift the server does not have is as good as deleted, so its tombstone goes too. The
      // test uses the reason as received: a missing one is empty here and leads to "rejected",
      // although the stored error then reads "unknown".
      if (lower.contains(QStringLiteral("not found")) || lower.contains(QStringLiteral("unknown"))) {
        removeTombstone(cid);
        continue;
      }
      answered.insert(cid);
      auto it = byClient.constFind(cid);
      if (it == byClient.constEnd()) continue;
      const outbox::Rows<ScheduledShiftTableTable> steps(db, t);
      steps.apply(s, it->id,
                  Companion{.syncStatus = kRejected,
                            .lastError = std::optional<QString>(QStringLiteral("rejected: ") +
                                                                (reason.is_null() ? QStringLiteral("unknown") : textOf(reason))),
                            .updatedAt = now},
                  unchangedSince(t, *it));
    }
    failUnanswered(s, *db, sent, answered, now);
  };
  auto task = db_.transaction<void>(std::move(work));
  co_await std::move(task);
}

// Stores one server entry over the local row whatever its sync_status, unlike the window merge. An
// entry rowFromServer cannot read is ignored.
QCoro::Task<void> ScheduledShiftStore::writeServerCopy(Json server) {
  auto copy = rowFromServer(server);
  if (!copy) co_return;
  const auto t = db_.scheduledShiftTable;
  AppDatabase* db = &db_;
  const Row row = *copy;
  std::function<void(tables::Session&)> work = [t, db, row](tables::Session& s) { writeServerCopyIn(s, db, t, row); };
  auto task = db_.transaction<void>(std::move(work));
  co_await std::move(task);
}

// Resolves a conflict in favour of the local content by sending it again on top of the server's
// version. With local version 3 and a parked copy at version 5, the row goes out with 5, so the
// server sees an edit of its current state.
QCoro::Task<bool> ScheduledShiftStore::keepMine(QString clientShiftId) {
  const auto t = db_.scheduledShiftTable;
  AppDatabase* db = &db_;
  const QDateTime now = nowUtc();
  return db_.transaction<bool>([t, db, now, clientShiftId](tables::Session& s) {
    auto current = db->select(t).where(t.clientShiftId.equals(clientShiftId)).getSingleOrNull(s);
    if (!current) return false;
    Row r = *current;
    if (r.lastError) {
      // Only a parked copy parses to an object; an ordinary error text does not, and the version
      // then stays as stored.
      const Json copy = outside_json::tryParse(r.lastError->toStdString());
      if (!copy.is_discarded() && copy.is_object()) r.version = wholeNumber(member(copy, "version")).value_or(1);
    }
    r.syncStatus = kPending;
    r.lastError = std::nullopt;
    r.updatedAt = now;
    r = withPayload(std::move(r));
    auto stmt = db->update(t);
    stmt.where(t.id.equals(r.id));
    return stmt.write(s, wholeShift(r)) == 1;
  });
}

// Resolves a conflict in favour of the server by writing the copy parked in last_error over the
// local row, which becomes "synced".
QCoro::Task<bool> ScheduledShiftStore::takeTheirs(QString clientShiftId) {
  const auto t = db_.scheduledShiftTable;
  AppDatabase* db = &db_;
  auto current = co_await byClientId(clientShiftId);
  if (!current) co_return false;
  std::optional<Row> copy;
  if (current->lastError) {
    const Json server = outside_json::tryParse(current->lastError->toStdString());
    if (!server.is_discarded()) copy = rowFromServer(server);
  }
  // Without a readable copy of this very shift the local row is removed, and false tells the
  // caller that nothing replaced it.
  if (!copy || copy->clientShiftId != clientShiftId) {
    co_await removeShift(clientShiftId);
    co_return false;
  }
  const Row row = *copy;
  std::function<void(tables::Session&)> work = [t, db, row](tables::Session& s) { writeServerCopyIn(s, db, t, row); };
  auto task = db_.transaction<void>(std::move(work));
  co_await std::move(task);
  co_return true;
}

// Entries that rowFromServer cannot read are left out. Each deletion mark travels beside its row
// because the table has no column for the server's mark.
QCoro::Task<void> ScheduledShiftStore::mergeWindow(QDate from, QDate to, Json serverShifts) {
  std::vector<std::pair<Row, bool>> incoming;
  if (serverShifts.is_array()) {
    for (const auto& e : serverShifts) {
      auto row = rowFromServer(e);
      if (row) incoming.push_back({std::move(*row), serverMarksDeleted(e)});
    }
  }
  auto merge = mergeServerRows(db_, from, to, std::move(incoming));
  co_await std::move(merge);
}

// `serverRows` has to be the full list for the dates from `from` to `to`: a synced local row in
// that window that the list lacks is taken as gone from the server and deleted.
QCoro::Task<void> mergeServerRows(AppDatabase& database, QDate from, QDate to,
                                  std::vector<std::pair<ScheduledShiftTableData, bool>> serverRows) {
  AppDatabase& db_ = database;
  struct Incoming {
    Row row;
    bool deleted;
  };
  std::vector<Incoming> incoming;
  // The payload is rebuilt here, so callers may pass rows without one.
  for (auto& [row, deleted] : serverRows) incoming.push_back({withPayload(std::move(row)), deleted});
  const auto window = windowQuery(db_, from, to, true);
  const auto t = db_.scheduledShiftTable;
  AppDatabase* db = &db_;
  std::function<void(tables::Session&)> work = [=](tables::Session& s) {
    const auto locals = window.get(s);
    QSet<QString> listed;
    for (const auto& in : incoming) {
      listed.insert(in.row.clientShiftId);
      // Looked up by id and not among `locals`, since the local copy may lie outside the window. A
      // shift moved from 1 May to 8 May is found this way when 5 to 11 May is pulled, and is
      // updated instead of inserted twice.
      auto local = db->select(t).where(t.clientShiftId.equals(in.row.clientShiftId)).getSingleOrNull(s);
      if (local && local->syncStatus != kSynced) continue;  // local unsynced work wins
      if (in.deleted) {
        if (local) db->deleteFrom(t).where(t.id.equals(local->id)).go(s);
      } else {
        writeServerCopyIn(s, db, t, in.row);
      }
    }
    for (const auto& local : locals) {
      // Tombstones are in `locals` too, but makeTombstone set them to "pending", so this check
      // keeps them until their deletion is pushed.
      if (!listed.contains(local.clientShiftId) && local.syncStatus == kSynced) {
        db->deleteFrom(t).where(t.id.equals(local.id)).go(s);
      }
    }
  };
  auto task = db_.transaction<void>(std::move(work));
  co_await std::move(task);
}

int ScheduledShiftStore::recoverInFlight(tables::Session& s, const ScheduledShiftTableTable& table) {
  return outbox::recoverInterrupted(s, table.actualTableName());
}

namespace {
enum class BatchKind { Saves, Deletes };

std::vector<qint64> rowIds(const std::vector<Row>& rows) {
  std::vector<qint64> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

// The request body for `rows`: {"shifts": [...]} or {"client_shift_ids": [...]}.
Json batchBody(const std::vector<Row>& rows, BatchKind kind) {
  Json list = Json::array();
  for (const auto& r : rows) {
    if (kind == BatchKind::Deletes) {
      list.push_back(r.clientShiftId.toStdString());
      continue;
    }
    // Sends the stored text as it is, so what goes out is what unchangedSince later compares. A
    // missing or unreadable payload is rebuilt from the row's columns.
    Json body = r.payloadJson ? outside_json::tryParse(r.payloadJson->toStdString()) : Json();
    list.push_back(body.is_object() ? body : ScheduledShiftStore::payloadOf(r));
  }
  Json body = Json::object();
  body[kind == BatchKind::Saves ? "shifts" : "client_shift_ids"] = list;
  return body;
}

// The logged number counts the rows sent, not those the server accepted.
QCoro::Task<void> applyReply(ScheduledShiftStore& store, const ApiReply& reply, std::vector<Row> sent, BatchKind kind) {
  Json answer = ScheduledShiftStore::asMap(reply.data);
  if (kind == BatchKind::Saves) {
    auto apply = store.applySaveResponse(std::move(answer), sent);
    co_await std::move(apply);
    dd(QStringLiteral("%1 schedule edits pushed").arg(sent.size()));
  } else {
    auto apply = store.applyDeleteResponse(std::move(answer), sent);
    co_await std::move(apply);
    dd(QStringLiteral("%1 schedule deletes pushed").arg(sent.size()));
  }
}

// Posts one batch of schedule edits. A 200 reply is applied to the rows sent. A 400 means the
// server refused something in the batch: the rows are sent again one by one, so only the rows
// it refuses become "rejected" and one bad shift does not drop the others. Any other status
// (403 included: a permission or session problem, not the shifts) leaves the batch "failed"
// for a later run. True when the run may go on to the next batch.
QCoro::Task<bool> postBatch(AppDatabase& db, ScheduledShiftStore& store, ApiProvider& api, outbox::RunTicket ticket,
                            QString url, std::vector<Row> sent, BatchKind kind, int* requests) {
  const outbox::Rows<ScheduledShiftTableTable> steps(&db, db.scheduledShiftTable);
  // Counts every post, including the single ones below: a batch of three answered with 400 makes 1
  // + 3 = 4 requests.
  ++*requests;
  auto request = outbox::post(api, ticket, url, batchBody(sent, kind));
  const std::optional<ApiReply> answer = co_await std::move(request);
  if (!answer) {
    // abandoned (sign-out, another account): the rows wait for the next run of their account
    QCoro::Task<int> release = steps.release(rowIds(sent));
    co_await std::move(release);
    co_return false;
  }
  const ApiReply& reply = *answer;
  // only the route's own 200 took them: any other page leaves them to be sent again
  if (reply.acceptedByRoute()) {
    auto apply = applyReply(store, reply, sent, kind);
    co_await std::move(apply);
    co_return true;
  }
  if (!reply.refusedWith({400})) {
    auto mark = store.markFailed(sent, outbox::notTakenText(reply), false);
    co_await std::move(mark);
    co_return false;
  }
  // The rows with no outcome yet, in the order of `sent`. If the run is abandoned at the second of
  // three rows, two are released and the first keeps its result.
  std::vector<Row> unsettled = sent;
  for (const Row& row : sent) {
    std::vector<Row> just;
    just.push_back(row);
    ++*requests;
    auto oneRequest = outbox::post(api, ticket, url, batchBody(just, kind));
    const std::optional<ApiReply> oneAnswer = co_await std::move(oneRequest);
    if (!oneAnswer) {
      QCoro::Task<int> release = steps.release(rowIds(unsettled));
      co_await std::move(release);
      co_return false;
    }
    if (oneAnswer->acceptedByRoute()) {
      auto apply = applyReply(store, *oneAnswer, just, kind);
      co_await std::move(apply);
    } else {
      // Only a 400 for the row alone rejects it for good. Any other status marks it "failed", and
      // the loop goes on with the next row.
      const bool refused = oneAnswer->refusedWith({400});
      auto mark = store.markFailed(just, outbox::notTakenText(*oneAnswer), refused);
      co_await std::move(mark);
      dd(QStringLiteral("Schedule edit %1 %2: HTTP %3")
             .arg(row.clientShiftId, refused ? QStringLiteral("REJECTED") : QStringLiteral("failed"))
             .arg(oneAnswer->statusCode));
    }
    unsettled.erase(unsettled.begin());
  }
  co_return true;
}
}  // namespace

// One push run: reads the due rows, then sends saves and after them deletions. Errors do not reach
// the caller; they are logged, and the result tells how many rows were claimed and how many
// requests were made.
QCoro::Task<SchedulePushResult> pushScheduleMutations(AppDatabase& db, ApiProvider& api, QString saveUrl,
                                                      QString deleteUrl) {
  SchedulePushResult result;
  const outbox::RunTicket ticket;
  if (!ticket.live()) co_return result;
  ScheduledShiftStore store(db);
  std::vector<Row> due;
  try {
    due = co_await store.dueEdits();
  } catch (const std::exception& e) {
    dd(QStringLiteral("SyncEngine.flushScheduleMutations error: ") + failureText(e));
    co_return result;
  }
  std::vector<qint64> saveIds;
  std::vector<qint64> deleteIds;
  for (const auto& r : due) (r.deletedLocally ? deleteIds : saveIds).push_back(r.id);

  std::vector<Row> underWay;
  std::optional<QString> failure;
  try {
    if (!saveIds.empty()) {
      // Returns before claiming, so without an address the rows keep their status and wait for a
      // later run.
      if (saveUrl.isEmpty()) co_return result;
      underWay = co_await store.claim(saveIds);
      if (!underWay.empty()) {
        // Counts the rows claimed for sending, whatever the server answers.
        result.saves = int(underWay.size());
        auto post = postBatch(db, store, api, ticket, saveUrl, underWay, BatchKind::Saves, &result.requests);
        const bool goOn = co_await std::move(post);
        // A save that failed other than by a refusal keeps this run's deletions back.
        if (!goOn) co_return result;
      }
      // Forgets the settled saves, so an exception while claiming the deletions does not mark them
      // as failed.
      underWay.clear();
    }
    // Asks the ticket again, because the run may have ended while the saves were being awaited.
    if (!deleteIds.empty() && ticket.live()) {
      if (deleteUrl.isEmpty()) co_return result;
      underWay = co_await store.claim(deleteIds);
      if (!underWay.empty()) {
        result.deletes = int(underWay.size());
        auto post = postBatch(db, store, api, ticket, deleteUrl, underWay, BatchKind::Deletes, &result.requests);
        co_await std::move(post);
      }
    }
  } catch (const std::exception& e) {
    failure = failureText(e);
    dd(QStringLiteral("SyncEngine.flushScheduleMutations error: ") + *failure);
  }
  // C++ does not allow co_await inside a catch handler, so the error is carried out in `failure`
  // and the rows are marked here. If that fails as well, the exception is dropped and the result
  // is still returned.
  if (failure && !underWay.empty()) {
    try {
      co_await store.markFailed(underWay, *failure, false);
    } catch (...) {
    }
  }
  co_return result;
}
