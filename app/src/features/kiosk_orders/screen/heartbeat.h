#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "core/clock.h"

// Makes a count badge beat while orders wait for attention: a beat of 1100 ms grows the badge to
// 1.35, back to 1, to 1.2 and back to 1, then it rests for 2 s before the next beat. The badge
// paints itself at `scale()`; the heartbeat repaints it on every step. Runs on the module's clock.
class Heartbeat : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kBeatMs = 1100;
  static constexpr qint64 kRestMs = 2000;
  static constexpr qint64 kFrameMs = 16;

  explicit Heartbeat(QWidget* badge);

  // A beat starts at once when it turns on; off, the badge stays at its normal size.
  void setActive(bool active);
  bool isActive() const { return active_; }
  // The badge's size factor now: 1.0 at rest.
  double scale() const { return scale_; }
  bool isBeating() const { return frame_.isActive(); }

  // The size factor `ms` into a beat.
  static double scaleAt(qint64 ms);
  // False under the test runner (the variable QM_TEST_RUNNER is set), so screens hold still.
  static bool animationsEnabled();
  // Tests of the beat itself turn it on; nothing turns it back to the environment's choice.
  static void setAnimationsEnabled(bool enabled);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void beat();
  void step();
  QPointer<QWidget> badge_;
  ClockTimer frame_;
  ClockTimer rest_;
  qint64 beatStartMs_ = 0;
  double scale_ = 1.0;
  bool active_ = false;
};
