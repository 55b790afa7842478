#pragma once
#include <QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

class QProgressBar;
class QScrollArea;
class QToolButton;
class QBoxLayout;

// Shared pieces of the staff and roles screens and their forms, sized for fingers.
namespace StaffUi {
inline constexpr int kTouch = 44;  // the least height of anything tapped

// A primary button that shows a small progress bar in place of its text while busy.
class BusyButton : public QPushButton {
  Q_OBJECT
 public:
  explicit BusyButton(const QString& text, QWidget* parent = nullptr);
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString text_;
  QProgressBar* progress_;
  bool busy_ = false;
};

// The bar on top of a staff page: the brand colour, a back arrow while the page can go back,
// the title, and actions at the end.
class TitleBar : public QFrame {
  Q_OBJECT
 public:
  TitleBar(const QString& title, QWidget* parent = nullptr);
  // A white text button (with a leading symbol) at the end of the bar.
  QToolButton* addAction(const QString& symbol, const QString& text, const QString& tooltip = {});

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QBoxLayout* actions_;
  QToolButton* back_;
};

// A text under a field, red, shown only while it holds a check's message.
class FieldError : public QLabel {
  Q_OBJECT
 public:
  explicit FieldError(QWidget* parent = nullptr);
  void setMessage(const QString& message);  // empty hides it
};

// A field's caption above it.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A small rounded tag in `color` on a pale ground of the same colour.
QLabel* tag(const QString& text, const QColor& color, QWidget* parent = nullptr);
// A confirmation without an opening animation: "Cancel" answers false, the red `confirmText` true.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString confirmText);
// Pulling the content of `area` down from its top runs `reload`.
void onPullDown(QScrollArea* area, std::function<void()> reload);
}  // namespace StaffUi
