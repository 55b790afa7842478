#pragma once
#include "tables/table_layer.h"

// The till's orders and, at the same time, the outbox the sync engine sends from.
// may_be_on_server: a post of the row went out and its answer never came (or was an error), so
// the server may hold the sale; a row whose posts never left the till (the connection refused)
// has none there.
// "order" is an SQL keyword; every statement quotes identifiers.
#define QM_ORDER_TABLE_COLUMNS(X)                                               \
  X(id, qint64, "id", col().autoIncrement())                                    \
  X(invoiceNo, qint64, "invoice_no", col().unique())                            \
  X(order, QString, "order", col().length(1, 100000))                           \
  X(createdAt, QDateTime, "created_at", col().defaultNow())                     \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())                     \
  X(lastSyncAt, std::optional<QDateTime>, "last_sync_at", col())                \
  X(clientOrderId, std::optional<QString>, "client_order_id", col().unique())   \
  X(syncStatus, QString, "sync_status", col().defaultsText("pending"))          \
  X(retryCount, qint64, "retry_count", col().defaults("0"))                     \
  X(lastError, std::optional<QString>, "last_error", col())                     \
  X(serverOrderId, std::optional<qint64>, "server_order_id", col())             \
  X(orderNumber, std::optional<QString>, "order_number", col())                 \
  X(payloadJson, std::optional<QString>, "payload_json", col())                 \
  X(paymentType, std::optional<QString>, "payment_type", col())                 \
  X(subtotal, double, "subtotal", col().defaults("0.0"))                        \
  X(total, double, "total", col().defaults("0.0"))                              \
  X(tax, double, "tax", col().defaults("0.0"))                                  \
  X(serviceFee, double, "service_fee", col().defaults("0.0"))                   \
  X(paid, double, "paid", col().defaults("0.0"))                                \
  X(change, double, "change", col().defaults("0.0"))                            \
  X(discountPercent, double, "discount_percent", col().defaults("0.0"))         \
  X(orderStatus, QString, "order_status", col().defaultsText("active"))         \
  X(payStatus, QString, "pay_status", col().defaultsText("paid"))               \
  X(tableNo, std::optional<QString>, "table_no", col())                         \
  X(tipAmount, double, "tip_amount", col().defaults("0.0"))                     \
  X(tipMethod, QString, "tip_method", col().defaultsText("none"))               \
  X(staffId, std::optional<qint64>, "staff_id", col())                          \
  X(staffName, std::optional<QString>, "staff_name", col())                     \
  X(tipStaffId, std::optional<qint64>, "tip_staff_id", col())                   \
  X(tipStaffName, std::optional<QString>, "tip_staff_name", col())              \
  X(tillSessionId, std::optional<qint64>, "till_session_id", col())            \
  X(mayBeOnServer, bool, "may_be_on_server", col().defaults("0"))

QM_DECLARE_TABLE(OrderTable, "order_table", QM_ORDER_TABLE_COLUMNS)

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "services/api_provider.h"
#include "tables/database_connection.h"
#include "tables/outbox.h"

namespace outbox {
class RunTicket;
}

class AppDatabase;

namespace OrderSync {
inline const QString pending = QStringLiteral("pending");
inline const QString syncing = QStringLiteral("syncing");
inline const QString synced = QStringLiteral("synced");
inline const QString failed = QStringLiteral("failed");
inline const QString rejected = QStringLiteral("rejected");
}  // namespace OrderSync

// An order row's pay status: a sale paid, or an open check with money still to take. An open
// check the till withdrew (its order cancelled, or its goods paid as a sale of their own) is
// "withdrawn": the server may keep its copy open (it can refuse the void), and the till lists it
// so, but nothing is ever collected on it again.
namespace OrderPay {
inline const QString paid = QStringLiteral("paid");
inline const QString open = QStringLiteral("open");
inline const QString withdrawn = QStringLiteral("withdrawn");
}  // namespace OrderPay

// How an open check is settled.
struct OrderSettlement {
  enum class Tender { cash, card };
  enum class TipSource { till, terminal };
  Tender tender = Tender::cash;
  double tip = 0.0;
  TipSource tipSource = TipSource::till;
  double cardDifferential = 0.0;  // ignored for cash
};

