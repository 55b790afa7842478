#pragma once
#include <QHash>
#include <QObject>
#include <QString>

class ClockTimer;

// Wrong passcodes typed at this till, whichever keypad took them: five within ten minutes make every
// keypad take nothing for 30 seconds, and the count starts over when the wait begins. A right
// passcode does not clear it. The count and the wait live in the data store, so a restart keeps
// them. Time is the module's clock; a clock set back never stretches the window or the wait.
class PasscodeThrottle {
 public:
  static constexpr int kTries = 5;
  static constexpr qint64 kWindowMs = 10 * 60 * 1000;
  static constexpr qint64 kWaitMs = 30000;
  // The keypads that test passcodes; they all share the till's one count.
  static inline const QString sessionLock = QStringLiteral("sessionLock");
  static inline const QString lockIcon = QStringLiteral("lockIcon");
  static inline const QString timeClock = QStringLiteral("timeClock");

  static PasscodeThrottle& of(const QString& keypad);
  // The count and the wait start over (tests).
  static void resetAll();

  void refused();
  bool waiting() const { return secondsLeft() > 0; }
  // Whole seconds still to wait, rounded up; 0 when the keypads take passcodes.
  int secondsLeft() const;
  qint64 msLeft() const;
  // "Too many wrong passcodes. Try again in 30 s."
  static QString waitText(int seconds);
};

// Tells a keypad once a second while its throttle makes it wait, and once more when the wait ends.
class PasscodeCountdown : public QObject {
  Q_OBJECT
 public:
  PasscodeCountdown(QString keypad, QObject* parent);
  PasscodeThrottle& throttle() const { return PasscodeThrottle::of(keypad_); }
  // Starts telling when the throttle waits (after a refusal, or on a keypad opened mid-wait).
  void sync();

 Q_SIGNALS:
  void tick();

 private:
  QString keypad_;
  ClockTimer* timer_;
};
