/*
 * Checks how back-office JSON becomes incoming orders, and how the repository's fetch, status
 * change and acknowledge calls build their requests and read the replies. The plain tests parse an
 * IncomingOrder straight from JSON and look at its fields and the answers derived from them. The
 * fixture tests set a reply on the fake server, run the repository's task to its end with
 * waitTask, then compare the result and the request the server recorded. A bad value in an order
 * field falls back to a default, while a fetch reply that fails or has the wrong shape throws.
 */
#include "features/kiosk_orders/models/incoming_order.h"
#include "features/kiosk_orders/repository/incoming_orders_repository.h"
#include "kiosk_test_support.h"
#include "services/custom_exception.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

TEST(IncomingOrderTest, OddValuesFallBackAndTextNumbersRead) {
  // Numbers sent as text are read as numbers, and a status of spaces counts as no status, so it
  // becomes Pending. Keys that are absent leave the optional fields empty instead of zero.
  const IncomingOrder o = IncomingOrder::fromJson(Json{{"orderid", "17"}, {"total", "12.50"}, {"status", "  "}});
  EXPECT_EQ(o.orderId, 17);
  EXPECT_DOUBLE_EQ(o.total, 12.5);
  EXPECT_EQ(o.status, QStringLiteral("Pending"));
  EXPECT_EQ(o.orderGenerateId, QString());
  EXPECT_FALSE(o.tableNo.has_value());
  EXPECT_FALSE(o.kioskDeviceId.has_value());
  EXPECT_FALSE(o.placedAt.has_value());

  const IncomingOrder odd = IncomingOrder::fromJson(
      Json{{"orderid", "12.5"}, {"item_count", 3.9}, {"total", "abc"}, {"kiosk_device_id", "x"},
           {"ordergenerateid", 1042}, {"staff_tip", 2}, {"placed_at", "yesterday"}});
  // A whole-number field takes text only if all of it is a whole number, so "12.5" gives 0 and not
  // 12. A real JSON number is cut instead: 3.9 gives 3.
  EXPECT_EQ(odd.orderId, 0);
  EXPECT_EQ(odd.itemCount, 3);
  EXPECT_DOUBLE_EQ(odd.total, 0);
  // An empty optional does not equal 0, so this also shows that an unreadable device id is present
  // with value 0, unlike the absent one above.
  EXPECT_EQ(odd.kioskDeviceId, 0);
  EXPECT_EQ(odd.orderGenerateId, QStringLiteral("1042"));
  EXPECT_DOUBLE_EQ(odd.staffTip, 2);
  EXPECT_FALSE(odd.placedAt.has_value());
  EXPECT_EQ(IncomingOrder::fromJson(Json::array()).orderId, 0);  // never fails
}

TEST(IncomingOrderTest, DatesWithAZoneAreInstantsWithoutAreLocal) {
  const auto utc = IncomingJson::parseDateTime(QStringLiteral("2025-03-07T14:05:09.250Z"));
  ASSERT_TRUE(utc);
  EXPECT_EQ(utc->toMSecsSinceEpoch(), QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 250), Qt::UTC).toMSecsSinceEpoch());
  // A space is accepted in place of the T. 16:05:09 at +02:00 is 14:05:09 UTC, the same second as
  // the first value but without its 250 ms, hence the subtraction below.
  const auto offset = IncomingJson::parseDateTime(QStringLiteral("2025-03-07 16:05:09+02:00"));
  ASSERT_TRUE(offset);
  EXPECT_EQ(offset->toMSecsSinceEpoch(), utc->toMSecsSinceEpoch() - 250);
  const auto local = IncomingJson::parseDateTime(QStringLiteral("2025-03-07T14:05"));
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, QDateTime(QDate(2025, 3, 7), QTime(14, 5)));
  // A date alone means midnight local time, just as a time without a zone is local.
  EXPECT_EQ(IncomingJson::parseDateTime(QStringLiteral("2025-03-07")), QDateTime(QDate(2025, 3, 7), QTime(0, 0)));
  // Month 13 and hour 25 are refused rather than rolled over into the next year or day.
  for (const char* bad : {"", "2025-13-01", "07/03/2025", "2025-03-07T25:00", "soon"})
    EXPECT_FALSE(IncomingJson::parseDateTime(QString::fromLatin1(bad))) << bad;
}

