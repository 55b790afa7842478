/*
 * Holds one widget in a layout without margins and turns side insets into layout margins, which
 * paintEvent() fills. Negative insets count as 0, and a null child is replaced by an empty widget
 * so the layout has one to hold.
 */
#include "core/safe_viewport.h"

#include <QPainter>
#include <QVBoxLayout>

SafeViewport::SafeViewport(QWidget* child, QWidget* parent) : QWidget(parent), child_(child ? child : new QWidget) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child_);
}

void SafeViewport::setSideInsets(int left, int right) {
  left_ = qMax(0, left);
  right_ = qMax(0, right);
  layout()->setContentsMargins(left_, 0, right_, 0);
  update();
}

void SafeViewport::paintEvent(QPaintEvent*) {
  if (left_ == 0 && right_ == 0) return;
  QPainter p(this);
  p.fillRect(QRect(0, 0, left_, height()), Qt::white);
  p.fillRect(QRect(width() - right_, 0, right_, height()), Qt::white);
}
