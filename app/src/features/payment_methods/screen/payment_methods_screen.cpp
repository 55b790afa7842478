/*
 * Builds the payment setup screen: cards for EBT, cash discount, sales tax and notification sound
 * above the list of gateways, plus the dialogs that edit the discount and the tax. The first three
 * settings start from the stored login and live in members from which the cards are drawn; a
 * change goes to the server in a coroutine and lasts only if the call reports success. The
 * gateways take another path: buttons post events to a bloc, and its state changes redraw or
 * reload the list. The coroutines hold guarded pointers, as the screen may be gone after a wait.
 */
#include "features/payment_methods/screen/payment_methods_screen.h"

#include <QCheckBox>
#include <algorithm>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "core/switch_button.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/auth/models/user_model.h"
#include "features/auth/repository/account_repository.h"
#include "features/dashboard/screen/dashboard_icons.h"
#include "features/kiosk_orders/screen/notification_sound_dialog.h"
#include "features/kiosk_orders/service/notification_sound.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/payment_methods/screen/payment_method_form_dialog.h"
#include "features/staff/screen/staff_widgets.h"
#include "services/app_log.h"
#include "services/storage.h"
#include "style/app_theme.h"
#include "style/component.h"

namespace PaymentSetupUi {
const QColor kOnGreen(0x2E, 0x7D, 0x32);
const QColor kOffGrey(0x9E, 0x9E, 0x9E);
const QColor kInk(0x21, 0x21, 0x21);

QLabel* badge(QWidget* parent) {
  auto* b = new QLabel(parent);
  b->setFixedSize(44, 44);
  b->setAlignment(Qt::AlignCenter);
  return b;
}

// Draws on a pixmap of twice the size and marks it with a ratio of 2, so it still measures 44
// units but stays sharp on dense displays. The ground is the icon's own colour at alpha 36 of 255,
// about 14 %.
void paintBadge(QLabel* badge, DashboardIcons::Icon icon, bool on) {
  const QColor color = on ? kOnGreen : kOffGrey;
  QPixmap pm(44 * 2, 44 * 2);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QColor ground = color;
  ground.setAlpha(36);
  p.setPen(Qt::NoPen);
  p.setBrush(ground);
  p.drawRoundedRect(QRectF(0, 0, 44, 44), 12, 12);
  DashboardIcons::paint(p, icon, QRectF(10, 10, 24, 24), color);
  // Painting has to be finished before the pixmap is handed to the label.
  p.end();
  badge->setPixmap(pm);
}

QLabel* text(const QString& s, int px, int weight, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(s, parent);
  StaffUi::setFont(l, px, weight);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  return l;
}

QPushButton* dialogButton(const QString& label, bool primary, QWidget* parent) {
  auto* b = new QPushButton(label, parent);
  // The object name follows the label, so "Save" is found as "save"; a new label changes the name
  // as well.
  b->setObjectName(label.toLower());
  b->setMinimumHeight(StaffUi::kTouch);
  b->setCursor(Qt::PointingHandCursor);
  if (primary)
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                    " padding: 0 20px; font-weight: 600; }")
                         .arg(Component::appColor.name()));
  else
    b->setProperty("flat", true);
  return b;
}

// A switch with its title and the line under it.
QWidget* switchRow(const QString& title, const QString& line, SwitchButton** out, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 4, 0, 4);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(text(title, 15, QFont::DemiBold, kInk, row));
  QLabel* under = text(line, 13, QFont::Normal, AppTheme::outline, row);
  under->setWordWrap(true);
  texts->addWidget(under);
  // The texts take all the spare width, which keeps the switches in line at the right edge.
  h->addLayout(texts, 1);
  *out = new SwitchButton(row);
  (*out)->setObjectName(title);
  h->addWidget(*out, 0, Qt::AlignVCenter);
  return row;
}

QLineEdit* percentField(const QString& hint, QWidget* parent) {
  auto* f = new QLineEdit(parent);
  f->setPlaceholderText(hint);
  f->setMinimumHeight(StaffUi::kTouch);
  f->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  auto* suffix = new QLabel(QStringLiteral("%"), f);
  suffix->setObjectName(QStringLiteral("suffix"));
  // Keeps typed digits clear of the percent sign, which lies over the last 24 units of the field.
  f->setTextMargins(0, 0, 24, 0);
  suffix->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::outline.name()));
  suffix->resize(20, StaffUi::kTouch);
  // the suffix sits at the field's right end
  struct Place : QObject {
    using QObject::QObject;
    // Runs for events of the field, while parent() is the suffix label this filter was created
    // with. A field 200 wide puts the label at x = 176. It returns false so that the field still
    // handles its own resize.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Resize) {
        auto* field = static_cast<QWidget*>(watched);
        auto* label = static_cast<QWidget*>(parent());
        label->move(field->width() - 24, (field->height() - label->height()) / 2);
      }
      return false;
    }
  };
  // The filter belongs to the suffix and the suffix to the field, so all of them are deleted
  // together.
  f->installEventFilter(new Place(suffix));
  return f;
}

