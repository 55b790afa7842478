#pragma once
#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "features/payment_methods/models/card_sale.h"
#include "tables/app_database.h"

class CheckOutRepository;
class QLabel;
class QListView;
class QStackedLayout;
class QStandardItemModel;
class QToolButton;

// The held orders not paid yet, settled in cash or on the card terminal with an optional tip.
// A check is locked from the first tap until its settlement has ended, and leaves the list as
// soon as it is being settled, so it can never be settled twice.
class OpenChecksScreen : public QWidget {
  Q_OBJECT
 public:
  struct Identity {
    bool phone = false;
    QString title;
  };
  // What an approved card sale hands back; any field may be missing.
  struct CardResult {
    std::optional<double> surchargeAmount;
    std::optional<double> tipAmount;
    std::optional<QString> tranNo;
    std::optional<QString> transactionId;
    QString cardSale;             // request id of the sale, which leaves the card-sale book with the settlement
    std::optional<double> paid;   // approved for less than asked: what was paid
  };
  // Runs one card sale on the terminal for the check's total plus `tip` (asking the terminal for
  // the tip when `terminalTip`), with its own waiting dialog over `screen`; nothing when the sale
  // did not go through. Installed by the card-sale code of the payment screen; while none is
  // installed the card choice is shown disabled.
  using CardCharger = std::function<QCoro::Task<std::optional<CardResult>>(
      QWidget* screen, std::shared_ptr<CheckOutRepository> repository, OrderTableData row, double tip, bool terminalTip)>;
  // A card sale of the check with a request id and no final status, and one whose start got no
  // answer: each names the door that ends it, the register's payment screen.
  static inline const QString kCheckOnTerminal = QStringLiteral(
      "This check has a card sale without a final status. Tap PAY on the register, then \"Check status\" once the "
      "terminal shows it.");
  static inline const QString kCheckUnanswered = QStringLiteral(
      "This check has a card sale that got no answer: the terminal may be asking for it. Once the terminal shows no "
      "sale, tap PAY on the register, then \"Terminal shows no sale\".");
  static QString onTerminal(const std::vector<CardSale>& sales);
  // Any card sale that may still charge refuses a new one: the same door ends it.
  static inline const QString kEarlierOnTerminal = QStringLiteral(
      "An earlier card sale has no final status yet. Tap PAY on the register, then \"Check status\" once the terminal "
      "shows it.");
  static inline const QString kEarlierUnanswered = QStringLiteral(
      "An earlier card sale got no answer: the terminal may be asking for it. Once the terminal shows no sale, tap PAY "
      "on the register, then \"Terminal shows no sale\".");
  static QString earlierOnTerminal(const std::vector<CardSale>& earlier);
  static CardCharger& cardCharger();

  explicit OpenChecksScreen(QWidget* parent = nullptr);  // on the program's database
  explicit OpenChecksScreen(std::shared_ptr<CheckOutRepository> repository, QWidget* parent = nullptr);
  ~OpenChecksScreen() override;

  static Identity identity(const OrderTableData& row);
  // The tip and method recorded for a card sale, from the tip asked at the till and the result.
  static std::pair<double, QString> cardTip(double tillTip, const CardResult& result, bool tillPromptOn,
                                            bool terminalAsked);

  void refresh();
  // "loading", "empty" or "list".
  QString bodyKind() const;
  QListView* listView() const { return list_; }
  QToolButton* backButton() const { return back_; }
  QToolButton* refreshButton() const { return refresh_; }
  const std::vector<OrderTableData>& shownRows() const { return shown_; }
  bool isLocked(qint64 id) const { return locked_.contains(id); }
  // The tap on a check.
  void settle(qint64 id);

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // Esc goes back
  void showEvent(QShowEvent* event) override;

 private:
  void goBack();
  void render();
  void showRows();
  static QCoro::Task<void> load(QPointer<OpenChecksScreen> self, quint64 generation);
  static QCoro::Task<void> settleRoad(QPointer<OpenChecksScreen> self, OrderTableData row);
  static QCoro::Task<std::optional<QString>> askTender(QPointer<OpenChecksScreen> self, OrderTableData row);
  static QCoro::Task<double> askForTip(QPointer<OpenChecksScreen> self, OrderTableData row);

  std::shared_ptr<CheckOutRepository> repository_;
  QToolButton* back_;
  QToolButton* refresh_;
  QStackedLayout* body_;
  QLabel* empty_;
  QListView* list_;
  QStandardItemModel* model_;
  std::vector<OrderTableData> rows_;   // as read
  std::vector<OrderTableData> shown_;  // without the checks being settled
  QSet<qint64> locked_;
  std::shared_ptr<tables::WatchedQuery<std::vector<OrderTableData>>> watch_;
  bool loading_ = true;
  quint64 generation_ = 0;
};
