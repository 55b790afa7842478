#pragma once
// The restaurant's scheduling settings, stored as JSON in the settings row "schedule_config".
// Every reader gets a complete record: missing or malformed values give their defaults.
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The restaurant's offset from UTC. A configured offset is fixed; without one the device's zone
// applies, read at each instant, so times on either side of a daylight-saving change come out right.
struct UtcOffset {
  std::optional<qint64> fixedSeconds;

  UtcOffset(qint64 seconds = 0) : fixedSeconds(seconds) {}  // NOLINT: a fixed offset reads as a number
  static UtcOffset deviceZone();
  qint64 secondsAt(const QDateTime& instant) const;
  // The instant on the restaurant's wall clock, as a UTC date-time carrying the local fields.
  QDateTime wallClock(const QDateTime& instant) const;
  // The first instant of `day` on the restaurant's wall clock: where the day wallClock gives begins.
  QDateTime dayStart(const QDate& day) const;
  bool operator==(const UtcOffset&) const = default;
};

struct ScheduleConfig {
  using Json = nlohmann::ordered_json;

  bool enabled = true;
  int weekStartsOn = 1;  // 1 Monday .. 7 Sunday
  std::optional<QString> timezone;
  std::optional<qint64> utcOffsetMinutes;
  qint64 earlyClockInMinutes = 10;
  qint64 lateGraceMinutes = 5;
  qint64 noShowAfterMinutes = 60;
  bool promptOffScheduleClockIn = true;

  bool operator==(const ScheduleConfig&) const = default;

  static const ScheduleConfig& defaults();
  static ScheduleConfig fromJson(const std::optional<QString>& text);
  static ScheduleConfig fromMap(const Json& map);
  Json toMap() const;
  QString toJson() const;
  // The restaurant's offset from UTC in seconds: the setting, else the device's offset now.
  qint64 tzOffsetSeconds() const;
  UtcOffset utcOffset() const;

  static qint64 _int(const Json& value, qint64 fallback);
  static bool _bool(const Json& value);
};
