/*
 * Drives the orders history screen as a cashier would, through mouse clicks, menu entries and
 * confirm dialogs, and then compares what the list shows with the till's database row and with
 * what the back-office fake holds. A test stores its sales first, delivers them with the outbox
 * where the case needs it, and opens the screen after that, because the list is filled on opening.
 * The fixture pins the clock at 7 March 2025, 14:05, so date presets, same-day voids and timeouts
 * depend on fixed times. Faults such as a lost, late, refused or redirected answer are set up on
 * the fake before the request that meets them is answered. The screen works asynchronously, so
 * checks that follow a tap first poll the event loop for a visible result. The plain tests at the
 * end need no screen: they check chip text, summary figures and item counts directly.
 */
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/app_scope.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "enviroment/enviroment.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/find_printer/repository/print_order_repository.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "features/tips/repository/tip_report_repository.h"
#include "main/my_app.h"
#include "main/routes.h"
#include "orders_test_support.h"
#include "services/db_helper.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "support/closed_port.h"
#include "support/loopback_printer.h"
#include "tables/printer_table.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// The till's server is `base`: its endpoints are read again from it.
void serveFrom(const QString& base) {
  // The hook is a process-wide function and outlives this call, so `base` is captured by value.
  // Keys other than SERVER_URL answer nullopt, as if nothing were stored for them.
  StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
    if (key == QStringLiteral("SERVER_URL")) return base;
    return std::nullopt;
  };
  // The hook is replaced before the reset and the load, so whatever they read of SERVER_URL is
  // already the new base. Waiting for the load means a caller can send to the new address on its
  // next line.
  Enviroment::reset();
  waitTask(Enviroment::loadEnvStored());
}

// Local time, noon when no hour is given: at(2025, 3, 5) is 12:00 on March 5, well inside its day,
// so a day boundary matters only where a test names an hour.
QDateTime at(int y, int m, int d, int h = 12, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

// Takes every print request instead of printing.
class RecordingPrinter : public FindPrinterBloc {
 public:
  using FindPrinterBloc::FindPrinterBloc;
  // Events in order of arrival. It is public so that a test can look at the first one and also
  // prove that none came after a cancelled dialog.
  std::vector<FindPrinterEvent> seen;

 protected:
  // The base handler is not called, so nothing reaches a printer. The co_return makes the override
  // a coroutine, which has stored its event by the time it finishes.
  QCoro::Task<void> onEvent(FindPrinterEvent event) override {
    seen.push_back(std::move(event));
    co_return;
  }
};

// The history screen over a real database, the order outbox and the back-office fake.
class OrdersHistoryScreenTest : public OrdersDbTest {
 protected:
  // The clock is set before the base SetUp, so anything that setup reads from it already sees the
  // pinned time. A failed ASSERT in here makes the framework skip the test body, while TearDown
  // still runs.
  void SetUp() override {
    clock.setNowMs(at(2025, 3, 7, 14, 5).toMSecsSinceEpoch());
    OrdersDbTest::SetUp();
    ASSERT_TRUE(server.isListening());
    serveFrom(server.baseUrl());
    // The fake shares the orders kept by `desk` and takes its time from the same clock as the
    // till, so both sides agree on which day it is. The lambda holds `this`, which is fine while
    // the fixture owns the server.
    history = installOrderHistoryRoutes(server, desk);
    history->now = [this] { return clock.now(); };
    AppScope::setInstance(&scope);
    // Nobody signed in: every right is granted (the rights have their own tests).
    waitTask(QmStorage::init());
    waitTask(Storage().removeIdentifierStorage());
  }
  // Widgets go first, while the scope and the database they use still exist. Both pointers are
  // QPointers: a screen already deleted by the test or by its parent window has turned null, and
  // deleting null does nothing.
  void TearDown() override {
    delete screen;
    delete nav;
    AppScope::setInstance(nullptr);
    // Puts back a hook that knows no key. Without it the next test would still read the address of
    // a server that is gone.
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    OrdersDbTest::TearDown();
  }

  RecordedOrder add(double total, const QString& type, const QDateTime& when) { return addTo(*db, total, type, when); }
  // Stores a sale without sending it, so it stays on the till until flush() runs. Static with an
  // explicit database, because some tests write to the program's own database and not to the
  // fixture's.
  static RecordedOrder addTo(AppDatabase& target, double total, const QString& type, const QDateTime& when) {
    OrderTableCompanion row = sale(QStringLiteral(R"({"total":%1})").arg(total), total);
    row.paymentType = std::optional<QString>(type);
    // Two elements, which is where the "2 item(s)" of the list and the cart of a reprint come
    // from.
    row.order = QStringLiteral(R"([{"id":1},{"id":2}])");
    row.createdAt = when;
    return waitTask(OrderRecords(target).insertOrder(row));
  }
  // Reads the row anew on each call, so a check sees what is stored now and not what the screen
  // remembers. The id must belong to a stored row, since the optional is dereferenced directly.
  OrderTableData row(qint64 id) { return *waitTask(OrderRecords(*db).byId(id)); }
  // A new outbox object for each flush: what is still owed has to be found in the database, as
  // after a restart of the till.
  OrderOutbox::FlushResult flush() { return waitTask(OrderOutbox(*db).flushDue()); }

  // Shows the screen and waits until its body has left "loading", so callers can read rows at
  // once. It overwrites `screen`, so a test that opens the history twice deletes the first one
  // itself.
  OrdersHistoryScreen* open(std::optional<OrdersHistoryFilter> filter = std::nullopt, QSize size = {1280, 720}) {
    screen = new OrdersHistoryScreen(*db, filter);
    screen->resize(size);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() != QLatin1String("loading"); }, 10000));
    return screen;
  }
  // The invoices the list shows, top to bottom.
  QStringList shown() const {
    // Taken from the model, so rows scrolled out of view are included and the order is the one the
    // list displays.
    QStringList out;
    for (int i = 0; i < screen->model()->rowCount(); ++i)
      out << screen->model()->index(i).data(OrdersHistoryModel::InvoiceRole).toString();
    return out;
  }
  // Answers -1 when the invoice is not listed. cell() then asks an invalid index, whose value
  // reads as an empty string, so a comparison with a real badge text fails on a missing row.
  int rowOf(const QString& invoice) const { return int(shown().indexOf(invoice)); }
  QVariant cell(const QString& invoice, int role) const { return screen->model()->index(rowOf(invoice)).data(role); }
  // Taps the three dots of a row and answers the menu they open.
  QMenu* actionsOf(const QString& invoice) {
    const int r = rowOf(invoice);
    EXPECT_GE(r, 0) << invoice.toStdString();
    QListView* list = screen->listView();
    // Scrolling has to come before visualRect(): the rectangle is in viewport coordinates and
    // changes with the scroll position, and the click must land inside the viewport.
    list->scrollTo(screen->model()->index(r));
    const QRect rect = list->visualRect(screen->model()->index(r));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, OrderCardDelegate::menuRect(rect).center());
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor([&] {
      // Menus are looked up by object name and filtered by visibility, because one from an earlier
      // tap may still be a child of the screen. Null comes back when none appears within five
      // seconds.
      for (QMenu* m : screen->findChildren<QMenu*>(QStringLiteral("orderActions")))
        if (m->isVisible()) menu = m;
      return menu != nullptr;
    }, 5000);
    return menu;
  }
  // Compares the full text, case included, and answers null when no entry has it. A disabled entry
  // is still found, which lets tests check isEnabled() on it.
  static QAction* entry(QMenu* menu, const char* text) {
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String(text)) return a;
    return nullptr;
  }
  // Polls because the dialog opens some turns of the event loop after the menu entry is triggered.
  // The visibility test keeps a dialog that was already answered from being taken for the new one.
  QDialog* confirmDialog() {
    QDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
      for (QDialog* d : screen->findChildren<QDialog*>(QStringLiteral("ConfirmDialog")))
        if (d->isVisible()) found = d;
      return found != nullptr;
    }, 5000);
    return found;
  }
  // Buttons are found by object name, so it works whatever their label says, for example "Refund"
  // on the dialog that replaces a void. The ASSERT leaves this helper alone and not the calling
  // test.
  void answer(bool yes) {
    QDialog* d = confirmDialog();
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(d->findChild<QPushButton*>(yes ? QStringLiteral("confirm") : QStringLiteral("cancel")), Qt::LeftButton);
  }
  // The label the list gives to a sale of this till: invoice number 12 becomes "#12".
  QString invoiceOf(const RecordedOrder& r) const { return QStringLiteral("#") + QString::number(r.invoiceNo); }
  // Counts requests the fake has received on a path since the test began, reads of "orders"
  // included. The server is a fixture member, so the count starts from zero in each test.
  qsizetype posts(const char* path) const { return server.requestsTo(QString::fromLatin1(path)).size(); }

  // `desk` is built from `server`, so the server must be declared before it: members are
  // constructed in declaration order and destroyed in reverse.
  FakeBackOffice server;
  OrderDesk desk{server};
  std::shared_ptr<FakeOrderHistory> history;
  AppScope scope;
  // QPointer clears itself when the widget is destroyed, whoever deletes it. Tests rely on that
  // when they delete the screen midway or when a window that owns it goes out of scope.
  QPointer<OrdersHistoryScreen> screen;
  QPointer<Navigator> nav;
};