TEST(IncomingOrderTest, SourcesDecideAlertsAndTablesDecideDineIn) {
  struct Case {
    const char* source;
    bool alertable;
    bool kiosk;
  };
  // Case is ignored, and longer names such as "Web-shop" still count as a web source. Phone,
  // walk-in and empty sources stay silent. Being a kiosk order is the narrower question: online
  // orders alert too but are not kiosk orders.
  for (const Case c : {Case{"kiosk", true, true}, Case{"KIOSK", true, true}, Case{"online", true, false},
                       Case{"Web-shop", true, false}, Case{"APP", true, false}, Case{"phone", false, false},
                       Case{"", false, false}, Case{"walk-in", false, false}}) {
    const IncomingOrder o = IncomingOrder::fromJson(Json{{"order_source", c.source}});
    EXPECT_EQ(o.isAlertable(), c.alertable) << c.source;
    EXPECT_EQ(o.needsAlert(), c.alertable) << c.source;
    EXPECT_EQ(o.isKiosk(), c.kiosk) << c.source;
  }
  // An acknowledgement time is enough to end the need for an alert, even for a source that is
  // alertable.
  const IncomingOrder acked = IncomingOrder::fromJson(Json{{"order_source", "kiosk"}, {"acknowledged_at", "2025-03-07T14:06:00Z"}});
  EXPECT_FALSE(acked.needsAlert());

  // A table number of spaces is dropped, so it cannot turn a To Go order into a dine-in one.
  const IncomingOrder blanks = IncomingOrder::fromJson(Json{{"table_no", "   "}, {"order_type", "To Go"}});
  EXPECT_FALSE(blanks.tableNo);
  EXPECT_FALSE(blanks.isDineIn());
  // Either sign is enough for dine-in: here the order type with a blank table, below a table
  // number with no order type. A numeric table is kept as text, 7 becoming "7".
  EXPECT_TRUE(IncomingOrder::fromJson(Json{{"table_no", "  "}, {"order_type", "Dine In"}}).isDineIn());
  const IncomingOrder seven = IncomingOrder::fromJson(Json{{"table_no", 7}});
  EXPECT_EQ(seven.tableNo, QStringLiteral("7"));
  EXPECT_TRUE(seven.isDineIn());
}

TEST(IncomingOrderTest, NamesAndLabels) {
  auto order = [](const char* nick, const char* name, const char* phone) {
    return IncomingOrder::fromJson(Json{{"customer_nickname", nick}, {"customer_name", name}, {"customer_phone", phone}});
  };
  // The name "kiosk" in any case is treated as no name at all, so the display name stays empty.
  EXPECT_EQ(order("", "kiosk", "").displayName(), QString());
  EXPECT_EQ(order("", "KiOsK", "").displayName(), QString());
  // Without a nickname only the first word of the trimmed name is shown. A nickname, trimmed as
  // well, wins over the name.
  EXPECT_EQ(order("", "   Ann  Marie Lee", "").displayName(), QStringLiteral("Ann"));
  EXPECT_EQ(order(" Annie ", "Ann Lee", "").displayName(), QStringLiteral("Annie"));
  // The label joins display name and phone with a middle dot, and leaves the dot out when one of
  // them is missing.
  EXPECT_EQ(order("", "", "  555-0100 ").customerLabel(), QStringLiteral("555-0100"));
  EXPECT_EQ(order("", "Ann Lee", "555-0100").customerLabel(), QStringLiteral("Ann \u00B7 555-0100"));
  EXPECT_EQ(order("", "", "").customerLabel(), QString());
}

