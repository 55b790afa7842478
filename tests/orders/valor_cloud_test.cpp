/*
 * Drives card sales through ValorCloudBloc against a fake back office with a scripted terminal
 * behind it, and checks which state ends a sale, what was sent and what stays in the sale book. A
 * typical test queues a Plan or scripts a Reply, adds a StartValorSale, waits for the processing
 * state and then moves the fake clock so that the status polls run. The plan or reply has to be in
 * place before the event that uses it. The server, terminal and clock last for the whole test, so
 * cases run in a loop share their request log and charge count. The first tests call the
 * repository directly, without a holder.
 */
#include <QTcpServer>
#include <algorithm>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "support/closed_port.h"
#include "core/clock.h"
#include "support/card_sale_run.h"
#include "enviroment/enviroment.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/payment_methods/repository/valor_cloud_repository.h"
#include "services/api_provider.h"
#include "services/custom_exception.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/valor_terminal.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;
using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

// The back-office fake with its terminal, the program's endpoints pointing at it, the fake clock
// and one card-sale holder whose every state is kept.
class ValorCloudTest : public ::testing::Test {
 protected:
  // The clock and the endpoints are set before the holder is built, so its sales run on fake time
  // and against the fake server. A failed assertion here skips the test body, but TearDown still
  // runs.
  void SetUp() override {
    ASSERT_TRUE(server.isListening());
    Clock::setInstance(&clock);
    pointAt(server.baseUrl());
    makeBloc();
  }
  // The holder goes first, while the server, the endpoints and the clock still exist, because
  // closing it during a sale still sends a cancel. The short wait lets the event loop handle what
  // that left queued. The hook, the environment and the clock are global, so they are put back for
  // the next test; the clock in particular would otherwise point at a destroyed member.
  void TearDown() override {
    bloc.reset();
    QTest::qWait(1);
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    Clock::setInstance(nullptr);
  }
  // Can be called again in the middle of a test to move the program to another address. The hook
  // captures the address by value because it outlives the argument, and it answers for no other
  // key.
  void pointAt(const QString& base) {
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    // The stored endpoints are dropped and loaded again, since replacing the hook does not by
    // itself change values read earlier.
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
  }
  // The old holder is destroyed by the assignment, before the list is cleared, so nothing it emits
  // while closing is left in the list. The connection is made after construction, so the initial
  // state is not recorded and the first entry of a sale is its starting state.
  void makeBloc() {
    bloc = std::make_unique<ValorCloudBloc>();
    seen.clear();
    QObject::connect(bloc.get(), &StateHolder::stateChanged, [this] { seen.push_back(bloc->state()); });
  }
  static StartValorSale sale(double amount = 10.0, double tip = 0.0, bool terminalTip = false) {
    return StartValorSale{.amount = amount, .invoice = QString(), .tip = tip, .terminalTip = terminalTip};
  }
  // Runs the event loop for up to 10 s of real time; the fake clock stands still meanwhile. Only
  // the current state is looked at, so one that the holder passes through quickly can be missed,
  // and one left by an earlier sale matches at once.
  template <class S>
  bool waitFor() {
    return QTest::qWaitFor([&] { return std::holds_alternative<S>(bloc->state()); }, 10000);
  }
  // Moves the clock on 3 s at a time until the sale has ended.
  void runToEnd(int maxPolls = 60) {
    runCardSale(clock, bloc.get(), maxPolls);
    // The last replies arrive in real time, after the clock has stopped moving. The result of the
    // wait is not returned, so a sale that does not end shows up in the caller's own checks.
    QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000);
  }
  int requestsTo(const char* path) const { return int(server.requestsTo(QString::fromLatin1(path)).size()); }
  // The kinds of state seen, by index in ValorCloudState.
  std::vector<size_t> kinds() const {
    std::vector<size_t> out;
    for (const auto& s : seen) out.push_back(s.index());
    return out;
  }
  // std::get throws when the holder is in another state, so the tests check the kind before they
  // read its fields.
  template <class S>
  const S& stateAs() const {
    return std::get<S>(bloc->state());
  }

  // The terminal is built on the server, so the server has to be declared before it; members are
  // created in this order and destroyed in the reverse one.
  FakeBackOffice server;
  ValorTerminal terminal{server};
  FakeClock clock;
  std::unique_ptr<ValorCloudBloc> bloc;
  std::vector<ValorCloudState> seen;
};

