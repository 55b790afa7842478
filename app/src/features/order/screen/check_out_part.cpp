#include "features/order/screen/check_out_part.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QCoreApplication>
#include <coroutine>
#include <memory>

#include "core/app_scope.h"
#include "core/dialogs.h"
#include "core/move_only_awaiter.h"
#include "core/snack_bar.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/home/screen/qm_homepage.h"
#include "features/home/screen/register_dialogs.h"
#include "features/home/service/register_cart_write_through.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/order/service/check_discard.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "features/sale_type/service/sale_type_switcher.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/fired_rounds_store.h"
#include "features/tables/screen/split_bill_dialog.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "utils/responsive.h"

namespace {
const QColor kCancelRed(0xD3, 0x2F, 0x2F);
const QColor kHoldGrey(0x75, 0x75, 0x75);
const QColor kHoldOrange(0xFF, 0x98, 0x00);
const QColor kPayGreen(0x1B, 0x5E, 0x20);
const QColor kPrepayOrange(0xE6, 0x4A, 0x19);

bool cartIsEmpty(const QString& cart) { return cart.isEmpty() || cart == QLatin1String("[]"); }

// The register holds no sale of its own after a cancel or a hold.
void emptyRegister() {
  if (SaleTypeCubit* cubit = SaleTypeSwitcher::holder()) cubit->setToGo();
  SaleTypeSwitcher::_loadCart(QString());
}
}  // namespace

// ---- ButtonPayment

ButtonPayment::ButtonPayment(const QColor& color, const QString& label, double bottomInset, double fontSize,
                             QWidget* parent, double rounded)
    : QAbstractButton(parent), color_(color), bottomInset_(bottomInset), fontSize_(fontSize), rounded_(rounded) {
  setText(label);
  setObjectName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFixedHeight(int(bottomInset + 45));
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ButtonPayment::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize ButtonPayment::sizeHint() const { return {80, int(bottomInset_ + 45)}; }
QSize ButtonPayment::minimumSizeHint() const { return {20, int(bottomInset_ + 45)}; }

void ButtonPayment::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(isDown() ? color_.darker(115) : color_);
  p.drawRoundedRect(QRectF(rect()), rounded_, rounded_);
  QFont f(QStringLiteral("montserrat"));
  f.setBold(true);
  const QRect box(4, 2, width() - 8, int(height() - bottomInset_) - 4);
  // A long label in a narrow box: a little smaller on one line, else on two lines, and only
  // then as small as it must be; never cut.
  const auto fits = [&](int px, int flags) {
    f.setPixelSize(px);
    const QRect need = QFontMetrics(f).boundingRect(box, flags, text());
    return need.width() <= box.width() && need.height() <= box.height();
  };
  const int nominal = qMax(8, int(fontSize_));
  int px = nominal;
  int flags = Qt::AlignCenter;
  while (px > 8 && px * 4 > nominal * 3 && !fits(px, flags)) --px;
  if (!fits(px, flags)) {
    flags = Qt::AlignCenter | Qt::TextWordWrap;
    px = nominal;
    while (px > 8 && !fits(px, flags)) --px;
  }
  f.setPixelSize(px);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(box, flags, text());
}

// ---- CheckOutPart

CheckOutPart::CheckOutPart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CheckOutPart"));
  SnackBar::keepClearOf(this);  // CANCEL, HOLD, PAY
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 4, 6, 6);
  row_->setSpacing(6);
  AppScope* scope = AppScope::instance();
  if (scope) {
    saleType_ = scope->read<SaleTypeCubit>();
    totals_ = scope->read<TotalCartBloc>();
    orders_ = scope->read<IncomingOrdersCubit>();
  }
  if (saleType_) connect(saleType_, &StateHolder::stateChanged, this, &CheckOutPart::refresh);
  if (totals_) connect(totals_, &StateHolder::stateChanged, this, &CheckOutPart::refresh);
  if (orders_) connect(orders_, &StateHolder::stateChanged, this, &CheckOutPart::refresh);
  refresh();
}

ButtonPayment* CheckOutPart::button(const QString& label) const {
  for (ButtonPayment* b : buttons_)
    if (b->text() == label || (label.startsWith(QLatin1String("PREPAY")) && b->text().startsWith(QLatin1String("PREPAY"))))
      return b;
  return nullptr;
}

QStringList CheckOutPart::labels() const {
  QStringList out;
  for (ButtonPayment* b : buttons_) out << b->text();
  return out;
}

