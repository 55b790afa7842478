/*
 * Carries planned shifts and week records between the local table, the server's JSON and memory,
 * and does the calendar arithmetic they need. The schedule_json helpers read loosely typed values,
 * and the fromServer methods build on them with a default for most missing fields. A shift's date
 * and times are kept as local text. Its UTC instants either come from the server or are worked out
 * by withDeviceUtc, and tzSource records which. toRow stores the shift together with the payload
 * toPayload builds from the same fields.
 */
#include "features/schedule/models/scheduled_shift.h"

#include <QRegularExpression>
#include <QTimeZone>

#include "core/clock.h"
#include "core/floor_div.h"
#include "core/local_day.h"
#include "services/custom_exception.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

namespace schedule_json {

QString textOf(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_number_integer()) return QString::number(v.get<qint64>());
  if (v.is_number_unsigned()) return QString::number(v.get<quint64>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 3.0 reads as "3.0", so it is not taken for a whole number
    QString t = QString::number(d, 'g', 17);
    if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e'))) t += QStringLiteral(".0");
    return t;
  }
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  return QString::fromStdString(v.dump());
}

// A missing key, and an object that isn't one, both read as null, so callers handle absent and
// null alike. The value is returned as a copy.
Json member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// Accepts numbers and numeric text: 42 and " 42 " give 42, while 42.0, null and empty text give
// none.
std::optional<qint64> wholeNumber(const Json& v) {
  bool ok = false;
  const qint64 n = textOf(v).trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<QDateTime> isoDateTime(const QString& text, bool localWithoutZone) {
  static const QRegularExpression re(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  // Parts absent from the text are captured as empty and convert to 0, so a date alone means
  // midnight.
  const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  // The pattern checks digits, not ranges; 2024-02-30 or 25:00 gets this far and is refused here.
  if (!day.isValid() || !time.isValid()) return std::nullopt;
  const QString zone = m.captured(8);
  if (zone.isEmpty()) {
    // The caller decides what a missing zone means: the shift's start and end are read as UTC, its
    // update time as device time.
    if (localWithoutZone) return QDateTime(day, time);
    return QDateTime(day, time, QTimeZone::utc());
  }
  int ms = 0;
  // Pads or cuts the fraction to three digits: ".5" becomes 500 ms and ".123456" becomes 123 ms.
  if (!m.captured(7).isEmpty()) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
  QDateTime at(day, time.addMSecs(ms), QTimeZone::utc());
  if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) != 0) {
    const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    // The offset is taken away to reach UTC: 10:00+02:00 becomes 08:00.
    at = at.addSecs(-sign * (hours * 3600 + minutes * 60));
  }
  return at;
}

}  // namespace schedule_json

using namespace schedule_json;

// Text without exactly three parts gives the current time, and an unreadable part falls back to
// 1970, January or the 1st.
QDateTime ScheduledShift::parseDate(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('-'));
  if (parts.size() != 3) return Clock::instance().now().toLocalTime();
  bool ok = false;
  int year = parts[0].toInt(&ok);
  if (!ok) year = 1970;
  int month = parts[1].toInt(&ok);
  if (!ok) month = 1;
  int day = parts[2].toInt(&ok);
  if (!ok) day = 1;
  // Adding months and days lets out-of-range values roll over instead of giving an invalid date:
  // 2024-13-01 becomes 2025-01-01, and 2024-02-30 becomes 2024-03-01.
  const QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
  return LocalDay::start(date);
}

