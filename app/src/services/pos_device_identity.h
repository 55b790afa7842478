#pragma once
#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <optional>

class AppDatabase;

// The till's stable identifier ("device_uuid" of order payloads and incoming-order polls) and
// display name. The identifier lives in the settings row "pos_device_uuid", so it survives
// restarts until sign-out empties the settings table.
class PosDeviceIdentity {
 public:
  static inline const QString settingName = QStringLiteral("pos_device_uuid");

  // Over DbHelper's database; made on first use, kept for the run.
  static PosDeviceIdentity& instance();
  // Over `db` (tests, tools); `db` must outlive the object.
  explicit PosDeviceIdentity(AppDatabase& db);

  // The computer's host name; "POS" when it cannot be read.
  QString name() const;
  // The identifier: held, else stored, else made and stored. Never empty. Calls that overlap
  // the first one share its work, so one identifier is made and stored.
  QCoro::Task<QString> uuid();

  // A new identifier: two 32-bit hashes of a seed of the time, the process and the host, then
  // the time in microseconds; 32 lower-case hexadecimal characters.
  static QString _generate();
  static QString generate(qint64 micros, qint64 r, const QString& host);

 private:
  AppDatabase& db_;
  QString held_;
  std::optional<QFuture<QString>> firstCall_;
};