QString CheckOutPart::phoneLabel() const {
  const double threshold = orders_ ? orders_->state().phonePrepayThreshold : 100.0;
  const double due = totals_ && totals_->model() ? totals_->model()->toPay() : 0.0;
  if (threshold > 0 && due >= threshold) return QStringLiteral("PREPAY $") + QString::number(due, 'f', 2);
  return QStringLiteral("HOLD FOR PICKUP");
}

void CheckOutPart::refresh() {
  const int type = int(SaleTypeCubit::current.type);
  const double ref = Responsive::fontWidth(this);
  const QString phone = type == int(SaleType::phone) ? phoneLabel() : QString();
  if (type == shownType_ && ref == shownRef_ && phone == shownPhoneLabel_ && !buttons_.isEmpty()) return;
  shownType_ = type;
  shownRef_ = ref;
  shownPhoneLabel_ = phone;
  rebuild();
}

ButtonPayment* CheckOutPart::make(const QColor& color, const QString& label, double factor, double rounded,
                                  std::function<void()> action) {
  const double fontSize = factor * 0.015 * Responsive::fontWidth(this);
  auto* b = new ButtonPayment(color, label, 0, fontSize, this, rounded);
  connect(b, &QAbstractButton::clicked, this, std::move(action));
  buttons_ << b;
  return b;
}

void CheckOutPart::rebuild() {
  for (ButtonPayment* b : buttons_) {
    b->hide();
    b->deleteLater();
  }
  buttons_.clear();
  while (QLayoutItem* item = row_->takeAt(0)) {
    if (QLayout* l = item->layout()) l->deleteLater();
    delete item;
  }
  const auto run = [this](QCoro::Task<void> (CheckOutPart::*step)()) {
    return [this, step] { StateHolder::launch((this->*step)()); };
  };
  row_->addWidget(make(kCancelRed, QStringLiteral("CANCEL"), 0.9, 5, run(&CheckOutPart::cancel)), 1);
  const SaleType type = SaleType(shownType_);
  if (type == SaleType::toGo) {
    ButtonPayment* hold = make(holdPressed_ ? kHoldOrange : kHoldGrey, QStringLiteral("HOLD"), 1.0, 5, [this] {
      holdPressed_ = true;
      if (ButtonPayment* b = button(QStringLiteral("HOLD"))) b->setColor(kHoldOrange);
      StateHolder::launch(heldCarts());
    });
    row_->addWidget(hold, 1);
    row_->addWidget(make(kPayGreen, QStringLiteral("PAY"), 1.0, 0, run(&CheckOutPart::pay)), 2);
    return;
  }
  auto* group = new QHBoxLayout();
  group->setSpacing(6);
  if (type == SaleType::dineIn) {
    group->addWidget(make(kHoldGrey, QStringLiteral("HOLD FOR DINE-IN"), 0.6, 0,
                          [this] { StateHolder::launch(SaleTypeSwitcher::toToGo(this)); }), 1);
    group->addWidget(make(SaleTypeStyle::dineIn, QStringLiteral("→ KITCHEN"), 0.7, 0, run(&CheckOutPart::fireRound)), 1);
  } else {
    const bool prepay = shownPhoneLabel_.startsWith(QLatin1String("PREPAY"));
    group->addWidget(make(prepay ? kPrepayOrange : SaleTypeStyle::phone, shownPhoneLabel_, 0.7, 0,
                          prepay ? run(&CheckOutPart::pay) : run(&CheckOutPart::holdForPickup)), 1);
  }
  group->addWidget(make(kPayGreen, QStringLiteral("PAY"), 1.0, 0, run(&CheckOutPart::pay)), 1);
  row_->addLayout(group, 2);
}

void CheckOutPart::showEvent(QShowEvent* event) {
  refresh();
  QWidget::showEvent(event);
}

void CheckOutPart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
}

