/*
 * Paints a checkable button as a track with a knob whose side and colours follow isChecked(); the
 * toggling itself comes from QAbstractButton.
 */
#include "core/switch_button.h"

#include <QPainter>

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
  const QColor on(0x2E, 0x7D, 0x32);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? on.lighter(150) : QColor(0xBD, 0xBD, 0xBD));
  if (!isEnabled()) p.setOpacity(0.5);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double d = height() - 2;
  // At 46 by 26 the knob is 24 wide and starts at x 21 when on, 1 when off.
  const QRectF knob(isChecked() ? width() - d - 1 : 1, 1, d, d);
  p.setBrush(isChecked() ? on : QColor(0xFA, 0xFA, 0xFA));
  p.setPen(QPen(QColor(0, 0, 0, 40), 1));
  p.drawEllipse(knob);
}
