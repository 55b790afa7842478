/*
 * Builds the sales history from the till's rows and the server's order list, and carries out voids
 * and refunds. For the history, both lists are read one after the other and merged by client order
 * id, and a failed server call leaves the local rows alone. An undo takes a run ticket, checks
 * that the till's rows belong to the signed-in account, and then passes that same ticket down
 * through the private overloads, which look at it again after awaits and before writing. A sale
 * the server has gets its settlements sent first, then the undo booked on its row, then the
 * request. Other sales are changed in the till's database.
 */
#include "features/orders_history/repository/orders_history_repository.h"

#include <QHash>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <coroutine>

#include "core/clock.h"
#include "core/move_only_awaiter.h"
#include "enviroment/enviroment.h"
#include "features/order/repository/open_check_settlements.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "services/format_exception.h"
#include "services/session_cleanup.h"
#include "tables/app_database.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

// These two words are stored as a row's order status, compared with the server's listed status and
// spliced into messages for the cashier, so a change of spelling here would break the matching as
// well as the text.
const QString kVoided = QStringLiteral("voided");
const QString kRefundStatus = QStringLiteral("refunded");
const QString kStillSending = QStringLiteral("This sale is still being sent to the server. Try again in a moment.");
const QString kGone = QStringLiteral("This sale is no longer on this till.");

// Text is taken out directly because dump() would keep its JSON quotes. Null becomes an empty
// string, which lets postStatus fall back to its own wording; a number such as 5 becomes "5", and
// an object its JSON text.
QString replyText(const Json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_null()) return QString();
  return QString::fromStdString(v.dump());
}

// "void" or "refund", for "voided" or "refunded".
QString undoNoun(const QString& status) { return status == kRefundStatus ? QStringLiteral("refund") : QStringLiteral("void"); }

// The two application exceptions carry their text as a QString and are told apart by dynamic_cast;
// the rest give what() read as UTF-8. A FormatException holding "The reply is not JSON" becomes
// "FormatException: The reply is not JSON".
QString failureText(const std::exception& e) {
  if (const auto* custom = dynamic_cast<const CustomException*>(&e)) return QStringLiteral("Exception: ") + custom->message();
  if (const auto* format = dynamic_cast<const FormatException*>(&e)) return QStringLiteral("FormatException: ") + format->message();
  return QString::fromUtf8(e.what());
}

// Resumes a waiting coroutine from the event loop when something it watches happens.
class Wakeup : public QObject {
 public:
  void wake() {
    // The waiter is cleared before the resume is queued, so two wakes in a row resume the
    // coroutine once. A wake with nobody waiting is dropped, so the waiting side must test its
    // condition again before each wait. The queued call is bound to this object and does not run
    // once the object is destroyed.
    if (auto h = std::exchange(waiter_, {})) QTimer::singleShot(0, this, [h] { h.resume(); });
  }
  auto next() {
    struct Awaiter {
      Wakeup* self;
      MoveOnlyAwaiter moveOnly{};
      bool await_ready() const noexcept { return false; }
      // One handle is held at a time: a second coroutine awaiting the same object would overwrite
      // the first, which would then never be resumed.
      void await_suspend(std::coroutine_handle<> h) noexcept { self->waiter_ = h; }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }

 private:
  std::coroutine_handle<> waiter_;
};

}  // namespace

OrdersHistoryRepository::OrdersHistoryRepository() : db_(DbHelper::instance().database()) {}

// An empty string, or text that decodes to something other than an object, such as "[1]", gives an
// empty object. Callers can therefore look up keys at once, and need to handle a throw just for
// text that does not parse.
Json OrdersHistoryRepository::readObject(const Json& data) {
  if (data.is_object()) return data;
  if (data.is_string() && !data.get<std::string>().empty()) {
    const Json decoded = outside_json::tryParse(data.get<std::string>());
    if (decoded.is_discarded()) throw FormatException(QStringLiteral("The reply is not JSON"));
    return decoded.is_object() ? decoded : Json::object();
  }
  return Json::object();
}

QCoro::Task<std::vector<OrderTableData>> OrdersHistoryRepository::fetchLocalOrders() const {
  AppDatabase& db = db_;
  QCoro::Task<std::vector<OrderTableData>> reading = OrderRecords(db).allNewestFirst();
  std::vector<OrderTableData> rows = co_await std::move(reading);
  QCoro::Task<std::vector<OrderTableData>> keeping = signedInAccountsRows(db, std::move(rows));
  co_return co_await std::move(keeping);
}

