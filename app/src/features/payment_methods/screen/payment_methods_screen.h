#pragma once
#include <QCoroTask>
#include <QDialog>
#include <QPixmap>
#include <QWidget>
#include <optional>

#include "features/payment_methods/bloc/payment_methods_bloc.h"
#include "features/payment_methods/models/cash_discount_config.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SwitchButton;
namespace StaffUi {
class FieldError;
}

// The payment-setup pictures: a line icon by its name in the gateway rows ("credit_card", "bank", ...).
namespace PaymentSetupIcons {
QPixmap pixmap(const QString& iconName, const QColor& color, int size);
}

// The cash discount's four settings, edited on a copy. Save refuses a percentage that does not
// read as a number and puts one outside 0..100 back into the field at its bound before it is
// saved, so what is sent is what the field shows.
class CashDiscountDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CashDiscountDialog(const CashDiscountConfig& current, QWidget* parent = nullptr);
  // The settings as the dialog holds them (valid after it was accepted).
  CashDiscountConfig result() const { return result_; }
  // The field's percentage: "%" and blanks removed; empty is 0; none when it is not a number.
  static std::optional<double> readPercent(const QString& text);

  void accept() override;

 private:
  void follow();
  CashDiscountConfig opening_;
  CashDiscountConfig result_;
  SwitchButton* on_;
  SwitchButton* terminal_;
  QLineEdit* percent_;
  QCheckBox* markup_;
  StaffUi::FieldError* error_;
};

// The sales tax rate and its name on carts and receipts.
class SalesTaxDialog : public QDialog {
  Q_OBJECT
 public:
  SalesTaxDialog(double rate, const QString& label, QWidget* parent = nullptr);
  double rate() const { return rate_; }
  QString label() const;
  void accept() override;

 private:
  QLineEdit* rateField_;
  QLineEdit* labelField_;
  StaffUi::FieldError* error_;
  double rate_ = 0;
};

// The restaurant's payment setup: EBT, cash discount, sales tax, the alert sound and the list of
// card gateways of this device.
class PaymentMethodsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PaymentMethodsScreen(QWidget* parent = nullptr);
  ~PaymentMethodsScreen() override;

  // Three decimals without trailing zeros (9.25, 8, 0.125).
  static QString formatPercent(double value);
  static QString cashDiscountLine(const CashDiscountConfig& config);
  static QString salesTaxLine(double rate, const QString& label);

  PaymentMethodsBloc* bloc() const { return bloc_; }
  const CashDiscountConfig& cashDiscount() const { return cashDiscount_; }
  bool ebtOn() const { return ebtOn_; }
  double salesTax() const { return salesTax_; }

  // The dialogs, as their cards open them; each runs until its dialog has closed and any save
  // has been answered.
  QCoro::Task<void> openCashDiscountSettings();
  QCoro::Task<void> openSalesTaxSettings();
  QCoro::Task<void> openNotificationSound();
  QCoro::Task<void> onEbtChanged(bool on);
  // The gateway form over this screen: none adds a row.
  void showAddEditDialog(std::optional<PaymentTableData> row);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* settingCard(const QString& name, const QString& title, QLabel** badge, QLabel** line, bool chevron);
  void renderCards();
  void renderList();
  void onListState();
  void placeForSize();
  QCoro::Task<void> confirmDelete(PaymentTableData row);

  PaymentMethodsBloc* bloc_;
  bool ebtOn_ = false;
  bool ebtSaving_ = false;
  CashDiscountConfig cashDiscount_;
  double salesTax_ = 0;
  QString taxLabel_;

  QVBoxLayout* frame_ = nullptr;
  QScrollArea* page_ = nullptr;
  QScrollArea* listArea_ = nullptr;
  QWidget* listBody_ = nullptr;
  QVBoxLayout* listColumn_ = nullptr;
  SwitchButton* ebtSwitch_ = nullptr;
  QLabel* ebtBadge_ = nullptr;
  QLabel* cashBadge_ = nullptr;
  QLabel* cashLine_ = nullptr;
  QLabel* taxBadge_ = nullptr;
  QLabel* taxLine_ = nullptr;
  QLabel* soundBadge_ = nullptr;
  QLabel* soundLine_ = nullptr;
};
