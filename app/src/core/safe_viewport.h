#pragma once
#include <QWidget>

// Keeps content clear of the screen's side insets: with insets it pads the child left and right
// and paints the margins white; without them (every desktop) the child fills the whole width.
class SafeViewport : public QWidget {
  Q_OBJECT
 public:
  explicit SafeViewport(QWidget* child, QWidget* parent = nullptr);
  void setSideInsets(int left, int right);
  QWidget* child() const { return child_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QWidget* child_;
  int left_ = 0;
  int right_ = 0;
};
