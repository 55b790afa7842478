/*
 * Offers the order discount as a grid of fixed percentages and hands the chosen one to the shared
 * totals. A tap on a step only changes the selection and redraws the dialog; nothing reaches the
 * order until the apply button is pressed. Applying runs as a coroutine: when the percent differs
 * from the one in force it first asks about open card sales, and a sale found or a failed read
 * closes the dialog with a message and leaves the discount as it was. The dialog also listens to
 * the totals, so the amount shown follows the cart while it is open.
 */
#include "features/home/screen/qm_discount_dialog.h"

#include <QGridLayout>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/app_scope.h"
#include "core/bloc.h"
#include "core/snack_bar.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/repository/check_due.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/order/service/check_discard.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "services/money.h"
#include "utils/responsive.h"

namespace {
// Drops any fraction instead of rounding, so 12.5 reads "12"; the fixed steps are whole and lose
// nothing.
QString whole(double percent) { return QString::number(static_cast<qint64>(std::floor(percent))); }
}  // namespace

// A button's index in buttons_ is also its index here, and refresh() relies on that. Zero is the
// "None" button.
const QList<double>& QmDiscountDialog::steps() {
  static const QList<double> s = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
  return s;
}

// Short screens are tested first, so 1024 x 540 gives 928 clamped to 560. Otherwise 1280 x 720
// gives 409 (32 % of the width), and a screen 400 wide gives 320.
int QmDiscountDialog::dialogWidth(const QSize& screen) {
  if (screen.height() < 560) return std::clamp(screen.width() - 96, 300, 560);
  if (screen.width() >= 600) return static_cast<int>(0.32 * screen.width());
  return screen.width() - 80;
}

QmDiscountDialog::QmDiscountDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("discountDialog"));
  setWindowTitle(QStringLiteral("Order discount"));
  // Without an app scope totals_ stays null: the dialog still opens, at 0 % and with a zero
  // subtotal.
  if (AppScope* scope = AppScope::instance()) totals_ = scope->read<TotalCartBloc>();
  selected_ = totals_ ? totals_->discountPercent() : 0;

  const QSize screen = parent ? parent->window()->size() : QSize(1280, 720);
  const bool shortScreen = screen.height() < 560;
  const double f = Responsive::fontWidth(screen);
  const int d = dialogWidth(screen);
  const int p = shortScreen ? 16 : 20;
  perRow_ = buttonsPerRow(screen);
  // Scales a font size with the screen, but never below the readable minimum passed as the second
  // argument.
  const auto px = [f](double k, int min) { return std::max(min, static_cast<int>(k * f)); };
  setStyleSheet(QStringLiteral("QDialog#discountDialog { background: white; border-radius: 12px; }"));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("discountContent"));
  content->setStyleSheet(QStringLiteral("QWidget#discountContent { background: white; }"));
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(p, p, p, p);
  col->setSpacing(0);

  auto* head = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("ORDER DISCOUNT"), content);
  title->setStyleSheet(QStringLiteral("font-weight: bold; color: #0D2A5C; font-size: %1px;").arg(px(0.013, 14)));
  auto* close = new QToolButton(content);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setText(QStringLiteral("\u2715"));
  close->setToolTip(QStringLiteral("Close"));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  head->addWidget(title, 1);
  head->addWidget(close);
  col->addLayout(head);
  col->addSpacing(4);
  auto* hint = new QLabel(QStringLiteral("Select a discount percentage to apply to the order total."), content);
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: #757575; font-size: %1px;").arg(px(0.009, 11)));
  col->addWidget(hint);
  col->addSpacing(shortScreen ? 12 : 16);

  auto* grid = new QGridLayout;
  grid->setSpacing(8);
  // The width left after the margins and the 8 px gaps, shared evenly. With d = 409, p = 20 and 4
  // per row: (409 - 40 - 24) / 4 = 86.
  const int bw = (d - 2 * p - (perRow_ - 1) * 8) / perRow_;
  const int bh = shortScreen ? 44 : 48;
  for (int i = 0; i < steps().size(); ++i) {
    const double step = steps()[i];
    auto* b = new QPushButton(step == 0 ? QStringLiteral("None") : whole(step) + QStringLiteral("%"), content);
    b->setFixedSize(bw, bh);
    // Kept on the button because refresh() rewrites the whole style sheet and needs the size
    // again.
    b->setProperty("fontPx", px(0.011, 12));
    connect(b, &QPushButton::clicked, this, [this, step] { select(step); });
    // Fills row by row: with 4 per row, index 5 lands in row 1, column 1.
    grid->addWidget(b, i / perRow_, i % perRow_);
    buttons_ << b;
  }
  col->addLayout(grid);
  col->addSpacing(shortScreen ? 12 : 20);

  box_ = new QWidget(content);
  box_->setObjectName(QStringLiteral("discountBox"));
  box_->setAttribute(Qt::WA_StyledBackground);
  box_->setStyleSheet(QStringLiteral("QWidget#discountBox { background: #FFF3E0; border-radius: 8px; }"
                                     "QLabel { color: #E65100; font-weight: bold; font-size: %1px; }")
                          .arg(px(0.010, 12)));
  auto* boxRow = new QHBoxLayout(box_);
  boxRow->setContentsMargins(12, 8, 12, 8);
  boxLeft_ = new QLabel(box_);
  boxRight_ = new QLabel(box_);
  boxRow->addWidget(boxLeft_);
  boxRow->addStretch();
  boxRow->addWidget(boxRight_);
  col->addWidget(box_);
  // The gap is a widget and not layout spacing, so that refresh() can hide it together with the
  // box.
  auto* boxGap = new QWidget(content);
  boxGap->setObjectName(QStringLiteral("boxGap"));
  boxGap->setFixedHeight(12);
  col->addWidget(boxGap);

  apply_ = new QPushButton(content);
  apply_->setObjectName(QStringLiteral("applyButton"));
  apply_->setFixedHeight(48);
  apply_->setProperty("fontPx", px(0.011, 12));
  connect(apply_, &QPushButton::clicked, this, &QmDiscountDialog::apply);
  col->addWidget(apply_);
  col->addStretch();
  scroll->setWidget(content);
  outer->addWidget(scroll);

  // Measured before refresh() can hide the discount box, so the height has room for it when a step
  // is picked later. On a low screen the height is capped and the scroll area takes over.
  const int h = content->sizeHint().height() + 60;
  resize(d, std::min(h, std::max(200, screen.height() - 24)));
  if (totals_) connect(totals_, &StateHolder::stateChanged, this, &QmDiscountDialog::refresh);
  refresh();
}