QCoro::Task<std::vector<OrderTableData>> OrdersHistoryRepository::signedInAccountsRows(AppDatabase& db,
                                                                                       std::vector<OrderTableData> rows) {
  // Read once before the transaction is awaited, so the whole filter runs for one account even if
  // the sign-in changes meanwhile.
  const QString account = SessionCleanup::signedInAccount();
  // The rows move into the closure because the transaction may run it after this call has
  // suspended; nothing in it refers to the caller's vector.
  std::function<std::vector<OrderTableData>(tables::Session&)> keep = [account, rows = std::move(rows)](tables::Session& s) {
    const std::function<bool(qint64)> theirs = SessionCleanup::ordersOf(s, account);
    std::vector<OrderTableData> out;
    // Filtering keeps the incoming order, so rows that came newest first stay newest first.
    for (const OrderTableData& row : rows)
      if (theirs(row.id)) out.push_back(row);
    return out;
  };
  QCoro::Task<std::vector<OrderTableData>> keeping = db.transaction<std::vector<OrderTableData>>(std::move(keep));
  co_return co_await std::move(keeping);
}

QCoro::Task<std::vector<UnifiedOrder>> OrdersHistoryRepository::fetchServerOrders() {
  const QString url = Enviroment::ordersUrl();
  std::vector<UnifiedOrder> out;
  // Without a configured address there is no server history to read, which counts as an empty list
  // and not as a failure.
  if (url.isEmpty()) co_return out;
  Json body = Json::object();
  body["limit"] = kServerLimit;
  const ApiReply reply = co_await api_.post(url, std::move(body));
  // an error page is a failed call, never an empty history
  if (reply.statusCode != 200) throw CustomException(QStringLiteral("Request failed (%1)").arg(reply.statusCode));
  co_return readServerOrders(reply.data);
}

std::vector<UnifiedOrder> OrdersHistoryRepository::readServerOrders(const Json& data) {
  std::vector<UnifiedOrder> out;
  const Json object = readObject(data);
  // A missing or null "orders" reads as no orders, but a value of another type throws. One element
  // that is not an object also fails the whole reply, so a caller never gets a partly read list.
  const auto orders = object.find("orders");
  if (orders == object.end() || orders->is_null()) return out;
  if (!orders->is_array()) throw FormatException(QStringLiteral("\"orders\" is not a list"));
  for (const Json& element : *orders) {
    if (!element.is_object()) throw FormatException(QStringLiteral("An order is not an object"));
    out.push_back(UnifiedOrder::fromServer(element));
  }
  return out;
}

QCoro::Task<std::vector<UnifiedOrder>> OrdersHistoryRepository::fetchServerOrdersOrNone() {
  try {
    QCoro::Task<std::vector<UnifiedOrder>> reading = fetchServerOrders();
    co_return co_await std::move(reading);
  } catch (const std::exception&) {
    // unreachable or unreadable: the local orders alone
  }
  co_return std::vector<UnifiedOrder>{};
}

QCoro::Task<std::vector<UnifiedOrder>> OrdersHistoryRepository::fetchLocal() const {
  const std::vector<OrderTableData> rows = co_await fetchLocalOrders();
  const OpenCheckSettlements settlements(db_);
  QCoro::Task<std::map<qint64, QString>> readingRefusals = settlements.refusals();
  // Refusals are keyed by local row id and laid over the rows below; a row without an entry keeps
  // settlementRefusal as fromLocal left it.
  const std::map<qint64, QString> refusedSettlements = co_await std::move(readingRefusals);
  std::vector<UnifiedOrder> local;
  local.reserve(rows.size());
  for (const OrderTableData& row : rows) {
    local.push_back(UnifiedOrder::fromLocal(row));
    if (const auto refused = refusedSettlements.find(row.id); refused != refusedSettlements.end())
      local.back().settlementRefusal = refused->second;
  }
  co_return local;
}

QCoro::Task<std::vector<UnifiedOrder>> OrdersHistoryRepository::fetchMerged() {
  QCoro::Task<std::vector<UnifiedOrder>> readingLocal = fetchLocal();
  const std::vector<UnifiedOrder> local = co_await std::move(readingLocal);
  QCoro::Task<std::vector<UnifiedOrder>> readingServer = fetchServerOrdersOrNone();
  const std::vector<UnifiedOrder> server = co_await std::move(readingServer);
  co_return merge(local, server);
}

