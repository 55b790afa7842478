/*
 * Runs the realtime order channel against a fake Pusher server and a fake back office. A
 * connection opens the socket, asks the back office to sign its socket id for the account's
 * channel, subscribes with that signature and then hands order events to a callback. Pings,
 * silence checks and reconnect delays follow a fake clock that the tests move by hand, while the
 * socket traffic itself is real and has to be waited for. Hence the usual pattern: advance the
 * clock, wait for a condition, then compare the recorded frames. The last test swaps the service
 * for the official client to check the fake server.
 */
#include <QProcess>
#include <QStandardPaths>

#include "features/kiosk_orders/service/pos_realtime_service.h"
#include "kiosk_test_support.h"

namespace {

using Json = nlohmann::ordered_json;

TEST(RealtimeAddressTest, WebSocketAndAuthorisationAddresses) {
  struct Case {
    const char* base;
    std::optional<int> port;
    const char* ws;
  };
  // Plain http gives ws, and the other schemes here, even ftp, give wss. A port passed in is used,
  // as 8080 is in the first case; without one the base address keeps its own, as 8000 does in the
  // second. The path of the base address is dropped.
  for (const Case& c : {Case{"https://h.example/webservice_ionic/tevApiNew", 8080,
                             "wss://h.example:8080/app/k?protocol=7&client=quillmart-pos&version=1.0"},
                        Case{"http://h.example:8000/webservice_ionic/tevApiNew", std::nullopt,
                             "ws://h.example:8000/app/k?protocol=7&client=quillmart-pos&version=1.0"},
                        Case{"https://h.example/api", std::nullopt,
                             "wss://h.example/app/k?protocol=7&client=quillmart-pos&version=1.0"},
                        Case{"ftp://h.example/x", 6001, "wss://h.example:6001/app/k?protocol=7&client=quillmart-pos&version=1.0"}}) {
    EXPECT_EQ(PosRealtimeService::buildWsUrl(QUrl(QString::fromLatin1(c.base)), QStringLiteral("k"), c.port).toString(),
              QString::fromLatin1(c.ws))
        << c.base;
  }
  // A trailing webservice_ionic, with or without tevApiNew and a closing slash, is cut off before
  // the authorisation path is added. Other paths stay, so /api becomes /api/broadcasting/auth.
  for (const auto& [base, auth] : std::vector<std::pair<const char*, const char*>>{
           {"https://h.example/webservice_ionic/tevApiNew", "https://h.example/broadcasting/auth"},
           {"https://h.example/webservice_ionic/tevApiNew/", "https://h.example/broadcasting/auth"},
           {"https://h.example/webservice_ionic", "https://h.example/broadcasting/auth"},
           {"https://h.example/api", "https://h.example/api/broadcasting/auth"}}) {
    EXPECT_EQ(PosRealtimeService::authUrl(QString::fromLatin1(base)), QString::fromLatin1(auth)) << base;
  }
  EXPECT_EQ(PosRealtimeService::channelName(42), QStringLiteral("private-restaurant.42.pos"));
}

// The channel against the Pusher fake and the back office's authorisation address, on the fake clock.
class RealtimeServiceTest : public KioskFixture {
 protected:
  void SetUp() override {
    KioskFixture::SetUp();
    service = std::make_unique<PosRealtimeService>([this](const Json& data) { events << data; },
                                                   [this](bool on) { subscriptions << on; });
  }
  void TearDown() override {
    // The service goes first, while the fakes and the lists its callbacks write to still exist.
    // Left to the destructor, the lists would go before it, since they are declared after it.
    service.reset();
    KioskFixture::TearDown();
  }
  bool subscribedTo(const QString& channel) {
    // Both ends must agree: the service may not count itself subscribed before the server has the
    // channel, and a leftover state on one side is not enough.
    return waitFor([&] { return service->subscribed() && pusher.subscribedChannels().contains(channel); });
  }
  bool subscribed() { return subscribedTo(QStringLiteral("private-restaurant.42.pos")); }
  // Moves the clock one ping interval on and waits for the server to have heard `pings` pings and,
  // unless it is mute, for its pong to be back.
  bool pingTick(int pings) {
    // The count is a running total for the test, so callers pass 1, 2, 3 and so on. The clock
    // stands still during the wait, so a pong that arrives is stamped with exactly the current
    // time. Moving on before it is back would make a healthy connection look silent.
    clock.advance(PosRealtimeService::kPingIntervalMs);
    return waitFor([&] {
      return pusher.framesNamed(QStringLiteral("pusher:ping")).size() >= pings &&
             (pusher.mute || service->lastFrameAtMs() == clock.nowMs());
    });
  }