TEST_F(OrdersHistoryScreenTest, MergedHistoryWithEachFilter) {
  // The first two sales are flushed and so exist on the till and on the server. They test the
  // merge: each must show as one row, not two.
  const RecordedOrder delivered = add(12.5, QStringLiteral("cash"), at(2025, 3, 7, 9));
  const RecordedOrder older = add(8, QStringLiteral("valor"), at(2025, 3, 2, 10));
  ASSERT_EQ(flush().sent, 2);
  const RecordedOrder unsent = add(4, QStringLiteral("cash"), at(2025, 3, 7, 13));
  // Added after the flush, so the server does not have it, and the failed state is written by hand
  // to get the badge without a failing request.
  waitTask(OrderRecords(*db).setSyncStatus(unsent.id, OrderSync::failed));
  // sales of another till: one refunded this month, one from last month
  history->extra.push_back(Json{{"orderid", 9100}, {"invoice", "T2-17"}, {"client_order_id", "other-till"},
                                {"order_date", at(2025, 3, 5).toString(Qt::ISODate).toStdString()}, {"total", "20.00"},
                                {"payment_type", "valor"}, {"pos_status", "refunded"}, {"pos_status_ref", "RF-88"}});
  // No invoice is given, so the row is labelled by its order id, "#9000". No items are given
  // either, so its payment line is just "CASH", without an item count.
  history->extra.push_back(Json{{"orderid", 9000}, {"order_date", at(2025, 2, 20).toString(Qt::ISODate).toStdString()},
                                {"total", 30}, {"payment_type", "cash"}});
  open();
  ASSERT_EQ(screen->bodyKind(), QStringLiteral("list"));
  const QString d = invoiceOf(delivered), o = invoiceOf(older), u = invoiceOf(unsent);
  // By date: March 7 13:00, March 7 9:00, March 5, March 2, February 20. The order mixes till and
  // server rows, so it cannot come from appending one list to the other.
  EXPECT_EQ(shown(), QStringList({u, d, "#T2-17", o, "#9000"}));  // newest first, each sale once
  EXPECT_EQ(cell(d, OrdersHistoryModel::SyncRole).toString(), QString());  // both: synced
  // A sale found on both sides counts as the till's own: the server flag is kept for rows the till
  // has no record of, such as #9000 below.
  EXPECT_FALSE(cell(d, OrdersHistoryModel::ServerRole).toBool());
  EXPECT_EQ(cell(u, OrdersHistoryModel::SyncRole).toString(), QStringLiteral("SYNC FAILED"));
  EXPECT_TRUE(cell("#9000", OrdersHistoryModel::ServerRole).toBool());
  EXPECT_EQ(cell("#T2-17", OrdersHistoryModel::StatusRole).toString(), QStringLiteral("REFUNDED"));
  EXPECT_EQ(cell("#T2-17", OrdersHistoryModel::NoteRole).toString(), QStringLiteral("REFUNDED \u2022 RF-88"));
  EXPECT_EQ(cell(d, OrdersHistoryModel::PaymentRole).toString(), QStringLiteral("2 item(s)  \u2022  CASH"));
  EXPECT_EQ(cell("#9000", OrdersHistoryModel::PaymentRole).toString(), QStringLiteral("CASH"));
  EXPECT_EQ(cell(d, OrdersHistoryModel::DateRole).toString(), QStringLiteral("Mar 7, 2025  \u2022  9:00 AM"));
  EXPECT_EQ(cell(d, OrdersHistoryModel::TotalRole).toString(), QStringLiteral("$12.50"));
  EXPECT_TRUE(screen->presetChip(DatePreset::all)->isChecked());

  // Expected rows for a preset and a status together. March 2 is five days back and falls in the
  // week. February 20 is 15 days back and still outside the month, so the month follows the
  // calendar and is not a span of thirty days. A sale whose sending failed counts as paid.
  struct Case {
    DatePreset preset;
    const char* status;  // item text of the drop-down
    QStringList expected;
  } cases[] = {
      {DatePreset::today, "All", {u, d}},
      {DatePreset::week, "All", {u, d, "#T2-17", o}},
      {DatePreset::month, "All", {u, d, "#T2-17", o}},
      {DatePreset::all, "All", {u, d, "#T2-17", o, "#9000"}},
      {DatePreset::all, "Refunded", {"#T2-17"}},
      {DatePreset::all, "Paid", {u, d, o, "#9000"}},
      {DatePreset::today, "Voided", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + std::to_string(int(c.preset)));
    // The chip is clicked before the status is set, and neither resets the other: the later cases
    // combine a preset with a status left from this pass of the loop.
    QTest::mouseClick(screen->presetChip(c.preset), Qt::LeftButton);
    QComboBox* status = screen->statusBox();
    const int item = status->findText(QString::fromLatin1(c.status));
    status->setCurrentIndex(item);
    // QComboBox emits activated() for a user's choice and not for setCurrentIndex(), so the test
    // emits it by hand to reach the screen's handler.
    Q_EMIT status->activated(item);
    // Checked without waiting: the rows change within the signal itself, since no request is
    // needed to filter them.
    EXPECT_EQ(shown(), c.expected);
    EXPECT_EQ(screen->bodyKind(), c.expected.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list"));
    EXPECT_TRUE(screen->presetChip(c.preset)->isChecked());
  }

  // a custom range picked on the calendars: whole days, the chip names them
  QComboBox* status = screen->statusBox();
  // Back to the first item, no status filter: the last case left "Voided" selected, which would
  // leave the custom range empty.
  status->setCurrentIndex(0);
  Q_EMIT status->activated(0);
  QTest::mouseClick(screen->customChip(), Qt::LeftButton);
  DateRangeDialog* picker = nullptr;
  // The dialog is created on the tap, so the search is repeated until it exists and is visible.
  // The pointer found by the last poll is the one used below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = screen->findChild<DateRangeDialog*>()) && picker->isVisible(); }, 5000));
  // The calendars allow dates from 1 January 2020 up to today, and today comes from the test
  // clock: March 7.
  EXPECT_EQ(picker->startCalendar()->minimumDate(), QDate(2020, 1, 1));
  EXPECT_EQ(picker->endCalendar()->maximumDate(), QDate(2025, 3, 7));
  picker->startCalendar()->setSelectedDate(QDate(2025, 3, 1));
  // The end day is meant whole. The sale #T2-17 at noon on March 5 is in the range although the
  // picked date itself is a midnight, while the two sales of March 7 drop out.
  picker->endCalendar()->setSelectedDate(QDate(2025, 3, 5));
  QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("apply")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->customChip()->isChecked(); }, 5000));
  EXPECT_EQ(screen->customChip()->text(), QStringLiteral("Mar 1 \u2013 Mar 5"));
  EXPECT_EQ(shown(), QStringList({"#T2-17", o}));
  EXPECT_EQ(posts("orders"), 1);  // filters work on the list in memory
}

TEST_F(OrdersHistoryScreenTest, VoidOfADeliveredCardSalePostsTheVoidAndTheRowShowsVoided) {
  // Paid by card on the clock's own day, which is what allows a void; a card sale of the day
  // before is offered a refund instead.
  const RecordedOrder card = add(18.4, QStringLiteral("valor"), at(2025, 3, 7, 11));
  ASSERT_EQ(flush().sent, 1);
  // The flush wrote the server's id into the row. It is kept here to compare with the id the void
  // request carries.
  const qint64 serverId = *row(card.id).serverOrderId;
  open();
  const QString invoice = invoiceOf(card);
  QMenu* menu = actionsOf(invoice);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(entry(menu, "Reprint")->isEnabled());
  EXPECT_TRUE(entry(menu, "Void")->isEnabled());
  EXPECT_TRUE(entry(menu, "Refund")->isEnabled());
  entry(menu, "Void")->trigger();
  // The question is checked first and the dialog left open, because answer() looks up the same
  // dialog again to click it.
  EXPECT_EQ(confirmDialog()->findChild<QLabel*>(QStringLiteral("text"))->text(),
            QStringLiteral("Void order ") + invoice + QStringLiteral("? This marks the sale as voided."));
  answer(false);  // cancelled: nothing is sent
  // Gives the event loop a moment, so that a request wrongly sent after the cancel would have
  // arrived before the count is read.
  QTest::qWait(20);
  EXPECT_EQ(posts("order/void"), 0);

  entry(actionsOf(invoice), "Void")->trigger();
  answer(true);
  // The badge is waited for, since the void request has to come back before the row changes.
  // Request, server state and database row are compared after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cell(invoice, OrdersHistoryModel::StatusRole) == QStringLiteral("VOIDED"); }, 10000));
  ASSERT_EQ(posts("order/void"), 1);
  // The sale is named twice, by the server's id and by the id the till gave it, so the server can
  // match it by either.
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/void")).first().json(),
            Json({{"order_id", serverId}, {"client_order_id", row(card.id).clientOrderId->toStdString()}}));
  EXPECT_EQ(history->statusOf(serverId), QStringLiteral("voided"));
  EXPECT_EQ(row(card.id).orderStatus, QStringLiteral("voided"));
  ASSERT_NE(SnackBar::of(screen), nullptr);
  EXPECT_EQ(SnackBar::of(screen)->text(), QStringLiteral("Void done for receipt ") + invoice);
  QMenu* after = actionsOf(invoice);
  EXPECT_TRUE(entry(after, "Reprint")->isEnabled());  // a local order keeps its receipt
  // Both undo entries are greyed once the sale is voided: a voided sale cannot be refunded as
  // well.
  EXPECT_FALSE(entry(after, "Void")->isEnabled());
  EXPECT_FALSE(entry(after, "Refund")->isEnabled());
  after->close();
}

