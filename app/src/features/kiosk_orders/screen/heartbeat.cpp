/*
 * Drives a badge's size with two timers that take turns: `frame_` steps the size during a beat and
 * `rest_` waits for the next one. beat() starts a cycle; step() reads the clock, gets the size
 * from scaleAt() and asks for a repaint. While the badge is hidden no new beat starts, and the
 * event filter picks the cycle up again on show.
 */
#include "features/kiosk_orders/screen/heartbeat.h"

#include <QEvent>
#include <iterator>

namespace {
std::optional<bool>& animationsChoice() {
  static std::optional<bool> choice;
  return choice;
}
}  // namespace

Heartbeat::Heartbeat(QWidget* badge) : QObject(badge), badge_(badge) {
  rest_.setSingleShot(true);
  connect(&frame_, &ClockTimer::timeout, this, &Heartbeat::step);
  connect(&rest_, &ClockTimer::timeout, this, &Heartbeat::beat);
  badge->installEventFilter(this);
}

bool Heartbeat::eventFilter(QObject* watched, QEvent* event) {
  // A badge that was hidden while it should beat starts again when it shows.
  if (watched == badge_ && event->type() == QEvent::Show && active_ && animationsEnabled() && !frame_.isActive() &&
      !rest_.isActive())
    beat();
  return QObject::eventFilter(watched, event);
}

bool Heartbeat::animationsEnabled() {
  std::optional<bool>& choice = animationsChoice();
  if (!choice) choice = !qEnvironmentVariableIsSet("QM_TEST_RUNNER");
  return *choice;
}

void Heartbeat::setAnimationsEnabled(bool enabled) { animationsChoice() = enabled; }

// Finds the first key at or after the time and interpolates linearly from the key before it. At 66
// ms the share is 0.06, halfway to the key at 0.12, so the size is 1.0 + 0.35 * 0.06 / 0.12 =
// 1.175.
double Heartbeat::scaleAt(qint64 ms) {
  // Key points of one beat: (share of the beat, size).
  struct Key {
    double at;
    double size;
  };
  static constexpr Key keys[] = {{0.0, 1.0}, {0.12, 1.35}, {0.24, 1.0}, {0.34, 1.2}, {0.46, 1.0}, {1.0, 1.0}};
  const double t = qBound(0.0, double(ms) / double(kBeatMs), 1.0);
  for (std::size_t i = 1; i < std::size(keys); ++i) {
    if (t > keys[i].at) continue;
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    return a.size + (b.size - a.size) * (t - a.at) / (b.at - a.at);
  }
  return 1.0;
}

void Heartbeat::setActive(bool active) {
  const bool run = active && animationsEnabled();
  // Keeps the wish even when animations are off, so isActive() can be true while nothing beats.
  active_ = active;
  if (!run) {
    frame_.stop();
    rest_.stop();
    if (scale_ != 1.0) {
      scale_ = 1.0;
      if (badge_) badge_->update();
    }
    return;
  }
  if (!frame_.isActive() && !rest_.isActive()) beat();
}

void Heartbeat::beat() {
  if (!active_ || !badge_ || !badge_->isVisible()) return;
  beatStartMs_ = Clock::instance().nowMs();
  frame_.start(kFrameMs);
  step();
}

void Heartbeat::step() {
  const qint64 into = Clock::instance().nowMs() - beatStartMs_;
  scale_ = scaleAt(into);
  if (badge_) badge_->update();
  if (into < kBeatMs) return;
  frame_.stop();
  scale_ = 1.0;
  // Still shown and still wanted: the next beat after the rest.
  if (active_ && badge_ && badge_->isVisible()) rest_.start(kRestMs);
}
