#include "features/order/screen/pop_up_payment.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRegularExpression>
#include <QUuid>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <QCoroSignal>
#include <QCoroTimer>

#include "core/app_scope.h"
#include "core/calculator_widget.h"
#include "core/clock.h"
#include "core/snack_bar.h"
#include "core/window_cover.h"
#include "features/auth/models/user_model.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/dashboard/screen/dashboard_icons.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/home/screen/register_icons.h"
#include "features/home/screen/register_dialogs.h"
#include "features/order/bloc/check_out_bloc.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/order/screen/order_part.h"
#include "features/order/service/check_discard.h"
#include "features/order/service/late_card_sales.h"
#include "core/dialogs.h"
#include "features/home/service/register_cart_write_through.h"
#include "features/staff/service/staff_identity.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/split_store.h"
#include "features/tips/repository/tip_config_repository.h"
#include "features/tips/screen/tip_selector.h"
#include "services/api_provider.h"
#include "services/app_log.h"
#include "services/customer_display_service.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "services/storage.h"
#include "core/painted_pixmaps.h"

namespace {
double round2(double x) { return toPrecision(x, 2); }
QString dollars(double x) { return QStringLiteral("$") + toFixed(x, 2); }

QWidget* panel(QWidget* parent, const QString& name, bool grey = false) {
  auto* w = new QFrame(parent);
  w->setObjectName(name);
  w->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid #E0E0E0;border-radius:12px;}")
                       .arg(name, grey ? QStringLiteral("#F5F5F5") : QStringLiteral("white")));
  return w;
}

// The shipped font has no symbol glyphs: icons are drawn.
QPixmap paintedGlyph(DashboardIcons::Icon icon, const QColor& color, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  DashboardIcons::paint(p, icon, QRectF(0, 0, size, size), color);
  return pm;
}

QPixmap glyph(DashboardIcons::Icon icon, const QColor& color, int size) {
  return PaintedPixmaps::get(PaintedPixmaps::key("dashboard", int(icon), color, size),
                             [&] { return paintedGlyph(icon, color, size); });
}

// A ring with an exclamation mark (declined) or a bar across it (cancelled).
QPixmap paintedOutcome(const QColor& color, bool declined, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = size / 10.0;
  p.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap));
  p.drawEllipse(QRectF(w, w, size - 2 * w, size - 2 * w));
  if (declined) {
    p.drawLine(QPointF(size / 2.0, size * 0.28), QPointF(size / 2.0, size * 0.56));
    p.drawPoint(QPointF(size / 2.0, size * 0.72));
  } else {
    p.drawLine(QPointF(size * 0.3, size * 0.7), QPointF(size * 0.7, size * 0.3));
  }
  return pm;
}

QPixmap outcomeIcon(const QColor& color, bool declined, int size = 40) {
  return PaintedPixmaps::get(PaintedPixmaps::key("outcome", int(declined), color, size),
                             [&] { return paintedOutcome(color, declined, size); });
}

// Says what the screen waits for while the terminal is asked (`what`), and until when at most:
// `waitMs` from now, to the minute above.
void sayTerminalWait(QLabel* line, const QString& what, qint64 waitMs) {
  constexpr qint64 minute = 60000;
  const qint64 end = (Clock::instance().nowMs() + waitMs + minute - 1) / minute * minute;
  const QString at = QLocale(QLocale::English, QLocale::UnitedStates)
                         .toString(QDateTime::fromMSecsSinceEpoch(end).time(), QStringLiteral("h:mm AP"));
  line->setText(what + QStringLiteral(" Payments wait for the terminal's answer (at most until %1).").arg(at));
  line->show();
}

// The waiting dialog: Escape asks for a cancel instead of closing, since only the end of the
// sale may close it. Laid over a screen (veil), a tap beside its card says why nothing else works.
class ValorWaitingDialog : public QDialog {
 public:
  ValorWaitingDialog(QWidget* parent, std::function<void()> onCancel, std::function<void()> onTapAside = {})
      : QDialog(parent), onCancel_(std::move(onCancel)), onTapAside_(std::move(onTapAside)) {}
  void reject() override {
    if (!onCancel_) return;
    onCancel_();
    cancelAsked();
  }
  void closeForGood() { QDialog::reject(); }
  // The terminal may take a minute or two to confirm a cancel: meanwhile the dialog says so.
  void cancelAsked() {
    if (auto* text = findChild<QLabel*>(QStringLiteral("valorText")))
      text->setText(QStringLiteral("Cancel asked: waiting for the terminal to confirm…"));
    if (auto* cancel = findChild<QPushButton*>(QStringLiteral("valorCancel"))) cancel->setEnabled(false);
  }
  // Whether the terminal's server answered the last status question: without an answer the
  // dialog says so and what the cashier may do, with one its usual words come back. A cancel
  // asked keeps its own words.
  void sayServerReached(bool reached) {
    auto* text = findChild<QLabel*>(QStringLiteral("valorText"));
    auto* cancel = findChild<QPushButton*>(QStringLiteral("valorCancel"));
    if (!text || (cancel && !cancel->isEnabled()) || reached == reached_) return;
    if (!reached) usual_ = text->text();
    text->setText(reached ? usual_ : PopUpPayment::kServerUnreachable);
    reached_ = reached;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!onTapAside_) return QDialog::paintEvent(event);
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 90));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (onTapAside_ && !childAt(event->position().toPoint())) onTapAside_();
    QDialog::mousePressEvent(event);
  }

 private:
  std::function<void()> onCancel_;
  std::function<void()> onTapAside_;
  bool reached_ = true;
  QString usual_;
};
}  // namespace

PopUpPayment::PopUpPayment(std::function<void()> onPaid, QWidget* parent, std::optional<Holders> holders,
                           std::shared_ptr<CheckOutRepository> checkout, std::shared_ptr<ValorCloudRepository> valor,
                           AppDatabase* database)
    : QDialog(parent), onPaid_(std::move(onPaid)), database_(database) {
  setObjectName(QStringLiteral("PopUpPayment"));
  sale_ = new PaymentSaleCubit(this);
  if (holders) {
    holders_ = *holders;
  } else if (AppScope* scope = AppScope::instance()) {
    holders_ = Holders{scope->read<TotalCartBloc>(), scope->read<GetCartBloc>(), scope->read<CartExistsBloc>(),
                       scope->read<SaleTypeCubit>(), scope->read<FindPrinterBloc>(), scope->read<UserBloc>()};
  }
  source_ = SaleSource::current();
  AppDatabase& db = database ? *database : DbHelper::instance().database();
  if (!checkout) checkout = std::make_shared<CheckOutRepository>();
  valorRepository_ = valor ? std::move(valor) : std::make_shared<ValorCloudRepository>();
  book_ = std::make_shared<CardSaleBook>(db);
  recorder_ = std::make_unique<CardSaleRecorder>(book_, valorRepository_, checkout);
  LateCardSales::setFollower(this, [this](const CardSaleRecorder::Recorded& r) { return followLateSale(r); });
  checkout_ = new CheckOutBloc(std::move(checkout), this);
  valor_ = new ValorCloudBloc(valorRepository_, book_, this);
  tipConfig_ = TipConfigRepository::current;
  cashConfig_ = CashDiscountConfigRepository::current;
  try {
    if (const auto user = Storage().loginUserModel<UserModel>()) ebtOffered_ = user->ebtEnabled;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Payment screen: the stored account could not be read: ") + QString::fromUtf8(e.what()));
  }

  buildPanels();
  layoutBody();
  rebuildMiddle();

  connect(sale_, &StateHolder::stateChanged, this, [this] { refresh(); });
  connect(checkout_, &StateHolder::stateChanged, this, [this] { listenForCheckoutResult(); });
  connect(valor_, &StateHolder::stateChanged, this, [this] { listenForValorResult(); });
  if (holders_.totals) {
    connect(holders_.totals, &StateHolder::stateChanged, this, [this] { refresh(); });
    holders_.totals->add(ApplyTipEvent{0.0, QStringLiteral("none"), 0.0});
  }
  QPointer<PopUpPayment> self(this);
  auto tipsRepository = database ? std::make_shared<TipConfigRepository>(*database) : std::make_shared<TipConfigRepository>();
  StateHolder::launch([](QPointer<PopUpPayment> self, std::shared_ptr<TipConfigRepository> repository) -> QCoro::Task<void> {
    QCoro::Task<TipConfig> tips = repository->load();
    const TipConfig loadedTips = co_await std::move(tips);
    if (!self) co_return;
    self->tipConfig_ = loadedTips;
    self->refresh();
    self->pushTipPrompt();
    QCoro::Task<CashDiscountConfig> prices = CashDiscountConfigRepository::load();
    const CashDiscountConfig loadedPrices = co_await std::move(prices);
    if (!self) co_return;
    self->cashConfig_ = loadedPrices;
    self->refresh();
  }(self, tipsRepository));
  // The customer's choice on their screen counts like the cashier's, until the sale is paid.
  tipSelectedHook = [self](double tip, const QString& method, double percent) {
    if (self && !self->isPaid()) self->applyTip(tip, method, percent);
  };
  refresh();
  // an earlier card sale may still charge, or was approved meanwhile: named and asked about
  StateHolder::launch([](QPointer<PopUpPayment> self, std::shared_ptr<CardSaleBook> book) -> QCoro::Task<void> {
    std::vector<CardSale> sales;
    try {
      sales = co_await book->all();
    } catch (const std::exception& e) {
      dd(QStringLiteral("Payment: the card sales could not be read: ") + QString::fromUtf8(e.what()));
    }
    if (self && !sales.empty()) self->checkCardSales();
  }(self, book_));
}

PopUpPayment::~PopUpPayment() { finish(); }

