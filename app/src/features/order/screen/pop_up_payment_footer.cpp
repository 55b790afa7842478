// The payment screen's footer: kitchen ticket, receipt, preview, the owner's print and drawer
// icons and Pay Now / DONE; and what a recorded sale leaves for them to print.
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>

#include "core/flow_layout.h"
#include "core/painted_pixmaps.h"
#include "core/clock.h"
#include "core/snack_bar.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/dashboard/screen/dashboard_icons.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/find_printer/screen/print_feedback.h"
#include "features/find_printer/screen/receipt_preview_dialog.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/screen/pop_up_payment.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "tables/app_database.h"

namespace {
constexpr int kGap = 8;

QString twoDecimals(double x) { return QStringLiteral("$") + toFixed(x, 2); }

// Kept once per colour: the footer sets these again at each refresh.
QIcon printerGlyph(const QColor& color, int size) {
  // The name, colour and size together identify the cached pixmap, so a drawing that depended on
  // anything else would need that in the key as well, or two different icons would share one
  // picture.
  return QIcon(PaintedPixmaps::get(PaintedPixmaps::key("footer-printer", 0, color, size), [&] {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    DashboardIcons::paint(p, DashboardIcons::Icon::print, QRectF(0, 0, size, size), color);
    return pm;
  }));
}

// A banknote: the shipped font has no symbol glyphs.
QIcon cashGlyph(const QColor& color, int size) {
  return QIcon(PaintedPixmaps::get(PaintedPixmaps::key("footer-cash", 0, color, size), [&] {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The note is drawn on a 24-unit grid and scaled to the icon: at size 28 one unit is about
    // 1.17 pixels, so the 20-unit note is about 23.3 pixels wide and its 2-unit outline about 2.3.
    const double u = size / 24.0;
    p.setPen(QPen(color, 2 * u));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2 * u, 6 * u, 20 * u, 12 * u), 2 * u, 2 * u);
    p.drawEllipse(QPointF(12 * u, 12 * u), 3 * u, 3 * u);
    p.drawPoint(QPointF(6 * u, 12 * u));
    p.drawPoint(QPointF(18 * u, 12 * u));
    return pm;
  }));
}

// Decided by exclusion: a tender added later opens the drawer unless it is listed here.
bool opensDrawer(const QString& tender) { return tender != QLatin1String("ebt") && tender != QLatin1String("card"); }

// The tender a recorded payment type stands for.
QString tenderOfPaymentType(const std::optional<QString>& type, const QString& fallback) {
  // A row without a type, or with one not matched below, keeps the tender the caller already
  // holds. "valor" is the one type whose recorded text differs from the tender's name.
  if (!type) return fallback;
  if (*type == QLatin1String("valor")) return QStringLiteral("card");
  if (*type == QLatin1String("cash") || *type == QLatin1String("ebt") || *type == QLatin1String("reward")) return *type;
  return fallback;
}
}  // namespace

QString PopUpPayment::_receiptMethodLabel(const QString& tender) {
  if (tender == QLatin1String("cash")) return QStringLiteral("CASH");
  if (tender == QLatin1String("card")) return QStringLiteral("CARD");
  if (tender == QLatin1String("ebt")) return QStringLiteral("EBT");
  if (tender == QLatin1String("reward")) return QStringLiteral("REWARD");
  return QStringLiteral("OTHER");
}

QPushButton* PopUpPayment::_footerButton(const QString& name, const QString& label, std::function<void()> action,
                                         const QString& fill, const QString& textColor) {
  // Each button is a direct child of footer_, which must exist by now; layoutFooter() finds the
  // buttons through that parent to set their height.
  auto* b = new QPushButton(label, footer_);
  b->setObjectName(name);
  b->setFocusPolicy(Qt::NoFocus);
  b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;font-weight:bold;border:none;border-radius:8px;padding:0 14px;}"
                                  "QPushButton:disabled{color:rgba(33,33,33,0.38);}")
                       .arg(fill, textColor));
  connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  return b;
}