// Whole numbers without decimals, others with two (3, 3.50).
QString shownPercent(double value) {
  // 3.0 equals its floor and prints as "3"; 3.5 does not and prints as "3.50".
  return value == std::floor(value) ? QString::number(value, 'f', 0) : QString::number(value, 'f', 2);
}

// Trims a second time because "3 %" still ends in a space once the sign is gone.
QString dropPercent(QString text) { return text.trimmed().remove(QLatin1Char('%')).trimmed(); }
}  // namespace PaymentSetupUi


// Also used by the form dialog, so the tiles there and the cards here show the same picture for a
// name.
QPixmap PaymentSetupIcons::pixmap(const QString& iconName, const QColor& color, int size) {
  using I = DashboardIcons::Icon;
  // Case does not matter, and "money" and "cash" share one picture, as do "bank" and
  // "account_balance". An empty or unknown name keeps the default icon.
  const QString name = iconName.toLower();
  I icon = I::pointOfSale;  // "payment", "credit_card" and anything unknown
  if (name == QLatin1String("money") || name == QLatin1String("cash")) icon = I::currencyExchange;
  else if (name == QLatin1String("account_balance") || name == QLatin1String("bank")) icon = I::accountBalance;
  else if (name == QLatin1String("wallet")) icon = I::bag;
  else if (name == QLatin1String("mobile")) icon = I::smartphone;
  else if (name == QLatin1String("credit_card")) icon = I::receiptLong;
  // Twice the asked size in pixels, with a ratio of 2: a size of 24 gives 48 pixels shown as 24
  // units.
  QPixmap pm(size * 2, size * 2);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  DashboardIcons::paint(p, icon, QRectF(0, 0, size, size), color);
  return pm;
}

// --- cash discount dialog ---