// Opens without blocking the caller. The dialog deletes itself on close, so the returned pointer
// must not be used after that.
QmDiscountDialog* QmDiscountDialog::openOn(QWidget* parent) {
  auto* d = new QmDiscountDialog(parent ? parent->window() : nullptr);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->QDialog::open();
  return d;
}

// Takes any percent, not just a listed step: 12 would light no button but would still be what
// apply() sends.
void QmDiscountDialog::select(double percent) {
  selected_ = percent;
  refresh();
}

// Prefers the model carried by a fetched state and otherwise falls back to the one the holder
// keeps, or 0 when there is none.
double QmDiscountDialog::subtotal() const {
  if (!totals_) return 0;
  if (const auto* fetched = std::get_if<FetchedTotalCart>(&totals_->state()); fetched && fetched->model)
    return fetched->model->subTotal;
  return totals_->model() ? totals_->model()->subTotal : 0;
}

QString QmDiscountDialog::boxLeftText() const { return boxLeft_->text(); }
QString QmDiscountDialog::boxRightText() const { return boxRight_->text(); }

// Division rounded up: 11 steps at 4 per row give 3 rows, at 6 per row 2.
int QmDiscountDialog::rowCount() const { return static_cast<int>((steps().size() + perRow_ - 1) / perRow_); }

