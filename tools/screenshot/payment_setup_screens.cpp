/*
 * Shows the payment setup screen, alone or under a dialog, on top of data written to the real
 * stores. The fixture is saved first and waited for, then SetupShotHost creates the screen, which
 * reads it. The dialog is added in the host's first show event, after the event loop has had time
 * to load the rows, because the gateway form takes its row from the screen's bloc. One placing
 * routine positions the dialog both then and on later resizes.
 */
#include "payment_setup_screens.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QResizeEvent>
#include <nlohmann/json.hpp>

#include "features/auth/models/user_model.h"
#include "features/kiosk_orders/screen/notification_sound_dialog.h"
#include "features/payment_methods/bloc/payment_tester_bloc.h"
#include "features/payment_methods/screen/payment_method_form_dialog.h"
#include "features/payment_methods/screen/payment_methods_screen.h"
#include "services/storage.h"
#include "tables/payment_table.h"

namespace {

void settleFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs once per process; later calls leave the stores as they are. It replaces the saved account
// and deletes the existing payment methods, so it must work on a private home.
void paymentSetupFixture() {
  static bool done = false;
  if (done) return;
  done = true;
  const nlohmann::ordered_json account = {
      {"userid", "1001"},          {"token", "preview-token"}, {"username", "Green Fork Bistro"},
      {"useremail", "owner@greenfork.test"}, {"passcode", "123456"}, {"tax", "8.875"}, {"tax_label", "Sales Tax"},
      {"cash_discount", "1"},      {"cash_discount_percentage", "3.5"}, {"ebt_enabled", "1"}};
  QCoro::waitFor(Storage().saveIdentifierStorage(UserModel::fromJson(account).toText()));
  PaymentQueries payments;
  // The list is fetched once before the loop, so removing rows does not disturb the iteration.
  // Afterwards the table holds just the two gateways added below.
  for (const PaymentTableData& row : QCoro::waitFor(payments.list())) QCoro::waitFor(payments.remove(row.id));
  const auto add = [&](const char* name, const char* description, const char* icon, const char* gateway) {
    tables::JsonMap configs = tables::JsonMap::object();
    configs["gateway"] = gateway;
    configs["epi"] = "40021877";
    configs["port"] = "5000";
    return QCoro::waitFor(payments.add(QString::fromLatin1(name), QString::fromLatin1(description),
                                       QString::fromLatin1(icon), configs));
  };
  // add returns the new row's id, which setActive needs. The second gateway has a port within its
  // address, beside the separate port value of 5000.
  const qint64 front = add("Front Counter", "Valor terminal at the front register", "credit_card", "192.168.1.50");
  add("Patio Terminal", "Handheld terminal for the patio", "mobile", "192.168.1.61:5001");
  QCoro::waitFor(payments.setActive(front, true));
}

// The screen with a dialog over it, dimmed, as the window shows a modal dialog.
class SetupShotHost : public QWidget {
 public:
  explicit SetupShotHost(PaymentSetupShot shot) : shot_(shot) {
    setObjectName(QStringLiteral("setupShotHost"));
    screen_ = new PaymentMethodsScreen(this);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (started_) return;
    // Set before waiting, since the event loop could deliver another show event and build a second
    // dialog.
    started_ = true;
    settleFor(400);
    if (shot_ == PaymentSetupShot::setup) return;
    scrim_ = new QWidget(this);
    scrim_->setAttribute(Qt::WA_StyledBackground);
    scrim_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 110);"));
    scrim_->setGeometry(rect());
    scrim_->show();
    if (shot_ == PaymentSetupShot::notificationSound) {
      dialog_ = new NotificationSoundDialog(this);
    } else {
      // Null while the bloc is in any other state. Then, or with an empty list, row stays empty
      // and the form opens without a payment method.
      const auto* fetched = std::get_if<PaymentMethodsFetched>(&screen_->bloc()->state());
      std::optional<PaymentTableData> row;
      if (fetched && !fetched->paymentMethods.empty()) row = fetched->paymentMethods.front();
      auto* form = new PaymentMethodFormDialog(screen_->bloc(), row, this);
      dialog_ = form;
      if (shot_ == PaymentSetupShot::paymentTester) {
        // nothing listens on port 1 of the loopback: the tester reports that it could not link
        form->tester()->add(PaymentTesterPressed{PaymentCode::testSale(), 100.0, QStringLiteral("ws://127.0.0.1:1")});
      }
    }
    // Qt::Widget takes away the dialog's window flag, so it is drawn inside the host and appears
    // in a grab of it.
    dialog_->setParent(this, Qt::Widget);
    dialog_->setAutoFillBackground(true);
    dialog_->setStyleSheet(dialog_->styleSheet() + QStringLiteral(" QDialog { background: white; border-radius: 12px; }"));
    place();
    dialog_->show();
    // The tester gets 2600 ms for its connection attempt to fail and the message to show. The
    // second place() follows because the size hint may have changed by then.
    settleFor(shot_ == PaymentSetupShot::paymentTester ? 2600 : 300);
    place();
  }
  void resizeEvent(QResizeEvent*) override {
    screen_->setGeometry(rect());
    // The first resize comes before the scrim and the dialog exist, hence this check and the one
    // in place().
    if (scrim_) scrim_->setGeometry(rect());
    place();
  }

 private:
  // Centres the dialog and keeps at least 16 pixels of the host free in each direction. The
  // gateway form ignores its size hint: in a 1280x720 host it gets 1024x620, placed at (128, 50).
  void place() {
    if (!dialog_) return;
    QSize size = dialog_->sizeHint().expandedTo(dialog_->minimumSizeHint());
    if (qobject_cast<PaymentMethodFormDialog*>(dialog_)) size = QSize(int(width() * 0.8), std::min(height() - 40, 620));
    size = size.boundedTo(QSize(width() - 16, height() - 16));
    dialog_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  }

  PaymentSetupShot shot_;
  PaymentMethodsScreen* screen_;
  QWidget* scrim_ = nullptr;
  QDialog* dialog_ = nullptr;
  bool started_ = false;
};

}  // namespace

QWidget* paymentSetupScreen(PaymentSetupShot shot) {
  paymentSetupFixture();
  return new SetupShotHost(shot);
}
