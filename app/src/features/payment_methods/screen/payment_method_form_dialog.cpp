/*
 * Builds the dialog that adds or edits a gateway row, with a form beside a panel for live test
 * sales. Whether a row was passed in decides the titles, the prefilled fields and the event sent
 * on save. Saving checks the fields, posts an event to the list's bloc and closes at once, without
 * waiting for the database. The test runs apart from that: a press asks for confirmation, a yes
 * passes an event to the tester, and each change of the tester's state redraws the panel. It uses
 * what is typed, saved or not.
 */
#include "features/payment_methods/screen/payment_method_form_dialog.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/snack_bar.h"
#include "features/payment_methods/bloc/payment_tester_bloc.h"
#include "features/payment_methods/screen/payment_methods_screen.h"
#include "features/staff/screen/staff_widgets.h"
#include "style/app_theme.h"
#include "style/component.h"
#include "utils/responsive.h"

namespace GatewayFormUi {
const QColor kBlue(0x15, 0x65, 0xC0);
const QColor kGreenText(0x2E, 0x7D, 0x32);

// Gives an empty text for a missing key and for a value of another type alike. A port stored as a
// JSON number therefore reads as absent, and the form shows its default instead.
std::string configText(const PaymentTableData& row, const char* key) {
  if (!row.configs.is_object() || !row.configs.contains(key) || !row.configs[key].is_string()) return {};
  return row.configs[key].get<std::string>();
}

QLineEdit* field(const QString& name, const QString& hint, QWidget* parent) {
  auto* f = new QLineEdit(parent);
  f->setObjectName(name);
  f->setPlaceholderText(hint);
  f->setMinimumHeight(StaffUi::kTouch);
  return f;
}
}  // namespace GatewayFormUi


// Checks the port first, so when both fields are wrong only the port is reported. An empty gateway
// then passes, because a row may be saved without an address.
QString PaymentMethodFormDialog::checkAddress(const QString& gatewayText, const QString& portText, QString* fieldOut) {
  // Notes the field at fault if the caller asked for it and hands the message on, so each check
  // can fail in one return. When everything passes, `*fieldOut` is left as it was.
  const auto fail = [fieldOut](const char* field, const QString& message) {
    if (fieldOut) *fieldOut = QString::fromLatin1(field);
    return message;
  };
  // toInt() clears `ok` for text that is not a whole number, so "50a" fails just as 0 and 65536
  // do.
  const auto portOk = [](const QString& t) {
    bool ok = false;
    const int p = t.trimmed().toInt(&ok);
    return ok && p >= 1 && p <= 65535;
  };
  const QString port = portText.trimmed();
  if (!portOk(port)) return fail("port", QStringLiteral("Enter a port from 1 to 65535"));
  const QString gateway = gatewayText.trimmed();
  if (gateway.isEmpty()) return {};
  const QString badHost = QStringLiteral("Enter a host name or IP address, optionally followed by : and a port from 1 to 65535");
  const QStringList pieces = gateway.split(QLatin1Char(':'));
  // "front:6000" gives two pieces and the second must be a port. Three pieces or more are refused,
  // which also turns away IPv6 addresses, as they hold at least two colons.
  if (pieces.size() > 2 || (pieces.size() == 2 && !portOk(pieces[1]))) return fail("gateway", badHost);
  const QString host = pieces[0];
  // The link is "ws://" + host + ":" + port: the host must make a valid address on its own.
  const QUrl url(QStringLiteral("ws://") + host + QLatin1Char(':') + port, QUrl::StrictMode);
  // A valid URL is not enough. QUrl reads "user@host" as a login on `host`, so the "@" is looked
  // for in the text itself. With "host?x" the port slips into the query, and the test of
  // url.port() catches that.
  if (host.isEmpty() || !url.isValid() || url.host().isEmpty() || url.port() < 1 || !url.path().isEmpty() ||
      host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('@')))
    return fail("gateway", badHost);
  return {};
}