std::optional<double> CashDiscountDialog::readPercent(const QString& text) {
  const QString t = PaymentSetupUi::dropPercent(text);
  // An empty field means 0, while nullopt is kept for text that is no number. The range is left to
  // the callers, which treat it differently: one corrects the value, the other refuses it.
  if (t.isEmpty()) return 0.0;
  bool ok = false;
  const double value = t.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// `opening_` keeps the settings as they were given, the base for the copy made in accept().
// `result_` starts out the same and changes only when a save goes through.
CashDiscountDialog::CashDiscountDialog(const CashDiscountConfig& current, QWidget* parent)
    : QDialog(parent), opening_(current), result_(current) {
  setObjectName(QStringLiteral("CashDiscountDialog"));
  setWindowTitle(QStringLiteral("Cash discount"));
  setStyleSheet(StaffUi::sheet());
  QVBoxLayout* column = StaffUi::dialogColumn(this);
  column->addWidget(PaymentSetupUi::switchRow(QStringLiteral("Cash discount"), QStringLiteral("Charge a lower price when the customer pays cash"),
                              &on_, this));
  column->addWidget(PaymentSetupUi::switchRow(QStringLiteral("Terminal"), QStringLiteral("Let the Valor terminal apply its own cash discount"),
                              &terminal_, this));
  on_->setChecked(current.cashDiscount);
  terminal_->setChecked(current.terminalCashDiscount);
  column->addWidget(StaffUi::caption(QStringLiteral("Discount %"), this));
  percent_ = PaymentSetupUi::percentField(QStringLiteral("e.g. 3"), this);
  percent_->setObjectName(QStringLiteral("percent"));
  // A percentage of 0 is left blank so the hint can show; readPercent() turns the blank back into
  // 0.
  if (current.cashDiscountPercentage != 0) percent_->setText(PaymentSetupUi::shownPercent(current.cashDiscountPercentage));
  column->addWidget(percent_);
  error_ = new StaffUi::FieldError(this);
  column->addWidget(error_);
  markup_ = new QCheckBox(QStringLiteral("Raise all menu prices by this percentage"), this);
  markup_->setObjectName(QStringLiteral("markup"));
  markup_->setChecked(current.cashDiscountMarkupPrices);
  column->addWidget(markup_);
  QLabel* markupLine = PaymentSetupUi::text(QStringLiteral("Menu prices are shown marked up; cash pays the entered price"), 13, QFont::Normal,
                            AppTheme::outline, this);
  markupLine->setWordWrap(true);
  markupLine->setContentsMargins(28, 0, 0, 0);
  column->addWidget(markupLine);
  QLabel* note = PaymentSetupUi::text(QStringLiteral("When on with a percentage above zero, the cash price is that much lower than the card price."),
                      13, QFont::Normal, AppTheme::outline, this);
  note->setWordWrap(true);
  column->addWidget(note);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* cancel = PaymentSetupUi::dialogButton(QStringLiteral("Cancel"), false, this);
  QPushButton* save = PaymentSetupUi::dialogButton(QStringLiteral("Save"), true, this);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(on_, &QAbstractButton::toggled, this, &CashDiscountDialog::follow);
  // The signal was connected after the switch had been set, so the opening state has to be applied
  // by hand.
  follow();
  setMinimumWidth(420);
}

// Disables the fields but does not clear them: switching off and on again brings the typed values
// back. accept() still reads and checks them while the switch is off.
void CashDiscountDialog::follow() {
  percent_->setEnabled(on_->isChecked());
  markup_->setEnabled(on_->isChecked());
}

// Closes only when the number in the field is the one to be saved. Typing 150 puts 100 in the
// field with a message and the dialog stays open; the second Save reads 100, finds nothing to
// correct and closes.
void CashDiscountDialog::accept() {
  const std::optional<double> read = readPercent(percent_->text());
  if (!read) {
    error_->setMessage(QStringLiteral("Enter a percentage from 0 to 100"));
    return;
  }
  const double clamped = std::clamp(*read, 0.0, 100.0);
  if (clamped != *read) {
    // Shown before it is saved: the server gets the value in the field.
    percent_->setText(PaymentSetupUi::shownPercent(clamped));
    error_->setMessage(QStringLiteral("A percentage runs from 0 to 100: set to %1%, Save again to keep it")
                           .arg(PaymentSetupUi::shownPercent(clamped)));
    return;
  }
  // Mind the order of the arguments: three of the four are booleans, so two swapped ones would
  // still compile.
  result_ = opening_.copyWith(on_->isChecked(), terminal_->isChecked(), clamped, markup_->isChecked());
  QDialog::accept();
}

// --- sales tax dialog ---

SalesTaxDialog::SalesTaxDialog(double rate, const QString& label, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SalesTaxDialog"));
  setWindowTitle(QStringLiteral("Sales tax"));
  setStyleSheet(StaffUi::sheet());
  QVBoxLayout* column = StaffUi::dialogColumn(this);
  column->addWidget(StaffUi::caption(QStringLiteral("Sales tax %"), this));
  rateField_ = PaymentSetupUi::percentField(QStringLiteral("e.g. 9.25"), this);
  rateField_->setObjectName(QStringLiteral("rate"));
  // Uses the format with up to three decimals, so a rate such as 9.125 comes back unrounded when
  // the dialog is opened again.
  if (rate != 0) rateField_->setText(PaymentMethodsScreen::formatPercent(rate));
  column->addWidget(rateField_);
  error_ = new StaffUi::FieldError(this);
  column->addWidget(error_);
  column->addWidget(StaffUi::caption(QStringLiteral("Name on cart & receipts"), this));
  labelField_ = new QLineEdit(label, this);
  labelField_->setObjectName(QStringLiteral("label"));
  labelField_->setPlaceholderText(QStringLiteral("Tax"));
  labelField_->setMaxLength(12);
  labelField_->setMinimumHeight(StaffUi::kTouch);
  // every word capitalised as it is typed
  connect(labelField_, &QLineEdit::textEdited, this, [this](const QString& t) {
    // textEdited comes only from the user's typing, not from setText(), so the correction below
    // does not call this again. Typing "state tax" gives "State Tax".
    QString out = t;
    for (int i = 0; i < out.size(); ++i)
      if (out[i].isLetter() && (i == 0 || out[i - 1].isSpace())) out[i] = out[i].toUpper();
    if (out != t) {
      // setText() moves the cursor to the end, so it is put back for someone typing in the middle.
      // The old position still fits, because letters are replaced one for one.
      const int at = labelField_->cursorPosition();
      labelField_->setText(out);
      labelField_->setCursorPosition(at);
    }
  });
  column->addWidget(labelField_);
  column->addWidget(PaymentSetupUi::text(QStringLiteral("e.g. VAT, GST, HST. Empty shows \"Tax\"."), 13, QFont::Normal, AppTheme::outline, this));
  QLabel* note = PaymentSetupUi::text(QStringLiteral("Applied to taxable items on new orders, on every device and for online orders. "
                                     "Leave empty or 0 for no tax."),
                      13, QFont::Normal, AppTheme::outline, this);
  note->setWordWrap(true);
  column->addWidget(note);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* cancel = PaymentSetupUi::dialogButton(QStringLiteral("Cancel"), false, this);
  QPushButton* save = PaymentSetupUi::dialogButton(QStringLiteral("Save"), true, this);
  // Enter is answered by the returnPressed connections below; an auto-default button would react
  // to the same key as well.
  save->setAutoDefault(false);
  cancel->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(rateField_, &QLineEdit::returnPressed, this, &QDialog::accept);
  connect(labelField_, &QLineEdit::returnPressed, this, &QDialog::accept);
  setMinimumWidth(420);
  rateField_->setFocus();
}

QString SalesTaxDialog::label() const { return labelField_->text().trimmed(); }

void SalesTaxDialog::accept() {
  const std::optional<double> read = CashDiscountDialog::readPercent(rateField_->text());
  // A value out of range is refused, not corrected as in the cash discount dialog; 0 and 100
  // themselves are allowed. `rate_` is written only after this test.
  if (!read || *read < 0 || *read > 100) {
    error_->setMessage(QStringLiteral("Enter a percentage from 0 to 100"));
    return;
  }
  rate_ = *read;
  QDialog::accept();
}

// --- screen ---

QString PaymentMethodsScreen::formatPercent(double value) {
  // Three decimals first, then the trailing zeros go, then a point left bare: 9.250 becomes "9.25"
  // and 8.000 becomes "8". The loop stops at the point, so 100.000 ends as "100", not "1".
  QString s = QString::number(value, 'f', 3);
  while (s.contains(QLatin1Char('.')) && s.endsWith(QLatin1Char('0'))) s.chop(1);
  if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  return s;
}

QString PaymentMethodsScreen::cashDiscountLine(const CashDiscountConfig& config) {
  // renderCards() colours the badge by the same isActive(), so line and badge agree.
  if (!config.isActive()) return QStringLiteral("Off \u2014 cash and card are the same price");
  return QStringLiteral("Cash pays ") + PaymentSetupUi::shownPercent(config.cashDiscountPercentage) + QStringLiteral("% less than card");
}

QString PaymentMethodsScreen::salesTaxLine(double rate, const QString& label) {
  // A rate of 0 or less reads as off, in step with the badge, which lights up only above 0.
  if (rate <= 0) return QStringLiteral("Off \u2014 no sales tax is charged");
  // A blank name is shown as "Tax", as the dialog's hint says. A rate of 9.25 with the name "VAT"
  // reads: 9.25% on taxable items · shown as "VAT".
  const QString name = label.trimmed().isEmpty() ? QStringLiteral("Tax") : label.trimmed();
  return formatPercent(rate) + QStringLiteral("% on taxable items \u00B7 shown as \"") + name + QLatin1Char('"');
}

PaymentMethodsScreen::PaymentMethodsScreen(QWidget* parent) : QWidget(parent), bloc_(new PaymentMethodsBloc(this)) {
  setObjectName(QStringLiteral("PaymentMethodsScreen"));
  // A QWidget subclass does not paint a background from a style sheet unless this attribute is
  // set.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#PaymentMethodsScreen, #SetupPage { background: #F5F6F8; }"
                               " QFrame#SettingCard, QFrame#GatewayCard { background: white; border-radius: 12px;"
                               " border: 1px solid #E0E0E0; }"
                               " QFrame#GatewayCard[active=\"true\"] { border: 2px solid %1; }")
                    .arg(PaymentSetupUi::kOnGreen.name()) +
                StaffUi::sheet());
  // Read without waiting, so the first draw already has the right values. With nobody signed in,
  // EBT is off, the tax is 0 and its name is empty.
  const std::optional<UserModel> user = Storage().getLoginUserSync<UserModel>();
  ebtOn_ = user && user->ebtEnabled;
  cashDiscount_ = CashDiscountConfig::fromUser(user);
  salesTax_ = user ? user->tax : 0;
  taxLabel_ = user ? user->taxLabel : QString();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new StaffUi::TitleBar(QStringLiteral("Payment Methods"), this));
  page_ = new QScrollArea(this);
  page_->setObjectName(QStringLiteral("SetupScroll"));
  page_->setWidgetResizable(true);
  page_->setFrameShape(QFrame::NoFrame);
  page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(page_);
  body->setObjectName(QStringLiteral("SetupPage"));
  frame_ = new QVBoxLayout(body);
  frame_->setSpacing(10);

  // EBT: the switch is the card's control.
  {
    auto* card = new QFrame(body);
    card->setObjectName(QStringLiteral("SettingCard"));
    card->setProperty("setting", QStringLiteral("ebt"));
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(14, 10, 14, 10);
    ebtBadge_ = PaymentSetupUi::badge(card);
    h->addWidget(ebtBadge_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(PaymentSetupUi::text(QStringLiteral("Enable EBT"), 16, QFont::Bold, PaymentSetupUi::kInk, card));
    QLabel* line = PaymentSetupUi::text(QStringLiteral("Offer the EBT tender (Valor terminal) on the register. Applies to the whole restaurant, "
                                       "on every device."),
                        13, QFont::Normal, AppTheme::outline, card);
    line->setWordWrap(true);
    texts->addWidget(line);
    h->addLayout(texts, 1);
    ebtSwitch_ = new SwitchButton(card);
    ebtSwitch_->setObjectName(QStringLiteral("ebtSwitch"));
    h->addWidget(ebtSwitch_);
    frame_->addWidget(card);
    // Listens to clicked, not toggled: only a press by the user starts a save, not a setChecked()
    // from renderCards().
    connect(ebtSwitch_, &QAbstractButton::clicked, this, [this](bool on) { StateHolder::launch(onEbtChanged(on)); });
  }
  QWidget* cash = settingCard(QStringLiteral("cashDiscount"), QStringLiteral("Cash Discount"), &cashBadge_, &cashLine_, true);
  QWidget* tax = settingCard(QStringLiteral("salesTax"), QStringLiteral("Sales Tax"), &taxBadge_, &taxLine_, true);
  QWidget* sound =
      settingCard(QStringLiteral("notificationSound"), QStringLiteral("Notification Sound"), &soundBadge_, &soundLine_, true);
  for (QWidget* card : {cash, tax, sound}) frame_->addWidget(card);
  // The casts are valid because settingCard() builds a QPushButton and merely returns it as a
  // QWidget.
  connect(static_cast<QPushButton*>(cash), &QPushButton::clicked, this,
          [this] { StateHolder::launch(openCashDiscountSettings()); });
  connect(static_cast<QPushButton*>(tax), &QPushButton::clicked, this, [this] { StateHolder::launch(openSalesTaxSettings()); });
  connect(static_cast<QPushButton*>(sound), &QPushButton::clicked, this,
          [this] { StateHolder::launch(openNotificationSound()); });

  // A scroll area inside the page's own one; placeForSize() lets only one of the two scroll
  // vertically at a time.
  listArea_ = new QScrollArea(body);
  listArea_->setObjectName(QStringLiteral("GatewayList"));
  listArea_->setWidgetResizable(true);
  listArea_->setFrameShape(QFrame::NoFrame);
  listArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listBody_ = new QWidget(listArea_);
  listBody_->setObjectName(QStringLiteral("SetupPage"));
  listColumn_ = new QVBoxLayout(listBody_);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  listColumn_->setSpacing(10);
  listArea_->setWidget(listBody_);
  frame_->addWidget(listArea_, 1);
  page_->setWidget(body);
  outer->addWidget(page_, 1);

  // Belongs to no layout, so it floats over the page. resizeEvent() finds it by its object name
  // and sets its place.
  auto* add = new QToolButton(this);
  add->setObjectName(QStringLiteral("addGateway"));
  add->setIcon(StaffUi::icon(StaffUi::Glyph::plus, Qt::white, 28));
  add->setIconSize(QSize(28, 28));
  add->setFixedSize(56, 56);
  add->setToolTip(QStringLiteral("Add payment method"));
  add->setCursor(Qt::PointingHandCursor);
  add->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }")
                         .arg(Component::appColor.name()));
  add->raise();
  connect(add, &QToolButton::clicked, this, [this] { showAddEditDialog(std::nullopt); });

  // Connected before the first load is asked for, so that none of its states is missed. The two
  // calls at the end draw the screen once without waiting for the bloc.
  connect(bloc_, &StateHolder::stateChanged, this, &PaymentMethodsScreen::onListState);
  bloc_->add(PaymentMethodsList{});
  renderCards();
  renderList();
}