QWidget* PopUpPayment::_buildDrawerIcons() {
  auto* icons = new QWidget(footer_);
  icons->setObjectName(QStringLiteral("ownerIcons"));
  auto* h = new QHBoxLayout(icons);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(kGap);
  // These two buttons belong to the inner icons widget, not to footer_, so layoutFooter() does not
  // reach them and they keep their fixed 44 by 44 size.
  const auto iconButton = [icons](const char* name, const QString& tip) {
    auto* b = new QPushButton(icons);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(28, 28));
    b->setFixedSize(44, 44);
    b->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;border-radius:22px;}"
                                    "QPushButton:hover{background:#EEEEEE;}"));
    return b;
  };
  printerIcon_ = iconButton("ownerPrint", QStringLiteral("Print receipt and open the drawer"));
  cashIcon_ = iconButton("ownerDrawer", QStringLiteral("Open the cash drawer"));
  connect(printerIcon_, &QPushButton::clicked, this, [this] { ownerPrint(); });
  connect(cashIcon_, &QPushButton::clicked, this, [this] { ownerDrawer(); });
  h->addWidget(printerIcon_);
  h->addWidget(cashIcon_);
  return icons;
}

QWidget* PopUpPayment::_buildFooterBar() {
  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("paymentFooter"));
  SnackBar::keepClearOf(footer_);  // Pay Now
  // a narrow window wraps the footer instead of being held wide by it
  footer_->setMinimumWidth(1);
  // The builders below take footer_ as the parent, so they can run only after it is created, and
  // layoutFooter() comes last because it places every control made here.
  ownerIcons_ = _buildDrawerIcons();
  paidOnly_ = {
      _footerButton(QStringLiteral("kitchenPrinter"), QStringLiteral("Kitchen Printer"),
                    [this] { StateHolder::launch(printKitchenTicket()); }),
      // shown once paid; the kitchen ticket goes out through "Kitchen Printer"
      _footerButton(QStringLiteral("sendToKitchen"), QStringLiteral("Send to Kitchen"), [] {}),
      _footerButton(QStringLiteral("printReceipt"), QStringLiteral("Print Receipt"),
                    [this] { StateHolder::launch(printReceipt(true)); }),
  };
  // The pointer is not kept: layoutFooter() looks the button up by this object name, so the two
  // texts must stay equal. It is left out of paidOnly_ because a preview also works before
  // payment.
  _footerButton(QStringLiteral("previewReceipt"), QStringLiteral("Preview Receipt"),
                [this] { StateHolder::launch(previewReceipt()); }, QStringLiteral("#1E88E5"), QStringLiteral("white"));
  payNow_ = new QPushButton(QStringLiteral("Pay Now"), footer_);
  payNow_->setObjectName(QStringLiteral("payNow"));
  payNow_->setFocusPolicy(Qt::NoFocus);
  connect(payNow_, &QPushButton::clicked, this, [this] {
    const qint64 now = Clock::instance().nowMs();
    // The first tap may turn the button into DONE, and the second tap of a double click must not
    // count as DONE too. With an interval of 400 ms, a tap at 1000 that pays and another at 1250
    // are 250 ms apart, so the second is dropped. While unpaid, every tap goes through to
    // payNow().
    const bool doubleTap = isPaid() && now - lastPayTapMs_ < QApplication::doubleClickInterval();
    // Stored for dropped taps as well, so a run of quick taps stays ignored until there is a pause
    // of the full interval.
    lastPayTapMs_ = now;
    if (!doubleTap) payNow();
  });
  // A change of user decides whether the owner's icons show, so the footer follows the user state
  // without waiting for a payment event.
  if (holders_.user) connect(holders_.user, &StateHolder::stateChanged, this, [this] { refreshFooter(); });
  layoutFooter();
  return footer_;
}