// The end step: the customer's screen stops offering tips for this sale.
void PopUpPayment::finish() {
  if (finished_) return;
  finished_ = true;
  tipSelectedHook = nullptr;
  CustomerDisplayService::instance().hideTipPrompt();
}

void PopUpPayment::done(int result) {
  finish();
  QDialog::done(result);
}

namespace {
// One card sale for an open check, with its own waiting dialog over `screen`. The holder is not
// the screen's child: an approval that arrives after the screen closed still comes back. The
// sale is kept in the card-sale book like every card sale; earlier ones are settled first.
QCoro::Task<std::optional<OpenChecksScreen::CardResult>> chargeOpenCheck(QWidget* screen,
                                                                          std::shared_ptr<CheckOutRepository> checkout,
                                                                          OrderTableData row, double tip, bool terminalTip) {
  QPointer<QWidget> owner(screen);
  auto valor = std::make_shared<ValorCloudRepository>();
  auto book = std::make_shared<CardSaleBook>(checkout->database());
  const CardSaleRecorder recorder(book, valor, checkout);
  QCoro::Task<CardSaleRecorder::Result> settling = recorder.settle();
  const CardSaleRecorder::Result earlier = co_await std::move(settling);
  if (!earlier.open.empty()) {
    if (owner) errorSnackBar(owner, OpenChecksScreen::earlierOnTerminal(earlier.open));
    co_return std::nullopt;
  }
  if (!earlier.recorded.empty()) {
    // news to the cashier, and maybe this very check: nothing more is charged on this tap
    if (owner) errorSnackBar(owner, QStringLiteral("An earlier card sale was approved and recorded."));
    co_return std::nullopt;
  }
  // a run this one waited for (a sign-in's, another door's) may have recorded a sale of the check
  // meanwhile: the terminal is asked only for the due the check was read at
  QCoro::Task<std::optional<OrderTableData>> reading = OrderRecords(checkout->database()).byId(row.id);
  const std::optional<OrderTableData> now = co_await std::move(reading);
  if (!owner || !now || !OrderRecords::settleable(*now)) co_return std::nullopt;
  if (wholeCents(CheckDue::owed(*now)) != wholeCents(CheckDue::owed(row)))
    throw CheckOutRepository::DueChanged(CheckDue::owed(row), CheckDue::owed(*now));

  auto* bloc = new ValorCloudBloc(valor, book);
  const double amount = CheckDue::owed(row) + tip;  // what the check still owes
  QPointer<ValorWaitingDialog> waiting = new ValorWaitingDialog(screen, [bloc] { bloc->add(CancelValorSale{}); });
  waiting->setObjectName(QStringLiteral("valorWaiting"));
  waiting->setWindowTitle(QStringLiteral("Card payment"));
  auto* v = new QVBoxLayout(waiting);
  auto* title = new QLabel(QStringLiteral("Card payment"), waiting);
  title->setObjectName(QStringLiteral("valorTitle"));
  title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
  v->addWidget(title);
  auto* spinner = new QProgressBar(waiting);
  spinner->setRange(0, 0);
  v->addWidget(spinner);
  auto* text = new QLabel(QStringLiteral("Charging ") + dollars(amount) + QStringLiteral(" — follow the prompts on the terminal."), waiting);
  text->setObjectName(QStringLiteral("valorText"));
  text->setWordWrap(true);  // what to do when the terminal's server cannot be reached is long
  waiting->setMinimumWidth(420);
  v->addWidget(text);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), waiting);
  cancel->setObjectName(QStringLiteral("valorCancel"));
  QObject::connect(cancel, &QPushButton::clicked, waiting, &QDialog::reject);
  v->addWidget(cancel, 0, Qt::AlignRight);
  waiting->open();

  OpenCheckCardSale context{row.id, tip, terminalTip, TipConfigRepository::current.enabled};
  bloc->add(StartValorSale{amount, QString::number(row.invoiceNo), tip, terminalTip, false, QStringLiteral("food"),
                           context.toJson()});
  std::optional<OpenChecksScreen::CardResult> result;
  QString failure;
  for (;;) {
    if (!bloc->saleLive()) {
      const ValorCloudState& state = bloc->state();
      if (const auto* approved = std::get_if<ValorSaleApproved>(&state)) {
        OpenChecksScreen::CardResult r;
        r.surchargeAmount = approved->result.surchargeAmount;
        r.tipAmount = approved->result.tipAmount;
        r.tranNo = approved->result.tranNo;
        r.transactionId = approved->result.transactionId;
        r.cardSale = approved->sale.reqTxnId;
        // what the terminal took is recorded, never what the check may owe by now
        r.paid = approved->result.approvedAmount;
        result = r;
      } else if (const auto* d = std::get_if<ValorSaleDeclined>(&state)) {
        failure = QStringLiteral("Card declined: ") + d->result.message;
      } else if (std::holds_alternative<ValorSaleTerminalCancelled>(state)) {
        failure = QStringLiteral("Transaction cancelled on the terminal");
      } else if (std::holds_alternative<ValorSaleTimeout>(state)) {
        failure = QStringLiteral("Terminal timed out — a late approval is still recorded");
      } else if (const auto* unanswered = std::get_if<ValorSaleUnanswered>(&state)) {
        failure = QStringLiteral("The terminal payment got no answer: the terminal may still be asking for %1. Cancel it "
                                 "on the terminal, then confirm on the register's payment screen that the terminal "
                                 "shows no sale.")
                      .arg(dollars(unanswered->amount));
      } else if (const auto* e = std::get_if<ValorSaleError>(&state)) {
        failure = QStringLiteral("Terminal error: ") + e->message;
      }
      if (!std::holds_alternative<ValorSaleStarting>(state)) break;
    }
    if (const auto* processing = std::get_if<ValorSaleProcessing>(&bloc->state()); processing && waiting)
      waiting->sayServerReached(!processing->serverUnreachable);
    co_await qCoro(bloc, &StateHolder::stateChanged);
  }
  if (waiting) {
    waiting->closeForGood();
    waiting->deleteLater();
  }
  bloc->deleteLater();
  if (!failure.isEmpty() && owner) errorSnackBar(owner, failure);
  co_return result;
}
}  // namespace

void PopUpPayment::install() {
  OpenChecksScreen::cardCharger() = &chargeOpenCheck;
  RegisterDialogs::checkout() = [](QWidget* from) -> QDialog* {
    QWidget* window = from ? from->window() : nullptr;
    auto* screen = new PopUpPayment({}, window);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    coverWindow(screen, window);
    if (window) window->installEventFilter(screen);  // the window's close asks the screen first
    screen->show();  // covering the window, it takes every tap meant for the register
    screen->setFocus();
    return screen;
  };
}

// ---- amounts

PopUpPayment::Amounts PopUpPayment::amountsFor(const std::optional<TotalCartModel>& totals,
                                               const CashDiscountConfig& config) {
  Amounts a;
  if (!totals) return a;
  a.total = totals->toPay();
  a.totalsTip = totals->tip;
  a.tax = totals->tax;
  a.ebtDue = a.total - a.tax > 0 ? round2(a.total - a.tax) : 0.0;
  a.base = std::max(0.0, a.total - a.totalsTip);
  a.restOfCheck = totals->restOfCheck;
  a.cashDue = config.cashPrice(a.base, a.restOfCheck) + a.totalsTip;
  a.cardDue = config.displayPrice(a.base, a.restOfCheck) + a.totalsTip;
  return a;
}

PopUpPayment::Amounts PopUpPayment::amounts() const {
  // once paid, the figures are the paid sale's: the register may hold the rest of its check by now
  const PaymentSaleState& sale = sale_->state();
  if (sale.isPaid() && sale.paidAmounts) return *sale.paidAmounts;
  Amounts a = amountsFor(holders_.totals ? holders_.totals->model() : std::nullopt, cashConfig_);
  if (sale.partlyPaid && sale.partlyPaid->approval) {
    // what the card already paid is no longer due in any tender; a tip keyed on the terminal is
    // owed with the plates, and the approval took part of both
    const ValorSaleResult& approval = *sale.partlyPaid->approval;
    const double paid = approval.approvedAmount.value_or(0.0);
    double tip = 0;
    if (const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.partlyPaid->context))
      tip = std::max(0.0, round2(CardSaleContext::reconcileTip(approval, c->posTip, c->tipsEnabled, c->terminalTip) - c->posTip));
    for (double* due : {&a.total, &a.ebtDue, &a.cashDue, &a.cardDue}) *due = std::max(0.0, round2(*due + tip - paid));
  }
  return a;
}

double PopUpPayment::dueOfTender() const {
  const Amounts a = amounts();
  if (tender_ == QLatin1String("cash")) return a.cashDue;
  if (tender_ == QLatin1String("card")) return a.cardDue;
  if (tender_ == QLatin1String("ebt")) return a.ebtDue;
  return a.total;
}

// ---- layout

QPushButton* PopUpPayment::methodRow(const QString& tender, const QString& label) {
  auto* b = new QPushButton(label, tenders_);
  b->setObjectName(QStringLiteral("tender_") + tender);
  b->setMinimumHeight(44);
  b->setFocusPolicy(Qt::NoFocus);
  connect(b, &QPushButton::clicked, this, [this, tender] {
    if (tender == QLatin1String("split")) {
      // a way out like the close button: never past money that moved, never once paid
      if (isPaid() || refuseLeaving()) return;
      StateHolder::launch(splitBill());
      return;
    }
    chooseTender(tender);
  });
  methodRows_.append({b, tender});
  return b;
}

