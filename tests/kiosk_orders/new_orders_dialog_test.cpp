/*
 * Drives the incoming-order screens by taps and checks what reaches the back office, the printer
 * and the audio plugin. start() creates the cubit through the app scope, waits for its first poll
 * and shows the panel; a tap on a lane opens its dialog, whose rows post status changes, show
 * previews and print. Polls, chimes and snack bars follow the fake clock and wait for a test to
 * advance it, while replies and sockets run in real time and are waited for. Orders booked before
 * start() arrive with the first poll; later ones need a push event or another poll.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QToolButton>

#include "core/app_scope.h"
#include "core/snack_bar.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/kiosk_orders/screen/heartbeat.h"
#include "features/kiosk_orders/screen/new_order_notifications_panel.h"
#include "features/kiosk_orders/screen/new_orders_dialog.h"
#include "features/kiosk_orders/screen/reject_reason_dialog.h"
#include "features/kiosk_orders/screen/ticket_preview_dialog.h"
#include "features/kiosk_orders/service/kiosk_ticket_printer.h"
#include "features/kiosk_orders/service/pos_realtime_service.h"
#include "features/sale_type/screen/order_type_bar.h"
#include "kiosk_test_support.h"
#include "support/loopback_printer.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// The dashboard's order panel over the app-wide incoming-orders holder, which polls the back-office
// fake, listens to the Pusher fake, prints on a loopback printer and chimes through the fake audio
// plugin, on the fake clock. Lanes open their dialogs as a tap on the screen does.
class NewOrdersScreenTest : public KioskFixture {
 protected:
  void SetUp() override {
    KioskFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir.filePath(QStringLiteral("orders.sqlite"))));
    printer = std::make_unique<KioskTicketPrinter>(db.get());
    // Only the kitchen key is set. Receipts have no printer of their own here and go to the same
    // loopback printer.
    waitTask(Storage().saveStorage(QStringLiteral("ip|Kitchen|Network|127.0.0.1:") + QString::number(kitchen.port()),
                                   StorageKeys::kitchenPrinter));
    AppScope::setInstance(scope.get());
  }
  void TearDown() override {
    // The widgets go first, while the cubit they watch is still there. settle() then gives
    // requests and coroutines of the closed cubit time to finish before the scope destroys it.
    delete panel;
    if (cubit) cubit->close();
    settle();
    AppScope::setInstance(nullptr);
    scope.reset();  // the holder with it
    // Asked after the scope is gone, when the cubit can start no more prints.
    if (printer) EXPECT_TRUE(waitFor([&] { return printer->printsUnderWay() == 0; }));
    printer.reset();
    if (db) drain(db->connection());
    db.reset();
    AppScope::setInstance(nullptr);
    KioskFixture::TearDown();
  }
  // Leaves out the app key, so there is no realtime connection and orders arrive by polling alone.
  // Call it before start(), which creates the cubit.
  void realtimeOff() { writeConfig(QStringLiteral("REVERB_PORT=") + QString::number(pusher.port()) + QLatin1Char('\n')); }

  // The holder in the app's scope and the panel on screen, after the first poll.
  void start() {
    IncomingOrdersCubit::Services services;
    services.device = []() -> QCoro::Task<PosDeviceInfo> { co_return PosDeviceInfo{QStringLiteral("TILL-1"), QStringLiteral("dev-1")}; };
    services.printer = printer.get();
    services.messenger = &audio.messenger;
    // Lazy creation makes the read below build the cubit. The lambda copies the services, so it
    // does not depend on this function's locals.
    scope->provide<IncomingOrdersCubit>(AppScope::Creation::Lazy, [services] { return new IncomingOrdersCubit(services); });
    cubit = scope->read<IncomingOrdersCubit>();
    // A request counted by the server may still be unanswered in the program, so the end of
    // polling is awaited as well.
    ASSERT_TRUE(waitFor([&] { return polls() >= 1 && !cubit->isPolling(); }));
    panel = new NewOrderNotificationsPanel(1.0);
    panel->resize(420, 520);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  }
  int polls() const { return int(server.requestsTo(QStringLiteral("orders/incoming")).size()); }
  bool nextPoll() {
    // The count is taken before the clock moves, or the new request could already be part of it.
    const int before = polls();
    clock.advance(IncomingOrdersCubit::kPollMs);
    return waitFor([&] { return polls() > before && !cubit->isPolling(); });
  }
  // Taps a lane of the panel and answers the dialog it opened.
  NewOrdersDialog* openLane(NotificationCategory lane) {
    QTest::mouseClick(panel->tile(lane), Qt::LeftButton);
    NewOrdersDialog* dialog = nullptr;
    // The dialog is a child of the panel. If the tap opens nothing, the answer is null once the
    // time limit passes, so callers check it.
    waitFor([&] { return (dialog = panel->findChild<NewOrdersDialog*>()) && dialog->isVisible(); });
    return dialog;
  }
  QList<FakeBackOffice::Request> changes() const { return server.requestsTo(QStringLiteral("status_change")); }
  static QString snackText(QWidget* w) {
    SnackBar* bar = SnackBar::of(w);
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  QTemporaryDir dir;
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<KioskTicketPrinter> printer;
  LoopbackPrinter kitchen;
  FakeAudio audio;
  std::unique_ptr<AppScope> scope = std::make_unique<AppScope>();
  QPointer<IncomingOrdersCubit> cubit;
  QPointer<NewOrderNotificationsPanel> panel;
};

TEST_F(NewOrdersScreenTest, AKioskOrderReachesItsLaneAtOnceAndChimesUntilItsLaneIsOpened) {
  start();
  const QString channel = PosRealtimeService::channelName(42);
  // An event sent before the subscription stands would reach nobody. Both ends are checked, since
  // the server can list the channel before the program has heard the confirmation.
  ASSERT_TRUE(waitFor([&] { return pusher.subscribedChannels().contains(channel) && cubit->realtime()->subscribed(); }));
  EXPECT_EQ(panel->tile(NotificationCategory::kiosk)->count(), 0);
  EXPECT_FALSE(panel->tile(NotificationCategory::kiosk)->isEnabled());

  // The event carries just the order id, so the order has to be in the book before the push for
  // the program to fetch it.
  book->add(FakeIncomingOrders::order(71, QStringLiteral("kiosk")));
  QElapsedTimer placed;
  placed.start();
  ASSERT_EQ(pusher.trigger(channel, QStringLiteral("kiosk.order.placed"), {{"orderid", 71}}), 1);
  // The fake clock has not moved, so no timed poll can have brought the order; the push did.
  ASSERT_TRUE(waitFor([&] { return panel->tile(NotificationCategory::kiosk)->count() == 1; }, 1000));
  EXPECT_LT(placed.elapsed(), 1000);
  // One kiosk order counts in two lanes, its own and to-go.
  EXPECT_EQ(panel->tile(NotificationCategory::toGo)->count(), 1);
  EXPECT_TRUE(panel->tile(NotificationCategory::kiosk)->isAlerting());
  EXPECT_FALSE(panel->tile(NotificationCategory::online)->isAlerting());
  ASSERT_TRUE(waitFor([&] { return audio.plays() == 1; }));

  for (int chime = 2; chime <= 3; ++chime) {  // every 20 s while nobody opened it
    // Play 1 came with the order, so one step gives play 2 and the next play 3.
    clock.advance(IncomingOrdersCubit::kChimeMs);
    ASSERT_TRUE(waitFor([&] { return audio.plays() == chime; })) << chime;
  }
  NewOrdersDialog* dialog = openLane(NotificationCategory::kiosk);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kiosk"));
  ASSERT_EQ(dialog->rows().size(), 1);
  EXPECT_EQ(dialog->rows()[0]->numberText(), QStringLiteral("Order #K-71"));
  // Opening the lane acknowledges its orders, which ends the chime and the alert, yet an order
  // stays in the lane's count for as long as it is listed.
  EXPECT_FALSE(cubit->chiming());
  EXPECT_FALSE(panel->tile(NotificationCategory::kiosk)->isAlerting());  // still listed, no longer waiting
  EXPECT_EQ(panel->tile(NotificationCategory::kiosk)->count(), 1);
  ASSERT_TRUE(waitFor([&] {
    const auto acks = server.requestsTo(QStringLiteral("order/acknowledge"));
    return !acks.isEmpty() && acks.last().body == R"({"order_ids":[71],"device":"pos:Front Till"})";
  }));
  // Three full chime periods would bring the plays to 6 if the chime were still on.
  clock.advance(IncomingOrdersCubit::kChimeMs * 3);
  settle(100);
  EXPECT_EQ(audio.plays(), 3);
}

// Accept, ready and delivered each post their status and acknowledge the order; a second tap on a
// busy button sends nothing.
TEST_F(NewOrdersScreenTest, AcceptReadyAndDeliveredPostEachStatusOnce) {
  realtimeOff();
  book->add(FakeIncomingOrders::order(71, QStringLiteral("kiosk")));
  start();
  NewOrdersDialog* dialog = openLane(NotificationCategory::kiosk);
  ASSERT_NE(dialog, nullptr);
  IncomingOrderRow* row = dialog->row(71);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->statusText(), QStringLiteral("Pending"));
  ASSERT_TRUE(row->acceptButton()->isVisible());

  // Parking the reply keeps the change in flight, so the second tap lands while the row is busy.
  server.hold(QStringLiteral("status_change"));
  QTest::mouseClick(row->acceptButton(), Qt::LeftButton);
  QTest::mouseClick(row->acceptButton(), Qt::LeftButton);  // a double tap
  ASSERT_TRUE(waitFor([&] { return server.parkedCount(QStringLiteral("status_change")) == 1; }));
  EXPECT_FALSE(row->acceptButton()->isEnabled());
  EXPECT_FALSE(row->statusButton()->isEnabled());
  server.release(QStringLiteral("status_change"));
  ASSERT_TRUE(waitFor([&] { return row->statusText() == QStringLiteral("In Preparation"); }));
  EXPECT_EQ(snackText(dialog), QStringLiteral("Order #K-71 \u2192 In Preparation"));
  EXPECT_FALSE(row->acceptButton()->isVisible());
  EXPECT_TRUE(row->statusButton()->isEnabled());
  settle(100);
  ASSERT_EQ(changes().size(), 1);
  EXPECT_EQ(changes()[0].body, R"({"order_id":71,"status":"In Preparation"})");
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/acknowledge")).last().body,
            R"({"order_ids":[71],"device":"pos:Front Till"})");

  // The position in the menu matters below: 0 is Ready For Pickup, 2 is Delivered, and the last is
  // Rejected, the one marked as dangerous.
  QStringList offered;
  for (QAction* a : row->statusActions()) offered << a->text();
  EXPECT_EQ(offered, QStringList({"Ready For Pickup", "Out for delivery", "Delivered", "Rejected"}));
  EXPECT_TRUE(StatusMenu::isDanger(row->statusActions().last()));
  EXPECT_FALSE(StatusMenu::isDanger(row->statusActions().first()));

  // Ready: the order leaves the list once the server took it, and the next poll lists it as ready.
  row->statusActions()[0]->trigger();
  ASSERT_TRUE(waitFor([&] { return dialog->row(71) == nullptr; }));
  ASSERT_TRUE(nextPoll());
  ASSERT_TRUE(waitFor([&] { return dialog->row(71) != nullptr; }));
  // The earlier row went away with the earlier listing, so its pointer must not be used again; the
  // new listing has its own row.
  row = dialog->row(71);
  EXPECT_EQ(row->statusText(), QStringLiteral("Ready For Pickup"));

  row->statusActions()[2]->trigger();  // Delivered
  ASSERT_TRUE(waitFor([&] { return dialog->row(71) == nullptr && dialog->showsEmpty(); }));
  // Delivered is final: a further poll does not bring the order back.
  ASSERT_TRUE(nextPoll());
  EXPECT_TRUE(dialog->showsEmpty());
  const auto sent = changes();
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(sent[1].body, R"({"order_id":71,"status":"Ready For Pickup"})");
  EXPECT_EQ(sent[2].body, R"({"order_id":71,"status":"Delivered"})");
  // opening the lane, then each change
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/acknowledge")).size(), 4);
}

TEST_F(NewOrdersScreenTest, RejectingAsksForAReasonAndSendsIt) {
  realtimeOff();
  // The third argument is the number shown to people, W-9; requests still use the id 71.
  book->add(FakeIncomingOrders::order(71, QStringLiteral("web"), QStringLiteral("W-9")));
  start();
  NewOrdersDialog* dialog = openLane(NotificationCategory::online);
  ASSERT_NE(dialog, nullptr);
  IncomingOrderRow* row = dialog->row(71);
  ASSERT_NE(row, nullptr);
  QStringList offered;
  for (QAction* a : row->statusActions()) offered << a->text();
  EXPECT_EQ(offered, QStringList({"In Preparation", "Rejected"}));

  const auto ask = [&]() -> RejectReasonDialog* {
    row->statusActions().last()->trigger();
    RejectReasonDialog* shown = nullptr;
    waitFor([&] {
      // A dialog closed earlier may still be a child of the row, so the visible one is looked for
      // instead of the first.
      for (RejectReasonDialog* d : row->findChildren<RejectReasonDialog*>())
        if (d->isVisible()) shown = d;
      return shown != nullptr;
    });
    return shown;
  };
  // Kept: nothing is sent, and the row is usable again.
  RejectReasonDialog* reason = ask();
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->windowTitle(), QStringLiteral("Reject order #W-9"));
  EXPECT_FALSE(reason->rejectButton()->isEnabled());
  QTest::mouseClick(reason->keepButton(), Qt::LeftButton);
  // The row is busy while the question is open, and keeping the order has to free it before the
  // next ask().
  ASSERT_TRUE(waitFor([&] { return !row->statusBusy(); }));
  EXPECT_TRUE(changes().isEmpty());

  reason = ask();
  ASSERT_NE(reason, nullptr);
  QStringList chips;
  for (QAbstractButton* c : reason->chips()) chips << c->text();
  EXPECT_EQ(chips, QStringList({"Out of stock", "Too busy", "Closing soon", "Can't deliver there", "Other\u2026"}));
  // A ready-made reason is enough to reject; choosing Other takes that back until text is typed.
  QTest::mouseClick(reason->chips()[1], Qt::LeftButton);
  EXPECT_TRUE(reason->rejectButton()->isEnabled());
  EXPECT_FALSE(reason->otherField()->isVisible());
  QTest::mouseClick(reason->chips()[4], Qt::LeftButton);  // Other…
  EXPECT_TRUE(reason->otherField()->isVisible());
  EXPECT_FALSE(reason->rejectButton()->isEnabled());
  QTest::keyClicks(reason->otherField(), QStringLiteral("   "));
  EXPECT_FALSE(reason->rejectButton()->isEnabled());  // blanks are no reason
  // The field now holds three blanks, the reason and a trailing blank; the request below carries
  // only "Fryer is down".
  QTest::keyClicks(reason->otherField(), QStringLiteral("Fryer is down "));
  EXPECT_TRUE(reason->rejectButton()->isEnabled());
  EXPECT_EQ(reason->otherField()->maxLength(), 191);
  QTest::mouseClick(reason->rejectButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return dialog->row(71) == nullptr; }));
  ASSERT_EQ(changes().size(), 1);
  EXPECT_EQ(changes()[0].body, R"({"order_id":71,"status":"Rejected","cause_of_rejection":"Fryer is down"})");
}

// A change the server refuses leaves the row as it was, ready for another try, and says why.
TEST_F(NewOrdersScreenTest, ARefusedChangeKeepsTheRowAndShowsTheServersMessage) {
  realtimeOff();
  book->add(FakeIncomingOrders::order(71, QStringLiteral("kiosk")));
  book->refuseStatusChanges = true;
  start();
  NewOrdersDialog* dialog = openLane(NotificationCategory::kiosk);
  ASSERT_NE(dialog, nullptr);
  IncomingOrderRow* row = dialog->row(71);
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row->acceptButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !snackText(dialog).isEmpty(); }));
  EXPECT_EQ(snackText(dialog), QStringLiteral("The order cannot change now"));
  // The pointer is the same, so the row was kept and not removed and rebuilt.
  EXPECT_EQ(dialog->row(71), row);
  EXPECT_EQ(row->statusText(), QStringLiteral("Pending"));
  EXPECT_TRUE(row->acceptButton()->isEnabled());
  EXPECT_TRUE(row->acceptButton()->isVisible());

  // Out of reach: the row stays, with the transport's reason.
  server.route(QStringLiteral("status_change"), Reply::dropped());
  // The bar of the first refusal has to be gone, or the wait below would end at once on its old
  // text.
  clock.advance(5000);  // the snack bar goes
  row->statusActions().first()->trigger();
  ASSERT_TRUE(waitFor([&] { return !snackText(dialog).isEmpty(); }));
  EXPECT_EQ(snackText(dialog), QStringLiteral("No Internet connection."));
  EXPECT_EQ(dialog->row(71), row);
  EXPECT_EQ(row->statusText(), QStringLiteral("Pending"));
}

TEST_F(NewOrdersScreenTest, ThePreviewShowsPageOneOfTheServersReceipt) {
  realtimeOff();
  book->add(FakeIncomingOrders::order(71, QStringLiteral("kiosk")));
  start();
  NewOrdersDialog* dialog = openLane(NotificationCategory::kiosk);
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->row(71)->previewButton(), Qt::LeftButton);
  TicketPreviewDialog* preview = nullptr;
  ASSERT_TRUE(waitFor([&] { return (preview = dialog->findChild<TicketPreviewDialog*>()) && preview->isVisible(); }));
  EXPECT_EQ(preview->windowTitle(), QStringLiteral("Receipt Preview \u2014 #K-71"));
  EXPECT_LE(preview->width(), TicketPreviewDialog::kMaxWidth);
  EXPECT_LE(preview->height(), TicketPreviewDialog::kMaxHeight);
  ASSERT_TRUE(waitFor([&] { return preview->stage() == TicketPreviewDialog::Stage::shown; }));
  // The preview asks for the roll76 format without the kitchen flag, so it shows the receipt and
  // not the kitchen ticket.
  const auto asked = server.requestsTo(QStringLiteral("printOrder")).last().json();
  EXPECT_EQ(asked.value("format", ""), "roll76");
  EXPECT_EQ(asked.value("order_id", ""), "71");
  EXPECT_FALSE(asked.contains("kitchen"));
  EXPECT_EQ(preview->document()->pageCount(), 1);

  // The band across the top of page 1, as the viewer draws it.
  const QColor band = QColor::fromRgb(FakeIncomingOrders::kReceiptBand);
  const auto bandShows = [&] {
    const QImage shot = preview->viewer()->viewport()->grab().toImage();
    const int width = preview->viewer()->viewport()->width();
    // The page is taken as 12 pixels in from each side and 360 high for 216 wide. With a viewport
    // 240 wide the page is 216 by 360, and the sample lies at 12 + 28.8, so row 40 at a pixel
    // ratio of 1.
    const double pageHeight = (width - 24) * 360.0 / 216.0;
    const QColor seen = shot.pixelColor(shot.width() / 2, int((12 + pageHeight * 0.08) * shot.devicePixelRatio()));
    return std::abs(seen.red() - band.red()) <= 4 && std::abs(seen.green() - band.green()) <= 4 &&
           std::abs(seen.blue() - band.blue()) <= 4;
  };
  // The page may be drawn some time after the stage turns to shown, so the colour is waited for.
  EXPECT_TRUE(waitFor(bandShows, 10000));
  preview->close();

  server.route(QStringLiteral("printOrder"), Reply::json({{"message", "Order not found"}}, 404));
  QTest::mouseClick(dialog->row(71)->previewButton(), Qt::LeftButton);
  // The search runs anew on each pass, as the closed preview may be found until it is gone; the
  // failed stage tells the new one apart.
  ASSERT_TRUE(waitFor([&] {
    preview = dialog->findChild<TicketPreviewDialog*>();
    return preview && preview->isVisible() && preview->stage() == TicketPreviewDialog::Stage::failed;
  }));
  const QLabel* failed = preview->findChild<QLabel*>(QStringLiteral("failed"));
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->isVisible());
  EXPECT_EQ(failed->text(), QStringLiteral("Could not load the receipt."));
}

TEST_F(NewOrdersScreenTest, PrintButtonsReportWhatThePrinterDid) {
  realtimeOff();
  book->add(FakeIncomingOrders::order(71, QStringLiteral("phone")));  // no automatic ticket
  start();
  NewOrdersDialog* dialog = openLane(NotificationCategory::phone);
  ASSERT_NE(dialog, nullptr);
  IncomingOrderRow* row = dialog->row(71);
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row->kitchenButton(), Qt::LeftButton);
  // Checked with no wait in between, so the button is disabled by the tap itself and stays so
  // while the print runs.
  EXPECT_FALSE(row->kitchenButton()->isEnabled());
  ASSERT_TRUE(kitchen.waitForJobs(1));
  EXPECT_EQ(kitchen.jobs()[0], FakeIncomingOrders::ticketBytes(71, true));
  ASSERT_TRUE(waitFor([&] { return snackText(dialog) == QStringLiteral("Kitchen ticket sent to printer"); }));
  EXPECT_TRUE(row->kitchenButton()->isEnabled());
  QTest::mouseClick(row->printButton(), Qt::LeftButton);  // the receipt goes to the kitchen printer too
  ASSERT_TRUE(kitchen.waitForJobs(2));
  EXPECT_EQ(kitchen.jobs()[1], FakeIncomingOrders::ticketBytes(71, false));
  ASSERT_TRUE(waitFor([&] { return snackText(dialog) == QStringLiteral("Receipt sent to printer"); }));

  // The port is one nobody listens on. The stored choice is read again for the next print, so the
  // change takes effect in the open dialog.
  waitTask(Storage().saveStorage(QStringLiteral("ip|Kitchen|Network|127.0.0.1:") + QString::number(closedLoopbackPort()),
                                 StorageKeys::kitchenPrinter));
  QTest::mouseClick(row->printButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return snackText(dialog) == QStringLiteral("Print failed \u2014 check the printer"); }));
}

TEST_F(NewOrdersScreenTest, RowsSayWhatTheOrderIs) {
  struct Case {
    Json order;
    const char* second;
  } cases[] = {
      {{{"orderid", 1}, {"item_count", 1}, {"total", 8.5}, {"order_type", ""}}, "1 item \u00B7 $8.50"},
      {{{"orderid", 2}, {"item_count", 3}, {"total", "12"}, {"order_type", "Take Away"}, {"customer_nickname", "Jo"},
        {"customer_phone", " 555-0101 "}, {"staff_tip", 2}, {"placed_at", "2025-03-07T14:05:09Z"}},
       "3 items \u00B7 $12.00 \u00B7 Take Away \u00B7 Jo \u00B7 555-0101 \u00B7 tip $2.00 \u00B7 14:05"},
      {{{"orderid", 3}, {"item_count", 2}, {"total", 20}, {"order_type", "Pickup"}, {"table_no", 5}}, "2 items \u00B7 $20.00 \u00B7 Dine-in Table 5"},
      {{{"orderid", 4}, {"item_count", 2}, {"total", 20}, {"order_type", "Dine In"}, {"customer_name", "kiosk"}}, "2 items \u00B7 $20.00 \u00B7 Dine-in"},
  };
  // Case 1 leaves out the blank type and uses the singular. Case 2 turns the text "12" into $12.00
  // and trims the phone number. In case 3 the table overrides Pickup, and in case 4 the customer
  // name "kiosk" is not shown.
  for (const Case& c : cases) EXPECT_EQ(OrderRowText::secondLine(IncomingOrder::fromJson(c.order)), QString::fromUtf8(c.second));

  // The age of web and app orders: grey, orange once pending for 5 minutes, grey again once accepted.
  const QDateTime now = clock.now();
  IncomingOrder web = IncomingOrder::fromJson({{"orderid", 5}, {"order_source", "WEB"}});
  web.placedAt = now.addSecs(-4 * 60);
  auto age = OrderRowText::age(web, now);
  ASSERT_TRUE(age);
  EXPECT_EQ(age->text, QStringLiteral("4 min"));
  EXPECT_FALSE(age->stale);
  // Placed 4 minutes before now and seen 60 seconds later gives 5 minutes, and the limit itself
  // already counts as stale.
  age = OrderRowText::age(web, now.addSecs(60));
  EXPECT_EQ(age->text, QStringLiteral("5 min"));
  EXPECT_TRUE(age->stale);
  // The age is the same 5 minutes, but an order no longer pending does not go stale.
  EXPECT_FALSE(OrderRowText::age(web.copyWith({.status = QStringLiteral("In Preparation")}), now.addSecs(60))->stale);
  web.placedAt = now.addSecs(-30);
  EXPECT_EQ(OrderRowText::age(web, now)->text, QStringLiteral("just now"));
  web.placedAt = now.addSecs(30);
  EXPECT_FALSE(OrderRowText::age(web, now));  // in the future
  IncomingOrder kiosk = web;
  kiosk.orderSource = QStringLiteral("kiosk");
  // Ten minutes old, so it is the source alone that leaves the age out.
  kiosk.placedAt = now.addSecs(-600);
  EXPECT_FALSE(OrderRowText::age(kiosk, now));
  IncomingOrder webOrder = web;
  webOrder.orderSource = QStringLiteral("web-order");  // alerts, but is not exactly "web"
  webOrder.placedAt = now.addSecs(-600);
  EXPECT_FALSE(OrderRowText::age(webOrder, now));
}

TEST_F(NewOrdersScreenTest, AnEmptyLaneCannotBeOpenedAndALaneFollowsTheList) {
  realtimeOff();
  book->add(FakeIncomingOrders::order(71, QStringLiteral("kiosk")));
  book->add(FakeIncomingOrders::order(72, QStringLiteral("kiosk")));
  book->add(FakeIncomingOrders::order(73, QStringLiteral("app")));
  start();
  QTest::mouseClick(panel->tile(NotificationCategory::phone), Qt::LeftButton);
  settle();
  EXPECT_EQ(panel->findChild<NewOrdersDialog*>(), nullptr);

  NewOrdersDialog* dialog = openLane(NotificationCategory::kiosk);
  ASSERT_NE(dialog, nullptr);
  EXPECT_LE(dialog->width(), NewOrdersDialog::kMaxWidth);
  EXPECT_LE(dialog->height(), NewOrdersDialog::kMaxHeight);
  ASSERT_EQ(dialog->rows().size(), 2);
  // Only the lane's orders were acknowledged: the app order still waits and still chimes.
  EXPECT_TRUE(cubit->chiming());
  // This count covers orders not yet acknowledged: 3 listed, less the 2 in the opened lane, is 1.
  EXPECT_EQ(cubit->state().count(), 1);

  book->orders.erase(book->orders.begin());  // another till finished order 71
  ASSERT_TRUE(nextPoll());
  ASSERT_TRUE(waitFor([&] { return dialog->rows().size() == 1; }));
  EXPECT_EQ(dialog->rows()[0]->order().orderId, 72);
  dialog->close();
}

// The register's lane chips open their lanes as the panel's tiles do.
TEST_F(NewOrdersScreenTest, ARegisterLaneChipOpensItsOrders) {
  realtimeOff();
  book->add(FakeIncomingOrders::order(71, QStringLiteral("web")));
  start();
  // The chip is given no cubit and reads the app-wide one. It is a local, so it is destroyed
  // before TearDown closes the cubit.
  LaneChip chip(NotificationCategory::online, nullptr);
  chip.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chip));
  EXPECT_EQ(chip.count(), 1);
  QTest::mouseClick(&chip, Qt::LeftButton);
  NewOrdersDialog* dialog = nullptr;
  // The dialog belongs to the chip here and not to the panel, so openLane() would not find it.
  ASSERT_TRUE(waitFor([&] { return (dialog = chip.findChild<NewOrdersDialog*>()) && dialog->isVisible(); }));
  EXPECT_EQ(dialog->category(), NotificationCategory::online);
  ASSERT_EQ(dialog->rows().size(), 1);
  EXPECT_EQ(cubit->state().count(), 0);  // acknowledged by the tap
  dialog->close();
}

// A badge beats for 1100 ms, rests 2 s, and beats again while active.
TEST(HeartbeatTest, BeatsAndRestsOnTheClock) {
  // The beat has two peaks, 1.35 at 132 ms and 1.2 at 374 ms. The first rise is even: 66 ms is
  // half of it, so the scale is 1 + 0.35 / 2 = 1.175. At 506 ms it is back at 1.0 and rests there
  // up to the end at 1100.
  struct Point {
    qint64 ms;
    double scale;
  } points[] = {{0, 1.0}, {66, 1.175}, {132, 1.35}, {264, 1.0}, {374, 1.2}, {506, 1.0}, {800, 1.0}, {1100, 1.0}};
  for (const Point& p : points) EXPECT_NEAR(Heartbeat::scaleAt(p.ms), p.scale, 1e-9) << p.ms;

  EXPECT_FALSE(Heartbeat::animationsEnabled());  // held still under the test runner
  FakeClock clock;
  Clock::setInstance(&clock);
  QWidget badge;
  badge.show();
  // Made while animations are off: being active does not move it, though the clock reaches the
  // first peak at 132 ms.
  Heartbeat still(&badge);
  still.setActive(true);
  clock.advance(132);
  EXPECT_DOUBLE_EQ(still.scale(), 1.0);

  // The switch is shared by all badges, so it is turned off again at the end, when the clock is
  // taken out too.
  Heartbeat::setAnimationsEnabled(true);
  Heartbeat beat(&badge);
  beat.setActive(true);
  EXPECT_TRUE(beat.isBeating());
  // The clock stops on a frame, as the peak at 132 lies between two; the scale is 1 + 0.35 * 128 /
  // 132, about 1.339.
  clock.advance(128);  // 8 frames of 16 ms
  EXPECT_NEAR(beat.scale(), Heartbeat::scaleAt(128), 1e-9);
  // At 1228 ms the beat of 1100 is over and the rest has begun.
  clock.advance(1100);
  EXPECT_FALSE(beat.isBeating());
  EXPECT_DOUBLE_EQ(beat.scale(), 1.0);
  clock.advance(Heartbeat::kRestMs);
  EXPECT_TRUE(beat.isBeating());
  beat.setActive(false);  // the wait and the beat end at once
  EXPECT_FALSE(beat.isBeating());
  EXPECT_DOUBLE_EQ(beat.scale(), 1.0);
  clock.advance(10000);
  EXPECT_FALSE(beat.isBeating());
  // Activating again starts a beat at once, without a rest first.
  beat.setActive(true);
  EXPECT_TRUE(beat.isBeating());
  Heartbeat::setAnimationsEnabled(false);
  Clock::setInstance(nullptr);
}

}  // namespace