void QmDiscountDialog::refresh() {
  for (int i = 0; i < buttons_.size(); ++i) {
    QPushButton* b = buttons_[i];
    // Exact comparison of doubles works here because small whole numbers are stored without error.
    const bool on = steps()[i] == selected_;
    const int fontPx = b->property("fontPx").toInt();
    b->setStyleSheet(on ? QStringLiteral("QPushButton { background: #0D2A5C; color: white; font-weight: bold; "
                                         "border: none; border-radius: 8px; font-size: %1px; }")
                              .arg(fontPx)
                        : QStringLiteral("QPushButton { background: #F0F0F0; color: #212121; font-weight: normal; "
                                         "border: 1px solid #BDBDBD; border-radius: 8px; font-size: %1px; }")
                              .arg(fontPx));
    if (on) {
      auto* shadow = new QGraphicsDropShadowEffect(b);
      shadow->setBlurRadius(8);
      shadow->setOffset(0, 2);
      shadow->setColor(QColor(0, 0, 0, 90));
      // Qt deletes the widget's previous effect when a new one or null is set, so repeated
      // refreshes do not pile up shadows.
      b->setGraphicsEffect(shadow);
    } else {
      b->setGraphicsEffect(nullptr);
    }
  }
  const bool any = selected_ > 0;
  box_->setVisible(any);
  if (QWidget* gap = findChild<QWidget*>(QStringLiteral("boxGap"))) gap->setVisible(any);
  boxLeft_->setText(QStringLiteral("Discount (") + whole(selected_) + QStringLiteral("%)"));
  // A subtotal of 40.00 at 15 % reads "-$6.00".
  boxRight_->setText(QStringLiteral("-$") + toFixed(subtotal() * selected_ / 100.0, 2));
  const int fontPx = apply_->property("fontPx").toInt();
  // Zero is a real choice: the button turns red and applying it takes the discount off.
  apply_->setText(any ? QStringLiteral("APPLY ") + whole(selected_) + QStringLiteral("% DISCOUNT")
                      : QStringLiteral("REMOVE DISCOUNT"));
  apply_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; "
                                       "border-radius: 8px; font-size: %2px; }")
                            .arg(any ? QStringLiteral("#2E7D32") : QStringLiteral("#C62828"))
                            .arg(fontPx));
}

// The flag ignores further taps while an earlier one still waits for its answer.
void QmDiscountDialog::apply() {
  if (applying_) return;
  StateHolder::launch(applyUnlessAsked());
}

// The discount prices the register's lines: not while a card sale asked for them at their price
// may still charge them, or the register would ask for one sum and the terminal take another.
QCoro::Task<void> QmDiscountDialog::applyUnlessAsked() {
  // The dialog may be closed, and so deleted, during the wait below. The guarded pointer tells
  // whether the members still exist afterwards.
  QPointer<QmDiscountDialog> self(this);
  // Copied before the wait, so a step tapped meanwhile does not change what this run applies.
  const double percent = selected_;
  // Choosing the percent already in force skips the question, as the prices would not move.
  if (totals_ && percent != totals_->discountPercent()) {
    applying_ = true;
    std::optional<QString> refusal;
    try {
      const CheckDue checkDue(DbHelper::instance().database());
      QCoro::Task<CheckDue::Answer> asking = checkDue.ask(CheckDue::Subject::onRegister(SaleSource::current()));
      const CheckDue::Answer due = co_await std::move(asking);
      // Sales listed in cardSales take precedence for the message; asideSales count only when that
      // list is empty.
      if (!due.cardSales.empty()) refusal = CheckDiscard::onTerminal(due.cardSales, CheckDiscard::Door::register_);
      else if (!due.asideSales.empty()) refusal = PopUpPayment::kCartOnOtherAccount;
    } catch (const std::exception& e) {
      dd(QStringLiteral("Discount: the card sales could not be read: ") + QString::fromUtf8(e.what()));
      // A failed read refuses as well: the discount goes through only after a clear answer.
      refusal = CheckDiscard::kUnread;
    }
    // Must come before any member is touched, applying_ included.
    if (!self) co_return;
    applying_ = false;
    if (refusal) {
      // Shown on the parent where there is one, because reject() closes this dialog right after.
      errorSnackBar(parentWidget() ? parentWidget() : this, *refusal);
      reject();
      co_return;
    }
  }
  if (totals_) {
    totals_->add(ApplyDiscountEvent{percent});
    // kept with its check at once: a sign-out or a restart must not price the rest of it anew
    TotalCartBloc::parkDiscount(SaleTypeCubit::current, percent);
  }
  accept();
}