// Positions of the alternatives in the ValorCloudState variant, compared with index(). They have
// to follow the order of that variant: moving an alternative there makes these checks expect the
// wrong state without a compile error.
constexpr size_t kStarting = 1, kProcessing = 2, kApproved = 3, kDeclined = 4, kTerminalCancelled = 5, kCancelled = 6,
                 kTimeout = 7, kUnanswered = 8, kError = 9;

// ---- the repository

TEST_F(ValorCloudTest, SaleBodiesCarryTwoDecimalTexts) {
  // The bodies are compared as text, so the order of the keys counts as well as their values.
  // Amounts go out as strings with two decimals, 1.5 as "1.50". With the EBT flag off, the "food"
  // argument is left out, and so is the empty invoice.
  EXPECT_EQ(ValorCloudRepository::saleBody(10, 1.5, true, false, QStringLiteral("food"), QString()).dump(),
            R"({"amount":"10.00","tip":"1.50","terminal_tip":"1","payment_mode":"card"})");
  // With the EBT flag on, the mode becomes "ebt" and the type is sent along; the invoice appears
  // because it is not empty.
  EXPECT_EQ(ValorCloudRepository::saleBody(7.25, 0, false, true, QStringLiteral("cash"), QStringLiteral("58")).dump(),
            R"({"amount":"7.25","tip":"0.00","terminal_tip":"0","payment_mode":"ebt","ebt_type":"cash","invoice":"58"})");
}

TEST_F(ValorCloudTest, StartRepliesGiveTheRequestIdOrTheTextToShow) {
  // A start succeeds only with a good HTTP status, a true success flag and an id together. R3 has
  // an id but no success, R4 has both but came with a 500, and both fail. An empty message counts
  // like a missing one and gives the standard text.
  struct Case {
    const char* name;
    Reply reply;
    QString id;     // expected request id, empty when the start fails
    QString error;  // expected failure text
  };
  const std::vector<Case> cases = {
      {"success as text, id as number", Reply::json({{"success", "1"}, {"req_txn_id", 12345}}), QStringLiteral("12345"), {}},
      {"success as number", Reply::json({{"success", 1}, {"req_txn_id", "R1"}}), QStringLiteral("R1"), {}},
      {"body as JSON text", Reply::text(QStringLiteral(R"({"success":true,"req_txn_id":"R2"})")), QStringLiteral("R2"), {}},
      {"no id, with message", Reply::json({{"success", true}, {"message", "Terminal offline"}}), {}, QStringLiteral("Terminal offline")},
      {"no id, no message", Reply::json({{"success", true}}), {}, QStringLiteral("Could not start the terminal payment.")},
      {"refused", Reply::json({{"success", false}, {"req_txn_id", "R3"}, {"message", ""}}), {}, QStringLiteral("Could not start the terminal payment.")},
      {"server error", Reply::json({{"success", true}, {"req_txn_id", "R4"}, {"message", "Boom"}}, 500), {}, QStringLiteral("Boom")},
  };
  ValorCloudRepository repository;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script(QStringLiteral("valor/sale"), c.reply);
    // Both ways out are checked against the same case. An id returned for R3 would differ from the
    // empty expected id, and an exception where an id is expected fails on c.id.isEmpty().
    try {
      const QString id = waitTask(repository.startSale(10, 0, false, false, QStringLiteral("food"), QString()));
      EXPECT_EQ(id, c.id);
    } catch (const CustomException& e) {
      EXPECT_TRUE(c.id.isEmpty());
      EXPECT_EQ(e.message(), c.error);
    }
  }
}

