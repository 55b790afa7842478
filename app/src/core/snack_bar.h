#pragma once
#include <QLabel>
#include <QPointer>

class ClockTimer;
class QColor;

// The one snack bar of the window: a short message over the bottom of the screen, above the
// action rows in view there (keepClearOf). A new message replaces the one showing.
class SnackBar : public QLabel {
  Q_OBJECT
 public:
  // Shows `text` in the window that holds `anyWidget` for `durationMs` (4 s by default).
  static void show(QWidget* anyWidget, const QString& text, int durationMs = 4000);
  // The floating form that screens report success and failure with: white text on `background`,
  // 20 px from the sides and the bottom, round corners and a shadow.
  static void showFloating(QWidget* anyWidget, const QString& text, const QColor& background,
                           int durationMs = 4000);
  // The same on the style's red, for a failure.
  static void showError(QWidget* anyWidget, const QString& text, int durationMs = 4000);
  bool isError() const { return error_; }
  // The snack bar of that window, if one was ever shown (tests read it).
  static SnackBar* of(QWidget* anyWidget);
  // `actions` holds buttons that act on what a message tells (a screen's CANCEL, HOLD, PAY, Pay
  // Now): while it is in view, a message of its window sits above it instead of over it.
  static void keepClearOf(QWidget* actions);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit SnackBar(QWidget* window);
  void place();
  // Where the action rows of keepClearOf are in view in the window, in its coordinates.
  QList<QRect> keptClear();
  void setFloating(bool floating, const QColor& background);
  bool floating_ = false;
  void setError(bool error);
  ClockTimer* timer_;
  bool error_ = false;
};

// Green and dark-grey floating snack bars of the window that holds `context`.
void successSnackBar(QWidget* context, const QString& message);
void errorSnackBar(QWidget* context, const QString& message);
