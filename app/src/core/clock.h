#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QCoroTask>

class ClockTimer;

// "Now" and timers for the whole module. Tests install a FakeClock and move time by hand,
// so the lock, chime, sync and card-sale limits are checked without waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual qint64 nowMs() const = 0;  // milliseconds since the Unix epoch
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
  virtual bool isFake() const { return false; }

  static Clock& instance();
  // Installs `clock` for the process; nullptr goes back to the system clock. Not owned.
  static void setInstance(Clock* clock);
};

class SystemClock : public Clock {
 public:
  qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

class FakeClock : public Clock {
 public:
  explicit FakeClock(qint64 startMs = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)).toMSecsSinceEpoch());
  ~FakeClock() override;
  qint64 nowMs() const override { return now_; }
  bool isFake() const override { return true; }
  void setNowMs(qint64 ms) { now_ = ms; }
  // Moves time forward, firing every timer that falls due on the way, in due order.
  void advance(qint64 ms);
  void advanceSeconds(double s) { advance(qint64(s * 1000)); }
  // Whether a running timer falls due at `ms`: a test moves time once the wait it means to end is
  // on the clock, never while the code it drives is still on its way there.
  bool hasTimerDueAt(qint64 ms) const;

 private:
  friend class ClockTimer;
  void add(ClockTimer* t);
  void remove(ClockTimer* t);
  qint64 now_;
  QList<QPointer<ClockTimer>> timers_;
};

// A timer that follows Clock::instance(): a QTimer on the system clock, driven by advance() on a fake.
class ClockTimer : public QObject {
  Q_OBJECT
 public:
  explicit ClockTimer(QObject* parent = nullptr);
  ~ClockTimer() override;
  void setSingleShot(bool single) { single_ = single; }
  bool isSingleShot() const { return single_; }
  void start(qint64 intervalMs);
  void stop();
  bool isActive() const { return active_; }
  qint64 interval() const { return interval_; }

  // Runs `fn` once after `ms` on the event loop (unless `context` is gone by then).
  static void singleShot(qint64 ms, QObject* context, std::function<void()> fn);

 Q_SIGNALS:
  void timeout();

 private:
  friend class FakeClock;
  void fire();
  QTimer qtimer_;
  FakeClock* fake_ = nullptr;
  qint64 interval_ = 0;
  qint64 dueMs_ = 0;
  bool single_ = false;
  bool active_ = false;
};

// Waits `ms` on the module's clock without blocking the event loop.
QCoro::Task<void> clockSleep(qint64 ms);
