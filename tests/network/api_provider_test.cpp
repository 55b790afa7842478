/*
 * Drives the API client over loopback sockets against a fake back office in the same process, and
 * checks both ends: what the server received, and what the caller got back as a reply or an
 * exception. The main fixture owns one server and one client and resets state that outlives a
 * test: the stored session, the session identifier, the server clock and the installed clock.
 * Calls are coroutines that waitTask runs to their end, except where a test keeps the task pending
 * to move a fake clock. A derived fixture sends the app log to a temporary directory, so the cause
 * behind the one user message can be read.
 */
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/closed_port.h"
#include "core/clock.h"
#include "core/outside_json.h"
#include "services/api_provider.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/my_http_overrides.h"
#include "services/server_clock.h"
#include "services/qm_storage.h"
#include "services/session_identifier.h"
#include "services/storage.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// The session lives in two places that the client reads separately: the stored record gives the
// Authorization token, and the sessionIdentifier text goes whole into the bearerAuth header. A
// test that signs in or out has to set both unless it means them to differ.
class ApiProviderTest : public ::testing::Test {
 protected:
  // Storage is initialised before the first removal, and each step is awaited so that the test
  // body starts signed out. A failed ASSERT here makes GoogleTest skip the body, while TearDown
  // still runs.
  void SetUp() override {
    ASSERT_TRUE(server.isListening());
    waitTask(QmStorage::init());
    waitTask(Storage().removeIdentifierStorage());
    sessionIdentifier.clear();
    ServerClock::instance().resetForTest();
  }
  void TearDown() override {
    waitTask(Storage().removeIdentifierStorage());
    sessionIdentifier.clear();
    ServerClock::instance().resetForTest();
    // Tests install a FakeClock that lives on their own stack, so the global pointer must not be
    // left behind for the next test.
    Clock::setInstance(nullptr);
  }
  // Writes the stored record only and leaves sessionIdentifier alone, which lets a test give the
  // two different contents.
  static void storeSession(const QString& text) { waitTask(Storage().saveIdentifierStorage(text)); }
  // Takes a route name, turns it into a full address on the fake server and blocks until the reply
  // is in. With no data given, the body is an empty JSON object, not null. A failed call throws
  // out of here.
  ApiReply post(const QString& path, Json data = Json::object(), std::optional<ApiOptions> options = std::nullopt) {
    return waitTask(api.post(server.url(path), std::move(data), std::move(options)));
  }
  ApiReply get(const QString& path, std::optional<ApiOptions> options = std::nullopt) {
    return waitTask(api.get(server.url(path), std::move(options)));
  }
  // Runs the task and turns its outcome into text that can be compared. A call that succeeds gives
  // "<no failure>", which matches no expected message, so the caller's EXPECT fails instead of
  // passing quietly. The task is taken by value, so a named one has to be moved in.
  static QString failureOf(QCoro::Task<ApiReply> task) {
    try {
      waitTask(std::move(task));
    } catch (const CustomException& e) {
      return e.message();
    }
    return QStringLiteral("<no failure>");
  }

  // Declared before the client, so it is destroyed after it: members go in reverse order, and the
  // client never outlives the server it talks to.
  FakeBackOffice server;
  ApiProvider api;
};

TEST_F(ApiProviderTest, PostWithoutUserHasNoAuthorizationButHasBearerAuth) {
  server.route("login", Reply::json({{"ok", true}}));
  const ApiReply reply = post("login", Json{{"login_email", "a@b.c"}});
  EXPECT_EQ(reply.statusCode, 200);
  EXPECT_EQ(reply.data, (Json{{"ok", true}}));
  // ASSERT, not EXPECT: first() below needs a non-empty list, so the test must stop here if
  // nothing arrived.
  ASSERT_EQ(server.requests().size(), 1);
  const auto& req = server.requests().first();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "login");
  EXPECT_FALSE(req.hasHeader("Authorization"));
  EXPECT_TRUE(req.hasHeader("bearerAuth"));
  EXPECT_EQ(req.header("bearerAuth"), "Bearer");  // the server's parser drops the trailing blank
  EXPECT_EQ(req.header("accept"), "application/json");
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_EQ(req.json(), (Json{{"login_email", "a@b.c"}}));
}

TEST_F(ApiProviderTest, PostWithSignedInUserCarriesTokenAndSession) {
  sessionIdentifier = R"({"userid":"7","token":"tok-123"})";
  storeSession(sessionIdentifier);
  // No route is registered for "orders". The fake server answers an unknown path with 404, and an
  // error status comes back as a reply, not an exception, so the recorded request can still be
  // examined.
  post("orders");
  const auto& req = server.requests().first();
  EXPECT_EQ(req.header("Authorization"), "Bearer tok-123");
  // The identifier is sent as the whole JSON text, not just the token inside it.
  EXPECT_EQ(req.header("bearerAuth"), QByteArray("Bearer ") + sessionIdentifier.toUtf8());
}