// Right after a void or refund the row shows what the till holds, whatever the server's list
// says or how long it takes: read before the undo, slow, or unreachable. A void the server did
// not take changes nothing.
TEST_F(OrdersHistoryScreenTest, RightAfterAnUndoTheRowShowsWhatTheTillHolds) {
  // An empty undoReply or listReply leaves the fake to answer by itself. In the "unsent" cases
  // there is no undoReply, since a sale the server does not have sends no void request either.
  struct Case {
    const char* name;
    bool delivered;                    // the sale reached the server before
    bool refund;
    std::optional<Reply> undoReply;    // the next answer to the void or refund
    std::optional<Reply> listReply;    // the next answer to the list of orders, after the screen opened
    QString badge;
    QString snack;                     // empty: "Void done" or "Refund done"
  };
  // Silent replies end by the provider's own time limit, which runs on the test clock. The 503
  // answers at once, but with nothing that could be shown.
  const Reply slow = Reply::neverAnswers();
  const Reply down = Reply::json({{"message", "Service unavailable"}}, 503);
  const std::vector<Case> cases = {
      {"unsent, back office well", false, false, {}, {}, QStringLiteral("VOIDED"), {}},
      {"unsent, back office slow", false, false, {}, slow, QStringLiteral("VOIDED"), {}},
      {"unsent, back office down", false, false, {}, down, QStringLiteral("VOIDED"), {}},
      {"unsent refund, back office slow", false, true, {}, slow, QStringLiteral("REFUNDED"), {}},
      {"delivered, back office well", true, false, {}, {}, QStringLiteral("VOIDED"), {}},
      {"delivered, its list slow after the void", true, false, {}, slow, QStringLiteral("VOIDED"), {}},
      {"delivered refund, its list slow after it", true, true, {}, slow, QStringLiteral("REFUNDED"), {}},
      {"delivered, the void refused", true, false, Reply::json({{"success", 0}, {"message", "Batch already settled"}}, 422), {},
       QStringLiteral("PAID"), QStringLiteral("Batch already settled")},
      // a 5xx is no refusal: the void is kept, owed to the server
      {"delivered, the void answered by a 503", true, false, down, {}, QStringLiteral("VOIDED"),
       OrdersHistoryRepository::keptText(QStringLiteral("voided"), true)},
  };
  // A minute apart: the nine sales of one database get the times 9:00 to 9:08, so no two rows
  // share a date.
  int minute = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordedOrder r = add(6, QStringLiteral("cash"), at(2025, 3, 7, 9, minute++));
    if (c.delivered) {
      // Sends whatever the till owes, which may include sales left by the earlier "unsent" cases.
      // For that reason the test looks for this sale's server id and does not count what was sent.
      flush();
      ASSERT_TRUE(row(r.id).serverOrderId);
    }
    open();
    const QString invoice = invoiceOf(r);
    ASSERT_EQ(cell(invoice, OrdersHistoryModel::StatusRole).toString(), QStringLiteral("PAID"));
    const QString undo = QString::fromLatin1(c.refund ? "order/refund" : "order/void");
    // Scripted after open(), because a scripted reply serves the next request on its path: set
    // earlier, the list read on opening would use it up.
    if (c.undoReply) server.script(undo, *c.undoReply);
    if (c.listReply) server.script(QStringLiteral("orders"), *c.listReply);
    // Counted before the tap. The request count tells that a new list was asked for, and
    // serverReads() tells that a read has ended, also when it ended in a timeout or an error.
    const qsizetype lists = posts("orders");
    const int reads = screen->cubit()->serverReads();
    entry(actionsOf(invoice), c.refund ? "Refund" : "Void")->trigger();
    answer(true);
    const QString said = c.snack.isEmpty()
                             ? QString::fromLatin1(c.refund ? "Refund" : "Void") + QStringLiteral(" done for receipt ") + invoice
                             : c.snack;
    // Each case has its own screen and so starts without a snack bar: the first visible one
    // belongs to this undo.
    ASSERT_TRUE(QTest::qWaitFor([&] { return SnackBar::of(screen) && SnackBar::of(screen)->isVisible(); }, 10000));
    EXPECT_EQ(SnackBar::of(screen)->text(), said);
    EXPECT_EQ(cell(invoice, OrdersHistoryModel::StatusRole).toString(), c.badge);
    // The database calls a paid sale "active" and the badge calls it PAID. The other two differ in
    // case alone: VOIDED is stored as "voided".
    EXPECT_EQ(row(r.id).orderStatus, c.badge == QLatin1String("PAID") ? QStringLiteral("active") : c.badge.toLower());
    if (c.listReply) {
      // the list asked for after the undo ends (a silent one at its limit): the row stays as the till holds it
      ASSERT_TRUE(QTest::qWaitFor([&] { return posts("orders") > lists; }, 10000));
      // Moved forward after the request has reached the server, so the silence being measured
      // belongs to this read. Jumping the test clock also spares the real wait.
      if (c.listReply->silent) clock.advance(ApiProvider::kSilenceTimeoutMs);
      ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cubit()->serverReads() > reads; }, 10000));
      EXPECT_EQ(cell(invoice, OrdersHistoryModel::StatusRole).toString(), c.badge);
    }
    // The next case opens a screen of its own, which reads the list again.
    delete screen;
  }
}

// Sales of another till undone here show so at once, like the till's own; a list the server read
// before an undo and answered late turns none back to PAID.
TEST_F(OrdersHistoryScreenTest, AnotherTillsSaleUndoneHereStaysUndoneWhenAnOlderListAnswersLate) {
  // The client order ids match no row of this till, so both sales exist in the server's list alone
  // and an undo has no local row to be recorded on.
  history->extra.push_back(Json{{"orderid", 9501}, {"invoice", "T2-51"}, {"client_order_id", "elsewhere-1"},
                                {"order_date", "2025-03-07T10:00:00"}, {"total", 6}, {"payment_type", "cash"}});
  history->extra.push_back(Json{{"orderid", 9502}, {"invoice", "T2-52"}, {"client_order_id", "elsewhere-2"},
                                {"order_date", "2025-03-07T10:05:00"}, {"total", 7}, {"payment_type", "cash"}});
  open();
  const QString first = QStringLiteral("#T2-51"), second = QStringLiteral("#T2-52");
  ASSERT_EQ(cell(first, OrdersHistoryModel::StatusRole).toString(), QStringLiteral("PAID"));
  // Waits for the exact text and not for a visible bar, because two undos follow each other on one
  // screen and the first message could still be showing.
  const auto said = [&](const QString& text) {
    return QTest::qWaitFor([&] { return SnackBar::of(screen) && SnackBar::of(screen)->text() == text; }, 10000);
  };
  // Taken after the list of the opening has been read. The two undos cause one more read each, and
  // they are expected to end in reverse order.
  const int reads = screen->cubit()->serverReads();

  // the list read after the void waits in front of the server
  server.queueNext(QStringLiteral("orders"));
  entry(actionsOf(first), "Void")->trigger();
  answer(true);
  ASSERT_TRUE(said(QStringLiteral("Void done for receipt ") + first));
  EXPECT_EQ(cell(first, OrdersHistoryModel::StatusRole).toString(), QStringLiteral("VOIDED"));
  // The request has arrived and is being held unanswered. The snapshot that follows stands for
  // what the server would have read at this moment.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.queuedCount(QStringLiteral("orders")) == 1; }, 10000));
  // what the server held when that list was asked for: the second sale still paid
  const Json older = history->list(desk);

  // One list request was queued, so the one that follows this refund passes and is answered
  // normally.
  entry(actionsOf(second), "Refund")->trigger();
  answer(true);
  ASSERT_TRUE(said(QStringLiteral("Refund done for receipt ") + second));
  EXPECT_EQ(cell(second, OrdersHistoryModel::StatusRole).toString(), QStringLiteral("REFUNDED"));
  // The newer read has ended while the older still waits: the count is up by one, and the late
  // answer has yet to come.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cubit()->serverReads() == reads + 1; }, 10000));

  // the first list answers now, as the server read it before the refund
  server.script(QStringLiteral("orders"), Reply::json({{"success", 1}, {"orders", older}}));
  // The outdated list is scripted before the held request is let go, so it becomes that request's
  // answer. In it the second sale is still paid.
  server.takeQueued(QStringLiteral("orders"));
  // The late read is counted as ended, so the checks below run after its rows have been merged.
  // Before that they would pass without testing anything.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cubit()->serverReads() == reads + 2; }, 10000));
  EXPECT_EQ(cell(first, OrdersHistoryModel::StatusRole).toString(), QStringLiteral("VOIDED"));
  EXPECT_EQ(cell(second, OrdersHistoryModel::StatusRole).toString(), QStringLiteral("REFUNDED"));
  // Merging the old list must not add its rows a second time either.
  EXPECT_EQ(shown().size(), 2);
}