TEST_F(ValorCloudTest, StatusRepliesAreReadLeniently) {
  // The approved flag wins over the "pending" state beside it. Numbers may come as text, so
  // "12.50" reads as 12.5, while "x" gives no value rather than 0, just like a missing field.
  const ValorSaleResult a = ValorSaleResult::fromMap(
      Json{{"state", "pending"}, {"approved", true}, {"approved_amount", "12.50"}, {"tip_amount", 2}, {"base_amount", "x"}});
  EXPECT_TRUE(a.approved);
  EXPECT_EQ(a.approvedAmount, 12.5);
  EXPECT_EQ(a.tipAmount, 2.0);
  EXPECT_FALSE(a.baseAmount);
  EXPECT_FALSE(a.surchargeAmount);
  // An empty object reads as a pending sale without an approval or a transaction id.
  const ValorSaleResult b = ValorSaleResult::fromMap(Json::object());
  EXPECT_EQ(b.state, QStringLiteral("pending"));
  EXPECT_FALSE(b.approved);
  EXPECT_FALSE(b.transactionId);
  // The state word alone is enough for an approval, without the flag. A numeric transaction id is
  // turned into text.
  EXPECT_TRUE(ValorSaleResult::fromMap(Json{{"state", "approved"}}).approved);
  EXPECT_EQ(ValorSaleResult::fromMap(Json{{"transaction_id", 77}}).transactionId, QStringLiteral("77"));

  ValorCloudRepository repository;
  // The body says approved but the status is 500, and the result is the plain pending one: a
  // failed read must not turn into an approval.
  server.script(QStringLiteral("valor/sale/status"), Reply::json({{"state", "approved"}}, 500));
  EXPECT_EQ(waitTask(repository.checkStatus(QStringLiteral("X"))), ValorSaleResult::pending());
  EXPECT_EQ(ValorSaleResult::pending().message, QStringLiteral("Waiting for the terminal…"));
}

// ---- one sale, by outcome

