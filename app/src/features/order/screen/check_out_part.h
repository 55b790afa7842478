#pragma once
#include <QWidget>

class QPushButton;

// The action bar under the order panel's totals: "HOLD" (to go only) opens the held carts with
// holdCartJson; "PAY" opens the payment of the register's cart.
class CheckOutPart : public QWidget {
  Q_OBJECT
 public:
  explicit CheckOutPart(QWidget* parent = nullptr);
  QPushButton* holdButton() const { return hold_; }
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPushButton* hold_;
  QPushButton* pay_;
};