// A void whose answer was lost is kept: the cashier is told so, the row shows it voided and not
// yet confirmed, and neither undo is offered again. A refund of a sale voided at the server since
// the screen opened says so, never "Refund done".
TEST_F(OrdersHistoryScreenTest, AnUndoWithoutAnAnswerIsKeptAndAnUndoneSaleIsNotUndoneAgain) {
  const RecordedOrder lost = add(6, QStringLiteral("cash"), at(2025, 3, 7, 9));
  const RecordedOrder elsewhere = add(7, QStringLiteral("cash"), at(2025, 3, 7, 10));
  ASSERT_EQ(flush().sent, 2);
  open();
  const auto said = [&](const QString& text) {
    return QTest::qWaitFor([&] { return SnackBar::of(screen) && SnackBar::of(screen)->text() == text; }, 10000);
  };

  // The request is carried out and its answer dropped: the server's own state is checked further
  // down and holds the void.
  server.loseAnswerOfNext(QStringLiteral("order/void"));
  const QString invoice = invoiceOf(lost);
  entry(actionsOf(invoice), "Void")->trigger();
  answer(true);
  ASSERT_TRUE(said(QStringLiteral("The server did not answer. The void is kept and will be confirmed with the server.")))
      << SnackBar::of(screen)->text().toStdString();
  EXPECT_EQ(cell(invoice, OrdersHistoryModel::StatusRole).toString(), QStringLiteral("VOIDED"));
  // Voided for the cashier, yet not confirmed. The two badges are separate: one gives the state of
  // the sale, the other whether the server's word on it has come back.
  EXPECT_EQ(cell(invoice, OrdersHistoryModel::SyncRole).toString(), QStringLiteral("NOT SYNCED"));
  EXPECT_EQ(row(lost.id).orderStatus, QStringLiteral("voided"));
  // Taken by the server although the till does not know it yet, which is why asking again later
  // has to be harmless.
  EXPECT_EQ(history->statusOf(*row(lost.id).serverOrderId), QStringLiteral("voided"));
  QMenu* menu = actionsOf(invoice);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(entry(menu, "Void")->isEnabled());
  EXPECT_FALSE(entry(menu, "Refund")->isEnabled());
  menu->close();

  const qint64 voidedThere = *row(elsewhere.id).serverOrderId;
  // Changed at the server after the screen was opened, so the row still shows the sale as paid and
  // lets the refund start.
  history->statusById.insert(voidedThere, QStringLiteral("voided"));
  entry(actionsOf(invoiceOf(elsewhere)), "Refund")->trigger();
  answer(true);
  // The refund does go out, as the request count below shows. The answer then makes the row take
  // the server's state, voided, and not the one the cashier asked for.
  ASSERT_TRUE(said(QStringLiteral("This sale is already voided on the server."))) << SnackBar::of(screen)->text().toStdString();
  EXPECT_EQ(cell(invoiceOf(elsewhere), OrdersHistoryModel::StatusRole).toString(), QStringLiteral("VOIDED"));
  EXPECT_EQ(row(elsewhere.id).orderStatus, QStringLiteral("voided"));
  EXPECT_EQ(history->statusOf(voidedThere), QStringLiteral("voided"));
  EXPECT_EQ(posts("order/void"), 1);
  EXPECT_EQ(posts("order/refund"), 1);
}

// The sync badge of a sale the back office's list does not show: a send whose answer never came
// has not been heard back yet; a send the server answered with an error, or that never left the
// till, failed.
TEST_F(OrdersHistoryScreenTest, TheSyncBadgeSaysWhetherTheServerAnswered) {
  // route() sets a standing reply, where script() gives one for the next request. The list is down
  // for the whole test, so the badges must come from the till's own rows.
  server.route(QStringLiteral("orders"), Reply::json({{"message", "Service unavailable"}}, 503));
  const struct {
    const char* name;
    const char* badge;
  } cases[] = {{"answer lost", "NO ANSWER YET"}, {"server error", "SYNC FAILED"}, {"connection refused", "SYNC FAILED"}};
  std::vector<RecordedOrder> sales;
  int minute = 0;
  for (const auto& c : cases) {
    const RecordedOrder r = add(5, QStringLiteral("cash"), at(2025, 3, 7, 9, minute++));
    const QString name = QString::fromLatin1(c.name);
    if (name == QLatin1String("answer lost")) {
      server.loseAnswerOfNext(QStringLiteral("checkout"));
    } else if (name == QLatin1String("server error")) {
      server.script(QStringLiteral("checkout"), Reply::json({{"message", "Server Error"}}, 500));
    } else {
      // Points the till at an address where nothing listens: the connection is refused and the
      // request never reaches a server.
      serveFrom(closedBackOfficeBase());
    }
    EXPECT_TRUE(flush().stopped) << c.name;
    // The three cases end in the same stored status, so that field cannot separate them. The badge
    // has to tell a lost answer from a failure by what else the till recorded.
    ASSERT_EQ(row(r.id).syncStatus, OrderSync::failed) << c.name;
    sales.push_back(r);
  }
  serveFrom(server.baseUrl());
  // One sale was stored, the one whose answer was lost. The server error and the refused
  // connection left nothing behind.
  EXPECT_EQ(desk.stored(), 1);
  open();
  // Sales were stored in the order of `cases`, so one index serves both.
  for (size_t i = 0; i < sales.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cell(invoiceOf(sales[i]), OrdersHistoryModel::SyncRole).toString(), QString::fromLatin1(cases[i].badge));
  }
}

TEST_F(OrdersHistoryScreenTest, ARefusedVoidShowsTheServersMessageAndChangesNothing) {
  const RecordedOrder cash = add(5, QStringLiteral("cash"), at(2025, 3, 7, 11));
  ASSERT_EQ(flush().sent, 1);
  open();
  // A refusal given in the body by success 0, with no error status passed. It must count like the
  // 422 used in other tests.
  server.script(QStringLiteral("order/void"), Reply::json({{"success", 0}, {"message", "Batch already closed"}}));
  entry(actionsOf(invoiceOf(cash)), "Void")->trigger();
  answer(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return SnackBar::of(screen) && SnackBar::of(screen)->isVisible(); }, 10000));
  EXPECT_EQ(SnackBar::of(screen)->text(), QStringLiteral("Batch already closed"));
  // The void is recorded before its request goes out, so a refusal has to turn the row back to
  // active.
  EXPECT_EQ(row(cash.id).orderStatus, QStringLiteral("active"));
  EXPECT_EQ(cell(invoiceOf(cash), OrdersHistoryModel::StatusRole).toString(), QStringLiteral("PAID"));
  // the row keeps the server's reason once the snack bar is gone
  EXPECT_EQ(cell(invoiceOf(cash), OrdersHistoryModel::NoteRole).toString(),
            QStringLiteral("Void refused by the server: Batch already closed"));
}

// Orders: Void or Refund of a delivered sale with a $3 tip, and the screen is left before the
// answer comes. The undo is in the till's book before its request goes, so the server's word
// settles the row whatever became of the screen: taken, kept when the answer is lost (the outbox
// asks again), or refused with the sale active there. The tips report and the sales figures
// follow the row.
struct ClosedWhileUndoingCase {
  const char* name;
  // Tells whether the case refunds; otherwise it voids. Path, stored status and menu entry are
  // derived from it.
  bool refund;
  // What happens to the request once released: carried out and answered, carried out with the
  // answer dropped, or refused with a 422.
  enum class Answer { taken, lost, refused } answer;
  // Found by the test framework through the argument type, so a failing case is reported by its
  // name and not as raw bytes.
  friend void PrintTo(const ClosedWhileUndoingCase& c, std::ostream* os) { *os << c.name; }
};

class ClosedWhileUndoingTest : public OrdersHistoryScreenTest, public ::testing::WithParamInterface<ClosedWhileUndoingCase> {
 protected:
  // Adds up the tips of the staff rows for the clock's day, read from the same database. An undone
  // sale must drop out, so the result is either 3.0 or 0.0 in these cases.
  double tipsToday() {
    const auto today = TipReportRepository::periodOf(TipReportRepository::Range::today, clock.now());
    double total = 0;
    for (const TipReportRow& r : waitTask(TipReportRepository(*db).byStaff(today.start, today.end))) total += r.totalTips();
    return total;
  }
};

