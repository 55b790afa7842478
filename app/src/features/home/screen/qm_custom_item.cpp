/*
 * Adds a free-priced item to the register's cart from a dialog with an amount keypad. AmountKeypad
 * collects cents as digits and reports each accepted key through amountChanged; QmCustomItem keeps
 * the latest amount and the taxable choice. addItem sends them with the current cart to
 * AddToCartBloc, and onAdded takes the finished cart back, passes it to the line and total blocs
 * and stores it as the register's cart. The dialog then stays open with the amount at zero, ready
 * for the next item.
 */
#include "features/home/screen/qm_custom_item.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_scope.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/dailog_subcategory/bloc/add_to_cart_bloc.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "services/money.h"
#include "utils/responsive.h"

// With side set the panel stands beside the keys, two fifths of the width against three; otherwise
// it goes below and takes just the height it needs. The panel may be null.
AmountKeypad::AmountKeypad(bool side, QWidget* sidePanel, QWidget* parent) : QWidget(parent) {
  auto* outer = side ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : static_cast<QBoxLayout*>(new QVBoxLayout(this));
  outer->setContentsMargins(0, 0, 0, 0);
  auto* left = new QVBoxLayout;
  auto* head = new QHBoxLayout;
  auto* caption = new QLabel(QStringLiteral("Amount"), this);
  caption->setStyleSheet(QStringLiteral("color: #49454F; font-size: 16px;"));
  display_ = new QLabel(this);
  display_->setObjectName(QStringLiteral("amountDisplay"));
  display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  display_->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold;"));
  head->addWidget(caption);
  head->addWidget(display_, 1);
  left->addLayout(head);
  auto* grid = new QGridLayout;
  grid->setSpacing(6);
  const QStringList keys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "00", "0", "C"};
  for (int i = 0; i < keys.size(); ++i) {
    auto* b = new QPushButton(keys[i], this);
    b->setObjectName(QStringLiteral("key_") + keys[i]);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    b->setMinimumHeight(36);
    b->setStyleSheet(QStringLiteral("QPushButton { font-size: 20px; color: #1D1B20; background: #F3F3F3; border: 1px solid #DDD; "
                                    "border-radius: 6px; } QPushButton:pressed { background: #DDD; }"));
    const QString key = keys[i];
    connect(b, &QPushButton::clicked, this, [this, key] { press(key); });
    // Three keys to a row: "00" is number 9 counted from 0, so it lands in row 3, column 0.
    grid->addWidget(b, i / 3, i % 3);
  }
  left->addLayout(grid, 1);
  outer->addLayout(left, side ? 3 : 1);
  if (sidePanel) outer->addWidget(sidePanel, side ? 2 : 0);
  refresh();
}

// The digits are cents: "1250" is 12.50. No digits is 0.
double AmountKeypad::amount() const { return digits_.isEmpty() ? 0 : digits_.toLongLong() / 100.0; }

QString AmountKeypad::displayText() const { return display_->text(); }

void AmountKeypad::press(const QString& key) {
  if (key == QLatin1String("C")) {
    digits_.clear();
  } else {
    // A key is added on the right and leading zeros are dropped: "12" and "00" give "1200", shown
    // as $12.00, while "00" on an empty amount leaves it empty.
    QString next = digits_ + key;
    while (next.startsWith(QLatin1Char('0'))) next.remove(0, 1);
    // A key that would pass ten digits is ignored whole, so the largest amount is 99999999.99;
    // with nine digits in, "00" does nothing but "0" still fits.
    if (next.size() > 10) return;
    digits_ = next;
  }
  refresh();
  Q_EMIT amountChanged(amount());
}

// Sends no amountChanged, so a caller that keeps the amount has to set its own copy to zero, as
// onAdded does.
void AmountKeypad::reset() {
  digits_.clear();
  refresh();
}

void AmountKeypad::refresh() { display_->setText(QStringLiteral("$") + toFixed(amount(), 2)); }

// The margin on one side, not the sum of both. A screen of 1280 x 720 that isShort does not report
// as short gives 320 and 72; a short one gives 128 and 12. Below a width of 600 the side margin is
// a fixed 16.
QSize QmCustomItem::inset(const QSize& screen) {
  const bool shortScreen = isShort(screen);
  const int across = screen.width() >= 600 ? static_cast<int>(screen.width() * (shortScreen ? 0.1 : 0.25)) : 16;
  const int down = shortScreen ? 12 : static_cast<int>(screen.height() * 0.1);
  return {across, down};
}

