/*
 * Estimates the server's time from the last usable "date" header and the device time that has
 * passed since. observe stores the server's and the device's time as a pair; projectedServerNow
 * and skewSeconds work from that pair, and without one they fall back to device time and zero.
 */
#include "services/server_clock.h"

#include <QRegularExpression>

#include "core/clock.h"
#include "services/api_provider.h"
#include "services/http_date.h"

namespace {
QDateTime deviceUtc() { return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), Qt::UTC); }
}  // namespace

ServerClock& ServerClock::instance() {
  static ServerClock* clock = new ServerClock();
  return *clock;
}

void ServerClock::observe(const ApiReply& reply) {
  try {
    const QList<QByteArray> values = reply.headerValues("date");
    if (values.size() != 1) return;
    const QString text = QString::fromUtf8(values.first()).trimmed();
    // The HTTP client joins a repeated header with ", "; an HTTP date has one comma only.
    if (text.isEmpty() || text.count(QLatin1Char(',')) > 1) return;
    const auto date = _parseHttpDate(text);
    if (!date) return;
    const QDateTime server = date->toUTC();
    const QDateTime device = deviceUtc();
    // Both are parsed and read before either is stored, so the pair belongs to one reply.
    lastServerUtc_ = server;
    lastDeviceUtc_ = device;
  } catch (...) {
  }
}

std::optional<QDateTime> ServerClock::_parseHttpDate(const QString& text) {
  try {
    return HttpDate::parse(text);
  } catch (...) {
  }
  // Reached only when HttpDate::parse throws. ISO forms with a space are accepted too: "2025-01-02
  // 03:04:05" becomes "2025-01-02T03:04:05".
  QString iso = text.trimmed();
  static const QRegularExpression spaceBetween(QStringLiteral("^([+-]?\\d{4,}-\\d{2}-\\d{2}) (\\d)"));
  iso.replace(spaceBetween, QStringLiteral("\\1T\\2"));
  for (Qt::DateFormat f : {Qt::ISODateWithMs, Qt::ISODate}) {
    QDateTime dt = QDateTime::fromString(iso, f);
    if (dt.isValid()) return dt;
  }
  return std::nullopt;
}

QDateTime ServerClock::projectedServerNow() const {
  const QDateTime now = deviceUtc();
  if (!lastServerUtc_ || !lastDeviceUtc_) return now;
  // With server 12:00:00 seen at device 12:00:05, device 12:00:15 gives 12:00:10, and skewSeconds
  // gives 5.
  return lastServerUtc_->addMSecs(lastDeviceUtc_->msecsTo(now));
}

qint64 ServerClock::skewSeconds() const {
  if (!lastServerUtc_) return 0;
  return projectedServerNow().msecsTo(deviceUtc()) / 1000;  // whole seconds, cut toward zero
}

QDateTime ServerClock::punchNow() const { return deviceUtc(); }

void ServerClock::resetForTest() {
  lastServerUtc_.reset();
  lastDeviceUtc_.reset();
}
