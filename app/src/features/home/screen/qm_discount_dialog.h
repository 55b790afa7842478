#pragma once
#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QPushButton;
class QWidget;
class TotalCartBloc;

// One percentage discount on the whole order, chosen from fixed steps; hands the percent to the
// app-wide totals holder.
class QmDiscountDialog : public QDialog {
  Q_OBJECT
 public:
  static const QList<double>& steps();
  explicit QmDiscountDialog(QWidget* parent = nullptr);
  static QmDiscountDialog* openOn(QWidget* parent);

  static int dialogWidth(const QSize& screen);
  static int buttonsPerRow(const QSize& screen) { return screen.height() < 560 ? 6 : 4; }

  double selectedPercent() const { return selected_; }
  void select(double percent);
  QList<QPushButton*> stepButtons() const { return buttons_; }
  QPushButton* applyButton() const { return apply_; }
  QWidget* amountBox() const { return box_; }
  QString boxLeftText() const;
  QString boxRightText() const;
  // Rows the step buttons take at the current size.
  int rowCount() const;

 private:
  void refresh();
  void apply();
  QCoro::Task<void> applyUnlessAsked();
  double subtotal() const;
  QPointer<TotalCartBloc> totals_;
  double selected_ = 0;
  bool applying_ = false;
  int perRow_ = 4;
  QList<QPushButton*> buttons_;
  QWidget* box_;
  QLabel* boxLeft_;
  QLabel* boxRight_;
  QPushButton* apply_;
};