TEST(IncomingOrderTest, EqualityAndCopies) {
  const IncomingOrder a = IncomingOrder::fromJson(FakeIncomingOrders::order(5, QStringLiteral("kiosk")));
  IncomingOrder b = a;
  b.customerName = QStringLiteral("Someone else");  // not part of equality
  EXPECT_EQ(a, b);
  const QDateTime at(QDate(2025, 3, 7), QTime(14, 6));
  // Only the fields named here change in the copy; the phone, checked below, is carried over from
  // the original. Unlike the customer name, these changes make the orders unequal.
  const IncomingOrder c = a.copyWith({.status = QStringLiteral("In Preparation"), .acknowledgedAt = std::optional<QDateTime>(at)});
  EXPECT_NE(a, c);
  EXPECT_EQ(c.status, QStringLiteral("In Preparation"));
  EXPECT_EQ(c.acknowledgedAt, at);
  EXPECT_EQ(c.customerPhone, a.customerPhone);
  EXPECT_FALSE(c.isPending());
  EXPECT_TRUE(a.isPending());
}

class IncomingRepositoryTest : public KioskFixture {
 protected:
  IncomingOrdersRepository repo;
};

TEST_F(IncomingRepositoryTest, FetchSendsTheDeviceAndReadsTheReply) {
  // The reply leaves out everything except the orders, so the checks below pin the defaults:
  // highest id 0, nothing more to fetch, alerts on and a prepay threshold of 100.
  server.route(QStringLiteral("orders/incoming"),
               Reply::json({{"orders", Json::array({{{"orderid", "17"}, {"total", "12.50"}, {"status", ""}}})}}));
  const IncomingOrdersResult r = waitTask(repo.fetch(QStringLiteral("TILL-1"), QStringLiteral("abc123")));
  ASSERT_EQ(r.orders.size(), 1u);
  EXPECT_EQ(r.orders[0].orderId, 17);
  EXPECT_EQ(r.maxOrderId, 0);
  EXPECT_FALSE(r.hasMore);
  EXPECT_TRUE(r.alertsEnabled);
  EXPECT_DOUBLE_EQ(r.phonePrepayThreshold, 100.0);
  const auto req = server.requestsTo(QStringLiteral("orders/incoming")).last();
  // The body is compared as text, so the order of the keys matters as well as their values.
  EXPECT_EQ(req.body.toStdString(),
            R"({"since_order_id":0,"source":"all","limit":50,"device_uuid":"abc123","device_name":"TILL-1","platform":"windows"})");
  EXPECT_EQ(req.header("Authorization"), QByteArray("Bearer demo-token"));

  // An empty device name or id is left out of the request instead of being sent as an empty
  // string.
  waitTask(repo.fetch(QString(), QString()));
  EXPECT_EQ(server.requestsTo(QStringLiteral("orders/incoming")).last().body.toStdString(),
            R"({"since_order_id":0,"source":"all","limit":50,"platform":"windows"})");
}