// A rewritten stored record (a profile refresh) gives the token; the identifier stays as signed in.
TEST_F(ApiProviderTest, PostTakesTheTokenFromTheStoredRecord) {
  sessionIdentifier = R"({"userid":"7","token":"tok-old"})";
  storeSession(R"({"userid":"7","token":"tok-new"})");
  post("orders");
  EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer tok-new");
  EXPECT_EQ(server.requests().last().header("bearerAuth"), QByteArray("Bearer ") + sessionIdentifier.toUtf8());

  // A stored record that does not read sends no token rather than failing the request.
  storeSession(R"({"token":"tok-new","tax":"x"})");
  // The token in that record is well formed; the tax value "x" is what makes the record
  // unreadable. A lenient read that picked out the token alone would send "Bearer tok-new" and
  // fail the next check.
  post("orders");
  EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));
  EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(ApiProviderTest, CallersHeadersWinWhateverTheirCase) {
  sessionIdentifier = R"({"token":"tok-123"})";
  storeSession(sessionIdentifier);
  ApiOptions options;
  // The three names are written in unusual case on purpose. HTTP header names ignore case, so
  // "authorization" has to replace the client's own "Authorization" and not travel beside it.
  options.headers.set("authorization", "Bearer category-token");
  options.headers.set("ACCEPT", "text/plain");
  options.headers.set("X-Extra", "1");
  post("category/add_or_update", Json::object(), options);
  const auto& req = server.requests().first();
  EXPECT_EQ(req.header("Authorization"), "Bearer category-token");
  EXPECT_EQ(req.header("accept"), "text/plain");
  EXPECT_EQ(req.header("x-extra"), "1");
  // Looking a header up by name gives one value and would hide a second copy, so the raw list is
  // counted. Each comparison adds 0 or 1, and the sum must be exactly 1.
  int authorizations = 0;
  for (const auto& h : req.headers) authorizations += h.first.compare("authorization", Qt::CaseInsensitive) == 0;
  EXPECT_EQ(authorizations, 1);
}

TEST_F(ApiProviderTest, GetSendsSessionButNoTokenUnlessGiven) {
  sessionIdentifier = R"({"token":"tok-123"})";
  storeSession(sessionIdentifier);
  server.route("employees", Reply::json(Json::array({1, 2})));
  const ApiReply reply = get("employees");
  EXPECT_EQ(reply.data, Json::array({1, 2}));
  const auto& req = server.requests().first();
  EXPECT_EQ(req.method, "GET");
  // A stored token exists here, yet a read does not add it by itself; the same session on a post
  // would send "Bearer tok-123". The session identifier goes out with both verbs.
  EXPECT_FALSE(req.hasHeader("Authorization"));
  EXPECT_EQ(req.header("accept"), "*/*");
  EXPECT_EQ(req.header("bearerAuth"), QByteArray("Bearer ") + sessionIdentifier.toUtf8());

  ApiOptions options;
  options.headers.set("Authorization", "Bearer mine");
  get("employees", options);
  EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer mine");
}

TEST_F(ApiProviderTest, SignOutLeavesBearerAuthEmpty) {
  sessionIdentifier = R"({"token":"t"})";
  storeSession(sessionIdentifier);
  post("orders");
  EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer t");
  // Both halves of the session are cleared: the identifier empties bearerAuth, and removing the
  // stored record takes away the token. Clearing one alone would leave the other header filled.
  sessionIdentifier.clear();
  waitTask(Storage().removeIdentifierStorage());
  post("orders");
  EXPECT_EQ(server.requests().last().header("bearerAuth"), "Bearer");
  EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));
}

// What goes on the wire: "Bearer " with its blank, read from the raw request bytes.
TEST_F(ApiProviderTest, EmptySessionIsSentAsBearerAndABlank) {
  // A bare socket server stands in for the fake back office, whose parser trims header values and
  // so cannot show the trailing blank. Port 0 asks the system for a free port.
  QTcpServer raw;
  ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
  QByteArray received;
  QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&] {
    QTcpSocket* s = raw.nextPendingConnection();
    // A request may arrive in several pieces, so the bytes are gathered and the answer waits for
    // the blank line that ends the headers. Content-Length 0 lets the client finish without
    // waiting for the connection to close.
    QObject::connect(s, &QTcpSocket::readyRead, s, [s, &received] {
      received += s->readAll();
      if (received.contains("\r\n\r\n")) s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
  });
  waitTask(api.post(QStringLiteral("http://127.0.0.1:%1/x").arg(raw.serverPort())));
  // The line break before the name pins it to the start of a header line, and the one after the
  // blank proves that nothing follows "Bearer " in the value.
  EXPECT_TRUE(received.contains("\r\nbearerAuth: Bearer \r\n")) << received.toStdString();
}

TEST_F(ApiProviderTest, ErrorStatusIsAReplyAndLeavesTheClock) {
  server.route("orders", Reply::json({{"message", "No such order"}}, 404));
  const ApiReply reply = post("orders");
  EXPECT_EQ(reply.statusCode, 404);
  EXPECT_FALSE(reply.isSuccess());
  EXPECT_EQ(reply.data, (Json{{"message", "No such order"}}));
  // An error reply is handed back in full, but it does not set the server clock; compare the 201
  // in the next test, which does.
  EXPECT_FALSE(ServerClock::instance().lastServerUtc().has_value());
}