TEST_F(ValorCloudTest, EachTerminalOutcomeEndsTheSaleWithItsState) {
  struct Case {
    const char* name;
    Plan plan;
    size_t end;
  };
  const std::vector<Case> cases = {
      {"approved", Plan{.outcome = Outcome::approve, .pendingPolls = 2}, kApproved},
      {"declined", Plan{.outcome = Outcome::decline}, kDeclined},
      {"cancelled on the terminal", Plan{.outcome = Outcome::cancelOnTerminal}, kTerminalCancelled},
      {"terminal error", Plan{.outcome = Outcome::error, .message = QStringLiteral("Reader fault")}, kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new holder for each case keeps the recorded states apart. The terminal is not replaced, so
    // the charge count checked after the loop covers the four cases together, and only the
    // approval adds to it.
    makeBloc();
    terminal.queue(c.plan);
    bloc->add(sale());
    ASSERT_TRUE(waitFor<ValorSaleProcessing>());
    runToEnd();
    EXPECT_EQ(bloc->state().index(), c.end);
    EXPECT_EQ(kinds().front(), kStarting);
    EXPECT_EQ(kinds()[1], kProcessing);
    // Starting, processing and the end. The two pending replies of the approved case add no state
    // of their own.
    EXPECT_EQ(kinds().size(), 3u);
  }
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_EQ(terminal.sales().front().polls, 3);  // two pending replies, then the approval
}

TEST_F(ValorCloudTest, ErrorAndCancelWordsInStatusReplies) {
  // The routed reply serves both sales of this test, while each scripted status reply is used up
  // by one request. The empty error message is replaced by a standard text.
  server.route(QStringLiteral("valor/sale"), Reply::json({{"success", true}, {"req_txn_id", "R9"}}));
  server.script(QStringLiteral("valor/sale/status"), Reply::json({{"state", "error"}, {"message", ""}}));
  bloc->add(sale());
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  runToEnd();
  ASSERT_TRUE(std::holds_alternative<ValorSaleError>(bloc->state()));
  EXPECT_EQ(stateAs<ValorSaleError>().message, QStringLiteral("Terminal error."));

  // The state still says pending; it is the word in the message that ends the sale as cancelled on
  // the terminal, whatever its letter case.
  server.script(QStringLiteral("valor/sale/status"), Reply::json({{"state", "pending"}, {"message", "CANCELLED by user"}}));
  bloc->add(sale());
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  runToEnd();
  EXPECT_TRUE(std::holds_alternative<ValorSaleTerminalCancelled>(bloc->state()));
}

TEST_F(ValorCloudTest, AnApprovalCarriesTheTerminalsNumbers) {
  // The tip is entered on the terminal, so the till sends 0.00 and the reply brings the real
  // figure: 11.50 + 1.50 tip + 0.30 surcharge = 13.30 approved. The outcome is left at its
  // default, which approves.
  terminal.queue(Plan{.terminalTip = 1.5, .surcharge = 0.3});
  bloc->add(sale(11.5, 0, true));
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  runToEnd();
  ASSERT_TRUE(std::holds_alternative<ValorSaleApproved>(bloc->state()));
  const ValorSaleResult& r = stateAs<ValorSaleApproved>().result;
  const ValorTerminal::Sale& onTerminal = terminal.sales().front();
  EXPECT_EQ(r.transactionId, onTerminal.transactionId);
  EXPECT_EQ(r.tranNo, onTerminal.tranNo);
  EXPECT_EQ(r.tipAmount, 1.5);
  EXPECT_EQ(r.surchargeAmount, 0.3);
  EXPECT_EQ(r.approvedAmount, 13.3);
  EXPECT_EQ(onTerminal.body.dump(), R"({"amount":"11.50","tip":"0.00","terminal_tip":"1","payment_mode":"card"})");
}

TEST_F(ValorCloudTest, StartFailuresAreErrorsWithTheirText) {
  terminal.queue(Plan{.refuseStart = QStringLiteral("Terminal is busy")});
  bloc->add(sale());
  ASSERT_TRUE(waitFor<ValorSaleError>());
  EXPECT_EQ(stateAs<ValorSaleError>().message, QStringLiteral("Terminal is busy"));
  EXPECT_FALSE(bloc->saleLive());

  // The same holder is used on, so its next request has to pick up the new address. A refused
  // connection means that the start did not reach the server, which is why this ends as a plain
  // error and not as an unanswered sale.
  pointAt(closedBackOfficeBase());
  bloc->add(sale());
  // Waiting for the error kind could be satisfied by the first sale's error, so this waits for the
  // sale to end and then looks at the state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
  ASSERT_TRUE(std::holds_alternative<ValorSaleError>(bloc->state()));
  EXPECT_EQ(stateAs<ValorSaleError>().message, QStringLiteral("No Internet connection."));
}

// ---- never charged twice, never an approval lost

// The sale is in the book before its start is sent, under the till's own key; the start's answer
// names it at the server. A start without an answer (none, or a server error) may have reached
// the terminal: the sale stays as one that may charge. A refusal ends it at once.
TEST_F(ValorCloudTest, ASaleIsKeptBeforeItsStartAndStaysWhileTheStartHasNoAnswer) {
  struct Case {
    const char* name;
    std::optional<Reply> reply;  // none: the start is held and never answered
    size_t end;
    bool kept;  // left in the book as a sale that may charge
  };
  const std::vector<Case> cases = {
      {"answered", std::nullopt, kProcessing, true},
      {"no answer", std::nullopt, kUnanswered, true},
      {"server error", Reply::json({{"success", false}, {"message", "Gateway down"}}, 502), kUnanswered, true},
      {"a yes without the sale's id", Reply::json({{"success", true}}), kUnanswered, true},
      {"refused", Reply::json({{"success", false}, {"message", "Terminal is busy"}}), kError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBloc();
    StartValorSale asked = sale(2.43);
    // The context is free JSON from the caller. The book has to give it back unchanged, since it
    // tells what the sale was for.
    asked.context = Json{{"kind", "register"}, {"cart", "[cola]"}};
    if (c.reply) {
      server.script(QStringLiteral("valor/sale"), *c.reply);
      bloc->add(asked);
    } else {
      // The held request reaches the server and stays parked there without a reply. Once it is
      // counted, the start has been sent and its answer is still open, which is the moment at
      // which the book is read.
      server.hold(QStringLiteral("valor/sale"));
      bloc->add(asked);
      ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale")) == 1; }, 10000));
      // on its way: the book knows it already
      const std::vector<CardSale> before = waitTask(bloc->book()->all());
      ASSERT_EQ(before.size(), 1u);
      EXPECT_TRUE(before[0].unanswered);
      EXPECT_EQ(before[0].amount, 2.43);
      EXPECT_EQ(before[0].context, asked.context);
      // Before the answer the only name of the sale is the till's own key. It stays the key in the
      // book afterwards, and the server's id is added beside it as serverId().
      EXPECT_EQ(before[0].reqTxnId, bloc->reqTxnId());
      // Either the parked start is answered, or the clock passes the silence limit by one second
      // and the holder gives up waiting.
      if (c.end == kProcessing) server.release(QStringLiteral("valor/sale"));
      else clock.advance(ApiProvider::kSilenceTimeoutMs + 1000);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return bloc->state().index() == c.end; }, 10000));
    const std::vector<CardSale> book = waitTask(bloc->book()->all());
    ASSERT_EQ(book.size(), c.kept ? 1u : 0u);
    if (c.end == kProcessing) {
      EXPECT_FALSE(book[0].unanswered);
      EXPECT_EQ(book[0].serverId(), terminal.sales().back().reqTxnId);
      EXPECT_EQ(stateAs<ValorSaleProcessing>().reqTxnId, book[0].reqTxnId);
      bloc->add(CancelValorSale{});
      ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
      // The event names no id, and the request must carry the server's id: the server does not
      // know the till's own key.
      EXPECT_EQ(server.requestsTo(QStringLiteral("valor/sale/cancel")).back().json()["req_txn_id"],
                terminal.sales().back().reqTxnId.toStdString());
      EXPECT_TRUE(waitTask(bloc->book()->all()).empty());
    } else if (c.kept) {
      EXPECT_TRUE(book[0].unanswered);
      EXPECT_EQ(stateAs<ValorSaleUnanswered>().reqTxnId, book[0].reqTxnId);
      EXPECT_EQ(stateAs<ValorSaleUnanswered>().amount, 2.43);
      EXPECT_FALSE(bloc->saleLive());
      // nothing can be asked about it, and no other sale starts: the cashier ends it on the terminal
      bloc->add(sale(5));
      ASSERT_TRUE(waitFor<ValorSaleError>());
      EXPECT_EQ(stateAs<ValorSaleError>().message, ValorCloudBloc::kEarlierUnanswered);
      // The count holds for this case alone, because the log is cleared at the end of each round.
      EXPECT_EQ(requestsTo("valor/sale/status"), 0);
      waitTask(bloc->book()->forget(book[0].reqTxnId));
    } else {
      EXPECT_EQ(stateAs<ValorSaleError>().message, QStringLiteral("Terminal is busy"));
    }
    // Lets go of a start still parked by the "no answer" case and ends the hold. The short wait
    // gives its late reply time to pass before the log is cleared and the next case begins.
    server.release(QStringLiteral("valor/sale"));
    QTest::qWait(20);
    server.clearLog();
  }
}

