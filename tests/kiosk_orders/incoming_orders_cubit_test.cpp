/*
 * Runs the incoming orders holder through polling, printing, chiming, realtime events and status
 * changes, with fakes at its edges. A test fills the fake order book and the configuration first,
 * then start() builds the holder and waits for its first poll. From there the test moves the fake
 * clock to make timers fire, and waits for the network, printer and audio work that follows.
 * Results are read from the holder's state and from what the fakes recorded: requests, print jobs
 * and sounds. Most tests switch realtime on only when they need it, since the set-up leaves it
 * without an app key.
 */
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/kiosk_orders/screen/notification_sound_dialog.h"
#include "features/kiosk_orders/service/kiosk_ticket_printer.h"
#include "features/kiosk_orders/service/pos_realtime_service.h"
#include "kiosk_test_support.h"
#include "support/loopback_printer.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// The holder against the back-office fake, a loopback kitchen printer, the fake audio plugin and
// (where a test turns it on) the Pusher fake, on the fake clock.
class IncomingOrdersCubitTest : public KioskFixture {
 protected:
  // The base set-up comes first because the storage and configuration used below belong to it.
  // Each test gets its own database in a temporary folder, so tickets marked as printed by one
  // test cannot affect another.
  void SetUp() override {
    KioskFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir.filePath(QStringLiteral("kiosk.sqlite"))));
    printer = std::make_unique<KioskTicketPrinter>(db.get());
    useKitchenPrinter(kitchen.port());
    realtimeOff();
  }
  void TearDown() override {
    // The order matters: the holder is closed and destroyed before the printer it points to, and
    // the printer before the database it points to. The null checks cover a set-up that stopped
    // early.
    if (cubit) cubit->close();
    settle();
    cubit.reset();
    // A ticket whose bytes the printer already holds may still be closing its connection.
    if (printer) EXPECT_TRUE(waitFor([&] { return printer->printsUnderWay() == 0; }));
    printer.reset();
    // Lets work still queued on the database connection finish before the database is destroyed.
    if (db) drain(db->connection());
    db.reset();
    KioskFixture::TearDown();
  }
  // The port is written but no app key, and without a key the holder makes no realtime connection.
  void realtimeOff() { writeConfig(QStringLiteral("REVERB_PORT=") + QString::number(pusher.port()) + QLatin1Char('\n')); }
  void realtimeOn() {
    writeConfig(QStringLiteral("REVERB_APP_KEY=") + pusher.appKey() + QStringLiteral("\nREVERB_PORT=") +
                QString::number(pusher.port()) + QLatin1Char('\n'));
  }
  // Tests also call this while the holder runs. The new port is used by the next print, with no
  // restart needed.
  void useKitchenPrinter(quint16 port) {
    waitTask(Storage().saveStorage(QStringLiteral("ip|Kitchen|Network|127.0.0.1:") + QString::number(port),
                                   StorageKeys::kitchenPrinter));
  }
  // Starts the holder and waits for its first poll.
  void start() {
    IncomingOrdersCubit::Services services;
    // A fixed device gives request bodies that can be compared as text: the first value is sent as
    // device_name, the second as device_uuid.
    services.device = []() -> QCoro::Task<PosDeviceInfo> { co_return PosDeviceInfo{QStringLiteral("TILL-1"), QStringLiteral("dev-1")}; };
    // The holder only borrows the printer; the fixture keeps ownership and must outlive it.
    services.printer = printer.get();
    services.messenger = &audio.messenger;
    cubit = std::make_unique<IncomingOrdersCubit>(services);
    ASSERT_TRUE(pollsDone(1));
  }
  int polls() const { return int(server.requestsTo(QStringLiteral("orders/incoming")).size()); }
  bool pollsDone(int n) {
    // (a dropped connection may be sent again by the HTTP client itself)
    return waitFor([&] { return polls() >= n && !cubit->isPolling(); });
  }
  // Moves the clock one poll period on and waits for that poll.
  bool nextPoll(qint64 periodMs = IncomingOrdersCubit::kPollMs) {
    // Read before the clock moves, because moving it can start the poll at once.
    const int before = polls();
    clock.advance(periodMs);
    return pollsDone(before + 1);
  }
  // Waits for the automatic ticket work of the last poll to end.
  bool printsSettled() {
    // Each connection to the printer must have delivered its job. That also holds at 0 and 0
    // before anything starts, so a short settling time follows.
    return waitFor([&] { return kitchen.jobs().size() == kitchen.connections(); }) && settled();
  }
  // Gives unwanted work time to show up before a test checks that nothing happened. It returns
  // true whatever happens, just so that it fits into ASSERT_TRUE and && chains.
  bool settled() {
    settle(50);
    return true;
  }
  const IncomingOrdersState& state() const { return cubit->state(); }
  Json kiosk(qint64 id) const { return FakeIncomingOrders::order(id, QStringLiteral("kiosk")); }

  // Members are destroyed in reverse order, so the holder goes before the fakes, the printer and
  // the database it uses, and the folder goes last.
  QTemporaryDir dir;
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<KioskTicketPrinter> printer;
  LoopbackPrinter kitchen;
  FakeAudio audio;
  std::unique_ptr<IncomingOrdersCubit> cubit;
};

