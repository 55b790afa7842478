#include <QFile>
#include <QTest>
#include <ctime>
#include <nlohmann/json.hpp>

#include "enviroment/enviroment.h"
#include "core/local_day.h"
#include "features/orders_history/bloc/orders_history_cubit.h"
#include "features/orders_history/repository/orders_history_repository.h"
#include "features/tips/repository/tip_report_repository.h"
#include "orders_test_support.h"
#include "services/format_exception.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "support/closed_port.h"
#include "support/zone_scope.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// Starts `task` without waiting for it; `out` gets its value when it ends.
template <typename T>
QCoro::Task<void> startInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
  *out = co_await std::move(task);
}
template <typename T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  startInto<T>(std::move(task), out);
  return out;
}

QDateTime localAt(int y, int m, int d, int h = 12, int min = 0, int s = 0) { return QDateTime(QDate(y, m, d), QTime(h, min, s)); }

// ---------------------------------------------------------------------------------------
// The history row and the summary, without any input or output.

class UnifiedOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setInstance(&clock); }
  void TearDown() override { Clock::setInstance(nullptr); }
  FakeClock clock{localAt(2025, 3, 7, 14, 5, 9).toMSecsSinceEpoch()};
};

TEST_F(UnifiedOrderTest, ServerOrderFields) {
  const UnifiedOrder o = UnifiedOrder::fromServer(Json{{"orderid", 5001.7},
                                                       {"invoice", "  "},
                                                       {"client_order_id", "c-1"},
                                                       {"order_date", "2025-03-06T10:00:00Z"},
                                                       {"total", "12.50"},
                                                       {"subtotal", 11},
                                                       {"tax", "abc"},
                                                       {"service_fee", true},
                                                       {"payment_type", "valor"},
                                                       {"pos_status", "paid"},
                                                       {"pos_status_ref", nullptr}});
  EXPECT_EQ(o.serverOrderId, 5001);
  EXPECT_FALSE(o.localId);
  EXPECT_EQ(o.invoiceLabel, QStringLiteral("#5001"));
  EXPECT_EQ(o.date, QDateTime(QDate(2025, 3, 6), QTime(10, 0), Qt::UTC).toLocalTime());
  EXPECT_DOUBLE_EQ(o.total, 12.5);
  EXPECT_DOUBLE_EQ(o.paid, 12.5);
  EXPECT_DOUBLE_EQ(o.subtotal, 11);
  EXPECT_DOUBLE_EQ(o.tax, 0);
  EXPECT_DOUBLE_EQ(o.serviceFee, 0);
  EXPECT_EQ(o.posStatus, QStringLiteral("active"));
  EXPECT_EQ(o.syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(o.source, QStringLiteral("server"));
  EXPECT_FALSE(o.posStatusRef);
  EXPECT_FALSE(o.canReprint());

  const UnifiedOrder labelled = UnifiedOrder::fromServer(Json{{"orderid", 9}, {"invoice", 41}, {"pos_status", "refunded"}});
  EXPECT_EQ(labelled.invoiceLabel, QStringLiteral("#41"));
  EXPECT_EQ(labelled.posStatus, QStringLiteral("refunded"));
  EXPECT_EQ(labelled.date, clock.now());  // no date: now
  EXPECT_EQ(UnifiedOrder::fromServer(Json{{"order_date", "yesterday"}}).date, clock.now());
  EXPECT_EQ(UnifiedOrder::fromServer(Json{{"order_date", "2025-03-01 08:30:00"}}).date, localAt(2025, 3, 1, 8, 30));
}

TEST_F(UnifiedOrderTest, ServerOrderOfTheWrongKindFails) {
  for (const Json& bad : {Json{{"orderid", "12"}}, Json{{"pos_status", 1}}, Json{{"client_order_id", 7}},
                          Json{{"payment_type", Json::array()}}, Json{{"pos_status_ref", 2}}}) {
    EXPECT_THROW(UnifiedOrder::fromServer(bad), FormatException) << bad.dump();
  }
}

// A server order's tenders, its money taken while still open and its tip are read through the
// one number reader; a list it cannot hold fails the order, and with it the list.
TEST_F(UnifiedOrderTest, ServerOrderTendersTipsAndOpenMoney) {
  const UnifiedOrder split = UnifiedOrder::fromServer(Json::parse(R"({"orderid":1,"total":11.63,"payment_type":"cod",
      "tenders":[{"payment_type":"valor","amount":"5.00"},{"payment_type":"cod","amount":6.63}],
      "staff_tip":"2.50","tip_staff_id":7,"tip_staff_name":"Ana"})"));
  EXPECT_EQ(split.tenders, (std::vector<OrderTender>{{QStringLiteral("valor"), 5.0}, {QStringLiteral("cod"), 6.63}}));
  EXPECT_DOUBLE_EQ(split.tipAmount, 2.5);
  EXPECT_EQ(split.tipStaffId, 7);
  EXPECT_EQ(split.tipStaffName, QStringLiteral("Ana"));
  const UnifiedOrder open = UnifiedOrder::fromServer(Json::parse(R"({"orderid":2,"total":12.17,"payment_type":"open",
      "paid":1,"pay_status":"open","tenders":[{"payment_type":"valor","amount":1}]})"));
  EXPECT_TRUE(open.isOpen());
  EXPECT_DOUBLE_EQ(open.paid, 1.0);
  const OrdersSummary day = OrdersSummary::of({split, open});
  EXPECT_DOUBLE_EQ(day.netSales, 12.63);
  EXPECT_DOUBLE_EQ(day.card, 6.0);
  EXPECT_DOUBLE_EQ(day.cash, 6.63);
  EXPECT_DOUBLE_EQ(day.other, 0);

  Json tooMany = Json::array();
  for (size_t i = 0; i <= UnifiedOrder::kMaxTenders; ++i) tooMany.push_back({{"payment_type", "cash"}, {"amount", 1}});
  for (const Json& bad : {Json{{"tenders", "cash"}}, Json{{"tenders", Json::array({1})}},
                          Json{{"tenders", Json::array({Json{{"payment_type", "cash"}}})}},
                          Json{{"tenders", Json::array({Json{{"payment_type", "cash"}, {"amount", "1e999"}}})}},
                          Json{{"tenders", Json::array({Json{{"payment_type", "cash"}, {"amount", -1}}})}},
                          Json{{"tenders", tooMany}}, Json{{"paid", "NaN"}}, Json{{"staff_tip", Json::array()}},
                          Json{{"tip_staff_id", "x"}}, Json{{"pay_status", 1}}}) {
    EXPECT_THROW(UnifiedOrder::fromServer(bad), FormatException) << bad.dump();
  }
}

// A sale paid at the cash price took its total less the cash discount: read back from the server
// (after a sign-out took the till's row) it counts what the till's own row counted.
TEST_F(UnifiedOrderTest, ServerSaleAtTheCashPriceCountsWhatItTook) {
  OrderTableData row;
  row.id = 1;
  row.clientOrderId = QStringLiteral("c-1");
  row.total = 4.35;
  row.paid = 4.18;
  row.paymentType = QStringLiteral("cash");
  const UnifiedOrder server = UnifiedOrder::fromServer(Json::parse(R"({"orderid":3,"client_order_id":"c-1","total":4.35,
      "payment_type":"cash","cash_discount":"0.17"})"));
  EXPECT_DOUBLE_EQ(server.paid, 4.18);
  const OrdersSummary there = OrdersSummary::of({server});
  const OrdersSummary here = OrdersSummary::of({UnifiedOrder::fromLocal(row)});
  EXPECT_DOUBLE_EQ(there.cash, here.cash);
  EXPECT_DOUBLE_EQ(there.cash, 4.18);
  EXPECT_THROW(UnifiedOrder::fromServer(Json{{"total", 1}, {"cash_discount", "NaN"}}), FormatException);
}

TEST_F(UnifiedOrderTest, PaymentBucketsAndVoidRules) {
  const struct {
    std::optional<QString> type;
    const char* bucket;
  } cases[] = {{QStringLiteral("Cash"), "cash"}, {QStringLiteral("cod"), "cash"},    {QStringLiteral("valor"), "card"},
               {QStringLiteral("CC"), "card"},   {QStringLiteral("stripe"), "card"}, {QStringLiteral("card"), "card"},
               {QStringLiteral("ebt"), "other"}, {QStringLiteral("open"), "other"},  {std::nullopt, "other"}};
  for (const auto& c : cases) {
    UnifiedOrder o;
    o.paymentType = c.type;
    EXPECT_EQ(o.paymentBucket(), QString::fromLatin1(c.bucket)) << c.type.value_or(QStringLiteral("none")).toStdString();
  }
  UnifiedOrder card;
  card.paymentType = QStringLiteral("valor");
  card.date = clock.now().addDays(-1);
  EXPECT_FALSE(card.canVoid());  // a card sale only on its day
  card.date = QDateTime(clock.now().date(), QTime(0, 0, 1));
  EXPECT_TRUE(card.canVoid());
  UnifiedOrder cash;
  cash.paymentType = QStringLiteral("cash");
  cash.date = clock.now().addDays(-1);
  EXPECT_TRUE(cash.canVoid());
  cash.posStatus = QStringLiteral("voided");
  EXPECT_FALSE(cash.canVoid());
}

TEST_F(UnifiedOrderTest, SummaryCountsEveryOrderAndSumsOnlyActiveOnes) {
  auto order = [](const char* status, double total, const char* type) {
    UnifiedOrder o;
    o.posStatus = QString::fromLatin1(status);
    o.total = total;
    o.paymentType = QString::fromLatin1(type);
    return o;
  };
  const OrdersSummary s =
      OrdersSummary::of({order("voided", 7, "cash"), order("refunded", 10, "valor"), order("active", 5, "cash")});
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.voided, 1);
  EXPECT_EQ(s.refunded, 1);
  EXPECT_DOUBLE_EQ(s.refundedTotal, 10);
  EXPECT_DOUBLE_EQ(s.netSales, 5);
  EXPECT_DOUBLE_EQ(s.cash, 5);
  EXPECT_DOUBLE_EQ(s.card, 0);
  // a refund counts what was paid: less for a partly paid sale, nothing for an open check
  UnifiedOrder partly = order("refunded", 10, "valor");
  partly.paid = 6;
  UnifiedOrder open = order("refunded", 4, "open");
  open.payStatus = QStringLiteral("open");
  EXPECT_DOUBLE_EQ(OrdersSummary::of({partly, open}).refundedTotal, 6);
  const OrdersSummary mixed = OrdersSummary::of({order("active", 2, "valor"), order("active", 3, "ebt")});
  EXPECT_DOUBLE_EQ(mixed.card, 2);
  EXPECT_DOUBLE_EQ(mixed.other, 3);
  EXPECT_DOUBLE_EQ(mixed.netSales, 5);
}

