/*
 * Keeps a staff schedule in memory and serves it over routes that save, delete, list, publish and
 * copy shifts. The handlers share one schedule object, also returned to the caller, so a change
 * made by one route or by the test is seen by the next request. Shifts are stored as JSON under
 * the client's own id; the server adds its id, a version that rises with each save or publication,
 * and the start and end instants. Those instants are derived from the local date and times, so
 * they are placed again whenever a save or a copy sets these.
 */
#include "support/fake_back_office/schedule_routes.h"

#include <QDate>
#include <QUrlQuery>
#include <QUuid>

#include "support/fake_back_office/fake_back_office.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// Only the first ten characters are read, so "2025-03-07T09:00:00Z" gives 7 March. Other text
// gives an invalid date, which the callers test for.
QDate dayOf(const std::string& text) { return QDate::fromString(QString::fromStdString(text).left(10), QStringLiteral("yyyy-MM-dd")); }
std::string textOf(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }
std::string nowText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); }

// The instants of a wall-clock shift, the texts read as UTC.
void placeInTime(Json& shift) {
  const std::string date = shift.value("local_date", "");
  const std::string start = shift.value("start_local", "");
  const std::string end = shift.value("end_local", "");
  const QDate day = dayOf(date);
  shift["starts_at"] = textOf(day) + "T" + start + ":00Z";
  // The times are compared as text, which orders zero-padded "HH:mm" correctly. An end not after
  // the start belongs to the next day: 22:00 to 06:00 on 2025-03-07 ends at 2025-03-08T06:00:00Z,
  // and equal times span a full day.
  shift["ends_at"] = textOf(end <= start ? day.addDays(1) : day) + "T" + end + ":00Z";
}

// Both ends count: the week of 2025-03-03 runs through 2025-03-09. A shift without a readable date
// is in no week.
bool inWeek(const Json& shift, const QDate& weekStart) {
  const QDate d = dayOf(shift.value("local_date", ""));
  return d.isValid() && d >= weekStart && d <= weekStart.addDays(6);
}

}  // namespace