TEST_F(IncomingRepositoryTest, NotificationsAreOnOnlyForTheLiteralTrue) {
  struct Case {
    Json reply;
    bool enabled;
    double threshold;
  };
  // A missing notifications_enabled means on, but once the key is there only true keeps alerts on:
  // 1, "1" and null all turn them off. The threshold also reads from text, and null settings leave
  // it at 100.
  for (const Case& c : {Case{Json::object(), true, 100.0}, Case{{{"notifications_enabled", true}}, true, 100.0},
                        Case{{{"notifications_enabled", 1}}, false, 100.0}, Case{{{"notifications_enabled", "1"}}, false, 100.0},
                        Case{{{"notifications_enabled", nullptr}}, false, 100.0},
                        Case{{{"settings", {{"phone_prepay_threshold", "75.5"}}}}, true, 75.5},
                        Case{{{"settings", nullptr}, {"max_order_id", "9"}, {"has_more", true}}, true, 100.0}}) {
    server.route(QStringLiteral("orders/incoming"), Reply::json(c.reply));
    const IncomingOrdersResult r = waitTask(repo.fetch(QString(), QString()));
    EXPECT_EQ(r.alertsEnabled, c.enabled) << c.reply.dump();
    EXPECT_DOUBLE_EQ(r.phonePrepayThreshold, c.threshold) << c.reply.dump();
  }
  // A reply sent with a text content type is still parsed as JSON, and "9" sent as text reads as
  // 9.
  server.route(QStringLiteral("orders/incoming"), Reply::text(QStringLiteral(R"({"max_order_id":"9","has_more":true})")));
  const IncomingOrdersResult text = waitTask(repo.fetch(QString(), QString()));
  EXPECT_EQ(text.maxOrderId, 9);
  EXPECT_TRUE(text.hasMore);
}

TEST_F(IncomingRepositoryTest, ErrorStatusesAndBrokenRepliesFail) {
  // An error reply never reads as "no open orders".
  for (const Reply& reply : {Reply::json({{"message", "Unauthenticated."}}, 401), Reply::json(Json::object(), 500),
                             Reply::text(QStringLiteral("<html>oops</html>")), Reply::json({{"orders", "none"}}),
                             Reply::json({{"orders", Json::array({1})}}), Reply::json({{"settings", "x"}}),
                             Reply::text(QStringLiteral("[1,2]"))}) {
    // Each of these replies must throw: error statuses, a body that is not JSON, orders that are
    // not a list, a list entry that is not an object, settings that are text, and an array at the
    // top. Null settings, by contrast, are accepted in the test above.
    server.route(QStringLiteral("orders/incoming"), reply);
    EXPECT_THROW(waitTask(repo.fetch(QString(), QString())), CustomException) << reply.body.toStdString();
  }
  // A dropped connection arrives as the same exception type, carrying the transport's own message.
  server.route(QStringLiteral("orders/incoming"), Reply::dropped());
  try {
    waitTask(repo.fetch(QString(), QString()));
    FAIL() << "no failure";
  } catch (const CustomException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("No Internet connection."));
  }
}

TEST_F(IncomingRepositoryTest, AReplyNestedTooDeeplyFailsWithoutACrash) {
  // 200 KB nested 100,000 deep, declared as JSON and sent as text
  const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
  // The nesting sits inside "orders", so the outermost value is still an object, as a normal reply
  // would be.
  const QByteArray deepObject = "{\"orders\":" + deep + "}";
  Reply json;
  json.body = deepObject;
  Reply text = Reply::text(QString::fromLatin1(deepObject));
  // what the poll logs when it fails
  const std::pair<Reply, QString> cases[] = {
      {json, ApiProvider::kUnreadableReply},
      {text, QStringLiteral("The server's reply was refused: JSON nested deeper than 64 levels refused")}};
  // The two content types fail with different messages, so each is run and named in the trace when
  // a check fails.
  for (const auto& [reply, message] : cases) {
    SCOPED_TRACE(reply.contentType.toStdString());
    server.route(QStringLiteral("orders/incoming"), reply);
    // Stays empty when nothing is thrown, so a fetch that wrongly succeeds fails the comparison
    // below.
    QString failure;
    try {
      waitTask(repo.fetch(QString(), QString()));
    } catch (const CustomException& e) {
      failure = e.message();
    }
    EXPECT_EQ(failure, message);
  }
}