// ---------------------------------------------------------------------------------------
// Against the back-office fake, with the outbox sending the local sales.

class OrdersHistoryTest : public OrdersDbTest {
 protected:
  void SetUp() override {
    clock.setNowMs(localAt(2025, 3, 7, 14, 5, 9).toMSecsSinceEpoch());
    OrdersDbTest::SetUp();
    ASSERT_TRUE(server.isListening());
    pointAt(server.baseUrl());
    history = installOrderHistoryRoutes(server, desk);
    history->now = [this] { return clock.now(); };
  }
  void TearDown() override {
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    OrdersDbTest::TearDown();
  }

  // The program's endpoints under `base` (a closed port stands for a server that is down).
  void pointAt(const QString& base) {
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
  }
  RecordedOrder add(double total = 12.5, const QString& type = QStringLiteral("cash")) {
    OrderTableCompanion row = sale(QStringLiteral(R"({"total":%1})").arg(total), total);
    row.paymentType = std::optional<QString>(type);
    row.order = QStringLiteral(R"([{"id":1},{"id":2}])");
    return waitTask(OrderRecords(*db).insertOrder(row));
  }
  OrderTableData row(qint64 id) { return *waitTask(OrderRecords(*db).byId(id)); }
  OrderOutbox::FlushResult flush() { return waitTask(OrderOutbox(*db).flushDue()); }
  std::vector<UnifiedOrder> merged() { return waitTask(OrdersHistoryRepository(*db).fetchMerged()); }
  static const UnifiedOrder* byLocal(const std::vector<UnifiedOrder>& list, qint64 id) {
    for (const UnifiedOrder& o : list)
      if (o.localId == id) return &o;
    return nullptr;
  }
  const OrdersHistoryLoaded& loaded(const OrdersHistoryCubit& cubit) {
    const auto* l = std::get_if<OrdersHistoryLoaded>(&cubit.state());
    EXPECT_NE(l, nullptr);
    static const OrdersHistoryLoaded none;
    return l ? *l : none;
  }
  qsizetype posts(const char* path) const { return server.requestsTo(QString::fromLatin1(path)).size(); }

  FakeBackOffice server;
  OrderDesk desk{server};
  std::shared_ptr<FakeOrderHistory> history;
};

TEST_F(OrdersHistoryTest, MergeShowsEachSaleOnceNewestFirst) {
  const RecordedOrder sent = add(12.5);
  clock.advance(60000);
  ASSERT_EQ(flush().sent, 1);
  const RecordedOrder unsent = add(4);
  // an order from another till
  history->extra.push_back(Json{{"orderid", 9100}, {"invoice", ""}, {"client_order_id", "other-till"},
                                {"order_date", localAt(2025, 3, 7, 9).toString(Qt::ISODate).toStdString()},
                                {"total", "20.00"}, {"payment_type", "valor"}, {"pos_status", "voided"}});

  const std::vector<UnifiedOrder> list = merged();
  ASSERT_EQ(list.size(), 3u);
  const UnifiedOrder* both = byLocal(list, sent.id);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->source, QStringLiteral("both"));
  EXPECT_EQ(both->syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(both->serverOrderId, desk.find(*both->clientOrderId)->serverId);
  EXPECT_EQ(both->invoiceLabel, QStringLiteral("#") + QString::number(sent.invoiceNo));
  EXPECT_EQ(both->itemCount, 2);
  EXPECT_TRUE(both->canReprint());
  EXPECT_DOUBLE_EQ(both->total, 12.5);
  const UnifiedOrder* local = byLocal(list, unsent.id);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->source, QStringLiteral("local"));
  EXPECT_EQ(local->syncStatus, QStringLiteral("pending"));
  EXPECT_EQ(list[0].localId, unsent.id);  // newest first
  EXPECT_EQ(list[2].source, QStringLiteral("server"));
  EXPECT_EQ(list[2].invoiceLabel, QStringLiteral("#9100"));
  EXPECT_EQ(list[2].posStatus, QStringLiteral("voided"));
  EXPECT_EQ(server.requestsTo(QStringLiteral("orders")).first().json(), Json({{"limit", 200}}));
}

