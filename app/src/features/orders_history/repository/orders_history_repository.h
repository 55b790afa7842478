#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "features/orders_history/models/unified_order.h"
#include "services/api_provider.h"
#include "tables/outbox.h"

class AppDatabase;

// The answer to a void or refund request.
struct OrderStatusResult {
  QString message;
  bool ok = false;
  // "voided" or "refunded": what the server's list holds for a sale whose request it refused
  // because the sale is undone there already (a request whose answer was lost, asked again, or
  // the other undo); not ok when it is not the status asked for
  std::optional<QString> serverStatus;
  // The request may have reached the server and no answer came: it may be done there.
  bool unanswered = false;
  // With `unanswered`: an answer came, but not the route's word on the request (a redirect, or
  // an answer from another address one led to).
  bool answered = false;
  bool operator==(const OrderStatusResult&) const = default;
};

// Reads the sales history (local rows and the server's recent orders) and voids or refunds sales.
class OrdersHistoryRepository {
 public:
  static constexpr int kServerLimit = 200;
  static inline const QString kNotPaid =
      QStringLiteral("This check is still open: only a paid sale can be voided or refunded.");
  static inline const QString kPaymentNotSent = QStringLiteral(
      "This sale's payment has not reached the server yet. Try again once the server is reachable.");
  // How long a void waits for a send of the same sale to end: past the HTTP silence limit.
  static constexpr qint64 kInFlightWaitMs = ApiProvider::kSilenceTimeoutMs + 30000;

  // What the cashier is told, `status` being "voided" or "refunded".
  // An undo of a till's sale that got no answer (or, `answered`, none that says whether it was
  // taken), kept on its row until the server's word.
  static QString keptText(const QString& status, bool answered = false);
  // An undo of another till's sale that got no answer: the server's list will say.
  static QString unansweredText(const QString& status, bool answered = false);
  // The sale is undone at the till already.
  static QString alreadyText(const QString& status);
  // The server refused the undo: it holds the sale undone otherwise.
  static QString undoneAtServerText(const QString& status);
  // Another account's rows are still on the till (its file could not be written yet), or a sign-in
  // came meanwhile: nothing was undone or sent.
  static QString othersRowsText(const QString& status);

  OrdersHistoryRepository();  // on DbHelper's database
  explicit OrdersHistoryRepository(AppDatabase& db) : db_(db) {}

  // Every local row of the signed-in account, newest first.
  QCoro::Task<std::vector<OrderTableData>> fetchLocalOrders() const;
  // The rows of `rows` that are the signed-in account's: another account's rows left on the till
  // (no file could take them at the sign-in) are none of its sales.
  static QCoro::Task<std::vector<OrderTableData>> signedInAccountsRows(AppDatabase& db, std::vector<OrderTableData> rows);
  // The server's orders; fails on a failed call or an unreadable reply.
  QCoro::Task<std::vector<UnifiedOrder>> fetchServerOrders();
  // The server's orders; none when it is unreachable or its reply unreadable. Never throws.
  QCoro::Task<std::vector<UnifiedOrder>> fetchServerOrdersOrNone();
  // Every local sale as the history shows it, newest first.
  QCoro::Task<std::vector<UnifiedOrder>> fetchLocal() const;
  // Local and server orders, each sale once, newest first. Only a local read failure throws.
  QCoro::Task<std::vector<UnifiedOrder>> fetchMerged();
  // Each sale once, newest first: a local sale the server lists is merged with the server's copy.
  static std::vector<UnifiedOrder> merge(const std::vector<UnifiedOrder>& local, const std::vector<UnifiedOrder>& server);
  QCoro::Task<void> setLocalStatus(qint64 localId, QString status, bool markSynced) const;
  // The till's row's order status; none when the row is gone.
  QCoro::Task<std::optional<QString>> localStatus(qint64 localId) const;
  // Never throw. A transport failure that never left the till is a plain failure; any other
  // leaves the outcome unknown (`unanswered`).
  QCoro::Task<OrderStatusResult> voidServer(std::optional<QString> clientOrderId, std::optional<qint64> serverOrderId);
  QCoro::Task<OrderStatusResult> refundServer(std::optional<QString> clientOrderId,
                                              std::optional<qint64> serverOrderId);