// Matches by client order id in one pass over each list. With local A and B and server A and C,
// the result is A merged, then C, then B, and the final sort puts them in date order.
std::vector<UnifiedOrder> OrdersHistoryRepository::merge(const std::vector<UnifiedOrder>& local,
                                                         const std::vector<UnifiedOrder>& server) {
  QHash<QString, qsizetype> byClientId;
  for (qsizetype i = 0; i < qsizetype(local.size()); ++i) {
    const auto& id = local[size_t(i)].clientOrderId;
    // Positions are stored and not copies, so `local` must stay unchanged while the index is in
    // use. Rows with a missing or empty id stay out: otherwise unrelated sales would match each
    // other on the empty string.
    if (id && !id->isEmpty()) byClientId.insert(*id, i);
  }
  std::vector<UnifiedOrder> merged;
  merged.reserve(local.size() + server.size());
  QSet<QString> matched;
  for (const UnifiedOrder& s : server) {
    // A server order without a usable client id gets the end iterator and goes into the list as it
    // is.
    const auto it = s.clientOrderId && !s.clientOrderId->isEmpty() ? byClientId.constFind(*s.clientOrderId)
                                                                    : byClientId.constEnd();
    if (it != byClientId.constEnd()) {
      merged.push_back(local[size_t(*it)].mergeWithServer(s));
      matched.insert(*s.clientOrderId);
    } else {
      merged.push_back(s);
    }
  }
  for (const UnifiedOrder& l : local) {
    // Local sales the server did not list are added here, including those with no client id, since
    // these can never have been matched.
    if (!l.clientOrderId || l.clientOrderId->isEmpty() || !matched.contains(*l.clientOrderId)) merged.push_back(l);
  }
  // The sort is stable, so sales with the same date keep the order built above: server-listed ones
  // first, then the local ones.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const UnifiedOrder& a, const UnifiedOrder& b) { return a.date > b.date; });
  return merged;
}

// `status` comes by value because the coroutine keeps it in its own frame across the await; a
// reference could outlive the caller's string.
QCoro::Task<void> OrdersHistoryRepository::setLocalStatus(qint64 localId, QString status, bool markSynced) const {
  const OrderRecords records(db_);
  co_await records.setOrderStatus(localId, status, markSynced);
}

QCoro::Task<std::optional<QString>> OrdersHistoryRepository::localStatus(qint64 localId) const {
  const std::optional<OrderTableData> row = co_await OrderRecords(db_).byId(localId);
  if (!row) co_return std::nullopt;
  co_return row->orderStatus;
}

namespace {
// What came back from a request that may be done at the server.
QString heardText(const QString& status, bool answered) {
  return answered ? QStringLiteral("The server answered without confirming the ") + undoNoun(status) + QStringLiteral(".")
                  : QStringLiteral("The server did not answer.");
}
}  // namespace

QString OrdersHistoryRepository::keptText(const QString& status, bool answered) {
  return heardText(status, answered) + QStringLiteral(" The ") + undoNoun(status) +
         QStringLiteral(" is kept and will be confirmed with the server.");
}

QString OrdersHistoryRepository::unansweredText(const QString& status, bool answered) {
  return heardText(status, answered) + QStringLiteral(" The ") + undoNoun(status) +
         QStringLiteral(" may have been taken: the history shows it once the server answers.");
}

QString OrdersHistoryRepository::alreadyText(const QString& status) {
  return QStringLiteral("This order is already ") + status + QStringLiteral(".");
}

QString OrdersHistoryRepository::undoneAtServerText(const QString& status) {
  return QStringLiteral("This sale is already ") + status + QStringLiteral(" on the server.");
}

QString OrdersHistoryRepository::othersRowsText(const QString& status) {
  return QStringLiteral("Another account's sales are still on this till: nothing is sent for now, and this sale was not ") +
         status + QStringLiteral(". Try again in a moment.");
}

QCoro::Task<bool> OrdersHistoryRepository::ownRows(outbox::RunTicket ticket) {
  // A failed check counts as "not ours": the caller then writes and sends nothing, and the cashier
  // is told to try again.
  try {
    QCoro::Task<bool> checking = SessionCleanup::outboxesBelongTo(db_, SessionCleanup::signedInAccount());
    if (!co_await std::move(checking)) co_return false;
  } catch (const std::exception& e) {
    dd(QStringLiteral("The outboxes' account could not be read: ") + QString::fromUtf8(e.what()));
    co_return false;
  }
  // The ticket is tested after the await because a sign-in may have come while ownership was being
  // read, which would make the answer out of date.
  co_return ticket.live();
}