TEST_F(OrdersHistoryTest, MergedFieldsFollowTheirSide) {
  const RecordedOrder r = add(12.5);
  const QString client = *row(r.id).clientOrderId;
  waitTask(OrderRecords(*db).setOrderStatus(r.id, QStringLiteral("voided"), false));
  // the server copy: other totals, tax 0, "active", a reference
  history->extra.push_back(Json{{"orderid", 77}, {"client_order_id", client.toStdString()},
                                {"order_date", "2020-01-01T00:00:00"}, {"total", 13}, {"subtotal", "12.00"},
                                {"tax", 0}, {"payment_type", "cc"}, {"pos_status", "active"}, {"pos_status_ref", "R1"}});
  std::vector<UnifiedOrder> list = merged();
  ASSERT_EQ(list.size(), 1u);
  UnifiedOrder m = list[0];
  EXPECT_EQ(m.serverOrderId, 77);
  EXPECT_DOUBLE_EQ(m.total, 13);
  EXPECT_DOUBLE_EQ(m.subtotal, 12);
  EXPECT_DOUBLE_EQ(m.tax, row(r.id).tax);
  EXPECT_DOUBLE_EQ(m.paid, 12.5);
  EXPECT_EQ(m.paymentType, QStringLiteral("cash"));
  EXPECT_EQ(m.posStatus, QStringLiteral("voided"));  // a local void outlives the server's "active"
  EXPECT_EQ(m.date, row(r.id).createdAt);
  EXPECT_EQ(m.posStatusRef, QStringLiteral("R1"));

  waitTask(OrderRecords(*db).setOrderStatus(r.id, QStringLiteral("active"), false));
  history->extra[0]["pos_status"] = "refunded";
  list = merged();
  EXPECT_EQ(list[0].posStatus, QStringLiteral("refunded"));  // the server's refund wins over "active"
}

TEST_F(OrdersHistoryTest, FailedOrUnreadableServerListShowsLocalOrdersOnly) {
  const RecordedOrder r = add();
  ASSERT_EQ(flush().sent, 1);
  const std::vector<Reply> replies{
      Reply::json({{"orders", history->list(desk)}, {"message", "Server Error"}}, 500),  // listed, but an error page
      Reply::text(QStringLiteral("<html>oops</html>")),
      Reply::json({{"orders", "none"}}),
      Reply::json({{"orders", Json::array({Json{{"orderid", "x"}}})}}),
  };
  for (const Reply& reply : replies) {
    server.script(QStringLiteral("orders"), reply);
    const std::vector<UnifiedOrder> list = merged();
    ASSERT_EQ(list.size(), 1u) << reply.body.toStdString();
    EXPECT_EQ(list[0].source, QStringLiteral("local"));
    EXPECT_EQ(list[0].localId, r.id);
  }
  server.script(QStringLiteral("orders"), replies[0]);
  EXPECT_THROW(waitTask(OrdersHistoryRepository(*db).fetchServerOrders()), std::exception);
}

TEST_F(OrdersHistoryTest, FiltersAndSummaryFollowPresetStatusAndRange) {
  struct Sale {
    QDateTime when;
    double total;
    const char* type;
    const char* status;
  };
  const Sale sales[] = {
      {localAt(2025, 3, 7, 9), 5, "cash", "active"},            // today
      {localAt(2025, 3, 3, 23, 59, 30), 10, "valor", "refunded"},  // in the custom range's last second
      {localAt(2025, 3, 4, 0, 0, 0), 7, "cash", "voided"},       // just after it
      {localAt(2025, 3, 1, 0, 0, 0), 3, "ebt", "active"},        // first of the month
      {localAt(2025, 2, 27, 10), 4, "cash", "active"},          // last month
  };
  for (const Sale& s : sales) {
    OrderTableCompanion c = sale(QStringLiteral("{}"), s.total);
    c.createdAt = s.when;
    c.paymentType = std::optional<QString>(QString::fromLatin1(s.type));
    c.orderStatus = QString::fromLatin1(s.status);
    c.syncStatus = OrderSync::synced;
    waitTask(OrderRecords(*db).insertOrder(c));
  }
  server.route(QStringLiteral("orders"), Reply::json({{"orders", Json::array()}}));
  OrdersHistoryCubit cubit(*db, OrdersHistoryFilter{DatePreset::custom, DateRange{localAt(2025, 3, 1, 0), localAt(2025, 3, 3, 8)}});
  EXPECT_TRUE(std::holds_alternative<OrdersHistoryLoading>(cubit.state()));
  waitTask(cubit.load());
  const auto totals = [&] {
    std::vector<double> out;
    for (const UnifiedOrder& o : loaded(cubit).orders) out.push_back(o.total);
    return out;
  };
  EXPECT_EQ(totals(), (std::vector<double>{10, 3}));
  EXPECT_EQ(loaded(cubit).range->end, localAt(2025, 3, 4, 0));

  cubit.setPreset(DatePreset::today);
  EXPECT_EQ(totals(), (std::vector<double>{5}));
  EXPECT_EQ(loaded(cubit).range, (DateRange{localAt(2025, 3, 7, 0), clock.now()}));
  cubit.setPreset(DatePreset::week);  // a rolling 7 x 24 hours
  EXPECT_EQ(totals(), (std::vector<double>{5, 7, 10, 3}));
  cubit.setPreset(DatePreset::month);
  EXPECT_EQ(totals(), (std::vector<double>{5, 7, 10, 3}));
  cubit.setPreset(DatePreset::all);
  EXPECT_EQ(totals().size(), 5u);
  const OrdersSummary all = loaded(cubit).summary;
  EXPECT_EQ(all.count, 5);
  EXPECT_DOUBLE_EQ(all.netSales, 12);
  EXPECT_DOUBLE_EQ(all.cash, 9);
  EXPECT_DOUBLE_EQ(all.other, 3);
  EXPECT_EQ(all.voided, 1);
  EXPECT_EQ(all.refunded, 1);
  EXPECT_DOUBLE_EQ(all.refundedTotal, 10);

  cubit.setStatus(QStringLiteral("voided"));
  EXPECT_EQ(totals(), (std::vector<double>{7}));
  cubit.setStatus(QStringLiteral("all"));
  cubit.setPreset(DatePreset::custom);  // the stored range comes back
  EXPECT_EQ(totals(), (std::vector<double>{10, 3}));
  cubit.setCustomRange(DateRange{localAt(2025, 3, 4, 0), localAt(2025, 3, 4, 0)});
  EXPECT_EQ(totals(), (std::vector<double>{7}));
  EXPECT_EQ(cubit.preset(), DatePreset::custom);
}

