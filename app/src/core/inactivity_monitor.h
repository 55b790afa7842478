#pragma once
#include <QObject>
#include <functional>

// Pointer activity anywhere in the app. The landing screen sets `onActivity` to restart its lock
// timer; lock screens set `lockDialogShowing` so that only one passcode dialog opens.
class InactivityMonitor {
 public:
  static InactivityMonitor& instance();
  std::function<void()> onActivity;
  bool lockDialogShowing = false;
  void reportActivity() {
    if (onActivity) onActivity();
  }

 private:
  InactivityMonitor() = default;
};

// Application event filter that reports pointer down, move, hover and wheel (not pointer up, not keys).
// Hover moves reach the window even where no widget tracks the mouse.
class ActivityListener : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