  std::unique_ptr<PosRealtimeService> service;
  QList<Json> events;
  // One entry for each change reported: true on subscribing, false when a subscription is lost.
  QList<bool> subscriptions;
};

TEST_F(RealtimeServiceTest, ConnectsAuthorisesAndSubscribes) {
  service->_connect();
  ASSERT_TRUE(subscribed());
  ASSERT_EQ(pusher.connectionUrls.size(), 1);
  EXPECT_EQ(pusher.connectionUrls.first().toString(),
            QStringLiteral("ws://127.0.0.1:%1/app/%2?protocol=7&client=quillmart-pos&version=1.0")
                .arg(pusher.port())
                .arg(pusher.appKey()));
  const auto auth = server.requestsTo(QStringLiteral("/broadcasting/auth"));
  ASSERT_EQ(auth.size(), 1);
  EXPECT_EQ(auth.first().header("Authorization"), QByteArray("Bearer demo-token"));
  const Json body = auth.first().json();
  ASSERT_TRUE(body.is_object());
  // The ordered JSON type keeps the keys as they were sent, so this checks that socket_id comes
  // first.
  EXPECT_EQ(body.begin().key(), "socket_id");
  EXPECT_EQ(body["channel_name"], "private-restaurant.42.pos");
  const auto subscribe = pusher.framesNamed(QStringLiteral("pusher:subscribe"));
  ASSERT_EQ(subscribe.size(), 1);
  // Recomputed from the socket id that the service sent, so the subscribe frame has to carry the
  // signature made for this very connection.
  const QString signature = FakePusherServer::signature(pusher.appKey(), book->appSecret,
                                                        QString::fromStdString(body["socket_id"].get<std::string>()),
                                                        QStringLiteral("private-restaurant.42.pos"));
  // Compared as text, which makes the order of the keys count as well as their values.
  EXPECT_EQ(subscribe.first().dump(), Json({{"event", "pusher:subscribe"},
                                            {"data", {{"auth", signature.toStdString()}, {"channel", "private-restaurant.42.pos"}}}})
                                          .dump());
  EXPECT_EQ(subscriptions, QList<bool>{true});
}

TEST_F(RealtimeServiceTest, EstablishedDataMayBeAnObject) {
  // The fake normally sends the data of its greeting as JSON text inside a string; here it is a
  // nested object, and the service must read both.
  pusher.establishedDataAsText = false;
  service->_connect();
  EXPECT_TRUE(subscribed());
}

TEST_F(RealtimeServiceTest, PingsEveryIntervalAndAnswersServerPings) {
  service->_connect();
  ASSERT_TRUE(subscribed());
  // Subscribing sends no ping of its own; the first is due one full interval later.
  EXPECT_TRUE(pusher.framesNamed(QStringLiteral("pusher:ping")).isEmpty());
  ASSERT_TRUE(pingTick(1));
  ASSERT_TRUE(pingTick(2));
  EXPECT_EQ(pusher.framesNamed(QStringLiteral("pusher:ping")).first().dump(), R"({"event":"pusher:ping","data":{}})");
  // The answer to a server ping must come without the clock moving, as it does not depend on the
  // ping timer.
  pusher.sendPing();
  ASSERT_TRUE(waitFor([&] { return pusher.framesNamed(QStringLiteral("pusher:pong")).size() == 1; }));
  EXPECT_EQ(pusher.framesNamed(QStringLiteral("pusher:pong")).first().dump(), R"({"event":"pusher:pong","data":{}})");
}

TEST_F(RealtimeServiceTest, OrderEventsCallBackOncePerFrame) {
  service->_connect();
  ASSERT_TRUE(subscribed());
  const QString channel = QStringLiteral("private-restaurant.42.pos");
  EXPECT_EQ(pusher.trigger(channel, QStringLiteral("kiosk.order.placed"), {{"orderid", 71}, {"ordergenerateid", "K-71"}}), 1);
  EXPECT_EQ(pusher.trigger(channel, QStringLiteral("some.other.event"), {{"orderid", 72}}), 1);
  EXPECT_EQ(pusher.trigger(channel, QStringLiteral("online.order.placed"), {{"orderid", 73}}), 1);
  ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
  // Gives a wrongly forwarded third event time to arrive. Waiting for two alone would stop before
  // the event for order 72 could show up.
  settle();
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0]["orderid"], 71);
  EXPECT_EQ(events[1]["orderid"], 73);
}

TEST_F(RealtimeServiceTest, WaitsForASignInWithBackOff) {
  signOut();
  service->_connect();
  // The delay doubles from one second and is capped: after 16000 the next would be 32000, so it
  // stays at 30000. Advancing by exactly the pending delay fires one try, which finds no sign-in
  // and schedules the next.
  for (qint64 delay : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
    ASSERT_TRUE(service->reconnectPending());
    EXPECT_EQ(service->reconnectDelayMs(), delay);
    clock.advance(delay);
  }
  EXPECT_TRUE(pusher.connectionUrls.isEmpty());
  signIn(42, QStringLiteral("demo-token"));
  // The last try in the loop left another 30000 pending, so this step fires the first try that
  // finds an account.
  clock.advance(30000);
  EXPECT_TRUE(subscribed());  // the first try after the sign-in
  EXPECT_EQ(pusher.connectionUrls.size(), 1);
}

