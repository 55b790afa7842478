/*
 * Simulates card sales behind three routes that start a sale, report its status and cancel it.
 * Starting one attaches a plan to it and records it as pending; later status requests count up
 * until the plan's outcome takes effect, while a cancel may end the sale earlier. The routes and
 * the test-side methods work on the same shared state, so a test can queue plans beforehand, force
 * an ending midway and inspect the recorded sales afterwards.
 */
#include "support/fake_back_office/valor_terminal.h"

#include <cmath>

#include "support/fake_back_office/fake_back_office.h"

namespace {
using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// Reads a string or an integer as text. Anything else gives an empty string, including a
// fractional JSON number, so an amount with cents has to be sent as a string such as "12.50".
QString text(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return QString();
  const Json& v = body[key];
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_number_integer()) return QString::number(v.get<qint64>());
  return QString();
}

// A missing or unparsable value counts as 0.
double amountOf(const Json& body, const char* key) { return text(body, key).toDouble(); }

QString money(double x) { return QString::number(x, 'f', 2); }

// Fills in the result of a charge; serial is the sale's position in the list, counted from 1, and
// makes its transaction id.
void approve(ValorTerminal::Sale& sale, int serial) {
  const bool askedTip = text(sale.body, "terminal_tip") == QLatin1String("1");
  const double tillTip = amountOf(sale.body, "tip");
  sale.tipAmount = askedTip ? sale.plan.terminalTip.value_or(0.0) : sale.plan.terminalTip.value_or(tillTip);
  // Only a tip asked for on the terminal is added; one entered on the till is already part of the
  // amount. An amount of 20.00 with a terminal tip of 3.00 and a surcharge of 0.60 approves 23.60,
  // while 23.00 including a till tip of 3.00 approves 23.00.
  const double extraTip = askedTip ? sale.tipAmount : 0.0;
  // A planned approvedAmount replaces the whole sum, tip and surcharge included.
  sale.approvedAmount = sale.plan.approvedAmount.value_or(std::round((sale.amount + extraTip + sale.plan.surcharge) * 100.0) / 100.0);
  sale.state = QStringLiteral("approved");
  sale.transactionId = QStringLiteral("TXN%1").arg(serial);
  // Runs from 700 to 799 and repeats after a hundred sales: serial 1 gives 701, serial 100 gives
  // 700.
  sale.tranNo = QStringLiteral("%1").arg(700 + serial % 100);
}

// "success" says that the request was answered, not that the card was charged: a declined sale
// also has it true, and "state" or "approved" tells the result.
Json statusOf(const ValorTerminal::Sale& sale) {
  Json out;
  out["success"] = true;
  out["state"] = sale.state.toStdString();
  out["approved"] = sale.state == QLatin1String("approved");
  QString message = sale.plan.message;
  // While pending, the plan's own message is held back. An "error" state has no default text, so
  // its message stays empty unless the plan sets one.
  if (sale.state == QLatin1String("pending")) message = QStringLiteral("Waiting for card");
  else if (message.isEmpty() && sale.state == QLatin1String("approved")) message = QStringLiteral("APPROVAL");
  else if (message.isEmpty() && sale.state == QLatin1String("declined")) message = QStringLiteral("DECLINED");
  else if (message.isEmpty() && sale.state == QLatin1String("cancelled")) message = QStringLiteral("Cancelled by customer");
  out["message"] = message.toStdString();
  if (sale.state == QLatin1String("approved")) {
    out["transaction_id"] = sale.transactionId.toStdString();
    out["tran_no"] = sale.tranNo.toStdString();
    out["approved_amount"] = money(sale.approvedAmount).toStdString();
    out["tip_amount"] = money(sale.tipAmount).toStdString();
    out["base_amount"] = money(sale.amount - amountOf(sale.body, "tip")).toStdString();
    out["surcharge_amount"] = money(sale.plan.surcharge).toStdString();
    out["card_brand"] = "VISA";
    out["rrn"] = "000111222333";
  }
  return out;
}
}  // namespace