QmCustomItem::QmCustomItem(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("customItem"));
  setWindowTitle(QStringLiteral("Custom Item"));
  const QSize screen = parent ? parent->window()->size() : QSize(1280, 720);
  const double f = Responsive::fontWidth(screen);
  const QSize in = inset(screen);
  // Both margins come off: 320 and 72 leave 640 x 576 of 1280 x 720. The lower limits of 280 and
  // 300 hold on small screens.
  resize(std::max(280, screen.width() - 2 * in.width()), std::max(300, screen.height() - 2 * in.height()));
  side_ = isShort(screen);
  setStyleSheet(QStringLiteral("QDialog#customItem { background: white; border-radius: 5px; }"));

  auto* root = new QVBoxLayout(this);
  const int pad = std::max(4, static_cast<int>(screen.width() * 0.005));
  root->setContentsMargins(pad, pad, pad, pad);
  auto* head = new QHBoxLayout;
  auto* back = new QToolButton(this);
  back->setObjectName(QStringLiteral("backButton"));
  back->setText(QStringLiteral("\u2190"));
  back->setToolTip(QStringLiteral("Close"));
  back->setAutoRaise(true);
  back->setStyleSheet(QStringLiteral("font-size: %1px;").arg(std::max(16, static_cast<int>(0.02 * f))));
  connect(back, &QToolButton::clicked, this, &QDialog::reject);
  auto* title = new QLabel(QStringLiteral("Custom Item"), this);
  title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px;").arg(std::max(14, static_cast<int>(0.018 * f))));
  head->addWidget(back);
  head->addWidget(title, 1);
  root->addLayout(head);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
  root->addWidget(line);

  // No parent yet: the keypad's layout takes the panel over below.
  auto* panel = new QWidget;
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 4, 0, 0);
  auto* taxRow = new QHBoxLayout;
  auto* taxLabel = new QLabel(QStringLiteral("Taxable"), panel);
  const int textPx = std::max(12, static_cast<int>(0.015 * f));
  taxLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px;").arg(textPx));
  switch_ = new QCheckBox(panel);
  switch_->setObjectName(QStringLiteral("taxableSwitch"));
  switch_->setChecked(true);
  switch_->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 40px; height: 22px; }"));
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) { taxable_ = on; });
  taxRow->addStretch();
  taxRow->addWidget(taxLabel);
  taxRow->addWidget(switch_);
  taxRow->addStretch();
  panelLayout->addLayout(taxRow);
  add_ = new QPushButton(QStringLiteral("Add Custom Item"), panel);
  add_->setObjectName(QStringLiteral("addButton"));
  add_->setMinimumHeight(44);
  add_->setStyleSheet(QStringLiteral("QPushButton { background: #1565C0; color: white; font-weight: bold; "
                                     "font-size: %1px; border-radius: 6px; }").arg(textPx));
  connect(add_, &QPushButton::clicked, this, &QmCustomItem::addItem);
  panelLayout->addWidget(add_);
  // Beside the keys the panel can be taller than its controls; the stretch keeps them at the top.
  if (side_) panelLayout->addStretch();

  keypad_ = new AmountKeypad(side_, panel, this);
  connect(keypad_, &AmountKeypad::amountChanged, this, [this](double a) { amount_ = a; });
  root->addWidget(keypad_, 1);

  if (AppScope* scope = AppScope::instance()) bloc_ = scope->read<AddToCartBloc>();
  if (bloc_) connect(bloc_, &StateHolder::stateChanged, this, &QmCustomItem::onAdded);
}

QmCustomItem* QmCustomItem::openOn(QWidget* parent) {
  auto* d = new QmCustomItem(parent ? parent->window() : nullptr);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->QDialog::open();
  return d;
}

void QmCustomItem::addItem() {
  if (!bloc_) return;
  ProductModel p;
  p.id = 0;
  p.maincateid = 0;
  p.maincatename = QString();
  p.menuDescription = QString();
  p.menuName = QStringLiteral("Custom Item");
  p.menuPrice = amount_;
  p.showItemPrice = amount_;
  p.tax = 0;
  p.munePhoto = QString();
  p.menuPhotoThumb = QString();
  p.taxable = taxable_;
  // The cart goes along as it is now; the register's text is replaced in onAdded, once the bloc
  // has answered.
  bloc_->add(AddToCartPress{std::nullopt, p, QStringLiteral("1"), registerCartJson, {}, QString()});
}

void QmCustomItem::onAdded() {
  // The bloc passes through other states too; those leave the dialog as it is.
  const auto* fetched = std::get_if<FetchedAddToCart>(&bloc_->state());
  if (!fetched) return;
  const QString cart = fetched->model.cart;
  if (AppScope* scope = AppScope::instance()) {
    if (auto* lines = scope->read<GetCartBloc>()) lines->add(GetCartPress{cart});
    if (auto* totals = scope->read<TotalCartBloc>()) totals->add(TotalCartPress{cart});
  }
  // Both shared texts take the new cart, so the next addItem builds on it.
  registerCartJson = cart;
  holdCartJson = cart;
  amount_ = 0;
  keypad_->reset();
}