TEST_F(IncomingOrdersCubitTest, OneKioskOrderPrintsOnceAndChimesUntilAcknowledged) {
  book->add(kiosk(71));
  start();
  ASSERT_TRUE(kitchen.waitForJobs(1));
  // True asks for the kitchen ticket; the receipt test below passes false.
  EXPECT_EQ(kitchen.jobs().first(), FakeIncomingOrders::ticketBytes(71, true));
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 1; }));
  ASSERT_EQ(state().pending.size(), 1u);
  EXPECT_EQ(state().count(), 1);
  EXPECT_TRUE(state().reachable);
  EXPECT_TRUE(cubit->chiming());
  EXPECT_EQ(server.requestsTo(QStringLiteral("orders/incoming")).first().body.toStdString(),
            R"({"since_order_id":0,"source":"all","limit":50,"device_uuid":"dev-1","device_name":"TILL-1","platform":"windows"})");

  ASSERT_TRUE(nextPoll());  // 10 s: the same order prints and chimes nothing of its own
  ASSERT_TRUE(settled());
  EXPECT_EQ(kitchen.connections(), 1);
  EXPECT_EQ(audio.plays(), 1);
  ASSERT_TRUE(nextPoll());  // 20 s: the chime's own rhythm
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 2; }));
  // The third sound comes one chime period after the second, at 40 s. The same step also makes
  // polls due, so the wait covers those too.
  clock.advance(IncomingOrdersCubit::kChimeMs);
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 3 && !cubit->isPolling(); }));

  waitTask(cubit->acknowledgeAll({71}));
  EXPECT_FALSE(cubit->chiming());
  EXPECT_EQ(state().count(), 0);
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/acknowledge")).last().body.toStdString(),
            R"({"order_ids":[71],"device":"pos:Front Till"})");
  // One more poll and three chime periods would give several more sounds if the chime were still
  // running. The count must stay at the 3 from 0, 20 and 40 s.
  ASSERT_TRUE(nextPoll());
  clock.advance(IncomingOrdersCubit::kChimeMs * 3);
  ASSERT_TRUE(waitFor([&] { return !cubit->isPolling(); }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(audio.plays(), 3);
  EXPECT_EQ(kitchen.connections(), 1);
  // No sound was chosen in this test, so this is the default.
  EXPECT_EQ(audio.assets.first(), QStringLiteral("sounds/chime.wav"));
}

TEST_F(IncomingOrdersCubitTest, TheSoundChosenInTheDialogAlertsTheNextOrder) {
  auto* dialog = new NotificationSoundDialog(nullptr, &audio.messenger);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  auto* bell = dialog->findChild<QRadioButton*>(QStringLiteral("bell"));
  ASSERT_NE(bell, nullptr);
  // Clicks near the left edge, on the round indicator, because a radio button ignores clicks
  // outside its indicator and label and the middle of a wide one may be empty.
  QTest::mouseClick(bell, Qt::LeftButton, {}, QPoint(8, bell->height() / 2));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("done")), Qt::LeftButton);
  delete dialog;
  settle();
  EXPECT_EQ(Storage().getStorageSync(StorageKeys::notificationSound), QStringLiteral("bell"));
  // Forgets anything the dialog itself played, so the check at the end sees only the alert for the
  // new order.
  audio.assets.clear();

  book->add(kiosk(72));
  start();
  ASSERT_TRUE(waitFor([&] { return !audio.assets.isEmpty(); }));
  EXPECT_EQ(audio.assets, QStringList{"sounds/bell.wav"});
}

