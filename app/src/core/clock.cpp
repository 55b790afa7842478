/*
 * Provides timers that run on Qt's own timers or, under a fake clock, fire only when advance()
 * brings time to their due moment. A timer picks its source in start(), so the clock has to be set
 * before that. Timers and the fake clock unlink from each other on destruction, whichever goes
 * first.
 */
#include "core/clock.h"

#include <QCoroSignal>
#include <algorithm>
#include <memory>

namespace {
SystemClock g_system;
Clock* g_clock = &g_system;
}  // namespace

Clock& Clock::instance() { return *g_clock; }
void Clock::setInstance(Clock* clock) { g_clock = clock ? clock : &g_system; }

FakeClock::FakeClock(qint64 startMs) : now_(startMs) {}
FakeClock::~FakeClock() {
  for (auto& t : timers_)
    if (t) t->fake_ = nullptr;
  if (g_clock == this) Clock::setInstance(nullptr);
}

void FakeClock::add(ClockTimer* t) {
  if (!timers_.contains(t)) timers_.append(t);
}
void FakeClock::remove(ClockTimer* t) { timers_.removeAll(t); }

void FakeClock::advance(qint64 ms) {
  const qint64 target = now_ + ms;
  for (;;) {
    timers_.removeAll(nullptr);
    // Fires due timers one by one, earliest first, and searches afresh after each because a
    // callback may start or stop timers. Advancing from 0 to 25 with a 10 ms repeating timer fires
    // at 10 and 20, then leaves the time at 25.
    ClockTimer* next = nullptr;
    for (auto& t : timers_)
      if (t && t->active_ && t->dueMs_ <= target && (!next || t->dueMs_ < next->dueMs_)) next = t;
    if (!next) break;
    now_ = std::max(now_, next->dueMs_);
    next->fire();
  }
  now_ = target;
}

bool FakeClock::hasTimerDueAt(qint64 ms) const {
  return std::any_of(timers_.begin(), timers_.end(), [ms](const QPointer<ClockTimer>& t) { return t && t->active_ && t->dueMs_ == ms; });
}

ClockTimer::ClockTimer(QObject* parent) : QObject(parent) {
  qtimer_.setTimerType(Qt::PreciseTimer);
  connect(&qtimer_, &QTimer::timeout, this, [this] { fire(); });
}

ClockTimer::~ClockTimer() {
  if (fake_) fake_->remove(this);
}

void ClockTimer::start(qint64 intervalMs) {
  stop();
  interval_ = std::max<qint64>(0, intervalMs);
  active_ = true;
  Clock& c = Clock::instance();
  if (c.isFake()) {
    fake_ = static_cast<FakeClock*>(&c);
    dueMs_ = fake_->nowMs() + interval_;
    fake_->add(this);
  } else {
    qtimer_.setSingleShot(single_);
    qtimer_.start(int(std::min<qint64>(interval_, INT32_MAX)));
  }
}

void ClockTimer::stop() {
  active_ = false;
  qtimer_.stop();
  if (fake_) {
    fake_->remove(this);
    fake_ = nullptr;
  }
}

void ClockTimer::fire() {
  if (!active_) return;
  if (single_) {
    // Stopping first lets a timeout handler start the timer again.
    stop();
  } else if (fake_) {
    // At least 1 ms, or a zero interval would keep advance() looping at one moment.
    dueMs_ += std::max<qint64>(interval_, 1);
  }
  Q_EMIT timeout();
}

void ClockTimer::singleShot(qint64 ms, QObject* context, std::function<void()> fn) {
  auto* t = new ClockTimer();
  t->setSingleShot(true);
  QPointer<QObject> guard(context);
  const bool hasContext = context != nullptr;
  QObject::connect(t, &ClockTimer::timeout, t, [t, guard, hasContext, fn = std::move(fn)] {
    // A given context that has been deleted skips fn; the timer is freed either way.
    if (!hasContext || guard) fn();
    t->deleteLater();
  });
  t->start(ms);
}

QCoro::Task<void> clockSleep(qint64 ms) {
  auto t = std::make_unique<ClockTimer>();
  t->setSingleShot(true);
  t->start(ms);
  co_await qCoro(t.get(), &ClockTimer::timeout);
}
