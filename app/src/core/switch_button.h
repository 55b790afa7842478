#pragma once
#include <QAbstractButton>

// An on/off switch: a rounded track with a knob, green when on. Checkable; a tap toggles it.
class SwitchButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SwitchButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {46, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};