TEST_P(ClosedWhileUndoingTest, TheServersWordSettlesTheRowAfterTheScreenIsGone) {
  using Answer = ClosedWhileUndoingCase::Answer;
  const ClosedWhileUndoingCase& c = GetParam();
  const QString status = QString::fromLatin1(c.refund ? "refunded" : "voided");
  const QString path = QString::fromLatin1(c.refund ? "order/refund" : "order/void");
  // Built by hand and not with add(), because it needs the tip columns: 3.00 for staff member 7 on
  // a sale of 15.50.
  OrderTableCompanion tipped = sale(QStringLiteral(R"({"total":15.5})"), 15.5);
  tipped.order = QStringLiteral(R"([{"id":1}])");
  tipped.createdAt = at(2025, 3, 7, 11);
  tipped.tipAmount = 3.0;
  tipped.tipMethod = QStringLiteral("custom");
  tipped.tipStaffId = std::optional<qint64>(7);
  tipped.tipStaffName = std::optional<QString>(QStringLiteral("Maria Lopez"));
  const RecordedOrder r = waitTask(OrderRecords(*db).insertOrder(tipped));
  ASSERT_EQ(flush().sent, 1);
  const qint64 serverId = *row(r.id).serverOrderId;
  // Without this starting value, the later 0.0 could also mean that the tip was never counted.
  ASSERT_DOUBLE_EQ(tipsToday(), 3.0);

  open();
  const QString invoice = invoiceOf(r);
  // Requests on this path are parked until release(), which makes a moment at which the request is
  // out and unanswered. The kind of answer is chosen before the tap, so it is ready when the
  // request is let go.
  server.hold(path);
  if (c.answer == Answer::lost) server.loseAnswerOfNext(path);
  if (c.answer == Answer::refused)
    server.script(path, Reply::json({{"success", 0}, {"message", "This order can no longer be voided."}}, 422));
  entry(actionsOf(invoice), c.refund ? "Refund" : "Void")->trigger();
  answer(true);
  // Deleting the screen earlier could stop the undo before it was sent, and the test would then be
  // about something else.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(path) == 1; }, 10000));
  delete screen;  // the cashier leaves Orders while the request is out
  server.release(path);
  // The row expected afterwards: taken gives voided or refunded and synced, lost gives the same
  // status but pending, refused gives active and synced. A refusal is an answer too, so nothing is
  // owed after it.
  const QString settledStatus = c.answer == Answer::refused ? QStringLiteral("active") : status;
  const QString settledSync = c.answer == Answer::lost ? OrderSync::pending : OrderSync::synced;
  (void)QTest::qWaitFor([&] {
    // Reads the row on each poll, because no widget is left to show the change. The outcome of the
    // wait is dropped on purpose: the checks below then report which field differs.
    const OrderTableData now = row(r.id);
    return now.orderStatus == settledStatus && now.syncStatus == settledSync;
  }, 5000);
  EXPECT_EQ(row(r.id).orderStatus, settledStatus);
  EXPECT_EQ(row(r.id).syncStatus, settledSync);
  EXPECT_EQ(history->statusOf(serverId), settledStatus);
  // The tip follows the sale: it leaves the report with the undo and is back at 3.0 once the
  // server refuses.
  EXPECT_DOUBLE_EQ(tipsToday(), c.answer == Answer::refused ? 3.0 : 0.0);

  if (c.answer == Answer::lost) {
    // the outbox asks again; the server's "already" is its word
    clock.advance(OrderOutbox::kRetryGapMs);
    // The retry gap has passed on the test clock, so the outbox sends the undo again. The server
    // already has it and says so, and that counts as success, not as a reason to stop.
    EXPECT_FALSE(flush().stopped);
    // The request whose answer was lost, and its repeat.
    EXPECT_EQ(posts(qPrintable(path)), 2);
    EXPECT_EQ(row(r.id).orderStatus, status);
    EXPECT_EQ(row(r.id).syncStatus, OrderSync::synced);
  }
  clock.advance(OrderOutbox::kRetryGapMs);
  flush();
  // One more gap and flush with nothing owed: the count stays at 2 for a lost answer and at 1
  // otherwise, so a settled undo is not sent again.
  EXPECT_EQ(posts("order/void") + posts("order/refund"), c.answer == Answer::lost ? 2 : 1);

  // Orders opened again shows what the server holds, and its figures count the sale only when paid
  open();
  const QString badge = c.answer == Answer::refused ? QStringLiteral("PAID") : status.toUpper();
  EXPECT_EQ(cell(invoice, OrdersHistoryModel::StatusRole).toString(), badge);
  EXPECT_EQ(cell(invoice, OrdersHistoryModel::SyncRole).toString(), QString());
  // The reason for a refusal is stored with the row, so a screen opened later still shows it
  // although the first one was gone when the answer came.
  EXPECT_EQ(cell(invoice, OrdersHistoryModel::NoteRole).toString(),
            c.answer == Answer::refused ? QString::fromLatin1(c.refund ? "Refund" : "Void") +
                                              QStringLiteral(" refused by the server: This order can no longer be voided.")
                                        : QString());
  // The state is a variant. get_if gives null when the screen is in another state, for example
  // after an error.
  const auto* figures = std::get_if<OrdersHistoryLoaded>(&screen->cubit()->state());
  ASSERT_NE(figures, nullptr);
  // 15.5 is the total of the sale: the tip of 3.00 is not added to net sales.
  EXPECT_DOUBLE_EQ(figures->summary.netSales, c.answer == Answer::refused ? 15.5 : 0.0);
  EXPECT_DOUBLE_EQ(tipsToday(), c.answer == Answer::refused ? 3.0 : 0.0);
}

// Test names come from the last function, so the names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ClosedWhileUndoingTest,
                         ::testing::Values(ClosedWhileUndoingCase{"VoidTaken", false, ClosedWhileUndoingCase::Answer::taken},
                                           ClosedWhileUndoingCase{"RefundTaken", true, ClosedWhileUndoingCase::Answer::taken},
                                           ClosedWhileUndoingCase{"VoidAnswerLost", false, ClosedWhileUndoingCase::Answer::lost},
                                           ClosedWhileUndoingCase{"RefundAnswerLost", true, ClosedWhileUndoingCase::Answer::lost},
                                           ClosedWhileUndoingCase{"VoidRefused", false, ClosedWhileUndoingCase::Answer::refused}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrdersHistoryScreenTest, AnEarlierCardSaleOffersARefundInstead) {
  // March 6, 18:00, is less than a day before the clock's time but on an earlier date, and the
  // date decides.
  const RecordedOrder card = add(9, QStringLiteral("valor"), at(2025, 3, 6, 18));
  ASSERT_EQ(flush().sent, 1);
  open();
  const QString invoice = invoiceOf(card);
  entry(actionsOf(invoice), "Void")->trigger();
  EXPECT_EQ(confirmDialog()->windowTitle(), QStringLiteral("Void not available"));
  answer(true);  // "Refund"
  // Lets the first dialog close before the second is looked up. Both have the same object name, so
  // the search could otherwise return the one just answered.
  QTest::qWait(20);
  EXPECT_EQ(confirmDialog()->findChild<QLabel*>(QStringLiteral("text"))->text(),
            QStringLiteral("Refund order ") + invoice + QStringLiteral("?"));
  answer(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cell(invoice, OrdersHistoryModel::StatusRole) == QStringLiteral("REFUNDED"); }, 10000));
  // Agreeing to the offer starts a refund, and no void was tried on the way.
  EXPECT_EQ(posts("order/void"), 0);
  EXPECT_EQ(posts("order/refund"), 1);
}

TEST_F(OrdersHistoryScreenTest, RefundOfAnUnsentSaleWaitsForTheSale) {
  // Not flushed, so the till alone knows the sale when it is refunded.
  const RecordedOrder r = add(11, QStringLiteral("cash"), at(2025, 3, 7, 12));
  open();
  const QString invoice = invoiceOf(r);
  EXPECT_EQ(cell(invoice, OrdersHistoryModel::SyncRole).toString(), QStringLiteral("NOT SYNCED"));
  entry(actionsOf(invoice), "Refund")->trigger();
  EXPECT_EQ(confirmDialog()->findChild<QLabel*>(QStringLiteral("text"))->text(),
            QStringLiteral("Refund order ") + invoice + QStringLiteral("? This marks the sale as refunded."));
  answer(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cell(invoice, OrdersHistoryModel::StatusRole) == QStringLiteral("REFUNDED"); }, 10000));
  // nothing went out: the server does not have the sale yet
  EXPECT_EQ(posts("order/refund"), 0);
  EXPECT_EQ(posts("checkout"), 0);
  // The row is refunded and still pending: a single row carries both the sale and the refund that
  // are owed.
  EXPECT_EQ(row(r.id).syncStatus, QStringLiteral("pending"));

  // the outbox delivers the sale first, then its refund
  flush();
  ASSERT_EQ(posts("checkout"), 1);
  ASSERT_EQ(posts("order/refund"), 1);
  const qint64 serverId = *row(r.id).serverOrderId;
  // The server's id did not exist when the cashier refunded. It came with the answer to the
  // checkout, so the refund request has to be built after that.
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/refund")).first().json()["order_id"], serverId);
  EXPECT_EQ(history->statusOf(serverId), QStringLiteral("refunded"));
  // Positions in the order the server received them. The counts asserted above make sure both are
  // set, so the comparison cannot pass on a leftover -1.
  int checkoutAt = -1, refundAt = -1;
  for (int i = 0; i < server.requests().size(); ++i) {
    if (server.requests()[i].path == QLatin1String("checkout")) checkoutAt = i;
    if (server.requests()[i].path == QLatin1String("order/refund")) refundAt = i;
  }
  EXPECT_LT(checkoutAt, refundAt);
}