TEST_F(RealtimeServiceTest, NoAppKeyNoConnection) {
  writeConfig(QStringLiteral("REVERB_PORT=") + QString::number(pusher.port()) + QLatin1Char('\n'));
  service->_connect();
  // A missing key is final for this call, unlike a missing sign-in: no retry is scheduled.
  EXPECT_FALSE(service->reconnectPending());
  // Four times the longest back-off, so a retry timer left running would have fired by now.
  clock.advance(120000);
  settle();
  EXPECT_TRUE(pusher.connectionUrls.isEmpty());
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RealtimeServiceTest, DropsReconnectAfterTheResetBackOff) {
  signOut();
  service->_connect();
  clock.advance(1000);
  clock.advance(2000);  // the back-off has grown to 4 s
  // Signed in while the third wait is pending, so the try after 4000 is the one that succeeds.
  signIn(42, QStringLiteral("demo-token"));
  clock.advance(4000);
  ASSERT_TRUE(subscribed());
  pusher.dropAll();
  ASSERT_TRUE(waitFor([&] { return !service->subscribed(); }));
  EXPECT_EQ(subscriptions, (QList<bool>{true, false}));
  // Without the reset the next wait would be 8000, carrying on from the failures before the
  // sign-in.
  EXPECT_EQ(service->reconnectDelayMs(), 1000);  // reset by the subscription
  clock.advance(1000);
  ASSERT_TRUE(subscribed());
  EXPECT_EQ(pusher.connectionUrls.size(), 2);
}

TEST_F(RealtimeServiceTest, RefusedAuthorisationClosesAndRetries) {
  // The back office now expects another token than the one the service sends, so the authorisation
  // request is refused although the socket itself has opened.
  book->token = QStringLiteral("someone-else");
  service->_connect();
  ASSERT_TRUE(waitFor([&] { return service->reconnectPending(); }));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/broadcasting/auth")).size(), 1);
  EXPECT_TRUE(pusher.framesNamed(QStringLiteral("pusher:subscribe")).isEmpty());
  // The callback reports changes of a subscription; as none was reached, not even a false is due.
  EXPECT_TRUE(subscriptions.isEmpty());
  ASSERT_TRUE(waitFor([&] { return pusher.openConnections() == 0; }));
  book->token = QStringLiteral("demo-token");
  clock.advance(service->reconnectDelayMs());
  EXPECT_TRUE(subscribed());
}

TEST_F(RealtimeServiceTest, AnotherAccountGetsItsOwnChannel) {
  service->_connect();
  ASSERT_TRUE(subscribed());
  signIn(43, QStringLiteral("token-43"));
  book->token = QStringLiteral("token-43");
  // Compares the signed-in account with the one subscribed. On a difference the old channel is
  // left with an unsubscribe frame, and the new one is joined over a fresh connection after the
  // reconnect delay.
  service->checkAccount();
  ASSERT_TRUE(waitFor([&] { return pusher.framesNamed(QStringLiteral("pusher:unsubscribe")).size() == 1; }));
  EXPECT_EQ(pusher.framesNamed(QStringLiteral("pusher:unsubscribe")).first()["data"]["channel"], "private-restaurant.42.pos");
  EXPECT_FALSE(service->subscribed());
  clock.advance(service->reconnectDelayMs());
  ASSERT_TRUE(subscribedTo(QStringLiteral("private-restaurant.43.pos")));
  // The old socket may close a little after the new one has subscribed, so the count is waited for
  // before the channel list is compared.
  ASSERT_TRUE(waitFor([&] { return pusher.openConnections() == 1; }));
  EXPECT_EQ(pusher.subscribedChannels(), QStringList{QStringLiteral("private-restaurant.43.pos")});

  // A sign-out found at the next ping ends the subscription; the channel waits for a sign-in.
  signOut();
  clock.advance(PosRealtimeService::kPingIntervalMs);
  ASSERT_TRUE(waitFor([&] { return pusher.openConnections() == 0; }));
  EXPECT_FALSE(service->subscribed());
  clock.advance(service->reconnectDelayMs());
  settle();
  // Still the two connections of accounts 42 and 43: the try without a sign-in opens no socket and
  // just schedules another.
  EXPECT_EQ(pusher.connectionUrls.size(), 2);
  EXPECT_TRUE(service->reconnectPending());
}