TEST_F(IncomingOrdersCubitTest, PhoneOrdersNeverAlertButKeepAChimeGoing) {
  book->add(FakeIncomingOrders::order(5, QStringLiteral("phone")));
  start();
  ASSERT_TRUE(settled());
  // The phone order is listed and counted as pending, yet it starts no chime, plays no sound and
  // prints no ticket.
  EXPECT_EQ(state().count(), 1);
  EXPECT_TRUE(state().hasPending());
  EXPECT_FALSE(cubit->chiming());
  EXPECT_EQ(audio.plays(), 0);
  EXPECT_EQ(kitchen.connections(), 0);

  book->add(FakeIncomingOrders::order(6, QStringLiteral("Web-Order")));
  ASSERT_TRUE(nextPoll());
  // The one job belongs to the web order; the phone order still has not printed.
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 1 && kitchen.jobs().size() == 1; }));
  waitTask(cubit->acknowledgeAll({6}));
  EXPECT_TRUE(cubit->chiming());  // the phone order still waits
  clock.advance(IncomingOrdersCubit::kChimeMs);
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 2 && !cubit->isPolling(); }));
  // With the last pending order acknowledged, nothing is left to keep the chime running.
  waitTask(cubit->acknowledgeAll({5}));
  EXPECT_FALSE(cubit->chiming());
}

TEST_F(IncomingOrdersCubitTest, NotificationsOffSilenceAndNeverAlertLater) {
  book->add(kiosk(71));
  book->add(FakeIncomingOrders::order(72, QStringLiteral("online")));
  book->orders[1]["acknowledged_at"] = "2025-03-07T14:06:00Z";  // already seen by another till
  start();
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 1; }));
  // An order that arrives already acknowledged stays in the list but never counts as alerted. The
  // chime below is due to 71 alone.
  EXPECT_FALSE(cubit->alerted(72));
  EXPECT_TRUE(cubit->chiming());
  ASSERT_TRUE(kitchen.waitForJobs(1));

  // With notifications off, 73 is still listed but gets neither a sound nor a ticket.
  book->notificationsEnabled = false;
  book->add(kiosk(73));
  ASSERT_TRUE(nextPoll());
  EXPECT_FALSE(cubit->chiming());  // a running chime stops
  EXPECT_FALSE(state().alertsEnabled);
  EXPECT_EQ(state().pending.size(), 3u);
  ASSERT_TRUE(printsSettled());
  EXPECT_EQ(kitchen.jobs().size(), 1);  // 71 only

  // Switching back on must not catch up. Order 73 was marked as alerted while notifications were
  // off, so it stays silent and unprinted, and the stopped chime for 71 does not start again
  // either.
  book->notificationsEnabled = true;
  ASSERT_TRUE(nextPoll());
  ASSERT_TRUE(printsSettled());
  EXPECT_FALSE(cubit->chiming());
  EXPECT_EQ(audio.plays(), 1);
  EXPECT_EQ(kitchen.jobs().size(), 1);
  EXPECT_TRUE(cubit->alerted(73));
}

TEST_F(IncomingOrdersCubitTest, AFailedPollKeepsTheList) {
  book->add(kiosk(71));
  start();
  ASSERT_EQ(state().pending.size(), 1u);
  // ASSERT inside a lambda leaves only the lambda, not the test, so a failure here is reported
  // while the test goes on.
  const auto expectKept = [&] {
    EXPECT_FALSE(state().reachable);
    ASSERT_EQ(state().pending.size(), 1u);  // still listed, still alerting
    EXPECT_EQ(state().pending[0].orderId, 71);
    EXPECT_TRUE(cubit->chiming());
  };
  for (const Reply& failure : {Reply::json({{"message", "Server Error"}}, 500), Reply::json({{"message", "Unauthenticated."}}, 401),
                               Reply::text(QStringLiteral("<html>Bad gateway</html>"))}) {
    // A scripted reply is used once and then the book answers again. That is why each failed poll
    // is followed by one that makes the server reachable.
    server.script(QStringLiteral("orders/incoming"), failure);
    ASSERT_TRUE(nextPoll());
    expectKept();
    ASSERT_TRUE(nextPoll());
    EXPECT_TRUE(state().reachable);
  }
  // The server out of reach altogether.
  const QString closed = QStringLiteral("http://127.0.0.1:%1/webservice_ionic/tevApiNew").arg(closedLoopbackPort());
  // Points only the server address at a port where nothing listens; for other keys the empty
  // result leaves the normal lookup in place.
  StoreHooks::readSync() = [closed](const QString& key) -> std::optional<QString> {
    if (key == QStringLiteral("SERVER_URL")) return closed;
    return std::nullopt;
  };
  clock.advance(IncomingOrdersCubit::kPollMs);
  // nextPoll() would not work here: it counts requests at the fake server, and this poll never
  // gets there. The state is watched instead.
  ASSERT_TRUE(waitFor([&] { return !state().reachable && !cubit->isPolling(); }));
  expectKept();
}

