#pragma once
// Takes punches: stamps them with the device clock and the server clock's skew and stores them.
#include <QCoroTask>
#include <QDateTime>
#include <optional>

#include "tables/time_punch_table.h"

class AppDatabase;

class PunchRepository {
 public:
  explicit PunchRepository(AppDatabase& db) : db_(db) {}

  // Stores a "pending" punch. Without `at` the punch takes the device clock now (UTC);
  // device_at is always the device clock now. Answers the stored row.
  QCoro::Task<TimePunchTableData> punch(qint64 staffId, QString staffName, QString type, bool breakPaid = false,
                                        std::optional<QDateTime> at = std::nullopt,
                                        QString source = QStringLiteral("staff"),
                                        std::optional<QString> reason = std::nullopt,
                                        std::optional<qint64> actorStaffId = std::nullopt);

  // The trimmed "pos_device_id" of the data store; a new UUID is made and kept when it is blank.
  static QCoro::Task<QString> deviceId();

 private:
  AppDatabase& db_;
};
