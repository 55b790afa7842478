#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

struct ApiReply;

// The server's time as last seen in the "date" header of a good reply, and how far the device
// clock is off from it. Device time comes from Clock::instance().
class ServerClock {
 public:
  static ServerClock& instance();

  // Every reply with a 2xx status; never fails, an unusable "date" changes nothing.
  void observe(const ApiReply& reply);
  QDateTime projectedServerNow() const;
  qint64 skewSeconds() const;  // positive when the device is ahead; 0 before any observation
  QDateTime punchNow() const;  // the device clock, UTC, without the skew

  std::optional<QDateTime> lastServerUtc() const { return lastServerUtc_; }
  std::optional<QDateTime> lastDeviceUtc() const { return lastDeviceUtc_; }

  static std::optional<QDateTime> _parseHttpDate(const QString& text);

  void resetForTest();

 private:
  ServerClock() = default;
  std::optional<QDateTime> lastServerUtc_;
  std::optional<QDateTime> lastDeviceUtc_;
};
