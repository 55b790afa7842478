/*
 * Tests card payment set-up from the stored gateway rows to a test sale. PaymentMethodsBloc
 * changes the rows, SocketPayService links to a gateway over a web socket, and PaymentTesterBloc
 * sends a sale over that link and shows the outcome. A loopback server plays the gateway, with
 * replies that a test must set before the frame they answer is sent. Service timers follow the
 * fake clock, which moves only when a test advances it, while sockets need the real event loop; so
 * the tests wait with qWaitFor and move the clock in between.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "support/closed_port.h"
#include "checks_test_support.h"
#include "features/payment_methods/bloc/payment_methods_bloc.h"
#include "features/payment_methods/bloc/payment_tester_bloc.h"
#include "features/payment_methods/service/socket_pay_service.h"
#include "services/app_log.h"
#include "support/fake_back_office/fake_gateway_server.h"
#include "support/wait_task.h"

using tables::JsonMap;

namespace {

using Json = nlohmann::ordered_json;

// The address goes into "gateway"; the other two keys are the same for each row these tests build.
JsonMap gatewayConfigs(const char* address) {
  JsonMap m = JsonMap::object();
  m["gateway"] = address;
  m["epi"] = "";
  m["port"] = "5000";
  return m;
}

// ---------------------------------------------------------------------------------------
// The gateway rows through their holder.

class PaymentMethodsBlocTest : public ChecksFixture {
 protected:
  void SetUp() override {
    ChecksFixture::SetUp();
    bloc = std::make_unique<PaymentMethodsBloc>(PaymentMethodsRepository(*db));
    // Records the states in order, including those that are replaced before a test can look. The
    // connection ends with the bloc that sends the signal.
    QObject::connect(bloc.get(), &StateHolder::stateChanged, [this] { states.push_back(bloc->state()); });
  }
  void TearDown() override {
    // The bloc goes first because its repository works on the database that the base TearDown
    // closes.
    bloc.reset();
    ChecksFixture::TearDown();
  }
  // Sends `event` and waits until every handler has ended.
  void send(PaymentMethodsEvent event) {
    bloc->add(std::move(event));
    // qWaitFor keeps the event loop turning so that the handlers can finish. ASSERT returns from
    // the function it stands in, which is why send returns nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bloc->runningHandlers() == 0; }, 10000));
  }
  // Leaves the bloc in the fetched state. A test must therefore look at the outcome of a change
  // before it calls list, active or idOf, which all come through here.
  std::vector<PaymentTableData> list() {
    send(PaymentMethodsList{});
    const auto* fetched = std::get_if<PaymentMethodsFetched>(&bloc->state());
    EXPECT_NE(fetched, nullptr);
    return fetched ? fetched->paymentMethods : std::vector<PaymentTableData>{};
  }
  std::vector<QString> active() {
    std::vector<QString> names;
    for (const auto& row : list())
      if (row.isActive) names.push_back(row.name);
    return names;
  }
  // Gives -1 when no row has the name.
  qint64 idOf(const char* name) {
    for (const auto& row : list())
      if (row.name == QString::fromLatin1(name)) return row.id;
    return -1;
  }

  std::unique_ptr<PaymentMethodsBloc> bloc;
  std::vector<PaymentMethodsState> states;
};

TEST_F(PaymentMethodsBlocTest, ListAddAndToggleLeaveAtMostOneActive) {
  EXPECT_TRUE(std::holds_alternative<PaymentMethodsInitial>(bloc->state()));
  EXPECT_TRUE(list().empty());
  ASSERT_GE(states.size(), 2u);
  // The last state is the fetched list, so the one before it must be the loading state.
  EXPECT_TRUE(std::holds_alternative<PaymentMethodsFetching>(states[states.size() - 2]));

  for (const char* name : {"Front", "Back", "Bar"}) {
    send(PaymentMethodsAdd{QString::fromLatin1(name), QStringLiteral("Card terminal"), QStringLiteral("credit_card"),
                           gatewayConfigs("192.168.1.20")});
    EXPECT_TRUE(std::holds_alternative<PaymentMethodsAdded>(bloc->state()));
  }
  EXPECT_TRUE(active().empty());  // new rows start off
  const qint64 front = idOf("Front"), back = idOf("Back"), bar = idOf("Bar");

  send(PaymentMethodsToggleActive{front, true});
  EXPECT_TRUE(std::holds_alternative<PaymentMethodsUpdated>(bloc->state()));
  EXPECT_EQ(active(), std::vector<QString>{QStringLiteral("Front")});
  // Switching Back on has also switched Front off.
  send(PaymentMethodsToggleActive{back, true});
  EXPECT_EQ(active(), std::vector<QString>{QStringLiteral("Back")});
  // Switching the active row off does not bring back the one that was active before.
  send(PaymentMethodsToggleActive{back, false});
  EXPECT_TRUE(active().empty());

  // back to back: the later one wins
  bloc->add(PaymentMethodsToggleActive{front, true});
  bloc->add(PaymentMethodsToggleActive{bar, true});
  // Both toggles were added without a wait between them, so their handlers may be pending
  // together. Even then they must take effect in the order added and leave one active row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bloc->runningHandlers() == 0; }, 10000));
  EXPECT_EQ(active(), std::vector<QString>{QStringLiteral("Bar")});

  // editing the active row keeps it on; deleting it leaves none
  send(PaymentMethodsUpdate{bar, QStringLiteral("Bar 2"), QString(), QStringLiteral("wallet"), gatewayConfigs("10.0.0.9:5001")});
  EXPECT_TRUE(std::holds_alternative<PaymentMethodsUpdated>(bloc->state()));
  EXPECT_EQ(active(), std::vector<QString>{QStringLiteral("Bar 2")});
  send(PaymentMethodsDelete{bar});
  EXPECT_TRUE(std::holds_alternative<PaymentMethodsDeleted>(bloc->state()));
  EXPECT_TRUE(active().empty());

  send(PaymentMethodsToggleActive{front, true});
  send(PaymentMethodsToggleActive{9999, true});  // gone: every row off, none on
  EXPECT_TRUE(active().empty());
}

TEST_F(PaymentMethodsBlocTest, RefusedChangesShowTheDatabaseMessageAndChangeNothing) {
  // The two rows differ in address and share the name, so it is the name that must be unique.
  send(PaymentMethodsAdd{QStringLiteral("Front"), QString(), std::nullopt, gatewayConfigs("1.2.3.4")});
  send(PaymentMethodsAdd{QStringLiteral("Front"), QString(), std::nullopt, gatewayConfigs("1.2.3.5")});
  const auto* error = std::get_if<PaymentMethodsError>(&bloc->state());
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->message.contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive)) << error->message.toStdString();
  // Reading the list replaces the bloc's state, into which `error` points, so the message is
  // checked before this line.
  EXPECT_EQ(list().size(), 1u);

  JsonMap big = gatewayConfigs("1.2.3.4");
  // One value of 100001 characters makes the row too large to be stored; the row added earlier
  // remains the only one.
  big["epi"] = std::string(100001, 'e');
  send(PaymentMethodsAdd{QStringLiteral("Big"), QString(), std::nullopt, big});
  EXPECT_TRUE(std::holds_alternative<PaymentMethodsError>(bloc->state()));
  EXPECT_EQ(list().size(), 1u);
}

TEST(PaymentMethodsEvents, EqualityCoversTheNamedFields) {
  const PaymentMethodsAdd a{QStringLiteral("A"), QStringLiteral("d"), QStringLiteral("money"), gatewayConfigs("x")};
  PaymentMethodsAdd b = a;
  // Only the icon differs at this point; the name is changed after the first comparison, so each
  // field is tested by itself.
  b.icon = QStringLiteral("bank");
  EXPECT_EQ(a, b);  // the icon is not compared
  b.name = QStringLiteral("B");
  EXPECT_NE(a, b);
  EXPECT_EQ((PaymentMethodsToggleActive{1, true}), (PaymentMethodsToggleActive{1, true}));
  EXPECT_NE((PaymentMethodsToggleActive{1, true}), (PaymentMethodsToggleActive{1, false}));
}

// ---------------------------------------------------------------------------------------
// The gateway link against a loopback gateway.

class GatewayLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setInstance(&clock);
    link = std::make_unique<SocketPayService>();
  }
  // The tester works on the link, so it is destroyed first. Pending events then run while the fake
  // clock is still installed, and only after that is the clock taken away.
  void TearDown() override {
    tester.reset();
    link.reset();
    QCoreApplication::processEvents();
    Clock::setInstance(nullptr);
  }
  // Runs `connect` until it answers; moves the fake clock on while it waits for the handshake.
  bool connectTo(const QString& url, bool moveClock = false) {
    // Shared with the coroutine, which keeps its own copy, so a connect that answers after the
    // wait has run out still writes to live memory.
    auto answer = std::make_shared<std::optional<bool>>();
    // Takes its values as parameters and captures nothing: parameters are copied into the
    // coroutine's frame, while captures would be lost with the lambda.
    auto run = [](SocketPayService* l, QString u, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
      *out = co_await l->connect(u);
    };
    run(link.get(), url, answer);
    if (moveClock) {
      // the socket is open (the server saw it) before time moves
      QTest::qWaitFor([&] { return answer->has_value() || gatewaySawConnect(); }, 10000);
      // Uses up the whole handshake time at once, for a gateway that has received the connect
      // frame and stays silent.
      if (!answer->has_value()) clock.advance(SocketPayService::kHandshakeMs);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 10000));
    // Running out of time has already failed the test in the line above; false only gives the
    // caller a value to go on with.
    return answer->value_or(false);
  }
  bool gatewaySawConnect() const { return !gateway.framesNamed(QStringLiteral("connect")).isEmpty(); }

  FakeClock clock;
  FakeGatewayServer gateway;
  std::unique_ptr<SocketPayService> link;
  std::unique_ptr<PaymentTesterBloc> tester;
};

TEST_F(GatewayLinkTest, AnyFirstReplyVerifiesTheLink) {
  // One known event, one empty object and one text that is no JSON: that something arrives counts,
  // not what it says.
  for (const char* reply : {R"({"event":"connected"})", "{}", "hello there"}) {
    gateway.connectReply = QString::fromLatin1(reply);
    EXPECT_TRUE(connectTo(gateway.url())) << reply;
    EXPECT_TRUE(link->isConnected());
    ASSERT_NE(link->messageStream(), nullptr);
  }
  EXPECT_EQ(link->serverUrl, gateway.url());
  const Json connectFrame = gateway.framesNamed(QStringLiteral("connect")).last();
  // Comparing the dumped text also fixes the order of the keys. The time is the fake clock's
  // starting time, as nothing has advanced it here.
  EXPECT_EQ(connectFrame.dump(), Json({{"event", "connect"}, {"timestamp", "2025-03-07T14:05:09.000"}}).dump());
  // each connect closed the socket before
  EXPECT_TRUE(QTest::qWaitFor([&] { return gateway.openConnections() == 1; }, 10000));
}

TEST_F(GatewayLinkTest, SilentGatewayIsNotALink) {
  gateway.connectReply.clear();
  // true lets the handshake time run out on the fake clock; without it the connect would wait for
  // a reply that never comes.
  EXPECT_FALSE(connectTo(gateway.url(), true));
  EXPECT_FALSE(link->isConnected());
  EXPECT_EQ(link->messageStream(), nullptr);
  // Giving up also closes the socket that had been opened.
  EXPECT_TRUE(QTest::qWaitFor([&] { return gateway.openConnections() == 0; }, 10000));
}

TEST_F(GatewayLinkTest, AddressesThatCannotLinkAnswerFalse) {
  // A well-formed address where nobody listens, next to others that fail as addresses: empty, no
  // URL at all, no host, and two ports.
  const QString refused = QStringLiteral("ws://127.0.0.1:%1").arg(closedLoopbackPort());
  for (const QString& url : {QString(), QStringLiteral("not a url"), QStringLiteral("ws://:5000"),
                             QStringLiteral("ws://127.0.0.1:5000:5000"), refused}) {
    // The clock stands still, so the answer cannot come from the handshake time running out.
    EXPECT_FALSE(connectTo(url, false)) << url.toStdString();
    EXPECT_FALSE(link->isConnected());
  }
  link->sendMessage(Json{{"x", 1}});  // dropped, never thrown
  waitTask(link->disconnect());       // completes on a closed link
}

TEST_F(GatewayLinkTest, PingsEveryThirtySecondsAndDropsASilentLink) {
  ASSERT_TRUE(connectTo(gateway.url()));
  GatewayMessageStream* stream = link->messageStream();
  ASSERT_NE(stream, nullptr);
  QSignalSpy heard(stream, &GatewayMessageStream::message);
  QSignalSpy ended(stream, &GatewayMessageStream::ended);
  // Each round waits for the ping and for its pong before time moves again. Otherwise the clock
  // could run ahead of the replies and the link would look silent.
  for (int i = 1; i <= 3; ++i) {
    clock.advance(SocketPayService::kHeartbeatMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.framesNamed(QStringLiteral("ping")).size() == i; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.count() == i; }, 10000));  // its pong
  }
  // The first ping is stamped 14:05:39, 30 seconds after the start at 14:05:09.
  const Json ping = gateway.framesNamed(QStringLiteral("ping")).first();
  EXPECT_EQ(ping.dump(), Json({{"event", "ping"}, {"timestamp", "2025-03-07T14:05:39.000"}}).dump());
  EXPECT_TRUE(link->isConnected());  // a gateway answering pings stays linked

  gateway.pingReply.clear();  // from now on it ignores the pings
  // The silence is counted from the last frame heard, the third pong, and the clock has not moved
  // since. One millisecond short of the limit the link still stands; the next one drops it,
  // whatever pings went out in between.
  clock.advance(SocketPayService::kSilenceMs - 1);
  EXPECT_TRUE(link->isConnected());
  clock.advance(1);
  EXPECT_FALSE(link->isConnected());
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(link->messageStream(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return gateway.openConnections() == 0; }, 10000));
}

TEST_F(GatewayLinkTest, LogsFrameKindAndLengthOnly) {
  QTemporaryDir logs;
  // The folder is a static setting that other tests in the same process share, so it is kept here
  // and put back below.
  const auto savedDirectory = AppLogFile::directory;
  AppLogFile::directory = [folder = logs.path()] { return folder; };
  AppLogFile::resetForTesting();
  // The log may tell only kind and length. This reply is 43 characters long; the message sent
  // below has the key PAN instead of CARD and is one shorter, 42.
  gateway.saleReplies = {QStringLiteral(R"({"TRAN_CODE":"1","CARD":"4111111111111111"})")};
  ASSERT_TRUE(connectTo(gateway.url()));
  link->sendMessage(Json{{"TRAN_CODE", "1"}, {"PAN", "4111111111111111"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.sales().size() == 1; }, 10000));
  // The condition is never true, so this simply runs the event loop for 100 ms.
  QTest::qWaitFor([&] { return false; }, 100);  // the reply comes back
  // Log lines still waiting to be written must reach the file before it is read.
  AppLogFile::waitForIdle();
  QFile file(logs.filePath(AppLogFile::fileName));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString all = QString::fromUtf8(file.readAll());
  AppLogFile::directory = savedDirectory;
  AppLogFile::resetForTesting();
  // six digits: more than any port in the log can hold
  EXPECT_FALSE(all.contains(QStringLiteral("411111"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("Message sent: message frame, 42 characters"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("Received: text frame, 43 characters"))) << all.toStdString();
}

// ---------------------------------------------------------------------------------------
// The tester against the loopback gateway.

struct TesterCase {
  // Also becomes the last part of the test's name, where GoogleTest allows only letters, digits
  // and underscores.
  const char* name;
  QStringList replies;  // the gateway's answers to the sale
  std::optional<QString> success;
  // At most one of the two is set. With neither, the tester must still be waiting after the
  // replies.
  std::optional<QString> failure;
};

// Takes its parameter through WithParamInterface because the base fixture already derives from
// Test; TestWithParam would bring in a second one.
class PaymentTesterTest : public GatewayLinkTest, public ::testing::WithParamInterface<TesterCase> {
 protected:
  void press(const QString& url) {
    // Created on the first press, since it needs the link that SetUp makes; later presses would
    // reuse it.
    if (!tester) tester = std::make_unique<PaymentTesterBloc>(*link);
    tester->add(PaymentTesterPressed{PaymentCode::testSale(), 100.0, url});
    // the link, then the 1.5 s pause on the fake clock, in small steps
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (!gateway.sales().isEmpty()) return true;
          // One big jump could use up the handshake time before the gateway's reply is read. At 50
          // ms a step, the pause of 1.5 s takes 30 steps with events handled in between.
          clock.advance(50);
          return false;
        },
        10000));
  }
};

TEST_P(PaymentTesterTest, OnlyTheSaleResultDecides) {
  const TesterCase& c = GetParam();
  // Must be set before the press, because the gateway answers as soon as the sale arrives.
  gateway.saleReplies = c.replies;
  press(gateway.url());
  ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.sales().size() == 1; }, 10000));
  // The amount 100.0 goes out as the text "100", and the comparison holds the frame to this exact
  // order of keys.
  EXPECT_EQ(gateway.sales().first().dump(),
            R"({"TRAN_MODE":"1","TRAN_CODE":"1","AMOUNT":"100","TIP_ENTRY":"1","SIGNATURE":"1","PAPER_RECEIPT":"2","MOBILE_ENTRY":"0"})");
  if (c.success) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<PaymentTesterSuccess>(tester->state()); }, 10000));
    EXPECT_EQ(std::get<PaymentTesterSuccess>(tester->state()).message, *c.success);
    // The clock stops advancing once the sale has arrived, so the stamp can be compared for
    // equality.
    EXPECT_EQ(std::get<PaymentTesterSuccess>(tester->state()).receivedAt, clock.now());
  } else if (c.failure) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<PaymentTesterFailure>(tester->state()); }, 10000));
    EXPECT_EQ(std::get<PaymentTesterFailure>(tester->state()).error, *c.failure);
  } else {
    // nothing that answers the sale: still waiting
    gateway.sendToAll(QStringLiteral("ping me"));
    QTest::qWaitFor([&] { return false; }, 100);
    EXPECT_TRUE(std::holds_alternative<PaymentTesterLoading>(tester->state()));
    EXPECT_TRUE(tester->awaitingResult());
  }
  // later messages never turn the shown result around
  gateway.sendToAll(QStringLiteral("ERROR: late"));
  QTest::qWaitFor([&] { return false; }, 100);
  if (c.success) EXPECT_TRUE(std::holds_alternative<PaymentTesterSuccess>(tester->state()));
  if (c.failure) EXPECT_EQ(tester->state(), PaymentTesterState(PaymentTesterFailure{*c.failure}));
  // In the undecided cases the late error is the first answer to the sale, so it does count. That
  // also shows the tester was still listening.
  if (!c.success && !c.failure) EXPECT_EQ(tester->state(), PaymentTesterState(PaymentTesterFailure{QStringLiteral("late")}));
}

// TRAN_CODE "1" is the code of the test sale, which ties this result to it; the case with "2"
// below leaves the tester waiting.
const QString kApproved = QStringLiteral(R"({"TRAN_CODE":"1","RESULT":"APPROVED"})");

// Bare text such as APPROVED and a pong are passed over until the real result comes. "ERROR: "
// with its space is cut from the message, while without the space the whole text is shown. When
// two results arrive, the first one stands.
INSTANTIATE_TEST_SUITE_P(
    Replies, PaymentTesterTest,
    ::testing::Values(
        TesterCase{"result", {kApproved}, kApproved, std::nullopt},
        TesterCase{"noticeThenResult", {QStringLiteral("APPROVED"), QStringLiteral(R"({"event":"pong"})"), kApproved}, kApproved, std::nullopt},
        TesterCase{"errorWithSpace", {QStringLiteral("ERROR: Card declined")}, std::nullopt, QStringLiteral("Card declined")},
        TesterCase{"errorWithoutSpace", {QStringLiteral("ERROR:Card declined")}, std::nullopt, QStringLiteral("ERROR:Card declined")},
        TesterCase{"twoResults", {QStringLiteral("ERROR: first"), kApproved}, std::nullopt, QStringLiteral("first")},
        TesterCase{"otherSale", {QStringLiteral(R"({"TRAN_CODE":"2"})")}, std::nullopt, std::nullopt},
        TesterCase{"noAnswer", {}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayLinkTest, TesterWithoutAGatewayFails) {
  gateway.connectReply.clear();  // accepts, never answers
  tester = std::make_unique<PaymentTesterBloc>(*link);
  tester->add(PaymentTesterPressed{PaymentCode::testSale(), 100.0, gateway.url()});
  // the 5 s handshake, then the 1.5 s pause, in small steps
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // 5 s and 1.5 s make 6.5 s, or 130 steps of 50 ms.
        if (std::holds_alternative<PaymentTesterFailure>(tester->state())) return true;
        clock.advance(50);
        return false;
      },
      10000));
  EXPECT_EQ(std::get<PaymentTesterFailure>(tester->state()).error, PaymentTesterBloc::kConnectFailed);
  // Without a link no sale may go out.
  EXPECT_TRUE(gateway.sales().isEmpty());

  // reset while loading goes back; a result afterwards still shows
  gateway.connectReply = QStringLiteral("hi");
  // The sale must stay unanswered so that the tester is still loading when the reset comes.
  gateway.saleReplies.clear();
  tester->add(PaymentTesterPressed{PaymentCode::testSale(), 100.0, gateway.url()});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The first press sent nothing, so the count reaches 1 with this sale.
        if (gateway.sales().size() == 1) return true;
        clock.advance(50);
        return false;
      },
      10000));
  tester->add(PaymentTesterReset{});
  // Checked without running the event loop, so the reset has to take effect within add itself.
  EXPECT_TRUE(std::holds_alternative<PaymentTesterInitial>(tester->state()));
  gateway.sendToAll(kApproved);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<PaymentTesterSuccess>(tester->state()); }, 10000));
  // The tester only uses the link and does not own it.
  tester.reset();  // closing the tester leaves the link linked
  EXPECT_TRUE(link->isConnected());
}

}  // namespace

namespace {

TEST(GatewayAddress, ActiveRowGatewayTextGivesHostAndPort) {
  const struct {
    const char* gateway;
    const char* url;
  } cases[] = {{"192.168.1.20:5001", "ws://192.168.1.20:5001"},
               {"192.168.1.20", "ws://192.168.1.20:5000"},
               {"192.168.1.20:abc", "ws://192.168.1.20:5000"},
               {"", "ws://:5000"}};
  for (const auto& c : cases) EXPECT_EQ(SocketPayService::gatewayUrl(QString::fromLatin1(c.gateway)), QString::fromLatin1(c.url)) << c.gateway;
}

class RelinkTest : public ChecksFixture {};

TEST_F(RelinkTest, LinksToTheOneActiveGateway) {
  FakeGatewayServer gateway;
  SocketPayService link;
  PaymentQueries payments(*db);
  // relinkToActive has three answers: empty when no row is active, true when linked, and false
  // when the active row's gateway could not be reached.
  EXPECT_EQ(waitTask(link.relinkToActive(payments)), std::nullopt);  // none active: nothing to link
  // Host and port travel together in the "gateway" text, so the link reaches the loopback server's
  // port although "port" says 1.
  const QString address = QStringLiteral("127.0.0.1:%1").arg(gateway.port());
  JsonMap configs = JsonMap::object();
  configs["gateway"] = address.toStdString();
  configs["epi"] = "";
  configs["port"] = "1";  // not used on this path
  const qint64 id = waitTask(payments.add(QStringLiteral("Front"), QString(), std::nullopt, configs));
  // A new row starts switched off, so it has to be made active before the link can find it.
  waitTask(payments.setActive(id, true));
  EXPECT_EQ(waitTask(link.relinkToActive(payments)), std::optional<bool>(true));
  EXPECT_EQ(link.serverUrl, QStringLiteral("ws://") + address);
  EXPECT_TRUE(link.isConnected());
  // The row stays active through the update, so the relink tries an address without a host and
  // answers false, not empty. The link that stood before is closed as well.
  configs["gateway"] = "";
  waitTask(payments.update(id, QStringLiteral("Front"), QString(), std::nullopt, configs));
  EXPECT_EQ(waitTask(link.relinkToActive(payments)), std::optional<bool>(false));
  EXPECT_FALSE(link.isConnected());
}

}  // namespace
