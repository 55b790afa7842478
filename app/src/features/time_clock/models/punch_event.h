#pragma once
// One time-clock punch of one staff member, and the form the server receives it in.
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

struct TimePunchTableData;

struct PunchEvent {
  QString clientPunchId;
  qint64 staffId = 0;
  QString staffName;
  QString type;  // "clock_in", "clock_out", "break_start", "break_end"; "void" on a correction
  bool breakPaid = false;
  QDateTime punchedAt;  // UTC
  qint64 clockSkewSeconds = 0;
  QString deviceId;
  QString source = QStringLiteral("staff");
  std::optional<QString> adjustsPunchId;
  std::optional<QString> reason;
  std::optional<qint64> actorStaffId;
  QDateTime createdAt;  // UTC
  // Microseconds below the millisecond of punchedAt (0-999): sent to the server, not stored.
  int punchedAtMicros = 0;

  static PunchEvent fromRow(const TimePunchTableData& row);
  nlohmann::ordered_json toPayload() const;
  QString toString() const;
};