TEST_F(ValorCloudTest, NoReplyToAStatusRequestCountsAsPending) {
  terminal.queue(Plan{.pendingPolls = 1});
  // twice: the network layer may send a post again once when its connection is closed
  server.script(QStringLiteral("valor/sale/status"), Reply::dropped());
  server.script(QStringLiteral("valor/sale/status"), Reply::dropped());
  bloc->add(sale());
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  runToEnd();
  EXPECT_TRUE(std::holds_alternative<ValorSaleApproved>(bloc->state()));
  // A lower bound, because the two drops can be spent in two ways. If the network layer sends the
  // first poll again, both go in one check and the total is 3; if not, each costs a check of its
  // own and the total is 4.
  EXPECT_GE(bloc->statusChecks(), 3);  // lost, pending, approved
}

TEST_F(ValorCloudTest, TimesOutAt120SecondsAfterCancellingAtTheServer) {
  terminal.queue(Plan{.outcome = Outcome::never});
  const qint64 start = clock.nowMs();
  bloc->add(sale());
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  // The limit is reached after 40 steps of 3 s, 120 s in all, so the default of 60 polls leaves
  // enough room to get there.
  runToEnd();
  ASSERT_EQ(bloc->state().index(), kTimeout);
  EXPECT_EQ(stateAs<ValorSaleTimeout>().reqTxnId, bloc->reqTxnId());
  EXPECT_EQ(bloc->statusChecks(), 40);
  EXPECT_GE(clock.nowMs() - start, ValorCloudBloc::kLimitMs);
  // The order at the limit is a cancel first and then one more status read, which statusChecks()
  // does not count. Only that read settles the sale, so that an approval made in the last moment
  // is still seen.
  EXPECT_EQ(requestsTo("valor/sale/cancel"), 1);
  EXPECT_EQ(requestsTo("valor/sale/status"), 41);  // 40 polls and the last word after the cancel
  EXPECT_EQ(terminal.sales().front().state, QStringLiteral("cancelled"));
  EXPECT_TRUE(waitTask(bloc->book()->all()).empty());  // confirmed: nothing left to settle
  EXPECT_EQ(terminal.charges(), 0);
}