TEST_F(OrdersHistoryScreenTest, ARefusedOrderShowsRejectedAndItsReason) {
  // The desk turns down the order with a total of 66 and takes others. Both sales go out in one
  // flush, so the test also shows that a rejected order does not hold up the next.
  desk.setRefusal([](const Json& body) -> std::optional<QString> {
    if (body.value("total", 0.0) == 66.0) return QStringLiteral("Menu item 12 no longer exists");
    return std::nullopt;
  });
  const RecordedOrder refused = add(66, QStringLiteral("cash"), at(2025, 3, 7, 10));
  const RecordedOrder fine = add(7, QStringLiteral("cash"), at(2025, 3, 7, 11));
  const auto result = flush();
  ASSERT_EQ(result.rejected, 1);
  open();
  const QString invoice = invoiceOf(refused);
  EXPECT_EQ(cell(invoice, OrdersHistoryModel::SyncRole).toString(), QStringLiteral("REJECTED"));
  // The reason is the HTTP status followed by the server's message, with a fixed text in front.
  EXPECT_EQ(cell(invoice, OrdersHistoryModel::NoteRole).toString(),
            QStringLiteral("Rejected by the server: HTTP 422 Menu item 12 no longer exists"));
  EXPECT_EQ(cell(invoiceOf(fine), OrdersHistoryModel::SyncRole).toString(), QString());
  EXPECT_EQ(cell(invoiceOf(fine), OrdersHistoryModel::NoteRole).toString(), QString());
}

TEST_F(OrdersHistoryScreenTest, AReprintAsksFirstAndSendsTheReceipt) {
  auto* printer = new RecordingPrinter(*db, nullptr);
  // The factory hands out this one object, so what the screen sends to the printer it finds in the
  // scope can be read through `printer`.
  scope.provide<FindPrinterBloc>(AppScope::Creation::Lazy, [printer] { return printer; });
  const RecordedOrder cash = add(12.5, QStringLiteral("cash"), at(2025, 3, 1, 10));
  // Marked as synced by hand, although the server's list does not contain it. The row keeps its
  // receipt and can be reprinted.
  waitTask(OrderRecords(*db).setSyncStatus(cash.id, OrderSync::synced));
  open();
  const QString invoice = invoiceOf(cash);
  entry(actionsOf(invoice), "Reprint")->trigger();
  EXPECT_EQ(confirmDialog()->findChild<QLabel*>(QStringLiteral("text"))->text(),
            QStringLiteral("Print the receipt of order ") + invoice + QStringLiteral(" from Mar 1, 2025 10:00 AM again?"));
  answer(false);
  QTest::qWait(20);
  EXPECT_TRUE(printer->seen.empty());

  entry(actionsOf(invoice), "Reprint")->trigger();
  answer(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printer->seen.empty(); }, 5000));
  // Events are a variant, and the first one must be the print request itself, not some search or
  // connect event.
  const auto* print = std::get_if<FindPrinterPrint>(&printer->seen.front());
  ASSERT_NE(print, nullptr);
  // The invoice number without the "#" of the list label.
  EXPECT_EQ(print->orderId, QString::number(cash.invoiceNo));
  EXPECT_EQ(print->cart, QStringLiteral(R"([{"id":1},{"id":2}])"));
  // A reprint has no record of the cash handed over, so a cash sale prints its amount as tender
  // and a change of zero.
  EXPECT_EQ(print->tender, QStringLiteral("$12.50"));
  EXPECT_EQ(print->change, QStringLiteral("$0.00"));
  EXPECT_EQ(print->paymentMethod, QStringLiteral("CASH"));
  EXPECT_FALSE(print->completesSale);  // a reprint keeps the drawer shut
  EXPECT_EQ(SnackBar::of(screen)->text(), QStringLiteral("Reprinting receipt ") + invoice + QStringLiteral("\u2026"));

  // Filled by hand to check the conversion without a screen. The label "#4#2" has a "#" in the
  // middle too, and both are removed: the result is 42.
  UnifiedOrder card;
  card.invoiceLabel = QStringLiteral("#4#2");
  card.paymentType = QStringLiteral("valor");
  card.paid = 9;
  const FindPrinterPrint cardPrint = OrdersHistoryScreen::reprintEvent(card);
  EXPECT_EQ(cardPrint.orderId, QStringLiteral("42"));
  // A card sale has no cash figures, so both the tender and the change line carry the words "Card
  // Payment".
  EXPECT_EQ(cardPrint.tender, QStringLiteral("Card Payment"));
  EXPECT_EQ(cardPrint.change, QStringLiteral("Card Payment"));
  EXPECT_EQ(cardPrint.paymentMethod, QStringLiteral("CARD"));
}

// The program's own root holds the printer: a reprint from the history it opens reaches the saved
// receipt printer, once asked, and carries no drawer pulse.
TEST_F(OrdersHistoryScreenTest, TheProgramsPrinterPrintsAReprintAfterAsking) {
  // MyApp works on the program's database and not on the fixture's, so the printer and the sale
  // have to be stored here.
  AppDatabase& appDb = DbHelper::instance().database();
  LoopbackPrinter printer;
  // The loopback printer tells which port it listens on. It is saved like a real receipt printer,
  // so the usual lookup finds it.
  waitTask(PrinterQueries(appDb).addOrUpdateAddressPrinter(QStringLiteral("Bar"), QStringLiteral("127.0.0.1"),
                                                          QString::number(printer.port())));
  OrderTableCompanion row = sale(QStringLiteral(R"({"total":12.5})"), 12.5);
  // Unlike the short carts of other tests, this one has a name, price, quantity and tax fields,
  // because a real receipt is rendered from it.
  row.order = QStringLiteral(R"([{"7_1":{"id":"7","name":"Pho Bowl","price":12.5,"quantity":1,"addons":{},"cartAddons":[],)"
                             R"("addonsString":{},"tax_able":"No","tax":0}}])");
  row.createdAt = at(2025, 3, 1, 10);
  const RecordedOrder cash = waitTask(OrderRecords(appDb).insertOrder(row));

  MyApp app;
  app.resize(1280, 720);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  app.navigator().pushNamed(QStringLiteral("/orders_history"));
  // The screen belongs to `app`, which destroys it at the end of the test. The QPointer is null by
  // then, so TearDown does not delete it again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (screen = app.findChild<OrdersHistoryScreen*>()) != nullptr; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() == QLatin1String("list"); }, 10000));
  const QString invoice = invoiceOf(cash);

  entry(actionsOf(invoice), "Reprint")->trigger();
  answer(false);
  QTest::qWait(50);
  // Not even a connection may be opened before the cashier agrees; checking for missing jobs alone
  // would not show that.
  EXPECT_EQ(printer.connections(), 0);

  entry(actionsOf(invoice), "Reprint")->trigger();
  answer(true);
  ASSERT_TRUE(printer.waitForJobs(1)) << SnackBar::of(screen)->text().toStdString();
  ReceiptOptions options;
  options.paymentMethod = QStringLiteral("CASH");
  options.tender = QStringLiteral("$12.50");
  options.change = QStringLiteral("$0.00");
  // The same repository renders the receipt with the options a cash reprint should have, so the
  // job can be compared byte for byte.
  const QByteArray expected = waitTask(PrintOrderRepository(appDb).makeReceipt(QString::number(cash.invoiceNo), QString(), options));
  EXPECT_EQ(printer.jobs().at(0), expected);
  // The comparison above would also pass if both receipts carried the drawer pulse, so its absence
  // is checked separately.
  EXPECT_FALSE(printer.jobs().at(0).contains(QByteArray::fromHex("1b7030")));
  EXPECT_EQ(SnackBar::of(screen)->text(), QStringLiteral("Reprinting receipt ") + invoice + QStringLiteral("\u2026"));
  QTest::qWait(50);
  // After a further wait there is still one job: a single confirmation does not print twice.
  EXPECT_EQ(printer.jobs().size(), 1);
}

// The row menu of the program's history opens inside the program's window, also from a row's
// dots at the window's right edge and from the last row at its bottom.
TEST_F(OrdersHistoryScreenTest, TheRowMenuOpensInsideTheWindow) {
  AppDatabase& appDb = DbHelper::instance().database();
  OrderTableCompanion row = sale(QStringLiteral(R"({"total":12.5})"), 12.5);
  row.createdAt = at(2025, 3, 1, 10);
  const RecordedOrder cash = waitTask(OrderRecords(appDb).insertOrder(row));

  MyApp app;
  // a window that leaves room on the screen to its right and below, where a menu could stray
  const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
  // At least 200 pixels stay free beside and below the window. On a 1280 by 720 screen the window
  // becomes 900 by 520.
  app.setGeometry(screenRect.left(), screenRect.top(), std::min(900, screenRect.width() - 200),
                  std::min(560, screenRect.height() - 200));
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  app.navigator().pushNamed(QStringLiteral("/orders_history"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return (screen = app.findChild<OrdersHistoryScreen*>()) != nullptr; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() == QLatin1String("list"); }, 10000));
  // A popup menu reports its geometry in screen coordinates, so the window's rectangle is mapped
  // to them before the two are compared.
  const QRect window(app.mapToGlobal(QPoint(0, 0)), app.size());

  QMenu* menu = actionsOf(invoiceOf(cash));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(window.contains(menu->geometry())) << "menu " << menu->geometry().x() << "," << menu->geometry().y() << " "
                                                 << menu->width() << "x" << menu->height();
  menu->close();
  // the bottom-right corner of the window
  const int r = rowOf(invoiceOf(cash));
  // Called directly, since a tap on a row would not reach this point. From two pixels inside the
  // corner, a menu opening right and down would leave the window and must be moved back.
  menu = screen->openActions(r, window.bottomRight() - QPoint(2, 2));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
  EXPECT_TRUE(window.contains(menu->geometry())) << "menu " << menu->geometry().x() << "," << menu->geometry().y();
  menu->close();
}

