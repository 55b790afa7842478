/*
 * Stores the till's orders in the local database and delivers them to the server, with the rows
 * themselves serving as the send queue through their syncStatus. OrderRecords writes and queries
 * rows; OrderOutbox claims due ones, marks them "syncing" while a request is out, and writes the
 * answer back only where the claim still holds. A row with a server id or a lastSyncAt counts as
 * delivered, and if it is voided or refunded that status is sent instead of its payload. A run
 * ticket taken at the start is checked between steps, so a sign-out stops a run midway.
 */
#include "tables/order_table.h"
#include "tables/checkout_reply.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <coroutine>
#include <map>

#include "core/clock.h"
#include "core/clock_race.h"
#include "enviroment/enviroment.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"
#include "tables/outbox.h"
#include "core/outside_json.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/orders_history/repository/orders_history_repository.h"

namespace {

using Json = nlohmann::ordered_json;

QString newOrderUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Taken from the outbox so that the batch query, the unsent count and voidUndelivered agree on
// which rows are due.
const std::vector<QString>& dueStatuses() { return outbox::dueStatuses(); }

// A reply member as text: a text as it is, anything else as JSON.
QString replyText(const Json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  // Without this a JSON null would come out as the word "null"; the empty text lets sendStatus
  // fall back to the HTTP status.
  if (v.is_null()) return QString();
  return QString::fromStdString(v.dump());
}

// An integer id from the reply: a JSON integer, or a text holding one.
std::optional<qint64> readInteger(const Json& v) {
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Only whole numbers pass: 42.0 gives 42, 42.5 gives nothing.
    if (d == double(qint64(d))) return qint64(d);
    return std::nullopt;
  }
  if (v.is_string()) {
    bool ok = false;
    // The text " 42 " gives 42; "42a" or a blank text leaves ok false and gives nothing.
    const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

// Blank texts and other JSON types leave the text empty and so give nothing; 17 and " 17 " both
// give "17".
std::optional<QString> readText(const Json& v) {
  QString text;
  if (v.is_string()) {
    text = QString::fromStdString(v.get<std::string>());
  } else if (v.is_number()) {
    text = QString::fromStdString(v.dump());
  }
  text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// The first element of the reply's "response" list, or null.
Json firstResponse(const Json& data) {
  // Each shape is checked before it is used, because front() on an empty array is undefined. Any
  // other reply becomes null, which the callers test for.
  if (!data.is_object()) return nullptr;
  const auto it = data.find("response");
  if (it == data.end() || !it->is_array() || it->empty()) return nullptr;
  return it->front();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// OrderRecords

qint64 OrderRecords::drawInvoiceNumber(AppDatabase& db, tables::Session& s) {
  // Works in the caller's session, so that reading the counter, writing it back and using the
  // number belong to one transaction.
  const auto counter =
      db.select(db.settingTable).where(db.settingTable.name.equals(SettingNames::invoiceNo)).getSingleOrNull(s);
  const qint64 stored = SettingRows::invoiceCounter(counter ? std::optional<QString>(counter->value) : std::nullopt);
  const auto top = db.select(db.orderTable).orderBy({db.orderTable.invoiceNo.desc()}).limit(1).getSingleOrNull(s);
  // The larger of the stored counter and the highest invoice in the table, plus one: a counter of
  // 41 and a top row of 57 give 58, and with no rows the same counter gives 42. Using both keeps
  // the numbers rising when the counter lags behind or the rows were deleted.
  const qint64 next = std::max(stored, top ? top->invoiceNo : 0) + 1;
  if (counter) {
    db.update(db.settingTable)
        .where(db.settingTable.name.equals(SettingNames::invoiceNo))
        .write(s, SettingTableCompanion{.value = QString::number(next)});
  } else {
    db.into(db.settingTable)
        .insert(s, SettingTableCompanion::insert({.name = SettingNames::invoiceNo, .value = QString::number(next)}));
  }
  return next;
}

// Uses up a number in a transaction of its own. insertOrder draws its number itself, so a number
// drawn here is not the one an order inserted later gets.
QCoro::Task<qint64> OrderRecords::nextInvoiceNumber() const {
  AppDatabase* db = &db_;
  return db_.transaction<qint64>([db](tables::Session& s) { return drawInvoiceNumber(*db, s); });
}

// Fills in what the caller left out, then draws the invoice number and inserts the row in one
// transaction. An invoiceNo set by the caller is overwritten.
QCoro::Task<RecordedOrder> OrderRecords::insertOrder(OrderTableCompanion row, AlsoInTransaction alsoInTransaction) const {
  const QDateTime now = Clock::instance().now();
  if (!row.createdAt.present()) row.createdAt = now;
  if (!row.updatedAt.present()) row.updatedAt = now;
  // present() tells a field left out from one set to no value: a caller that sets clientOrderId to
  // an empty optional keeps it null.
  if (!row.clientOrderId.present()) row.clientOrderId = std::optional<QString>(newOrderUuid());
  if (!row.syncStatus.present()) row.syncStatus = OrderSync::pending;
  AppDatabase* db = &db_;
  return db_.transaction<RecordedOrder>([db, row, alsoInTransaction](tables::Session& s) mutable {
    const qint64 invoice = drawInvoiceNumber(*db, s);
    row.invoiceNo = invoice;
    const qint64 id = db->into(db->orderTable).insert(s, row);
    const RecordedOrder recorded{id, invoice};
    // Runs after the insert, when id and invoice are known, and still inside the transaction, so
    // that rows the caller adds here can refer to the new order.
    if (alsoInTransaction) alsoInTransaction(s, recorded);
    return recorded;
  });
}

// Turns the given row into an unpaid held check. The id is replaced even if the caller set one, so
// a row copied from another order cannot share its identity. The payload gets the same changes as
// the columns because the outbox posts the payload, not the columns.
QCoro::Task<RecordedOrder> OrderRecords::insertOpenCheck(OrderTableCompanion row, AlsoInTransaction alsoInTransaction) const {
  row.clientOrderId = std::optional<QString>(newOrderUuid());
  row.paid = 0.0;
  row.change = 0.0;
  row.paymentType = std::optional<QString>(QStringLiteral("open"));
  row.payStatus = QStringLiteral("open");
  row.tableNo = std::optional<QString>(QString());
  row.syncStatus = OrderSync::pending;
  if (row.payloadJson.present() && row.payloadJson.value()) {
    // A payload that does not parse to an object is stored as it came; post rejects such a row
    // later without sending it.
    Json payload = outside_json::tryParse(row.payloadJson.value()->toStdString());
    if (payload.is_object()) {
      payload["payment_type"] = "open";
      payload["table_no"] = "";
      // the row's new id: the payload never names another order
      payload["client_order_id"] = row.clientOrderId.value()->toStdString();
      row.payloadJson = std::optional<QString>(QString::fromStdString(payload.dump()));
    }
  }
  return insertOrder(std::move(row), std::move(alsoInTransaction));
}

QCoro::Task<std::optional<OrderTableData>> OrderRecords::largestInvoice() const {
  return db_.select(db_.orderTable).orderBy({db_.orderTable.invoiceNo.desc()}).limit(1).getSingleOrNull();
}

// Oldest first and at most kOutboxBatch rows, so a long queue is worked off over several runs.
// Failed rows still inside their retry gap are included here and sorted out by flushDue.
QCoro::Task<std::vector<OrderTableData>> OrderRecords::outboxBatch() const {
  // rows written in the same second keep their insertion order
  return db_.select(db_.orderTable)
      .where(db_.orderTable.syncStatus.isIn(dueStatuses()))
      .orderBy({db_.orderTable.createdAt.asc(), db_.orderTable.id.asc()})
      .limit(kOutboxBatch)
      .get();
}

QCoro::Task<std::optional<OrderTableData>> OrderRecords::byClientId(const QString& clientOrderId) const {
  return db_.select(db_.orderTable).where(db_.orderTable.clientOrderId.equals(clientOrderId)).getSingleOrNull();
}

QCoro::Task<std::optional<OrderTableData>> OrderRecords::byId(qint64 id) const {
  return db_.managers().orderTable().filter([id](const OrderTableTable& t) { return t.id.equals(id); }).getSingleOrNull();
}

std::shared_ptr<tables::WatchedQuery<qint64>> OrderRecords::watchUnsentCount() const {
  return db_.select(db_.orderTable).where(db_.orderTable.syncStatus.isIn(dueStatuses())).watchCount();
}

// Writes the status whatever state the row is in, without the claim check of the outbox's own
// writes. updatedAt stays as it was, and the retry gap of a failed row is measured from it.
QCoro::Task<int> OrderRecords::setSyncStatus(qint64 id, const QString& status) const {
  return db_.update(db_.orderTable).where(db_.orderTable.id.equals(id)).write(OrderTableCompanion{.syncStatus = status});
}

// Looks the table up in sqlite_master first, because SQLite fails an UPDATE on a table that does
// not exist.
int OrderRecords::recoverInterruptedSends(tables::Session& s) {
  const QString table = QString::fromLatin1(OrderTableTable::kSqlName);
  // a send cut short may have reached the server: it counts as an attempt, so an open check it
  // carried is settled later, never sent again as a new sale
  if (!s.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table}).empty()) {
    // Has to run before the recovery below, since it finds the interrupted rows by their "syncing"
    // state.
    s.execute(QStringLiteral("UPDATE %1 SET \"retry_count\" = \"retry_count\" + 1, \"may_be_on_server\" = 1 WHERE \"sync_status\" = ?")
                  .arg(tables::quoted(table)),
              {OrderSync::syncing});
  }
  return outbox::recoverInterrupted(s, table);
}

QCoro::Task<std::vector<OrderTableData>> OrderRecords::openChecks() const {
  return db_.select(db_.orderTable)
      .where(settleable(db_.orderTable))
      .orderBy({db_.orderTable.id.asc()})
      .get();
}

std::shared_ptr<tables::WatchedQuery<std::vector<OrderTableData>>> OrderRecords::watchOpenChecks() const {
  return db_.select(db_.orderTable).where(settleable(db_.orderTable)).orderBy({db_.orderTable.id.asc()}).watch();
}

// Reads the row to work out the new total, then writes under a condition of its own. False means
// the check was gone, no longer open, or changed between the two steps. The sync state is not
// touched here.
QCoro::Task<bool> OrderRecords::settle(qint64 id, OrderSettlement settlement) const {
  const std::optional<OrderTableData> row = co_await byId(id);
  if (!row || row->payStatus != QStringLiteral("open") || row->orderStatus != QStringLiteral("active")) co_return false;
  const bool card = settlement.tender == OrderSettlement::Tender::card;
  // A total of 40.00 with a tip of 5.00 becomes 45.00; paid by card with a differential of 1.20 it
  // becomes 46.20. A differential given with another tender is ignored.
  const double total = row->total + settlement.tip + (card ? settlement.cardDifferential : 0.0);
  QString tipMethod = QStringLiteral("none");
  if (settlement.tip > 0.0) {
    tipMethod = settlement.tipSource == OrderSettlement::TipSource::terminal ? QStringLiteral("terminal")
                                                                             : QStringLiteral("custom");
  }
  // named: GCC 12 mishandles aggregate temporaries inside co_await
  const OrderTableCompanion changes{
                              .updatedAt = Clock::instance().now(),
                              .paymentType = std::optional<QString>(card ? QStringLiteral("valor") : QStringLiteral("cod")),
                              .total = total,
                              .paid = total,
                              .payStatus = QStringLiteral("paid"),
                              .tipAmount = settlement.tip,
                              .tipMethod = tipMethod,
                          };
  auto update = db_.update(db_.orderTable);
  // The condition is repeated here because the row may have changed while the read above was
  // awaited; without it a second settlement could overwrite the first.
  update.where(db_.orderTable.id.equals(id) && settleable(db_.orderTable));
  const int changed = co_await update.write(changes);
  co_return changed > 0;
}

// Checks and writes in the caller's session. A check with any payment on it is left alone and
// reported as paidInPart; otherwise the order status becomes voided and the sync state decides
// whether the server has to hear of it.
OrderRecords::CheckCancel OrderRecords::cancelOpenCheck(AppDatabase& db, tables::Session& s, qint64 id, const QDateTime& now) {
  const OrderTableTable& t = db.orderTable;
  const auto row = db.select(t).where(t.id.equals(id)).getSingleOrNull(s);
  if (!row) return CheckCancel::gone;
  if (!settleable(*row)) return CheckCancel::ended;
  if (row->paid > 0) return CheckCancel::paidInPart;
  // withdrawn: a refusal of its void by the server puts it back active, never owing again
  OrderTableCompanion change{.updatedAt = now, .orderStatus = QStringLiteral("voided"), .payStatus = OrderPay::withdrawn};
  // Either mark is enough: an accepted reply may carry no id, but it sets lastSyncAt in every
  // case.
  const bool delivered = row->serverOrderId.has_value() || row->lastSyncAt.has_value();
  const bool due = row->syncStatus == OrderSync::pending || row->syncStatus == OrderSync::failed;
  if (delivered) {
    // A delivered row at rest has to become due again or its void would stay on the till. One that
    // is pending, failed or being sent keeps its state.
    if (row->syncStatus == OrderSync::synced) change.syncStatus = OrderSync::pending;
  } else if (due && !row->mayBeOnServer) {
    // The server cannot have this check, so "synced" simply takes it out of the queue. Example:
    // pending, no server id, no lastSyncAt and mayBeOnServer false ends here without a request.
    change.syncStatus = OrderSync::synced;
  }
  // a row a send holds, or that may be on the server, keeps its state: the outbox delivers it and
  // then owes the void; one the server refused for good never reaches it
  db.update(t).where(t.id.equals(id)).write(s, change);
  return CheckCancel::cancelled;
}

QCoro::Task<std::vector<OrderTableData>> OrderRecords::allNewestFirst() const {
  return db_.select(db_.orderTable).orderBy({db_.orderTable.createdAt.desc()}).get();
}

// Sets the status whatever it was before. The sync state moves only with markSynced; without it a
// synced row stays synced, so this call alone queues no void or refund.
QCoro::Task<int> OrderRecords::setOrderStatus(qint64 id, const QString& status, bool markSynced) const {
  OrderTableCompanion changes{.updatedAt = Clock::instance().now(), .orderStatus = status};
  if (markSynced) changes.syncStatus = OrderSync::synced;
  return db_.update(db_.orderTable).where(db_.orderTable.id.equals(id)).write(changes);
}

// Tells whether the request for this row is its void or refund rather than its payload. A voided
// sale that was never delivered gives false, as the server must have the sale first. The sync
// state is not looked at: a void already taken still gives true, so callers check separately that
// the row is due.
bool OrderRecords::owesStatus(const OrderTableData& row) {
  const bool delivered = row.serverOrderId.has_value() || row.lastSyncAt.has_value();
  return delivered && (row.orderStatus == QStringLiteral("voided") || row.orderStatus == QStringLiteral("refunded"));
}

// Voids a paid sale the server has not confirmed. False means no matching row: unknown, not due,
// already delivered or not paid, so the caller must not treat the sale as voided.
QCoro::Task<bool> OrderRecords::voidUndelivered(qint64 id) const {
  const QDateTime now = Clock::instance().now();
  AppDatabase* db = &db_;
  return db_.transaction<bool>([db, id, now](tables::Session& s) {
    const OrderTableTable& t = db->orderTable;
    // the same condition as the outbox's claim, so a send and a void never both take the row
    // (a delivered row due again owes a status; the server has that sale; an open check has no
    // payment to undo: it is never voided here)
    const tables::Expr undelivered = t.id.equals(id) && t.syncStatus.isIn(dueStatuses()) && t.serverOrderId.isNull() &&
                                     t.lastSyncAt.isNull() && t.payStatus.equals(QStringLiteral("paid"));
    const auto row = db->select(t).where(undelivered).getSingleOrNull(s);
    if (!row) return false;
    if (row->mayBeOnServer) {
      // the server may hold the sale: it goes out again, and the void after it once it has an id
      db->update(t).where(undelivered).write(s, OrderTableCompanion{.updatedAt = now, .orderStatus = QStringLiteral("voided")});
      return true;
    }
    // "Synced" without a server id or lastSyncAt marks a sale withdrawn before delivery: it is
    // neither due nor delivered, so owesStatus is false and nothing goes out.
    const OrderTableCompanion withdrawn{.updatedAt = now, .syncStatus = OrderSync::synced, .orderStatus = QStringLiteral("voided")};
    if (db->update(t).where(undelivered).write(s, withdrawn) != 1) return false;
    // a held check settled on this till: the server never settles a sale it never had
    const QString base = SettingNames::orderSettlePrefix + QString::number(id);
    const SettingTableTable& st = db->settingTable;
    for (const SettingTableData& row : db->select(st).where(st.name.like(base + QStringLiteral("%"))).get(s)) {
      // The LIKE pattern is only a first sieve: for order 12 it also finds the names of order 123.
      // Only the exact name, or the name followed by an underscore, belongs to this order.
      if (row.name == base || row.name.startsWith(base + QLatin1Char('_')))
        db->deleteFrom(st).where(st.id.equals(row.id)).go(s);
    }
    return true;
  });
}

// Marks any paid row refunded, whatever its order status, and decides on the sync state in the
// same transaction so that a claim cannot slip in between.
QCoro::Task<bool> OrderRecords::refundUnsent(qint64 id) const {
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  return db_.transaction<bool>([db, id, now](tables::Session& s) {
    const auto& t = db->orderTable;
    auto row = db->select(t).where(t.id.equals(id)).getSingleOrNull(s);
    if (!row || row->payStatus != QStringLiteral("paid")) return false;
    OrderTableCompanion changes{.updatedAt = now, .orderStatus = QStringLiteral("refunded")};
    row->orderStatus = QStringLiteral("refunded");
    // The copy got its new status above because owesStatus reads it. A synced, delivered row
    // becomes due again to send the refund. A row still due or on its way keeps its state: its
    // sale goes first, and adopt then leaves it owing the refund.
    if (row->syncStatus == OrderSync::synced && owesStatus(*row)) changes.syncStatus = OrderSync::pending;
    db->update(t).where(t.id.equals(id)).write(s, changes);
    return true;
  });
}

// Marks a paid, active sale as undone and, if its request can go at once, claims it in the same
// step so that no outbox run sends it too. A claimed row has to go on to sendBookedUndo, or it
// stays "syncing" until a recovery. Nothing comes back if the sale is no longer active and paid.
QCoro::Task<std::optional<OrderRecords::BookedUndo>> OrderRecords::bookUndo(qint64 id, QString status) const {
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  return db_.transaction<std::optional<BookedUndo>>([db, id, status, now](tables::Session& s) -> std::optional<BookedUndo> {
    const OrderTableTable& t = db->orderTable;
    const tables::Expr live =
        t.id.equals(id) && t.orderStatus.equals(QStringLiteral("active")) && t.payStatus.equals(QStringLiteral("paid"));
    auto row = db->select(t).where(live).getSingleOrNull(s);
    if (!row) return std::nullopt;
    // an older refusal's note goes with the new undo
    OrderTableCompanion changes{.updatedAt = now, .lastError = std::optional<QString>(), .orderStatus = status};
    row->orderStatus = status;
    // Only a delivered row at rest is claimed. One that is pending, failed or already "syncing" is
    // left to the outbox, which finds the new status there.
    const bool claimed = row->syncStatus == OrderSync::synced && owesStatus(*row);
    if (claimed) changes.syncStatus = OrderSync::syncing;
    if (db->update(t).where(live).write(s, changes) != 1) return std::nullopt;
    // Read again so that the caller gets the row as stored, with its new status, sync state and
    // time.
    auto booked = db->select(t).where(t.id.equals(id)).getSingleOrNull(s);
    if (!booked) return std::nullopt;
    return BookedUndo{*booked, claimed};
  });
}

namespace {
// These prefixes are stored in lastError and matched again by undoRefusalOf, so changing a text
// makes the notes in existing rows unreadable.
const QString kVoidRefused = QStringLiteral("void refused: ");
const QString kRefundRefused = QStringLiteral("refund refused: ");
}  // namespace

// Any status but "refunded" gets the void prefix. The reason is cut to 300 characters; "void
// refused: shift closed" is read back by undoRefusalOf as voided with "shift closed".
QString OrderRecords::undoRefusalNote(const QString& status, const QString& reason) {
  return (status == QStringLiteral("refunded") ? kRefundRefused : kVoidRefused) + reason.left(300);
}

// Only an active sale can carry a refusal, since putBack makes it active when it writes the note.
// The "void not taken: " notes of unanswered requests have another prefix and give nothing.
std::optional<std::pair<QString, QString>> OrderRecords::undoRefusalOf(const OrderTableData& row) {
  if (row.orderStatus != QStringLiteral("active") || !row.lastError) return std::nullopt;
  if (row.lastError->startsWith(kVoidRefused))
    return std::pair<QString, QString>{QStringLiteral("voided"), row.lastError->mid(kVoidRefused.size()).trimmed()};
  if (row.lastError->startsWith(kRefundRefused))
    return std::pair<QString, QString>{QStringLiteral("refunded"), row.lastError->mid(kRefundRefused.size()).trimmed()};
  return std::nullopt;
}

// The start belongs to the period and the end does not, so neighbouring periods count a tip once:
// an order made at exactly 17:00 falls into 17:00 to 22:00, not into 9:00 to 17:00.
QCoro::Task<std::vector<OrderTableData>> OrderRecords::tipsInPeriod(const QDateTime& start, const QDateTime& end) const {
  const OrderTableTable& t = db_.orderTable;
  return db_.select(t)
      .where(t.createdAt.isBiggerOrEqualTo(start) && t.createdAt.isSmallerThan(end) &&
             t.orderStatus.equals(QStringLiteral("active")) && t.payStatus.equals(QStringLiteral("paid")) &&
             t.tipAmount.isBiggerThan(0.0))
      .get();
}

QCoro::Task<std::optional<OrderTableData>> OrderRecords::receiptLookup(QString text) const {
  bool ok = false;
  qint64 invoice = text.toLongLong(&ok);
  // A failed conversion gives 0, so a value is set that drawInvoiceNumber does not hand out; its
  // numbers start at 1.
  if (!ok) invoice = -1;
  const auto manager = db_.managers().orderTable();
  const auto byInvoice = manager.filter([invoice](const OrderTableTable& t) { return t.invoiceNo.equals(invoice); });
  std::optional<OrderTableData> row = co_await byInvoice.getSingleOrNull();
  // The till's own invoice number wins: "1042" is tried as an order number only when no order has
  // invoice 1042.
  if (!row && !text.isEmpty()) {
    const auto byNumber = manager.filter([text](const OrderTableTable& t) { return t.orderNumber.equals(text); });
    row = co_await byNumber.getSingleOrNull();
  }
  co_return row;
}

// Removes rows whatever their sync state, unsent sales included.
QCoro::Task<int> OrderRecords::deleteAll() const { return db_.managers().orderTable().remove(); }

// ---------------------------------------------------------------------------------------
// OrderOutbox

QCoro::Task<OrderOutbox::FlushResult> OrderOutbox::flushDue() {
  // One run claims the due rows together, posts them one after another, writes the accepted
  // replies in a single transaction and then sends the voids and refunds booked while their sales
  // were out.
  FlushResult result;
  // Taken before the first await, so a sign-out at any later point of the run is noticed.
  const outbox::RunTicket ticket;
  const OrderRecords records(db_);
  const std::vector<OrderTableData> rows = co_await records.outboxBatch();
  std::vector<qint64> ids;
  std::map<qint64, QString> statusBefore;
  for (const OrderTableData& row : rows) {
    // A failed row waits out kRetryGapMs from its last change, while a pending one goes at once.
    // Rows passed over are not claimed and keep their state.
    if (row.syncStatus == OrderSync::failed &&
        Clock::instance().nowMs() - row.updatedAt.toMSecsSinceEpoch() < kRetryGapMs) {
      ++result.passedOver;
      continue;
    }
    ids.push_back(row.id);
    // The claimed copies say "syncing", so the earlier state is kept here for rows that have to be
    // put back unsent.
    statusBefore[row.id] = row.syncStatus;
  }
  if (ids.empty() || !ticket.live()) co_return result;

  const outbox::Rows<OrderTableTable> outboxRows(&db_, db_.orderTable);
  QCoro::Task<std::vector<OrderTableData>> claiming = outboxRows.claim(ids);
  const std::vector<OrderTableData> claimed = co_await std::move(claiming);

  std::vector<Accepted> accepted;
  std::size_t next = 0;
  // After the loop, next is the first row to put back. With five claimed rows and a failure at
  // index 2 it ends at 3: post has recorded the failure itself, and rows 3 and 4 return to their
  // earlier state.
  for (; next < claimed.size(); ++next) {
    if (!ticket.live()) break;  // sign-out empties the table: send nothing more
    QCoro::Task<Outcome> posting = post(ticket, claimed[next], &accepted);
    const Outcome outcome = co_await std::move(posting);
    if (outcome == Outcome::sent) ++result.sent;
    if (outcome == Outcome::rejected) ++result.rejected;
    if (outcome == Outcome::deferred) ++result.passedOver;  // a refused refund holds back no sale
    if (outcome == Outcome::notClaimed) break;  // abandoned while the post was out
    if (outcome == Outcome::failed) {
      // A failure ends the run instead of trying every later order against the same trouble. post
      // returns only the outcome, so the reason is read back from the row.
      result.stopped = true;
      const auto after = co_await records.byId(claimed[next].id);
      result.error = after && after->lastError ? *after->lastError : QString();
      ++next;
      break;
    }
  }
  // The replies that came back before a sign-out are still written; the rows it caught
  // unsent stay "syncing" and go to its recovery file.
  std::vector<OrderTableData> unsent;
  for (std::size_t i = next; ticket.live() && i < claimed.size(); ++i) {
    OrderTableData row = claimed[i];
    row.syncStatus = statusBefore[row.id];
    unsent.push_back(std::move(row));
  }
  QCoro::Task<std::vector<int>> finishing = adopt(accepted, std::move(unsent));
  const std::vector<int> adopted = co_await std::move(finishing);
  std::vector<qint64> owed;
  for (std::size_t i = 0; i < adopted.size(); ++i) {
    // adopt returns its codes in the order of accepted, so one index serves both lists.
    if (adopted[i] == kAdoptedOwing) owed.push_back(accepted[i].sent.id);
  }
  if (!owed.empty() && ticket.live()) {
    QCoro::Task<void> owing = sendOwed(std::move(owed));
    co_await std::move(owing);
  }
  co_return result;
}

// Writes the accepted replies and puts the unsent rows back in one transaction. The result has one
// code for each accepted reply, in the same order, and the callers rely on that.
QCoro::Task<std::vector<int>> OrderOutbox::adopt(std::vector<Accepted> accepted, std::vector<OrderTableData> unsent) {
  if (accepted.empty() && unsent.empty()) co_return std::vector<int>{};
  const outbox::Rows<OrderTableTable> rows(&db_, db_.orderTable);
  const OrderTableTable& t = db_.orderTable;
  const std::vector<QString> settled{QStringLiteral("voided"), QStringLiteral("refunded")};
  std::function<std::vector<int>(tables::Session&)> body = [rows, t, settled, accepted, unsent](tables::Session& s) {
    std::vector<int> took;
    took.reserve(accepted.size());
    for (const Accepted& a : accepted) {
      // A sale voided or refunded while it was on its way stays due: that status is owed next.
      OrderTableCompanion owing = a.changes;
      owing.syncStatus = OrderSync::pending;
      // The order status is tested at the moment of writing, not on the copy that was sent. A sale
      // still active becomes synced; one voided while its post was out takes the same server id
      // and number but stays pending, so its void follows. The two conditions exclude each other.
      if (rows.apply(s, a.sent.id, a.changes, t.orderStatus.isNotIn(settled))) {
        took.push_back(kAdopted);
      } else if (rows.apply(s, a.sent.id, owing, t.orderStatus.isIn(settled))) {
        took.push_back(kAdoptedOwing);
      } else {
        took.push_back(kNotAdopted);  // recovered during the send: it keeps what happened to it
      }
    }
    for (const OrderTableData& row : unsent) {
      // Only the sync state is written, so the row keeps its last error and the time its retry gap
      // is measured from.
      rows.apply(s, row.id, OrderTableCompanion{.syncStatus = row.syncStatus});
    }
    return took;
  };
  const std::vector<int> took = co_await db_.transaction<std::vector<int>>(std::move(body));
  // Logged after the transaction, so the log names only replies that were really stored.
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (took[i] != kNotAdopted) logSynced(accepted[i]);
  }
  co_return took;
}

// Reads each row again, because adopt has just given it the server id its request needs. The calls
// from post to here and back through send come to an end: a row that owes a status takes the
// sendStatus branch of post, which does not lead here again.
QCoro::Task<void> OrderOutbox::sendOwed(std::vector<qint64> ids) {
  const OrderRecords records(db_);
  for (const qint64 id : ids) {
    const std::optional<OrderTableData> owed = co_await records.byId(id);
    if (!owed || !OrderRecords::owesStatus(*owed)) continue;
    QCoro::Task<Outcome> sending = send(*owed);
    const Outcome outcome = co_await std::move(sending);
    if (outcome == Outcome::failed || outcome == Outcome::notClaimed) break;  // the next run retries
  }
}

void OrderOutbox::logSynced(const Accepted& a) {
  dd(QStringLiteral("Order ") + a.sent.clientOrderId.value_or(QString()) + QStringLiteral(" synced -> server #") +
     (a.changes.serverOrderId.present() && a.changes.serverOrderId.value() ? QString::number(*a.changes.serverOrderId.value())
                                                                            : QStringLiteral("null")));
}

// Returns true only if the row was still "syncing" and now holds the failure. Callers log on true
// alone, so a row recovered meanwhile is not reported as failed.
QCoro::Task<bool> OrderOutbox::recordFailure(qint64 id, QString status, QString error, bool mayBeOnServer) {
  const outbox::Rows<OrderTableTable> rows(&db_, db_.orderTable);
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  std::function<int(tables::Session&)> body = [db, rows, id, status, error, now, mayBeOnServer](tables::Session& s) {
    const auto row = db->select(db->orderTable).where(db->orderTable.id.equals(id)).getSingleOrNull(s);
    if (!row) return 0;
    if (!rows.fail(s, *row, status, error, now)) return 0;  // only while still "syncing"
    // The flag is only ever raised here: a later attempt that never left the till does not clear
    // it, since an earlier one may still have arrived.
    if (mayBeOnServer) db->update(db->orderTable).where(db->orderTable.id.equals(id)).write(s, OrderTableCompanion{.mayBeOnServer = true});
    return 1;
  };
  const int changed = co_await db_.transaction<int>(std::move(body));
  co_return changed > 0;
}

void OrderOutbox::logRefusal(const OrderTableData& row, const QString& reason) {
  dd(QStringLiteral("Order #%1 (%2) refused by the server, it will not be sent again: %3")
         .arg(row.invoiceNo)
         .arg(row.clientOrderId.value_or(QString()))
         .arg(reason),
     QStringLiteral("WARNING"));
}

// Takes the reply decoded or as JSON text; text that does not parse gives nothing.
std::optional<QString> OrderOutbox::parseOrderNumber(const Json& data) {
  Json body = data;
  if (data.is_string()) {
    body = outside_json::tryParse(data.get<std::string>());
    if (body.is_discarded()) return std::nullopt;
  }
  // The number may stand in the first "response" element or at the top level:
  // {"response":[{"ordergenerateid":"A17"}]} and {"ordergenerateid":"A17"} both give "A17". Once
  // the list has an element, the top level is not looked at.
  const Json first = firstResponse(body);
  const Json& holder = first.is_null() ? body : first;
  if (!holder.is_object() || !holder.contains("ordergenerateid")) return std::nullopt;
  return readText(holder["ordergenerateid"]);
}

// Needs the decoded reply, as a text has no "response" member to find. No id is a normal result:
// the row still counts as delivered through lastSyncAt.
std::optional<qint64> checkoutReplyServerId(const Json& data) {
  const Json first = firstResponse(data);
  return first.is_object() && first.contains("inserted_id") ? readInteger(first["inserted_id"]) : std::nullopt;
}

// Sends one row outside a batch. The row is claimed first, and notClaimed means that another send
// holds it or it is no longer due.
QCoro::Task<OrderOutbox::Outcome> OrderOutbox::send(OrderTableData row) {
  // a run abandoned during this send (sign-out) leaves the reply unapplied
  const outbox::RunTicket ticket;
  const outbox::Rows<OrderTableTable> rows(&db_, db_.orderTable);
  std::vector<qint64> ids;
  ids.push_back(row.id);
  QCoro::Task<std::vector<OrderTableData>> claiming = rows.claim(ids);
  const std::vector<OrderTableData> claimed = co_await std::move(claiming);
  if (claimed.empty()) co_return Outcome::notClaimed;
  // The claimed copy is posted, not the argument, which may have been read before a later change.
  // Without a staging list post writes the reply itself.
  QCoro::Task<Outcome> posting = post(ticket, claimed.front(), nullptr);
  co_return co_await std::move(posting);
}

// Expects a row already claimed. An owed void or refund goes to sendStatus, an unusable payload is
// rejected without a request, and the rest goes to the checkout. With staged, an accepted row
// stays "syncing" until the caller passes the list to adopt; with null it is adopted here, along
// with an undo booked meanwhile.
QCoro::Task<OrderOutbox::Outcome> OrderOutbox::post(outbox::RunTicket ticket, OrderTableData sent,
                                                    std::vector<Accepted>* staged) {
  const outbox::Rows<OrderTableTable> rows(&db_, db_.orderTable);
  if (OrderRecords::owesStatus(sent)) {
    QCoro::Task<UndoAnswer> owed = sendStatus(sent, ticket, false);
    const UndoAnswer answer = co_await std::move(owed);
    co_return answer.outcome;
  }

  if (!sent.payloadJson || sent.payloadJson->isEmpty()) {
    // nothing to send: never report it as sent
    const OrderTableCompanion rejection{
        .updatedAt = Clock::instance().now(),
        .syncStatus = OrderSync::rejected,
        .lastError = std::optional<QString>(QStringLiteral("rejected: the order has no payload")),
    };
    QCoro::Task<bool> write = rows.apply(sent.id, rejection);
    if (co_await std::move(write)) logRefusal(sent, QStringLiteral("the order has no payload"));
    co_return Outcome::rejected;
  }

  Json payload = outside_json::tryParse(sent.payloadJson->toStdString());
  if (!payload.is_object()) {
    // the same text would fail on every retry and hold back every later order
    const QString reason = QStringLiteral("rejected: the payload is not a JSON object");
    if (co_await recordFailure(sent.id, OrderSync::rejected, reason)) {
      logRefusal(sent, QStringLiteral("the payload is not a JSON object"));
    }
    co_return Outcome::rejected;
  }
  // The row's id replaces the payload's, so each resend names the same order.
  payload["client_order_id"] = sent.clientOrderId ? Json(sent.clientOrderId->toStdString()) : Json(nullptr);
  // an open check's tenders reach the server as its settlements, each once
  if (payload.value("payment_type", Json()) == Json("open")) payload.erase("tenders");

  // C++ allows no co_await inside a catch handler. The handlers therefore only note what happened
  // in these variables, and the database writes follow after the try block.
  QString error;
  std::optional<int> status;
  bool refused = false;
  QString serverReason;
  bool notSent = false;  // the post never left the till: the server cannot have the sale
  try {
    const QString url = Enviroment::checkoutUrl();
    QCoro::Task<std::optional<ApiReply>> posting = outbox::post(api_, ticket, url, std::move(payload));
    const std::optional<ApiReply> reply = co_await std::move(posting);
    if (!reply) {
      // the post may have reached the server: it counts as an attempt, so an open check it
      // carried is settled later, never sent again as a new sale
      const OrderTableCompanion released{
          .syncStatus = OrderSync::pending, .retryCount = sent.retryCount + 1, .mayBeOnServer = true};
      QCoro::Task<bool> release = rows.apply(sent.id, released);
      co_await std::move(release);
      co_return Outcome::notClaimed;
    }
    status = reply->statusCode;
    refused = isRefusal(*reply);
    Json data = reply->data;
    // The body may be a text that itself holds JSON. One that does not parse stays a text and
    // yields no message, id or number.
    if (data.is_string()) {
      const Json decoded = outside_json::tryParse(data.get<std::string>());
      if (!decoded.is_discarded()) data = decoded;
    }
    if (data.is_object() && data.contains("message") && data["message"].is_string()) {
      serverReason = QString::fromStdString(data["message"].get<std::string>()).trimmed();
    }
    // Set so that the recorded reason is not a bare "HTTP 200", which would read like a success.
    if (reply->statusCode == 200 && !reply->acceptedByRoute()) error = QStringLiteral("HTTP 200 that is not the checkout's answer");
    if (reply->acceptedByRoute()) {
      const std::optional<qint64> serverId = checkoutReplyServerId(data);
      const std::optional<QString> number = parseOrderNumber(data);
      const QDateTime now = Clock::instance().now();
      // Acceptance does not depend on the id or the number; either may be missing. lastSyncAt
      // alone is enough to make owesStatus treat the row as delivered.
      const OrderTableCompanion accepted{
          .updatedAt = now,
          .lastSyncAt = std::optional<QDateTime>(now),
          .syncStatus = OrderSync::synced,
          .lastError = std::optional<QString>(),
          .serverOrderId = serverId,
          .orderNumber = number,
      };
      if (staged) {
        staged->push_back(Accepted{sent, accepted});
        co_return Outcome::sent;
      }
      QCoro::Task<std::vector<int>> adopting = adopt(std::vector<Accepted>{Accepted{sent, accepted}}, {});
      const std::vector<int> adopted = co_await std::move(adopting);
      if (adopted.front() == kAdoptedOwing && ticket.live()) {
        QCoro::Task<void> owing = sendOwed(std::vector<qint64>{sent.id});
        co_await std::move(owing);
      }
      co_return Outcome::sent;
    }
  } catch (const ApiProvider::NotSent& e) {
    // Keeps mayBeOnServer from being raised below, so voidUndelivered can still withdraw the order
    // without a request, unless an earlier attempt raised it.
    error = QStringLiteral("Exception: ") + e.message();
    notSent = true;
  } catch (const CustomException& e) {
    error = QStringLiteral("Exception: ") + e.message();
  } catch (const std::exception& e) {
    error = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
  }

  try {
    if (status && refused) {
      // the server's own reason stays with the row, so the order history can show it
      const QString refusal = serverReason.isEmpty() ? QStringLiteral("HTTP %1").arg(*status)
                                                     : QStringLiteral("HTTP %1 %2").arg(*status).arg(serverReason.left(300));
      // A 422 with the message "Unknown item" is recorded as "rejected: HTTP 422 Unknown item";
      // without a message only the code stays.
      if (co_await recordFailure(sent.id, OrderSync::rejected, QStringLiteral("rejected: ") + refusal)) {
        logRefusal(sent, refusal);
      }
      co_return Outcome::rejected;
    }
    // A plain 500 gives "HTTP 500"; an exception or a 200 from elsewhere keeps the text noted
    // above.
    const QString reason = status && error.isEmpty() ? QStringLiteral("HTTP %1").arg(*status) : error;
    if (co_await recordFailure(sent.id, OrderSync::failed, reason, !notSent)) {
      dd(QStringLiteral("Order %1 sync failed (attempt %2): %3")
             .arg(sent.clientOrderId.value_or(QString()))
             .arg(sent.retryCount + 1)
             .arg(reason));
    }
  } catch (const std::exception& e) {
    // the row stays in "syncing" until the next start puts it back to "pending"
    dd(QStringLiteral("Order outbox could not record a failed send: ") + QString::fromUtf8(e.what()));
  }
  co_return Outcome::failed;
}

QCoro::Task<OrderOutbox::UndoAnswer> OrderOutbox::sendBookedUndo(OrderTableData claimed) {
  return sendBookedUndo(std::move(claimed), outbox::RunTicket());
}

QCoro::Task<OrderOutbox::UndoAnswer> OrderOutbox::sendBookedUndo(OrderTableData claimed, outbox::RunTicket ticket) {
  QCoro::Task<UndoAnswer> sending = sendStatus(std::move(claimed), ticket, true);
  co_return co_await std::move(sending);
}

// Reverses bookUndo: the sale is active and synced again. A refusal note stays in lastError for
// undoRefusalOf, while no note clears the field.
QCoro::Task<bool> OrderOutbox::putBack(qint64 id, std::optional<QString> note) {
  const outbox::Rows<OrderTableTable> rows(&db_, db_.orderTable);
  const OrderTableCompanion back{.updatedAt = Clock::instance().now(),
                                 .syncStatus = OrderSync::synced,
                                 .lastError = note,
                                 .orderStatus = QStringLiteral("active")};
  QCoro::Task<bool> write = rows.apply(id, back);
  co_return co_await std::move(write);
}

// Sends the void or refund of a delivered, claimed sale and settles the row by the answer. With
// first, no earlier request can have been taken, so a refusal puts the sale back active. On a
// resend an earlier one may have got through, so the undo stays owed until the server accepts it
// or its list shows the sale's state.
QCoro::Task<OrderOutbox::UndoAnswer> OrderOutbox::sendStatus(OrderTableData sent, outbox::RunTicket ticket, bool first) {
  const outbox::Rows<OrderTableTable> rows(&db_, db_.orderTable);
  const QString status = sent.orderStatus;
  const bool refund = status == QStringLiteral("refunded");
  Json body = Json::object();
  // The server id may be missing if the checkout reply carried none; the client id then names the
  // sale alone.
  if (sent.serverOrderId) body["order_id"] = *sent.serverOrderId;
  if (sent.clientOrderId && !sent.clientOrderId->isEmpty()) body["client_order_id"] = sent.clientOrderId->toStdString();
  const QString label = refund ? QStringLiteral("refund") : QStringLiteral("void");
  UndoAnswer answer;
  QString error;
  bool reached = false;
  bool notSent = false;  // nothing of this request reached the server
  bool abandoned = false;
  try {
    if (sent.serverOrderId) {
      // its kept settlements go first: the server takes no payment for a voided or refunded sale
      AppDatabase* db = &db_;
      const qint64 id = sent.id;
      // Asked before and after the settlement run: whatever is still due afterwards was not taken,
      // and the undo must wait for it.
      const auto due = [db, id] {
        return db->transaction<bool>([db, id](tables::Session& s) { return OpenCheckSettlements::hasDue(*db, s, id); });
      };
      if (co_await due()) {
        OpenCheckSettlements settlements(db_);
        QCoro::Task<OpenCheckSettlements::RunResult> settling = settlements.sendDue(api_, id, ticket);
        const OpenCheckSettlements::RunResult settled = co_await std::move(settling);
        if (!ticket.live()) {
          abandoned = true;
          // Thrown to leave the try block; the flag set just before picks the branch that runs
          // after the handlers.
          throw CustomException(QStringLiteral("the run was abandoned"));
        }
        if (co_await due()) {
          notSent = true;
          throw CustomException(QStringLiteral("its settlement was not taken: ") + settled.error);
        }
      }
    }
    const QString url = refund ? Enviroment::orderRefundUrl() : Enviroment::orderVoidUrl();
    if (url.isEmpty()) {
      // nothing to wait for: the row waits out the retry gap, holding back no sale
      reached = !first;
      notSent = first;
      throw CustomException(QStringLiteral("No endpoint configured"));
    }
    QCoro::Task<std::optional<ApiReply>> posting = outbox::post(api_, ticket, url, std::move(body));
    const std::optional<ApiReply> reply = co_await std::move(posting);
    if (!reply) {
      abandoned = true;
      throw CustomException(QStringLiteral("the run was abandoned"));
    }
    reached = true;
    Json data = reply->data;
    if (data.is_string()) {
      const Json decoded = outside_json::tryParse(data.get<std::string>());
      // Unlike in post, text that does not parse becomes an empty object, so it counts as a reply
      // without success or message.
      data = decoded.is_discarded() ? Json::object() : decoded;
    }
    const Json ok = data.is_object() && data.contains("success") ? data["success"] : Json();
    // JSON values of different types do not compare equal, so the number 1, the text "1" and true
    // each need a test. A 200 with success 0 is not an acceptance.
    const bool accepted = reply->acceptedByRoute() && (ok == Json(1) || ok == Json("1") || ok == Json(true));
    // the server's list says what it holds: a resend after a lost answer is refused as already done
    std::optional<QString> listed;
    if (!accepted) {
      QCoro::Task<std::optional<QString>> reading =
          OrdersHistoryRepository::listedStatus(api_, sent.clientOrderId, sent.serverOrderId);
      listed = co_await std::move(reading);
    }
    const bool undone = listed && *listed != QStringLiteral("active");
    if (accepted || undone) {
      const QDateTime now = Clock::instance().now();
      OrderTableCompanion done{.updatedAt = now,
                               .lastSyncAt = std::optional<QDateTime>(now),
                               .syncStatus = OrderSync::synced,
                               .lastError = std::optional<QString>()};
      if (undone) done.orderStatus = *listed;
      QCoro::Task<bool> write = rows.apply(sent.id, done);
      if (co_await std::move(write)) {
        dd(QStringLiteral("Order ") + sent.clientOrderId.value_or(QString()) + QStringLiteral(" ") + label +
           QStringLiteral(" sent"));
      }
      // If a void was booked but the server lists the sale as refunded, the row becomes refunded
      // and the answer says undone. If the list shows it voided, the earlier request had worked
      // and the answer is taken.
      answer.kind = undone && *listed != status ? UndoAnswer::Kind::undone : UndoAnswer::Kind::taken;
      answer.status = undone ? *listed : status;
      answer.outcome = Outcome::sent;
      co_return answer;
    }
    QString reason;
    // The server's message comes first, then the gateway text of a 200, then the status code. The
    // reason can still be empty, so error falls back to the code for the note.
    if (data.is_object() && data.contains("message")) reason = replyText(data["message"]);
    else if (reply->statusCode == 200 && data.is_object() && data.contains("gateway")) reason = replyText(data["gateway"]);
    else if (reply->statusCode != 200) reason = QStringLiteral("Request failed (%1)").arg(reply->statusCode);
    reason = reason.trimmed();
    error = reason.isEmpty() ? QStringLiteral("HTTP %1").arg(reply->statusCode) : reason;
    // The server's word is the route's own refusal (its 200 without success, or a 400, 403, 409
    // or 422), the sale active there: a first request so refused was not taken (the list shows any
    // other undo); a resend only with the sale listed active, since an earlier request may have
    // been taken. Anything else (a 5xx, a proxy's or web server's page, a redirect) says nothing
    // of the request, which may have arrived: it stays owed.
    const bool refusal = reply->acceptedByRoute() || isRefusal(*reply) || reply->refusedWith({403});
    if (!refusal) {
      // No return here: control passes the handlers and reaches recordFailure, which keeps the
      // undo owed.
      answer.answered = true;
    } else if (first || listed == QStringLiteral("active")) {
      QCoro::Task<bool> back = putBack(sent.id, OrderRecords::undoRefusalNote(status, error));
      if (co_await std::move(back)) {
        dd(QStringLiteral("Order #%1 (%2): the server refused its %3, the sale stays active: %4")
               .arg(sent.invoiceNo)
               .arg(sent.clientOrderId.value_or(QString()), label, error),
           QStringLiteral("WARNING"));
      }
      answer.kind = UndoAnswer::Kind::refused;
      answer.message = reason;
      // Counted as sent although refused, because the row is dealt with and the run can go on.
      answer.outcome = Outcome::sent;
      co_return answer;
    }
  } catch (const ApiProvider::NotSent& e) {
    error = QStringLiteral("Exception: ") + e.message();
    notSent = true;
  } catch (const ApiProvider::Redirected& e) {
    // answered with a redirect that is not followed: the server may have done it first
    error = QStringLiteral("Exception: ") + e.message();
    answer.answered = true;
  } catch (const CustomException& e) {
    error = QStringLiteral("Exception: ") + e.message();
  } catch (const std::exception& e) {
    error = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
  }
  answer.message = error;
  if (abandoned) {
    // sign-out: the row is sent at the next run of this account, or goes with the recovery file
    std::vector<qint64> ids{sent.id};
    QCoro::Task<int> release = rows.release(ids);
    co_await std::move(release);
    answer.outcome = Outcome::notClaimed;
    co_return answer;
  }
  if (first && notSent) {
    // nothing reached the server: the sale is as it was, and the cashier may try again
    QCoro::Task<bool> back = putBack(sent.id, std::nullopt);
    co_await std::move(back);
    answer.kind = UndoAnswer::Kind::notSent;
    co_return answer;
  }
  // kept until the server's word: a first request without an answer goes again at the next run;
  // a refusal waits out the retry gap, an unreachable server ends the run like any failed send
  const QString kept = first ? OrderSync::pending : OrderSync::failed;
  if (co_await recordFailure(sent.id, kept, label + QStringLiteral(" not taken: ") + error)) {
    dd(QStringLiteral("Order %1 %2 not taken (attempt %3): %4")
           .arg(sent.clientOrderId.value_or(QString()), label)
           .arg(sent.retryCount + 1)
           .arg(error));
  }
  // After deferred, flushDue goes on with the next row; failed makes it stop.
  answer.outcome = reached ? Outcome::deferred : Outcome::failed;
  co_return answer;
}

// Gives the server's order number for one order, sending it first if it is pending or failed. The
// retry gap is not applied. An order already synced is not sent again; its stored number is
// returned.
QCoro::Task<std::optional<QString>> OrderOutbox::sendNow(QString clientOrderId) {
  OrderRecords records(db_);
  const std::optional<OrderTableData> row = co_await records.byClientId(clientOrderId);
  if (!row) co_return std::nullopt;
  if (row->syncStatus == OrderSync::pending || row->syncStatus == OrderSync::failed) {
    const Outcome outcome = co_await send(*row);
    if (outcome != Outcome::sent) co_return std::nullopt;
  }
  // Read again because the number reaches the row when the reply is adopted, while send returns
  // only an outcome.
  const std::optional<OrderTableData> after = co_await records.byClientId(clientOrderId);
  if (!after || !after->orderNumber) co_return std::nullopt;
  const QString number = after->orderNumber->trimmed();
  if (number.isEmpty()) co_return std::nullopt;
  co_return number;
}

QCoro::Task<std::optional<QString>> OrderOutbox::pushNow(QString clientOrderId, qint64 timeoutMs) {
  // the send may outlive this object once the wait is over, so it runs on its own outbox
  auto own = [](std::shared_ptr<OrderOutbox> outbox, QString id) -> QCoro::Task<std::optional<QString>> {
    // The outbox is a parameter, not a capture: the coroutine keeps copies of its parameters, so
    // the outbox lives as long as the send, while captures would go with the lambda object when
    // pushNow ends.
    co_return co_await outbox->sendNow(id);
  };
  QCoro::Task<std::optional<QString>> send = own(std::make_shared<OrderOutbox>(db_), clientOrderId);
  // The outer optional is empty when the time ran out, the inner one when there is no number. Both
  // come back as nothing, so an empty result does not mean that the order was not sent.
  const std::optional<std::optional<QString>> result = co_await clock_race::waitAtMost(std::move(send), timeoutMs);
  co_return result ? *result : std::nullopt;
}