QCoro::Task<void> CheckOutPart::cancel() {
  if (busy_) co_return;
  busy_ = true;
  QPointer<CheckOutPart> self(this);
  const SaleTypeState sale = SaleTypeCubit::current;
  // a card sale of this cart, check (any part of it) or phone order without a final status may
  // still charge it: the check and its plates stay until the terminal gives its word
  QCoro::Task<std::optional<QString>> asking = CheckDiscard::refusal(DbHelper::instance().database(), sale, registerCartJson, registerCartId());
  const std::optional<QString> refusal = co_await std::move(asking);
  if (!self) co_return;
  if (refusal) {
    busy_ = false;
    errorSnackBar(this, *refusal);
    co_return;
  }
  try {
    if (sale.type == SaleType::dineIn && sale.diningCheckId) {
      QCoro::Task<FiredRoundsStore::FiredMap> read = FiredRoundsStore::_load(*sale.diningCheckId);
      const FiredRoundsStore::FiredMap fired = co_await std::move(read);
      if (!self) co_return;
      if (!fired.isEmpty()) {
        // the kitchen may already be cooking: the staff confirms before the check goes
        qint64 units = 0;
        for (qint64 n : fired) units += qMax<qint64>(0, n);
        const QString table = sale.tableNo.value_or(QStringLiteral("?"));
        QPointer<QMessageBox> ask = new QMessageBox(QMessageBox::Warning, QStringLiteral("Cancel Table ") + table + QStringLiteral("?"),
                                                    QStringLiteral("The kitchen already has ") + QString::number(units) +
                                                        QStringLiteral(" item(s) of Table ") + table +
                                                        QStringLiteral(". Cancelling removes the check; tell the kitchen."),
                                                    QMessageBox::NoButton, window());
        ask->setObjectName(QStringLiteral("cancelFiredCheck"));
        QPushButton* keep = ask->addButton(QStringLiteral("Keep check"), QMessageBox::RejectRole);
        keep->setObjectName(QStringLiteral("keepCheck"));
        QPushButton* drop = ask->addButton(QStringLiteral("Cancel check"), QMessageBox::DestructiveRole);
        drop->setObjectName(QStringLiteral("cancelCheck"));
        QCoro::Task<int> shown = showDialog(ask);
        co_await std::move(shown);
        const bool confirmed = ask && ask->clickedButton() == drop;
        if (ask) ask->deleteLater();
        if (!self) co_return;
        if (!confirmed) {
          busy_ = false;
          co_return;
        }
      }
      // the check's fired rounds and split go with its row, in one transaction
      StateHolder::launch([](qint64 id) -> QCoro::Task<void> {
        DiningTableRepository checks;
        QCoro::Task<void> remove = checks.removeTable(id);
        co_await std::move(remove);
      }(*sale.diningCheckId));
    } else if (sale.type == SaleType::phone && sale.phoneOrderId) {
      // its open check ends with it, or the order stays when money was taken on that check
      CheckOutRepository orders;
      QCoro::Task<std::optional<QString>> ending = orders.cancelPhoneOrder(*sale.phoneOrderId);
      const std::optional<QString> kept = co_await std::move(ending);
      if (!self) co_return;
      if (kept) {
        busy_ = false;
        errorSnackBar(this, *kept);
        co_return;
      }
    }
  } catch (const std::exception& e) {
    dd(QStringLiteral("Cancel failed: ") + QString::fromUtf8(e.what()));
    if (sale.type == SaleType::phone && sale.phoneOrderId) {
      // the order and its check are as they were: the cashier may try again
      if (self) {
        busy_ = false;
        SnackBar::show(this, QStringLiteral("Could not cancel the order: ") + QString::fromUtf8(e.what()));
      }
      co_return;
    }
  }
  if (!self) co_return;
  emptyRegister();
  busy_ = false;
}

