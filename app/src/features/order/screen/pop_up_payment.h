#pragma once
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "core/calculator_widget.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/models/total_cart_model.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/payment_methods/models/cash_discount_config.h"
#include "features/tips/models/tip_config.h"
#include "features/tips/screen/tip_selector.h"
#include "tables/order_table.h"

class AppDatabase;
class CalculatorWidget;
class CartExistsBloc;
class CheckOutBloc;
class FindPrinterBloc;
class GetCartBloc;
class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SaleTypeCubit;
class TipSelector;
class TotalCartBloc;
class UserBloc;

// The payment screen: takes the register's cart (registerCartJson) from due to paid in cash, by
// card or EBT on the terminal, or as a reward.
//
// Money moves once: Pay Now and the card and EBT buttons are refused while a checkout or a card
// sale runs and once paid; an approved card sale whose recording failed stays on the screen and
// a retry records it with that transaction instead of charging again.
class PopUpPayment : public QDialog {
  Q_OBJECT
 public:
  // Closing results (QDialog codes): no value is Rejected.
  enum ResultCode { kPaidEmptied = 1, kPaidKept = 2, kSplit = 3 };

  struct Holders {
    TotalCartBloc* totals = nullptr;
    GetCartBloc* lines = nullptr;
    CartExistsBloc* cart = nullptr;
    SaleTypeCubit* saleType = nullptr;
    FindPrinterBloc* printers = nullptr;
    UserBloc* user = nullptr;
  };
  // The amounts of one redraw.
  struct Amounts {
    double total = 0;
    double totalsTip = 0;
    double tax = 0;
    double ebtDue = 0;
    double base = 0;
    double cashDue = 0;
    double cardDue = 0;
  };
  // What the till knew when the terminal approved; gives the sale to record.
  struct CardContext {
    QString cart;
    double posTip = 0;
    QString tipMethod = QStringLiteral("none");
    double tipPercent = 0;
    bool tipsEnabled = false;
    bool terminalTip = false;
    bool ebt = false;
    double cardMarkup = 0;
  };

  // The sale as it was recorded: once paid, the receipt, kitchen and preview actions print this,
  // whatever the register holds by then.
  struct PaidSale {
    QString invoiceNo;
    QString tender;  // the tender it was paid with
    double received = 0;
    double change = 0;
    std::optional<OrderTableData> row;  // read back from the order table
  };

  // Holders left out are read from the app scope; repositories left out are the program's.
  explicit PopUpPayment(std::function<void()> onPaid = {}, QWidget* parent = nullptr,
                        std::optional<Holders> holders = std::nullopt,
                        std::shared_ptr<CheckOutRepository> checkout = nullptr,
                        std::shared_ptr<ValorCloudRepository> valor = nullptr, AppDatabase* database = nullptr);
  ~PopUpPayment() override;

  // Fills the register's checkout slot with this screen.
  static void install();

  static Amounts amountsFor(const std::optional<TotalCartModel>& totals, const CashDiscountConfig& config);
  // The tip to record from a terminal result; `notice` gets the till's warning when the terminal
  // charged another tip than the one asked.
  static double reconcileTip(const ValorSaleResult& result, double posTip, bool tipsEnabled, bool terminalTip,
                             QString* notice = nullptr);
  static CheckOutPress approvedSale(const ValorSaleResult& result, const CardContext& context, QString* notice = nullptr);

  Amounts amounts() const;
  double dueOfTender() const;
  const QString& tender() const { return tender_; }
  bool isPaid() const { return paid_; }
  const QString& orderLabel() const { return orderLabel_; }
  double cashReceived() const { return cashReceived_; }
  double change() const { return change_; }
  bool ebtOffered() const { return ebtOffered_; }
  // An approved card sale that is not recorded yet.
  const std::optional<CheckOutPress>& approvedPending() const { return approvedPending_; }
  CheckOutBloc* checkOutBloc() const { return checkout_; }
  ValorCloudBloc* valorBloc() const { return valor_; }
  CalculatorWidget* calculator() const { return calculator_; }
  TipSelector* tipSelector() const { return tips_; }
  QDialog* waitingDialog() const { return waiting_; }
  const std::optional<PaidSale>& paidSale() const { return paidSale_; }
  // "CASH", "CARD", "EBT", "REWARD", anything else "OTHER".
  static QString _receiptMethodLabel(const QString& tender);