QString ScheduledShift::formatDate(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Hours and minutes are not range-checked, so "25:30" gives 1530; _at carries the excess into the
// next day. Text without a colon gives 0.
int ScheduledShift::_minutes(const QString& hhmm) {
  const QStringList parts = hhmm.split(QLatin1Char(':'));
  if (parts.size() < 2) return 0;
  bool ok = false;
  int h = parts[0].toInt(&ok);
  if (!ok) h = 0;
  int m = parts[1].toInt(&ok);
  if (!ok) m = 0;
  return h * 60 + m;
}

QDateTime ScheduledShift::_at(const QDateTime& day, const QString& hhmm) {
  const qint64 m = _minutes(hhmm);
  // Floor division keeps the remainder within 0 to 1439, so the QTime below is valid. "25:30"
  // lands at 01:30 a day later, and "-1:00" at 23:00 the day before.
  const qint64 days = floorDiv(m, 1440);
  const qint64 rest = m - days * 1440;
  return QDateTime(day.date().addDays(days), QTime(int(rest / 60), int(rest % 60)));
}

std::optional<QDateTime> ScheduledShift::_utc(const Json& value) {
  if (value.is_null()) return std::nullopt;
  const QString text = textOf(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return isoDateTime(text, false);
}

// Cuts the seconds off, so "09:00:00" becomes "09:00".
QString ScheduledShift::_hhmm(const Json& value) {
  const QString text = textOf(value);
  return text.size() < 5 ? text : text.left(5);
}

QDateTime ScheduledShift::endLocalDateTime() const {
  QDateTime day = parseDate(localDate);
  // _at uses only the date of the day it is given, so an overnight shift has to change the day
  // before its end time is set.
  if (isOvernight()) day = LocalDay::end(day.date());
  return _at(day, endLocal);
}

int ScheduledShift::plannedMinutes() const {
  const int s = _minutes(startLocal);
  const int e = _minutes(endLocal);
  // An end equal to the start counts as a full day: 09:00-09:00 is 1440 minutes, and 22:00-06:00
  // is 480. The adherence matching uses the same rule for its window.
  return e + (e > s ? 0 : 1440) - s;
}

int ScheduledShift::plannedNetMinutes() const {
  // A break longer than the shift gives 0 rather than a negative time; 09:00-17:00 with a
  // 30-minute break gives 450.
  return int(std::clamp<qint64>(plannedMinutes() - breakMinutes, 0, 2880));
}

// While a shift is in conflict, lastError may hold the server's version of it as JSON. An ordinary
// error text fails to parse and gives none.
std::optional<ScheduledShift> ScheduledShift::conflictServerCopy() const {
  if (!hasConflict() || !lastError) return std::nullopt;
  const Json decoded = outside_json::tryParse(lastError->toStdString());
  if (decoded.is_discarded() || !decoded.is_object()) return std::nullopt;
  try {
    // fromServer throws when local_date is too short; the caller then sees no server copy instead
    // of an exception.
    return fromServer(decoded);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Instants are brought to UTC on the way in. The row's retry count, stored payload and creation
// time are not carried over.
ScheduledShift ScheduledShift::fromRow(const ScheduledShiftTableData& r) {
  ScheduledShift s;
  s.localId = r.id;
  s.clientShiftId = r.clientShiftId;
  s.serverShiftId = r.serverShiftId;
  s.staffId = r.staffId;
  s.staffName = r.staffName;
  s.position = r.position;
  s.localDate = r.localDate;
  s.startLocal = r.startLocal;
  s.endLocal = r.endLocal;
  if (r.startsAt) s.startsAt = r.startsAt->toUTC();
  if (r.endsAt) s.endsAt = r.endsAt->toUTC();
  s.tzSource = r.tzSource;
  s.breakMinutes = r.breakMinutes;
  s.status = r.status;
  s.note = r.note;
  s.version = r.version;
  s.syncStatus = r.syncStatus;
  s.lastError = r.lastError;
  s.deletedLocally = r.deletedLocally;
  s.updatedAt = r.updatedAt;
  return s;
}

ScheduledShift ScheduledShift::fromServer(const Json& map) {
  // localId stays unset, because the server's id goes to serverShiftId and says nothing about the
  // local row.
  ScheduledShift s;
  s.clientShiftId = textOf(member(map, "client_shift_id"));
  s.serverShiftId = wholeNumber(member(map, "id"));
  const Json staff = member(map, "employee_id");
  // No employee means an open shift. An id that can't be read as a whole number ends the same way.
  s.staffId = staff.is_null() ? std::nullopt : wholeNumber(staff);
  s.staffName = textOf(member(map, "employee_name"));
  s.position = textOf(member(map, "position"));
  const QString date = textOf(member(map, "local_date"));
  // The date has no sensible default, so a short one is refused. A longer value such as
  // 2024-05-06T00:00:00 keeps its first ten characters.
  if (date.size() < 10) throw CustomException(QStringLiteral("Invalid local_date: ") + date);
  s.localDate = date.left(10);
  s.startLocal = _hhmm(member(map, "start_local"));
  s.endLocal = _hhmm(member(map, "end_local"));
  s.startsAt = _utc(member(map, "starts_at"));
  s.endsAt = _utc(member(map, "ends_at"));
  // This mark, together with both instants, is what lets the adherence matching grade the shift.
  s.tzSource = QStringLiteral("server");
  s.breakMinutes = wholeNumber(member(map, "break_minutes")).value_or(0);
  const Json status = member(map, "status");
  s.status = status.is_null() ? QStringLiteral("draft") : textOf(status);
  const Json note = member(map, "note");
  if (!note.is_null()) s.note = textOf(note);
  s.version = wholeNumber(member(map, "version")).value_or(1);
  const Json deleted = member(map, "deleted");
  s.deletedLocally = (deleted.is_boolean() && deleted.get<bool>()) || (deleted.is_number() && deleted.get<double>() == 1.0);
  s.syncStatus = QStringLiteral("synced");
  const std::optional<QDateTime> updated = isoDateTime(textOf(member(map, "updated_at")).trimmed(), true);
  s.updatedAt = updated ? *updated : Clock::instance().now();
  return s;
}

ScheduledShiftTableData ScheduledShift::toRow() const {
  ScheduledShiftTableData r;
  // An unsaved shift gets 0 as its id; toCompanion replaces that value before the row is written
  // through it.
  r.id = localId.value_or(0);
  r.clientShiftId = clientShiftId;
  r.serverShiftId = serverShiftId;
  r.staffId = staffId;
  r.staffName = staffName;
  r.position = position;
  r.localDate = localDate;
  r.startLocal = startLocal;
  r.endLocal = endLocal;
  r.startsAt = startsAt;
  r.endsAt = endsAt;
  r.tzSource = tzSource;
  r.breakMinutes = breakMinutes;
  r.status = status;
  r.note = note;
  r.version = version;
  r.syncStatus = syncStatus;
  r.retryCount = 0;
  r.lastError = lastError;
  // Rebuilt at each conversion, so the stored payload agrees with the row's other columns.
  r.payloadJson = QString::fromStdString(toPayload().dump());
  r.deletedLocally = deletedLocally;
  r.createdAt = Clock::instance().now().toUTC();
  r.updatedAt = updatedAt.isValid() ? updatedAt : Clock::instance().now();
  return r;
}

ScheduledShiftTableCompanion ScheduledShift::toCompanion() const {
  ScheduledShiftTableCompanion c = toRow().toCompanion();
  // toRow has to fill every field, but the id of an unsaved shift, the retry count and the
  // creation time are only placeholders there. Emptying them keeps a write from treating them as
  // real values.
  if (!localId) c.id = tables::Value<qint64>();
  c.retryCount = tables::Value<qint64>();
  c.createdAt = tables::Value<QDateTime>();
  return c;
}

// Sends the local date and times without the UTC instants. The deletion mark and sync state are
// not included either, so a deletion can't be told from this payload.
Json ScheduledShift::toPayload() const {
  Json out = Json::object();
  out["client_shift_id"] = clientShiftId.toStdString();
  out["employee_id"] = staffId ? Json(*staffId) : Json(nullptr);
  out["employee_name"] = staffName.toStdString();
  out["position"] = position.toStdString();
  out["local_date"] = localDate.toStdString();
  out["start_local"] = startLocal.toStdString();
  out["end_local"] = endLocal.toStdString();
  out["break_minutes"] = breakMinutes;
  out["status"] = status.toStdString();
  out["note"] = note ? Json(note->toStdString()) : Json(nullptr);
  out["version"] = version;
  return out;
}

// Works out the instants in the device's zone. Marking them "device" keeps the adherence verdict
// at "pending" until a copy with the server's instants replaces them.
ScheduledShift ScheduledShift::withDeviceUtc() const {
  ScheduledShift s = *this;
  s.startsAt = _at(parseDate(localDate), startLocal).toUTC();
  s.endsAt = endLocalDateTime().toUTC();
  s.tzSource = QStringLiteral("device");
  return s;
}

// An unset change keeps the old value, so emptying a field needs its own switch: clearError for
// the error, clearStaff for the staff.
ScheduledShift ScheduledShift::copyWith(const ShiftChanges& c) const {
  ScheduledShift s = *this;
  if (c.localId) s.localId = *c.localId;
  if (c.staffId) s.staffId = *c.staffId;
  if (c.staffName) s.staffName = *c.staffName;
  if (c.position) s.position = *c.position;
  if (c.localDate) s.localDate = *c.localDate;
  if (c.startLocal) s.startLocal = *c.startLocal;
  if (c.endLocal) s.endLocal = *c.endLocal;
  if (c.startsAt) s.startsAt = *c.startsAt;
  if (c.endsAt) s.endsAt = *c.endsAt;
  if (c.tzSource) s.tzSource = *c.tzSource;
  if (c.breakMinutes) s.breakMinutes = *c.breakMinutes;
  if (c.status) s.status = *c.status;
  if (c.note) s.note = *c.note;
  if (c.version) s.version = *c.version;
  if (c.syncStatus) s.syncStatus = *c.syncStatus;
  if (c.deletedLocally) s.deletedLocally = *c.deletedLocally;
  if (c.updatedAt) s.updatedAt = *c.updatedAt;
  if (c.clearError) s.lastError.reset();
  // Comes after the assignments above, so clearing wins when the same change also names a staff
  // member. The name goes with the id, leaving a proper open shift.
  if (c.clearStaff) {
    s.staffId.reset();
    s.staffName.clear();
  }
  return s;
}

QString ScheduledShift::toString() const {
  return QStringLiteral("ScheduledShift(%1, %2, %3 %4-%5, %6/%7)")
      .arg(clientShiftId, staffName.isEmpty() ? QStringLiteral("open") : staffName, localDate, startLocal, endLocal,
           status, syncStatus);
}

ScheduleWeek ScheduleWeek::fromServer(const Json& map) {
  ScheduleWeek w;
  w.weekStart = ScheduledShift::parseDate(textOf(member(map, "week_start")));
  const Json status = member(map, "status");
  w.status = status.is_null() ? QStringLiteral("draft") : textOf(status);
  // A week without a version counts as 0, whereas a shift without one counts as 1.
  w.version = wholeNumber(member(map, "version")).value_or(0);
  const Json published = member(map, "published_at");
  if (!published.is_null()) w.publishedAt = isoDateTime(textOf(published).trimmed(), true);
  return w;
}

Json ScheduleWeek::toMap() const {
  Json out = Json::object();
  out["week_start"] = ScheduledShift::formatDate(weekStart).toStdString();
  out["status"] = status.toStdString();
  out["version"] = version;
  if (publishedAt) {
    // fromServer reads a time without a zone as device time, so a UTC time needs its Z to come
    // back as the same instant.
    const bool utc = publishedAt->timeSpec() == Qt::UTC || publishedAt->timeZone() == QTimeZone::utc();
    QString text = publishedAt->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (utc) text += QLatin1Char('Z');
    out["published_at"] = text.toStdString();
  }
  return out;
}

QString ScheduleWeek::toString() const {
  return QStringLiteral("ScheduleWeek(%1, %2 v%3)").arg(ScheduledShift::formatDate(weekStart), status).arg(version);
}

QDateTime ScheduleWeekResolver::weekStart(const QDateTime& date, int weekStartsOn) {
  const int start = std::clamp(weekStartsOn, 1, 7);
  const QDate day = date.date();
  // Adding 7 keeps the remainder from going negative. For weeks starting on Sunday (7), a
  // Wednesday (3) goes back (3 - 7 + 7) % 7 = 3 days; the start day itself goes back 0.
  const int back = (day.dayOfWeek() - start + 7) % 7;
  return LocalDay::start(day.addDays(-back));
}

QDateTime ScheduleWeekResolver::shiftWeeks(const QDateTime& date, int weeks) {
  // Counts calendar days, not 168-hour steps, so a week containing a daylight-saving change still
  // leads to the start of the right day.
  return LocalDay::start(date.date().addDays(qint64(weeks) * 7));
}

int ScheduleWeekResolver::daysBetween(const QDateTime& from, const QDateTime& to) {
  // Compares dates and ignores the time of day: 23:00 to 01:00 the next morning is 1. The result
  // is negative when `to` is on an earlier date.
  return int(from.date().daysTo(to.date()));
}