// A change shows only once the server took it: one the server refuses never leaves the list, and
// the caller learns why.
TEST_F(IncomingOrdersCubitTest, StatusChangesShowOnceTheServerTookThem) {
  book->add(kiosk(71));
  book->add(kiosk(72));
  start();
  const QString statusChange = QStringLiteral("status_change");
  // Parks the request at the server, which makes the moment between sending and answering
  // observable.
  server.hold(statusChange);
  QCoro::Task<StatusChange> prep = cubit->updateStatus(71, QStringLiteral("In Preparation"));
  ASSERT_TRUE(waitFor([&] { return server.parkedCount(statusChange) == 1; }));
  ASSERT_EQ(state().pending.size(), 2u);
  EXPECT_EQ(state().pending[0].status, QStringLiteral("Pending"));  // not before the server answers
  server.release(statusChange);
  // The clock stands still until the answer is handled, so the acknowledgement time can be
  // compared exactly.
  const QDateTime now = clock.now();
  EXPECT_TRUE(waitTask(std::move(prep)).ok);
  ASSERT_EQ(state().pending.size(), 2u);
  EXPECT_EQ(state().pending[0].status, QStringLiteral("In Preparation"));
  // Changing the status also acknowledges the order, which is why the chime needs no separate call
  // to stop.
  EXPECT_EQ(state().pending[0].acknowledgedAt, now);

  server.hold(statusChange);
  QCoro::Task<StatusChange> delivered = cubit->updateStatus(72, QStringLiteral("Delivered"));
  ASSERT_TRUE(waitFor([&] { return server.parkedCount(statusChange) == 1; }));
  EXPECT_EQ(state().pending.size(), 2u);
  server.release(statusChange);
  EXPECT_TRUE(waitTask(std::move(delivered)).ok);
  // A delivered order leaves the list, but only after the server's answer; while the request was
  // parked both were still there.
  ASSERT_EQ(state().pending.size(), 1u);
  EXPECT_EQ(state().pending[0].orderId, 71);
  EXPECT_FALSE(cubit->chiming());
  // One acknowledgement for each of the two changes. They may arrive after updateStatus has
  // returned, so they are waited for.
  ASSERT_TRUE(waitFor([&] { return server.requestsTo(QStringLiteral("order/acknowledge")).size() == 2; }));
  const auto changes = server.requestsTo(statusChange);
  ASSERT_EQ(changes.size(), 2);
  EXPECT_EQ(changes[1].body.toStdString(), R"({"order_id":72,"status":"Delivered"})");
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/acknowledge")).last().body.toStdString(),
            R"({"order_ids":[72],"device":"pos:Front Till"})");

  // Refused: order 71 stays as it was in every state on the way, and the server's reason comes back.
  book->refuseStatusChanges = true;
  // Once true it stays true, so even a brief wrong state between two correct ones is caught.
  // Looking only at the final state would miss it.
  bool everGone = false;
  const auto watch = QObject::connect(cubit.get(), &StateHolder::stateChanged, [&] {
    const auto& list = state().pending;
    everGone = everGone || list.size() != 1 || list[0].status != QStringLiteral("In Preparation");
  });
  const StatusChange refused =
      waitTask(cubit->updateStatus(71, QStringLiteral("Rejected"), QStringLiteral("Too busy")));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, QStringLiteral("The order cannot change now"));
  EXPECT_EQ(server.requestsTo(statusChange).last().body.toStdString(),
            R"({"order_id":71,"status":"Rejected","cause_of_rejection":"Too busy"})");
  // A later poll must agree as well: the server refused the change, so it still lists the order as
  // In Preparation.
  ASSERT_TRUE(nextPoll());
  EXPECT_FALSE(everGone);
  ASSERT_EQ(state().pending.size(), 1u);
  EXPECT_EQ(state().pending[0].status, QStringLiteral("In Preparation"));

  // Out of reach: the transport's message.
  server.route(statusChange, Reply::dropped());
  // A lost connection comes back as a result that is not ok, with no exception, and the list stays
  // untouched.
  const StatusChange lost = waitTask(cubit->updateStatus(71, QStringLiteral("Delivered")));
  EXPECT_FALSE(lost.ok);
  EXPECT_EQ(lost.message, QStringLiteral("No Internet connection."));
  EXPECT_FALSE(everGone);
  // The handler refers to local variables, so it must be gone before they are; the holder lives on
  // until tear-down.
  QObject::disconnect(watch);
}