// A row written with a freshly drawn invoice number.
struct RecordedOrder {
  qint64 id = 0;
  qint64 invoiceNo = 0;
};

// The statements on order_table.
class OrderRecords {
 public:
  static constexpr int kOutboxBatch = 50;

  explicit OrderRecords(AppDatabase& db) : db_(db) {}

  // Draws the next invoice number and inserts the row with it in one transaction, so two sales
  // never draw the same number. `row` carries every value but invoiceNo; created_at and
  // updated_at default to now, client_order_id to a new UUID, sync_status to "pending".
  // `alsoInTransaction` runs after the insert, in the same transaction (a failure undoes both).
  using AlsoInTransaction = std::function<void(tables::Session&, const RecordedOrder&)>;
  QCoro::Task<RecordedOrder> insertOrder(OrderTableCompanion row, AlsoInTransaction alsoInTransaction = {}) const;
  // A phone order held for pickup: "open" payment and pay status, nothing paid, an empty table
  // number (also in the payload), always a new client id.
  QCoro::Task<RecordedOrder> insertOpenCheck(OrderTableCompanion row, AlsoInTransaction alsoInTransaction = {}) const;
  // Draws and stores the next invoice number alone.
  QCoro::Task<qint64> nextInvoiceNumber() const;
  // Worker side of the above: one more than the larger of the counter and the highest invoice;
  // writes the counter. Run it inside the transaction that inserts the row.
  static qint64 drawInvoiceNumber(AppDatabase& db, tables::Session& s);

  // The rows that can still be paid: open (not withdrawn), and neither voided nor refunded. Every
  // path that settles an open check selects through this.
  static tables::Expr settleable(const OrderTableTable& t) {
    return t.payStatus.equals(QStringLiteral("open")) && t.orderStatus.equals(QStringLiteral("active"));
  }
  // The same rule for a row already read.
  static bool settleable(const OrderTableData& row) {
    return row.payStatus == QLatin1String("open") && row.orderStatus == QLatin1String("active");
  }

  QCoro::Task<std::optional<OrderTableData>> largestInvoice() const;
  // "pending" and "failed" rows, oldest first, at most 50.
  QCoro::Task<std::vector<OrderTableData>> outboxBatch() const;
  QCoro::Task<std::optional<OrderTableData>> byClientId(const QString& clientOrderId) const;
  QCoro::Task<std::optional<OrderTableData>> byId(qint64 id) const;
  std::shared_ptr<tables::WatchedQuery<qint64>> watchUnsentCount() const;
  QCoro::Task<int> setSyncStatus(qint64 id, const QString& status) const;
  // Rows left in "syncing" by a run that stopped during a send go back to "pending"; the server
  // de-duplicates by the client id. Runs once when the database opens.
  static int recoverInterruptedSends(tables::Session& s);

