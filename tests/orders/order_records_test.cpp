/*
 * Checks how order rows are written, changed and found, using a database that the fixture opens
 * and that one test closes and opens again. A sale is stored as paid and pending; an open check is
 * stored unpaid and becomes a pending sale when it is settled. Later changes of status decide
 * whether a row still counts as unsent and whether the reports include it. Row times come from the
 * test clock, so tests advance it where the order or the period matters.
 */
#include <QTest>
#include <nlohmann/json.hpp>

#include "orders_test_support.h"

using tables::InvalidDataException;
using tables::SqliteException;

namespace {

using Json = nlohmann::ordered_json;
using OrderRecordsTest = OrdersDbTest;

TEST_F(OrderRecordsTest, SaleTakesItsDefaultsAndTheCurrentTime) {
  OrderRecords records(*db);
  const RecordedOrder recorded = waitTask(records.insertOrder(sale()));
  const auto row = waitTask(records.byId(recorded.id));
  ASSERT_TRUE(row);
  // Compared in whole seconds, leaving out the clock's milliseconds.
  EXPECT_EQ(row->createdAt.toSecsSinceEpoch(), clock.nowMs() / 1000);
  EXPECT_EQ(row->updatedAt, row->createdAt);
  EXPECT_EQ(row->syncStatus, QStringLiteral("pending"));
  EXPECT_EQ(row->orderStatus, QStringLiteral("active"));
  EXPECT_EQ(row->payStatus, QStringLiteral("paid"));
  EXPECT_EQ(row->tipMethod, QStringLiteral("none"));
  EXPECT_EQ(row->retryCount, 0);
  ASSERT_TRUE(row->clientOrderId);
  EXPECT_EQ(row->clientOrderId->size(), 36);
  EXPECT_FALSE(row->tableNo);
  EXPECT_FALSE(row->tillSessionId);
  EXPECT_FALSE(row->lastSyncAt);
  EXPECT_EQ(waitTask(records.byClientId(*row->clientOrderId))->id, row->id);
  // Invoice numbers are given out on insert and begin at 1 in an empty table.
  EXPECT_EQ(waitTask(records.largestInvoice())->invoiceNo, 1);
}

TEST_F(OrderRecordsTest, UniqueRulesAndOrderTextBounds) {
  OrderRecords records(*db);
  OrderTableCompanion withId = sale();
  withId.clientOrderId = std::optional<QString>(QStringLiteral("same"));
  waitTask(records.insertOrder(withId));
  // The invoice number is given out anew on each insert, so the repeated client id is what breaks
  // the rule.
  EXPECT_THROW(waitTask(records.insertOrder(withId)), SqliteException);
  for (int i = 0; i < 2; ++i) {  // any number of rows without a client id
    OrderTableCompanion without = sale();
    // SQLite treats NULL values in a unique index as different from one another, so several such
    // rows can exist.
    without.clientOrderId = std::optional<QString>();
    waitTask(records.insertOrder(without));
  }
  OrderTableCompanion duplicateInvoice = sale();
  duplicateInvoice.invoiceNo = 1;
  // Inserts straight into the table, so the invoice number stays 1 as set here and meets the first
  // row's number.
  EXPECT_THROW(waitTask(db->into(db->orderTable).insert(duplicateInvoice)), SqliteException);

  OrderTableCompanion longest = sale();
  longest.order = QString(100000, QLatin1Char('x'));
  waitTask(records.insertOrder(longest));
  // 100000 characters is the longest text allowed. One more is refused with an exception of
  // another type than a broken unique rule.
  longest.order = QString(100001, QLatin1Char('x'));
  EXPECT_THROW(waitTask(records.insertOrder(longest)), InvalidDataException);
  // One row with the client id, two without and the longest text. The refused inserts left nothing
  // behind.
  EXPECT_EQ(waitTask(db->select(db->orderTable).count()), 4);
}

TEST_F(OrderRecordsTest, OpenCheckIsHeldAndSettled) {
  OrderRecords records(*db);
  OrderTableCompanion held =
      sale(QStringLiteral(R"({"payment_type":"cash","table_no":"5","total":20,"client_order_id":"ignored"})"), 20.0);
  // The client id is set in the column and in the payload, and neither may survive: an open check
  // gets a new id.
  held.clientOrderId = std::optional<QString>(QStringLiteral("ignored"));
  const RecordedOrder recorded = waitTask(records.insertOpenCheck(held));
  auto row = *waitTask(records.byId(recorded.id));
  EXPECT_EQ(row.payStatus, QStringLiteral("open"));
  EXPECT_EQ(row.paymentType, QStringLiteral("open"));
  EXPECT_EQ(row.paid, 0.0);
  EXPECT_EQ(row.tableNo, QString());
  EXPECT_NE(row.clientOrderId, QStringLiteral("ignored"));
  // The payload is rewritten to agree with the columns: payment type and table number are
  // replaced, while fields such as the total stay.
  const Json payload = Json::parse(row.payloadJson->toStdString());
  EXPECT_EQ(payload["payment_type"], "open");
  EXPECT_EQ(payload["table_no"], "");
  EXPECT_EQ(payload["total"], 20);
  EXPECT_EQ(payload["client_order_id"], row.clientOrderId->toStdString());  // the row's own id
  EXPECT_EQ(waitTask(records.openChecks()).size(), 1u);

  clock.advanceSeconds(30);
  // Adds the tip to the total, 20 + 2.5 = 22.5, and records that sum as paid. The row is then
  // pending and no longer an open check.
  EXPECT_TRUE(waitTask(records.settle(recorded.id, {.tender = OrderSettlement::Tender::cash, .tip = 2.5})));
  row = *waitTask(records.byId(recorded.id));
  EXPECT_EQ(row.paymentType, QStringLiteral("cod"));
  EXPECT_EQ(row.tipMethod, QStringLiteral("custom"));
  EXPECT_EQ(row.tipAmount, 2.5);
  EXPECT_EQ(row.total, 22.5);
  EXPECT_EQ(row.paid, 22.5);
  EXPECT_EQ(row.payStatus, QStringLiteral("paid"));
  EXPECT_EQ(row.syncStatus, QStringLiteral("pending"));
  // Settling renews the update time, here 30 seconds after the check was opened.
  EXPECT_EQ(row.updatedAt.toSecsSinceEpoch(), clock.nowMs() / 1000);
  EXPECT_TRUE(waitTask(records.openChecks()).empty());

  const RecordedOrder card = waitTask(records.insertOpenCheck(sale(QStringLiteral("{}"), 10.0)));
  waitTask(records.settle(card.id, {.tender = OrderSettlement::Tender::card,
                                    .tip = 1.0,
                                    .tipSource = OrderSettlement::TipSource::terminal,
                                    .cardDifferential = 0.35}));
  row = *waitTask(records.byId(card.id));
  EXPECT_EQ(row.paymentType, QStringLiteral("valor"));
  EXPECT_EQ(row.tipMethod, QStringLiteral("terminal"));
  // 10 + 1 + 0.35: the card differential is added as well as the tip. The sum is not exact in
  // binary, hence the tolerant comparison.
  EXPECT_DOUBLE_EQ(row.total, 11.35);

  EXPECT_FALSE(waitTask(records.settle(9999, {})));  // gone: nothing written
}

TEST_F(OrderRecordsTest, VoidRefundAndHistory) {
  OrderRecords records(*db);
  const RecordedOrder voided = waitTask(records.insertOrder(sale()));
  clock.advanceSeconds(5);
  const RecordedOrder refunded = waitTask(records.insertOrder(sale()));
  // The last argument decides the sync status: with true the row is marked synced and is not sent
  // any more, with false it ends as pending.
  waitTask(records.setOrderStatus(voided.id, QStringLiteral("voided"), true));
  waitTask(records.setOrderStatus(refunded.id, QStringLiteral("refunded"), false));
  const auto history = waitTask(records.allNewestFirst());
  ASSERT_EQ(history.size(), 2u);
  // The refund was inserted five seconds later, so it comes first.
  EXPECT_EQ(history[0].id, refunded.id);
  EXPECT_EQ(history[0].orderStatus, QStringLiteral("refunded"));
  EXPECT_EQ(history[0].syncStatus, QStringLiteral("pending"));
  EXPECT_EQ(history[1].orderStatus, QStringLiteral("voided"));
  EXPECT_EQ(history[1].syncStatus, QStringLiteral("synced"));
}

TEST_F(OrderRecordsTest, TipsReportLeavesOutVoidsOpenChecksAndNoTip) {
  OrderRecords records(*db);
  const QDateTime start = clock.now();
  auto withTip = [](double tip) {
    OrderTableCompanion row = sale();
    row.tipAmount = tip;
    return row;
  };
  // The one sale that meets all the conditions: paid, still active, with a tip and inside the
  // period.
  const qint64 kept = waitTask(records.insertOrder(withTip(2.0))).id;
  waitTask(records.insertOrder(withTip(0.0)));
  const qint64 voided = waitTask(records.insertOrder(withTip(3.0))).id;
  waitTask(records.setOrderStatus(voided, QStringLiteral("voided"), true));
  const qint64 refunded = waitTask(records.insertOrder(withTip(3.0))).id;
  // A refunded sale is left out as well, even though it has a tip and lies in the period.
  waitTask(records.setOrderStatus(refunded, QStringLiteral("refunded"), false));
  OrderTableCompanion open = withTip(4.0);
  waitTask(records.insertOpenCheck(open));
  clock.advanceSeconds(3600);
  // Created exactly at the end of the period, start plus 3600 seconds, so its absence shows that
  // the end is not part of the period. The start is moved back one second to keep the first sale
  // clear of that bound.
  waitTask(records.insertOrder(withTip(5.0)));  // after the period
  const auto tips = waitTask(records.tipsInPeriod(start.addSecs(-1), start.addSecs(3600)));
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips.front().id, kept);
}