// A second change of an order whose first is still under way sends nothing.
TEST_F(IncomingOrdersCubitTest, OneStatusRequestPerOrderAtATime) {
  book->add(kiosk(71));
  start();
  const QString statusChange = QStringLiteral("status_change");
  server.hold(statusChange);
  QCoro::Task<StatusChange> first = cubit->updateStatus(71, QStringLiteral("In Preparation"));
  ASSERT_TRUE(waitFor([&] { return server.parkedCount(statusChange) == 1; }));
  // This finishes while the first request is still parked, so the second call is turned away at
  // once and does not queue behind it.
  const StatusChange second = waitTask(cubit->updateStatus(71, QStringLiteral("In Preparation")));
  EXPECT_FALSE(second.ok);
  server.release(statusChange);
  EXPECT_TRUE(waitTask(std::move(first)).ok);
  // Gives a late second request time to arrive before the requests are counted.
  settle();
  EXPECT_EQ(server.requestsTo(statusChange).size(), 1);
}

TEST_F(IncomingOrdersCubitTest, AClosedPrinterPortIsRetriedAtTheNextPoll) {
  useKitchenPrinter(closedLoopbackPort());
  book->add(kiosk(71));
  start();
  // Nothing listens on this port, so the ticket fails and the order id is kept in printFailed for
  // the next poll to try again.
  ASSERT_TRUE(waitFor([&] { return state().printFailed.contains(71); }));
  EXPECT_FALSE(printer->printed(71));
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 1; }));  // the alert still sounds

  ASSERT_TRUE(nextPoll());  // still closed: tried again, still failed
  // Each attempt asks the server for the ticket again, so two printOrder requests mean exactly two
  // attempts so far.
  ASSERT_TRUE(waitFor([&] { return server.requestsTo(QStringLiteral("printOrder")).size() == 2; }));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(state().printFailed.contains(71));

  useKitchenPrinter(kitchen.port());
  ASSERT_TRUE(nextPoll());
  ASSERT_TRUE(kitchen.waitForJobs(1));
  ASSERT_TRUE(waitFor([&] { return state().printFailed.isEmpty(); }));
  // An extra poll after the success shows that a printed ticket is not sent again.
  ASSERT_TRUE(nextPoll());
  ASSERT_TRUE(printsSettled());
  EXPECT_EQ(kitchen.jobs().size(), 1);  // printed once
}

TEST_F(IncomingOrdersCubitTest, ManualKitchenPrintClearsAFailureAndReceiptsPrint) {
  useKitchenPrinter(closedLoopbackPort());
  book->add(kiosk(71));
  start();
  ASSERT_TRUE(waitFor([&] { return state().printFailed.contains(71); }));
  useKitchenPrinter(kitchen.port());
  EXPECT_TRUE(waitTask(cubit->printKitchen(71)));
  // A manual print that works clears the failure mark at once, without waiting for a poll.
  EXPECT_TRUE(state().printFailed.isEmpty());
  EXPECT_TRUE(waitTask(cubit->printKitchen(71)));  // forced: prints again
  EXPECT_TRUE(waitTask(cubit->printReceipt(71)));   // no receipt printer: the kitchen one serves
  // Two forced kitchen tickets and one receipt. The receipt was printed last, so the last job must
  // hold the receipt's bytes.
  ASSERT_TRUE(kitchen.waitForJobs(3));
  EXPECT_EQ(kitchen.jobs().last(), FakeIncomingOrders::ticketBytes(71, false));
}

