#pragma once
#include <QList>
#include <QQueue>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class FakeBackOffice;

// The card terminal behind the server's "valor/sale", "valor/sale/status" and
// "valor/sale/cancel". Each sale follows a plan: it answers "pending" for a number of status
// requests, then approves, declines, is cancelled on the terminal, reports an error, or never
// ends. charges() counts the approved sales, so a test can tell a card charged once from twice.
class ValorTerminal {
 public:
  enum class Outcome { approve, decline, cancelOnTerminal, error, never };
  struct Plan {
    Outcome outcome = Outcome::approve;
    int pendingPolls = 1;                // status replies with "pending" before the outcome
    std::optional<double> terminalTip;   // tip the customer keyed on the terminal (when it was asked)
    double surcharge = 0;
    QString message;                     // the final message; a default per outcome when empty
    bool approveOnCancel = false;        // the card goes through just as the cancel arrives
    bool loseCancelReply = false;        // the cancel is carried out but its reply is lost
    bool ignoreCancel = false;           // the terminal keeps the sale open through a cancel
    std::optional<double> approvedAmount;  // approves less than was asked (a partial approval)
    std::optional<QString> refuseStart;  // the server refuses to start: 200 with success false and this message
  };
  struct Sale {
    QString reqTxnId;
    nlohmann::ordered_json body;  // the start request
    QByteArray authorization;     // the start request's Authorization header
    Plan plan;
    int polls = 0;
    int cancels = 0;
    QString state = QStringLiteral("pending");  // "approved", "declined", "cancelled", "error"
    QString transactionId;
    QString tranNo;
    double amount = 0;
    double approvedAmount = 0;
    double tipAmount = 0;
  };

  // Installs the three routes on `server`.
  explicit ValorTerminal(FakeBackOffice& server);

  // Plans for the next sales, in order; when none is queued the planner decides.
  void queue(const Plan& plan);
  // Plan for a sale nobody queued one for (default: approve after one pending reply).
  void setPlanner(std::function<Plan(const nlohmann::ordered_json& startBody)> planner);
  // The simulator's terminal: the cents of the amount choose the outcome (.01 decline, .02
  // cancelled on the terminal, .03 never answers), anything else approves.
  static Plan demoPlan(const nlohmann::ordered_json& startBody);

  // Ends a sale as the terminal would, whatever its plan said.
  void finish(const QString& reqTxnId, Outcome outcome);
  // Ends a pending sale at once, whether or not anybody asks for its status (a card charged on a
  // sale whose till never learnt its request id).
  void end(const QString& reqTxnId, Outcome outcome);

  int charges() const;  // approved sales
  const QList<Sale>& sales() const;
  const Sale* find(const QString& reqTxnId) const;

 private:
  struct State {
    QList<Sale> sales;
    QQueue<Plan> queued;
    std::function<Plan(const nlohmann::ordered_json&)> planner;
    int next = 9001;
  };
  std::shared_ptr<State> state_;
};
