#include "features/time_clock/repository/punch_repository.h"

#include <QUuid>

#include "core/clock.h"
#include "services/server_clock.h"
#include "services/storage.h"
#include "tables/app_database.h"

QCoro::Task<QString> PunchRepository::deviceId() {
  Storage storage;
  const auto stored = co_await storage.getStorage(StorageKeys::posDeviceId);
  const QString trimmed = stored ? stored->trimmed() : QString();
  if (!trimmed.isEmpty()) co_return trimmed;
  const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
  co_await storage.saveStorage(made, StorageKeys::posDeviceId);
  co_return made;
}

QCoro::Task<TimePunchTableData> PunchRepository::punch(qint64 staffId, QString staffName, QString type, bool breakPaid,
                                                       std::optional<QDateTime> at, QString source,
                                                       std::optional<QString> reason,
                                                       std::optional<qint64> actorStaffId) {
  ServerClock& clock = ServerClock::instance();
  const QDateTime deviceNow = Clock::instance().now().toUTC();
  const QDateTime punchedAt = at ? at->toUTC() : clock.punchNow();
  const QString device = co_await deviceId();

  TimePunchTableCompanion c;
  c.clientPunchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  c.staffId = staffId;
  c.staffName = staffName;
  c.type = type;
  c.breakPaid = breakPaid;
  c.punchedAt = punchedAt;
  c.deviceAt = deviceNow;
  c.clockSkewSeconds = clock.skewSeconds();
  c.skewStale = !clock.lastServerUtc().has_value();
  c.deviceId = device;
  c.source = source;
  c.adjustsPunchId = std::optional<QString>();
  c.reason = reason;
  c.actorStaffId = actorStaffId;
  c.note = std::optional<QString>();
  c.payloadJson = std::optional<QString>(QString::fromStdString(TimePunchStore::payloadOf(c, punchedAt).dump()));

  TimePunchStore store(db_);
  const qint64 id = co_await store.insertPunch(c);
  const auto& t = db_.timePunchTable;
  co_return co_await db_.select(t).where(t.id.equals(id)).getSingle();
}