PaymentMethodsScreen::~PaymentMethodsScreen() = default;

// Leaves the badge and the state line blank and hands both back through the pointers, for
// renderCards() to fill. The caller connects the click.
QWidget* PaymentMethodsScreen::settingCard(const QString& name, const QString& title, QLabel** badgeOut, QLabel** line,
                                           bool chevron) {
  // a button, so the whole card is one tap target
  auto* card = new QPushButton(this);
  card->setObjectName(name);
  card->setCursor(Qt::PointingHandCursor);
  // `name` is the object name and also part of the selector, so it has to be a plain identifier.
  // Naming the button in the rule keeps it from applying to other buttons.
  card->setStyleSheet(QStringLiteral("QPushButton#%1 { background: white; border: 1px solid #E0E0E0; border-radius: 12px; }"
                                     " QPushButton#%1:pressed { background: #EEF2F7; }")
                          .arg(name));
  auto* h = new QHBoxLayout(card);
  h->setContentsMargins(14, 10, 14, 10);
  *badgeOut = PaymentSetupUi::badge(card);
  h->addWidget(*badgeOut);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(PaymentSetupUi::text(title, 16, QFont::Bold, PaymentSetupUi::kInk, card));
  *line = PaymentSetupUi::text(QString(), 13, QFont::Normal, AppTheme::outline, card);
  (*line)->setObjectName(QStringLiteral("stateLine"));
  (*line)->setWordWrap(true);
  texts->addWidget(*line);
  h->addLayout(texts, 1);
  if (chevron) {
    auto* c = new QLabel(card);
    // 48 pixels at a ratio of 2 make the 24 units drawn below.
    QPixmap pm(48, 48);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    DashboardIcons::paint(p, DashboardIcons::Icon::chevronRight, QRectF(0, 0, 24, 24), PaymentSetupUi::kOffGrey);
    p.end();
    c->setPixmap(pm);
    h->addWidget(c);
  }
  card->setMinimumHeight(68);
  // the card's height follows its wrapped line
  card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  return card;
}

