/*
 * Builds the kiosk device list, the pairing dialog and the incoming-order dialogs as widgets
 * filled with fixed data, so that they can be drawn without a server. kioskScreen installs a fake
 * clock before anything else, because the fixtures compute their times from Clock::instance(). The
 * fixtures put a finished state into a cubit, which is then handed to the real screen or dialog.
 * The result is wrapped in KioskShotHost, which runs the event loop inside its first show event,
 * so a caller that shows the widget and then grabs it gets the late drawing too.
 */
#include "kiosk_screens.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "core/app_scope.h"
#include "core/clock.h"
#include "features/kiosk_devices/bloc/kiosk_devices_cubit.h"
#include "features/kiosk_devices/screen/kiosk_devices_screen.h"
#include "features/kiosk_devices/screen/kiosk_pair_dialog.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/kiosk_orders/screen/new_orders_dialog.h"
#include "features/kiosk_orders/screen/reject_reason_dialog.h"
#include "features/kiosk_orders/screen/ticket_preview_dialog.h"
#include "screens.h"

namespace {

using Json = nlohmann::ordered_json;

// Processes events instead of sleeping, so timers, posted events and coroutines go on while it
// waits. The wait is measured in real time and is not affected by the fake clock; zero or less
// returns at once.
void settleKioskShot(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

KioskDevicesCubit* fixtureKiosks() {
  const QDateTime now = Clock::instance().now().toUTC();
  // Gives an ISO time in UTC that many minutes before the clock's now: seen(42) is 2520 seconds
  // back, and seen(3 * 24 * 60) is three days back.
  const auto seen = [&](qint64 minutes) { return now.addSecs(-minutes * 60).toString(Qt::ISODate).toStdString(); };
  KioskDevicesState state;
  state.status = KioskDevicesStatus::loaded;
  // The four kiosks cover online, offline, waiting to be paired and revoked. The nested braces
  // become JSON objects because their elements are pairs that start with a string; one element of
  // another shape would turn the whole entry into an array.
  for (const Json& k : {Json{{"id", 1}, {"name", "Front Counter"}, {"status", "active"}, {"online", true},
                             {"app_version", "1.4.2"}, {"platform", "android"}, {"printer_ok", true}, {"terminal_ok", true}},
                        Json{{"id", 2}, {"name", "Patio Kiosk"}, {"status", "active"}, {"online", false},
                             {"last_seen_at", seen(42)}, {"app_version", "1.4.1"}, {"platform", "android"},
                             {"printer_ok", false}},
                        Json{{"id", 3}, {"name", "Drive-Thru Window"}, {"status", "pending"}, {"pairing", true},
                             {"platform", "windows"}},
                        Json{{"id", 4}, {"name", "Old Lobby Kiosk"}, {"status", "revoked"}, {"last_seen_at", seen(3 * 24 * 60)},
                             {"app_version", "1.2.0"}, {"platform", "android"}}})
    state.kiosks.push_back(KioskDeviceModel::fromMap(k));
  // Created without a parent; the caller hands it to the KioskDevicesScreen.
  auto* cubit = new KioskDevicesCubit;
  cubit->preview(std::move(state));
  return cubit;
}

// A receipt as the server renders it for a 76 mm roll.
QByteArray fixtureReceiptPdf() {
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  {
    // The inner block matters: at its end the painter is destroyed first and then the writer,
    // which completes the PDF. Reading the buffer before that would give a truncated document.
    QPdfWriter pdf(&out);
    pdf.setPageSize(QPageSize(QSizeF(76, 150), QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Set before the painter starts, since the resolution decides the coordinate units: 76 mm /
    // 25.4 * 203 makes the page about 607 units wide.
    pdf.setResolution(203);
    QPainter p(&pdf);
    const int w = pdf.width();
    int y = 40;
    // Draws one row at y and moves y down by the font height plus 6, so the order of the calls is
    // the order on the paper. Font sizes are in pixels, which keeps the measured height
    // independent of the PDF's resolution.
    const auto line = [&](const QString& left, const QString& right, int size, bool bold) {
      QFont f(QStringLiteral("DejaVu Sans"));
      f.setPixelSize(size);
      f.setBold(bold);
      p.setFont(f);
      const int h = QFontMetrics(f).height();
      // Null and empty differ here: QString() centres the text, while QString("") keeps it at the
      // left with nothing on the right, as the "No onions" row needs.
      if (right.isNull()) {
        p.drawText(QRect(20, y, w - 40, h), Qt::AlignHCenter, left);
      } else {
        p.drawText(QRect(20, y, w - 40, h), Qt::AlignLeft, left);
        p.drawText(QRect(20, y, w - 40, h), Qt::AlignRight, right);
      }
      y += h + 6;
    };
    const auto rule = [&] {
      p.setPen(QPen(Qt::black, 2, Qt::DashLine));
      p.drawLine(20, y + 6, w - 20, y + 6);
      // Back to a solid pen, so that the dashes do not carry over into later drawing.
      p.setPen(Qt::black);
      y += 20;
    };
    line(QStringLiteral("Green Fork Bistro"), QString(), 34, true);
    line(QStringLiteral("12 Market Street, Springfield"), QString(), 20, false);
    line(QStringLiteral("Kiosk order #K-1042"), QString(), 24, true);
    line(QStringLiteral("07 Mar 2025 14:02"), QString(), 20, false);
    rule();
    line(QStringLiteral("1 x Classic Cheeseburger"), QStringLiteral("$11.50"), 22, false);
    line(QStringLiteral("   No onions"), QString(""), 18, false);
    line(QStringLiteral("2 x Fresh Orange Juice"), QStringLiteral("$9.00"), 22, false);
    line(QStringLiteral("1 x Chocolate Lava Cake"), QStringLiteral("$7.50"), 22, false);
    rule();
    // The sums must agree: 11.50 + 9.00 + 7.50 = 28.00, and with 2.49 tax 30.49. That is also the
    // total of order 1042 in ShotIncomingOrders, whose item_count of 4 matches 1 + 2 + 1.
    line(QStringLiteral("Subtotal"), QStringLiteral("$28.00"), 22, false);
    line(QStringLiteral("Tax"), QStringLiteral("$2.49"), 22, false);
    line(QStringLiteral("Total"), QStringLiteral("$30.49"), 26, true);
    rule();
    line(QStringLiteral("Paid by card at the kiosk"), QString(), 20, false);
    line(QStringLiteral("Thank you!"), QString(), 24, true);
  }
  return out.data();
}

// Incoming orders for the dialogs, without polling anything.
class ShotIncomingOrders : public IncomingOrdersCubit {
 public:
  ShotIncomingOrders()
      : IncomingOrdersCubit(Services{[]() -> QCoro::Task<PosDeviceInfo> { co_return PosDeviceInfo{"POS", ""}; }}) {
    // The cubit is closed before the fixture state is put in.
    close();
    const QDateTime now = Clock::instance().now().toUTC();
    const auto at = [&](int minutesAgo) { return now.addSecs(-minutesAgo * 60).toString(Qt::ISODate).toStdString(); };
    IncomingOrdersState state;
    // Order 1042 has no acknowledged_at and is still Pending; the other two were acknowledged one
    // minute after they were placed. They also differ in which customer, table and tip fields are
    // present, and the last has an empty order_type.
    for (const Json& o : {Json{{"orderid", 1042}, {"ordergenerateid", "K-1042"}, {"order_source", "kiosk"}, {"total", 30.49},
                               {"item_count", 4}, {"order_type", "Take Away"}, {"customer_nickname", "Maya"},
                               {"placed_at", at(3)}, {"status", "Pending"}},
                          Json{{"orderid", 1039}, {"ordergenerateid", "K-1039"}, {"order_source", "kiosk"}, {"total", 18.25},
                               {"item_count", 2}, {"order_type", "Dine In"}, {"table_no", "7"}, {"staff_tip", 2.5},
                               {"customer_name", "Jordan Reyes"}, {"customer_phone", "555-0142"}, {"placed_at", at(9)},
                               {"status", "In Preparation"}, {"acknowledged_at", at(8)}},
                          Json{{"orderid", 1035}, {"ordergenerateid", "K-1035"}, {"order_source", "kiosk"}, {"total", 8.5},
                               {"item_count", 1}, {"order_type", ""}, {"placed_at", at(15)}, {"status", "Ready For Pickup"},
                               {"acknowledged_at", at(14)}}})
      state.pending.push_back(IncomingOrder::fromJson(o));
    // The qualified name calls the base cubit's emit directly, whatever IncomingOrdersCubit
    // declares under that name.
    Cubit<IncomingOrdersState>::emit(std::move(state));
  }
};

// Holds a screen and its dialogs; waits once shown for what draws later (a PDF page).
class KioskShotHost : public QWidget {
 public:
  // Reparenting makes the host the owner: deleting the host deletes the content with it.
  KioskShotHost(QWidget* content, int settleMs) : content_(content), settleMs_(settleMs) { content_->setParent(this); }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (settled_) return;
    // Set before the waits, because they run the event loop and another show event could arrive
    // during them.
    settled_ = true;
    // A PDF page is drawn once a paint asked for it: paint once, then let it arrive.
    settleKioskShot(settleMs_ / 3);
    // The image is thrown away; the call is here to force a paint. With settleMs_ at 1500 the host
    // waits 500 ms before it and 1500 ms after it.
    grab();
    settleKioskShot(settleMs_);
  }
  void resizeEvent(QResizeEvent*) override { content_->setGeometry(rect()); }

 private:
  QWidget* content_;
  int settleMs_;
  bool settled_ = false;
};

}  // namespace

QWidget* kioskScreen(KioskShot shot) {
  // Static because Clock is given its address, and the widgets outlive this call.
  static FakeClock clock;
  Clock::setInstance(&clock);
  ownerAtTheTill();
  if (shot == KioskShot::devices || shot == KioskShot::pairing) {
    auto* screen = new KioskDevicesScreen(fixtureKiosks());
    if (shot == KioskShot::devices) return new KioskShotHost(screen, 100);
    auto* pairing = new KioskPairDialog(screen->cubit(), std::nullopt);
    pairing->nameField()->setText(QStringLiteral("Drive-Thru Window"));
    KioskPairCode code;
    // The same id and name as the pending kiosk in fixtureKiosks, so the dialog fits the list
    // behind it.
    code.kioskId = 3;
    code.name = QStringLiteral("Drive-Thru Window");
    code.pairCode = QStringLiteral("7QK2MZ");
    // 581 seconds after the fake now, so 9:41 remains on the code.
    code.expiresAt = clock.now().addSecs(9 * 60 + 41);
    pairing->showCode(code);
    return new KioskShotHost(dialogOver(screen, pairing), 100);
  }
  // Made on the first order shot and shared by later ones, so its order times come from the clock
  // as it was then.
  static auto* orders = new ShotIncomingOrders;
  auto* dialog = new NewOrdersDialog(NotificationCategory::kiosk, orders);
  dialog->resize(NewOrdersDialog::kMaxWidth, NewOrdersDialog::kMaxHeight);
  // host is the picture so far: a further dialog is laid over it by passing it to dialogOver
  // again, which puts the order list between the dashboard and the top dialog.
  QWidget* host = dialogOver(dashboardFixture(), dialog);
  if (shot == KioskShot::rejectReason) {
    auto* reason = new RejectReasonDialog(QStringLiteral("K-1042"));
    // A real click, so the dialog's own handlers run before the text is filled in.
    reason->chips().last()->click();
    reason->otherField()->setText(QStringLiteral("Fryer is down until 6pm"));
    host = dialogOver(host, reason);
  } else if (shot == KioskShot::ticketPreview) {
    // The loader ignores its argument and answers with the fixture receipt. The page is drawn some
    // time after the dialog appears, hence the 1500 ms below instead of 100.
    auto* preview = new TicketPreviewDialog(1042, QStringLiteral("K-1042"), nullptr,
                                            [](QString) -> QCoro::Task<QByteArray> { co_return fixtureReceiptPdf(); });
    preview->resize(TicketPreviewDialog::kMaxWidth, TicketPreviewDialog::kMaxHeight);
    host = dialogOver(host, preview);
    return new KioskShotHost(host, 1500);
  }
  return new KioskShotHost(host, 100);
}