// One row on a screen at least 600 wide; narrower, the controls wrap to the right edge.
void PopUpPayment::layoutFooter() {
  if (!footer_) return;
  const int w = width();
  // 3.3% of the width, but at least 40: a 1000 wide screen gets 40 (33 is too low), a 1600 wide
  // one gets 52.
  const int height = std::max(40, int(w * 0.033));
  const int wide = w >= 600 ? 1 : 0;
  for (QPushButton* b : footer_->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) b->setFixedHeight(height);
  payNow_->setFixedWidth(wide ? std::max(100, int(w * 0.10)) : 120);
  // Heights and the Pay Now width above follow every resize; the layout itself is rebuilt only
  // when the width crosses 600.
  if (wide == footerWide_) return;
  footerWide_ = wide;
  // A widget holds one layout at a time, so the old one has to go before the next is installed.
  // Deleting it leaves the controls alone: they are children of footer_, not of the layout.
  delete footer_->layout();
  QList<QWidget*> controls{ownerIcons_};
  for (QPushButton* b : paidOnly_) controls << b;
  controls << footer_->findChild<QPushButton*>(QStringLiteral("previewReceipt"), Qt::FindDirectChildrenOnly) << payNow_;
  if (wide) {
    auto* h = new QHBoxLayout(footer_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kGap);
    h->addWidget(ownerIcons_);
    h->addStretch(1);
    // Skips the first and last entries, which are the owner's icons left of the stretch and Pay
    // Now at the right end. The order of the list therefore matters here.
    for (int i = 1; i < controls.size() - 1; ++i) h->addWidget(controls[i]);
    // Adds 4 to the ordinary gap of 8, so Pay Now stands 12 away from its neighbour.
    h->addSpacing(12 - kGap);
    h->addWidget(payNow_);
  } else {
    auto* flow = new FlowLayout(footer_, kGap, kGap);
    for (QWidget* c : controls) flow->addWidget(c);
  }
}

void PopUpPayment::refreshFooter() {
  if (!payNow_) return;
  for (QPushButton* b : paidOnly_) b->setEnabled(isPaid());
  payNow_->setText(isPaid() ? QStringLiteral("DONE") : QStringLiteral("Pay Now"));
  const double due = dueOfTender();
  // Compared in cents so that rounding noise in the doubles does not decide it. Nothing due does
  // not count as covered.
  const bool covered = due > 0 && coversInCents(cashReceived(), due);
  // the card and EBT buttons ask the terminal; there Pay Now only records an approved card sale
  const bool terminalTender = tender_ == QLatin1String("card") || tender_ == QLatin1String("ebt");
  // Grey does not mean disabled: a cash amount that does not cover the sum yet is painted grey
  // below, but the button still takes the tap.
  payNow_->setEnabled(isPaid() || !terminalTender || approvedPending().has_value());
  payNow_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:bold;border:none;border-radius:8px;}"
                                        "QPushButton:disabled{background:#E0E0E0;color:rgba(33,33,33,0.38);}")
                             .arg(isPaid() || (covered && !terminalTender) ? QStringLiteral("#2E7D32") : QStringLiteral("#9E9E9E")));

  // the owner's icons: hidden while a staff member works the till
  bool staffAtTill = false;
  // Without a user holder, or before a user is loaded, the icons stay visible; ownerPrint() checks
  // the loaded user itself.
  if (holders_.user) {
    if (const auto* loaded = std::get_if<UserLoaded>(&holders_.user->state())) staffAtTill = loaded->user.loginUser != nullptr;
  }
  ownerIcons_->setVisible(!staffAtTill);
  printerIcon_->setIcon(printerGlyph(covered ? QColor(0x2E, 0x7D, 0x32) : QColor(0x9E, 0x9E, 0x9E), 28));
  // the drawer opens only for a recorded cash or reward sale
  const bool drawerOpens = paidSale_ && opensDrawer(paidSale_->tender);
  cashIcon_->setEnabled(drawerOpens);
  cashIcon_->setIcon(cashGlyph(drawerOpens ? QColor(0x2E, 0x7D, 0x32) : QColor(0xBD, 0xBD, 0xBD), 28));
}

// ---- the recorded sale

