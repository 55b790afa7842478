/*
 * Gives the till one identifier, taken from memory, from the settings table, or made new. uuid
 * answers from held_ when it can; otherwise the first caller starts loadOrMake through settle, and
 * callers arriving meanwhile await the same future in firstCall_. A failure clears that future.
 * _generate gathers time, process and host, and generate turns them into text, with the same
 * result for the same input.
 */
#include "services/pos_device_identity.h"

#include <QCoroFuture>
#include <QCoreApplication>
#include <QPromise>
#include <QRandomGenerator>
#include <QSysInfo>
#include <chrono>
#include <memory>

#include "core/clock.h"
#include "services/db_helper.h"
#include "tables/app_database.h"

namespace {

// Reads the stored identifier, or makes and stores one, in one job on the worker, so no other
// writer can slip in between the read and the insert.
QCoro::Task<QString> loadOrMake(AppDatabase& db) {
  // The job may outlive this call, so it captures a pointer and a copy of the table instead of
  // references to locals.
  AppDatabase* dbp = &db;
  const SettingTableTable t = db.settingTable;
  std::function<QString(tables::Session&)> job = [dbp, t](tables::Session& s) {
    const auto row = dbp->select(t).where(t.name.equals(PosDeviceIdentity::settingName)).getSingleOrNull(s);
    // An empty stored value counts as missing; its row is then updated rather than joined by a
    // second one of the same name.
    if (row && !row->value.isEmpty()) return row->value;
    const QString made = PosDeviceIdentity::_generate();
    if (row) {
      auto update = dbp->update(t);
      update.where(t.id.equals(row->id));
      update.write(s, SettingTableCompanion{.value = made});
    } else {
      dbp->into(t).insert(s, SettingTableCompanion::insert({.name = PosDeviceIdentity::settingName, .value = made}));
    }
    return made;
  };
  return db.transaction<QString>(std::move(job));
}

// Carries the outcome of the work, value or exception, into the promise. uuid does not await this
// task, so an exception that escaped here would not reach its callers.
QCoro::Task<void> settle(QCoro::Task<QString> work, std::shared_ptr<QPromise<QString>> promise) {
  try {
    const QString value = co_await std::move(work);
    promise->addResult(value);
  } catch (...) {
    promise->setException(std::current_exception());
  }
  promise->finish();
}

// Pads with zeros on the left: hex(255, 8) gives 000000ff, which keeps the parts of the identifier
// at fixed widths.
QString hex(quint64 value, int width) { return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')); }

}  // namespace

PosDeviceIdentity& PosDeviceIdentity::instance() {
  static PosDeviceIdentity* identity = new PosDeviceIdentity(DbHelper::instance().database());
  return *identity;
}

PosDeviceIdentity::PosDeviceIdentity(AppDatabase& db) : db_(db) {}

QString PosDeviceIdentity::name() const {
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? QStringLiteral("POS") : host;
}

QCoro::Task<QString> PosDeviceIdentity::uuid() {
  if (!held_.isEmpty()) {
    const QString held = held_;  // the task's return_value moves from a non-const lvalue
    co_return held;
  }
  if (!firstCall_) {
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    // Set before the work starts, so a call made while it runs finds it.
    firstCall_ = promise->future();
    settle(loadOrMake(db_), promise);
  }
  // A copy of its own, since another waiter may reset firstCall_ while this one is suspended.
  QFuture<QString> shared = *firstCall_;
  try {
    const QString value = co_await shared;
    held_ = value;
    co_return value;
  } catch (...) {
    firstCall_.reset();  // nothing held: the next call tries again
    throw;
  }
}

QString PosDeviceIdentity::_generate() {
  using namespace std::chrono;
  const qint64 subMillisecond =
      duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() % 1000;
  // Clock's milliseconds with the system clock's microsecond remainder: 1700000000123 and 456 give
  // 1700000000123456.
  const qint64 micros = Clock::instance().nowMs() * 1000 + subMillisecond;
  const qint64 r = qint64(QCoreApplication::applicationPid()) ^ qint64(QRandomGenerator::global()->bounded(1 << 30));
  const QString host = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("POS") : QSysInfo::machineHostName();
  return generate(micros, r, host);
}

QString PosDeviceIdentity::generate(qint64 micros, qint64 r, const QString& host) {
  const QString seed = QString::number(micros) + QLatin1Char('-') + QString::number(r) + QLatin1Char('-') + host;
  quint32 h1 = 2166136261u;
  quint32 h2 = 16777619u;
  for (const QChar c : seed) {
    const quint32 unit = c.unicode();
    h1 = (h1 ^ unit) * 16777619u;
    // Unsigned arithmetic wraps at 32 bits. h2 takes in h1 as just updated, so swapping these two
    // lines would change the result.
    h2 = (h2 + unit) * 31u + h1;
  }
  return hex(h1, 8) + hex(h2, 8) + hex(quint64(micros), 16);
}