TEST_F(IncomingOrdersCubitTest, RealtimeSetsThePollPeriodAndEventsPollAtOnce) {
  realtimeOn();
  start();
  ASSERT_TRUE(waitFor([&] { return cubit->realtime()->subscribed(); }));
  EXPECT_EQ(cubit->pollPeriodMs(), IncomingOrdersCubit::kSubscribedPollMs);
  // At 10 s an unsubscribed holder would poll. While subscribed it waits the longer period, so the
  // count stays at the one poll from start().
  clock.advance(IncomingOrdersCubit::kPollMs);
  ASSERT_TRUE(settled());
  EXPECT_EQ(polls(), 1);
  // The channel's ping at 25 s and its answer keep the subscription; the next poll comes at 60 s.
  clock.advance(PosRealtimeService::kPingIntervalMs - IncomingOrdersCubit::kPollMs);
  // Frame time equal to the clock means the answer to the ping has arrived. Moving on without it
  // could let the subscription lapse before the poll at 60 s.
  ASSERT_TRUE(waitFor([&] { return cubit->realtime()->lastFrameAtMs() == clock.nowMs(); }));
  // Stops 1 ms short of 60 s: 10 s, then 15 s to the ping, then 34.999 s. No poll may come yet,
  // and the single millisecond below must bring it.
  clock.advance(IncomingOrdersCubit::kSubscribedPollMs - PosRealtimeService::kPingIntervalMs - 1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(polls(), 1);
  clock.advance(1);
  ASSERT_TRUE(pollsDone(2));
  EXPECT_TRUE(cubit->realtime()->subscribed());

  book->add(kiosk(71));
  pusher.trigger(QStringLiteral("private-restaurant.42.pos"), QStringLiteral("kiosk.order.placed"),
                 {{"orderid", 71}, {"ordergenerateid", "K-71"}});
  // The clock has not moved since the second poll, so this third one can only come from the event.
  ASSERT_TRUE(pollsDone(3));
  ASSERT_TRUE(kitchen.waitForJobs(1));
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 1; }));

  // Losing the connection brings back the short period, so orders are again found by polling every
  // 10 s.
  pusher.dropAll();
  ASSERT_TRUE(waitFor([&] { return !cubit->realtime()->subscribed(); }));
  EXPECT_EQ(cubit->pollPeriodMs(), IncomingOrdersCubit::kPollMs);
  ASSERT_TRUE(nextPoll());
}

// An order announced while a poll is on its way is listed as soon as that poll ends, not at the
// next timed poll a minute later.
TEST_F(IncomingOrdersCubitTest, AnOrderAnnouncedDuringAPollIsListedWhenThatPollEnds) {
  realtimeOn();
  start();
  ASSERT_TRUE(waitFor([&] { return cubit->realtime()->subscribed(); }));
  const QString incoming = QStringLiteral("orders/incoming");
  const QString channel = QStringLiteral("private-restaurant.42.pos");
  // The hold comes before the event, so that the poll started by the first event is the one that
  // stays parked.
  server.hold(incoming);
  book->add(kiosk(71));
  pusher.trigger(channel, QStringLiteral("kiosk.order.placed"), {{"orderid", 71}, {"ordergenerateid", "K-71"}});
  ASSERT_TRUE(waitFor([&] { return server.parkedCount(incoming) == 1; }));

  // 72 is announced while that poll (whose answer holds 71 only) is still out.
  book->add(kiosk(72));
  // Moving 1 ms gives the second event its own frame time. Otherwise the wait below could be met
  // by the first event's frame, before the second has arrived.
  clock.advance(1);
  pusher.trigger(channel, QStringLiteral("kiosk.order.placed"), {{"orderid", 72}, {"ordergenerateid", "K-72"}});
  ASSERT_TRUE(waitFor([&] { return cubit->realtime()->lastFrameAtMs() == clock.nowMs(); }));
  ASSERT_TRUE(settled());
  // The poll from start() and the parked one. The second announcement is remembered but starts no
  // poll of its own alongside.
  EXPECT_EQ(polls(), 2);

  const qint64 pollEnded = clock.nowMs();
  server.release(incoming);
  const auto listed = [&](qint64 id) {
    for (const auto& o : state().pending)
      if (o.orderId == id) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return listed(72); }));
  // The next timed poll would be a minute away, so a gap of at most a second shows that the
  // follow-up poll ran straight after the parked one.
  EXPECT_LE(clock.nowMs() - pollEnded, 1000);
  EXPECT_TRUE(listed(71));
  // Exactly one follow-up poll, not one for each event or a loop.
  EXPECT_EQ(polls(), 3);
  ASSERT_TRUE(kitchen.waitForJobs(2));
}