TEST_F(OrderRecordsTest, ReceiptLookupByInvoiceThenOrderNumber) {
  OrderRecords records(*db);
  for (int i = 0; i < 12; ++i) waitTask(records.insertOrder(sale()));
  const auto last = *waitTask(records.largestInvoice());
  // Sets one field; the update leaves the other columns as they are.
  OrderTableCompanion numbered{.orderNumber = std::optional<QString>(QStringLiteral("12K3420250101AB07"))};
  // Ids and invoice numbers both run from 1 to 12 here, so three below the last is invoice 9.
  waitTask(db->update(db->orderTable).where(db->orderTable.id.equals(last.id - 3)).write(numbered));

  struct Case {
    QString text;
    std::optional<qint64> invoice;
  };
  // The text has to match as a whole. "12" finds invoice 12, but the longer text that starts with
  // 12 is not cut down to it and finds invoice 9 by its order number. Empty text finds nothing,
  // even though eleven rows were given no order number here.
  const std::vector<Case> cases{{QStringLiteral("12"), 12},
                                {QStringLiteral("12K3420250101AB07"), 9},
                                {QStringLiteral("nothing"), std::nullopt},
                                {QString(), std::nullopt},
                                {QStringLiteral("99"), std::nullopt}};
  for (const Case& c : cases) {
    const auto row = waitTask(records.receiptLookup(c.text));
    EXPECT_EQ(row ? std::optional<qint64>(row->invoiceNo) : std::nullopt, c.invoice) << c.text.toStdString();
  }
}