void PopUpPayment::rememberPaidSale(const QString& invoiceNo, bool late) {
  // Takes a snapshot of the tender and amounts, so it must run while the screen still holds those
  // of this sale. Printing and preview read the snapshot afterwards, not the live fields.
  PaidSale sale;
  sale.invoiceNo = invoiceNo;
  sale.late = late;
  sale.tender = tender_;
  // what was keyed on the keypad was never taken when a late card sale paid
  sale.received = late ? 0.0 : cashReceived();
  sale.change = late ? 0.0 : change();
  paidSale_ = sale;
  // The pointer is passed as a parameter, not captured: parameters are kept in the coroutine's
  // frame, while captures would die with this temporary lambda at the first suspension. The read
  // starts early so that the row is usually cached before anyone prints.
  StateHolder::launch([](QPointer<PopUpPayment> self) -> QCoro::Task<void> {
    QCoro::Task<std::optional<OrderTableData>> read = self->recordedRow();
    co_await std::move(read);
  }(this));
}

QCoro::Task<std::optional<OrderTableData>> PopUpPayment::recordedRow() {
  if (!paidSale_) co_return std::nullopt;
  // Only a row that was found is cached, so after a failed or empty read the next caller asks the
  // database again.
  if (paidSale_->row) {
    std::optional<OrderTableData> cached = paidSale_->row;
    co_return cached;
  }
  QPointer<PopUpPayment> self(this);
  // Copied before the await, because the screen and its paidSale_ may be gone when the lookup
  // resumes.
  const QString invoice = paidSale_->invoiceNo;
  AppDatabase& db = database_ ? *database_ : DbHelper::instance().database();
  std::optional<OrderTableData> row;
  try {
    const OrderRecords records(db);
    QCoro::Task<std::optional<OrderTableData>> lookup = records.receiptLookup(invoice);
    row = co_await std::move(lookup);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Payment: the recorded sale does not read: ") + QString::fromUtf8(e.what()));
  }
  // Checked before any member is touched, as the screen can close during the read; the row is
  // still handed to the caller.
  if (!self || !self->paidSale_) co_return row;
  if (row) {
    self->paidSale_->row = row;
    // The recorded type wins over the tender selected on screen. If "cash" was selected and the
    // row says "valor", the tender becomes "card", so the receipt reads CARD and the drawer stays
    // shut.
    self->paidSale_->tender = tenderOfPaymentType(row->paymentType, self->paidSale_->tender);
    if (self->paidSale_->late) self->refresh();  // its figures, as recorded
    else self->refreshFooter();
  }
  co_return row;
}

void PopUpPayment::openDrawerAfterSale() {
  // Both owner actions end here, so before a sale is recorded neither of them opens the drawer.
  if (!paidSale_ || !opensDrawer(paidSale_->tender) || !holders_.printers) return;
  holders_.printers->add(FindPrinterEjectDrawer{Clock::instance().now()});
}

// ---- footer actions

QCoro::Task<void> PopUpPayment::printKitchenTicket() {
  QPointer<PopUpPayment> self(this);
  if (!isPaid() || !holders_.printers) co_return;
  QCoro::Task<std::optional<OrderTableData>> read = recordedRow();
  co_await std::move(read);
  // Everything tested before the await is tested again, since the screen may have closed
  // meanwhile.
  if (!self || !holders_.printers || !paidSale_) co_return;
  const std::optional<OrderTableData> row = paidSale_->row;
  FindPrinterKitchenPrint ticket;
  ticket.orderId = orderLabel_;
  // Taken from the recorded row and not from registerCartJson, which may already hold the rest of
  // the check, or nothing, once a sale is recorded.
  ticket.cart = row ? row->order : QString();
  ticket.note = QString();
  QCoro::Task<void> printing = PrintFeedback::kitchenTicket(this, holders_.printers, ticket);
  co_await std::move(printing);
}