QCoro::Task<OrderStatusResult> OrdersHistoryRepository::voidServer(std::optional<QString> clientOrderId,
                                                                   std::optional<qint64> serverOrderId) {
  return postStatus(Enviroment::orderVoidUrl(), kVoided, std::move(clientOrderId), serverOrderId);
}

QCoro::Task<OrderStatusResult> OrdersHistoryRepository::refundServer(std::optional<QString> clientOrderId,
                                                                     std::optional<qint64> serverOrderId) {
  return postStatus(Enviroment::orderRefundUrl(), kRefundStatus, std::move(clientOrderId), serverOrderId);
}

// Sorts the outcome into three: done (`ok`), refused (neither `ok` nor `unanswered`) and unknown
// (`unanswered`). Callers rely on the difference, because an unknown undo may have taken effect at
// the server while a refused one leaves its reason in `message`.
QCoro::Task<OrderStatusResult> OrdersHistoryRepository::postStatus(QString url, QString status,
                                                                   std::optional<QString> clientOrderId,
                                                                   std::optional<qint64> serverOrderId) {
  if (url.isEmpty()) co_return OrderStatusResult{QStringLiteral("No endpoint configured"), false};
  Json body = Json::object();
  // Either id may be absent, and both are sent when both are known.
  if (serverOrderId) body["order_id"] = *serverOrderId;
  if (clientOrderId && !clientOrderId->isEmpty()) body["client_order_id"] = clientOrderId->toStdString();
  OrderStatusResult result;
  try {
    const ApiReply reply = co_await api_.post(url, std::move(body));
    // Tested before the status code, so that a 200 page from elsewhere is read neither as success
    // nor as a refusal.
    if (reply.redirected || (reply.statusCode == 200 && !reply.acceptedByRoute())) {
      // from another address a redirect led to, or a 200 page that is not the route's: it says
      // nothing of the request
      OrderStatusResult unknown{QStringLiteral("HTTP %1").arg(reply.statusCode), false};
      unknown.unanswered = true;
      unknown.answered = true;
      co_return unknown;
    }
    if (reply.statusCode != 200) {
      // a refusal or an error page: the server's message when it gave one
      Json data;
      // The inner catch keeps an unreadable error page a refusal, with text such as "Request
      // failed (500)". Without it the exception would reach the outer handler and turn the refusal
      // into an unknown outcome.
      try {
        data = readObject(reply.data);
      } catch (const std::exception&) {
        data = Json::object();
      }
      const auto message = data.find("message");
      const QString text = message != data.end() ? replyText(*message) : QString();
      result = {text.isEmpty() ? QStringLiteral("Request failed (%1)").arg(reply.statusCode) : text, false};
    } else {
      // Unlike the branch above, a parse failure here goes to the outer handler: a 200 whose body
      // cannot be read may still mean the undo was done.
      const Json data = readObject(reply.data);
      // A missing "success" becomes null, which equals none of the three accepted forms, so a
      // reply without the field is not a success.
      const Json success = data.contains("success") ? data["success"] : Json();
      result.ok = success == Json(1) || success == Json("1") || success == Json(true);
      if (data.contains("message")) result.message = replyText(data["message"]);
      else if (data.contains("gateway")) result.message = replyText(data["gateway"]);
    }
  } catch (const ApiProvider::NotSent& e) {
    // it never left the till: nothing was done there
    co_return OrderStatusResult{failureText(e), false};
  } catch (const ApiProvider::Redirected& e) {
    // answered with a redirect that is not followed: the server may have done it first
    OrderStatusResult unknown{failureText(e), false};
    unknown.unanswered = true;
    unknown.answered = true;
    co_return unknown;
  } catch (const std::exception& e) {
    // no answer, or one that cannot be read: the server may have done it
    OrderStatusResult unknown{failureText(e), false};
    unknown.unanswered = true;
    co_return unknown;
  }
  // Unknown outcomes have returned by now, so the list is asked just about refusals. It is done
  // after the try block because co_await is not allowed inside a handler.
  if (!result.ok) {
    // a request whose answer was lost, asked again, is refused as already done: the server's own
    // list says whether the sale is undone there, and how
    QCoro::Task<std::optional<QString>> reading = undoneAtServer(api_, clientOrderId, serverOrderId);
    result.serverStatus = co_await std::move(reading);
    // For a refund, a listed "refunded" turns the refusal into success, while a listed "voided"
    // stays a failure and replaces the message. With nothing listed the optional is empty, equals
    // no status, and the server's own refusal text stands.
    result.ok = result.serverStatus == status;
    if (result.serverStatus && !result.ok) result.message = undoneAtServerText(*result.serverStatus);
  }
  co_return result;
}