TEST_F(ApiProviderTest, CreatedIsASuccessAndMovesTheClock) {
  // An HTTP date carries whole seconds, so the time chosen here has no milliseconds; otherwise the
  // equality at the end could not hold.
  const QDateTime serverTime(QDate(2025, 3, 7), QTime(14, 0, 0), Qt::UTC);
  server.setDateSource([serverTime] { return serverTime; });
  server.route("category/add_or_update", Reply::json({{"id", 5}}, 201));
  const ApiReply reply = post("category/add_or_update");
  EXPECT_EQ(reply.statusCode, 201);
  EXPECT_TRUE(reply.isSuccess());
  EXPECT_EQ(ServerClock::instance().lastServerUtc(), serverTime);
}

TEST_F(ApiProviderTest, ReplyWithDateBehindGivesSkew) {
  // The device reads 12:00:00.600 and the server says 11:58:30, a gap of 90.6 s. The skew is cut
  // to whole seconds, giving 90 and not 91.
  FakeClock device(QDateTime(QDate(2025, 3, 7), QTime(12, 0, 0, 600), Qt::UTC).toMSecsSinceEpoch());
  Clock::setInstance(&device);
  server.setDateSource([] { return QDateTime(QDate(2025, 3, 7), QTime(11, 58, 30), Qt::UTC); });  // 90.6 s behind
  server.route("orders", Reply::json({}));
  post("orders");
  EXPECT_EQ(ServerClock::instance().skewSeconds(), 90);
  // Five seconds on the device leave the skew as it was measured, while the projected time moves
  // on: 11:58:30 plus 5 s is 11:58:35. Taking 90 s off the device's 12:00:05.600 would give
  // 11:58:35.600 instead.
  device.advance(5000);
  EXPECT_EQ(ServerClock::instance().skewSeconds(), 90);
  EXPECT_EQ(ServerClock::instance().projectedServerNow(), QDateTime(QDate(2025, 3, 7), QTime(11, 58, 35), Qt::UTC));
}

TEST_F(ApiProviderTest, RepeatedDateHeaderLeavesTheClock) {
  // The two names differ only in case, so they are the same header sent twice with times an hour
  // apart. Neither value can be preferred, so the clock stays unset.
  server.route("orders", Reply::json({})
                             .withHeader("date", "Fri, 07 Mar 2025 11:00:00 GMT")
                             .withHeader("Date", "Fri, 07 Mar 2025 12:00:00 GMT"));
  post("orders");
  EXPECT_FALSE(ServerClock::instance().lastServerUtc().has_value());
}

TEST_F(ApiProviderTest, BodyKinds) {
  server.route("text", Reply::text("plain words"));
  server.route("bad-json", Reply::text("{not json").withHeader("Content-Type", "application/json"));
  EXPECT_EQ(get("text").data, Json("plain words"));
  // The server calls this JSON but it does not parse. The caller gets the raw text as a JSON
  // string, not an exception.
  EXPECT_EQ(get("bad-json").data, Json("{not json"));
  server.route("bytes", Reply::json({{"a", 1}}));
  ApiOptions raw;
  raw.responseType = ResponseType::bytes;
  const ApiReply bytes = get("bytes", raw);
  // With the bytes type the body is found only in the bytes field and data stays null, even though
  // the content is valid JSON.
  EXPECT_TRUE(bytes.data.is_null());
  EXPECT_EQ(bytes.bytes, R"({"a":1})");
  ApiOptions plain;
  plain.responseType = ResponseType::plain;
  // The plain type hands JSON back undecoded: the result is a string holding the seven characters,
  // not an object.
  EXPECT_EQ(get("bytes", plain).data, Json(R"({"a":1})"));
  // A text body is sent as it is.
  post("echo", Json("raw text"));
  // Serialising the value as JSON would have put quotation marks around the words.
  EXPECT_EQ(server.requests().last().body, "raw text");
}

TEST_F(ApiProviderTest, TransportFailuresSayNoInternet) {
  // Refused connections, unusable addresses and a connection closed without an answer all have to
  // end in the same user message, and none of them may move the server clock.
  const quint16 port = closedLoopbackPort();
  const QString expected = QStringLiteral("No Internet connection.");
  EXPECT_EQ(failureOf(api.post(QStringLiteral("http://127.0.0.1:%1/x").arg(port))), expected);
  EXPECT_EQ(failureOf(api.post(QString())), expected);
  EXPECT_EQ(failureOf(api.get(QString())), expected);
  EXPECT_EQ(failureOf(api.get(QStringLiteral("not a url at all"))), expected);
  server.route("drop", Reply::dropped());
  EXPECT_EQ(failureOf(api.post(server.url("drop"))), expected);
  EXPECT_FALSE(ServerClock::instance().lastServerUtc().has_value());
}

