#include "core/snack_bar.h"

#include <QEvent>

#include "core/clock.h"

SnackBar::SnackBar(QWidget* window) : QLabel(window), timer_(new ClockTimer(this)) {
  setObjectName(QStringLiteral("SnackBar"));
  setWordWrap(true);
  setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  setStyleSheet(QStringLiteral(
      "QLabel#SnackBar { background: #323232; color: white; border-radius: 6px; padding: 12px 16px; }"));
  timer_->setSingleShot(true);
  connect(timer_, &ClockTimer::timeout, this, &QWidget::hide);
  window->installEventFilter(this);
  QLabel::hide();
}

SnackBar* SnackBar::of(QWidget* anyWidget) {
  QWidget* window = anyWidget ? anyWidget->window() : nullptr;
  return window ? window->findChild<SnackBar*>(QStringLiteral("SnackBar"), Qt::FindDirectChildrenOnly) : nullptr;
}

void SnackBar::show(QWidget* anyWidget, const QString& text, int durationMs) {
  if (!anyWidget) return;
  SnackBar* bar = of(anyWidget);
  if (!bar) bar = new SnackBar(anyWidget->window());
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
  const int margin = 16;
  const int width = qMin(w->width() - 2 * margin, 720);
  setFixedWidth(qMax(width, 120));
  adjustSize();
  move((w->width() - this->width()) / 2, w->height() - height() - margin);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QLabel::eventFilter(watched, event);
}
