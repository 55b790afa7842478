#include "core/snack_bar.h"

#include <QColor>
#include <QEvent>
#include <QGraphicsDropShadowEffect>

#include "core/clock.h"

SnackBar::SnackBar(QWidget* window) : QLabel(window), timer_(new ClockTimer(this)) {
  setObjectName(QStringLiteral("SnackBar"));
  setWordWrap(true);
  setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  setFloating(false, QColor(0x32, 0x32, 0x32));
  timer_->setSingleShot(true);
  connect(timer_, &ClockTimer::timeout, this, &QWidget::hide);
  window->installEventFilter(this);
  QLabel::hide();
}

SnackBar* SnackBar::of(QWidget* anyWidget) {
  QWidget* window = anyWidget ? anyWidget->window() : nullptr;
  return window ? window->findChild<SnackBar*>(QStringLiteral("SnackBar"), Qt::FindDirectChildrenOnly) : nullptr;
}

void SnackBar::setFloating(bool floating, const QColor& background) {
  floating_ = floating;
  setStyleSheet(QStringLiteral("QLabel#SnackBar { background: %1; color: white; border-radius: %2px; "
                               "padding: 14px 18px; font-size: 15px; }")
                    .arg(background.name())
                    .arg(floating ? 18 : 6));
  if (floating) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
  } else {
    setGraphicsEffect(nullptr);
  }
}

void SnackBar::showFloating(QWidget* anyWidget, const QString& text, const QColor& background, int durationMs) {
  if (!anyWidget) return;
  SnackBar* bar = of(anyWidget);
  if (!bar) bar = new SnackBar(anyWidget->window());
  bar->setFloating(true, background);
  bar->setText(text);
  bar->place();
  bar->QLabel::show();
  bar->raise();
  bar->timer_->start(durationMs);
}

void SnackBar::show(QWidget* anyWidget, const QString& text, int durationMs) {
  if (!anyWidget) return;
  SnackBar* bar = of(anyWidget);
  if (!bar) bar = new SnackBar(anyWidget->window());
  if (bar->floating_) bar->setFloating(false, QColor(0x32, 0x32, 0x32));
  bar->setError(false);
  bar->setText(text);
  bar->place();
  bar->QLabel::show();
  bar->raise();
  bar->timer_->start(durationMs);
}

void SnackBar::showError(QWidget* anyWidget, const QString& text, int durationMs) {
  show(anyWidget, text, durationMs);
  if (SnackBar* bar = of(anyWidget)) bar->setError(true);
}

void SnackBar::setError(bool error) {
  if (error == error_) return;
  error_ = error;
  setStyleSheet(QStringLiteral("QLabel#SnackBar { background: %1; color: white; border-radius: 6px; padding: 12px 16px; }")
                    .arg(error ? QStringLiteral("#E00025") : QStringLiteral("#323232")));
}

void SnackBar::place() {
  QWidget* w = parentWidget();
  const int margin = floating_ ? 20 : 16;
  const int width = floating_ ? w->width() - 2 * margin : qMin(w->width() - 2 * margin, 720);
  setFixedWidth(qMax(width, 120));
  adjustSize();
  move((w->width() - this->width()) / 2, w->height() - height() - margin);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QLabel::eventFilter(watched, event);
}

void successSnackBar(QWidget* context, const QString& message) {
  SnackBar::showFloating(context, message, QColor::fromRgba(0xFF43A047));
}

void errorSnackBar(QWidget* context, const QString& message) {
  SnackBar::showFloating(context, message, QColor::fromRgba(0xFF303030));
}
