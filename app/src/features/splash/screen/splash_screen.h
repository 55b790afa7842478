#pragma once
#include <QPixmap>
#include <QWidget>

class ClockTimer;

// The first screen of every launch and of every return after sign-out: the splash picture for
// 3 seconds, then the landing screen.
class SplashScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SplashScreen(QWidget* parent = nullptr);
  static constexpr int kDurationMs = 3000;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void handOver();
  QPixmap picture_;
  ClockTimer* timer_ = nullptr;
};

// Stand-in for the landing screen until it exists: the sign-in screen, or who is signed in.
QWidget* buildLandingScreen();