QCoro::Task<void> CheckOutPart::fireRound() {
  const SaleTypeState sale = SaleTypeCubit::current;
  if (sale.type != SaleType::dineIn || !sale.diningCheckId) co_return;
  if (busy_) co_return;  // a second press while the ticket is on its way
  QPointer<CheckOutPart> self(this);
  const QString cart = registerCartJson;
  if (cartIsEmpty(cart)) {
    SnackBar::show(this, QStringLiteral("Cart is empty"));
    co_return;
  }
  busy_ = true;
  const QString table = sale.tableNo.value_or(QString());
  QString message;
  try {
    QCoro::Task<QString> computing = FiredRoundsStore::computeDeltaCart(*sale.diningCheckId, cart);
    const QString delta = co_await std::move(computing);
    if (delta.isEmpty()) {
      message = QStringLiteral("Nothing new to fire — everything is in the kitchen");
    } else {
      AppScope* scope = AppScope::instance();
      FindPrinterBloc* printer = scope ? scope->read<FindPrinterBloc>() : nullptr;
      bool printed = false;
      if (printer) {
        QCoro::Task<bool> print = printer->kitchenPrint(FindPrinterKitchenPrint{std::nullopt, delta, QStringLiteral("Table ") + table});
        printed = co_await std::move(print);
      }
      if (!printed) {
        // the round stays unfired, so the next press sends it again
        message = QStringLiteral("Kitchen ticket not printed — the round was not sent. Check the kitchen printer.");
      } else {
        QCoro::Task<void> mark = FiredRoundsStore::markFired(*sale.diningCheckId, cart);
        co_await std::move(mark);
        message = QStringLiteral("Round fired to kitchen — Table ") + table;
      }
    }
  } catch (const std::exception& e) {
    dd(QStringLiteral("Firing a round failed: ") + QString::fromUtf8(e.what()));
    message = QStringLiteral("The round was not sent: ") + QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  busy_ = false;
  SnackBar::show(this, message);
}

QCoro::Task<void> CheckOutPart::heldCarts() {
  QPointer<CheckOutPart> self(this);
  if (!cartIsEmpty(registerCartJson)) {
    // held away, the cart would be rung anew while its card sale may still charge it
    QCoro::Task<std::optional<QString>> asking =
        CheckDiscard::refusal(DbHelper::instance().database(), SaleTypeCubit::current, registerCartJson, registerCartId());
    const std::optional<QString> refusal = co_await std::move(asking);
    if (!self) co_return;
    if (refusal) {
      errorSnackBar(this, *refusal);
      co_return;
    }
  }
  RegisterDialogs::heldCarts()(this, holdCartJson);
}

QCoro::Task<void> CheckOutPart::holdForPickup() {
  if (busy_) co_return;
  QPointer<CheckOutPart> self(this);
  const SaleTypeState sale = SaleTypeCubit::current;
  const QString cart = registerCartJson;
  if (cartIsEmpty(cart)) {
    SnackBar::show(this, QStringLiteral("Cart is empty"));
    co_return;
  }
  busy_ = true;
  CheckoutModel held;
  try {
    CheckOutRepository repository;
    const std::optional<qint64> phoneId = sale.type == SaleType::phone ? sale.phoneOrderId : std::nullopt;
    // a card sale of this order (on any screen) without a final status still charges the cart it
    // was asked for: the check keeps that cart until the terminal gives its word
    const CheckDue checkDue(repository.database());
    QCoro::Task<CheckDue::Answer> asking = checkDue.ask(CheckDue::Subject{SaleSource{sale, std::nullopt, std::nullopt}, cart, std::nullopt, registerCartId()});
    const CheckDue::Answer due = co_await std::move(asking);
    if (!self) co_return;
    if (!due.cardSales.empty() || !due.asideSales.empty() || due.closed || due.othersCheck) {
      busy_ = false;
      errorSnackBar(this, due.closed                 ? PopUpPayment::kOrderClosed
                          : due.othersCheck        ? CheckOutRepository::kOthersHeldOrder
                          : !due.cardSales.empty() ? CheckDiscard::onTerminal(due.cardSales, CheckDiscard::Door::register_)
                                                   : PopUpPayment::kCartOnOtherAccount);
      co_return;
    }
    QCoro::Task<CheckoutModel> recording = repository.fireOpenCheck(cart, phoneId);
    held = co_await std::move(recording);
  } catch (const std::exception& e) {
    if (self) {
      busy_ = false;
      SnackBar::show(this, QStringLiteral("Could not hold the order: ") + QString::fromUtf8(e.what()));
    }
    co_return;
  }
  if (!self) co_return;
  AppScope* scope = AppScope::instance();
  if (FindPrinterBloc* printer = scope ? scope->read<FindPrinterBloc>() : nullptr) {
    // the ticket carries the open check's number, so the kitchen and the pickup shelf match
    printer->add(FindPrinterKitchenPrint{held.invoiceNo, cart,
                                         (QStringLiteral("Phone — ") + sale.customerName + QLatin1Char(' ') + sale.customerPhone).trimmed()});
  }
  // the held order keeps its discount for when it is resumed and paid
  if (TotalCartBloc* totals = scope ? scope->read<TotalCartBloc>() : nullptr) TotalCartBloc::parkDiscount(sale, totals->discountPercent());
  emptyRegister();
  busy_ = false;
  SnackBar::show(this, QStringLiteral("Held for pickup — ") + sale.customerName);
}

namespace {
// The end of a payment screen, finished or gone: its waiter goes on from the event loop, once.
struct ScreenEnd {
  int result = -1;
  bool woken = false;
  std::coroutine_handle<> waiting;
  void wake(int r) {
    if (woken) return;
    woken = true;
    result = r;
    if (waiting) QMetaObject::invokeMethod(QCoreApplication::instance(), [h = waiting] { h.resume(); }, Qt::QueuedConnection);
  }
};

// The handle is kept in the shared end, where the screen's signals find it.
struct ScreenWait {
  std::shared_ptr<ScreenEnd> end;
  MoveOnlyAwaiter moveOnly{};
  bool await_ready() const noexcept { return end->woken; }
  void await_suspend(std::coroutine_handle<> h) noexcept { end->waiting = h; }
  void await_resume() const noexcept {}
};
}  // namespace

QCoro::Task<int> CheckOutPart::openPayment() {
  QPointer<QDialog> screen = RegisterDialogs::checkout()(this);
  if (!screen) co_return -1;
  // The wake-up is queued to a timer of this wait, not to the screen: a screen that went without
  // finishing (destroyed) would take its wake-up along and leave the register holding a part
  // of a check for good. A finished screen is deleted here.
  screen->setAttribute(Qt::WA_DeleteOnClose, false);
  const auto end = std::make_shared<ScreenEnd>();
  connect(screen, &QDialog::finished, this, [end](int r) { end->wake(r); });
  connect(screen, &QObject::destroyed, this, [end] { end->wake(-1); });
  ScreenWait wait{end};
  co_await std::move(wait);
  if (screen) screen->deleteLater();
  co_return end->result;
}

QCoro::Task<void> CheckOutPart::pay() {
  if (busy_) co_return;
  QPointer<CheckOutPart> self(this);
  busy_ = true;
  QCoro::Task<int> paying = openPayment();
  const int result = co_await std::move(paying);
  if (!self) co_return;
  busy_ = false;
  if (result == PopUpPayment::kSplit) {
    QCoro::Task<void> split = splitBillPayment();
    co_await std::move(split);
    co_return;
  }
  if (result == PopUpPayment::kPaidEmptied) {
    // paid from the cart sheet of a narrow register: the sheet goes too
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      if (auto* home = qobject_cast<QmHomeScreen*>(w)) {
        if (home->cartSheet() && home->cartSheet()->isAncestorOf(this)) home->closeCartSheet();
        break;
      }
    }
  }
}

