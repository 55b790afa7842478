#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class IncomingOrdersCubit;
class QHBoxLayout;
class SaleTypeCubit;
class TotalCartBloc;

// The one button style of the action bar: a box `bottomInset` + 45 high in `color` with the
// label centred in white, bold "montserrat" at `fontSize` (shrunk to fit a narrow box).
class ButtonPayment : public QAbstractButton {
  Q_OBJECT
 public:
  ButtonPayment(const QColor& color, const QString& label, double bottomInset, double fontSize, QWidget* parent,
                double rounded = 5);
  void setColor(const QColor& color);
  QColor color() const { return color_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  double bottomInset_;
  double fontSize_;
  double rounded_;
};

// The row of large buttons under the order panel's totals. CANCEL always; to go: HOLD and PAY;
// dine-in: HOLD FOR DINE-IN, → KITCHEN and PAY; phone: HOLD FOR PICKUP (or PREPAY past the
// threshold) and PAY. Redrawn when the order type changes. The payment screen's SPLIT BILL comes
// back here and pays the table one sub-check at a time.
class CheckOutPart : public QWidget {
  Q_OBJECT
 public:
  explicit CheckOutPart(QWidget* parent = nullptr);

  // The button labelled `label` (null when not shown).
  ButtonPayment* button(const QString& label) const;
  QStringList labels() const;
  bool holdPressed() const { return holdPressed_; }
  void refresh();

  QCoro::Task<void> cancel();
  QCoro::Task<void> fireRound();
  QCoro::Task<void> holdForPickup();
  // The held carts; not while the register's cart, which would be held away, may still be charged.
  QCoro::Task<void> heldCarts();
  QCoro::Task<void> pay();
  QCoro::Task<void> splitBillPayment();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ButtonPayment* make(const QColor& color, const QString& label, double factor, double rounded,
                      std::function<void()> action);
  void rebuild();
  // Opens the payment screen and waits for its result code (-1 when none opened).
  QCoro::Task<int> openPayment();
  QString phoneLabel() const;

  QPointer<SaleTypeCubit> saleType_;
  QPointer<TotalCartBloc> totals_;
  QPointer<IncomingOrdersCubit> orders_;
  QHBoxLayout* row_;
  QList<ButtonPayment*> buttons_;
  bool holdPressed_ = false;
  bool busy_ = false;  // a fire, hold, cancel or payment is running
  int shownType_ = -1;
  double shownRef_ = 0;
  QString shownPhoneLabel_;
};
