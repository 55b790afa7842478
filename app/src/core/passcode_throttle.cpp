#include "core/passcode_throttle.h"

#include <algorithm>
#include <map>

#include "core/clock.h"

namespace {
std::map<QString, PasscodeThrottle>& throttles() {
  static std::map<QString, PasscodeThrottle> all;
  return all;
}
}  // namespace

PasscodeThrottle& PasscodeThrottle::of(const QString& keypad) { return throttles()[keypad]; }

void PasscodeThrottle::resetAll() {
  for (auto& [name, throttle] : throttles()) throttle = PasscodeThrottle();
}

void PasscodeThrottle::refused() {
  if (waiting()) return;
  if (++wrong_ < kTries) return;
  wrong_ = 0;
  untilMs_ = Clock::instance().nowMs() + kWaitMs;
}

void PasscodeThrottle::accepted() {
  wrong_ = 0;
  untilMs_ = 0;
}

qint64 PasscodeThrottle::msLeft() const {
  // A clock set back never stretches the wait beyond its length.
  return std::clamp<qint64>(untilMs_ - Clock::instance().nowMs(), 0, kWaitMs);
}

int PasscodeThrottle::secondsLeft() const { return int((msLeft() + 999) / 1000); }

QString PasscodeThrottle::waitText(int seconds) {
  return QStringLiteral("Too many wrong passcodes. Try again in %1 s.").arg(seconds);
}

PasscodeCountdown::PasscodeCountdown(QString keypad, QObject* parent)
    : QObject(parent), keypad_(std::move(keypad)), timer_(new ClockTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &ClockTimer::timeout, this, [this] {
    sync();
    Q_EMIT tick();
  });
}

void PasscodeCountdown::sync() {
  const qint64 left = throttle().msLeft();
  if (left <= 0) {
    timer_->stop();
    return;
  }
  // Next at the turn of the shown second.
  const qint64 step = left % 1000 == 0 ? 1000 : left % 1000;
  timer_->start(step);
}