TEST_F(RealtimeServiceTest, ASilentConnectionIsDroppedAfterTwoPingIntervals) {
  service->_connect();
  ASSERT_TRUE(subscribed());
  // While the server answers pings the connection stays.
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(pingTick(i));
  EXPECT_TRUE(service->subscribed());
  pusher.mute = true;
  // One interval after the last pong. The ping goes out unanswered, but a single silent interval
  // is tolerated.
  ASSERT_TRUE(pingTick(4));
  EXPECT_TRUE(service->subscribed());
  clock.advance(PosRealtimeService::kPingIntervalMs);  // 2 intervals without a frame
  // Checked without waiting, because the service drops the connection itself while the clock
  // advances and does not depend on the server closing it.
  EXPECT_FALSE(service->subscribed());
  EXPECT_EQ(service->reconnectDelayMs(), 1000);
  // Lifted before the reconnect falls due, so that the new connection meets a server that answers.
  pusher.mute = false;
  clock.advance(1000);
  // The connection count makes sure that this is a second connection and not the state of the
  // first.
  ASSERT_TRUE(waitFor([&] { return service->subscribed() && pusher.connectionUrls.size() == 2; }));
}

TEST_F(RealtimeServiceTest, DisposeStopsForGood) {
  service->_connect();
  ASSERT_TRUE(subscribed());
  service->dispose();
  // The loss is reported before dispose returns; the socket may take a moment longer to close.
  EXPECT_EQ(subscriptions, (QList<bool>{true, false}));
  ASSERT_TRUE(waitFor([&] { return pusher.openConnections() == 0; }));
  clock.advance(120000);
  settle();
  EXPECT_EQ(pusher.connectionUrls.size(), 1);
  EXPECT_FALSE(service->reconnectPending());
}

// The fake broadcaster checked once against the official JavaScript client, so the fake the
// tests rely on speaks the real protocol.
TEST_F(RealtimeServiceTest, FakeBroadcasterServesTheOfficialClient) {
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  if (node.isEmpty()) GTEST_SKIP() << "node is not installed; the fake broadcaster is not checked against pusher-js";
  QStringList nodePaths = {QStringLiteral(QM_BINARY_DIR "/node_modules")};
  // Put in front because Node searches NODE_PATH in order, so a folder named by the environment
  // wins over the one in the build folder.
  if (!qEnvironmentVariableIsEmpty("QM_NODE_MODULES")) nodePaths.prepend(qEnvironmentVariable("QM_NODE_MODULES"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NODE_PATH"), nodePaths.join(QLatin1Char(':')));
  {
    // Tried in a short run of its own, so that a missing package skips the test instead of looking
    // like a protocol failure.
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(node, {QStringLiteral("-e"), QStringLiteral("require.resolve('pusher-js')")});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
      GTEST_SKIP() << "pusher-js is not installed (npm install --prefix <build folder> pusher-js@8)";
  }
  // The client is a separate process living in real time, which a clock moved by hand could not
  // keep up with.
  Clock::setInstance(nullptr);
  QProcess client;
  client.setProcessEnvironment(env);
  // Errors from Node go straight to the test's own output, which keeps standard output free for
  // the lines parsed below.
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start(node, {QStringLiteral(QM_TEST_SOURCE_DIR "/kiosk_orders/pusher_probe.js"), QString::number(pusher.port()),
                      pusher.appKey(), server.origin() + QStringLiteral("/broadcasting/auth"), QStringLiteral("demo-token"),
                      QStringLiteral("private-restaurant.42.pos")});
  QByteArray out;
  // Output piles up in one buffer that is not cleared, so text that came early is still found. The
  // wait also ends when the client has exited, and the final check tells a match from an early
  // exit.
  auto readLine = [&](const QByteArray& prefix) {
    return waitFor([&] {
      out += client.readAllStandardOutput();
      return out.contains(prefix) || client.state() == QProcess::NotRunning;
    }, 60000) && out.contains(prefix);
  };
  ASSERT_TRUE(readLine("subscribed")) << out.toStdString();
  EXPECT_TRUE(pusher.connectionUrls.first().query().contains(QStringLiteral("protocol=7")));
  // Sent just after the client has reported its subscription, since an event is not kept for those
  // who join later.
  pusher.trigger(QStringLiteral("private-restaurant.42.pos"), QStringLiteral("kiosk.order.placed"),
                 {{"orderid", 71}, {"ordergenerateid", "K-71"}});
  ASSERT_TRUE(readLine("event ")) << out.toStdString();
  EXPECT_TRUE(out.contains(R"(event {"orderid":71,"ordergenerateid":"K-71"})")) << out.toStdString();
  // The client is expected to end by itself after the event; an exit code of 0 is its own verdict
  // on the exchange.
  EXPECT_TRUE(client.waitForFinished(30000));
  EXPECT_EQ(client.exitCode(), 0);
}

}  // namespace