// Draws the cards from the members and reads nothing back from the widgets. Change the members
// first, then call this.
void PaymentMethodsScreen::renderCards() {
  using I = DashboardIcons::Icon;
  {
    // The switch is only being brought in line with `ebtOn_`, so its signals are held back until
    // the end of this block.
    const QSignalBlocker quiet(ebtSwitch_);
    ebtSwitch_->setChecked(ebtOn_);
  }
  // Locked while a save is under way. A second press would start another call, and its `before`
  // would be a value the server has not confirmed yet.
  ebtSwitch_->setEnabled(!ebtSaving_);
  PaymentSetupUi::paintBadge(ebtBadge_, I::pointOfSale, ebtOn_);
  PaymentSetupUi::paintBadge(cashBadge_, I::currencyExchange, cashDiscount_.isActive());
  cashLine_->setText(cashDiscountLine(cashDiscount_));
  PaymentSetupUi::paintBadge(taxBadge_, I::receiptLong, salesTax_ > 0);
  taxLine_->setText(salesTaxLine(salesTax_, taxLabel_));
  // Made anew for each draw instead of being kept in a member like the other settings, so
  // openNotificationSound() only has to redraw.
  const NotificationSoundSettings sound;
  const bool soundOn = sound.enabled();
  PaymentSetupUi::paintBadge(soundBadge_, I::bellOutline, soundOn);
  soundLine_->setText(soundOn ? QStringLiteral("On \u2014 ") + sound.sound().label
                              : QStringLiteral("Off \u2014 new orders are silent"));
  // A new text may wrap to more or fewer lines, so the layout is told to ask each card for its
  // size again.
  for (QLabel* l : {cashLine_, taxLine_, soundLine_}) l->parentWidget()->updateGeometry();
}