QCoro::Task<void> CheckOutPart::splitBillPayment() {
  const SaleTypeState sale = SaleTypeCubit::current;
  if (sale.type != SaleType::dineIn || !sale.diningCheckId) co_return;
  QPointer<CheckOutPart> self(this);
  const qint64 checkId = *sale.diningCheckId;
  const QString whole = registerCartJson;
  QCoro::Task<std::optional<SubCheck>> choosing = SplitBillDialog::show(this, whole, checkId, sale.tableNo.value_or(QString()));
  const std::optional<SubCheck> chosen = co_await std::move(choosing);
  if (!chosen || !self) co_return;
  // units beyond what the table still holds are never charged
  SubCheck part = *chosen;
  part.units = SplitCartMath::clampUnits(whole, part.units);
  const QString share = SplitCartMath::extractUnits(whole, part.units);
  if (cartIsEmpty(share)) co_return;
  // the part is priced against the check as stored, as its record will be: the register's last
  // changes are written first
  QCoro::Task<void> written = RegisterCartWriteThrough::allWritten();
  co_await std::move(written);
  if (!self) co_return;
  activeSubCheck = part;
  activeSubCheckTableId = checkId;
  SaleTypeSwitcher::_loadCart(share);
  busy_ = true;
  // the payment screen opens on the part's own share of the check, never on the whole table's
  {
    AppScope* scope = AppScope::instance();
    QCoro::Task<void> totalsIn = TotalCartBloc::settled(scope && scope->exists<TotalCartBloc>() ? scope->read<TotalCartBloc>() : nullptr);
    co_await std::move(totalsIn);
  }
  if (!self) {
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    SaleTypeSwitcher::_loadCart(whole);
    co_return;
  }
  QCoro::Task<int> paying = openPayment();
  co_await std::move(paying);
  if (self) busy_ = false;
  if (activeSubCheck) {
    // closed without paying: the whole table comes back
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    SaleTypeSwitcher::_loadCart(whole);
  }
}