// A certificate that does not verify fails the connection: the request never reaches the server,
// while a client that trusts the certificate gets its answer.
TEST_F(ApiProviderTest, UnverifiedCertificateFailsLikeNoConnection) {
  QFile certFile(QStringLiteral(QM_TEST_SOURCE_DIR "/network/certs/self_signed.crt"));
  QFile keyFile(QStringLiteral(QM_TEST_SOURCE_DIR "/network/certs/self_signed.key"));
  ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
  ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
  // One certificate serves twice: the fake server presents it, and further down a second client is
  // told to trust it.
  const QSslCertificate cert(certFile.readAll());
  QSslConfiguration tlsConfig;
  tlsConfig.setLocalCertificate(cert);
  tlsConfig.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
  FakeBackOffice tls(tlsConfig);
  ASSERT_TRUE(tls.isListening());
  tls.route("login", Reply::json({{"a", 1}}));

  EXPECT_EQ(failureOf(api.post(tls.url("login"))), "No Internet connection.");
  // The handshake breaks before any HTTP is sent, so the server has no request on record, not even
  // one without an answer.
  EXPECT_TRUE(tls.requests().isEmpty());

  // This client is the control. Its success shows that the server and the key pair work, so the
  // failure above comes from trust and not from a broken setup. The reply is declared after its
  // manager and is therefore deleted first, which detaches it from its parent and avoids a double
  // delete.
  QNetworkAccessManager trusting;
  QNetworkRequest request{QUrl(tls.url("login"))};
  QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
  trust.addCaCertificate(cert);
  request.setSslConfiguration(trust);
  std::unique_ptr<QNetworkReply> reply(trusting.get(request));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError);
  EXPECT_EQ(tls.requests().size(), 1);
}

TEST_F(ApiProviderTest, SilentServerFailsAfterSixtySecondsOfSilence) {
  FakeClock clock;
  Clock::setInstance(&clock);
  server.route("never", Reply::neverAnswers());
  auto task = api.post(server.url("never"));
  // The request must have reached the server before the clock moves; otherwise the time would pass
  // before the wait for an answer has begun.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
  // Checks the limit from both sides: one millisecond short of it the call is still pending, and
  // the last millisecond ends it. Handling events in between gives an early failure the chance to
  // show.
  clock.advance(ApiProvider::kSilenceTimeoutMs - 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(task.isReady());
  clock.advance(1);
  EXPECT_EQ(failureOf(std::move(task)), "No Internet connection.");
}

// Redirects: a server call stays on the origin it was sent to. Another origin (here another port
// on 127.0.0.1) gets nothing, neither the session headers nor a re-posted order body.
TEST_F(ApiProviderTest, RedirectToAnotherOriginIsNotFollowed) {
  // A second server on the same address has its own port, which is enough to make it another
  // origin.
  FakeBackOffice elsewhere;
  ASSERT_TRUE(elsewhere.isListening());
  elsewhere.route("collect", Reply::json({{"ok", true}}));
  sessionIdentifier = R"({"userid":"7","token":"tok-123"})";
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    server.route("orders", Reply::text(QString(), status).withHeader("Location", elsewhere.url("collect").toUtf8()));
    EXPECT_EQ(failureOf(api.post(server.url("orders"), Json{{"invoice", 1}})), "No Internet connection.");
    EXPECT_EQ(failureOf(api.get(server.url("orders"))), "No Internet connection.");
  }
  // Five status codes, each with one post and one get, make ten calls. Exactly ten requests means
  // that a refused redirect is not tried again.
  EXPECT_EQ(server.requestsTo("orders").size(), 10);
  EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// Within the origin a read follows every redirect, and a 307 or 308 keeps the verb and the body.
// A 301, 302 or 303 would turn anything else into a read without its body, and hand that read's
// answer back as the post's: the server may have acted before redirecting, so the call fails as
// a lost answer (never "not sent") and the page it points to is never read.
TEST_F(ApiProviderTest, RedirectWithinTheOriginIsFollowedOnlyWhenItKeepsTheVerb) {
  // Echoes the received body under "got", so the reply itself shows whether the body survived the
  // redirect.
  server.route("new", [](const FakeBackOffice::Request& r) { return Reply::json({{"got", r.json()}}); });
  // A Location without scheme and host. It has to be resolved against the address of the request,
  // and then counts as the same origin.
  const QString relative = QString::fromLatin1(FakeBackOffice::kApiPath) + "/new";
  struct Case {
    int status;
    Method verb;
    QString location;
    QByteArray reaching;  // the method that reaches "new"; empty when the call must fail unfollowed
  };
  const Case cases[] = {
      {308, Method::post, server.url("new"), "POST"},
      {307, Method::post, relative, "POST"},
      {301, Method::post, server.url("new"), ""},
      {302, Method::post, server.url("new"), ""},
      {303, Method::post, relative, ""},
      {302, Method::put, server.url("new"), ""},
      {301, Method::delete_, server.url("new"), ""},
      {307, Method::put, server.url("new"), "PUT"},
      {301, Method::get, server.url("new"), "GET"},
      {302, Method::get, server.url("new"), "GET"},
      {303, Method::get, relative, "GET"},
      {307, Method::get, server.url("new"), "GET"},
      {308, Method::get, server.url("new"), "GET"},
  };
  const Json body{{"invoice", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.status).arg(methodText(c.verb)).toStdString());
    // The counts below are per case, so the requests of the case before are dropped first.
    // Registering "old" again replaces its previous answer.
    server.clearLog();
    server.route("old", Reply::text(QString(), c.status).withHeader("Location", c.location.toUtf8()));
    // Put and delete go through the general call that takes the verb as an argument; post and get
    // use their own functions.
    QCoro::Task<ApiReply> call = c.verb == Method::post  ? api.post(server.url("old"), body)
                                 : c.verb == Method::get ? api.get(server.url("old"))
                                                         : api._httpServices(body, c.verb, std::nullopt, server.url("old"));
    std::optional<ApiReply> reply;
    // Keeps three outcomes apart: a reply, a request known not to have gone out, and any other
    // failure. NotSent has its own handler ahead of the general one, because calling a redirected
    // post "not sent" would invite the caller to send it twice.
    bool notSent = false;
    QString failure;
    try {
      reply = waitTask(std::move(call));
    } catch (const ApiProvider::NotSent&) {
      notSent = true;
    } catch (const CustomException& e) {
      failure = e.message();
    }
    EXPECT_FALSE(notSent);
    EXPECT_EQ(server.requestsTo("old").size(), 1);
    if (c.reaching.isEmpty()) {
      EXPECT_FALSE(reply);
      EXPECT_EQ(failure.toStdString(), "No Internet connection.");
      EXPECT_TRUE(server.requestsTo("new").isEmpty());
      // There is no reply to look into when the call was meant to fail, so the checks below are
      // skipped.
      continue;
    }
    ASSERT_TRUE(reply) << failure.toStdString();
    EXPECT_EQ(reply->statusCode, 200);
    ASSERT_EQ(server.requestsTo("new").size(), 1);
    EXPECT_EQ(server.requestsTo("new").first().method, c.reaching);
    if (c.verb != Method::get) {
      EXPECT_EQ(reply->data, (Json{{"got", body}}));  // the body went again to the new address
    }
  }
}