TEST_F(ValorCloudTest, AnApprovalArrivingAsTheTimeOutCancelsIsReportedOnce) {
  // The terminal approves just as the cancel reaches it. The status read after the cancel finds
  // the approval, and it has to replace the time-out state, not follow it.
  terminal.queue(Plan{.outcome = Outcome::never, .approveOnCancel = true});
  bloc->add(sale());
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  runToEnd();
  ASSERT_TRUE(std::holds_alternative<ValorSaleApproved>(bloc->state()));
  EXPECT_EQ(stateAs<ValorSaleApproved>().result.transactionId, terminal.sales().front().transactionId);
  int approvals = 0;
  for (const auto& s : seen) approvals += std::holds_alternative<ValorSaleApproved>(s) ? 1 : 0;
  EXPECT_EQ(approvals, 1);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return std::holds_alternative<ValorSaleTimeout>(s); }), 0);
  EXPECT_EQ(terminal.charges(), 1);
}

TEST_F(ValorCloudTest, ACancelBeforeTheRequestIdIsSentWhenItArrives) {
  server.hold(QStringLiteral("valor/sale"));
  bloc->add(sale());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale")) == 1; }, 10000));
  bloc->add(CancelValorSale{QString()});
  // There is no server id yet, so nothing can be cancelled at the server; the holder remembers the
  // wish and sends it once the start is answered.
  EXPECT_EQ(requestsTo("valor/sale/cancel"), 0);
  server.release(QStringLiteral("valor/sale"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
  EXPECT_TRUE(std::holds_alternative<ValorSaleCancelled>(bloc->state()));
  ASSERT_EQ(requestsTo("valor/sale/cancel"), 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("valor/sale/cancel")).front().json()["req_txn_id"],
            terminal.sales().front().reqTxnId.toStdString());
  EXPECT_EQ(terminal.sales().front().state, QStringLiteral("cancelled"));
  // The sale goes from starting to cancelled directly. Showing it as processing in between would
  // tell the cashier that it is running.
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return std::holds_alternative<ValorSaleProcessing>(s); }), 0);
}

TEST_F(ValorCloudTest, AnApprovalWinsOverACancelWhoseReplyIsLost) {
  // The cancel is lost on the way back, so its reply cannot tell how the sale ended. The status
  // read that follows finds the charge, and reporting a cancellation here would lose a payment
  // that was taken.
  terminal.queue(Plan{.outcome = Outcome::never, .approveOnCancel = true, .loseCancelReply = true});
  bloc->add(sale());
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  // One poll is completed first, so the cancel meets a sale that has already been answered as
  // pending.
  clock.advance(ValorCloudBloc::kPollMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bloc->statusChecks() == 1; }, 10000));
  bloc->add(CancelValorSale{stateAs<ValorSaleProcessing>().reqTxnId});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
  ASSERT_TRUE(std::holds_alternative<ValorSaleApproved>(bloc->state()));
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return std::holds_alternative<ValorSaleCancelled>(s); }), 0);
}