QCoro::Task<std::optional<QString>> OrdersHistoryRepository::undoneAtServer(ApiProvider& api,
                                                                             std::optional<QString> clientOrderId,
                                                                             std::optional<qint64> serverOrderId) {
  QCoro::Task<std::optional<QString>> reading = listedStatus(api, std::move(clientOrderId), serverOrderId);
  const std::optional<QString> listed = co_await std::move(reading);
  if (listed && *listed != QStringLiteral("active")) co_return listed;
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OrdersHistoryRepository::listedStatus(ApiProvider& api,
                                                                          std::optional<QString> clientOrderId,
                                                                          std::optional<qint64> serverOrderId) {
  const QString url = Enviroment::ordersUrl();
  // With no id there is nothing to look for, so no request is made. This test also guarantees a
  // client id below whenever the server id is absent.
  if (url.isEmpty() || (!serverOrderId && (!clientOrderId || clientOrderId->isEmpty()))) co_return std::nullopt;
  try {
    Json body = Json::object();
    body["limit"] = kServerLimit;
    const ApiReply reply = co_await api.post(url, std::move(body));
    if (reply.statusCode != 200) co_return std::nullopt;
    for (const UnifiedOrder& o : readServerOrders(reply.data)) {
      // The server id decides alone when it is given; the client id is compared only without one.
      // The search covers at most kServerLimit orders, so an older sale can come back as not
      // listed.
      const bool same = serverOrderId ? o.serverOrderId == serverOrderId
                                      : o.clientOrderId && *o.clientOrderId == *clientOrderId;
      if (same) co_return o.posStatus;
    }
  } catch (const std::exception& e) {
    dd(QStringLiteral("The server's list of orders not read: ") + QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

QCoro::Task<bool> OrdersHistoryRepository::sendSettlementsOf(qint64 localId) {
  // The ticket is taken before the ownership check, so a sign-in during that check already makes
  // it stale. The other public entry points follow the same order.
  const outbox::RunTicket ticket;
  QCoro::Task<bool> owning = ownRows(ticket);
  if (!co_await std::move(owning)) co_return false;
  QCoro::Task<bool> sending = sendSettlementsOf(localId, ticket);
  co_return co_await std::move(sending);
}

QCoro::Task<bool> OrdersHistoryRepository::sendSettlementsOf(qint64 localId, outbox::RunTicket ticket) {
  AppDatabase* db = &db_;
  // Run once to decide whether to send and again to judge the result, each time in a fresh
  // transaction, so the answer comes from what the database holds and not from the run's own
  // report.
  const auto due = [db, localId] {
    return db->transaction<bool>([db, localId](tables::Session& s) { return OpenCheckSettlements::hasDue(*db, s, localId); });
  };
  try {
    // without the server's id none can go: nothing to wait for
    const std::optional<OrderTableData> row = co_await OrderRecords(db_).byId(localId);
    // A missing row also answers true; undoDelivered then finds nothing to book and reports the
    // sale as gone.
    if (!row || !row->serverOrderId || !co_await due()) co_return true;
    OpenCheckSettlements settlements(db_);
    QCoro::Task<OpenCheckSettlements::RunResult> sending = settlements.sendDue(api_, localId, ticket);
    co_await std::move(sending);
    co_return !co_await due();
  } catch (const std::exception& e) {
    dd(QStringLiteral("Settlements before a void or refund not sent: ") + QString::fromUtf8(e.what()));
  }
  co_return false;
}

QCoro::Task<bool> OrdersHistoryRepository::waitWhileSending(qint64 localId) const {
  const OrderTableTable& t = db_.orderTable;
  // Counts this row while it is syncing, so the count is 1 during a send and 0 once the row has
  // left that state or been deleted.
  const auto sending = db_.select(t).where(t.id.equals(localId) && t.syncStatus.equals(OrderSync::syncing)).watchCount();
  Wakeup wakeup;
  bool timedOut = false;
  // The notifier does not resume the coroutine directly: resuming inside its signal could end this
  // function and destroy the notifier while it is still emitting.
  QObject::connect(sending.get(), &tables::WatchNotifier::updated, &wakeup, [&wakeup] { wakeup.wake(); });
  ClockTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &ClockTimer::timeout, &wakeup, [&wakeup, &timedOut] {
    timedOut = true;
    wakeup.wake();
  });
  limit.start(kInFlightWaitMs);
  while (true) {
    // latest() can be empty before a first count has arrived, which means keep waiting and not
    // zero. The count is tested before the timeout, so a send that ended just as the limit passed
    // still counts as ended.
    if (sending->latest() && *sending->latest() == 0) co_return true;
    if (timedOut) co_return false;
    co_await wakeup.next();
  }
}

QCoro::Task<std::optional<QString>> OrdersHistoryRepository::voidLocalSale(qint64 localId) {
  const outbox::RunTicket ticket;
  QCoro::Task<bool> owning = ownRows(ticket);
  if (!co_await std::move(owning)) co_return othersRowsText(kVoided);
  QCoro::Task<std::optional<QString>> voiding = voidLocalSale(localId, ticket);
  co_return co_await std::move(voiding);
}

// Each round tries to take the sale back from the outbox, and when that fails reads the row to
// find out why. A sale being sent in round one may be delivered when the wait ends; round two then
// sees its server id and hands it to undoDelivered.
QCoro::Task<std::optional<QString>> OrdersHistoryRepository::voidLocalSale(qint64 localId, outbox::RunTicket ticket) {
  const OrderRecords records(db_);
  // a few rounds: a failed send can be claimed again by the next run before the void gets it
  for (int round = 0; round < 5; ++round) {
    // Checked every round because the awaits below, above all the long wait, leave time for a
    // sign-in.
    if (!ticket.live()) co_return othersRowsText(kVoided);
    if (co_await records.voidUndelivered(localId)) co_return std::nullopt;
    const std::optional<OrderTableData> row = co_await records.byId(localId);
    if (!row) co_return kGone;
    if (row->payStatus != QStringLiteral("paid")) co_return kNotPaid;
    if (row->syncStatus == OrderSync::syncing) {
      if (!co_await waitWhileSending(localId)) co_return kStillSending;
      // The row read above is stale after the wait, so the next round starts again from the
      // database.
      continue;
    }
    // Either field marks a delivered sale: a sync time is enough even when no server id was
    // stored.
    if (row->serverOrderId || row->lastSyncAt) {
      // the server has the sale: it is voided there, like any delivered sale
      QCoro::Task<std::optional<QString>> voiding = undoDelivered(localId, kVoided, ticket);
      co_return co_await std::move(voiding);
    }
    // its send ended between the two reads: claim it again
    if (row->syncStatus == OrderSync::pending || row->syncStatus == OrderSync::failed) continue;
    // refused by the server for good: it never reaches it, only the till's copy changes
    if (!ticket.live()) co_return othersRowsText(kVoided);
    co_await setLocalStatus(localId, kVoided, false);
    co_return std::nullopt;
  }
  co_return kStillSending;
}

// Checks run from the most basic fact to the most specific, so the cashier hears that the sale is
// gone or unpaid before hearing that it is already undone. The row's state then picks the path,
// and the ticket checked here goes with it.
QCoro::Task<std::optional<QString>> OrdersHistoryRepository::undoLocalSale(qint64 localId, QString status) {
  const outbox::RunTicket ticket;
  QCoro::Task<bool> owning = ownRows(ticket);
  if (!co_await std::move(owning)) co_return othersRowsText(status);
  const OrderRecords records(db_);
  const std::optional<OrderTableData> row = co_await records.byId(localId);
  if (!row) co_return kGone;
  if (row->payStatus != QStringLiteral("paid")) co_return kNotPaid;
  if (row->orderStatus != QStringLiteral("active")) co_return alreadyText(row->orderStatus);
  // Delivered sales take one path for both kinds of undo; just the undelivered ones need separate
  // void and refund handling.
  if (row->serverOrderId || row->lastSyncAt) {
    QCoro::Task<std::optional<QString>> undoing = undoDelivered(localId, status, ticket);
    co_return co_await std::move(undoing);
  }
  QCoro::Task<std::optional<QString>> undoing =
      status == kVoided ? voidLocalSale(localId, ticket) : refundLocalSale(localId, ticket);
  co_return co_await std::move(undoing);
}

QCoro::Task<std::optional<QString>> OrdersHistoryRepository::undoDelivered(qint64 localId, QString status) {
  const outbox::RunTicket ticket;
  QCoro::Task<bool> owning = ownRows(ticket);
  if (!co_await std::move(owning)) co_return othersRowsText(status);
  QCoro::Task<std::optional<QString>> undoing = undoDelivered(localId, status, ticket);
  co_return co_await std::move(undoing);
}

QCoro::Task<std::optional<QString>> OrdersHistoryRepository::undoDelivered(qint64 localId, QString status,
                                                                         outbox::RunTicket ticket) {
  // its payments reach the server before the void or refund
  QCoro::Task<bool> settling = sendSettlementsOf(localId, ticket);
  // False can mean an unsent payment or a sign-in during the run, and the ticket tells which
  // message fits.
  if (!co_await std::move(settling)) co_return ticket.live() ? kPaymentNotSent : othersRowsText(status);
  // The settlements may have gone through and a sign-in still have come meanwhile; booking now
  // would write to a row under a stale ticket.
  if (!ticket.live()) co_return othersRowsText(status);
  const OrderRecords records(db_);
  QCoro::Task<std::optional<OrderRecords::BookedUndo>> booking = records.bookUndo(localId, status);
  const std::optional<OrderRecords::BookedUndo> booked = co_await std::move(booking);
  // No booking was made, so the row is read again to name the reason: gone, not paid, or already
  // undone, for example by another call during the settlement run.
  if (!booked) {
    const std::optional<OrderTableData> row = co_await records.byId(localId);
    if (!row) co_return kGone;
    if (row->payStatus != QStringLiteral("paid")) co_return kNotPaid;
    co_return alreadyText(row->orderStatus);
  }
  // still due (its sale on its way again): the outbox sends the undo after it
  if (!booked->claimed) co_return std::nullopt;
  // in the book before the request goes: whatever becomes of the caller, the answer settles the row
  OrderOutbox outbox(db_);
  QCoro::Task<OrderOutbox::UndoAnswer> sending = outbox.sendBookedUndo(booked->row, ticket);
  const OrderOutbox::UndoAnswer answer = co_await std::move(sending);
  // Taken is the one answer that returns no message. `kept` leaves the switch for the text below,
  // which depends on whether an answer of some kind came.
  switch (answer.kind) {
    case OrderOutbox::UndoAnswer::Kind::taken:
      co_return std::nullopt;
    case OrderOutbox::UndoAnswer::Kind::undone:
      co_return undoneAtServerText(answer.status);
    case OrderOutbox::UndoAnswer::Kind::refused:
      co_return answer.message.isEmpty() ? QStringLiteral("Server ") + status + QStringLiteral(" failed") : answer.message;
    case OrderOutbox::UndoAnswer::Kind::notSent:
      co_return answer.message;
    case OrderOutbox::UndoAnswer::Kind::kept:
      break;
  }
  co_return keptText(status, answer.answered);
}

QCoro::Task<std::optional<QString>> OrdersHistoryRepository::refundLocalSale(qint64 localId) {
  const outbox::RunTicket ticket;
  QCoro::Task<bool> owning = ownRows(ticket);
  if (!co_await std::move(owning)) co_return othersRowsText(kRefundStatus);
  QCoro::Task<std::optional<QString>> refunding = refundLocalSale(localId, ticket);
  co_return co_await std::move(refunding);
}

// Makes no request itself: it changes the till's records. A missing row passes the paid check and
// is reported by the failed write below.
QCoro::Task<std::optional<QString>> OrdersHistoryRepository::refundLocalSale(qint64 localId, outbox::RunTicket ticket) {
  const OrderRecords records(db_);
  const std::optional<OrderTableData> row = co_await records.byId(localId);
  if (row && row->payStatus != QStringLiteral("paid")) co_return kNotPaid;
  // The ticket is tested between the read and the write, as in voidLocalSale, so a sign-in during
  // the read stops the refund before it changes the row.
  if (!ticket.live()) co_return othersRowsText(kRefundStatus);
  if (!co_await records.refundUnsent(localId)) co_return kGone;
  co_return std::nullopt;
}
