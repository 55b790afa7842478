#pragma once
#include <QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QIcon>
#include <QString>

#include "style/component.h"

class QProgressBar;
class QScrollArea;
class QToolButton;
class QBoxLayout;

// Shared pieces of the staff and roles screens and their forms, sized for fingers.
class QDialog;
class QVBoxLayout;

namespace StaffUi {
inline constexpr int kTouch = 44;  // the least height of anything tapped

enum class Glyph {
  back, refresh, shield, badge, personAdd, plus, more, lock, error, roleFilled, roleOutlined,
  print, block, reply, dateRange, download, settings, person, group, question, receipt, today, week, month, year,
};
// A small line icon drawn in `color` (the shipped font has no symbol glyphs).
QIcon icon(Glyph glyph, const QColor& color, int size = 24);
QPixmap pixmap(Glyph glyph, const QColor& color, int size = 24);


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
  QToolButton* addAction(Glyph glyph, const QString& text, const QString& tooltip = {});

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

// A one-line label that cuts its text with an ellipsis instead of widening its row.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  const QString& fullText() const { return full_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString full_;
};

// Pixel size and weight of a label's font, set as a font so layouts measure the real size.
void setFont(QWidget* widget, int pixelSize, int weight = QFont::Normal);

// Thin grey scroll bars and flat drop-down arrows for the staff pages and their dialogs.
QString sheet();

// A page with a running progress bar in its middle (a list or a form while it loads).
QWidget* loadingPage(QWidget* parent);
// A dialog's column with its margins and its window title as the heading.
QVBoxLayout* dialogColumn(QDialog* dialog);
// A vertically scrolling form `width` wide; `column` receives the form's layout.
QScrollArea* formScroll(QWidget* parent, int width, QVBoxLayout** column);
// A field's caption above it.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A small rounded tag in `color` on a pale ground of the same colour.
QLabel* tag(const QString& text, const QColor& color, QWidget* parent = nullptr);
// A confirmation without an opening animation: `cancelText` ("Cancel" unless given) answers false,
// the `confirmText` button (white on `color`, red unless given) true.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString confirmText,
                          QColor color = Component::red, QString cancelText = QStringLiteral("Cancel"));
// Pulling the content of `area` down from its top runs `reload`.
void onPullDown(QScrollArea* area, std::function<void()> reload);
}  // namespace StaffUi