// Only the asked route's own answer can refuse a request: one that a 307/308 led to elsewhere on
// the server (a route that does not exist, or any other), or a page that is not the route's JSON
// (a proxy's or web server's), says nothing of whether the request was taken. A redirect that is
// not followed is an answer too, not a silence.
TEST_F(ApiProviderTest, OnlyTheAskedRoutesOwnAnswerCanRefuse) {
  server.route("elsewhere", Reply::json({{"message", "No such route"}}, 422));
  // Status, body form and path together decide whether an answer is the route's own. This one is
  // JSON from the path that was asked, so its 404 counts as a refusal.
  server.route("refuses", Reply::json({{"success", 0}, {"message", "Order not found"}}, 404));
  server.route("proxy", Reply::text(QStringLiteral("<html>404 Not Found</html>"), 404).withHeader("Content-Type", "text/html"));
  // Sent with a text type, but the body parses as JSON, and that is enough to count as the route's
  // answer.
  server.route("jsonAsText", Reply::text(QStringLiteral(R"({"message":"Invalid"})"), 400));
  struct Case {
    const char* name;
    QString path;
    int status;
    bool redirected;
    bool routesOwn;
  };
  const Case cases[] = {
      {"the route's own refusal", "refuses", 404, false, true},
      {"the route's JSON sent as text", "jsonAsText", 400, false, true},
      {"a proxy's page", "proxy", 404, false, false},
      {"a 307 to no route", "to-nowhere-307", 404, true, false},
      {"a 308 to no route", "to-nowhere-308", 404, true, false},
      {"a 307 to another route", "to-elsewhere", 422, true, false},
  };
  // "nowhere" is deliberately never registered, so the 404 expected for it is the server's reply
  // to an unknown path and not a refusal of the order.
  server.route("to-nowhere-307", Reply::text(QString(), 307).withHeader("Location", server.url("nowhere").toUtf8()));
  server.route("to-nowhere-308", Reply::text(QString(), 308).withHeader("Location", server.url("nowhere").toUtf8()));
  server.route("to-elsewhere", Reply::text(QString(), 307).withHeader("Location", server.url("elsewhere").toUtf8()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiReply reply = waitTask(api.post(server.url(c.path), Json{{"invoice", 1}}));
    EXPECT_EQ(reply.statusCode, c.status);
    EXPECT_EQ(reply.redirected, c.redirected);
    EXPECT_EQ(reply.isRoutesOwn(), c.routesOwn);
    // The list holds the status of each case (400, 404 and 422), so the result depends on
    // routesOwn alone. For the proxy's page 404 is listed and the answer is still false. With only
    // 409 listed no status matches, and even the route's own refusal gives false.
    EXPECT_EQ(reply.refusedWith({400, 404, 409, 422}), c.routesOwn);
    EXPECT_FALSE(reply.refusedWith({409}));
  }
  // The target would refuse with 404, but a 302 on a post is not followed, so that refusal must
  // not reach the caller. The flag turns true only for the Redirected type carrying the usual
  // message.
  server.route("see-other", Reply::text(QString(), 302).withHeader("Location", server.url("refuses").toUtf8()));
  bool redirected = false;
  try {
    waitTask(api.post(server.url("see-other"), Json{{"invoice", 1}}));
  } catch (const ApiProvider::Redirected& e) {
    redirected = e.message() == QStringLiteral("No Internet connection.");
  }
  EXPECT_TRUE(redirected);
}

// A post whose connection closes after it reached the server may have been taken there: it is a
// lost answer, never sent again behind the caller's back, and not "not sent" either.
TEST_F(ApiProviderTest, APostWhoseAnswerIsLostReachesTheServerOnce) {
  server.route("drop", Reply::dropped());
  // A 307 keeps verb and body, so this path first reaches "old" and then loses its answer at
  // "drop". The single-request rule has to hold for the second hop as well.
  server.route("old", Reply::text(QString(), 307).withHeader("Location", server.url("drop").toUtf8()));
  struct Case {
    const char* name;
    QString path;
    Json body;
  };
  const Case cases[] = {
      {"with a body", "drop", Json{{"amount", "18.88"}}},
      {"without a body", "drop", Json()},
      {"after a redirect that keeps the body", "old", Json{{"amount", "18.88"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearLog();
    bool notSent = false;
    QString failure;
    try {
      waitTask(api.post(server.url(c.path), c.body));
    } catch (const ApiProvider::NotSent&) {
      notSent = true;
    } catch (const CustomException& e) {
      failure = e.message();
    }
    EXPECT_FALSE(notSent);
    EXPECT_EQ(failure, "No Internet connection.");
    ASSERT_EQ(server.requestsTo("drop").size(), 1);
    // A null body is sent as no body and reads back as null, so one comparison serves all three
    // cases.
    EXPECT_EQ(server.requestsTo("drop").first().json(), c.body);
  }
}

// A read may be asked again: Qt's own resend on a new connection stays for it.
TEST_F(ApiProviderTest, AReadWhoseConnectionClosesIsAskedAgain) {
  // The scripted reply is used up by the first request, after which the route answers. The first
  // attempt is dropped and the second gets 200, hence two requests on record.
  server.script("menu", Reply::dropped());
  server.route("menu", Reply::json({{"ok", true}}));
  const ApiReply reply = get("menu");
  EXPECT_EQ(reply.statusCode, 200);
  EXPECT_EQ(server.requestsTo("menu").size(), 2);
}

// The server closes a kept-alive connection just as a request goes out on it: a read is asked
// again on a new connection, and a post, which is never sent twice, never goes on such a connection.
TEST_F(ApiProviderTest, AKeptAliveConnectionTheServerClosedFailsNoRequest) {
  server.route("menu", Reply::json({{"ok", true}}));
  server.route("orders", [](const FakeBackOffice::Request& r) { return Reply::json({{"got", r.json()}}); });
  EXPECT_EQ(get("menu").statusCode, 200);
  // Switched on only after the first read, which leaves an open connection behind for the next
  // request to reuse.
  server.setClosesReusedConnections(true);
  EXPECT_EQ(get("menu").statusCode, 200);
  EXPECT_EQ(post("orders", Json{{"invoice", 1}}).data, (Json{{"got", {{"invoice", 1}}}}));
  EXPECT_EQ(post("orders", Json{{"invoice", 2}}).data, (Json{{"got", {{"invoice", 2}}}}));
  EXPECT_EQ(get("menu").statusCode, 200);
  // Guards against an empty pass: if no reused connection had been closed, the other checks would
  // say nothing about this situation.
  EXPECT_GE(server.reusedClosed(), 1);  // the reads went on the kept connection first
  EXPECT_EQ(server.requestsTo("orders").size(), 2);
  // Three reads were made and three are on record, although at least one was asked again: a
  // request on a connection the server closes this way is not logged.
  EXPECT_EQ(server.requestsTo("menu").size(), 3);
}

TEST_F(ApiProviderTest, RedirectLoopEndsAsNoInternet) {
  // The route points at itself, and a 307 keeps the post a post, so only the limit on the number
  // of redirects can end the call.
  server.route("loop", Reply::text(QString(), 307).withHeader("Location", server.url("loop").toUtf8()));
  EXPECT_EQ(failureOf(api.post(server.url("loop"), Json{{"invoice", 1}})), "No Internet connection.");
  EXPECT_EQ(server.requestsTo("loop").size(), 51);  // the call and fifty redirects
}

// A client kept for the whole run ends its connection thread as the application object goes: an
// event handled on that thread once the application is gone crashed the program at exit.
TEST(MyHttpOverridesTest, AKeptClientsConnectionThreadStopsAsTheApplicationGoes) {
  // Counts the threads of this process by name through Linux's /proc. The kernel keeps 15
  // characters of a thread name, which is why the prefix stops at "QNetworkAccessM". A thread that
  // ends between the listing and the open is simply not counted.
  const auto connectionThreads = [] {
    int count = 0;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
      if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM")) ++count;
    }
    return count;
  };
  FakeBackOffice server;
  server.route(QStringLiteral("ping"), Reply::json({{"ok", true}}));
  MyHttpOverrides::stopKeptClients();  // those of earlier tests
  // Threads end some time after they are told to, so the count is polled. Starting from zero is
  // what lets the check for exactly one below point to this test's client.
  ASSERT_TRUE(QTest::qWaitFor([&] { return connectionThreads() == 0; }, 5000));
  QNetworkAccessManager* client = MyHttpOverrides::createHttpClient();
  std::unique_ptr<QNetworkReply> reply(client->get(QNetworkRequest(QUrl(server.url(QStringLiteral("ping"))))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError);
  EXPECT_EQ(connectionThreads(), 1);
  MyHttpOverrides::stopKeptClients();  // what the application runs as it goes
  EXPECT_TRUE(QTest::qWaitFor([&] { return connectionThreads() == 0; }, 5000));
}

TEST(MyHttpOverridesTest, OriginIsSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // A port left out equals the scheme's default, 443 for https and 80 for http, and the host
  // ignores case. A different port, scheme or subdomain is another origin, and so is a longer host
  // that merely begins with the same text.
  const Case cases[] = {
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x=1", true},
      {"https://Pos.Example.com/a", "https://pos.example.com:443/b", true},
      {"http://pos.example.com/a", "http://pos.example.com:80/b", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
      {"https://pos.example.com/a", "http://pos.example.com/a", false},
      {"http://pos.example.com/a", "https://pos.example.com/a", false},
      {"https://pos.example.com/a", "https://evil.example.com/a", false},
      {"https://pos.example.com/a", "https://pos.example.com.evil.net/a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MyHttpOverrides::sameOrigin(QUrl(QString::fromLatin1(c.a)), QUrl(QString::fromLatin1(c.b))), c.same)
        << c.a << " / " << c.b;
}

// The user sees "No Internet connection." whatever failed; the app log says what did.
class ApiProviderLogTest : public ApiProviderTest {
 protected:
  // Pending log writes are finished before the directory changes, so lines from earlier tests do
  // not land in this test's file. The old directory function is kept, since the new one captures
  // this fixture and must not outlive it.
  void SetUp() override {
    ApiProviderTest::SetUp();
    ASSERT_TRUE(logDir.isValid());
    AppLogFile::waitForIdle();
    AppLogFile::resetForTesting();
    previous = AppLogFile::directory;
    AppLogFile::directory = [this] { return logDir.path(); };
  }
  // The writer has to be idle before the directory is switched back, because the temporary folder
  // is deleted with the fixture. The base part goes last, the reverse of SetUp.
  void TearDown() override {
    AppLogFile::waitForIdle();
    AppLogFile::directory = previous;
    AppLogFile::resetForTesting();
    ApiProviderTest::TearDown();
  }
  // Waits for queued writes before reading, otherwise the newest line could be absent. It returns
  // the whole file so far, or an empty string when nothing could be opened.
  QString log() {
    AppLogFile::waitForIdle();
    QFile f(logDir.filePath(AppLogFile::fileName));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QTemporaryDir logDir;
  std::function<QString()> previous;
};

TEST_F(ApiProviderLogTest, RefusedConnectionIsLoggedWithItsCause) {
  const QString url = QStringLiteral("http://127.0.0.1:%1/orders").arg(closedLoopbackPort());
  sessionIdentifier = R"({"token":"tok-secret-123"})";
  // The query is added only for the call. The log check expects a colon right after the bare
  // address, so it also proves that the query was cut off.
  EXPECT_EQ(failureOf(api.post(url + "?email=a@b.c", Json{{"invoice", 1}})), "No Internet connection.");
  const QString text = log();
  EXPECT_TRUE(text.contains("[dd] Method.post " + url + ": No Internet connection. (Connection refused)")) << text.toStdString();
  EXPECT_FALSE(text.contains("tok-secret-123")) << text.toStdString();
  EXPECT_FALSE(text.contains("a@b.c")) << text.toStdString();
}

TEST_F(ApiProviderLogTest, EachTransportFailureLogsItsOwnCause) {
  QFile certFile(QStringLiteral(QM_TEST_SOURCE_DIR "/network/certs/self_signed.crt"));
  QFile keyFile(QStringLiteral(QM_TEST_SOURCE_DIR "/network/certs/self_signed.key"));
  ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
  ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
  QSslConfiguration tlsConfig;
  tlsConfig.setLocalCertificate(QSslCertificate(certFile.readAll()));
  tlsConfig.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
  FakeBackOffice tls(tlsConfig);
  ASSERT_TRUE(tls.isListening());
  FakeBackOffice elsewhere;
  server.route("moved", Reply::text(QString(), 307).withHeader("Location", elsewhere.url("x").toUtf8()));
  server.route("drop", Reply::dropped());

  struct Case {
    const char* name;
    QString url;
    QString cause;  // part of the log line
  };
  const Case cases[] = {
      {"certificate", tls.url("login"), "certificate"},
      {"redirect", server.url("moved"), "redirect to another origin not followed: " + elsewhere.origin()},
      {"closed without answer", server.url("drop"), "closed"},
      {"empty URL", QString(), "<empty URL>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(api.get(c.url)), "No Internet connection.");
    // The log is not emptied between cases, so this text still holds the lines of the earlier
    // ones. A new case needs a cause that those lines do not already contain.
    const QString text = log();
    EXPECT_TRUE(text.contains(c.cause, Qt::CaseInsensitive)) << text.toStdString();
  }
}

TEST_F(ApiProviderLogTest, APostWhoseAnswerIsLostIsLoggedAsSuch) {
  server.route("drop", Reply::dropped());
  EXPECT_EQ(failureOf(api.post(server.url("drop"), Json{{"invoice", 1}})), "No Internet connection.");
  // The line names the verb and the address, then the user message, then the real cause in
  // brackets. The wording is matched exactly, so a change to the client's text has to be made here
  // too.
  EXPECT_TRUE(log().contains("Method.post " + server.url("drop") +
                             ": No Internet connection. (the connection closed after the request went out; not sent again)"))
      << log().toStdString();
}

TEST_F(ApiProviderLogTest, ARedirectThatWouldTurnAPostIntoAReadIsLoggedAsSuch) {
  server.route("old", Reply::text(QString(), 303).withHeader("Location", server.url("new").toUtf8()));
  EXPECT_EQ(failureOf(api.post(server.url("old"), Json{{"invoice", 1}})), "No Internet connection.");
  // Inside the brackets the verb is written as it goes on the wire, "POST", while the start of the
  // line uses the methodText form, "Method.post".
  EXPECT_TRUE(log().contains("Method.post " + server.url("old") +
                             ": No Internet connection. (303 redirect of a POST not followed)"))
      << log().toStdString();
}

TEST_F(ApiProviderLogTest, SilenceIsLoggedAsSuch) {
  FakeClock clock;
  Clock::setInstance(&clock);
  server.route("never", Reply::neverAnswers());
  auto task = api.post(server.url("never"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
  // One jump over the whole silence limit is enough here, because no byte ever arrives to restart
  // it.
  clock.advance(ApiProvider::kSilenceTimeoutMs);
  EXPECT_EQ(failureOf(std::move(task)), "No Internet connection.");
  EXPECT_TRUE(log().contains("Method.post " + server.url("never") + ": No Internet connection. (no answer for 60 s)"))
      << log().toStdString();
}

TEST_F(ApiProviderLogTest, AReplyWithoutAnEndStopsAtTheDeadline) {
  FakeClock clock;
  Clock::setInstance(&clock);
  server.route("trickle", Reply::trickling(5));
  auto task = api.post(server.url("trickle"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
  // each byte restarts the silence limit; the clock moves in steps far shorter than it
  qint64 waited = 0;
  while (!task.isReady() && waited < ApiProvider::kDeadlineMs) {
    // The short real wait lets bytes arrive, and each one restarts the silence limit. Without it
    // the fake clock would pass 60 s with nothing received, and the call would fail for silence
    // and not for the deadline.
    QTest::qWait(20);
    if (task.isReady()) break;
    clock.advance(5000);
    waited += 5000;
  }
  EXPECT_EQ(failureOf(std::move(task)), "No Internet connection.");
  // The loop stops early if the call ends early, so this equality shows that the deadline itself
  // ended it: 24 steps of 5 s make the 120 s named in the log.
  EXPECT_EQ(waited, ApiProvider::kDeadlineMs);
  EXPECT_TRUE(log().contains("Method.post " + server.url("trickle") + ": No Internet connection. (no complete answer within 120 s)"))
      << log().toStdString();
}

TEST_F(ApiProviderLogTest, AReplyLargerThanAnyReplyCanBeIsRefused) {
  Reply big;
  // One byte over the limit, the smallest reply that has to be refused. The limit comes from the
  // JSON reader's constant, and the log gives it as 32 MB.
  big.body = QByteArray(qsizetype(outside_json::kMaxBytes) + 1, 'a');
  server.route("big", big);
  EXPECT_EQ(failureOf(api.get(server.url("big"))), "No Internet connection.");
  EXPECT_TRUE(log().contains("Method.get " + server.url("big") + ": No Internet connection. (reply larger than 32 MB)"))
      << log().toStdString();
}

TEST(CustomExceptionTest, CarriesMessageOrGeneralText) {
  // generalException throws and does not return, so the expectations sit in the handlers. Without
  // an argument it uses the general text, which is compared letter for letter.
  try {
    CustomException::generalException();
  } catch (const CustomException& e) {
    EXPECT_EQ(e.message(), "Unexpected error occured");
  }
  try {
    CustomException::generalException("Authentication failed");
  } catch (const CustomException& e) {
    EXPECT_EQ(e.message(), "Authentication failed");
    // what() has to agree with message(), so code that knows only std::exception sees the same
    // text.
    EXPECT_STREQ(e.what(), "Authentication failed");
  }
}

// The log lines checked above begin with these texts, so changing one breaks those tests too. The
// enumerator delete_ needs its underscore because delete is a C++ keyword, but the text drops it.
TEST(MethodTest, TextForms) {
  EXPECT_EQ(methodText(Method::post), "Method.post");
  EXPECT_EQ(methodText(Method::get), "Method.get");
  EXPECT_EQ(methodText(Method::put), "Method.put");
  EXPECT_EQ(methodText(Method::delete_), "Method.delete");
}

}  // namespace
