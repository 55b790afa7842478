/*
 * Reads the schedule and time-clock settings from rows of the local settings table and refreshes
 * the schedule one from the server. Reads hand the stored text, or none, to the config type's
 * fromJson, and the UTC offset comes out of the same schedule record. A pull writes its result
 * back to that row, so a watcher of the row picks up the change without being told of the pull.
 */
#include "features/schedule/repository/restaurant_config_repository.h"

#include "enviroment/enviroment.h"
#include "features/schedule/models/scheduled_shift.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"
#include "tables/setting_table.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

QCoro::Task<ScheduleConfig> RestaurantConfigRepository::scheduleConfig() {
  const SettingRows rows(db_);
  auto read = rows.value(SettingNames::scheduleConfig);
  const std::optional<QString> text = co_await std::move(read);
  co_return ScheduleConfig::fromJson(text);
}

QCoro::Task<TimesheetConfig> RestaurantConfigRepository::timesheetConfig() {
  const SettingRows rows(db_);
  auto read = rows.value(SettingNames::timesheetConfig);
  const std::optional<QString> text = co_await std::move(read);
  co_return TimesheetConfig::fromJson(text);
}

QCoro::Task<UtcOffset> RestaurantConfigRepository::utcOffset() {
  auto read = scheduleConfig();
  const ScheduleConfig config = co_await std::move(read);
  co_return config.utcOffset();
}

// The body may come already parsed or as JSON text. An empty string, text that does not parse, or
// another kind such as [1] all end as an empty object, so a bad body never throws here.
Json RestaurantConfigRepository::_asMap(const Json& body) {
  if (body.is_object()) return body;
  if (body.is_string() && !body.get<std::string>().empty()) {
    const Json decoded = outside_json::tryParse(body.get<std::string>());
    if (!decoded.is_discarded() && decoded.is_object()) return decoded;
  }
  return Json::object();
}

QCoro::Task<std::optional<ScheduleConfig>> RestaurantConfigRepository::pullScheduleConfig() {
  const QString url = Enviroment::scheduleConfigUrl();
  if (url.isEmpty()) co_return std::nullopt;
  try {
    auto get = api_.get(url);
    const ApiReply reply = co_await std::move(get);
    if (reply.statusCode != 200) co_return std::nullopt;
    const Json config = schedule_json::member(_asMap(reply.data), "config");
    if (!config.is_object()) co_return std::nullopt;
    const ScheduleConfig record = ScheduleConfig::fromMap(config);
    const SettingRows rows(db_);
    // What fromMap made of the reply is stored, not the server's own text. The record is returned
    // only after the write has finished; a failed write lands in the catch and gives none.
    auto write = rows.write(SettingNames::scheduleConfig, record.toJson(), true);
    co_await std::move(write);
    co_return record;
  } catch (const std::exception& e) {
    const auto* custom = dynamic_cast<const CustomException*>(&e);
    dd(QStringLiteral("schedule config pull failed: ") + (custom ? custom->message() : QString::fromUtf8(e.what())));
  }
  co_return std::nullopt;
}

std::shared_ptr<tables::WatchedQuery<ScheduleConfig>> RestaurantConfigRepository::watchScheduleConfig() {
  const auto& t = db_.settingTable;
  auto select = db_.select(t).where(t.name.equals(SettingNames::scheduleConfig));
  return std::make_shared<tables::WatchedQuery<ScheduleConfig>>(
      db_.connection(), QSet<QString>{t.actualTableName()}, [select](tables::Session& s) {
        // Without a row the watcher still gets a config, so it can start before the first pull.
        const auto row = select.getSingleOrNull(s);
        return row ? ScheduleConfig::fromJson(row->value) : ScheduleConfig::defaults();
      });
}
