#pragma once
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "core/calculator_widget.h"
#include "features/order/bloc/payment_sale_cubit.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/repository/card_sale_recorder.h"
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
//
// Every card sale is kept in the card-sale book until its order is written (see ValorCloudBloc).
// While the book holds a sale without a final status, the screen names it and asks the terminal
// about it: no new card sale starts and no other tender pays the same cart; an approval found
// later is recorded as that sale, with its own cart and tip. A card sale approved for less than
// asked leaves the rest due: it is taken with another tender, or the card sale is cancelled.
class PopUpPayment : public QDialog {
  Q_OBJECT
 public:
  // Closing results (QDialog codes): no value is Rejected.
  enum ResultCode { kPaidEmptied = 1, kPaidKept = 2, kSplit = 3 };
  // A card sale of this cart with a request id and no final status, and one whose start got no
  // answer: each names the button of this screen that ends it.
  static inline const QString kCartOnTerminal =
      QStringLiteral("This cart has a card sale without a final status. Tap \"Check status\" first.");
  static inline const QString kCartUnanswered = QStringLiteral(
      "This cart has a card sale that got no answer: the terminal may be asking for it. Once the terminal shows no "
      "sale, tap \"Terminal shows no sale\".");
  static inline const QString kCartOnOtherAccount = QStringLiteral(
      "A card sale of another account for this cart has no final status. It is recorded when that account signs in.");
  static inline const QString kOrderClosed =
      QStringLiteral("This order is already paid or closed. Cancel it to clear the register.");
  static inline const QString kCheckPartlyPaid =
      QStringLiteral("Part of this order's open check is paid. Settle the rest on Open Checks.");
  static inline const QString kPartlyPaid =
      QStringLiteral("The card paid part of this sale. Take the rest, or cancel the card sale.");
  static inline const QString kCardRunning =
      QStringLiteral("A card sale is in progress. Wait for the terminal or cancel it.");
  static inline const QString kCardCancelled = QStringLiteral("The card sale was cancelled.");
  // The sale stays open until the terminal gives its word: no other card sale starts meanwhile.
  static inline const QString kTimedOut = QStringLiteral(
      "Terminal timed out. The card sale has no final status yet: tap \"Check status\" once the terminal shows it.");
  // The waiting dialog's words while the terminal's server gives no answer about the card sale:
  // its Cancel asks through that server, so the sale is stopped on the terminal first.
  static inline const QString kServerUnreachable = QStringLiteral(
      "The till cannot reach the terminal's server, so it cannot tell whether the card was charged. Wait: the till "
      "keeps asking, and goes on by itself once the server answers. To stop the sale, cancel it on the terminal "
      "itself, then tap Cancel.");
  static inline const QString kCancelNotConfirmed =
      QStringLiteral("The terminal did not confirm the cancel. The card sale has no final status yet.");

  struct Holders {
    TotalCartBloc* totals = nullptr;
    GetCartBloc* lines = nullptr;
    CartExistsBloc* cart = nullptr;
    SaleTypeCubit* saleType = nullptr;
    FindPrinterBloc* printers = nullptr;
    UserBloc* user = nullptr;
  };
  // The amounts of one redraw.
  using Amounts = PaymentAmounts;
  // What the till knew when the terminal was asked to charge; gives the sale to record.
  using CardContext = CardSaleContext;

  // The sale as it was recorded: once paid, the receipt, kitchen and preview actions print this,
  // whatever the register holds by then.
  struct PaidSale {
    QString invoiceNo;
    QString tender;  // the tender it was paid with
    double received = 0;
    double change = 0;
    std::optional<OrderTableData> row;  // read back from the order table
    bool late = false;  // a card sale recorded late: it took nothing on this screen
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
  bool isPaid() const { return sale_->state().isPaid(); }
  // A checkout, a card sale or a look at the book's card sales runs (a card sale starts only
  // after that look).
  bool busy() const;
  const QString& orderLabel() const { return orderLabel_; }
  double cashReceived() const { return sale_->state().cashReceived; }
  double change() const { return sale_->state().change; }
  bool ebtOffered() const { return ebtOffered_; }
  // An approved card sale that is not recorded yet.
  const std::optional<CheckOutPress>& approvedPending() const { return sale_->state().approvedPending; }
  // A card sale approved for less than asked, waiting for the rest.
  const std::optional<CardSale>& partlyPaid() const { return sale_->state().partlyPaid; }
  // Where the sale stands: the screen shows it and sends it the cashier's taps.
  PaymentSaleCubit* saleHolder() const { return sale_; }
  // Card sales of the book without a final status (or not recordable yet), as last read.
  const std::vector<CardSale>& openCardSales() const { return openSales_; }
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
  // Asks the terminal about the book's card sales without an order and records what it approved.
  void checkCardSales();
  // Cancels the partly approved card sale at the terminal.
  void cancelPartialSale();
  // A card sale whose start got no answer ends only when the cashier confirms, naming its
  // amount, that the terminal shows no such sale.
  void confirmNoTerminalSale();

