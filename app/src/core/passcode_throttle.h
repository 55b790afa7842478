#pragma once
#include <QHash>
#include <QObject>
#include <QString>

class ClockTimer;

// Wrong passcodes in a row on one keypad. After five, the keypad takes nothing for 30 seconds;
// a good passcode starts the count over. Kept per keypad for the whole run, so closing a keypad
// and opening it again does not start over. Time is the module's clock.
class PasscodeThrottle {
 public:
  static constexpr int kTries = 5;
  static constexpr qint64 kWaitMs = 30000;
  // The keypads that test passcodes.
  static inline const QString sessionLock = QStringLiteral("sessionLock");
  static inline const QString lockIcon = QStringLiteral("lockIcon");
  static inline const QString timeClock = QStringLiteral("timeClock");

  static PasscodeThrottle& of(const QString& keypad);
  // Every keypad starts over (a new sign-in, tests).
  static void resetAll();

  void refused();
  void accepted();
  bool waiting() const { return secondsLeft() > 0; }
  // Whole seconds still to wait, rounded up; 0 when the keypad takes passcodes.
  int secondsLeft() const;
  qint64 msLeft() const;
  // "Too many wrong passcodes. Try again in 30 s."
  static QString waitText(int seconds);

 private:
  int wrong_ = 0;
  qint64 untilMs_ = 0;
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