// Void and Refund of an order that cannot be undone any more are greyed and say why, as they do
// for a cashier without the right. An open check is sent to Open Checks only when it is there (this
// till's own), and one part paid is not called unpaid.
TEST_F(OrdersHistoryScreenTest, VoidAndRefundSayWhyAnOrderCannotBeUndone) {
  // An empty `why` means the undo is allowed. `paid` is the part already paid on an open check.
  struct Case {
    const char* status;
    QString why;
    double paid = 0;
  };
  const std::vector<Case> cases = {
      {"voided", QStringLiteral("This order is already voided.")},
      {"refunded", QStringLiteral("This order is already refunded.")},
      {"open", QStringLiteral("This open check is not paid yet: settle it on Open Checks.")},
      {"open", QStringLiteral("This open check is partly paid: settle the rest on Open Checks."), 3},
      {"active", QString()}};
  std::vector<QString> invoices;
  for (const Case& c : cases) {
    const QString status = QString::fromLatin1(c.status);
    // Prepared in each pass but stored for the open checks alone; the other cases start as
    // ordinary cash sales from add().
    OrderTableCompanion held = sale(QStringLiteral(R"({"total":7,"payment_type":"open"})"), 7);
    held.paymentType = std::optional<QString>(QStringLiteral("open"));
    held.payStatus = QStringLiteral("open");
    held.paid = c.paid;
    held.createdAt = at(2025, 3, 7, 11);
    const RecordedOrder r = status == QLatin1String("open") ? waitTask(OrderRecords(*db).insertOpenCheck(held))
                                                            : add(7, QStringLiteral("cash"), at(2025, 3, 7, 11));
    if (status == QLatin1String("voided") || status == QLatin1String("refunded"))
      waitTask(OrderRecords(*db).setOrderStatus(r.id, status, true));
    if (c.paid > 0) {
      // a first tender taken on Open Checks
      auto paying = db->update(db->orderTable);
      // Limited to this check by its id. The companion sets `paid` and nothing else, and the count
      // of 1 confirms that exactly one row was changed.
      paying.where(db->orderTable.id.equals(r.id));
      const OrderTableCompanion part{.paid = c.paid};
      ASSERT_EQ(waitTask(paying.write(part)), 1);
    }
    invoices.push_back(invoiceOf(r));
  }
  // another till's open check, which only the server's list shows: it is on no Open Checks here
  history->extra.push_back(Json{{"orderid", 9402}, {"invoice", "T2-42"}, {"order_date", "2025-03-07T10:30:00"},
                                {"total", 6.5}, {"payment_type", "open"}});
  std::vector<Case> all = cases;
  // Appended to both lists, so `all` and `invoices` keep matching indices. The text differs from
  // the other open checks because this one cannot be settled on this till.
  all.push_back({"open elsewhere", QStringLiteral("This check is still open: only a paid sale can be voided or refunded.")});
  invoices.push_back(QStringLiteral("#T2-42"));
  open();
  for (size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    SCOPED_TRACE(invoices[i].toStdString() + " " + c.status);
    QMenu* menu = actionsOf(invoices[i]);
    ASSERT_NE(menu, nullptr);
    // The same condition decides both entries, and the reason label below must be visible exactly
    // when they are greyed.
    EXPECT_EQ(entry(menu, "Void")->isEnabled(), c.why.isEmpty());
    EXPECT_EQ(entry(menu, "Refund")->isEnabled(), c.why.isEmpty());
    auto* why = menu->findChild<QLabel*>(QStringLiteral("undoRefusal"));
    // The label may be missing or hidden for a sale that can be undone. Testing the pointer
    // together with the visibility covers both.
    EXPECT_EQ(why && why->isVisible(), !c.why.isEmpty()) << "greyed without a reason";
    if (why && !c.why.isEmpty()) EXPECT_EQ(why->text().toStdString(), c.why.toStdString());
    menu->close();
  }
}

// A void or refund answered with a redirect, or with an answer from an address a redirect led to,
// got an answer that does not say whether it was taken: it is kept like one without an answer, and
// the cashier is told the server answered.
TEST_F(OrdersHistoryScreenTest, AnUndoAnsweredFromElsewhereIsKeptAndSaysTheServerAnswered) {
  // A page that would answer success. Reaching it must not be mistaken for a confirmed undo.
  server.route(QStringLiteral("moved"), Reply::json({{"success", 1}}));
  // An empty `said` stands for the normal "Void done" message.
  const struct {
    const char* undo;
    const char* path;
    int redirect;
    const char* to;
    QString said;
  } cases[] = {
      {"Void", "order/void", 302, "moved",
       QStringLiteral("The server answered without confirming the void. The void is kept and will be confirmed with the server.")},
      {"Refund", "order/refund", 302, "moved",
       QStringLiteral("The server answered without confirming the refund. The refund is kept and will be confirmed with the "
                      "server.")},
      // the page a 307 led to says nothing; the server's list, read at once, holds it voided
      {"Void", "order/void", 307, "nowhere", QString()},
  };
  std::vector<RecordedOrder> sales;
  // Totals of 6, 7 and 8 at 9:00, 9:01 and 9:02, one sale for each case, so no undo meets a sale
  // already undone.
  for (int i = 0; i < int(std::size(cases)); ++i) sales.push_back(add(6 + i, QStringLiteral("cash"), at(2025, 3, 7, 9, i)));
  ASSERT_EQ(flush().sent, int(std::size(cases)));
  open();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.said.toStdString());
    server.redirectAnswersOf(QString::fromLatin1(c.path), c.redirect, server.url(QString::fromLatin1(c.to)));
    const QString invoice = invoiceOf(sales[i]);
    entry(actionsOf(invoice), c.undo)->trigger();
    answer(true);
    const QString said = c.said.isEmpty() ? QStringLiteral("Void done for receipt ") + invoice : c.said;
    EXPECT_TRUE(QTest::qWaitFor([&] { return SnackBar::of(screen) && SnackBar::of(screen)->text() == said; }, 10000))
        << SnackBar::of(screen)->text().toStdString();
    // Lifted before the next case, which sets its own redirect: two of the cases use the same
    // path.
    server.clearFaults();
    const QString status = QString::fromLatin1(c.undo) == QLatin1String("Void") ? QStringLiteral("voided") : QStringLiteral("refunded");
    EXPECT_EQ(row(sales[i].id).orderStatus, status);
    if (!c.said.isEmpty()) {
      // Still owed: the status is already the new one, but the outbox has to ask the server again.
      EXPECT_EQ(row(sales[i].id).syncStatus, OrderSync::pending);
      EXPECT_EQ(cell(invoice, OrdersHistoryModel::SyncRole).toString(), QStringLiteral("NOT SYNCED"));
    } else {
      EXPECT_EQ(row(sales[i].id).syncStatus, OrderSync::synced);
    }
  }
  // The 302 pointed to this page and the till did not go there, so none of the results above came
  // from its success answer.
  EXPECT_EQ(posts("moved"), 0);
}

TEST_F(OrdersHistoryScreenTest, AServerOnlyOrderCannotBeReprinted) {
  // No invoice, items or payment type, and no row on this till. With no stored cart there is
  // nothing to print, while an undo needs just the order's id. A missing payment type does not
  // make it an open check.
  history->extra.push_back(Json{{"orderid", 9300}, {"order_date", "2025-03-07T10:00:00"}, {"total", 6}});
  open();
  QMenu* menu = actionsOf(QStringLiteral("#9300"));
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(entry(menu, "Reprint")->isEnabled());
  EXPECT_TRUE(entry(menu, "Void")->isEnabled());
  EXPECT_TRUE(entry(menu, "Refund")->isEnabled());
  menu->close();
}