  // Rows that can still be paid, by ascending id; watched: read again after every write to the orders.
  QCoro::Task<std::vector<OrderTableData>> openChecks() const;
  std::shared_ptr<tables::WatchedQuery<std::vector<OrderTableData>>> watchOpenChecks() const;
  // Nothing is written when the row no longer exists; answers whether it was settled.
  QCoro::Task<bool> settle(qint64 id, OrderSettlement settlement) const;
  // What cancelling an open check found.
  enum class CheckCancel { gone, ended, cancelled, paidInPart };
  // Worker side of cancelling an open check nothing was taken on: voided like a sale. One never
  // sent, or whose posts never left the till, is withdrawn: it leaves the outbox. One the server
  // has, or may have, owes it the void: the outbox sends it again when undelivered (the server
  // takes it once by its client id), then the void, and keeps it until the server's word. A
  // check with money taken on it is left as it is (paidInPart); one no longer open is `ended`; one
  // not in the table (put aside with its account's rows) is `gone`.
  static CheckCancel cancelOpenCheck(AppDatabase& db, tables::Session& s, qint64 id, const QDateTime& now);
  QCoro::Task<std::vector<OrderTableData>> allNewestFirst() const;
  // "voided" or "refunded"; `markSynced` keeps a void without a server id out of the outbox.
  QCoro::Task<int> setOrderStatus(qint64 id, const QString& status, bool markSynced) const;
  // Voids a paid sale the server has not answered for, only while no send holds it ("pending" or
  // "failed", the outbox's own claim). One never posted, or whose posts never left the till, is
  // withdrawn: it leaves the outbox as "synced", and its kept settlements go with it in the same
  // transaction. One whose post may have reached the server keeps its sync state: the outbox
  // sends it again (the server takes it once by its client id), then its settlements, then the
  // void. Answers whether it was voided.
  QCoro::Task<bool> voidUndelivered(qint64 id) const;
  // Refunds a sale the till has no server id for. A sale not delivered yet keeps its sync state:
  // the outbox sends the refund once the sale is delivered. A delivered one is due again, so the
  // outbox sends the refund. Answers whether the row exists.
  QCoro::Task<bool> refundUnsent(qint64 id) const;
  // A void or refund ("voided"/"refunded") of a paid, active sale, written before its request
  // goes: the row takes the status and owes it to the server. A delivered row not due is claimed
  // for that request ("syncing"): a stop before the answer leaves it owed, and the next start
  // sends it. A row still due carries the status with its sale, sent after it. None when the row
  // is gone or no longer active and paid.
  struct BookedUndo {
    OrderTableData row;
    bool claimed = false;  // the caller sends the request (OrderOutbox::sendBookedUndo)
  };
  QCoro::Task<std::optional<BookedUndo>> bookUndo(qint64 id, QString status) const;
  // The note a void or refund the server refused leaves on its row (last_error), and its reading:
  // the status that was refused and the server's reason; none for any other row.
  static QString undoRefusalNote(const QString& status, const QString& reason);
  static std::optional<std::pair<QString, QString>> undoRefusalOf(const OrderTableData& row);
  // Delivered to the server (the checkout answered it) and since voided or refunded here: the
  // outbox owes the server that status, not the sale.
  static bool owesStatus(const OrderTableData& row);
  QCoro::Task<std::vector<OrderTableData>> tipsInPeriod(const QDateTime& start, const QDateTime& end) const;
  // By invoice number, then by order number; nothing for an empty text.
  QCoro::Task<std::optional<OrderTableData>> receiptLookup(QString text) const;
  QCoro::Task<int> deleteAll() const;

 private:
  AppDatabase& db_;
};

// Sends order rows to the checkout endpoint. A row is claimed ("pending"/"failed" to
// "syncing") before its request goes out, so no two senders post the same row.
class OrderOutbox {
 public:
  static constexpr qint64 kRetryGapMs = 20000;
  static constexpr qint64 kPushTimeoutMs = 4000;

  // deferred: the server refused a void or refund it owes; the row waits for a later run.
  enum class Outcome { sent, failed, rejected, notClaimed, deferred };
  // What became of a void or refund request, as its row now holds it.
  struct UndoAnswer {
    enum class Kind {
      taken,     // the server took it: the row is undone and synced
      undone,    // the server holds the sale undone otherwise (`status`): the row follows
      refused,   // the server refused it, the sale active there: the row is back as it was
      notSent,   // a first request that never left the till: the row is back as it was
      kept,      // no word from the server: the row still owes it
    };
    Kind kind = Kind::kept;
    QString status;   // undone: the server's status
    QString message;  // refused: the server's reason (may be empty); notSent, kept: the failure
    bool answered = false;  // kept: an answer came, but not the route's word (a redirect)
    Outcome outcome = Outcome::failed;  // for a run of the outbox
  };
  struct FlushResult {
    int sent = 0;
    int rejected = 0;
    int passedOver = 0;  // failed rows still inside their retry gap, refused voids and refunds
    bool stopped = false;  // a send failed; later rows wait for the next flush
    QString error;         // that failure
  };

  explicit OrderOutbox(AppDatabase& db) : db_(db) {}