  void chooseTender(const QString& tender);
  void payNow();  // Pay Now, or DONE once paid
  void startValorPayment(double amount, bool ebt = false, const QString& ebtType = QStringLiteral("food"));
  void applyTip(double tip, const QString& method, double percent);
  // The waiting dialog while the terminal works, and the declined or cancelled one after.
  void showValorDialog();
  void showValorEndDialog(bool declined, const QString& message);

  // The close button: refused while money is moving or an approved card sale is not recorded;
  // once paid it empties the register as DONE does, so the paid lines cannot be charged again.
  void reject() override;
  void done(int result) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildPanels();
  void layoutBody();
  void fitSummary();
  void rebuildMiddle();
  void refresh();
  void listenForCheckoutResult();
  void listenForValorResult();
  void sendCheckout(const CheckOutPress& press);
  void closeValorDialog();
  void rebuildTips();
  void pushTipPrompt();
  void closeSource();
  void finish();
  bool busy() const;
  QPushButton* methodRow(const QString& tender, const QString& label);
  // footer: the printing actions, the owner's icons and Pay Now / DONE
  QWidget* _buildFooterBar();
  void layoutFooter();
  void refreshFooter();
  QPushButton* _footerButton(const QString& name, const QString& label, std::function<void()> action,
                             const QString& fill = QStringLiteral("#E0E0E0"), const QString& textColor = QStringLiteral("#212121"));
  QWidget* _buildDrawerIcons();
  void rememberPaidSale(const QString& invoiceNo);
  void openDrawerAfterSale();
  QCoro::Task<std::optional<OrderTableData>> recordedRow();
  QCoro::Task<void> printKitchenTicket();
  QCoro::Task<void> printReceipt(bool withOrderId);
  QCoro::Task<void> previewReceipt();
  void ownerPrint();
  void ownerDrawer();

  std::function<void()> onPaid_;
  Holders holders_;
  AppDatabase* database_ = nullptr;
  bool finished_ = false;
  CheckOutBloc* checkout_ = nullptr;
  ValorCloudBloc* valor_ = nullptr;

  double cashReceived_ = 0;
  double change_ = 0;
  QString tender_ = QStringLiteral("cash");
  bool paid_ = false;
  // DONE takes no tap that comes within a double tap of the last tap on the button: the second tap
  // of a double tap on Pay Now would otherwise close the change before the cashier reads it.
  qint64 lastPayTapMs_ = 0;
  QString orderLabel_;
  bool ebtSale_ = false;
  bool terminalTip_ = false;
  bool ebtOffered_ = false;
  QString reqTxnId_;
  bool checkoutRunning_ = false;
  bool lastEbt_ = false;
  QString ebtType_ = QStringLiteral("food");
  TipConfig tipConfig_;
  CashDiscountConfig cashConfig_;
  double tipAmount_ = 0;
  QString tipMethod_ = QStringLiteral("none");
  double tipPercent_ = 0;
  std::optional<CheckOutPress> approvedPending_;
  CardContext saleContext_;  // the card sale running or last started
  int wideMode_ = -1;

  QLabel* title_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* outer_ = nullptr;
  QWidget* summary_ = nullptr;
  QPointer<QWidget> left_;
  QVBoxLayout* summaryLayout_ = nullptr;
  QWidget* cartList_ = nullptr;
  QWidget* totalsScroll_ = nullptr;
  QWidget* tenders_ = nullptr;
  QWidget* middle_ = nullptr;
  QVBoxLayout* middleLayout_ = nullptr;
  QWidget* changePanel_ = nullptr;
  QLabel* changeAmount_ = nullptr;
  QLabel* changeCaption_ = nullptr;
  QVBoxLayout* tipHost_ = nullptr;
  QLabel* cardAmount_ = nullptr;
  QPointer<CalculatorWidget> calculator_;
  QPushButton* payNow_ = nullptr;
  QWidget* footer_ = nullptr;
  int footerWide_ = -1;
  QWidget* ownerIcons_ = nullptr;
  QPushButton* printerIcon_ = nullptr;
  QPushButton* cashIcon_ = nullptr;
  QList<QPushButton*> paidOnly_;  // enabled once paid
  std::optional<PaidSale> paidSale_;
  QList<QPair<QPushButton*, QString>> methodRows_;
  QPointer<QDialog> waiting_;
  QPointer<TipSelector> tips_;
  std::optional<std::tuple<bool, std::optional<TotalCartModel>, TipConfig>> shownTips_;
};