// The added, updated and deleted states are passing ones: each shows a note and asks for the list
// again. An error shows a note too, but waits for the user to retry. A fetched list needs nothing
// but the redraw at the end.
void PaymentMethodsScreen::onListState() {
  const PaymentMethodsState& state = bloc_->state();
  if (const auto* error = std::get_if<PaymentMethodsError>(&state)) {
    SnackBar::showError(this, QStringLiteral("Error: ") + error->message);
  } else if (std::holds_alternative<PaymentMethodsAdded>(state)) {
    SnackBar::showFloating(this, QStringLiteral("Payment method added successfully"), PaymentSetupUi::kOnGreen);
    bloc_->add(PaymentMethodsList{});
  } else if (std::holds_alternative<PaymentMethodsUpdated>(state)) {
    SnackBar::showFloating(this, QStringLiteral("Payment method updated successfully"), PaymentSetupUi::kOnGreen);
    bloc_->add(PaymentMethodsList{});
  } else if (std::holds_alternative<PaymentMethodsDeleted>(state)) {
    SnackBar::showFloating(this, QStringLiteral("Payment method deleted successfully"), PaymentSetupUi::kOnGreen);
    bloc_->add(PaymentMethodsList{});
  }
  // Reads the state from the bloc afresh, so it draws whatever is current after the events above.
  renderList();
}

void PaymentMethodsScreen::renderList() {
  // Taking an item out of the layout passes it to this loop, which must delete it. The widget goes
  // through deleteLater(), because this redraw may have been set off by a click on a button inside
  // the very card being removed.
  while (QLayoutItem* item = listColumn_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const PaymentMethodsState& state = bloc_->state();
  const auto centred = [this](QWidget* w) { listColumn_->addWidget(w, 0, Qt::AlignHCenter); };
  if (const auto* fetched = std::get_if<PaymentMethodsFetched>(&state)) {
    if (fetched->paymentMethods.empty()) {
      // One part of the spare height above and two below put the message somewhat over the middle.
      listColumn_->addStretch(1);
      auto* icon = new QLabel(listBody_);
      icon->setPixmap(PaymentSetupIcons::pixmap(QStringLiteral("payment"), PaymentSetupUi::kOffGrey, 56));
      centred(icon);
      QLabel* none = PaymentSetupUi::text(QStringLiteral("No payment methods yet"), 17, QFont::DemiBold, PaymentSetupUi::kInk, listBody_);
      none->setObjectName(QStringLiteral("emptyTitle"));
      centred(none);
      centred(PaymentSetupUi::text(QStringLiteral("Tap + to add a payment method"), 14, QFont::Normal, AppTheme::outline, listBody_));
      listColumn_->addStretch(2);
    } else {
      for (const PaymentTableData& row : fetched->paymentMethods) {
        auto* card = new QFrame(listBody_);
        card->setObjectName(QStringLiteral("GatewayCard"));
        // The style rule for the green border looks at this property. Cards are built anew for
        // each list, so it is set before the style first applies and never changes afterwards.
        card->setProperty("active", row.isActive);
        card->setProperty("rowName", row.name);
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(14, 10, 10, 10);
        auto* icon = PaymentSetupUi::badge(card);
        // A row without an icon passes an empty name, which ends in the default picture.
        icon->setPixmap(PaymentSetupIcons::pixmap(row.icon.value_or(QString()), Component::appColor, 26));
        icon->setStyleSheet(QStringLiteral("background: #E8EDF5; border-radius: 12px;"));
        h->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->addWidget(PaymentSetupUi::text(row.name, 16, QFont::Bold, PaymentSetupUi::kInk, card));
        QLabel* tag = StaffUi::tag(row.isActive ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE"),
                                   row.isActive ? PaymentSetupUi::kOnGreen : PaymentSetupUi::kOffGrey, card);
        tag->setObjectName(QStringLiteral("activeTag"));
        top->addWidget(tag);
        top->addStretch(1);
        texts->addLayout(top);
        QLabel* description = PaymentSetupUi::text(row.description, 13, QFont::Normal, AppTheme::outline, card);
        description->setWordWrap(true);
        texts->addWidget(description);
        h->addLayout(texts, 1);
        auto* toggle = new SwitchButton(card);
        toggle->setObjectName(QStringLiteral("activeSwitch"));
        toggle->setChecked(row.isActive);
        h->addWidget(toggle);
        auto* edit = new QToolButton(card);
        edit->setObjectName(QStringLiteral("edit"));
        edit->setText(QStringLiteral("Edit"));
        edit->setToolTip(QStringLiteral("Edit"));
        edit->setMinimumSize(StaffUi::kTouch, StaffUi::kTouch);
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("delete"));
        remove->setText(QStringLiteral("Delete"));
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setMinimumSize(StaffUi::kTouch, StaffUi::kTouch);
        // flat text buttons: the house button style would paint them green under red text
        const QString flat = QStringLiteral("QToolButton { background: transparent; border: none; color: %1;"
                                            " font-weight: 600; padding: 0 8px; }");
        edit->setStyleSheet(flat.arg(AppTheme::primary.name()));
        remove->setStyleSheet(flat.arg(Component::red.name()));
        h->addWidget(edit);
        h->addWidget(remove);
        // The lambdas copy the id or the whole row, since `row` refers into the bloc's state and
        // that is replaced by the next one.
        const qint64 id = row.id;
        // Changes no other card here: turning the other gateways off is left to the repository's
        // transaction.
        connect(toggle, &QAbstractButton::clicked, this,
                [this, id](bool on) { bloc_->add(PaymentMethodsToggleActive{id, on}); });
        connect(edit, &QToolButton::clicked, this, [this, row] { showAddEditDialog(row); });
        connect(remove, &QToolButton::clicked, this, [this, row] { StateHolder::launch(confirmDelete(row)); });
        listColumn_->addWidget(card);
      }
      listColumn_->addStretch(1);
    }
  } else if (const auto* error = std::get_if<PaymentMethodsError>(&state)) {
    listColumn_->addStretch(1);
    auto* icon = new QLabel(listBody_);
    icon->setPixmap(StaffUi::pixmap(StaffUi::Glyph::error, Component::red, 48));
    centred(icon);
    QLabel* message = PaymentSetupUi::text(QStringLiteral("Error: ") + error->message, 15, QFont::Normal, PaymentSetupUi::kInk, listBody_);
    message->setObjectName(QStringLiteral("errorText"));
    message->setWordWrap(true);
    centred(message);
    // The way out of a failed load, as nothing here asks for the list again by itself after an
    // error.
    QPushButton* retry = PaymentSetupUi::dialogButton(QStringLiteral("Retry"), true, listBody_);
    connect(retry, &QPushButton::clicked, this, [this] { bloc_->add(PaymentMethodsList{}); });
    centred(retry);
    listColumn_->addStretch(2);
  } else {
    // Any other state shows the loading page, including the moment between a finished save and the
    // reloaded list.
    listColumn_->addWidget(StaffUi::loadingPage(listBody_), 1);
  }
  // On a low screen the list's height is taken from its rows, so it has to be worked out again
  // after every rebuild.
  placeForSize();
}