  // One run over the due rows, oldest first; stops at the first send that fails. The run claims
  // its rows in one write and records the accepted replies in one write at its end: a commit
  // costs more than a loopback post. A stop before that write leaves the rows "syncing", which
  // the next start resends and the server takes once by their client ids.
  QCoro::Task<FlushResult> flushDue();
  // Sends one row: claims it, posts its payload and records the answer.
  QCoro::Task<Outcome> send(OrderTableData row);
  // The first request of a void or refund booked and claimed by OrderRecords::bookUndo. The
  // server's word settles the row: the route's own refusal, whatever the sale's state there, and a
  // request that never left the till put it back as it was (the server's list may still say it is
  // undone otherwise); no answer, a 5xx or a page that is not the route's leaves it owed to the
  // outbox.
  // `ticket`: the caller's, taken when it found the rows to be the signed-in account's; nothing
  // is posted once a sign-in abandoned it (the row then stays owed).
  QCoro::Task<UndoAnswer> sendBookedUndo(OrderTableData claimed, outbox::RunTicket ticket);
  QCoro::Task<UndoAnswer> sendBookedUndo(OrderTableData claimed);
  // The immediate send after a sale (no retry gap): the server's order number trimmed, or
  // nothing when the send failed or no number came back.
  QCoro::Task<std::optional<QString>> sendNow(QString clientOrderId);
  // The same, waiting at most `timeoutMs` on the module's clock; the send goes on after that.
  QCoro::Task<std::optional<QString>> pushNow(QString clientOrderId, qint64 timeoutMs = kPushTimeoutMs);

  // The route read the order and refused it: retrying cannot help. Any other status (401, 403
  // and 404 included: an expired session, a web firewall, a proxy during a deploy), and any
  // answer that is not the route's own (from an address a redirect led to, a proxy's page),
  // leaves the sale due, as one the server may have.
  static bool isRefusal(const ApiReply& reply) { return reply.refusedWith({400, 409, 422}); }

  // The order number of a checkout reply body (decoded first when it is text): the first
  // "response" element's "ordergenerateid", else the body's own, trimmed; none when empty.
  static std::optional<QString> parseOrderNumber(const nlohmann::ordered_json& data);

 private:
  // A 200 reply not yet written to its row.
  struct Accepted {
    OrderTableData sent;
    OrderTableCompanion changes;
  };
  // Posts a claimed row and records a failure or refusal at once; an accepted reply goes to
  // `staged` when given, else straight to the row.
  QCoro::Task<Outcome> post(outbox::RunTicket ticket, OrderTableData sent, std::vector<Accepted>* staged);
  // Writes the accepted replies and puts the claimed rows never posted back to their status,
  // in one transaction; each only while its row is still "syncing". Answers per reply whether
  // it was written, and whether its sale was voided or refunded meanwhile (then still due).
  static constexpr int kNotAdopted = 0;
  static constexpr int kAdopted = 1;
  static constexpr int kAdoptedOwing = 2;
  QCoro::Task<std::vector<int>> adopt(std::vector<Accepted> accepted, std::vector<OrderTableData> unsent);
  // Sends the voids and refunds owed by sales just delivered.
  QCoro::Task<void> sendOwed(std::vector<qint64> ids);
  static void logSynced(const Accepted& a);
  // Answers whether the row (still "syncing") took the failure; `mayBeOnServer` marks that its
  // post may have reached the server.
  QCoro::Task<bool> recordFailure(qint64 id, QString status, QString error, bool mayBeOnServer = false);
  // Posts the void or refund a delivered row owes (a claimed row) and records the server's word:
  // "synced" once it is taken or the server holds the sale undone; back to active once the route
  // refused it with the sale active there. A resend (not `first`) that the server's list cannot
  // settle stays owed: an earlier request may have been taken.
  QCoro::Task<UndoAnswer> sendStatus(OrderTableData sent, outbox::RunTicket ticket, bool first);
  // A claimed row whose undo the server did not take goes back to active, paid and synced;
  // `note` (last_error) says why, none when the request never went.
  QCoro::Task<bool> putBack(qint64 id, std::optional<QString> note);
  // One warning line per refused order, so staff can find it in the log viewer.
  static void logRefusal(const OrderTableData& row, const QString& reason);

  AppDatabase& db_;
  ApiProvider api_;
};
