#pragma once
#include <QDialog>
#include <optional>

#include "features/payment_methods/bloc/payment_methods_bloc.h"

class PaymentTesterBloc;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QBoxLayout;
namespace StaffUi {
class FieldError;
}

// Adds or edits a card gateway row, and tries the typed address with a live test sale (asked
// first: it charges the card on the terminal). The outcome of a save shows on the setup screen.
class PaymentMethodFormDialog : public QDialog {
  Q_OBJECT
 public:
  PaymentMethodFormDialog(PaymentMethodsBloc* bloc, std::optional<PaymentTableData> paymentMethod,
                          QWidget* parent = nullptr);
  ~PaymentMethodFormDialog() override;

  // Empty when `gateway` (a host, or a host, ":" and a port) and `port` make a usable address;
  // otherwise the message for the field at fault ("gateway" or "port" in `field`).
  static QString checkAddress(const QString& gateway, const QString& port, QString* field = nullptr);

  PaymentTesterBloc* tester() const { return tester_; }
  QString chosenIcon() const { return icon_; }

  void savePaymentMethod();
  // Asks, then sends the test sale to the typed address.
  void testPayment();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void renderTester();
  void chooseIcon(const QString& name);

  PaymentMethodsBloc* bloc_;
  QBoxLayout* columns_ = nullptr;
  std::optional<PaymentTableData> row_;
  PaymentTesterBloc* tester_;
  QString icon_;
  QLineEdit* name_;
  QPlainTextEdit* description_;
  QLineEdit* gateway_;
  QLineEdit* port_;
  QLineEdit* epi_;
  StaffUi::FieldError* nameError_;
  StaffUi::FieldError* descriptionError_;
  StaffUi::FieldError* addressError_;
  QList<QToolButton*> iconTiles_;
  QLabel* result_;
  QLabel* outcome_;
  QPushButton* testButton_;
  QPushButton* againButton_;
  bool asking_ = false;
};