TEST_F(IncomingRepositoryTest, StatusChangeSucceedsOnTypeOne) {
  struct Case {
    Reply reply;
    bool ok;
    const char* message;  // what the server said, kept for the screen
  };
  // Success needs both a good HTTP status and a type of 1, as number or text: type 1 with status
  // 500 still fails. The message is trimmed, and an HTML error page yields none. Unlike fetch,
  // these failures come back in the result and do not throw.
  for (const Case& c : {Case{Reply::json({{"type", 1}}), true, ""}, Case{Reply::json({{"type", "1"}}), true, ""},
                        Case{Reply::json({{"type", 0}, {"message", " Order already delivered "}}), false, "Order already delivered"},
                        Case{Reply::json({{"type", "ok"}}), false, ""},
                        Case{Reply::json(Json::object()), false, ""},
                        Case{Reply::json({{"type", 1}, {"message", "Locked"}}, 500), false, "Locked"},
                        Case{Reply::text(QStringLiteral("<html>Bad gateway</html>"), 502), false, ""}}) {
    server.route(QStringLiteral("status_change"), c.reply);
    const StatusChange change = waitTask(repo.updateStatus(12, QStringLiteral("Delivered")));
    EXPECT_EQ(change.ok, c.ok) << c.reply.body.toStdString();
    EXPECT_EQ(change.message, QString::fromUtf8(c.message)) << c.reply.body.toStdString();
  }
  // The route still answers with the last case's 502, which does not matter here because only the
  // request bodies are checked. An empty reason drops the cause_of_rejection key.
  waitTask(repo.updateStatus(12, QStringLiteral("Rejected"), QStringLiteral("Out of stock")));
  waitTask(repo.updateStatus(12, QStringLiteral("Rejected"), QString()));
  const auto reqs = server.requestsTo(QStringLiteral("status_change"));
  EXPECT_EQ(reqs[reqs.size() - 2].body.toStdString(), R"({"order_id":12,"status":"Rejected","cause_of_rejection":"Out of stock"})");
  EXPECT_EQ(reqs.last().body.toStdString(), R"({"order_id":12,"status":"Rejected"})");
}

TEST_F(IncomingRepositoryTest, AcknowledgeSendsIdsAndTheDevice) {
  // With no ids there is nothing to send, so the result is 0 and the server sees no request.
  EXPECT_EQ(waitTask(repo.acknowledge({}, QStringLiteral("pos"))), 0);
  EXPECT_TRUE(server.requestsTo(QStringLiteral("order/acknowledge")).isEmpty());
  book->add(FakeIncomingOrders::order(12, QStringLiteral("kiosk")));
  book->add(FakeIncomingOrders::order(13, QStringLiteral("online")));
  // The count comes from the server's reply, here one for each of the two orders in the book.
  EXPECT_EQ(waitTask(repo.acknowledge({12, 13}, QStringLiteral("pos:Front Till"))), 2);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/acknowledge")).last().body.toStdString(),
            R"({"order_ids":[12,13],"device":"pos:Front Till"})");
  // This route takes over from the book's own answer. A count that cannot be read becomes 0 and
  // does not throw, and an empty device leaves its key out.
  server.route(QStringLiteral("order/acknowledge"), Reply::json({{"acknowledged", "x"}}));
  EXPECT_EQ(waitTask(repo.acknowledge({12}, QString())), 0);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/acknowledge")).last().body.toStdString(), R"({"order_ids":[12]})");
}

TEST_F(IncomingRepositoryTest, NoConfigurationMeansNoRequests) {
  // Without configuration all three calls end normally with harmless results: an empty list with
  // the default settings, a change that is not ok, and a count of 0.
  Enviroment::reset();
  const IncomingOrdersResult r = waitTask(repo.fetch(QStringLiteral("TILL"), QStringLiteral("id")));
  EXPECT_TRUE(r.orders.empty());
  EXPECT_TRUE(r.alertsEnabled);
  EXPECT_DOUBLE_EQ(r.phonePrepayThreshold, 100.0);
  EXPECT_FALSE(waitTask(repo.updateStatus(1, QStringLiteral("Delivered"))).ok);
  EXPECT_EQ(waitTask(repo.acknowledge({1}, QStringLiteral("pos"))), 0);
  EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
