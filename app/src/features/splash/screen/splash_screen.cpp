/*
 * Paints a picture across the whole widget and, once a timer runs out, replaces itself with the
 * landing screen. The first show event starts the timer, whose timeout leads to handOver, which
 * asks the Navigator whether this screen is still current before it swaps the route.
 */
#include "features/splash/screen/splash_screen.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/navigator.h"
#include "features/auth/screen/landing_screen.h"

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent), picture_(QStringLiteral(":/assets/images/splash screen.jpg")) {
  setObjectName(QStringLiteral("SplashScreen"));
}

void SplashScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Stays visible as a plain white screen when the picture could not be loaded.
  p.fillRect(rect(), Qt::white);
  if (picture_.isNull()) return;
  // Cover the whole screen, cutting the edges where the proportions differ.
  const QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
  // Centres the enlarged picture, so the overhang is cut equally on both sides. A 1000x500 picture
  // on an 800x600 screen becomes 1200x600 and starts at x -200.
  const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                     scaled.height());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(target, picture_);
}

void SplashScreen::showEvent(QShowEvent*) {
  // The timer also marks that the countdown has begun: being hidden and shown again neither
  // restarts it nor adds a second one.
  if (timer_) return;
  timer_ = new ClockTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &ClockTimer::timeout, this, &SplashScreen::handOver);
  timer_->start(kDurationMs);
}

void SplashScreen::handOver() {
  Navigator* nav = Navigator::of(this);
  // The timer fires once, so a return here means no later attempt.
  if (!nav || nav->currentScreen() == nullptr) return;
  // Only while the splash is still the screen on top.
  if (!nav->currentScreen()->isAncestorOf(this) && nav->currentScreen() != this) return;
  nav->pushReplacement(PageRoute{RouteSettings{QStringLiteral("landing"), {}}, &buildLandingScreen, false});
}

QWidget* buildLandingScreen() { return new LandingScreen; }