// Takes the row by value: the coroutine keeps its own copy while the question is open, even if the
// list is reloaded meanwhile.
QCoro::Task<void> PaymentMethodsScreen::confirmDelete(PaymentTableData row) {
  QPointer<PaymentMethodsScreen> self(this);
  QCoro::Task<bool> asking = StaffUi::confirm(this, QStringLiteral("Delete Payment Method"),
                                              QStringLiteral("Are you sure you want to delete \"") + row.name +
                                                  QStringLiteral("\"?"),
                                              QStringLiteral("Delete"));
  const bool yes = co_await std::move(asking);
  // `self` is tested after the wait because the screen may have been closed under the question.
  if (yes && self) self->bloc_->add(PaymentMethodsDelete{row.id});
}

// An empty `row` opens the form for adding. open() returns at once and the dialog deletes itself
// when closed; its saves go through this screen's bloc, so the outcome shows up in onListState().
void PaymentMethodsScreen::showAddEditDialog(std::optional<PaymentTableData> row) {
  auto* dialog = new PaymentMethodFormDialog(bloc_, std::move(row), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

// Shows the new position at once, locks the switch during the call and goes back to `before` if
// the server does not confirm.
QCoro::Task<void> PaymentMethodsScreen::onEbtChanged(bool on) {
  QPointer<PaymentMethodsScreen> self(this);
  const bool before = ebtOn_;
  ebtOn_ = on;
  ebtSaving_ = true;
  renderCards();
  bool saved = false;
  try {
    AccountRepository account;
    PaymentSettings settings;
    settings.ebtEnabled = on;
    QCoro::Task<bool> sending = account.updatePaymentSettings(settings);
    saved = co_await std::move(sending);
  } catch (const std::exception& e) {
    // An exception and a plain false end the same way: `saved` stays false and the switch is put
    // back below.
    dd(QStringLiteral("EBT setting: ") + QString::fromUtf8(e.what()));
  }
  // From here on members are used again, so a screen closed during the call has to end the
  // coroutine first.
  if (!self) co_return;
  ebtSaving_ = false;
  if (!saved) {
    ebtOn_ = before;
    SnackBar::showError(this, QStringLiteral("Could not update the EBT setting on the server - check the connection and try again"));
  }
  renderCards();
}

// Unlike the EBT switch, the card keeps the old values until the server has confirmed the new
// ones.
QCoro::Task<void> PaymentMethodsScreen::openCashDiscountSettings() {
  QPointer<PaymentMethodsScreen> self(this);
  // The dialog is a child of the screen, so destroying the screen destroys it too. The guarded
  // pointer shows that after the wait and prevents a second delete.
  QPointer<CashDiscountDialog> dialog = new CashDiscountDialog(cashDiscount_, this);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  if (!dialog) co_return;
  dialog->deleteLater();
  if (result != QDialog::Accepted || !self) co_return;
  // The dialog can still be read after deleteLater(), which acts only once control is back in the
  // event loop. The copy has to be made before the next co_await, where that happens.
  const CashDiscountConfig next = dialog->result();
  bool saved = false;
  try {
    AccountRepository account;
    PaymentSettings settings;
    settings.cashDiscount = next.cashDiscount;
    settings.terminalCashDiscount = next.terminalCashDiscount;
    settings.cashDiscountPercentage = next.cashDiscountPercentage;
    settings.cashDiscountMarkupPrices = next.cashDiscountMarkupPrices;
    QCoro::Task<bool> sending = account.updatePaymentSettings(settings);
    saved = co_await std::move(sending);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Cash discount: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  // After a failure neither the card nor the shared settings have been touched, so there is
  // nothing to put back.
  if (!saved) {
    SnackBar::showError(this, QStringLiteral("Could not update the cash discount on the server - check the connection and try again"));
    co_return;
  }
  // The new settings have several holders that must agree: this screen's copy, the repository's
  // shared value and the user bloc, which is asked below to read the login again.
  cashDiscount_ = next;
  CashDiscountConfigRepository::current = next;
  // The register's tiles and cart read their prices from the session the call has just rewritten.
  if (AppScope* scope = AppScope::instance())
    if (auto* users = scope->read<UserBloc>()) users->add(RetrieveLoginUserEvent{Clock::instance().now()});
  renderCards();
  SnackBar::showFloating(this, QStringLiteral("Cash discount settings saved"), PaymentSetupUi::kOnGreen);
}

// Follows the same course as the cash discount: dialog, server call, and the card changes only
// after a confirmed save.
QCoro::Task<void> PaymentMethodsScreen::openSalesTaxSettings() {
  QPointer<PaymentMethodsScreen> self(this);
  QPointer<SalesTaxDialog> dialog = new SalesTaxDialog(salesTax_, taxLabel_, this);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  if (!dialog) co_return;
  dialog->deleteLater();
  if (result != QDialog::Accepted || !self) co_return;
  // Both values are taken out now, because the dialog is already marked for deletion and will not
  // outlast the wait below.
  const double rate = dialog->rate();
  const QString label = dialog->label();
  bool saved = false;
  try {
    AccountRepository account;
    PaymentSettings settings;
    settings.salesTax = rate;
    settings.taxLabel = label;
    QCoro::Task<bool> sending = account.updatePaymentSettings(settings);
    saved = co_await std::move(sending);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Sales tax: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  if (!saved) {
    SnackBar::showError(this, QStringLiteral("Could not update the sales tax on the server - check the connection and try again"));
    co_return;
  }
  // Read back from the stored login, so the card shows what is kept there; the typed values serve
  // only when no login is found.
  const std::optional<UserModel> user = Storage().getLoginUserSync<UserModel>();
  salesTax_ = user ? user->tax : rate;
  taxLabel_ = user ? user->taxLabel : label;
  renderCards();
  SnackBar::showFloating(this, QStringLiteral("Sales tax saved"), PaymentSetupUi::kOnGreen);
}

// Makes no server call of its own. The redraw comes whether or not anything was changed, as the
// dialog returns no result.
QCoro::Task<void> PaymentMethodsScreen::openNotificationSound() {
  QPointer<PaymentMethodsScreen> self(this);
  QCoro::Task<void> shown = NotificationSoundDialog::show(this);
  co_await std::move(shown);
  if (self) renderCards();
}

// Lays out the page for the new size and puts the add button 24 units from the right and bottom
// edges: on a screen of 1000 by 700 the button, 56 wide, sits at (920, 620).
void PaymentMethodsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeForSize();
  if (auto* add = findChild<QToolButton*>(QStringLiteral("addGateway"))) {
    add->move(width() - add->width() - 24, height() - add->height() - 24);
    add->raise();
  }
}

// Sets the margins by the width and decides by the height which scroll area moves. It runs on each
// resize and after each rebuild of the list.
void PaymentMethodsScreen::placeForSize() {
  const int w = width();
  const int h = height();
  const bool low = h < 560;
  if (w >= 600) {
    // A size of 1280 by 800 gets margins of 128 at the sides and 80 above and below; 1024 by 500
    // counts as low and gets 51 and 12.
    const int side = low ? int(w * 0.05) : int(w * 0.10);
    const int topBottom = low ? 12 : int(h * 0.10);
    frame_->setContentsMargins(side, topBottom, side, topBottom);
  } else {
    frame_->setContentsMargins(12, 12, 12, 12);
  }
  if (low) {
    // one page: the list is as tall as its rows and the page scrolls
    listArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Never below 160, which leaves room for the loading or error page. The size hint comes from
    // the rows now in the list, so they must have been added before.
    listArea_->setMinimumHeight(std::max(160, listBody_->sizeHint().height()));
    page_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  } else {
    listArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Also takes back the larger minimum a low screen may have set; otherwise the list would stay
    // as tall as its rows and could not scroll by itself.
    listArea_->setMinimumHeight(120);
    page_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
}