// Sales from other tills, at instants given in UTC with milliseconds; each day's custom range
// holds the sales of that local day and no other: its last second whole, and where clocks go back
// at midnight (Santiago, 5 April 2025: 23:00 to 24:00 twice) both passes of the repeated hour.
TEST_F(OrdersHistoryTest, EachDaysCustomRangeHoldsEverySaleOfThatDayOnce) {

  const struct {
    const char* zone;
    const char* utc;  // the sale's instant
    QDate day;        // its local day
  } cases[] = {
      {"America/Santiago", "2025-04-06T02:30:00.000Z", QDate(2025, 4, 5)},  // 23:30, first pass
      {"America/Santiago", "2025-04-06T03:30:00.000Z", QDate(2025, 4, 5)},  // 23:30, second pass
      {"America/Santiago", "2025-04-06T03:59:59.500Z", QDate(2025, 4, 5)},  // the day's last second
      {"America/Santiago", "2025-04-06T04:00:00.000Z", QDate(2025, 4, 6)},
      {"America/Santiago", "2025-09-07T03:59:59.500Z", QDate(2025, 9, 6)},  // 7 September starts at 01:00
      {"America/Santiago", "2025-09-07T04:00:00.000Z", QDate(2025, 9, 7)},
      {"America/New_York", "2025-03-04T04:59:59.500Z", QDate(2025, 3, 3)},  // 23:59:59.5
      {"America/New_York", "2025-03-04T05:00:00.000Z", QDate(2025, 3, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
    ZoneScope zone(c.zone);
    history->extra.clear();
    history->extra.push_back(Json{{"orderid", 9100}, {"invoice", ""}, {"client_order_id", "other-till"},
                                  {"order_date", c.utc}, {"total", "20.00"}, {"payment_type", "cash"},
                                  {"pos_status", "active"}});
    OrdersHistoryCubit cubit(*db, std::nullopt);
    waitTask(cubit.load());
    ASSERT_EQ(loaded(cubit).orders.size(), 1u);
    int days = 0;
    for (const QDate& day : {c.day.addDays(-1), c.day, c.day.addDays(1)}) {
      // the range as the date picker gives it: the start of its first and of its last day
      cubit.setCustomRange(DateRange{LocalDay::start(day), LocalDay::start(day)});
      EXPECT_EQ(loaded(cubit).range, (DateRange{LocalDay::start(day), LocalDay::end(day)}));
      const bool holds = loaded(cubit).orders.size() == 1;
      EXPECT_EQ(holds, day == c.day) << day.toString(Qt::ISODate).toStdString();
      days += holds ? 1 : 0;
    }
    EXPECT_EQ(days, 1);
  }
}

TEST_F(OrdersHistoryTest, VoidAndRefundOfADeliveredSaleGoToTheServerFirst) {
  const RecordedOrder r = add(8, QStringLiteral("valor"));
  ASSERT_EQ(flush().sent, 1);
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder order = loaded(cubit).orders.at(0);
  ASSERT_TRUE(order.serverOrderId);

  // refused: the server's message, nothing changes
  server.script(QStringLiteral("order/void"), Reply::json({{"success", 0}, {"message", "Batch already settled"}}));
  EXPECT_EQ(waitTask(cubit.voidOrder(order)), QStringLiteral("Batch already settled"));
  EXPECT_EQ(row(r.id).orderStatus, QStringLiteral("active"));
  server.script(QStringLiteral("order/void"), Reply::json({{"success", false}}));
  EXPECT_EQ(waitTask(cubit.voidOrder(order)), QStringLiteral("Server voided failed"));
  // (a 5xx or an error page is no refusal: FirstUndoAnswerTest)
  server.script(QStringLiteral("order/void"), Reply::json({{"success", 0}, {"message", "Maintenance"}}, 422));
  EXPECT_EQ(waitTask(cubit.voidOrder(order)), QStringLiteral("Maintenance"));
  EXPECT_EQ(row(r.id).orderStatus, QStringLiteral("active"));
  EXPECT_EQ(history->statusOf(*order.serverOrderId), QStringLiteral("active"));

  server.clearLog();
  EXPECT_EQ(waitTask(cubit.voidOrder(order)), std::nullopt);
  ASSERT_EQ(posts("order/void"), 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/void")).first().json(),
            Json({{"order_id", *order.serverOrderId}, {"client_order_id", order.clientOrderId->toStdString()}}));
  EXPECT_EQ(row(r.id).orderStatus, QStringLiteral("voided"));
  EXPECT_EQ(row(r.id).syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(history->statusOf(*order.serverOrderId), QStringLiteral("voided"));
  EXPECT_EQ(loaded(cubit).orders.at(0).posStatus, QStringLiteral("voided"));  // reloaded

  // a refund of an order the till only knows from the server
  history->extra.push_back(Json{{"orderid", 9200}, {"order_date", "2025-03-07T13:00:00"}, {"total", 6}});
  waitTask(cubit.load());
  const UnifiedOrder remote = loaded(cubit).orders.at(1);
  ASSERT_EQ(remote.serverOrderId, 9200);
  EXPECT_EQ(waitTask(cubit.refundOrder(remote)), std::nullopt);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/refund")).last().json(), Json({{"order_id", 9200}}));
  EXPECT_EQ(history->statusOf(9200), QStringLiteral("refunded"));
}

TEST_F(OrdersHistoryTest, VoidOfAnUnsentSaleWithdrawsItFromTheOutbox) {
  server.route(QStringLiteral("orders"), Reply::json({{"orders", Json::array()}}));
  const RecordedOrder pending = add(3);
  const RecordedOrder failing = add(4);
  waitTask(OrderRecords(*db).setSyncStatus(failing.id, OrderSync::failed));
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const std::vector<UnifiedOrder> orders = loaded(cubit).orders;  // each void reloads the state
  ASSERT_EQ(orders.size(), 2u);
  for (const UnifiedOrder& o : orders) EXPECT_EQ(waitTask(cubit.voidOrder(o)), std::nullopt);
  for (qint64 id : {pending.id, failing.id}) {
    EXPECT_EQ(row(id).orderStatus, QStringLiteral("voided"));
    EXPECT_EQ(row(id).syncStatus, QStringLiteral("synced"));
  }
  clock.advance(60000);
  flush();
  EXPECT_EQ(posts("checkout"), 0);
  EXPECT_EQ(posts("order/void"), 0);
}

TEST_F(OrdersHistoryTest, VoidOfASaleInFlightWaitsForItsSend) {
  server.route(QStringLiteral("orders"), Reply::json({{"orders", Json::array()}}));
  const RecordedOrder r = add(9);
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder order = loaded(cubit).orders.at(0);

  // delivered while the void waits: the void then goes to the server
  server.hold(QStringLiteral("checkout"));
  OrderOutbox outbox(*db);  // lives as long as its run
  auto sending = start(outbox.flushDue());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
  EXPECT_EQ(row(r.id).syncStatus, QStringLiteral("syncing"));
  auto voiding = start(cubit.voidOrder(order));
  QTest::qWait(50);
  EXPECT_FALSE(voiding->has_value());
  EXPECT_EQ(row(r.id).orderStatus, QStringLiteral("active"));
  server.release(QStringLiteral("checkout"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return voiding->has_value() && sending->has_value(); }, 10000));
  EXPECT_EQ(**voiding, std::nullopt);
  const OrderTableData after = row(r.id);
  EXPECT_EQ(after.orderStatus, QStringLiteral("voided"));
  ASSERT_TRUE(after.serverOrderId);
  EXPECT_EQ(history->statusOf(*after.serverOrderId), QStringLiteral("voided"));
  ASSERT_EQ(posts("order/void"), 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/void")).first().json()["order_id"], *after.serverOrderId);
}

// The server answered the post with an error: it read the sale and may hold it, so the void is
// kept and follows the sale once the server takes it.
TEST_F(OrdersHistoryTest, VoidOfASaleWhoseSendGotAnErrorFollowsItToTheServer) {
  server.route(QStringLiteral("orders"), Reply::json({{"orders", Json::array()}}));
  const RecordedOrder r = add(9);
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder order = loaded(cubit).orders.at(0);
  server.hold(QStringLiteral("checkout"));
  server.script(QStringLiteral("checkout"), Reply::json({{"message", "Server Error"}}, 500));
  OrderOutbox outbox(*db);  // lives as long as its run
  auto sending = start(outbox.flushDue());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
  auto voiding = start(cubit.voidOrder(order));
  server.release(QStringLiteral("checkout"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return voiding->has_value() && sending->has_value(); }, 10000));
  EXPECT_EQ(**voiding, std::nullopt);
  EXPECT_EQ(row(r.id).orderStatus, QStringLiteral("voided"));
  EXPECT_EQ(row(r.id).syncStatus, QStringLiteral("failed"));
  EXPECT_EQ(posts("order/void"), 0);
  clock.advance(60000);
  flush();
  EXPECT_EQ(posts("checkout"), 2);
  EXPECT_EQ(desk.stored(), 1);
  const OrderTableData after = row(r.id);
  ASSERT_TRUE(after.serverOrderId);
  EXPECT_EQ(after.syncStatus, QStringLiteral("synced"));
  ASSERT_EQ(posts("order/void"), 1);
  EXPECT_EQ(history->statusOf(*after.serverOrderId), QStringLiteral("voided"));
  clock.advance(60000);
  flush();
  EXPECT_EQ(posts("checkout"), 2);
  EXPECT_EQ(posts("order/void"), 1);
}

// A void in Orders of a card sale whose post failed while the back office hung. A post that may
// have reached the server (its answer lost) keeps its void: once the server is well the sale is
// sent again, taken once by its client id, and the void follows with the server's id. A post that
// never left the till (the connection refused) is withdrawn: nothing is sent.
struct UndeliveredVoidCase {
  const char* name;
  bool stored;  // the server took the post and its answer was lost; else it refused the connection
  friend void PrintTo(const UndeliveredVoidCase& c, std::ostream* os) { *os << c.name; }
};

class UndeliveredVoidTest : public OrdersHistoryTest, public ::testing::WithParamInterface<UndeliveredVoidCase> {};

TEST_P(UndeliveredVoidTest, AVoidReachesTheServerOnceWhenTheSaleMayBeThere) {
  const bool stored = GetParam().stored;
  const RecordedOrder r = add(8, QStringLiteral("valor"));
  if (stored) {
    server.setFaults(FakeBackOffice::Faults{.lostAfterStore = 1, .paths = {QStringLiteral("checkout"), QStringLiteral("orders")}});
  } else {
    pointAt(closedBackOfficeBase());
  }
  EXPECT_TRUE(flush().stopped);
  ASSERT_EQ(row(r.id).syncStatus, OrderSync::failed);
  ASSERT_EQ(desk.stored(), stored ? 1 : 0);

  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder* order = byLocal(loaded(cubit).orders, r.id);
  ASSERT_NE(order, nullptr);
  ASSERT_FALSE(order->serverOrderId);
  EXPECT_EQ(waitTask(cubit.voidOrder(*order)), std::nullopt);
  EXPECT_EQ(row(r.id).orderStatus, QStringLiteral("voided"));
  EXPECT_EQ(posts("order/void"), 0);

  server.clearFaults();
  pointAt(server.baseUrl());
  for (int run = 0; run < 2; ++run) {
    clock.advance(OrderOutbox::kRetryGapMs + 1000);
    EXPECT_FALSE(flush().stopped);
  }
  const OrderTableData after = row(r.id);
  EXPECT_EQ(after.orderStatus, QStringLiteral("voided"));
  EXPECT_EQ(after.syncStatus, OrderSync::synced);
  EXPECT_EQ(desk.stored(), stored ? 1 : 0);
  if (stored) {
    ASSERT_TRUE(after.serverOrderId);
    EXPECT_EQ(desk.find(*after.clientOrderId)->serverId, *after.serverOrderId);
    ASSERT_EQ(posts("order/void"), 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("order/void")).first().json()["order_id"], *after.serverOrderId);
    EXPECT_EQ(history->statusOf(*after.serverOrderId), QStringLiteral("voided"));
  } else {
    EXPECT_EQ(posts("checkout"), 0);
    EXPECT_EQ(posts("order/void"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UndeliveredVoidTest,
                         ::testing::Values(UndeliveredVoidCase{"PostStoredAnswerLost", true},
                                           UndeliveredVoidCase{"ConnectionRefused", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A void or refund in Orders of a delivered cash sale with a $3 tip whose answer never came. Taken
// by the server and its answer lost, it may be done: the till keeps it on its row, owed to the
// server, and the outbox asks again until the server's word, which the row, the history and the
// tips follow. Never sent (the connection refused), nothing is kept and the cashier may retry.
struct LostUndoCase {
  const char* name;
  bool refund;
  bool stored;  // the server took the request and the answer was lost; else the connection was refused
  bool copyBeforeDelivery = false;  // the history read the sale before it reached the server
  friend void PrintTo(const LostUndoCase& c, std::ostream* os) { *os << c.name; }
};

// A delivered cash sale with a $3 tip, and the tips report that counts it.
class TippedSaleTest : public OrdersHistoryTest {
 protected:
  // A delivered cash sale with a $3 tip for staff 7.
  RecordedOrder tippedSale(bool deliver = true) {
    OrderTableCompanion row = sale(QStringLiteral(R"({"total":15.5})"), 15.5);
    row.order = QStringLiteral(R"([{"id":1}])");
    row.tipAmount = 3.0;
    row.tipMethod = QStringLiteral("custom");
    row.tipStaffId = std::optional<qint64>(7);
    row.tipStaffName = std::optional<QString>(QStringLiteral("Maria Lopez"));
    const RecordedOrder r = waitTask(OrderRecords(*db).insertOrder(row));
    if (deliver) EXPECT_EQ(flush().sent, 1);
    return r;
  }
  // The day's tips as the tips report counts them.
  double tipsToday() {
    const auto today = TipReportRepository::periodOf(TipReportRepository::Range::today, clock.now());
    double total = 0;
    for (const TipReportRow& r : waitTask(TipReportRepository(*db).byStaff(today.start, today.end))) total += r.totalTips();
    return total;
  }
};

class LostUndoTest : public TippedSaleTest, public ::testing::WithParamInterface<LostUndoCase> {};

TEST_P(LostUndoTest, AnUndoWithoutAnAnswerIsKeptUntilTheServersWord) {
  const LostUndoCase& c = GetParam();
  const QString status = QString::fromLatin1(c.refund ? "refunded" : "voided");
  const char* path = c.refund ? "order/refund" : "order/void";
  const RecordedOrder r = tippedSale(!c.copyBeforeDelivery);
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder order = *byLocal(loaded(cubit).orders, r.id);
  if (c.copyBeforeDelivery) {
    ASSERT_FALSE(order.serverOrderId);
    ASSERT_EQ(flush().sent, 1);
  }
  const qint64 serverId = *row(r.id).serverOrderId;
  if (!c.copyBeforeDelivery) ASSERT_EQ(order.serverOrderId, serverId);
  ASSERT_DOUBLE_EQ(tipsToday(), 3.0);
  const auto undo = [&] { return waitTask(c.refund ? cubit.refundOrder(order) : cubit.voidOrder(order)); };
  if (c.stored) server.loseAnswerOfNext(QString::fromLatin1(path));
  else pointAt(closedBackOfficeBase());

  const std::optional<QString> said = undo();
  if (!c.stored) {
    // a plain failure: the sale stays as it was, and the cashier may try again
    EXPECT_EQ(said, QStringLiteral("Exception: No Internet connection."));
    EXPECT_EQ(row(r.id).orderStatus, QStringLiteral("active"));
    EXPECT_EQ(row(r.id).syncStatus, OrderSync::synced);
    EXPECT_DOUBLE_EQ(tipsToday(), 3.0);
    pointAt(server.baseUrl());
    EXPECT_EQ(undo(), std::nullopt);
    EXPECT_EQ(posts(path), 1);
    EXPECT_EQ(history->statusOf(serverId), status);
    EXPECT_EQ(row(r.id).orderStatus, status);
    EXPECT_DOUBLE_EQ(tipsToday(), 0.0);
    return;
  }
  // told plainly, and kept at the till: the row owes the undo to the server
  EXPECT_EQ(said, QStringLiteral("The server did not answer. The ") + QString::fromLatin1(c.refund ? "refund" : "void") +
                      QStringLiteral(" is kept and will be confirmed with the server."));
  EXPECT_EQ(posts(path), 1);
  EXPECT_EQ(history->statusOf(serverId), status);
  EXPECT_EQ(row(r.id).orderStatus, status);
  EXPECT_EQ(row(r.id).syncStatus, OrderSync::pending);
  EXPECT_DOUBLE_EQ(tipsToday(), 0.0);
  // the history shows it undone and not yet confirmed, whatever the server's list says
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit.serverReads() >= 2; }, 10000));
  const UnifiedOrder* shown = byLocal(loaded(cubit).orders, r.id);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->posStatus, status);
  EXPECT_EQ(shown->syncStatus, OrderSync::pending);
  EXPECT_EQ(c.refund ? loaded(cubit).summary.refunded : loaded(cubit).summary.voided, 1);
  EXPECT_DOUBLE_EQ(loaded(cubit).summary.netSales, 0.0);
  // asked again from the copy the cashier had, either undo: refused at the till with its status,
  // nothing more reaches the server
  const QString already = QStringLiteral("This order is already ") + status + QStringLiteral(".");
  EXPECT_EQ(undo(), already);
  EXPECT_EQ(waitTask(c.refund ? cubit.voidOrder(order) : cubit.refundOrder(order)), already);
  EXPECT_EQ(posts("order/void") + posts("order/refund"), 1);
  EXPECT_EQ(row(r.id).orderStatus, status);

  // the outbox asks the server again; its "already" is the server's word
  clock.advance(OrderOutbox::kRetryGapMs);
  EXPECT_FALSE(flush().stopped);
  EXPECT_EQ(posts(path), 2);
  EXPECT_EQ(row(r.id).orderStatus, status);
  EXPECT_EQ(row(r.id).syncStatus, OrderSync::synced) << row(r.id).lastError.value_or(QString()).toStdString();
  EXPECT_EQ(history->statusOf(serverId), status);
  clock.advance(OrderOutbox::kRetryGapMs);
  flush();
  EXPECT_EQ(posts(path), 2);
  EXPECT_EQ(posts(c.refund ? "order/void" : "order/refund"), 0);
  waitTask(cubit.load());
  EXPECT_EQ(byLocal(loaded(cubit).orders, r.id)->posStatus, status);
  EXPECT_DOUBLE_EQ(tipsToday(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostUndoTest,
                         ::testing::Values(LostUndoCase{"VoidAnswerLost", false, true},
                                           LostUndoCase{"RefundAnswerLost", true, true},
                                           LostUndoCase{"VoidNotSent", false, false},
                                           LostUndoCase{"RefundNotSent", true, false},
                                           LostUndoCase{"VoidOfACopyReadBeforeDelivery", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other undo of a sale the server holds undone (voided at the back office, or by a void whose
// answer this till lost before) is refused as such, not reported done, and the row takes the
// server's status.
class UndoneAtTheServerTest : public LostUndoTest {};

TEST_P(UndoneAtTheServerTest, TheOtherUndoIsRefusedAsSuchAndTheRowFollows) {
  const LostUndoCase& c = GetParam();
  // the server holds the sale under the other undo
  const QString held = QString::fromLatin1(c.refund ? "voided" : "refunded");
  const RecordedOrder r = tippedSale();
  const qint64 serverId = *row(r.id).serverOrderId;
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder order = *byLocal(loaded(cubit).orders, r.id);
  history->statusById.insert(serverId, held);
  const std::optional<QString> said = waitTask(c.refund ? cubit.refundOrder(order) : cubit.voidOrder(order));
  EXPECT_EQ(said, QStringLiteral("This sale is already ") + held + QStringLiteral(" on the server."));
  EXPECT_EQ(history->statusOf(serverId), held);
  EXPECT_EQ(row(r.id).orderStatus, held);
  EXPECT_EQ(row(r.id).syncStatus, OrderSync::synced);
  EXPECT_EQ(byLocal(loaded(cubit).orders, r.id)->posStatus, held);
  EXPECT_DOUBLE_EQ(tipsToday(), 0.0);
  clock.advance(OrderOutbox::kRetryGapMs);
  flush();
  EXPECT_EQ(posts("order/void") + posts("order/refund"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoneAtTheServerTest,
                         ::testing::Values(LostUndoCase{"RefundOfAVoidedSale", true, true},
                                           LostUndoCase{"VoidOfARefundedSale", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program stops while a void or refund of a delivered $3-tipped sale is on its way: the
// undo is already in the database, owed to the server, and the next run settles it by the
// server's word: taken (the server answers the resend "already done"), or refused with the sale
// active there, which puts the row back as it was.
struct KilledUndoCase {
  const char* name;
  bool refund;
  bool refused;  // the server refuses the undo, and the sale stays active there
  friend void PrintTo(const KilledUndoCase& c, std::ostream* os) { *os << c.name; }
};

class KilledUndoTest : public TippedSaleTest, public ::testing::WithParamInterface<KilledUndoCase> {
 protected:
  // The database file as a stop leaves it: a snapshot taken now, opened later as the next run.
  void snapshot() {
    const QString path = dir.filePath(QStringLiteral("killed.sqlite"));
    waitTask(db->connection()->run<void>([path](tables::Session& s) {
      s.execute(QStringLiteral("VACUUM INTO '%1'").arg(QString(path).replace(QLatin1Char('\''), QStringLiteral("''"))));
    }));
  }
  void restartFromSnapshot() {
    close();
    const QString live = dir.filePath(QStringLiteral("orders.sqlite"));
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(live + QString::fromLatin1(suffix));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("killed.sqlite")), live));
    open();
  }
};

TEST_P(KilledUndoTest, AnUndoOnItsWayWhenTheProgramStopsIsSettledAtTheNextRun) {
  const KilledUndoCase c = GetParam();
  const QString status = QString::fromLatin1(c.refund ? "refunded" : "voided");
  const QString path = QString::fromLatin1(c.refund ? "order/refund" : "order/void");
  const Reply refusal = Reply::json({{"success", 0}, {"message", "This order can no longer be voided."}}, 422);
  const RecordedOrder r = tippedSale();
  const qint64 serverId = *row(r.id).serverOrderId;
  QString expectedNote;
  {
    OrdersHistoryCubit cubit(*db, std::nullopt);
    waitTask(cubit.load());
    const UnifiedOrder order = *byLocal(loaded(cubit).orders, r.id);
    server.hold(path);
    if (c.refused) server.script(path, refusal);
    auto undoing = start(c.refund ? cubit.refundOrder(order) : cubit.voidOrder(order));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(path) == 1; }, 10000));
    snapshot();  // the program stops here: the request went, its answer never reaches the till
    server.release(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return undoing->has_value(); }, 10000));
  }
  restartFromSnapshot();
  // the next run finds the undo in the book, owed to the server
  EXPECT_EQ(row(r.id).orderStatus, status);
  EXPECT_EQ(row(r.id).syncStatus, OrderSync::pending);
  EXPECT_DOUBLE_EQ(tipsToday(), 0.0);

  if (c.refused) server.script(path, refusal);
  clock.advance(OrderOutbox::kRetryGapMs);
  EXPECT_FALSE(flush().stopped);
  EXPECT_EQ(posts(qPrintable(path)), 2);
  const QString held = history->statusOf(serverId);
  EXPECT_EQ(held, c.refused ? QStringLiteral("active") : status);
  // the till holds what the server holds, and so do the tips report and the history
  EXPECT_EQ(row(r.id).orderStatus, held);
  EXPECT_EQ(row(r.id).syncStatus, OrderSync::synced);
  EXPECT_DOUBLE_EQ(tipsToday(), c.refused ? 3.0 : 0.0);
  OrdersHistoryCubit after(*db, std::nullopt);
  waitTask(after.load());
  const UnifiedOrder shown = *byLocal(loaded(after).orders, r.id);
  EXPECT_EQ(shown.posStatus, held);
  EXPECT_DOUBLE_EQ(loaded(after).summary.netSales, c.refused ? 15.5 : 0.0);
  if (c.refused) {
    EXPECT_EQ(shown.undoRefusal, QString::fromLatin1(c.refund ? "Refund" : "Void") +
                                     QStringLiteral(" refused by the server: This order can no longer be voided."));
  } else {
    EXPECT_EQ(shown.undoRefusal, std::nullopt);
  }
  clock.advance(OrderOutbox::kRetryGapMs);
  flush();
  EXPECT_EQ(posts("order/void") + posts("order/refund"), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledUndoTest,
                         ::testing::Values(KilledUndoCase{"VoidTaken", false, false},
                                           KilledUndoCase{"RefundTaken", true, false},
                                           KilledUndoCase{"VoidRefused", false, true},
                                           KilledUndoCase{"RefundRefused", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A kept void or refund (its first request got no answer and the server never took it) that the
// server refuses when the outbox sends it again, the sale active there: the row goes back to
// active and paid, the re-sending stops, and the history says why. While the server's list cannot
// be read the refusal settles nothing: the undo stays kept and goes again.
struct RefusedResendCase {
  const char* name;
  bool refund;
  bool listDownFirst;  // the server's list fails when the first refusal comes
  friend void PrintTo(const RefusedResendCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedResendTest : public TippedSaleTest, public ::testing::WithParamInterface<RefusedResendCase> {};

TEST_P(RefusedResendTest, AKeptUndoTheServerRefusesPutsTheSaleBack) {
  const RefusedResendCase& c = GetParam();
  const QString status = QString::fromLatin1(c.refund ? "refunded" : "voided");
  const QString path = QString::fromLatin1(c.refund ? "order/refund" : "order/void");
  const QString word = QString::fromLatin1(c.refund ? "Refund" : "Void");
  const Reply refusal = Reply::json({{"success", 0}, {"message", "This order can no longer be voided."}}, 422);
  const RecordedOrder r = tippedSale();
  const qint64 serverId = *row(r.id).serverOrderId;
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder order = *byLocal(loaded(cubit).orders, r.id);

  // the first request's connection closes before the server reads it: kept, the sale active there
  server.script(path, Reply::dropped());
  const int reads = cubit.serverReads();
  EXPECT_EQ(waitTask(c.refund ? cubit.refundOrder(order) : cubit.voidOrder(order)),
            OrdersHistoryRepository::keptText(status));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit.serverReads() > reads; }, 10000));  // the list read after it
  EXPECT_EQ(history->statusOf(serverId), QStringLiteral("active"));
  EXPECT_EQ(row(r.id).orderStatus, status);
  EXPECT_DOUBLE_EQ(tipsToday(), 0.0);

  int sent = 1;
  if (c.listDownFirst) {
    server.script(path, refusal);
    server.script(QStringLiteral("orders"), Reply::json({{"message", "Service unavailable"}}, 503));
    clock.advance(OrderOutbox::kRetryGapMs);
    EXPECT_FALSE(flush().stopped);
    EXPECT_EQ(posts(qPrintable(path)), ++sent);
    EXPECT_EQ(row(r.id).orderStatus, status);
    EXPECT_EQ(row(r.id).syncStatus, OrderSync::failed);
  }
  server.script(path, refusal);
  clock.advance(OrderOutbox::kRetryGapMs);
  EXPECT_FALSE(flush().stopped);
  EXPECT_EQ(posts(qPrintable(path)), ++sent);
  EXPECT_EQ(history->statusOf(serverId), QStringLiteral("active"));
  const OrderTableData back = row(r.id);
  EXPECT_EQ(back.orderStatus, QStringLiteral("active"));
  EXPECT_EQ(back.payStatus, QStringLiteral("paid"));
  EXPECT_EQ(back.syncStatus, OrderSync::synced);
  EXPECT_EQ(back.serverOrderId, serverId);
  EXPECT_DOUBLE_EQ(tipsToday(), 3.0);
  waitTask(cubit.load());
  const UnifiedOrder shown = *byLocal(loaded(cubit).orders, r.id);
  EXPECT_EQ(shown.posStatus, QStringLiteral("active"));
  EXPECT_TRUE(shown.canUndo());
  EXPECT_EQ(shown.undoRefusal, word + QStringLiteral(" refused by the server: This order can no longer be voided."));
  EXPECT_DOUBLE_EQ(loaded(cubit).summary.netSales, 15.5);

  // nothing goes again
  for (int run = 0; run < 2; ++run) {
    clock.advance(OrderOutbox::kRetryGapMs + 1000);
    flush();
  }
  EXPECT_EQ(posts("order/void") + posts("order/refund"), sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedResendTest,
                         ::testing::Values(RefusedResendCase{"Void", false, false},
                                           RefusedResendCase{"Refund", true, false},
                                           RefusedResendCase{"VoidWhileTheListIsDown", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first void or refund request of a delivered sale answered by anything but the route's own
// word: a 5xx (with the server's message or a proxy's page) or an error page. The request may
// have arrived: the undo is kept and owed, the cashier is told so, and the outbox sends it again
// with its key until the server's word. Only the route's own refusal puts the sale back.
struct FirstUndoAnswerCase {
  const char* name;
  bool refund;
  int status;
  bool page;  // an HTML page; else the JSON object {"success": 0, "message": ...}
  bool kept;  // else the route refused it: the sale back as it was
  friend void PrintTo(const FirstUndoAnswerCase& c, std::ostream* os) { *os << c.name; }
};

class FirstUndoAnswerTest : public TippedSaleTest, public ::testing::WithParamInterface<FirstUndoAnswerCase> {};

TEST_P(FirstUndoAnswerTest, OnlyTheRoutesOwnRefusalPutsTheSaleBack) {
  const FirstUndoAnswerCase& c = GetParam();
  const QString status = QString::fromLatin1(c.refund ? "refunded" : "voided");
  const QString path = QString::fromLatin1(c.refund ? "order/refund" : "order/void");
  const QString reason = QStringLiteral("This order can no longer be voided.");
  const RecordedOrder r = tippedSale();
  const qint64 serverId = *row(r.id).serverOrderId;
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder order = *byLocal(loaded(cubit).orders, r.id);
  server.script(path, c.page ? Reply::text(QStringLiteral("<html><body>Bad gateway</body></html>"), c.status)
                             : Reply::json({{"success", 0}, {"message", reason.toStdString()}}, c.status));
  const std::optional<QString> said = waitTask(c.refund ? cubit.refundOrder(order) : cubit.voidOrder(order));
  EXPECT_EQ(posts(qPrintable(path)), 1);
  EXPECT_EQ(history->statusOf(serverId).toStdString(), "active");
  if (!c.kept) {
    EXPECT_EQ(said.value_or(QStringLiteral("<none>")).toStdString(), reason.toStdString());
    EXPECT_EQ(row(r.id).orderStatus.toStdString(), "active");
    EXPECT_EQ(row(r.id).syncStatus.toStdString(), "synced");
    EXPECT_DOUBLE_EQ(tipsToday(), 3.0);
    clock.advance(OrderOutbox::kRetryGapMs + 1000);
    flush();
    EXPECT_EQ(posts(qPrintable(path)), 1);
    return;
  }
  EXPECT_EQ(said.value_or(QStringLiteral("<none>")).toStdString(), OrdersHistoryRepository::keptText(status, true).toStdString());
  EXPECT_EQ(row(r.id).orderStatus.toStdString(), status.toStdString());
  EXPECT_NE(row(r.id).syncStatus.toStdString(), "synced");
  EXPECT_DOUBLE_EQ(tipsToday(), 0.0);
  // asked again from the copy the cashier had: the till says it is done, nothing more goes
  EXPECT_EQ(waitTask(c.refund ? cubit.refundOrder(order) : cubit.voidOrder(order)).value_or(QStringLiteral("<none>")).toStdString(),
            "This order is already " + status.toStdString() + ".");
  EXPECT_EQ(posts(qPrintable(path)), 1);

  // the outbox sends it again with its key, and the server's word settles it
  clock.advance(OrderOutbox::kRetryGapMs + 1000);
  EXPECT_FALSE(flush().stopped);
  ASSERT_EQ(posts(qPrintable(path)), 2);
  EXPECT_EQ(server.requestsTo(path).last().json(),
            Json({{"order_id", serverId}, {"client_order_id", row(r.id).clientOrderId->toStdString()}}));
  EXPECT_EQ(history->statusOf(serverId).toStdString(), status.toStdString());
  EXPECT_EQ(row(r.id).orderStatus.toStdString(), status.toStdString());
  EXPECT_EQ(row(r.id).syncStatus.toStdString(), "synced");
  clock.advance(OrderOutbox::kRetryGapMs + 1000);
  flush();
  EXPECT_EQ(posts("order/void") + posts("order/refund"), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstUndoAnswerTest,
                         ::testing::Values(FirstUndoAnswerCase{"VoidBy503WithAMessage", false, 503, false, true},
                                           FirstUndoAnswerCase{"VoidByA502Page", false, 502, true, true},
                                           FirstUndoAnswerCase{"RefundBy500WithAMessage", true, 500, false, true},
                                           FirstUndoAnswerCase{"RefundByA404Page", true, 404, true, true},
                                           FirstUndoAnswerCase{"VoidRefusedBy422", false, 422, false, false},
                                           FirstUndoAnswerCase{"RefundRefusedBy200", true, 200, false, false},
                                           FirstUndoAnswerCase{"VoidRefusedBy403", false, 403, false, false},
                                           FirstUndoAnswerCase{"RefundRefusedBy403", true, 403, false, false},
                                           FirstUndoAnswerCase{"VoidBy401WithAMessage", false, 401, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another till's sale has no row here to keep a void on: the cashier is told the server did not
// answer, and the server's list, read again, shows what it did.
TEST_F(OrdersHistoryTest, AnotherTillsSaleWhoseVoidGotNoAnswerShowsTheServersWord) {
  history->extra.push_back(Json{{"orderid", 9600}, {"invoice", "T2-60"}, {"client_order_id", "elsewhere"},
                                {"order_date", "2025-03-07T10:00:00"}, {"total", 6}, {"payment_type", "cash"}});
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder order = loaded(cubit).orders.at(0);
  ASSERT_FALSE(order.localId);
  const int reads = cubit.serverReads();
  server.loseAnswerOfNext(QStringLiteral("order/void"));
  EXPECT_EQ(waitTask(cubit.voidOrder(order)),
            QStringLiteral("The server did not answer. The void may have been taken: the history shows it once the server answers."));
  EXPECT_EQ(history->statusOf(9600), QStringLiteral("voided"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit.serverReads() > reads; }, 10000));
  EXPECT_EQ(loaded(cubit).orders.at(0).posStatus, QStringLiteral("voided"));
  EXPECT_EQ(posts("order/void"), 1);
}

TEST_F(OrdersHistoryTest, RefundOfAnUnsentSaleFollowsItToTheServer) {
  server.route(QStringLiteral("orders"), Reply::json({{"orders", Json::array()}}));
  const RecordedOrder r = add(11);
  const RecordedOrder later = add(2);
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder* order = byLocal(loaded(cubit).orders, r.id);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(waitTask(cubit.refundOrder(*order)), std::nullopt);
  EXPECT_EQ(row(r.id).orderStatus, QStringLiteral("refunded"));
  EXPECT_EQ(row(r.id).syncStatus, QStringLiteral("pending"));
  EXPECT_EQ(posts("order/refund"), 0);

  // the refund is refused once: kept, and no later sale waits for it
  server.script(QStringLiteral("order/refund"), Reply::json({{"success", 0}, {"message", "Try later"}}, 503));
  const auto first = flush();
  EXPECT_EQ(first.sent, 2);
  EXPECT_FALSE(first.stopped);
  ASSERT_NE(desk.find(*row(r.id).clientOrderId), nullptr);
  ASSERT_NE(desk.find(*row(later.id).clientOrderId), nullptr);
  const qint64 serverId = *row(r.id).serverOrderId;
  EXPECT_EQ(posts("order/refund"), 1);
  EXPECT_EQ(row(r.id).syncStatus, QStringLiteral("failed"));
  EXPECT_EQ(history->statusOf(serverId), QStringLiteral("active"));

  // across a restart, after the retry gap
  close();
  open();
  clock.advance(OrderOutbox::kRetryGapMs + 1000);
  flush();
  ASSERT_EQ(posts("order/refund"), 2);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/refund")).last().json(),
            Json({{"order_id", serverId}, {"client_order_id", row(r.id).clientOrderId->toStdString()}}));
  EXPECT_EQ(history->statusOf(serverId), QStringLiteral("refunded"));
  EXPECT_EQ(row(r.id).syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(row(r.id).orderStatus, QStringLiteral("refunded"));
  clock.advance(60000);
  flush();
  EXPECT_EQ(posts("order/refund"), 2);
  EXPECT_EQ(posts("checkout"), 2);
  EXPECT_EQ(desk.duplicates(), 0);
}

TEST_F(OrdersHistoryTest, RefundOfASaleInFlightIsSentOnceTheSaleArrives) {
  server.route(QStringLiteral("orders"), Reply::json({{"orders", Json::array()}}));
  const RecordedOrder r = add(11);
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  const UnifiedOrder order = loaded(cubit).orders.at(0);
  server.hold(QStringLiteral("checkout"));
  OrderOutbox outbox(*db);  // lives as long as its run
  auto sending = start(outbox.flushDue());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
  EXPECT_EQ(waitTask(cubit.refundOrder(order)), std::nullopt);
  EXPECT_EQ(row(r.id).syncStatus, QStringLiteral("syncing"));
  server.release(QStringLiteral("checkout"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sending->has_value(); }, 10000));
  const OrderTableData after = row(r.id);
  ASSERT_TRUE(after.serverOrderId);
  EXPECT_EQ(history->statusOf(*after.serverOrderId), QStringLiteral("refunded"));
  EXPECT_EQ(after.syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(after.orderStatus, QStringLiteral("refunded"));
}

TEST_F(OrdersHistoryTest, UnreachableServerLeavesTheLocalHistory) {
  const RecordedOrder r = add();
  server.route(QStringLiteral("orders"), Reply::dropped());
  OrdersHistoryCubit cubit(*db, std::nullopt);
  waitTask(cubit.load());
  ASSERT_EQ(loaded(cubit).orders.size(), 1u);
  EXPECT_EQ(loaded(cubit).orders[0].source, QStringLiteral("local"));
  EXPECT_EQ(loaded(cubit).orders[0].localId, r.id);
}

}  // namespace