// The tester is a child of the dialog and goes with it, while `bloc` is only borrowed and has to
// outlive the dialog. The widgets are built first, then filled from the row; chooseIcon() and
// renderTester() come after that because they work on the tiles, labels and buttons made here.
PaymentMethodFormDialog::PaymentMethodFormDialog(PaymentMethodsBloc* bloc, std::optional<PaymentTableData> paymentMethod,
                                                 QWidget* parent)
    : QDialog(parent), bloc_(bloc), row_(std::move(paymentMethod)), tester_(new PaymentTesterBloc(this)) {
  setObjectName(QStringLiteral("PaymentMethodFormDialog"));
  setWindowTitle(row_ ? QStringLiteral("Edit Payment Method") : QStringLiteral("Add Payment Method"));
  setStyleSheet(StaffUi::sheet());
  // A missing or empty stored icon becomes "payment", so a save never writes an empty name.
  icon_ = row_ && row_->icon && !row_->icon->isEmpty() ? *row_->icon : QStringLiteral("payment");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  columns_ = new QBoxLayout(QBoxLayout::LeftToRight, body);
  QBoxLayout* columns = columns_;
  columns->setContentsMargins(24, 20, 24, 20);
  columns->setSpacing(28);
  scroll->setWidget(body);
  outer->addWidget(scroll);

  // form column
  auto* form = new QVBoxLayout;
  form->setSpacing(6);
  auto* heading = new QLabel(windowTitle(), body);
  StaffUi::setFont(heading, 20, QFont::Bold);
  form->addWidget(heading);
  form->addWidget(StaffUi::caption(QStringLiteral("Name *"), body));
  name_ = GatewayFormUi::field(QStringLiteral("name"), QStringLiteral("e.g., Credit Card, Cash"), body);
  form->addWidget(name_);
  nameError_ = new StaffUi::FieldError(body);
  form->addWidget(nameError_);
  form->addWidget(StaffUi::caption(QStringLiteral("Description *"), body));
  description_ = new QPlainTextEdit(body);
  description_->setObjectName(QStringLiteral("description"));
  description_->setPlaceholderText(QStringLiteral("Brief description of this payment method"));
  description_->setFixedHeight(64);
  // Without this, Tab would type a tab character into the description instead of moving on to the
  // next field.
  description_->setTabChangesFocus(true);
  form->addWidget(description_);
  descriptionError_ = new StaffUi::FieldError(body);
  form->addWidget(descriptionError_);
  form->addWidget(StaffUi::caption(QStringLiteral("Icon *"), body));
  auto* icons = new QGridLayout;
  icons->setSpacing(6);
  // Each pair is the label shown and the name stored. A row whose stored icon is not among these
  // opens with no tile marked, but keeps its icon on save unless another is tapped.
  static const std::pair<const char*, const char*> choices[] = {{"Payment", "payment"}, {"Credit Card", "credit_card"},
                                                                {"Cash/Money", "money"}, {"Bank", "bank"},
                                                                {"Wallet", "wallet"},   {"Mobile", "mobile"}};
  int i = 0;
  for (const auto& [label, name] : choices) {
    auto* tile = new QToolButton(body);
    tile->setObjectName(QStringLiteral("icon_") + QString::fromLatin1(name));
    // chooseIcon() reads this property back to find the chosen tile and to draw each tile's
    // picture.
    tile->setProperty("iconName", QString::fromLatin1(name));
    tile->setText(QString::fromLatin1(label));
    tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tile->setIconSize(QSize(24, 24));
    tile->setMinimumSize(84, 60);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tile->setCursor(Qt::PointingHandCursor);
    // The click comes long after the loop has ended, so the lambda takes its own copy of the name.
    const QString iconName = QString::fromLatin1(name);
    connect(tile, &QToolButton::clicked, this, [this, iconName] { chooseIcon(iconName); });
    iconTiles_ << tile;
    // Three tiles to a row: the fifth, with i = 4, lands in row 1, column 1.
    icons->addWidget(tile, i / 3, i % 3);
    ++i;
  }
  form->addLayout(icons);
  auto* address = new QGridLayout;
  address->setHorizontalSpacing(10);
  address->addWidget(StaffUi::caption(QStringLiteral("Gateway/IP Address"), body), 0, 0);
  address->addWidget(StaffUi::caption(QStringLiteral("Port"), body), 0, 1);
  gateway_ = GatewayFormUi::field(QStringLiteral("gateway"), QStringLiteral("e.g., front-terminal or 192.168.1.50 (optional)"), body);
  port_ = GatewayFormUi::field(QStringLiteral("port"), QStringLiteral("e.g., 5000 (optional)"), body);
  address->addWidget(gateway_, 1, 0);
  address->addWidget(port_, 1, 1);
  address->setColumnStretch(0, 3);
  address->setColumnStretch(1, 1);
  form->addLayout(address);
  addressError_ = new StaffUi::FieldError(body);
  addressError_->setObjectName(QStringLiteral("addressError"));
  // The message for a bad host is a long sentence; on a single line it would force the form column
  // wide.
  addressError_->setWordWrap(true);
  form->addWidget(addressError_);
  form->addWidget(StaffUi::caption(QStringLiteral("Epi Code"), body));
  epi_ = GatewayFormUi::field(QStringLiteral("epi"), QStringLiteral("e.g., 12345678 (optional)"), body);
  form->addWidget(epi_);
  form->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), body);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("flat", true);
  auto* save = new QPushButton(row_ ? QStringLiteral("Update") : QStringLiteral("Add"), body);
  save->setObjectName(QStringLiteral("save"));
  save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                     " padding: 0 24px; font-weight: 600; }")
                          .arg(Component::appColor.name()));
  for (QPushButton* b : {cancel, save}) {
    b->setMinimumHeight(StaffUi::kTouch);
    // Push buttons in a QDialog are auto-default, so Enter in a text field would press one of
    // them. With this off, a row is saved only by pressing the button itself.
    b->setAutoDefault(false);
  }
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  form->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &PaymentMethodFormDialog::savePaymentMethod);
  columns->addLayout(form, 3);

  // test panel
  auto* panel = new QFrame(body);
  panel->setObjectName(QStringLiteral("testPanel"));
  panel->setStyleSheet(QStringLiteral("QFrame#testPanel { background: #F5F6F8; border-radius: 12px; }"));
  auto* tests = new QVBoxLayout(panel);
  tests->setContentsMargins(16, 16, 16, 16);
  tests->setSpacing(10);
  auto* testHeading = new QLabel(QStringLiteral("Payment Method Tests"), panel);
  StaffUi::setFont(testHeading, 17, QFont::Bold);
  tests->addWidget(testHeading);
  auto* note = new QLabel(QStringLiteral("A test sends a live sale to the terminal at the address typed here."), panel);
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(AppTheme::outline.name()));
  tests->addWidget(note);
  result_ = new QLabel(panel);
  result_->setObjectName(QStringLiteral("testResult"));
  result_->setWordWrap(true);
  // Lets the terminal's response or error be selected and copied.
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  tests->addWidget(result_);
  auto* busy = new QProgressBar(panel);
  busy->setObjectName(QStringLiteral("testBusy"));
  // An empty range makes the bar run without end, as the length of a test is not known.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedHeight(6);
  tests->addWidget(busy);
  outcome_ = new QLabel(panel);
  outcome_->setObjectName(QStringLiteral("testOutcome"));
  outcome_->setWordWrap(true);
  tests->addWidget(outcome_);
  testButton_ = new QPushButton(QStringLiteral("Test Payment"), panel);
  testButton_->setObjectName(QStringLiteral("testPayment"));
  againButton_ = new QPushButton(panel);
  againButton_->setObjectName(QStringLiteral("testAgain"));
  for (QPushButton* b : {testButton_, againButton_}) {
    b->setMinimumHeight(StaffUi::kTouch);
    // Matters even more here than for the form's buttons: Enter in a field must not lead towards a
    // live sale.
    b->setAutoDefault(false);
    tests->addWidget(b);
  }
  tests->addStretch(1);
  connect(testButton_, &QPushButton::clicked, this, &PaymentMethodFormDialog::testPayment);
  // Sends only a reset, no sale, which is why it goes without the question that testPayment()
  // asks.
  connect(againButton_, &QPushButton::clicked, this, [this] { tester_->add(PaymentTesterReset{}); });
  connect(tester_, &StateHolder::stateChanged, this, &PaymentMethodFormDialog::renderTester);
  columns->addWidget(panel, 2);

  if (row_) {
    name_->setText(row_->name);
    description_->setPlainText(row_->description);
    gateway_->setText(QString::fromStdString(GatewayFormUi::configText(*row_, "gateway")));
    const std::string port = GatewayFormUi::configText(*row_, "port");
    // An edited row without a port text shows the same 5000 a new row starts with, and the next
    // save writes it into the row.
    port_->setText(port.empty() ? QStringLiteral("5000") : QString::fromStdString(port));
    epi_->setText(QString::fromStdString(GatewayFormUi::configText(*row_, "epi")));
  } else {
    port_->setText(QStringLiteral("5000"));
  }
  // Passes the member to its own setter to mark the right tile; until now the tiles have neither
  // picture nor frame.
  chooseIcon(icon_);
  // Drawn once by hand, since the signal connected above comes only with a change of state.
  renderTester();
  const QSize screen = Responsive::screenSize(parent);
  // Four fifths of the screen's width and at most 620 high: a screen of 1280 by 640 gives 1024 by
  // 600.
  resize(int(screen.width() * 0.8), std::min(screen.height() - 40, 620));
}

