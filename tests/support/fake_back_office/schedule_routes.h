#pragma once
#include <QString>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

class FakeBackOffice;

// The server's schedule: shifts by client id (each with a server id and a version), week
// records by week start and the schedule settings.
struct FakeSchedule {
  using Json = nlohmann::ordered_json;
  std::map<std::string, Json> shifts;
  std::map<std::string, Json> weeks;
  Json config = Json{{"enabled", true},           {"weekStartsOn", 1},      {"timezone", "America/New_York"},
                     {"earlyClockInMinutes", 10}, {"lateGraceMinutes", 5},  {"noShowAfterMinutes", 60},
                     {"promptOffScheduleClockIn", true}};
  qint64 nextId = 500;
  qint64 nextCopy = 1;
};

// "schedule/shifts/save" (a shift whose "version" is not the stored one is a conflict carrying
// the stored copy), "schedule/shifts/delete", GET "schedule/shifts?from=&to=" (shifts and weeks of
// the days given), "schedule/week/publish" (the week's shifts and record become "published"),
// "schedule/week/copy" (the source week's shifts become new drafts in the target week) and GET
// "schedule/config". Instants are the wall-clock texts read as UTC.
std::shared_ptr<FakeSchedule> installScheduleRoutes(FakeBackOffice& server);
