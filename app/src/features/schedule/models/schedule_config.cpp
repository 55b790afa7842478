/*
 * Turns the stored settings text into a complete ScheduleConfig and back, and converts between
 * instants and the restaurant's wall clock. fromJson makes sure the text is a JSON object, then
 * fromMap reads each key by itself, so an unreadable number affects its own setting alone.
 * utcOffset wraps the configured offset, or the device's zone when none is set, in a UtcOffset
 * that does the time arithmetic.
 */
#include "features/schedule/models/schedule_config.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <limits>

#include "core/clock.h"
#include "core/local_day.h"
#include "features/schedule/models/scheduled_shift.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

const ScheduleConfig& ScheduleConfig::defaults() {
  static const ScheduleConfig d;
  return d;
}

// Goes through text, so 15 and "15" both work. 15.0 reads as "15.0", fails the pattern and gives
// the fallback, as does a number too large for 64 bits.
qint64 ScheduleConfig::_int(const Json& value, qint64 fallback) {
  static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
  const QString text = schedule_json::textOf(value);
  if (!whole.match(text).hasMatch()) return fallback;
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  return ok ? n : fallback;
}

// A missing value means on, but an unrecognised one means off: "TRUE" or 2 gives false.
bool ScheduleConfig::_bool(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() == 1.0;
  if (value.is_string()) {
    const std::string s = value.get<std::string>();
    return s == "1" || s == "true";
  }
  return false;
}

ScheduleConfig ScheduleConfig::fromMap(const Json& map) {
  using schedule_json::member;
  ScheduleConfig c;
  c.enabled = _bool(member(map, "enabled"));
  // Out-of-range days move to the nearest end: 0 becomes Monday, 9 becomes Sunday.
  c.weekStartsOn = int(std::clamp<qint64>(_int(member(map, "weekStartsOn"), 1), 1, 7));
  const Json tz = member(map, "timezone");
  if (!tz.is_null()) c.timezone = schedule_json::textOf(tz);
  const Json offset = member(map, "utcOffsetMinutes");
  if (!offset.is_null()) {
    // The lowest 64-bit value marks an unreadable offset, so 0 stays a real setting and an
    // unreadable one leaves the device's zone in force.
    const qint64 missing = std::numeric_limits<qint64>::min();
    const qint64 n = _int(offset, missing);
    if (n != missing) c.utcOffsetMinutes = n;
  }
  c.earlyClockInMinutes = _int(member(map, "earlyClockInMinutes"), 10);
  c.lateGraceMinutes = _int(member(map, "lateGraceMinutes"), 5);
  c.noShowAfterMinutes = _int(member(map, "noShowAfterMinutes"), 60);
  c.promptOffScheduleClockIn = _bool(member(map, "promptOffScheduleClockIn"));
  return c;
}

ScheduleConfig ScheduleConfig::fromJson(const std::optional<QString>& text) {
  if (!text || text->trimmed().isEmpty()) return defaults();
  const Json decoded = outside_json::tryParse(text->toStdString());
  if (decoded.is_discarded() || !decoded.is_object()) return defaults();
  return fromMap(decoded);
}

Json ScheduleConfig::toMap() const {
  Json out = Json::object();
  out["enabled"] = enabled;
  out["weekStartsOn"] = weekStartsOn;
  // Unset options are left out, and fromMap reads an absent key back as unset.
  if (timezone) out["timezone"] = timezone->toStdString();
  if (utcOffsetMinutes) out["utcOffsetMinutes"] = *utcOffsetMinutes;
  out["earlyClockInMinutes"] = earlyClockInMinutes;
  out["lateGraceMinutes"] = lateGraceMinutes;
  out["noShowAfterMinutes"] = noShowAfterMinutes;
  out["promptOffScheduleClockIn"] = promptOffScheduleClockIn;
  return out;
}

QString ScheduleConfig::toJson() const { return QString::fromStdString(toMap().dump()); }

// Holds for the present moment only; for times across a daylight-saving change use utcOffset.
qint64 ScheduleConfig::tzOffsetSeconds() const {
  if (utcOffsetMinutes) return *utcOffsetMinutes * 60;
  return Clock::instance().now().toLocalTime().offsetFromUtc();
}

UtcOffset ScheduleConfig::utcOffset() const {
  if (utcOffsetMinutes) return UtcOffset(*utcOffsetMinutes * 60);
  return UtcOffset::deviceZone();
}

UtcOffset UtcOffset::deviceZone() {
  // The default constructor makes a fixed offset of 0, so it has to be cleared to mean the
  // device's zone.
  UtcOffset zone;
  zone.fixedSeconds.reset();
  return zone;
}

qint64 UtcOffset::secondsAt(const QDateTime& instant) const {
  if (fixedSeconds) return *fixedSeconds;
  return instant.toLocalTime().offsetFromUtc();
}

// With an offset of +120 minutes, 22:30 UTC comes out as 00:30 on the next day. The result is for
// reading fields, not for comparing with real instants.
QDateTime UtcOffset::wallClock(const QDateTime& instant) const {
  return QDateTime::fromMSecsSinceEpoch(instant.toMSecsSinceEpoch() + secondsAt(instant) * 1000, QTimeZone::utc());
}

QDateTime UtcOffset::dayStart(const QDate& day) const {
  if (!fixedSeconds) return LocalDay::start(day);
  // The offset is subtracted: at +120 minutes, the 10th begins at 22:00 UTC on the 9th.
  return QDateTime(day, QTime(0, 0), QTimeZone::utc()).addSecs(-*fixedSeconds);
}