  // Sends the kept settlements of a local sale the server has, before its void or refund: the
  // server takes no payment for a voided or refunded sale. Whether none is left to send (one the
  // server refused counts as sent). Never throws.
  QCoro::Task<bool> sendSettlementsOf(qint64 localId);

  // The doors below that change or post the till's rows do so only while the till holds the
  // signed-in account's rows alone (SessionCleanup::outboxesBelongTo, which tries the hand-over
  // again), and post under a run ticket a sign-in abandons; else they answer othersRowsText.
  //
  // Voids ("voided") or refunds ("refunded") a sale of this till. One the server has is booked on
  // its row before its request goes and settled by the server's word (see undoDelivered); one it
  // does not have yet is undone as voidLocalSale and refundLocalSale say. None on success, else
  // the message to show.
  QCoro::Task<std::optional<QString>> undoLocalSale(qint64 localId, QString status);
  // The undo of a delivered sale: its settlements go first, then it is booked on the row
  // (OrderRecords::bookUndo) and sent, and the row holds the server's word even when the caller
  // is gone: taken, refused (the row back as it was, with the server's reason), or kept and owed
  // when no answer came (keptText).
  QCoro::Task<std::optional<QString>> undoDelivered(qint64 localId, QString status);

  // Voids a local sale the history has no server id for. Unsent, it leaves the outbox; while a
  // send holds it, the void waits for that send and then goes to the server when the sale
  // arrived there; a void there that gets no answer is kept on the row (keptText). None on
  // success, else the message to show.
  QCoro::Task<std::optional<QString>> voidLocalSale(qint64 localId);
  // Refunds a local sale the history has no server id for; the outbox sends the refund once the
  // sale itself is delivered.
  QCoro::Task<std::optional<QString>> refundLocalSale(qint64 localId);

  // "voided" or "refunded" when the server's list of recent orders holds the sale undone; none
  // when it holds it active, does not list it or cannot be read. Never throws.
  static QCoro::Task<std::optional<QString>> undoneAtServer(ApiProvider& api, std::optional<QString> clientOrderId,
                                                            std::optional<qint64> serverOrderId);
  // The sale's status in the server's list: "active", "voided" or "refunded"; none when the list
  // does not hold it or cannot be read. Never throws.
  static QCoro::Task<std::optional<QString>> listedStatus(ApiProvider& api, std::optional<QString> clientOrderId,
                                                          std::optional<qint64> serverOrderId);

  // A reply body as an object: an object as is, text decoded (throws when it is not JSON),
  // anything else empty.
  static nlohmann::ordered_json readObject(const nlohmann::ordered_json& data);
  // The orders of a fetchServerOrders reply body; throws where it does not read.
  static std::vector<UnifiedOrder> readServerOrders(const nlohmann::ordered_json& data);

 private:
  // `status`: "voided" or "refunded", what the request asks for.
  QCoro::Task<OrderStatusResult> postStatus(QString url, QString status, std::optional<QString> clientOrderId,
                                            std::optional<qint64> serverOrderId);
  // Whether the row left "syncing" within kInFlightWaitMs.
  QCoro::Task<bool> waitWhileSending(qint64 localId) const;
  // Whether the till's rows are all the signed-in account's, and no sign-in came since `ticket`.
  QCoro::Task<bool> ownRows(outbox::RunTicket ticket);
  // The doors above once `ownRows(ticket)` held: each write and post checks `ticket`.
  QCoro::Task<bool> sendSettlementsOf(qint64 localId, outbox::RunTicket ticket);
  QCoro::Task<std::optional<QString>> undoDelivered(qint64 localId, QString status, outbox::RunTicket ticket);
  QCoro::Task<std::optional<QString>> voidLocalSale(qint64 localId, outbox::RunTicket ticket);
  QCoro::Task<std::optional<QString>> refundLocalSale(qint64 localId, outbox::RunTicket ticket);

  AppDatabase& db_;
  ApiProvider api_;
};