// The handlers hold their own reference to the state, so it outlives this object for as long as
// the server keeps the routes.
ValorTerminal::ValorTerminal(FakeBackOffice& server) : state_(std::make_shared<State>()) {
  state_->planner = [](const Json&) { return Plan{}; };
  server.route(QStringLiteral("valor/sale"), [state = state_](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object() || text(body, "amount").isEmpty())
      return Reply::json({{"success", false}, {"message", "Amount is required"}}, 422);
    Sale sale;
    // Queued plans go before the planner. A body without an amount is refused above and leaves the
    // queue untouched, whereas a refused start uses up its plan but records no sale and takes no
    // request id.
    sale.plan = state->queued.isEmpty() ? state->planner(body) : state->queued.dequeue();
    if (sale.plan.refuseStart) return Reply::json({{"success", false}, {"message", sale.plan.refuseStart->toStdString()}});
    sale.reqTxnId = QStringLiteral("REQ%1").arg(state->next++);
    sale.body = body;
    sale.authorization = req.header("Authorization");
    sale.amount = amountOf(body, "amount");
    state->sales.append(sale);
    return Reply::json({{"success", true}, {"req_txn_id", sale.reqTxnId.toStdString()}, {"message", "Sent to terminal"}});
  });
  server.route(QStringLiteral("valor/sale/status"), [state = state_](const FakeBackOffice::Request& req) {
    const QString id = text(req.json(), "req_txn_id");
    for (qsizetype i = 0; i < state->sales.size(); ++i) {
      Sale& sale = state->sales[i];
      if (sale.reqTxnId != id) continue;
      ++sale.polls;
      // The current request is already counted, so with pendingPolls 1 the first reply is pending
      // (1 > 1 fails) and the second carries the outcome.
      if (sale.state == QLatin1String("pending") && sale.polls > sale.plan.pendingPolls) {
        switch (sale.plan.outcome) {
          case Outcome::approve: approve(sale, int(i) + 1); break;
          case Outcome::decline: sale.state = QStringLiteral("declined"); break;
          case Outcome::cancelOnTerminal: sale.state = QStringLiteral("cancelled"); break;
          case Outcome::error: sale.state = QStringLiteral("error"); break;
          case Outcome::never: break;
        }
      }
      return Reply::json(statusOf(sale));
    }
    return Reply::json({{"success", false}, {"message", "Unknown request"}}, 404);
  });
  server.route(QStringLiteral("valor/sale/cancel"), [state = state_](const FakeBackOffice::Request& req) {
    const QString id = text(req.json(), "req_txn_id");
    for (qsizetype i = 0; i < state->sales.size(); ++i) {
      Sale& sale = state->sales[i];
      if (sale.reqTxnId != id) continue;
      ++sale.cancels;
      // A sale that has already ended keeps its state; cancelling it again succeeds only if it
      // ended as cancelled.
      if (sale.state == QLatin1String("pending") && !sale.plan.ignoreCancel) {
        if (sale.plan.approveOnCancel) approve(sale, int(i) + 1);
        else sale.state = QStringLiteral("cancelled");
      }
      const bool done = sale.state == QLatin1String("cancelled");
      if (sale.state == QLatin1String("pending"))
        return Reply::json({{"success", false}, {"message", "Sale in progress on the terminal"}});
      // The state has changed by now, so after a dropped reply the caller can learn the result
      // only by asking for the status.
      if (sale.plan.loseCancelReply) return Reply::dropped();
      return Reply::json({{"success", done}, {"message", done ? "Cancelled" : "Sale already completed"}});
    }
    return Reply::json({{"success", false}, {"message", "Unknown request"}}, 404);
  });
}

void ValorTerminal::queue(const Plan& plan) { state_->queued.enqueue(plan); }

void ValorTerminal::setPlanner(std::function<Plan(const Json&)> planner) { state_->planner = std::move(planner); }

ValorTerminal::Plan ValorTerminal::demoPlan(const Json& startBody) {
  Plan plan;
  plan.pendingPolls = 2;
  // Rounding comes before the remainder because a product can fall just under a whole number: 0.29
  // * 100 would truncate to 28. An amount of 12.01 gives 1201, then 1, and is declined.
  const int cents = int(std::llround(amountOf(startBody, "amount") * 100.0)) % 100;
  if (cents == 1) plan.outcome = Outcome::decline;
  else if (cents == 2) plan.outcome = Outcome::cancelOnTerminal;
  else if (cents == 3) plan.outcome = Outcome::never;
  return plan;
}

// Reopens the sale, even an ended one, and leaves the outcome to the next status request: polls
// becomes 1, which exceeds 0. Until then the sale is pending and not counted by charges().
void ValorTerminal::finish(const QString& reqTxnId, Outcome outcome) {
  for (qsizetype i = 0; i < state_->sales.size(); ++i) {
    Sale& sale = state_->sales[i];
    if (sale.reqTxnId != reqTxnId) continue;
    sale.state = QStringLiteral("pending");
    sale.plan.outcome = outcome;
    sale.plan.pendingPolls = 0;
    sale.polls = 0;
  }
}

// Unlike finish(), changes the state right here and leaves sales that have already ended alone.
void ValorTerminal::end(const QString& reqTxnId, Outcome outcome) {
  for (qsizetype i = 0; i < state_->sales.size(); ++i) {
    Sale& sale = state_->sales[i];
    if (sale.reqTxnId != reqTxnId || sale.state != QLatin1String("pending")) continue;
    switch (outcome) {
      case Outcome::approve: approve(sale, int(i) + 1); break;
      case Outcome::decline: sale.state = QStringLiteral("declined"); break;
      case Outcome::cancelOnTerminal: sale.state = QStringLiteral("cancelled"); break;
      case Outcome::error: sale.state = QStringLiteral("error"); break;
      case Outcome::never: break;
    }
  }
}

int ValorTerminal::charges() const {
  int n = 0;
  for (const Sale& s : state_->sales)
    if (s.state == QLatin1String("approved")) ++n;
  return n;
}

const QList<ValorTerminal::Sale>& ValorTerminal::sales() const { return state_->sales; }

// Returns null for an unknown id. The pointer leads into the live list, so do not keep it across
// the start of another sale.
const ValorTerminal::Sale* ValorTerminal::find(const QString& reqTxnId) const {
  for (const Sale& s : state_->sales)
    if (s.reqTxnId == reqTxnId) return &s;
  return nullptr;
}