  // The close button: refused while money is moving or an approved card sale is not recorded;
  // once paid it empties the register as DONE does, so the paid lines cannot be charged again.
  void reject() override;
  // Close and SPLIT BILL: refused (with the reason shown) while a card sale or checkout runs, an
  // approved card sale is not recorded, or a card sale paid part.
  bool refuseLeaving();
  void done(int result) override;
  // Why the screen may not close now (nothing when it may); the window it covers is not closed
  // either while it may not.
  std::optional<QString> closeRefusal() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildPanels();
  void layoutBody();
  void fitSummary();
  void fitNotice();
  void rebuildMiddle();
  void refresh();
  void listenForCheckoutResult();
  void listenForValorResult();
  void sendCheckout(const CheckOutPress& press);
  void closeValorDialog();
  void rebuildTips();
  void pushTipPrompt();
  // What the recorded sale leaves on the register: the rest of its dining check, or nothing.
  void afterSale(const SaleSource& source, const CheckoutModel& model);
  // The sale recorded as `model`, paid by `tender`; `took`: a card sale recorded late, which took
  // that much and nothing on this screen.
  void paidBy(const CheckoutModel& model, const SaleSource& source, const QString& tender,
              std::optional<double> took = std::nullopt);
  QCoro::Task<void> settleCardSales(std::function<void()> then);
  // Why no tender may be taken for this cart now (its check's card sale without a final status,
  // or its open check paid in part), asked of CheckDue; `except` is the sale being completed.
  QCoro::Task<std::optional<QString>> tenderRefusal(QString except);
  // SPLIT BILL once the screen may be left: asks as a tender does, then opens the split dialog.
  QCoro::Task<void> splitBill();
  void showCardSales();
  // Adds the sale `reqTxnId` to the named ones when the book still holds it (no final status).
  // After a cancel (`afterCancel`) it also says whether the terminal confirmed it.
  void reloadOpenSales(const QString& reqTxnId, bool afterCancel = false);
  bool sameCart(const CardSale& sale) const;
  // A late sale paid from `paidFrom`: whether the register took another cart.
  bool reloadCheckRest(const CardSaleRecorder::Recorded& recorded);
  // A late approval for less: what it took and what is still due where, in words that stay.
  void tellShortfall(const CardSaleRecorder::Recorded& recorded);
  void retipRest();
  bool followLateSale(const CardSaleRecorder::Recorded& recorded);
  void finish();
  QPushButton* methodRow(const QString& tender, const QString& label);
  // footer: the printing actions, the owner's icons and Pay Now / DONE
  QWidget* _buildFooterBar();
  void layoutFooter();
  void refreshFooter();
  QPushButton* _footerButton(const QString& name, const QString& label, std::function<void()> action,
                             const QString& fill = QStringLiteral("#E0E0E0"), const QString& textColor = QStringLiteral("#212121"));
  QWidget* _buildDrawerIcons();
  void rememberPaidSale(const QString& invoiceNo, bool late = false);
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
  std::shared_ptr<ValorCloudRepository> valorRepository_;
  std::shared_ptr<CardSaleBook> book_;
  std::unique_ptr<CardSaleRecorder> recorder_;
  SaleSource source_;  // what the cart came from, as the screen opened
  bool checkRestLoading_ = false;  // a late sale put the check's rest on the register meanwhile

  PaymentSaleCubit* sale_ = nullptr;
  QString tender_ = QStringLiteral("cash");
  // DONE takes no tap that comes within a double tap of the last tap on the button: the second tap
  // of a double tap on Pay Now would otherwise close the change before the cashier reads it.
  qint64 lastPayTapMs_ = 0;
  QString orderLabel_;
  bool ebtSale_ = false;
  bool terminalTip_ = false;
  bool ebtOffered_ = false;
  QString reqTxnId_;
  bool lastEbt_ = false;
  QString ebtType_ = QStringLiteral("food");
  TipConfig tipConfig_;
  CashDiscountConfig cashConfig_;
  double tipAmount_ = 0;
  QString tipMethod_ = QStringLiteral("none");
  double tipPercent_ = 0;
  CardContext saleContext_;  // the card sale running or last started
  std::vector<CardSale> openSales_;
  int wideMode_ = -1;

  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* terminalWait_ = nullptr;  // what every tap waits for while the terminal is asked
  QWidget* notice_ = nullptr;
  QLabel* unresolved_ = nullptr;
  QPushButton* checkCardSale_ = nullptr;
  QLabel* unanswered_ = nullptr;
  QPushButton* giveUpCardSale_ = nullptr;
  QLabel* shortfall_ = nullptr;
  QPushButton* cancelCardSale_ = nullptr;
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