void PopUpPayment::buildPanels() {
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(12, 12, 12, 12);
  outer_->setSpacing(10);

  auto* header = new QWidget(this);
  auto* hh = new QHBoxLayout(header);
  hh->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel(header);
  icon->setFixedSize(40, 40);
  icon->setAlignment(Qt::AlignCenter);
  icon->setStyleSheet(QStringLiteral("background:#E8F5E9;border-radius:8px;"));
  icon->setPixmap(glyph(DashboardIcons::Icon::pointOfSale, QColor(0x2E, 0x7D, 0x32), 24));
  auto* titles = new QVBoxLayout();
  title_ = new QLabel(header);
  title_->setObjectName(QStringLiteral("paymentTitle"));
  title_->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
  subtitle_ = new QLabel(QStringLiteral("Complete the sale"), header);
  subtitle_->setObjectName(QStringLiteral("paymentSubtitle"));
  subtitle_->setStyleSheet(QStringLiteral("color:#757575;"));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  auto* close = new QPushButton(header);
  close->setIcon(RegisterIcons::icon(RegisterIcons::Glyph::close, Qt::white, 20));
  close->setIconSize(QSize(20, 20));
  close->setObjectName(QStringLiteral("closePayment"));
  close->setToolTip(QStringLiteral("Close"));
  close->setFixedSize(40, 40);
  close->setStyleSheet(QStringLiteral("QPushButton{background:#E53935;color:white;border:none;border-radius:20px;font-weight:bold;}"));
  connect(close, &QPushButton::clicked, this, &PopUpPayment::reject);
  hh->addWidget(icon);
  hh->addLayout(titles, 1);
  hh->addWidget(close);
  outer_->addWidget(header);

  // while the terminal is asked about a card sale every tap waits: the screen says so
  terminalWait_ = new QLabel(this);
  terminalWait_->setObjectName(QStringLiteral("terminalWait"));
  terminalWait_->setWordWrap(true);
  terminalWait_->setStyleSheet(QStringLiteral("background:#E3F2FD;color:#0D47A1;border:1px solid #90CAF9;"
                                              "border-radius:8px;padding:8px 12px;font-weight:bold;"));
  terminalWait_->hide();
  outer_->addWidget(terminalWait_);

  // card sales that need the cashier: one without a final status, or one approved for less
  notice_ = panel(this, QStringLiteral("cardNotice"));
  notice_->setStyleSheet(QStringLiteral("#cardNotice{background:#FFF3E0;border:1px solid #FFB74D;border-radius:12px;}"));
  auto* nv = new QVBoxLayout(notice_);
  nv->setContentsMargins(12, 8, 12, 8);
  const auto noticeRow = [this, nv](QLabel*& label, QPushButton*& button, const QString& name, const QString& action,
                                    const QString& buttonName) {
    auto* row = new QHBoxLayout();
    label = new QLabel(notice_);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("border:none;color:#E65100;font-weight:bold;"));
    button = new QPushButton(action, notice_);
    button->setObjectName(buttonName);
    button->setMinimumHeight(40);
    button->setStyleSheet(QStringLiteral("QPushButton{background:white;color:#E65100;border:1px solid #E65100;border-radius:6px;padding:4px 12px;}"
                                         "QPushButton:disabled{color:#BDBDBD;border-color:#E0E0E0;}"));
    row->addWidget(label, 1);
    row->addWidget(button);
    nv->addLayout(row);
  };
  noticeRow(unresolved_, checkCardSale_, QStringLiteral("unresolvedCardSale"), QStringLiteral("Check status"),
            QStringLiteral("checkCardSale"));
  noticeRow(unanswered_, giveUpCardSale_, QStringLiteral("unansweredCardSale"), QStringLiteral("Terminal shows no sale"),
            QStringLiteral("giveUpCardSale"));
  noticeRow(shortfall_, cancelCardSale_, QStringLiteral("cardShortfall"), QStringLiteral("Cancel card sale"),
            QStringLiteral("cancelCardSale"));
  connect(giveUpCardSale_, &QPushButton::clicked, this, &PopUpPayment::confirmNoTerminalSale);
  connect(checkCardSale_, &QPushButton::clicked, this, &PopUpPayment::checkCardSales);
  connect(cancelCardSale_, &QPushButton::clicked, this, &PopUpPayment::cancelPartialSale);
  outer_->addWidget(notice_);

  // order summary
  summary_ = panel(this, QStringLiteral("orderSummary"));
  auto* sv = new QVBoxLayout(summary_);
  summaryLayout_ = sv;
  auto* st = new QLabel(QStringLiteral("Order Summary"), summary_);
  st->setStyleSheet(QStringLiteral("font-weight:bold;border:none;"));
  sv->addWidget(st);
  if (holders_.lines) {
    auto* cart = new GetCart(summary_, holders_.lines);
    cart->setTextScale(0.7);  // the summary is narrower than the register's order panel
    cartList_ = cart;
    cartList_->setObjectName(QStringLiteral("summaryCart"));
    sv->addWidget(cartList_, 1);
  }
  auto* divider = new QFrame(summary_);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color:#E0E0E0;border:none;background:#E0E0E0;max-height:1px;"));
  sv->addWidget(divider);
  if (holders_.totals) {
    auto* scroll = new QScrollArea(summary_);
    scroll->setObjectName(QStringLiteral("summaryTotals"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(new SubTotalPart(scroll, holders_.totals));
    totalsScroll_ = scroll;
    sv->addWidget(scroll);
  }

  // tender selector
  tenders_ = new QWidget(this);
  auto* tv = new QVBoxLayout(tenders_);
  tv->setContentsMargins(0, 0, 0, 0);
  tv->setSpacing(8);
  tv->addWidget(methodRow(QStringLiteral("cash"), QStringLiteral("CASH")));
  tv->addWidget(methodRow(QStringLiteral("card"), QStringLiteral("CARD")));
  if (ebtOffered_) tv->addWidget(methodRow(QStringLiteral("ebt"), QStringLiteral("EBT")));
  const SaleTypeState& sale = SaleTypeCubit::current;
  if (sale.type == SaleType::dineIn && sale.diningCheckId && !activeSubCheck)
    tv->addWidget(methodRow(QStringLiteral("split"), QStringLiteral("SPLIT BILL")));
  tv->addWidget(methodRow(QStringLiteral("reward"), QStringLiteral("REWARD")));

  middle_ = panel(this, QStringLiteral("middlePanel"));
  middleLayout_ = new QVBoxLayout(middle_);

  changePanel_ = panel(this, QStringLiteral("changePanel"), true);
  auto* cv = new QVBoxLayout(changePanel_);
  auto* ct = new QLabel(QStringLiteral("CHANGE / BALANCE"), changePanel_);
  ct->setStyleSheet(QStringLiteral("font-weight:bold;border:none;"));
  changeAmount_ = new QLabel(changePanel_);
  changeAmount_->setObjectName(QStringLiteral("changeAmount"));
  changeCaption_ = new QLabel(changePanel_);
  changeCaption_->setObjectName(QStringLiteral("changeCaption"));
  changeCaption_->setStyleSheet(QStringLiteral("border:none;color:#616161;"));
  cv->addWidget(ct);
  cv->addWidget(changeAmount_);
  cv->addWidget(changeCaption_);
  tipHost_ = new QVBoxLayout();
  cv->addLayout(tipHost_);
  cv->addStretch(1);

  outer_->addWidget(_buildFooterBar());
}

void PopUpPayment::layoutBody() {
  const int wide = width() >= 600 ? 1 : 0;
  if (wide == wideMode_) return;
  wideMode_ = wide;
  for (QWidget* w : {summary_, tenders_, middle_, changePanel_}) w->setParent(nullptr);
  if (body_) body_->deleteLater();
  if (wide) {
    body_ = new QWidget(this);
    auto* h = new QHBoxLayout(body_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* left = new QWidget(body_);
    left_ = left;
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(10);
    lv->addWidget(summary_, 1);
    lv->addWidget(tenders_);
    h->addWidget(left);
    // the two columns share what the left one leaves strictly 10 : 11, whatever their content asks
    for (QWidget* w : {middle_, changePanel_}) w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(middle_, 10);
    h->addWidget(changePanel_, 11);
  } else {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* v = new QVBoxLayout(inner);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    for (QWidget* w : {middle_, changePanel_}) w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    v->addWidget(tenders_);
    middle_->setMinimumHeight(520);
    changePanel_->setMinimumHeight(240);
    summary_->setMinimumHeight(220);
    v->addWidget(middle_);
    v->addWidget(changePanel_);
    v->addWidget(summary_);
    scroll->setWidget(inner);
    body_ = scroll;
  }
  if (wide) {
    middle_->setMinimumHeight(0);
    changePanel_->setMinimumHeight(0);
    summary_->setMinimumHeight(0);
  }
  for (QWidget* w : {summary_, tenders_, middle_, changePanel_}) w->show();
  outer_->insertWidget(outer_->indexOf(notice_) + 1, body_, 1);
}

void PopUpPayment::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layoutBody();
  fitSummary();
  layoutFooter();
  fitNotice();
}

// A small window words the card-sale banner in a smaller face, so the columns under it keep
// their keypad whole.
void PopUpPayment::fitNotice() {
  const QString small = height() < 680 ? QStringLiteral("font-size:12px;") : QString();
  for (QLabel* label : {unresolved_, unanswered_, shortfall_}) {
    if (label) label->setStyleSheet(QStringLiteral("border:none;color:#E65100;font-weight:bold;") + small);
  }
}

// A window under 560 high keeps only the totals of the order summary, in a scroll view.
void PopUpPayment::fitSummary() {
  if (left_) left_->setFixedWidth(std::max(160, int(width() * 0.26)));
  const bool tall = height() >= 560;
  if (cartList_) cartList_->setVisible(tall);
  if (!totalsScroll_) return;
  auto* scroll = static_cast<QScrollArea*>(totalsScroll_);
  const int content = scroll->widget() ? scroll->widget()->sizeHint().height() : 0;
  scroll->setMinimumHeight(tall ? content : 0);
  scroll->setMaximumHeight(tall ? content : QWIDGETSIZE_MAX);
  summaryLayout_->setStretchFactor(scroll, tall ? 0 : 1);
}

void PopUpPayment::rebuildMiddle() {
  while (QLayoutItem* item = middleLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    } else if (QLayout* l = item->layout()) {
      for (QWidget* child : middle_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (l->indexOf(child) >= 0) {
          child->hide();
          child->deleteLater();
        }
    }
    delete item;
  }
  calculator_ = nullptr;
  cardAmount_ = nullptr;
  const Amounts a = amounts();
  if (tender_ == QLatin1String("cash")) {
    const double cashDue = a.cashDue;
    calculator_ = new CalculatorWidget(cashDue, [this](double v) {
      sale_->cashEntered(v, calculator_ ? calculator_->amountDue() : 0.0);
    }, false, false, nullptr, middle_);
    auto* scroll = new QScrollArea(middle_);
    scroll->setObjectName(QStringLiteral("calculatorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // the keypad fits its column's width; only a low window scrolls it
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(calculator_);
    middleLayout_->addWidget(scroll);
    return;
  }
  cardAmount_ = new QLabel(middle_);
  cardAmount_->setObjectName(QStringLiteral("tenderAmount"));
  cardAmount_->setStyleSheet(QStringLiteral("font-size:26px;font-weight:bold;border:none;"));
  middleLayout_->addWidget(cardAmount_);
  auto button = [this](const QString& name, const QString& label, DashboardIcons::Icon icon, std::function<void()> action) {
    auto* b = new QPushButton(label, middle_);
    b->setObjectName(name);
    b->setIcon(QIcon(glyph(icon, Qt::white, 24)));
    b->setIconSize(QSize(24, 24));
    b->setMinimumHeight(56);
    b->setStyleSheet(QStringLiteral("QPushButton{background:#2E7D32;color:white;font-weight:bold;border:none;border-radius:10px;}"
                                    "QPushButton:disabled{background:#BDBDBD;}"));
    connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return b;
  };
  if (tender_ == QLatin1String("card")) {
    middleLayout_->addWidget(button(QStringLiteral("valorPay"), QStringLiteral("  Valor Pay"), DashboardIcons::Icon::smartphone,
                                    [this] { startValorPayment(amounts().cardDue); }));
  } else if (tender_ == QLatin1String("ebt")) {
    auto* heading = new QLabel(QStringLiteral("EBT"), middle_);
    heading->setStyleSheet(QStringLiteral("font-weight:bold;border:none;"));
    middleLayout_->addWidget(heading);
    auto* row = new QHBoxLayout();
    row->addWidget(button(QStringLiteral("ebtFood"), QStringLiteral("  EBT Food"), DashboardIcons::Icon::bag,
                          [this] { startValorPayment(amounts().ebtDue, true, QStringLiteral("food")); }));
    row->addWidget(button(QStringLiteral("ebtCash"), QStringLiteral("  EBT Cash"), DashboardIcons::Icon::pointOfSale,
                          [this] { startValorPayment(amounts().ebtDue, true, QStringLiteral("cash")); }));
    middleLayout_->addLayout(row);
  }
  middleLayout_->addStretch(1);
}

void PopUpPayment::refresh() {
  const Amounts a = amounts();
  const double due = dueOfTender();
  if (tender_ == QLatin1String("cash")) title_->setText(QStringLiteral("Cash Payment"));
  else if (tender_ == QLatin1String("card")) title_->setText(QStringLiteral("Card Payment"));
  else if (tender_ == QLatin1String("ebt")) title_->setText(QStringLiteral("EBT Payment"));
  else title_->setText(QStringLiteral("Reward Payment"));

  // the buttons follow the sale: no tender while a card sale or a checkout runs, none once paid
  const PaymentSaleState& state = sale_->state();
  subtitle_->setText(state.isPaid() ? QStringLiteral("The sale is paid") : QStringLiteral("Complete the sale"));
  for (auto& [button, tender] : methodRows_) {
    std::optional<double> amount;
    if (tender == QLatin1String("cash")) amount = a.cashDue;
    else if (tender == QLatin1String("card")) amount = a.cardDue;
    else if (tender == QLatin1String("ebt")) amount = a.ebtDue;
    QString label = tender == QLatin1String("split") ? QStringLiteral("SPLIT BILL") : tender.toUpper();
    if (amount) label += QStringLiteral("   ") + dollars(*amount);
    button->setText(label);
    if (tender == QLatin1String("split")) button->setVisible(!isPaid());
    button->setEnabled(state.offersTenders());
    const bool on = tender == tender_;
    // a row that takes no tap is drawn faded; the chosen one still shows which tender it is
    button->setStyleSheet(on ? QStringLiteral("QPushButton{background:#2E7D32;color:white;border:2px solid #1B5E20;border-radius:8px;font-weight:bold;}"
                                              "QPushButton:disabled{background:#A5D6A7;border-color:#A5D6A7;}")
                             : QStringLiteral("QPushButton{background:white;color:#212121;border:1px solid #BDBDBD;border-radius:8px;font-weight:bold;}"
                                              "QPushButton:disabled{background:#F5F5F5;color:#BDBDBD;border-color:#E0E0E0;}"));
  }
  if (calculator_) {
    calculator_->setAmountDue(a.cashDue);
    calculator_->setEnabled(!state.isPaid());  // once paid it shows what was recorded
  }
  if (cardAmount_) cardAmount_->setText(QStringLiteral("Amount: ") + dollars(tender_ == QLatin1String("reward") ? a.total : due));
  for (QPushButton* b : middle_->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^(valorPay|ebtFood|ebtCash)$"))))
    b->setEnabled(state.offersTenders() && !state.partlyPaid);  // the rest of a partial card sale: another tender

  const double shown = tender_ == QLatin1String("cash") ? round2(cashReceived() - due) : 0.0;
  if (shown < 0) {
    changeAmount_->setText(QStringLiteral("-") + dollars(-shown));
    changeAmount_->setStyleSheet(QStringLiteral("font-size:28px;font-weight:bold;color:#D32F2F;border:none;"));
    changeCaption_->setText(QStringLiteral("Balance due from customer"));
  } else {
    changeAmount_->setText(dollars(shown == 0 ? 0.0 : shown));
    changeAmount_->setStyleSheet(QStringLiteral("font-size:28px;font-weight:bold;color:#212121;border:none;"));
    changeCaption_->setText(QStringLiteral("Return to customer"));
  }

  if (state.isPaid()) {
    // the summary shows the sale it paid, whatever the register takes next
    if (auto* cart = qobject_cast<GetCart*>(cartList_)) cart->showLines(state.paidLines);
    // a card sale recorded late was asked at its own figures, not the register's now
    std::optional<TotalCartModel> figures = state.paidTotals;
    if (paidSale_ && paidSale_->late && paidSale_->row) {
      figures = TotalCartModel::ofRecordedSale(*paidSale_->row);
      figures->totalAmount = figures->subTotal;
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(totalsScroll_))
      if (auto* totals = qobject_cast<SubTotalPart*>(scroll->widget())) totals->showTotals(figures);
  }
  rebuildTips();
  fitSummary();
  refreshFooter();
  showCardSales();
}

void PopUpPayment::rebuildTips() {
  const bool shown = !isPaid() && tender_ != QLatin1String("ebt");
  std::optional<TotalCartModel> model = holders_.totals ? holders_.totals->model() : std::nullopt;
  const auto key = std::make_tuple(shown, model, tipConfig_);
  if (tips_ && shownTips_ == key) return;
  shownTips_ = key;
  if (tips_) {
    tips_->hide();
    tips_->deleteLater();  // its button may be the caller
    tips_ = nullptr;
  }
  if (!shown) return;
  tips_ = new TipSelector(model, tipConfig_, [this](double tip, const QString& method, double percent) {
    applyTip(tip, method, percent);
  }, changePanel_);
  tipHost_->addWidget(tips_);
}

// ---- tenders, tips and Pay Now

void PopUpPayment::chooseTender(const QString& tender) {
  if (tender == tender_) return;
  tender_ = tender;
  rebuildMiddle();
  refresh();
}

void PopUpPayment::applyTip(double tip, const QString& method, double percent) {
  if (isPaid()) return;
  const std::optional<TotalCartModel> model = holders_.totals ? holders_.totals->model() : std::nullopt;
  if (!TipConfig::acceptsTip(tip, model ? model->tipBase() : 0.0)) {
    // endless, negative or absurd: refused before it reaches any amount
    errorSnackBar(this, QStringLiteral("That tip cannot be taken."));
    pushTipPrompt();
    return;
  }
  if (sale_->state().moneyMoving()) {
    // the amount being charged or recorded must not move under it
    errorSnackBar(this, QStringLiteral("A payment is in progress. Please wait."));
    pushTipPrompt();
    return;
  }
  tipAmount_ = tip;
  tipMethod_ = method;
  tipPercent_ = percent;
  if (holders_.totals) holders_.totals->add(ApplyTipEvent{tip, method, percent});
  refresh();
  pushTipPrompt();
}

void PopUpPayment::pushTipPrompt() {
  if (isPaid() || finished_ || !holders_.totals) return;
  const std::optional<TotalCartModel> model = holders_.totals->model();
  if (!model || !tipConfig_.enabled || !(model->tipBase() > 0)) return;
  CustomerDisplayService::TipPrompt prompt;
  prompt.base = model->tipBase();
  prompt.presets = tipConfig_.presets;
  prompt.tip = tipAmount_;
  prompt.method = tipMethod_;
  // the totals may not carry the tip just chosen yet
  prompt.total = model->toPay() - model->tip + tipAmount_;
  prompt.allowCustom = tipConfig_.allowCustom;
  CustomerDisplayService::instance().showTipPrompt(prompt);
}

// The terminal's own holder says first when a card sale is live.
bool PopUpPayment::busy() const { return sale_->state().busy() || valor_->saleLive(); }

void PopUpPayment::sendCheckout(const CheckOutPress& press) {
  if (sale_->state().step != PaymentStep::recording && !sale_->record()) return;
  checkout_->add(press);
}

void PopUpPayment::payNow() {
  if (isPaid()) {
    const SaleTypeState& sale = SaleTypeCubit::current;
    const bool kept = sale.type == SaleType::dineIn && sale.diningCheckId.has_value();
    if (!kept) {
      if (holders_.lines) holders_.lines->add(GetCartPress{QString()});
      if (holders_.totals) holders_.totals->add(TotalCartPress{QString()});
      if (holders_.cart) holders_.cart->add(CartExistsStarted{QString()});
    }
    done(kept ? kPaidKept : kPaidEmptied);
    return;
  }
  if (busy()) {
    errorSnackBar(this, QStringLiteral("A payment is in progress. Please wait."));
    return;
  }
  if (const std::optional<CheckOutPress> pending = approvedPending()) {
    // the card was charged; only the record is missing
    sendCheckout(*pending);
    return;
  }
  const double due = dueOfTender();
  const QString cart = registerCartJson.trimmed();
  if (cart.isEmpty() || cart == QLatin1String("[]")) {
    errorSnackBar(this, QStringLiteral("Your cart is empty"));
    return;
  }
  if (!(due > 0)) {
    errorSnackBar(this, QStringLiteral("Nothing to charge"));
    return;
  }
  if (tender_ == QLatin1String("cash") && !coversInCents(cashReceived(), due)) {
    errorSnackBar(this, QStringLiteral("Insufficient paid amount"));
    return;
  }
  if (tender_ == QLatin1String("card")) {
    errorSnackBar(this, QStringLiteral("Tap 'Valor Pay' to charge the card"));
    return;
  }
  if (tender_ == QLatin1String("ebt")) {
    errorSnackBar(this, QStringLiteral("Use the EBT Food / EBT Cash buttons to charge the card"));
    return;
  }
  CheckOutPress press;
  if (const std::optional<CardSale> partial = partlyPaid()) {
    // the rest of a card sale approved for less: one order, with the card's numbers and what
    // each tender took
    const Amounts whole = amountsFor(holders_.totals ? holders_.totals->model() : std::nullopt, cashConfig_);
    press = CardSaleContext::fromJson(partial->context)
                .value_or(saleContext_)
                .paidUpSale(*partial->approval, tender_, due,
                            cashConfig_.cashDiscountAmount(whole.total - whole.totalsTip, whole.restOfCheck));
    press.cardSale = partial->reqTxnId;
  } else {
    const Amounts a = amounts();
    press.paymentType = tender_;
    press.cart = registerCartJson;
    // the tip of the totals the due was shown from: one tapped that the totals do not hold (taken
    // off by a count of the cart meanwhile) was neither shown nor taken, so it is not recorded
    const std::optional<TotalCartModel> shown = holders_.totals ? holders_.totals->model() : std::nullopt;
    press.tip = shown ? shown->tip : tipAmount_;
    press.tipMethod = shown ? shown->tipMethod : tipMethod_;
    press.tipPercent = shown ? shown->tipPercent : tipPercent_;
    press.cashDiscount = tender_ == QLatin1String("cash") ? cashConfig_.cashDiscountAmount(a.total - a.totalsTip, a.restOfCheck) : 0.0;
    press.source = source_;
    if (shown) {
      press.discountPercent = shown->discountPercent;
      press.taxRate = shown->taxRate;
    }
  }
  // asked first: a card sale of this cart or its check without a final status may still charge it
  if (!sale_->record()) return;
  StateHolder::launch([](QPointer<PopUpPayment> self, CheckOutPress press) -> QCoro::Task<void> {
    QCoro::Task<std::optional<QString>> asking = self->tenderRefusal(press.cardSale);
    const std::optional<QString> refusal = co_await std::move(asking);
    if (!self) co_return;
    if (refusal) {
      self->sale_->recordFailed(false);
      errorSnackBar(self, *refusal);
      co_return;
    }
    self->sendCheckout(press);
  }(QPointer<PopUpPayment>(this), press));
}

// Whether `sale` is for this screen's cart: its check or part, or its to-go cart by its identity,
// the same cart through the lines added since the sale was asked.
bool PopUpPayment::sameCart(const CardSale& sale) const {
  return CheckDue::sameCart(sale, CheckDue::Subject::onRegister(source_));
}

void PopUpPayment::listenForCheckoutResult() {
  const CheckOutState& state = checkout_->state();
  if (const auto* error = std::get_if<ErrorCheckOut>(&state)) {
    sale_->recordFailed(error->message == CheckOutRepository::kAlreadyRecorded);  // or recorded elsewhere
    errorSnackBar(this, error->message.isEmpty() ? QStringLiteral("Checkout failed. Please retry.") : error->message);
    return;
  }
  const auto* fetched = std::get_if<FetchedCheckOut>(&state);
  if (!fetched) return;
  paidBy(fetched->model, source_, tender_);
}

void PopUpPayment::paidBy(const CheckoutModel& model, const SaleSource& source, const QString& tender,
                          std::optional<double> took) {
  orderLabel_ = model.orderNumber.isEmpty() ? model.invoiceNo : model.orderNumber;
  Amounts paid = amounts();
  if (took) {
    // the terminal took it all: nothing is due, in any tender, and no change
    paid = Amounts{};
    paid.total = paid.base = paid.cashDue = paid.cardDue = paid.ebtDue = *took;
  }
  if (tender != tender_) {
    tender_ = tender;
    rebuildMiddle();
  }
  sale_->paid(paid, holders_.lines ? holders_.lines->cart() : QList<CartItem>{},
              holders_.totals ? holders_.totals->model() : std::nullopt);
  rememberPaidSale(model.invoiceNo, took.has_value());
  CustomerDisplayService::instance().hideTipPrompt();
  if (onPaid_) onPaid_();
  afterSale(source, model);
  openDrawerAfterSale();
}

// The sale's record closed what it came from; the register follows: the rest of a dining check
// stays on it, an emptied or paid source leaves the order type to go.
void PopUpPayment::afterSale(const SaleSource& source, const CheckoutModel& model) {
  const auto putOnRegister = [this](const QString& cart) {
    registerCartJson = cart;
    if (holders_.cart) holders_.cart->add(CartExistsStarted{cart});
    if (holders_.lines) holders_.lines->add(GetCartPress{cart});
    if (holders_.totals) holders_.totals->add(TotalCartPress{cart});
  };
  const bool emptied = model.checkRest && model.checkRest->trimmed() == QLatin1String("[]");
  if (source.subCheck) {
    if (activeSubCheck && activeSubCheck->id == source.subCheck->id) {
      activeSubCheck.reset();
      activeSubCheckTableId.reset();
    }
    if (!model.checkRest) return;  // the check is gone: nothing else changes
    if (emptied) {
      if (holders_.saleType) holders_.saleType->setToGo();
      putOnRegister(QString());
    } else {
      putOnRegister(*model.checkRest);
    }
    return;
  }
  if (source.saleType.type == SaleType::dineIn && model.checkRest && !emptied) {
    putOnRegister(*model.checkRest);  // what the sale did not pay stays on the check
    return;
  }
  if (holders_.saleType) holders_.saleType->setToGo();
}

// A late sale recorded while this screen is open, by its own settling, at launch or from Open
// Checks: it paid this very cart in full (the screen is paid), or it paid from the same check or
// took part of this cart, which is then an open check (the register takes what the check still
// holds, of a to-go cart what was added since the sale was asked, and the screen starts over on
// it). A screen already paid, or one whose own sale is on the terminal or being recorded, leaves
// it to the register.
bool PopUpPayment::followLateSale(const CardSaleRecorder::Recorded& recorded) {
  if (finished_ || isPaid()) return false;
  const PaymentStep step = sale_->state().step;
  if (step == PaymentStep::cardRunning || step == PaymentStep::recording) return false;
  const std::optional<CardSaleContext> c = CardSaleContext::fromJson(recorded.sale.context);
  if (!c) return false;
  if (LateCardSales::paidWhole(source_, registerCartJson, registerCartId(), recorded) && !recorded.sale.partlyApproved()) {
    // the screen shows the card or EBT sale that paid: no cash was taken here, no drawer opens
    const std::optional<double> took = recorded.sale.approval ? recorded.sale.approval->approvedAmount : std::nullopt;
    paidBy(recorded.model, c->source, c->ebt ? QStringLiteral("ebt") : QStringLiteral("card"),
           took.value_or(recorded.sale.amount));
    return true;
  }
  // approved for less: recorded as an open check with the rest due, which Open Checks settles; the
  // cashier must read that before the customer goes, so it is not said in a passing toast
  if (recorded.sale.partlyApproved()) tellShortfall(recorded);
  else
    errorSnackBar(this, QStringLiteral("An earlier card sale of %1 was approved and recorded as invoice #%2.")
                            .arg(dollars(recorded.sale.amount), recorded.model.invoiceNo));
  if (!reloadCheckRest(recorded)) return false;
  if (step == PaymentStep::checkingCards) {
    checkRestLoading_ = true;  // the settling under way waits for the totals
  } else if (sale_->checkCards()) {
    StateHolder::launch([](QPointer<PopUpPayment> self) -> QCoro::Task<void> {
      QCoro::Task<void> totalsIn = TotalCartBloc::settled(self ? self->holders_.totals : nullptr);
      co_await std::move(totalsIn);
      if (!self) co_return;
      self->retipRest();
      self->sale_->cardsChecked();
      self->refresh();
    }(QPointer<PopUpPayment>(this)));
  }
  return true;
}

// A late approval paid from the check or the to-go cart this screen pays: the register takes
// what the check still holds, and the screen starts over on it, nothing received.
// The totals of the rest are in: a tip chosen on the cart that is gone is worked out again on
// them (a percent of what the rest owes, no more than it), as the new totals carry none.
void PopUpPayment::retipRest() {
  const std::optional<TotalCartModel> model = holders_.totals ? holders_.totals->model() : std::nullopt;
  if (!model || !(tipAmount_ > 0)) return;
  double tip = tipAmount_;
  if (tipMethod_ == QLatin1String("percent")) tip = model->tipForPercent(tipPercent_);
  if (!TipConfig::acceptsTip(tip, model->tipBase())) tip = 0;
  tipAmount_ = tip;
  if (!(tip > 0)) {
    tipMethod_ = QStringLiteral("none");
    tipPercent_ = 0;
  }
  holders_.totals->add(ApplyTipEvent{tipAmount_, tipMethod_, tipPercent_});
  pushTipPrompt();
}

// The words on a late approval for less: what the sale asked, what the card took and what its
// open check still owes, from the sale and its own record (not from the cart now on the register,
// which holds only what was rung after it). They stay, over the register's window, until read.
void PopUpPayment::tellShortfall(const CardSaleRecorder::Recorded& recorded) {
  QWidget* over = parentWidget() ? parentWidget()->window() : this;
  StateHolder::launch([](QPointer<QWidget> over, AppDatabase* db, CardSaleRecorder::Recorded recorded) -> QCoro::Task<void> {
    const CardSale& sale = recorded.sale;
    const double approved = sale.approval ? sale.approval->approvedAmount.value_or(0.0) : 0.0;
    double due = std::max(0.0, toPrecision(sale.amount - approved, 2));
    // the check the words name, which Open Checks lists: a held order's sale is recorded on the
    // held check, not under the sale's own client id, and that check may owe more than the sale
    // asked (EBT Food leaves out the tax, a tip adds to it)
    bool invoiceKnown = false;
    const qint64 invoice = recorded.model.invoiceNo.toLongLong(&invoiceKnown);
    if (invoiceKnown) {
      try {
        const OrderTableTable& t = db->orderTable;
        QCoro::Task<std::optional<OrderTableData>> reading = db->select(t).where(t.invoiceNo.equals(invoice)).getSingleOrNull();
        if (const std::optional<OrderTableData> check = co_await std::move(reading)) due = CheckDue::owed(*check);
      } catch (const std::exception& e) {
        dd(QStringLiteral("Payment: the open check of a card sale approved for less could not be read: ") + QString::fromUtf8(e.what()));
      }
    }
    if (!over) co_return;
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Card approved for less"),
        QStringLiteral("An earlier card sale of %1 was approved for %2 only. %3 is still due on it.")
            .arg(dollars(sale.amount), dollars(approved), dollars(due)),
        QMessageBox::NoButton, over);
    box->setObjectName(QStringLiteral("lateShortfall"));
    box->setInformativeText(QStringLiteral("The sale is recorded as invoice #%1, an open check: take the %2 on Open Checks "
                                           "before the customer leaves. The register now asks only for what was rung "
                                           "after that sale.")
                                .arg(recorded.model.invoiceNo, dollars(due)));
    QPushButton* read = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    read->setObjectName(QStringLiteral("shortfallRead"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }(QPointer<QWidget>(over), database_ ? database_ : &DbHelper::instance().database(), recorded));
}

bool PopUpPayment::reloadCheckRest(const CardSaleRecorder::Recorded& recorded) {
  const LateCardSales::RegisterHolders cart{holders_.totals, holders_.lines, holders_.cart, holders_.saleType};
  if (!LateCardSales::takeRest(source_, recorded, cart)) return false;
  source_ = SaleSource::current();
  sale_->startOver();
  rebuildMiddle();
  return true;
}

std::optional<QString> PopUpPayment::closeRefusal() const {
  if (isPaid()) return std::nullopt;
  if (valor_->saleLive() || sale_->state().step == PaymentStep::cardRunning) return kCardRunning;
  if (busy()) return QStringLiteral("A payment is in progress. Please wait.");
  if (approvedPending()) return QStringLiteral("The card was charged. Tap Pay Now to record the sale.");
  if (partlyPaid()) return kPartlyPaid;
  return std::nullopt;
}

// Close and SPLIT BILL leave the screen alike: both are refused, with the reason, while money moves.
bool PopUpPayment::refuseLeaving() {
  const std::optional<QString> why = closeRefusal();
  if (why) errorSnackBar(this, *why);
  return why.has_value();
}

void PopUpPayment::reject() {
  if (isPaid()) {
    payNow();  // DONE
    return;
  }
  if (refuseLeaving()) return;
  QDialog::reject();
}

bool PopUpPayment::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched != this && watched == window() && isVisible()) {
    if (const std::optional<QString> why = closeRefusal()) {
      errorSnackBar(this, *why);
      event->ignore();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- card and EBT

void PopUpPayment::startValorPayment(double amount, bool ebt, const QString& ebtType) {
  if (isPaid()) return;
  if (busy()) {
    errorSnackBar(this, QStringLiteral("A payment is in progress. Please wait."));
    return;
  }
  if (const std::optional<CheckOutPress> pending = approvedPending()) {
    sendCheckout(*pending);
    return;
  }
  if (partlyPaid()) {
    errorSnackBar(this, kPartlyPaid);
    return;
  }
  if (!(amount > 0)) {
    errorSnackBar(this, QStringLiteral("Nothing to charge"));
    return;
  }
  // the tip of the totals the due was shown from, as cash records it: one tapped that the totals
  // no longer hold (a count of the cart dropped it) is neither in the amount nor asked for
  const std::optional<TotalCartModel> shown = holders_.totals ? holders_.totals->model() : std::nullopt;
  const double tip = shown ? shown->tip : tipAmount_;
  const QString tipMethod = shown ? shown->tipMethod : tipMethod_;
  const double tipPercent = shown ? shown->tipPercent : tipPercent_;
  const double taxRate = shown ? shown->taxRate : TotalCartModel::accountTaxRate();
  if (ebt && tip > 0) {
    errorSnackBar(this, QStringLiteral("Remove the tip first - tips can't be charged to an EBT card."));
    return;
  }
  // an earlier card sale comes first: it may have charged this very cart
  StateHolder::launch(settleCardSales([this, amount, ebt, ebtType, tip, tipMethod, tipPercent, taxRate] {
    if (isPaid()) return;
    if (!openSales_.empty()) {
      errorSnackBar(this, ValorCloudBloc::earlierOnTerminal(openSales_));
      return;
    }
    if (!sale_->startCard()) return;
    ebtSale_ = ebt;
    lastEbt_ = ebt;
    ebtType_ = ebtType;
    terminalTip_ = !ebt && tipConfig_.askOnTerminal && !(tip > 0);
    const Amounts a = amounts();
    saleContext_ = CardContext{registerCartJson, tip, tipMethod, tipPercent, tipConfig_.enabled, terminalTip_, ebt,
                               cashConfig_.cardMarkupAmount(a.total - a.totalsTip, a.restOfCheck)};
    saleContext_.clientOrderId =
        source_.subCheck ? source_.subCheck->clientOrderId : QUuid::createUuid().toString(QUuid::WithoutBraces);
    saleContext_.source = source_;
    saleContext_.cartId = registerCartId();  // the cart stays this sale's through its edits
    saleContext_.ebtType = ebt ? ebtType : QString();
    // recorded as it is asked, whatever the register or the till holds when the answer comes
    if (holders_.totals && holders_.totals->model()) {
      saleContext_.discountPercent = holders_.totals->model()->discountPercent;
      if (source_.subCheck) saleContext_.checkCart = holders_.totals->model()->checkCart;
    }
    saleContext_.rungBy = StaffIdentity::atTill();
    saleContext_.taxRate = taxRate;
    reqTxnId_.clear();
    valor_->add(StartValorSale{amount, QString(), ebt ? 0.0 : tip, terminalTip_, ebt, ebtType, saleContext_.toJson()});
  }));
}

void PopUpPayment::checkCardSales() {
  if (busy()) return;
  StateHolder::launch(settleCardSales({}));
}

QCoro::Task<void> PopUpPayment::settleCardSales(std::function<void()> then) {
  if (!sale_->checkCards()) co_return;
  const QPointer<PopUpPayment> self(this);
  std::vector<CardSale> asked;
  try {
    QCoro::Task<std::vector<CardSale>> reading = book_->all();
    asked = co_await std::move(reading);
  } catch (const std::exception&) {
    // the recorder reads them again, and logs what fails
  }
  if (!self) co_return;
  QStringList amounts;
  for (const CardSale& sale : asked)
    if (!sale.approval && !sale.unanswered && (!partlyPaid() || sale.reqTxnId != partlyPaid()->reqTxnId))
      amounts << dollars(sale.amount);
  if (!amounts.isEmpty())
    sayTerminalWait(terminalWait_,
                    QStringLiteral("Asking the terminal about the earlier card sale%1 of %2…")
                        .arg(amounts.size() > 1 ? QStringLiteral("s") : QString(), amounts.join(QStringLiteral(", "))),
                    amounts.size() * CardSaleRecorder::longestAskMs());
  CardSaleRecorder::Result result;
  try {
    const std::optional<CardSale> partial = partlyPaid();
    QCoro::Task<CardSaleRecorder::Result> settling = recorder_->settle(partial ? partial->reqTxnId : QString());
    result = co_await std::move(settling);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Payment: card sales not settled: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  terminalWait_->hide();
  openSales_.clear();
  for (const CardSale& sale : result.open)
    if (!partlyPaid() || sale.reqTxnId != partlyPaid()->reqTxnId) openSales_.push_back(sale);
  // each sale recorded was followed as it was (followLateSale): no tender is offered before the
  // totals of what the check still holds are in
  if (std::exchange(checkRestLoading_, false)) {
    QCoro::Task<void> totalsIn = TotalCartBloc::settled(holders_.totals);
    co_await std::move(totalsIn);
    if (!self) co_return;
    retipRest();
  }
  // a sale just recorded is news to the cashier: nothing more starts on the same tap
  const bool goOn = then && result.recorded.empty();
  std::optional<QString> refusal;
  if (goOn && openSales_.empty()) {
    // the card sale is asked for the check as stored: the register's last changes are written first
    QCoro::Task<void> written = RegisterCartWriteThrough::allWritten();
    co_await std::move(written);
    if (!self) co_return;
    const std::optional<CardSale> partial = partlyPaid();
    QCoro::Task<std::optional<QString>> asking = tenderRefusal(partial ? partial->reqTxnId : QString());
    refusal = co_await std::move(asking);
    if (!self) co_return;
  }
  sale_->cardsChecked();
  refresh();
  if (refusal) {
    errorSnackBar(this, *refusal);
    co_return;
  }
  if (goOn) then();
}

// The split dialog moves units between the parts of the check: never while a card sale for the
// check (or one of its parts) may still charge the units it was asked for.
QCoro::Task<void> PopUpPayment::splitBill() {
  if (!sale_->checkCards()) co_return;
  const QPointer<PopUpPayment> self(this);
  QCoro::Task<std::optional<QString>> asking = tenderRefusal(QString());
  const std::optional<QString> refusal = co_await std::move(asking);
  if (!self) co_return;
  sale_->cardsChecked();
  if (refusal) {
    errorSnackBar(this, *refusal);
    co_return;
  }
  done(kSplit);
}

QCoro::Task<std::optional<QString>> PopUpPayment::tenderRefusal(QString except) {
  const CheckDue::Subject subject = CheckDue::Subject::onRegister(source_);
  AppDatabase& db = database_ ? *database_ : DbHelper::instance().database();
  const QPointer<PopUpPayment> self(this);
  std::optional<CheckDue::Answer> due;
  try {
    const CheckDue checkDue(db);
    QCoro::Task<CheckDue::Answer> asking = checkDue.ask(subject, except);
    due = co_await std::move(asking);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Payment: the card sales could not be read: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return std::nullopt;  // the caller sees it gone
  if (!due) co_return kCartOnTerminal;
  if (!due->cardSales.empty()) {
    openSales_ = due->cardSales;
    co_return CheckDiscard::onTerminal(due->cardSales, CheckDiscard::Door::payment);
  }
  if (!due->asideSales.empty()) co_return kCartOnOtherAccount;
  // a card that charged is recorded with the check it charged; no other tender is taken on it
  if (due->othersCheck && except.isEmpty()) co_return CheckOutRepository::kOthersHeldOrder;
  if (due->closed) co_return kOrderClosed;
  // its open check took part already: the rest is settled there, in any tender
  if (due->paid > 0) co_return kCheckPartlyPaid;
  co_return std::nullopt;
}

void PopUpPayment::reloadOpenSales(const QString& reqTxnId, bool afterCancel) {
  if (reqTxnId.isEmpty()) {
    if (afterCancel) successSnackBar(this, kCardCancelled);  // cancelled before the terminal had it
    return;
  }
  StateHolder::launch([](QPointer<PopUpPayment> self, std::shared_ptr<CardSaleBook> book, QString id,
                         bool afterCancel) -> QCoro::Task<void> {
    std::vector<CardSale> sales;
    try {
      sales = co_await book->all();
    } catch (const std::exception& e) {
      dd(QStringLiteral("Payment: the card sales could not be read: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    for (const CardSale& sale : sales) {
      const bool known = std::any_of(self->openSales_.begin(), self->openSales_.end(),
                                     [&](const CardSale& s) { return s.reqTxnId == sale.reqTxnId; });
      if (sale.reqTxnId == id && !known) self->openSales_.push_back(sale);
    }
    if (afterCancel) {
      // a sale the book still holds was not confirmed cancelled: it may yet charge
      const bool open = std::any_of(sales.begin(), sales.end(), [&](const CardSale& s) { return s.reqTxnId == id; });
      if (open) errorSnackBar(self, kCancelNotConfirmed);
      else successSnackBar(self, kCardCancelled);
    }
    self->refresh();
  }(QPointer<PopUpPayment>(this), book_, reqTxnId, afterCancel));
}

namespace {
// The cart a card sale was asked for, as the cashier knows it: its table (and part), its phone
// order, or a to-go cart.
QString cartOf(const CardSale& sale) {
  if (OpenCheckCardSale::fromJson(sale.context)) return QStringLiteral("an open check");
  const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
  if (!c) return QStringLiteral("another cart");
  const SaleTypeState& type = c->source.saleType;
  if (type.type == SaleType::dineIn && type.tableNo) {
    const QString table = QStringLiteral("table ") + *type.tableNo;
    return c->source.subCheck ? c->source.subCheck->label + QStringLiteral(" of ") + table : table;
  }
  if (type.type == SaleType::phone) {
    const QString caller = !type.customerName.isEmpty() ? type.customerName : type.customerPhone;
    return caller.isEmpty() ? QStringLiteral("a phone order") : QStringLiteral("the phone order of ") + caller;
  }
  return QStringLiteral("a to-go cart");
}
}  // namespace

void PopUpPayment::showCardSales() {
  QStringList lines;
  QStringList unanswered;
  for (const CardSale& sale : openSales_) {
    // another cart's sale holds no tender of this one, only every new card sale
    const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
    const bool ours = sameCart(sale) || (c && LateCardSales::sameCheck(source_, c->source));
    const QString whose = ours ? QString() : QStringLiteral(" for ") + cartOf(sale);
    if (sale.unanswered) {
      unanswered << QStringLiteral("The card sale of %1%2 got no answer when it was started: the terminal may be asking the "
                                   "customer for %1. Cancel any sale of %1 on the terminal; once the terminal shows no "
                                   "sale, tap \"Terminal shows no sale\". %3")
                        .arg(dollars(sale.amount), whose,
                             ours ? QStringLiteral("Until then this cart takes no other payment.")
                                  : QStringLiteral("Until then no new card sale can start."));
      continue;
    }
    lines << (sale.approval ? QStringLiteral("The card sale of %1 (%2)%3 was approved but is not recorded yet.")
                            : QStringLiteral("The card sale of %1 (%2)%3 has no final status yet. No other card sale can "
                                             "start until the terminal gives it."))
                 .arg(dollars(sale.amount), sale.serverId(), whose);
  }
  unresolved_->setText(lines.join(QLatin1Char('\n')));
  unresolved_->setVisible(!lines.isEmpty());
  checkCardSale_->setVisible(!lines.isEmpty());
  checkCardSale_->setEnabled(!busy());
  unanswered_->setText(unanswered.join(QLatin1Char('\n')));
  unanswered_->setVisible(!unanswered.isEmpty());
  giveUpCardSale_->setVisible(!unanswered.isEmpty());
  giveUpCardSale_->setEnabled(!busy());
  const std::optional<CardSale>& partial = partlyPaid();
  if (partial && partial->approval) {
    const double approved = partial->approval->approvedAmount.value_or(0.0);
    shortfall_->setText(QStringLiteral("The card was approved for %1 of %2: %3 is still due. Take the rest with another "
                                       "tender, or cancel the card sale.")
                            .arg(dollars(approved), dollars(partial->amount), dollars(std::max(0.0, round2(partial->amount - approved)))));
  }
  shortfall_->setVisible(bool(partial));
  cancelCardSale_->setVisible(bool(partial));
  cancelCardSale_->setEnabled(!busy());
  // a paid screen takes no more money: what stops a tender is no longer its business
  notice_->setVisible(!isPaid() && (!lines.isEmpty() || !unanswered.isEmpty() || partial));
}

void PopUpPayment::confirmNoTerminalSale() {
  const auto it = std::find_if(openSales_.begin(), openSales_.end(), [](const CardSale& s) { return s.unanswered; });
  if (it == openSales_.end() || busy()) return;
  const CardSale sale = *it;
  StateHolder::launch([](QPointer<PopUpPayment> self, std::shared_ptr<CardSaleBook> book, CardSale sale) -> QCoro::Task<void> {
    const QString amount = dollars(sale.amount);
    QPointer<QMessageBox> ask = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("No card sale of %1 on the terminal?").arg(amount),
        QStringLiteral("Confirm only after looking at the terminal: it shows no sale of %1, neither asking for the card "
                       "nor approved. The till then forgets this card sale, and the cart can be paid again.")
            .arg(amount),
        QMessageBox::NoButton, self);
    ask->setObjectName(QStringLiteral("confirmNoTerminalSale"));
    QPushButton* back = ask->addButton(QStringLiteral("Back"), QMessageBox::RejectRole);
    back->setObjectName(QStringLiteral("keepCardSale"));
    QPushButton* none = ask->addButton(QStringLiteral("No sale of %1 on the terminal").arg(amount), QMessageBox::AcceptRole);
    none->setObjectName(QStringLiteral("forgetCardSale"));
    QCoro::Task<int> shown = showDialog(ask);
    co_await std::move(shown);
    const bool confirmed = ask && ask->clickedButton() == none;
    if (ask) ask->deleteLater();
    if (!confirmed) co_return;
    try {
      QCoro::Task<void> forgetting = book->forget(sale.reqTxnId);
      co_await std::move(forgetting);
      dd(QStringLiteral("Card sale %1 of %2 ended by the cashier: its start got no answer and the terminal shows no such sale")
             .arg(sale.reqTxnId, amount));
    } catch (const std::exception& e) {
      dd(QStringLiteral("Payment: a card sale could not be ended: ") + QString::fromUtf8(e.what()));
      if (self) errorSnackBar(self, QStringLiteral("The card sale could not be ended. Please try again."));
      co_return;
    }
    if (!self) co_return;
    std::erase_if(self->openSales_, [&](const CardSale& s) { return s.reqTxnId == sale.reqTxnId; });
    self->refresh();
  }(QPointer<PopUpPayment>(this), book_, sale));
}

void PopUpPayment::cancelPartialSale() {
  if (!partlyPaid() || busy()) return;
  const CardSale partial = *partlyPaid();
  if (!sale_->checkCards()) return;
  sayTerminalWait(terminalWait_, QStringLiteral("Asking the terminal to cancel the card sale of %1…").arg(dollars(partial.amount)),
                  ApiProvider::kDeadlineMs);
  StateHolder::launch([](QPointer<PopUpPayment> self, std::shared_ptr<ValorCloudRepository> valor,
                         std::shared_ptr<CardSaleBook> book, CardSale sale) -> QCoro::Task<void> {
    QCoro::Task<bool> cancelling = valor->cancel(sale.serverId());
    const bool confirmed = co_await std::move(cancelling);
    if (confirmed) {
      try {
        QCoro::Task<void> dropping = book->drop(sale.reqTxnId);
        co_await std::move(dropping);
      } catch (const std::exception& e) {
        dd(QStringLiteral("Payment: a cancelled card sale could not be cleared: ") + QString::fromUtf8(e.what()));
      }
    }
    if (!self) co_return;
    self->terminalWait_->hide();
    if (confirmed) self->sale_->partialCancelled();
    self->sale_->cardsChecked();
    if (!confirmed) errorSnackBar(self, QStringLiteral("The terminal did not cancel the card sale. Take the rest with another tender."));
  }(QPointer<PopUpPayment>(this), valorRepository_, book_, partial));
}

double PopUpPayment::reconcileTip(const ValorSaleResult& result, double posTip, bool tipsEnabled, bool terminalTip,
                                  QString* notice) {
  return CardSaleContext::reconcileTip(result, posTip, tipsEnabled, terminalTip, notice);
}

CheckOutPress PopUpPayment::approvedSale(const ValorSaleResult& result, const CardContext& c, QString* notice) {
  return c.approvedSale(result, notice);
}

void PopUpPayment::listenForValorResult() {
  const ValorCloudState& state = valor_->state();
  if (std::holds_alternative<ValorSaleStarting>(state)) {
    showValorDialog();
  } else if (const auto* processing = std::get_if<ValorSaleProcessing>(&state)) {
    reqTxnId_ = processing->reqTxnId;
    if (waiting_) static_cast<ValorWaitingDialog*>(waiting_.data())->sayServerReached(!processing->serverUnreachable);
  } else if (const auto* approved = std::get_if<ValorSaleApproved>(&state)) {
    closeValorDialog();
    if (approved->sale.partlyApproved()) {
      // never recorded as paid in full: the rest stays due
      sale_->cardPartlyApproved(approved->sale);
      return;
    }
    // recorded as it was when the terminal was asked to charge it
    QString notice;
    CheckOutPress press = CardSaleContext::fromJson(approved->sale.context).value_or(saleContext_).approvedSale(approved->result, &notice);
    press.cardSale = approved->sale.reqTxnId;
    if (!notice.isEmpty()) errorSnackBar(this, notice);
    if (sale_->cardApproved(press)) checkout_->add(press);
  } else if (const auto* declined = std::get_if<ValorSaleDeclined>(&state)) {
    closeValorDialog();
    sale_->cardEnded();
    showValorEndDialog(true, declined->result.message.isEmpty() ? QStringLiteral("Card declined") : declined->result.message);
  } else if (const auto* cancelled = std::get_if<ValorSaleTerminalCancelled>(&state)) {
    closeValorDialog();
    sale_->cardEnded();
    showValorEndDialog(false, cancelled->result.message.isEmpty() ? QStringLiteral("Transaction cancelled on the terminal.")
                                                                  : cancelled->result.message);
  } else if (std::holds_alternative<ValorSaleCancelled>(state)) {
    closeValorDialog();
    sale_->cardEnded();
    reloadOpenSales(valor_->reqTxnId(), true);
  } else if (const auto* timeout = std::get_if<ValorSaleTimeout>(&state)) {
    closeValorDialog();
    sale_->cardEnded();
    errorSnackBar(this, kTimedOut);
    // the sale may still charge: named on the screen until the terminal gives its final word
    reloadOpenSales(timeout->reqTxnId);
  } else if (const auto* unanswered = std::get_if<ValorSaleUnanswered>(&state)) {
    closeValorDialog();
    sale_->cardEnded();
    errorSnackBar(this, QStringLiteral("The terminal payment got no answer: the terminal may still be asking for %1.")
                            .arg(dollars(unanswered->amount)));
    // named on the screen, with what to do, until it is found or the cashier ends it
    reloadOpenSales(unanswered->reqTxnId);
  } else if (const auto* error = std::get_if<ValorSaleError>(&state)) {
    closeValorDialog();
    sale_->cardEnded();
    errorSnackBar(this, error->message);
  }
  refresh();
}

void PopUpPayment::showValorDialog() {
  if (waiting_) return;
  // Laid over this screen rather than a window of its own: a modal window would swallow the taps
  // on this screen's close button and the window's without a word.
  auto* dialog = new ValorWaitingDialog(this, [this] { valor_->add(CancelValorSale{reqTxnId_}); },
                                        [this] { errorSnackBar(this, kCardRunning); });
  dialog->setObjectName(QStringLiteral("valorWaiting"));
  auto* card = new QFrame(dialog);
  card->setObjectName(QStringLiteral("valorWaitingCard"));
  card->setStyleSheet(QStringLiteral("#valorWaitingCard{background:white;border-radius:12px;}"));
  card->setFixedWidth(380);
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(20, 20, 20, 16);
  v->setSpacing(14);
  auto* spinner = new QProgressBar(card);
  spinner->setRange(0, 0);
  v->addWidget(spinner);
  auto* text = new QLabel(QStringLiteral("Follow the prompts on the Valor terminal…"), card);
  text->setObjectName(QStringLiteral("valorText"));
  text->setWordWrap(true);
  v->addWidget(text);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), card);
  cancel->setObjectName(QStringLiteral("valorCancel"));
  cancel->setMinimumSize(120, 44);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  v->addWidget(cancel, 0, Qt::AlignRight);
  auto* centre = new QVBoxLayout(dialog);
  centre->addWidget(card, 0, Qt::AlignCenter);
  waiting_ = dialog;
  coverWindow(dialog, this);
  dialog->setAttribute(Qt::WA_StyledBackground, false);
  dialog->setAutoFillBackground(false);
  dialog->setStyleSheet(QStringLiteral("#valorWaiting{background:transparent;}"));
  dialog->show();
  dialog->setFocus();
}

void PopUpPayment::closeValorDialog() {
  if (!waiting_) return;
  QDialog* dialog = waiting_;
  waiting_ = nullptr;
  static_cast<ValorWaitingDialog*>(dialog)->closeForGood();
  dialog->deleteLater();
}

void PopUpPayment::showValorEndDialog(bool declined, const QString& message) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(declined ? QStringLiteral("valorDeclined") : QStringLiteral("valorCancelled"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMinimumWidth(400);
  auto* v = new QVBoxLayout(dialog);
  v->setContentsMargins(20, 20, 20, 16);
  v->setSpacing(10);
  auto* icon = new QLabel(dialog);
  icon->setPixmap(outcomeIcon(declined ? QColor(0xD3, 0x2F, 0x2F) : QColor(0xF5, 0x7C, 0x00), declined));
  auto* title = new QLabel(declined ? QStringLiteral("Payment Declined") : QStringLiteral("Transaction Cancelled"), dialog);
  title->setObjectName(QStringLiteral("valorEndTitle"));
  title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
  auto* text = new QLabel(message, dialog);
  text->setObjectName(QStringLiteral("valorEndMessage"));
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("font-size:15px;"));
  v->addWidget(icon, 0, Qt::AlignHCenter);
  v->addWidget(title);
  v->addWidget(text);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"), dialog);
  close->setObjectName(QStringLiteral("valorEndClose"));
  close->setMinimumSize(110, 44);
  close->setStyleSheet(QStringLiteral("QPushButton{background:white;color:#212121;border:1px solid #BDBDBD;border-radius:6px;padding:6px 14px;}"));
  auto* again = new QPushButton(QStringLiteral("Pay Again"), dialog);
  again->setObjectName(QStringLiteral("valorPayAgain"));
  again->setMinimumSize(130, 44);
  again->setStyleSheet(QStringLiteral("QPushButton{background:#2E7D32;color:white;font-weight:bold;border:none;border-radius:6px;padding:6px 14px;}"));
  row->addWidget(close);
  row->addWidget(again);
  v->addLayout(row);
  connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(again, &QPushButton::clicked, this, [this, dialog] {
    dialog->accept();
    // the amount due now: the cart or the tip may have changed since the declined attempt
    const Amounts a = amounts();
    startValorPayment(lastEbt_ ? a.ebtDue : a.cardDue, lastEbt_, ebtType_);
  });
  dialog->open();
}