// A phone order held for pickup is an open check wherever the history reads it: on this till, and
// from the server once the till that held it has sent it (another till, or this one after a
// sign-out emptied its rows). It shows OPEN, cannot be voided or refunded and is no sale yet.
TEST_F(OrdersHistoryScreenTest, AnOpenCheckShowsOpenWhetherTheTillOrOnlyTheServerHasIt) {
  // Takes the database as an argument, because the same kind of check is held here and at a second
  // till. Nothing is paid, and both the payment type and the pay status say open.
  const auto holdFor = [](AppDatabase& target, double total, const QDateTime& when) {
    OrderTableCompanion row = sale(QStringLiteral(R"({"total":%1,"payment_type":"open"})").arg(total), total);
    row.paymentType = std::optional<QString>(QStringLiteral("open"));
    row.payStatus = QStringLiteral("open");
    row.paid = 0.0;
    row.createdAt = when;
    return waitTask(OrderRecords(target).insertOpenCheck(row));
  };
  // held at another till and sent from there; the server lists it with the payment type it was sent with
  QString theirs;
  {
    // A second till: a database file of its own that sends to the same server. It lives in an
    // inner scope, so it is closed before the history opens and the check can reach the screen
    // through the server alone.
    AppDatabase other(AppDatabase::openConnection(dir.filePath(QStringLiteral("other_till.sqlite"))));
    const RecordedOrder held = holdFor(other, 80, at(2025, 3, 7, 10));
    ASSERT_EQ(waitTask(OrderOutbox(other).flushDue()).sent, 1);
    theirs = QStringLiteral("#") + QString::number(desk.find(*waitTask(OrderRecords(other).byId(held.id))->clientOrderId)->serverId);
    waitTask(other.connection()->run<void>([](tables::Session&) {}));
  }
  // The payment type is in capitals here and in small letters above. Both must be read as an open
  // check.
  history->extra.push_back(Json{{"orderid", 9401}, {"invoice", "T2-41"}, {"client_order_id", "held-elsewhere"},
                                {"order_date", "2025-03-07T10:30:00"}, {"total", 6.5}, {"payment_type", "OPEN"}});
  // this till's own: one held and sent, one paid in cash
  const RecordedOrder mine = holdFor(*db, 20, at(2025, 3, 7, 11));
  const RecordedOrder cash = add(12.5, QStringLiteral("cash"), at(2025, 3, 7, 12));
  // Two sent: a held check goes to the server like a paid sale, so that other tills can see it.
  ASSERT_EQ(flush().sent, 2);
  open();
  ASSERT_EQ(screen->bodyKind(), QStringLiteral("list"));

  const struct {
    QString invoice;
    const char* badge;
    bool undo;
  } cases[] = {{theirs, "OPEN", false},
               {QStringLiteral("#T2-41"), "OPEN", false},
               {invoiceOf(mine), "OPEN", false},
               {invoiceOf(cash), "PAID", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invoice.toStdString());
    // The badge must not depend on where the row was read: from the server for the first two, from
    // the till for the others.
    EXPECT_EQ(cell(c.invoice, OrdersHistoryModel::StatusRole).toString(), QString::fromLatin1(c.badge));
    QMenu* menu = actionsOf(c.invoice);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entry(menu, "Void")->isEnabled(), c.undo);
    EXPECT_EQ(entry(menu, "Refund")->isEnabled(), c.undo);
    menu->close();
  }
  // only the cash sale is a sale
  const OrdersSummary summary = std::get<OrdersHistoryLoaded>(screen->cubit()->state()).summary;
  // The open checks of 80, 6.50 and 20 add nothing to the net sales, and they do not turn up under
  // "other" either.
  EXPECT_DOUBLE_EQ(summary.netSales, 12.5);
  EXPECT_DOUBLE_EQ(summary.cash, 12.5);
  EXPECT_DOUBLE_EQ(summary.other, 0);
}

TEST_F(OrdersHistoryScreenTest, TheRouteTakesAFilterAndNothingElse) {
  // the route's screen reads the program's database
  AppDatabase& appDb = DbHelper::instance().database();
  // The program's database is shared by the tests of this process and may hold rows from earlier
  // ones. It is emptied here and again at the end, since exact row counts are compared.
  waitTask(OrderRecords(appDb).deleteAll());
  // 23:59 on the last day, while the filter below gives that day as a midnight. The sale is found
  // only if the day counts to its end.
  addTo(appDb, 3, QStringLiteral("cash"), at(2025, 3, 31, 23, 59));
  addTo(appDb, 4, QStringLiteral("cash"), at(2025, 2, 10, 9));
  const OrdersHistoryFilter march{DatePreset::custom, DateRange{at(2025, 3, 1, 0), at(2025, 3, 31, 0)}};
  // A filter is applied. Text in its place, or no argument, is ignored, and the screen opens
  // unfiltered with both rows and the chip reading "Custom".
  const struct {
    QVariant argument;
    const char* chip;
    int rows;
  } cases[] = {{QVariant::fromValue(march), "Mar 1 \u2013 Mar 31", 1}, {QVariant(QStringLiteral("today")), "Custom", 2}, {QVariant(), "Custom", 2}};
  for (const auto& c : cases) {
    nav = new Navigator(&generateRoute);
    nav->resize(1280, 720);
    nav->show();
    nav->pushNamed(QStringLiteral("/orders_history"), c.argument);
    // Hides the fixture's `history` inside the loop: here the name means the screen, not the
    // fake's data.
    auto* history = qobject_cast<OrdersHistoryScreen*>(nav->currentScreen());
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->bodyKind() == QLatin1String("list"); }, 10000));
    EXPECT_EQ(history->customChip()->text(), QString::fromUtf8(c.chip));
    EXPECT_EQ(history->model()->rowCount(), c.rows);
    // Two rows mean that no filter was applied, and then the "all" chip is the checked one.
    EXPECT_EQ(history->presetChip(DatePreset::all)->isChecked(), c.rows == 2);
    delete nav;
  }
  waitTask(OrderRecords(appDb).deleteAll());
}

TEST(OrderCardTextTest, CustomChipNamesTheRange) {
  const QDate today(2025, 3, 7);
  // a custom range ends where its last day ends: the next day's start
  const DateRange march{QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(QDate(2025, 4, 1), QTime(0, 0))};
  // The end is exclusive: January 6 at midnight makes January 5 the last day named. The range
  // touches a year other than today's, so both ends show their year.
  const DateRange winter{QDateTime(QDate(2024, 12, 20), QTime(0, 0)), QDateTime(QDate(2025, 1, 6), QTime(0, 0))};
  EXPECT_EQ(OrderCardText::customChip(DatePreset::custom, march, today), QStringLiteral("Mar 1 \u2013 Mar 31"));
  EXPECT_EQ(OrderCardText::customChip(DatePreset::custom, winter, today), QStringLiteral("Dec 20, 2024 \u2013 Jan 5, 2025"));
  // A range left over while another preset is active does not show on the chip, and neither does
  // the custom preset without a range.
  EXPECT_EQ(OrderCardText::customChip(DatePreset::month, march, today), QStringLiteral("Custom"));
  EXPECT_EQ(OrderCardText::customChip(DatePreset::custom, std::nullopt, today), QStringLiteral("Custom"));
}

TEST(OrdersSummaryCardTest, FiguresInOrderWithOtherOnlyWhenAboveZero) {
  OrdersSummaryCard card;
  // "Other" is zero and gets no figure, while the refunds show their count with the sum in
  // brackets. Amounts have two decimals and no thousands separator.
  card.setSummary(OrdersSummary{.count = 5, .netSales = 1234.5, .cash = 1000, .card = 234.5, .other = 0, .voided = 1,
                                .refunded = 2, .refundedTotal = 30});
  EXPECT_EQ(card.figures(), (QList<QPair<QString, QString>>{{"Orders", "5"},
                                                            {"Net Sales", "$1234.50"},
                                                            {"Cash", "$1000.00"},
                                                            {"Card", "$234.50"},
                                                            {"Voided", "1"},
                                                            {"Refunded", "2  ($30.00)"}}));
  card.setSummary(OrdersSummary{.count = 1, .netSales = 3, .other = 3});
  // Position 4 puts "Other" right after "Card". Cash and card are zero in this summary and still
  // take positions 2 and 3, so the rule of hiding a zero applies to "Other" and not to them.
  EXPECT_EQ(card.figures().at(4), (QPair<QString, QString>{"Other", "$3.00"}));
}

}  // namespace

namespace {
TEST(UnifiedOrderItemsTest, ItemsAreTheTopLevelElementsOfAReadableList) {
  // Commas inside nested values do not count: the first list has an object, a list, a text, a null
  // and a number, which makes 5. Twenty nested lists are one element. Text that is cut off,
  // followed by more text or not a list at all gives 0.
  const std::pair<const char*, int> cases[] = {
      {R"([{"id":1,"addons":[1,2,3]},[2,3],"x",null,4.5])", 5}, {"[]", 0}, {"{}", 0}, {"[1,", 0}, {"not json", 0}, {"5", 0},
      {R"([[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]])", 1}, {"[1] trailing", 0}};
  for (const auto& [text, items] : cases) {
    // A fresh row for each text, so no count can carry over from the case before.
    OrderTableData row;
    row.order = QString::fromUtf8(text);
    row.syncStatus = QStringLiteral("synced");
    EXPECT_EQ(UnifiedOrder::fromLocal(row).itemCount, items) << text;
  }
  OrderTableData refused;
  refused.order = QStringLiteral("[]");
  refused.syncStatus = QStringLiteral("rejected");
  // The stored error starts with "rejected: ", which is cut off, so the reason shown begins with
  // the HTTP status.
  refused.lastError = QStringLiteral("rejected: HTTP 422 Price changed");
  EXPECT_EQ(UnifiedOrder::fromLocal(refused).refusal, QStringLiteral("HTTP 422 Price changed"));
  EXPECT_TRUE(UnifiedOrder::fromLocal(refused).isRejected());
}
}  // namespace
