#pragma once
// The scheduling settings row ("schedule_config"): read, watched, refreshed from the server.
// Also reads the time-clock settings row, which nothing here writes. Keeps no state.
#include <QCoroTask>
#include <memory>
#include <optional>

#include "features/schedule/models/schedule_config.h"
#include "features/time_clock/models/pay_period.h"
#include "services/api_provider.h"
#include "tables/database_connection.h"

class AppDatabase;

class RestaurantConfigRepository {
 public:
  using Json = nlohmann::ordered_json;
  explicit RestaurantConfigRepository(AppDatabase& db) : db_(db) {}

  // The stored settings, or the defaults; a database failure reaches the caller.
  QCoro::Task<ScheduleConfig> scheduleConfig();
  QCoro::Task<TimesheetConfig> timesheetConfig();
  QCoro::Task<UtcOffset> utcOffset();
  // GET schedule/config; the normalised record once stored, else none (never throws).
  QCoro::Task<std::optional<ScheduleConfig>> pullScheduleConfig();
  // The settings now and after every change of the row.
  std::shared_ptr<tables::WatchedQuery<ScheduleConfig>> watchScheduleConfig();

  static Json _asMap(const Json& body);

 private:
  AppDatabase& db_;
  ApiProvider api_;
};
