/*
 * Builds a punch from its stored row and writes it out as the server payload or as short readable
 * text. fromRow converts both times to UTC and leaves punchedAtMicros at 0, since the row does not
 * supply it.
 */
#include "features/time_clock/models/punch_event.h"

#include "tables/time_punch_table.h"

PunchEvent PunchEvent::fromRow(const TimePunchTableData& row) {
  PunchEvent p;
  p.clientPunchId = row.clientPunchId;
  p.staffId = row.staffId;
  p.staffName = row.staffName;
  p.type = row.type;
  p.breakPaid = row.breakPaid;
  p.punchedAt = row.punchedAt.toUTC();
  p.clockSkewSeconds = row.clockSkewSeconds;
  p.deviceId = row.deviceId;
  p.source = row.source;
  p.adjustsPunchId = row.adjustsPunchId;
  p.reason = row.reason;
  p.actorStaffId = row.actorStaffId;
  p.createdAt = row.createdAt.toUTC();
  return p;
}

nlohmann::ordered_json PunchEvent::toPayload() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["client_punch_id"] = clientPunchId.toStdString();
  out["employee_id"] = staffId;
  out["employee_name"] = staffName.toStdString();
  out["type"] = type.toStdString();
  out["break_paid"] = breakPaid;
  // The sub-millisecond part is kept apart from punchedAt because QDateTime holds milliseconds at
  // most; the two are passed together here.
  out["punched_at"] = TimePunchStore::isoUtc(punchedAt, punchedAtMicros).toStdString();
  out["clock_skew_seconds"] = clockSkewSeconds;
  out["device_id"] = deviceId.toStdString();
  out["source"] = source.toStdString();
  // An unset optional field is left out of the object altogether, not written as null.
  if (adjustsPunchId) out["adjusts_punch_id"] = adjustsPunchId->toStdString();
  if (reason) out["reason"] = reason->toStdString();
  if (actorStaffId) out["actor_employee_id"] = *actorStaffId;
  return out;
}

QString PunchEvent::toString() const {
  return QStringLiteral("PunchEvent(%1, staff=%2, at=%3)")
      .arg(type, QString::number(staffId), punchedAt.toUTC().toString(Qt::ISODateWithMs));
}