TEST_F(OrderRecordsTest, UnsentCountFollowsTheTable) {
  OrderRecords records(*db);
  auto watch = records.watchUnsentCount();
  // New counts arrive through the event loop, so this polls for up to five seconds until the
  // latest one is n. Before the first result there is no latest value, which is not the same as 0.
  auto counts = [&](qint64 n) { return QTest::qWaitFor([&] { return watch->latest() && *watch->latest() == n; }, 5000); };
  EXPECT_TRUE(counts(0));
  const qint64 a = waitTask(records.insertOrder(sale())).id;
  waitTask(records.insertOrder(sale()));
  EXPECT_TRUE(counts(2));
  // Marking a row as synced takes it out of the count, which goes from 2 to 1 without a new query
  // by the test.
  waitTask(records.setSyncStatus(a, QStringLiteral("synced")));
  EXPECT_TRUE(counts(1));
  waitTask(records.deleteAll());
  EXPECT_TRUE(counts(0));
}

TEST_F(OrderRecordsTest, RowsLeftSyncingGoBackToPendingWhenTheDatabaseOpens) {
  OrderRecords records(*db);
  const qint64 interrupted = waitTask(records.insertOrder(sale())).id;
  const qint64 done = waitTask(records.insertOrder(sale())).id;
  // The state a row is left in when the program ends during a send.
  waitTask(records.setSyncStatus(interrupted, QStringLiteral("syncing")));
  waitTask(records.setSyncStatus(done, QStringLiteral("synced")));
  close();
  open();
  // The old object was built on the database that has been closed, so a new one is needed for the
  // reads.
  OrderRecords reopened(*db);
  EXPECT_EQ(waitTask(reopened.byId(interrupted))->syncStatus, QStringLiteral("pending"));
  // The reset on opening touches rows in syncing; a synced row set back to pending would be sent a
  // second time.
  EXPECT_EQ(waitTask(reopened.byId(done))->syncStatus, QStringLiteral("synced"));
}

}  // namespace
