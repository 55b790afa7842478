#include "core/inactivity_monitor.h"

#include <QEvent>

InactivityMonitor& InactivityMonitor::instance() {
  static InactivityMonitor* monitor = new InactivityMonitor();  // lives for the run
  return *monitor;
}

bool ActivityListener::eventFilter(QObject*, QEvent* event) {
  // A pointer event can pass both the window and the widget under it; reporting twice is harmless.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
      InactivityMonitor::instance().reportActivity();
      break;
    default:
      break;
  }
  return false;
}
