/*
 * Sleeps on a ClockTimer that the owner's deletion can end early by emitting its timeout, then
 * throws if the owner is gone.
 */
#include "core/lifetime.h"

#include <QCoroSignal>
#include <memory>

#include "core/clock.h"

QCoro::Task<void> guardedSleep(qint64 ms, QObject* owner) {
  // Kept apart because the guard is null both for no owner and for a deleted one.
  const bool watched = owner != nullptr;
  QPointer<QObject> guard(owner);
  auto t = std::make_unique<ClockTimer>();
  t->setSingleShot(true);
  if (owner) {
    // Queued: the owner is half-destroyed while `destroyed` is emitted.
    ClockTimer* timer = t.get();
    QObject::connect(
        owner, &QObject::destroyed, timer,
        [timer] {
          timer->stop();
          Q_EMIT timer->timeout();
        },
        Qt::QueuedConnection);
  }
  t->start(ms);
  co_await qCoro(t.get(), &ClockTimer::timeout);
  t.reset();
  if (watched && !guard) throw OwnerGone{};
}