TEST_F(ValorCloudTest, ACancelWhileAStatusRequestIsInFlightDropsThatReply) {
  struct Case {
    const char* name;
    int pendingPolls;  // 0: the terminal approved with the poll that is in flight
    size_t end;
    int charges;
  };
  const std::vector<Case> cases = {{"still pending", 1, kCancelled, 0}, {"approved meanwhile", 0, kApproved, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBloc();
    // The terminal is shared by the cases, so the charges are compared as a difference.
    const int chargesBefore = terminal.charges();
    terminal.queue(Plan{.pendingPolls = c.pendingPolls});
    bloc->add(sale());
    ASSERT_TRUE(waitFor<ValorSaleProcessing>());
    server.hold(QStringLiteral("valor/sale/status"));
    clock.advance(ValorCloudBloc::kPollMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale/status")) == 1; }, 10000));
    bloc->add(CancelValorSale{stateAs<ValorSaleProcessing>().reqTxnId});
    // The first parked request is the poll, the second the read that follows the cancel. Both are
    // released together; the poll's reply is ignored and the second read decides. With 0 pending
    // polls the terminal had approved before the cancel came, so that read brings the approval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale/status")) == 2; }, 10000));
    server.release(QStringLiteral("valor/sale/status"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
    EXPECT_EQ(bloc->state().index(), c.end);
    EXPECT_EQ(seen.size(), 3u);  // starting, processing, the end: the parked reply adds nothing
    EXPECT_EQ(terminal.charges() - chargesBefore, c.charges);
  }
}

TEST_F(ValorCloudTest, ASecondStartWhileASaleIsLiveIsRefused) {
  // The second start comes before the first has an answer, the third while the sale is processing.
  // Neither sends a request or disturbs the running sale, which ends with one charge.
  bloc->add(sale(10));
  bloc->add(sale(10));
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  bloc->add(sale(12));
  runToEnd();
  EXPECT_TRUE(std::holds_alternative<ValorSaleApproved>(bloc->state()));
  EXPECT_EQ(requestsTo("valor/sale"), 1);
  EXPECT_EQ(terminal.charges(), 1);
}

TEST_F(ValorCloudTest, NoNewSaleStartsWhileTheBookHoldsOne) {
  // the terminal keeps the sale open through the cancel: the time-out leaves it in the book
  terminal.queue(Plan{.outcome = Outcome::never});
  // The server refuses the cancel that the time-out sends, so the terminal still has the sale
  // open. Compare the time-out with a confirmed cancel, which leaves the book empty.
  server.route(QStringLiteral("valor/sale/cancel"), Reply::json({{"success", false}, {"message", "Busy"}}));
  StartValorSale first = sale(10);
  first.context = Json{{"kind", "register"}, {"cart", "[]"}};
  bloc->add(first);
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  runToEnd();
  ASSERT_TRUE(std::holds_alternative<ValorSaleTimeout>(bloc->state()));
  const QString id = terminal.sales().front().reqTxnId;
  std::vector<CardSale> kept = waitTask(bloc->book()->all());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].serverId(), id);
  EXPECT_EQ(kept[0].amount, 10.0);
  EXPECT_EQ(kept[0].context, first.context);
  EXPECT_FALSE(kept[0].approval);

  // still open: the new sale is refused and nothing is sent to the terminal
  bloc->add(sale(10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
  ASSERT_TRUE(std::holds_alternative<ValorSaleError>(bloc->state()));
  // This sale has an id at the server and is still open, which gives another text than a sale
  // whose start had no answer.
  EXPECT_EQ(stateAs<ValorSaleError>().message, ValorCloudBloc::kStillOpen);
  EXPECT_EQ(terminal.sales().size(), 1);

  // settled (by the card-sale recorder): the next sale starts, and its approval stays in the
  // book until its order is written
  waitTask(bloc->book()->drop(kept[0].reqTxnId));
  bloc->add(sale(12));
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  runToEnd();
  ASSERT_TRUE(std::holds_alternative<ValorSaleApproved>(bloc->state()));
  // Index 1 is the second sale the terminal saw; the refused one in between did not reach it.
  EXPECT_EQ(stateAs<ValorSaleApproved>().sale.serverId(), terminal.sales()[1].reqTxnId);
  kept = waitTask(bloc->book()->all());
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_TRUE(kept[0].approval);
  EXPECT_EQ(kept[0].approval->transactionId, terminal.sales()[1].transactionId);
  EXPECT_EQ(terminal.charges(), 1);
}

TEST_F(ValorCloudTest, ASaleThatTookNothingLeavesTheBook) {
  for (Outcome outcome : {Outcome::decline, Outcome::cancelOnTerminal, Outcome::error}) {
    terminal.queue(Plan{.outcome = outcome});
    // The holder is the same in each round, so a sale left in the book would also block the next
    // start.
    bloc->add(sale(10));
    ASSERT_TRUE(waitFor<ValorSaleProcessing>());
    runToEnd();
    EXPECT_TRUE(waitTask(bloc->book()->all()).empty());
  }
  // cancelled from the till, confirmed by the terminal
  terminal.queue(Plan{.outcome = Outcome::never});
  bloc->add(sale(10));
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  bloc->add(CancelValorSale{});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
  EXPECT_TRUE(std::holds_alternative<ValorSaleCancelled>(bloc->state()));
  EXPECT_TRUE(waitTask(bloc->book()->all()).empty());
}

// A 200 that is not the route's own (a proxy's page, a JSON list, the page of another address a
// redirect led to) is no word of the terminal's, however much it reads like an approval: a status
// read is no answer yet, a cancel is not confirmed, a start gives no request id.
TEST_F(ValorCloudTest, AnAnswerNotTheRoutesOwnIsNoWordOfTheTerminal) {
  using Kind = FakeBackOffice::NotTheRoutesOwn;
  for (Kind kind : FakeBackOffice::kNotTheRoutesOwn) {
    SCOPED_TRACE(FakeBackOffice::nameOf(kind));
    const int chargesBefore = terminal.charges();

    // the first status read: the sale goes on to the terminal's own decline
    makeBloc();
    // The odd reply takes the place of the first status read. The terminal's own two pending
    // replies and its decline come after it.
    terminal.queue(Plan{.outcome = Outcome::decline, .pendingPolls = 2});
    server.scriptNotTheRoutesOwn(QStringLiteral("valor/sale/status"), kind);
    bloc->add(sale());
    ASSERT_TRUE(waitFor<ValorSaleProcessing>());
    runToEnd();
    EXPECT_EQ(bloc->state().index(), kDeclined);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return std::holds_alternative<ValorSaleApproved>(s); }), 0);
    // The holder reports the odd reply once, as a processing state marked unreachable, and goes on
    // polling.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const auto& s) {
                              const auto* p = std::get_if<ValorSaleProcessing>(&s);
                              return p && p->serverUnreachable;
                            }),
              1);
    EXPECT_EQ(terminal.charges(), chargesBefore);
    EXPECT_TRUE(waitTask(bloc->book()->all()).empty());

    // the cancel: unconfirmed, the sale stays in the book as one that may still charge
    makeBloc();
    // The terminal ignores the cancel, so the sale really is still open. The cashier sees it as
    // cancelled, but the book must keep it because it may still be charged.
    terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
    bloc->add(sale());
    ASSERT_TRUE(waitFor<ValorSaleProcessing>());
    const QString id = terminal.sales().back().reqTxnId;
    server.scriptNotTheRoutesOwn(QStringLiteral("valor/sale/cancel"), kind);
    bloc->add(CancelValorSale{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
    EXPECT_TRUE(std::holds_alternative<ValorSaleCancelled>(bloc->state()));
    const std::vector<CardSale> open = waitTask(bloc->book()->all());
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.front().serverId(), id);
    // The sale is closed at the terminal and taken out of the book, or the next start would be
    // refused.
    terminal.finish(id, Outcome::cancelOnTerminal);
    waitTask(bloc->book()->drop(open.front().reqTxnId));

    // the start: no request id, so the sale stays as one that may charge
    makeBloc();
    // The log is not cleared between the kinds, so the status requests are counted from here.
    // Without a request id there is nothing to poll.
    const int reads = requestsTo("valor/sale/status");
    server.scriptNotTheRoutesOwn(QStringLiteral("valor/sale"), kind);
    bloc->add(sale());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
    EXPECT_EQ(bloc->state().index(), kUnanswered);
    EXPECT_EQ(requestsTo("valor/sale/status"), reads);
    const std::vector<CardSale> unanswered = waitTask(bloc->book()->all());
    ASSERT_EQ(unanswered.size(), 1u);
    EXPECT_TRUE(unanswered.front().unanswered);
    waitTask(bloc->book()->drop(unanswered.front().reqTxnId));
  }
}

TEST_F(ValorCloudTest, AHolderClosedDuringASaleCancelsItAtTheServer) {
  terminal.queue(Plan{.outcome = Outcome::never});
  bloc->add(sale());
  ASSERT_TRUE(waitFor<ValorSaleProcessing>());
  // Destroying the holder is what sends the cancel. The request has to outlive the object that
  // asked for it, so the test waits for it at the server.
  bloc.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("valor/sale/cancel") == 1; }, 10000));
  clock.advance(ValorCloudBloc::kPollMs);  // the closed holder's poll loop does not come back
  // Gives a stray poll time to reach the server, so that the count of 0 means something.
  QTest::qWait(20);
  EXPECT_EQ(requestsTo("valor/sale/status"), 0);
  EXPECT_EQ(terminal.sales().front().state, QStringLiteral("cancelled"));
}

}  // namespace
