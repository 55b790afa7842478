#pragma once
// One planned shift, one schedule week and the week rules. Days and times are wall-clock texts;
// planned lengths come from the texts, never from the instants, so daylight-saving changes do
// not alter planned hours.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/local_day.h"
#include "tables/scheduled_shift_table.h"

struct ShiftChanges {
  std::optional<std::optional<qint64>> localId;
  std::optional<std::optional<qint64>> staffId;
  std::optional<QString> staffName;
  std::optional<QString> position;
  std::optional<QString> localDate;
  std::optional<QString> startLocal;
  std::optional<QString> endLocal;
  std::optional<std::optional<QDateTime>> startsAt;
  std::optional<std::optional<QDateTime>> endsAt;
  std::optional<QString> tzSource;
  std::optional<qint64> breakMinutes;
  std::optional<QString> status;
  std::optional<QString> note;
  std::optional<qint64> version;
  std::optional<QString> syncStatus;
  std::optional<bool> deletedLocally;
  std::optional<QDateTime> updatedAt;
  bool clearError = false;
  bool clearStaff = false;
};

struct ScheduledShift {
  using Json = nlohmann::ordered_json;

  std::optional<qint64> localId;
  QString clientShiftId;
  std::optional<qint64> serverShiftId;
  std::optional<qint64> staffId;
  QString staffName;
  QString position;
  QString localDate;   // "yyyy-MM-dd"
  QString startLocal;  // "HH:mm"
  QString endLocal;    // "HH:mm"; not after the start: the next day
  std::optional<QDateTime> startsAt;  // UTC
  std::optional<QDateTime> endsAt;    // UTC
  QString tzSource = QStringLiteral("device");
  qint64 breakMinutes = 0;
  QString status = QStringLiteral("draft");
  std::optional<QString> note;
  qint64 version = 0;
  QString syncStatus = QStringLiteral("pending");
  std::optional<QString> lastError;
  bool deletedLocally = false;
  QDateTime updatedAt;

  bool operator==(const ScheduledShift&) const = default;

  static ScheduledShift fromRow(const ScheduledShiftTableData& row);
  // Throws CustomException when "local_date" has fewer than 10 characters.
  static ScheduledShift fromServer(const Json& map);
  // The row this shift is (payload_json included); retry_count and created_at left at zero/now.
  ScheduledShiftTableData toRow() const;
  ScheduledShiftTableCompanion toCompanion() const;
  Json toPayload() const;
  ScheduledShift withDeviceUtc() const;
  ScheduledShift copyWith(const ShiftChanges& c) const;
  QString toString() const;

  QDate date() const { return parseDate(localDate).date(); }
  QDateTime startLocalDateTime() const { return _at(parseDate(localDate), startLocal); }
  bool isOvernight() const { return _minutes(endLocal) <= _minutes(startLocal); }
  QDateTime endLocalDateTime() const;
  int plannedMinutes() const;
  int plannedNetMinutes() const;
  bool isDraft() const { return status == QStringLiteral("draft"); }
  bool isPublished() const { return status == QStringLiteral("published"); }
  bool isCancelled() const { return status == QStringLiteral("cancelled"); }
  bool hasConflict() const { return syncStatus == QStringLiteral("conflict"); }
  std::optional<ScheduledShift> conflictServerCopy() const;

  // Local midnight of "yyyy-MM-dd" (out-of-range days roll over); now when not three parts.
  static QDateTime parseDate(const QString& text);
  static QString formatDate(const QDate& date);
  static QString formatDate(const QDateTime& at) { return formatDate(at.date()); }
  static int _minutes(const QString& hhmm);
  static QDateTime _at(const QDateTime& day, const QString& hhmm);
  static std::optional<QDateTime> _utc(const Json& value);
  static QString _hhmm(const Json& value);
};

struct ScheduleWeek {
  using Json = nlohmann::ordered_json;
  QDateTime weekStart;  // local midnight
  QString status = QStringLiteral("draft");
  qint64 version = 0;
  std::optional<QDateTime> publishedAt;

  bool operator==(const ScheduleWeek&) const = default;
  bool isPublished() const { return status == QStringLiteral("published"); }
  static ScheduleWeek fromServer(const Json& map);
  Json toMap() const;
  QString toString() const;
};

class ScheduleWeekResolver {
 public:
  // The latest local midnight on or before `date` that falls on `weekStartsOn` (1 Monday .. 7 Sunday).
  static QDateTime weekStart(const QDateTime& date, int weekStartsOn = 1);
  static QDateTime weekStart(const QDate& date, int weekStartsOn = 1) {
    return weekStart(LocalDay::start(date), weekStartsOn);
  }
  static QDateTime shiftWeeks(const QDateTime& date, int weeks);
  static int daysBetween(const QDateTime& from, const QDateTime& to);
};

// Shared JSON readers of the schedule code.
namespace schedule_json {
QString textOf(const nlohmann::ordered_json& v);
nlohmann::ordered_json member(const nlohmann::ordered_json& object, const char* key);
std::optional<qint64> wholeNumber(const nlohmann::ordered_json& v);
// ISO-8601; without "Z" or an offset read as local time when `localWithoutZone`, else as UTC.
std::optional<QDateTime> isoDateTime(const QString& text, bool localWithoutZone);
}  // namespace schedule_json