PaymentMethodFormDialog::~PaymentMethodFormDialog() = default;

// Only the direction of the one layout changes. The widgets stay the same, so typed text and a
// test result survive a resize. At a width of 719 the panel is below the form, at 720 beside it.
void PaymentMethodFormDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // too narrow for two columns: the test panel goes under the form
  columns_->setDirection(width() < 720 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// Restyles every tile, not just the two that change, so the same pass serves the first draw and
// later taps.
void PaymentMethodFormDialog::chooseIcon(const QString& name) {
  icon_ = name;
  for (QToolButton* tile : iconTiles_) {
    const bool chosen = tile->property("iconName").toString() == name;
    const QColor color = chosen ? AppTheme::primary : AppTheme::outline;
    tile->setIcon(QIcon(PaymentSetupIcons::pixmap(tile->property("iconName").toString(), color, 24)));
    tile->setStyleSheet(QStringLiteral("QToolButton { border: %1px solid %2; border-radius: 8px; color: %2; background: %3; }")
                            .arg(chosen ? 2 : 1)
                            .arg(color.name(), chosen ? QStringLiteral("#EAF5E8") : QStringLiteral("white")));
  }
}

// Sets all the messages before deciding, with an empty text for a field that is fine, so several
// faults show together and an old message does not linger. Name and description are judged after
// trimming, so blanks alone count as empty.
void PaymentMethodFormDialog::savePaymentMethod() {
  const QString name = name_->text().trimmed();
  const QString description = description_->toPlainText().trimmed();
  nameError_->setMessage(name.isEmpty() ? QStringLiteral("Please enter a name") : QString());
  descriptionError_->setMessage(description.isEmpty() ? QStringLiteral("Please enter a description") : QString());
  const QString addressFault = checkAddress(gateway_->text(), port_->text());
  addressError_->setMessage(addressFault);
  if (name.isEmpty() || description.isEmpty() || !addressFault.isEmpty()) return;
  // The settings are built anew from the three fields, and a key of the row's old JSON that is not
  // listed here is not carried over. A new setting needs a line here and one in the constructor's
  // prefill.
  tables::JsonMap configs = tables::JsonMap::object();
  configs["gateway"] = gateway_->text().trimmed().toStdString();
  configs["epi"] = epi_->text().trimmed().toStdString();
  configs["port"] = port_->text().trimmed().toStdString();
  // The row's id turns the save into an update. Only the event is sent from here: the result
  // arrives as a state of the bloc, which the setup screen listens to after this dialog has
  // closed.
  if (row_)
    bloc_->add(PaymentMethodsUpdate{row_->id, name, description, icon_, configs});
  else
    bloc_->add(PaymentMethodsAdd{name, description, icon_, configs});
  accept();
}

// Returns as soon as the question is on screen; the sale is sent later, from the coroutine below,
// and only after a yes.
void PaymentMethodFormDialog::testPayment() {
  const QString gateway = gateway_->text().trimmed();
  if (gateway.isEmpty()) {
    SnackBar::showError(this, QStringLiteral("Please enter a Gateway/IP Address first"));
    return;
  }
  // Set while a question is open, so a second press cannot put up another one and lead to two
  // sales.
  if (asking_) return;
  const QString serverUrl = QStringLiteral("ws://") + gateway + QLatin1Char(':') + port_->text().trimmed();
  // The dialog can be destroyed while the question waits. The pointer then turns null and the
  // coroutine ends without touching it.
  QPointer<PaymentMethodFormDialog> self(this);
  asking_ = true;
  // Takes its values as parameters and captures nothing, on purpose. A coroutine keeps its
  // parameters in its own frame, but captures live in the lambda object, which is gone once
  // testPayment() returns while the question is still open.
  auto ask = [](QPointer<PaymentMethodFormDialog> self, QString serverUrl) -> QCoro::Task<void> {
    QCoro::Task<bool> asking = StaffUi::confirm(
        self, QStringLiteral("Run a live test sale?"),
        QStringLiteral("This sends a real sale to the terminal at ") + serverUrl +
            QStringLiteral(". A card presented on the terminal is charged."),
        QStringLiteral("Charge test sale"));
    const bool yes = co_await std::move(asking);
    if (!self) co_return;
    // Cleared after a yes and a no alike, or the button would stay dead after the first question.
    self->asking_ = false;
    // Sends to the address read when the button was pressed, the very one named in the question,
    // even if the field has changed since.
    if (yes) self->tester_->add(PaymentTesterPressed{PaymentCode::testSale(), 100.0, serverUrl});
  };
  StateHolder::launch(ask(self, serverUrl));
}

// Goes back to the plain look first, then fills in a result only for a failure or a success. Other
// states leave early, so a text or colour from an earlier test cannot stay behind.
void PaymentMethodFormDialog::renderTester() {
  const PaymentTesterState& state = tester_->state();
  // The bar is no member and is found by the name given in the constructor; the two names must
  // stay the same, or this pointer is null.
  auto* busy = findChild<QProgressBar*>(QStringLiteral("testBusy"));
  busy->setVisible(std::holds_alternative<PaymentTesterLoading>(state));
  result_->clear();
  outcome_->clear();
  result_->setVisible(false);
  outcome_->setVisible(false);
  againButton_->setVisible(false);
  testButton_->setVisible(true);
  // Keeps sections 0 to 4, the first five lines, so a long reply cannot push the buttons far down.
  const auto limit = [](const QString& s) { return s.section(QLatin1Char('\n'), 0, 4); };
  if (const auto* failure = std::get_if<PaymentTesterFailure>(&state)) {
    result_->setText(QStringLiteral("Error: ") + limit(failure->error));
    result_->setStyleSheet(QStringLiteral("color: %1;").arg(Component::red.name()));
    outcome_->setText(QStringLiteral("Payment Failed: ") + limit(failure->error));
    outcome_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(Component::red.name()));
    againButton_->setText(QStringLiteral("Try Again"));
  } else if (const auto* success = std::get_if<PaymentTesterSuccess>(&state)) {
    result_->setText(QStringLiteral("Response: ") + limit(success->message));
    result_->setStyleSheet(QStringLiteral("color: %1;").arg(GatewayFormUi::kBlue.name()));
    outcome_->setText(QStringLiteral("Payment Successful!"));
    outcome_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(GatewayFormUi::kGreenText.name()));
    againButton_->setText(QStringLiteral("Test Again"));
  } else {
    return;
  }
  // Reached only with a result: the "again" button takes the place of the test button until the
  // tester's state moves on.
  result_->setVisible(true);
  outcome_->setVisible(true);
  againButton_->setVisible(true);
  testButton_->setVisible(false);
}