std::shared_ptr<FakeSchedule> installScheduleRoutes(FakeBackOffice& server) {
  auto schedule = std::make_shared<FakeSchedule>();
  server.route(QStringLiteral("schedule/shifts/save"), [schedule](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object() || !body.contains("shifts") || !body["shifts"].is_array()) {
      return Reply::json({{"message", "shifts required"}}, 400);
    }
    Json accepted = Json::array();
    Json rejected = Json::array();
    Json conflicts = Json::array();
    // Each shift is judged on its own, so one request can be partly accepted, partly rejected and
    // partly in conflict, still with a normal answer.
    for (const auto& shift : body["shifts"]) {
      const std::string cid = shift.is_object() ? shift.value("client_shift_id", "") : "";
      // An entry that is not an object has an empty id, so the first test stops here before a
      // field is read from it, which would throw.
      if (cid.empty() || !dayOf(shift.value("local_date", "")).isValid()) {
        rejected.push_back({{"client_shift_id", cid}, {"reason", "client_shift_id and local_date required"}});
        continue;
      }
      auto existing = schedule->shifts.find(cid);
      // A shift sent without a version counts as version 0, so it conflicts with a stored one,
      // since saved versions start at 1. With 3 stored, sending 2 is a conflict and sending 3
      // stores 4. For a new id the sent version is not looked at.
      if (existing != schedule->shifts.end() && shift.value("version", qint64(0)) != existing->second["version"].get<qint64>()) {
        conflicts.push_back({{"client_shift_id", cid}, {"server", existing->second}});
        continue;
      }
      // The sent shift replaces the stored one whole: a field left out is not carried over from
      // before. The server's own fields are then written over whatever the client sent for them.
      Json stored = shift;
      stored["id"] = existing != schedule->shifts.end() ? existing->second["id"] : Json(schedule->nextId++);
      stored["version"] = existing != schedule->shifts.end() ? existing->second["version"].get<qint64>() + 1 : 1;
      placeInTime(stored);
      stored["deleted"] = false;
      stored["updated_at"] = nowText();
      schedule->shifts[cid] = stored;
      accepted.push_back({{"client_shift_id", cid},
                          {"id", stored["id"]},
                          {"starts_at", stored["starts_at"]},
                          {"ends_at", stored["ends_at"]},
                          {"status", stored.value("status", "draft")},
                          {"version", stored["version"]}});
    }
    return Reply::json({{"accepted", accepted}, {"rejected", rejected}, {"conflicts", conflicts}});
  });
  server.route(QStringLiteral("schedule/shifts/delete"), [schedule](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    Json deleted = Json::array();
    Json rejected = Json::array();
    if (body.is_object() && body.contains("client_shift_ids") && body["client_shift_ids"].is_array()) {
      for (const auto& id : body["client_shift_ids"]) {
        const std::string cid = id.is_string() ? id.get<std::string>() : std::string();
        // The count erased tells whether the shift was there, so an id listed twice is deleted
        // once and rejected the second time. An id that is not text becomes empty, which the save
        // route does not store.
        if (schedule->shifts.erase(cid) > 0) {
          deleted.push_back(cid);
        } else {
          rejected.push_back({{"client_shift_id", cid}, {"reason", "Shift not found"}});
        }
      }
    }
    return Reply::json({{"deleted", deleted}, {"rejected", rejected}});
  });
  server.route(QStringLiteral("schedule/shifts"), [schedule](const FakeBackOffice::Request& req) {
    const QUrlQuery query(req.query);
    const QDate from = QDate::fromString(query.queryItemValue(QStringLiteral("from")), QStringLiteral("yyyy-MM-dd"));
    const QDate to = QDate::fromString(query.queryItemValue(QStringLiteral("to")), QStringLiteral("yyyy-MM-dd"));
    // A bound that is missing or unreadable leaves its side open, so a request with neither lists
    // everything dated. Both bounds are inclusive.
    auto inRange = [&](const QDate& d) { return (!from.isValid() || d >= from) && (!to.isValid() || d <= to); };
    Json shifts = Json::array();
    for (const auto& [cid, shift] : schedule->shifts) {
      if (inRange(dayOf(shift.value("local_date", "")))) shifts.push_back(shift);
    }
    Json weeks = Json::array();
    for (const auto& [start, week] : schedule->weeks) {
      const QDate d = dayOf(start);
      // A week is listed when its first or last day is in the range: one starting 2025-03-03 shows
      // for a range that begins on 2025-03-09.
      if (inRange(d) || inRange(d.addDays(6))) weeks.push_back(week);
    }
    return Reply::json({{"type", 1}, {"shifts", shifts}, {"weeks", weeks}});
  });
  server.route(QStringLiteral("schedule/week/publish"), [schedule](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const QDate week = body.is_object() ? dayOf(body.value("week_start", "")) : QDate();
    if (!week.isValid()) return Reply::json({{"type", 0}, {"message", "week_start is required"}}, 422);
    int published = 0;
    for (auto& [cid, shift] : schedule->shifts) {
      // Only drafts change, so publishing a week again reports 0 shifts, though the week record
      // below still gets a new version.
      if (!inWeek(shift, week) || shift.value("status", "") != "draft") continue;
      shift["status"] = "published";
      // The higher version makes a client that still holds the draft's version get a conflict at
      // its next save, with the published copy in it.
      shift["version"] = shift["version"].get<qint64>() + 1;
      shift["updated_at"] = nowText();
      ++published;
    }
    // Looking up a week not yet published creates a null entry, which the object test below tells
    // from a real record: the first publication gets version 1, later ones one more.
    Json& record = schedule->weeks[textOf(week)];
    const qint64 version = record.is_object() ? record.value("version", qint64(0)) + 1 : 1;
    record = Json{{"week_start", textOf(week)}, {"status", "published"}, {"version", version}, {"published_at", nowText()}};
    return Reply::json({{"type", 1}, {"message", QStringLiteral("%1 shifts published").arg(published).toStdString()}});
  });
  server.route(QStringLiteral("schedule/week/copy"), [schedule](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const QDate from = body.is_object() ? dayOf(body.value("from_week_start", "")) : QDate();
    const QDate to = body.is_object() ? dayOf(body.value("to_week_start", "")) : QDate();
    if (!from.isValid() || !to.isValid()) return Reply::json({{"type", 0}, {"message", "Both weeks are required"}}, 422);
    // Copies are gathered apart and added after the walk. Added during it, they could be met by
    // the same loop and copied again when the target week is also the source.
    std::vector<Json> made;
    for (const auto& [cid, shift] : schedule->shifts) {
      if (!inWeek(shift, from) || shift.value("status", "") == "cancelled") continue;
      Json copy = shift;
      // The map is keyed by this id, so a copy that kept it would overwrite its source.
      copy["client_shift_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
      copy["id"] = schedule->nextId++;
      // The shift moves by the distance between the two weeks and keeps its place in them: from
      // 2025-03-03 to 2025-03-10, a shift of 5 March lands on 12 March.
      copy["local_date"] = textOf(dayOf(shift.value("local_date", "")).addDays(from.daysTo(to)));
      copy["status"] = "draft";
      copy["version"] = 1;
      copy["updated_at"] = nowText();
      // Must follow the new date, or the copy would keep the source week's instants.
      placeInTime(copy);
      made.push_back(copy);
    }
    for (const auto& copy : made) schedule->shifts[copy["client_shift_id"].get<std::string>()] = copy;
    return Reply::json({{"type", 1}, {"message", "Week copied"}, {"created", made.size()}});
  });
  server.route(QStringLiteral("schedule/config"), [schedule](const FakeBackOffice::Request&) {
    return Reply::json({{"config", schedule->config}});
  });
  return schedule;
}
