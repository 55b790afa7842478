#pragma once
#include <QDialog>
#include <QWidget>

class AddToCartBloc;
class QCheckBox;
class QLabel;
class QPushButton;

// The cash-register amount keypad of the custom item: digits shift in from the right
// (1, 2, 5 gives 1.25), "00" adds two zeros, "C" clears. At most 10 digits.
class AmountKeypad : public QWidget {
  Q_OBJECT
 public:
  // `side`: the keys on the left and `sidePanel` beside them (short screens), else `sidePanel` below.
  AmountKeypad(bool side, QWidget* sidePanel, QWidget* parent = nullptr);
  double amount() const;
  QString displayText() const;
  void press(const QString& key);
  void reset();

 Q_SIGNALS:
  void amountChanged(double amount);

 private:
  void refresh();
  QString digits_;
  QLabel* display_;
};

// Puts an item that is not on the menu into the cart: a typed price and a taxable switch. Stays
// open after each add so several can be entered in a row.
class QmCustomItem : public QDialog {
  Q_OBJECT
 public:
  explicit QmCustomItem(QWidget* parent = nullptr);
  static QmCustomItem* openOn(QWidget* parent);

  // The card's inset from the screen edges (horizontal, vertical) for a screen of `screen`.
  static QSize inset(const QSize& screen);
  static bool isShort(const QSize& screen) { return screen.height() < 560; }

  double amount() const { return amount_; }
  bool taxable() const { return taxable_; }
  AmountKeypad* keypad() const { return keypad_; }
  QCheckBox* taxableSwitch() const { return switch_; }
  QPushButton* addButton() const { return add_; }
  bool controlsBesideKeys() const { return side_; }

 private:
  void addItem();
  void onAdded();
  double amount_ = 0;
  bool taxable_ = true;
  bool side_ = false;
  AmountKeypad* keypad_;
  QCheckBox* switch_;
  QPushButton* add_;
  AddToCartBloc* bloc_ = nullptr;
};
