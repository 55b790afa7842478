#pragma once
#include <QObject>
#include <QRect>

class QMenu;
class QWidget;

// Toolkit behaviours the whole program keeps while this object lives (the root owns one):
// - every pop-up menu opens inside the program's window;
// - a choice list or number field inside a scrolling form turns on the wheel only while it has the
//   focus; otherwise the wheel scrolls the form.
class AppBehaviours : public QObject {
  Q_OBJECT
 public:
  explicit AppBehaviours(QObject* parent = nullptr);
  ~AppBehaviours() override;

  // `menu` moved (never resized) so that it lies inside `window`, as far as it fits.
  static QRect placedInside(const QRect& menu, const QRect& window);
  // The program window a pop-up belongs to, in global coordinates; empty when none.
  static QRect windowOf(const QWidget* popup);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