// The receipt of the recorded sale once paid; before payment (the owner's icon), a bill of the
// register's cart.
QCoro::Task<void> PopUpPayment::printReceipt(bool withOrderId) {
  QPointer<PopUpPayment> self(this);
  if (!holders_.printers) co_return;
  FindPrinterPrint receipt;
  QString tender = tender_;
  double received = cashReceived();
  double change = this->change();
  if (isPaid() && paidSale_) {
    QCoro::Task<std::optional<OrderTableData>> read = recordedRow();
    co_await std::move(read);
    if (!self || !holders_.printers || !paidSale_) co_return;
    const std::optional<OrderTableData> row = paidSale_->row;
    // Read after the await on purpose: recordedRow() may just have corrected the tender.
    tender = paidSale_->tender;
    received = paidSale_->received;
    change = paidSale_->change;
    if (row) {
      receipt.cart = row->order;
      receipt.discountPercent = row->discountPercent;
      receipt.tip = row->tipAmount;
    }
  } else {
    if (withOrderId) co_return;  // "Print Receipt" waits for the payment
    receipt.cart = registerCartJson;
    const std::optional<TotalCartModel> totals = holders_.totals ? holders_.totals->model() : std::nullopt;
    receipt.discountPercent = totals ? totals->discountPercent : 0.0;
    receipt.tip = tipAmount_;
  }
  if (withOrderId) receipt.orderId = orderLabel_;
  // A card sale has no cash handed over, so both amount fields carry the words instead. For cash,
  // 20 received with 2.5 change prints as "$20.00" and "$2.50".
  const bool card = tender == QLatin1String("card");
  receipt.tender = card ? QStringLiteral("Card Payment") : twoDecimals(received);
  receipt.change = card ? QStringLiteral("Card Payment") : twoDecimals(change);
  receipt.paymentMethod = _receiptMethodLabel(tender);
  receipt.note = QString();
  QCoro::Task<void> printing = PrintFeedback::receipt(this, holders_.printers, receipt);
  co_await std::move(printing);
}

QCoro::Task<void> PopUpPayment::previewReceipt() {
  QPointer<PopUpPayment> self(this);
  ReceiptPreviewDialog::Sale sale;
  QString tender = tender_;
  double received = cashReceived();
  double change = this->change();
  // Chooses its source as printReceipt() does: the recorded sale once paid, otherwise the
  // register's cart with the live totals and tip.
  if (isPaid() && paidSale_) {
    QCoro::Task<std::optional<OrderTableData>> read = recordedRow();
    co_await std::move(read);
    if (!self || !paidSale_) co_return;
    const std::optional<OrderTableData> row = paidSale_->row;
    tender = paidSale_->tender;
    received = paidSale_->received;
    change = paidSale_->change;
    if (row) {
      sale.cart = row->order;
      sale.totals = TotalCartModel::ofRecordedSale(*row);
      sale.tip = row->tipAmount;
    }
    sale.orderId = orderLabel_;
  } else {
    sale.cart = registerCartJson;
    sale.totals = holders_.totals ? holders_.totals->model() : std::nullopt;
    sale.tip = tipAmount_;
  }
  // Works on a copy with all whitespace removed, so "[ ]" or a list broken over lines is
  // recognised as empty while the cart passed on stays as it was.
  const QString compact = QString(sale.cart).remove(QRegularExpression(QStringLiteral("\\s")));
  if (compact.isEmpty() || compact == QLatin1String("[]")) {
    errorSnackBar(this, QStringLiteral("Your cart is empty"));
    co_return;
  }
  sale.paymentMethod = _receiptMethodLabel(tender);
  if (tender == QLatin1String("cash")) {
    sale.received = twoDecimals(received);
    sale.change = twoDecimals(change);
  }
  sale.ebt = tender == QLatin1String("ebt");
  auto* dialog = new ReceiptPreviewDialog(sale, this);
  // open() returns at once, so the dialog lives on the heap and outlasts this coroutine; it is
  // deleted on closing, or with this screen as its parent.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

void PopUpPayment::ownerPrint() {
  const UserState state = holders_.user ? holders_.user->state() : UserState{UserInitial{}};
  if (!std::holds_alternative<UserLoaded>(state)) {
    errorSnackBar(this, QStringLiteral("Required shop owner!"));
    return;
  }
  StateHolder::launch(printReceipt(false));
  // Does not wait for the print. For a bill printed before payment it does nothing, as no sale is
  // recorded yet.
  openDrawerAfterSale();
}

void PopUpPayment::ownerDrawer() { openDrawerAfterSale(); }