// A poll whose answer left the server before a status change never brings the earlier status back.
TEST_F(IncomingOrdersCubitTest, APollAnsweredBeforeAStatusChangeDoesNotUndoIt) {
  struct Case {
    const char* name;
    QString from;
    QString to;
    // Accepted and ready orders stay listed with the new status, while a rejected one disappears.
    bool listedAfter;  // as the server then lists it
  } cases[] = {
      {"accept", IncomingOrderStatus::pending, IncomingOrderStatus::inPreparation, true},
      {"reject", IncomingOrderStatus::pending, IncomingOrderStatus::rejected, false},
      {"ready", IncomingOrderStatus::inPreparation, IncomingOrderStatus::readyForPickup, true},
  };
  // One holder serves all the cases, so orders from earlier cases stay around. Each case takes a
  // fresh id, 81 to 83, and looks only at its own order.
  start();
  const QString incoming = QStringLiteral("orders/incoming");
  qint64 id = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    Json order = kiosk(id);
    order["status"] = c.from.toStdString();
    book->add(order);
    // The order is first listed and its printing finished, so nothing but the held poll overlaps
    // with the status change.
    ASSERT_TRUE(nextPoll());
    ASSERT_TRUE(printsSettled());

    server.hold(incoming);
    const int before = polls();
    // The clock is moved by hand because nextPoll() would wait for the poll to end, and it is
    // parked.
    clock.advance(IncomingOrdersCubit::kPollMs);
    ASSERT_TRUE(waitFor([&] { return server.parkedCount(incoming) == 1; }));  // its answer: the earlier status
    const StatusChange change = waitTask(cubit->updateStatus(id, c.to, QStringLiteral("Too busy")));
    ASSERT_TRUE(change.ok);
    bool wentBack = false;
    // Watches each state from the moment the change was taken, since a stale answer could bring
    // the old status back for only an instant.
    const auto watch = QObject::connect(cubit.get(), &StateHolder::stateChanged, [&] {
      for (const auto& o : state().pending)
        if (o.orderId == id && o.status == c.from) wentBack = true;
    });
    server.release(incoming);
    // The parked poll is before + 1, and one more follows it without the clock moving. The check
    // waits for that second answer, which was made after the change.
    ASSERT_TRUE(waitFor([&] { return polls() >= before + 2 && !cubit->isPolling(); }));
    ASSERT_TRUE(settled());
    QObject::disconnect(watch);
    EXPECT_FALSE(wentBack);
    // Points into the list held by the state, so it is good only until the state next changes;
    // nothing below lets the holder run.
    const IncomingOrder* now = nullptr;
    for (const auto& o : state().pending)
      if (o.orderId == id) now = &o;
    EXPECT_EQ(now != nullptr, c.listedAfter);
    if (now) EXPECT_EQ(now->status, c.to);
  }
}

TEST_F(IncomingOrdersCubitTest, WithoutAnAppKeyItPollsEveryTenSeconds) {
  start();
  EXPECT_EQ(cubit->pollPeriodMs(), IncomingOrdersCubit::kPollMs);
  ASSERT_TRUE(nextPoll());
  ASSERT_TRUE(nextPoll());
  // No connection was even tried, so the short period comes from the missing key and not from a
  // failed subscription.
  EXPECT_TRUE(pusher.connectionUrls.isEmpty());
}

TEST_F(IncomingOrdersCubitTest, CloseStopsEverything) {
  book->add(kiosk(71));
  start();
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 1; }));
  cubit->close();
  EXPECT_FALSE(cubit->chiming());
  // Taken after closing, so the comparison below covers only what happens to a closed holder.
  const IncomingOrdersState before = state();
  book->add(kiosk(72));
  // A full minute is longer than either poll period and the chime period, so a timer left running
  // would show itself.
  clock.advance(IncomingOrdersCubit::kSubscribedPollMs);
  // Direct calls on a closed holder must still finish, since waitTask waits for them, but they
  // send no poll and change no state.
  waitTask(cubit->poll());
  waitTask(cubit->acknowledgeAll({71}));
  ASSERT_TRUE(settled());
  EXPECT_EQ(polls(), 1);
  EXPECT_EQ(state(), before);
  EXPECT_EQ(audio.plays(), 1);
  // The audio player is released once. Tear-down calls close() a second time, so closing twice has
  // to work.
  EXPECT_TRUE(waitFor([&] { return audio.count(QStringLiteral("dispose")) == 1; }));
}

}  // namespace
