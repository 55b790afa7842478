/*
 * Makes a widget a child that fills its window, with an event filter that copies the window's
 * rectangle at each resize. The filter object belongs to the screen and goes with it.
 */
#include "core/window_cover.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {
// Keeps the screen on the whole window as the window is resized, maximised or restored.
class WindowCover : public QObject {
 public:
  WindowCover(QWidget* screen, QWidget* window) : QObject(screen), screen_(screen) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A screen since moved to another parent is left alone.
    if (event->type() == QEvent::Resize && screen_ && screen_->parentWidget() == watched)
      screen_->setGeometry(screen_->parentWidget()->rect());
    return false;
  }

 private:
  QPointer<QWidget> screen_;
};
}  // namespace

void coverWindow(QWidget* screen, QWidget* window) {
  if (!screen || !window) return;
  screen->setParent(window, Qt::Widget);
  screen->setAttribute(Qt::WA_StyledBackground);
  screen->setAutoFillBackground(true);
  screen->setGeometry(window->rect());
  new WindowCover(screen, window);
  screen->raise();
}
