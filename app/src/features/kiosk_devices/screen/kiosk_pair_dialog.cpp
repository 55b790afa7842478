/*
 * Runs the pairing dialog as two stages, a form and a code page, built up front in one stacked
 * widget. Both generate buttons lead through generate() to a coroutine that asks the cubit for a
 * code; success goes on to showCode(), which starts a one-second countdown, and failure leaves a
 * message for the form. These steps change code_, error_ and running_ and then call refresh(),
 * which derives the changing parts of the widgets from them. That the kiosk has paired is learned
 * from the cubit's state, where onState() looks for the kiosk the code belongs to.
 */
#include "features/kiosk_devices/screen/kiosk_pair_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/snack_bar.h"
#include "features/kiosk_devices/bloc/kiosk_devices_cubit.h"
#include "features/kiosk_orders/screen/order_glyphs.h"
#include "features/staff/screen/staff_widgets.h"
#include "services/custom_exception.h"
#include "style/component.h"

namespace {
const QColor kPairedGreen(0x2E, 0x9E, 0x4F);

QPushButton* pairDialogFlatButton(const QString& text, const QString& objectName, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(objectName);
  b->setProperty("flat", true);
  b->setMinimumHeight(StaffUi::kTouch);
  return b;
}

// A sheet set on the button itself wins over the dialog's sheet, so the disabled grey has to be
// given here as well.
void pairDialogPrimaryLook(QPushButton* b) {
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                  " padding: 0 18px; font-weight: 600; }"
                                  "QPushButton:disabled { background: #8A94A6; }")
                       .arg(Component::appColor.name()));
}
}  // namespace

// The body reads kiosk_ and not the parameter, which has already been moved from. A kiosk with a
// value means re-pairing; without one a new kiosk is paired.
KioskPairDialog::KioskPairDialog(KioskDevicesCubit* cubit, std::optional<KioskDeviceModel> kiosk, QWidget* parent)
    : QDialog(parent), cubit_(cubit), kiosk_(std::move(kiosk)) {
  setObjectName(QStringLiteral("KioskPairDialog"));
  setWindowTitle(kiosk_ ? QStringLiteral("Re-pair \"") + kiosk_->name + QLatin1Char('"') : QStringLiteral("Pair New Kiosk"));
  setStyleSheet(StaffUi::sheet());
  setMinimumWidth(400);
  QVBoxLayout* column = StaffUi::dialogColumn(this);
  stages_ = new QStackedWidget(this);
  column->addWidget(stages_);

  // Before a code exists.
  auto* form = new QWidget(stages_);
  auto* formColumn = new QVBoxLayout(form);
  formColumn->setContentsMargins(0, 0, 0, 0);
  formColumn->setSpacing(8);
  formColumn->addWidget(StaffUi::caption(QStringLiteral("Kiosk name"), form));
  name_ = new QLineEdit(form);
  name_->setObjectName(QStringLiteral("kioskName"));
  name_->setAccessibleName(QStringLiteral("Kiosk name"));
  name_->setPlaceholderText(QStringLiteral("e.g. Front Counter Kiosk"));
  name_->setMaxLength(100);
  name_->setMinimumHeight(StaffUi::kTouch);
  // Re-pairing starts from the current name but leaves it editable; the request sends whatever the
  // field holds.
  if (kiosk_) name_->setText(kiosk_->name);
  formColumn->addWidget(name_);
  auto* note = new QLabel(
      QStringLiteral("A 6-character code will be generated. Enter it on the kiosk's pairing screen within 10 minutes."), form);
  note->setObjectName(QStringLiteral("note"));
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("color: #555555;"));
  formColumn->addWidget(note);
  errorLabel_ = new QLabel(form);
  errorLabel_->setObjectName(QStringLiteral("error"));
  errorLabel_->setWordWrap(true);
  errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(Component::red.name()));
  formColumn->addWidget(errorLabel_);
  auto* formButtons = new QHBoxLayout;
  formButtons->addStretch(1);
  cancel_ = pairDialogFlatButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), form);
  generate_ = new StaffUi::BusyButton(QStringLiteral("Generate Code"), form);
  generate_->setObjectName(QStringLiteral("generate"));
  pairDialogPrimaryLook(generate_);
  formButtons->addWidget(cancel_);
  formButtons->addWidget(generate_);
  formColumn->addLayout(formButtons);
  // Added first, so this page has index 0 and the code page index 1. refresh() picks the stage by
  // these numbers, so the order of the two addWidget calls matters.
  stages_->addWidget(form);

  // Once a code exists.
  auto* shown = new QWidget(stages_);
  auto* shownColumn = new QVBoxLayout(shown);
  shownColumn->setContentsMargins(0, 0, 0, 0);
  shownColumn->setSpacing(10);
  auto* enter = new QLabel(QStringLiteral("Enter this code on the kiosk:"), shown);
  enter->setObjectName(QStringLiteral("enter"));
  shownColumn->addWidget(enter);
  code_label_ = new QLabel(shown);
  code_label_->setObjectName(QStringLiteral("code"));
  code_label_->setAlignment(Qt::AlignCenter);
  code_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont digits(QStringLiteral("DejaVu Sans Mono"));
  digits.setStyleHint(QFont::Monospace);
  digits.setFixedPitch(true);
  digits.setPixelSize(40);
  digits.setBold(true);
  code_label_->setFont(digits);
  code_label_->setStyleSheet(QStringLiteral("color: %1; padding: 8px;").arg(Component::appColor.name()));
  shownColumn->addWidget(code_label_);
  waiting_ = new QWidget(shown);
  auto* waitingRow = new QHBoxLayout(waiting_);
  waitingRow->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new QLabel(waiting_);
  spinner->setPixmap(OrderGlyphs::pixmap(OrderGlyphs::Glyph::spinner, Component::appColor, 18));
  waitingRow->addWidget(spinner);
  waitingLabel_ = new QLabel(waiting_);
  waitingLabel_->setObjectName(QStringLiteral("waiting"));
  waitingRow->addWidget(waitingLabel_, 1);
  shownColumn->addWidget(waiting_);
  expired_ = new QLabel(QStringLiteral("Code expired \u2014 generate a new one."), shown);
  expired_->setObjectName(QStringLiteral("expired"));
  expired_->setStyleSheet(QStringLiteral("color: %1;").arg(Component::red.name()));
  shownColumn->addWidget(expired_);
  auto* shownButtons = new QHBoxLayout;
  shownButtons->addStretch(1);
  newCode_ = new StaffUi::BusyButton(QStringLiteral("Generate New Code"), shown);
  newCode_->setObjectName(QStringLiteral("newCode"));
  pairDialogPrimaryLook(newCode_);
  close_ = pairDialogFlatButton(QStringLiteral("Close"), QStringLiteral("close"), shown);
  shownButtons->addWidget(newCode_);
  shownButtons->addWidget(close_);
  shownColumn->addLayout(shownButtons);
  stages_->addWidget(shown);

  connect(&countdown_, &ClockTimer::timeout, this, &KioskPairDialog::tick);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(generate_, &QPushButton::clicked, this, &KioskPairDialog::generate);
  connect(newCode_, &QPushButton::clicked, this, &KioskPairDialog::generate);
  // finished comes after accept() as well as reject(), so the countdown ends whichever way the
  // dialog closes.
  connect(this, &QDialog::finished, this, [this] { countdown_.stop(); });
  // Without a cubit the dialog still opens, but it neither requests a code nor closes by itself.
  if (cubit_) connect(cubit_, &StateHolder::stateChanged, this, &KioskPairDialog::onState);
  // Brings the widgets in line with the empty starting state: the form on top and the error label
  // hidden.
  refresh();
  name_->setFocus();
}

// Returns at once, since QDialog::open() does not block. The caller must not keep the pointer past
// closing, as the dialog then deletes itself; a QPointer is the way to hold it longer.
KioskPairDialog* KioskPairDialog::open(KioskDevicesCubit* cubit, std::optional<KioskDeviceModel> kiosk, QWidget* context) {
  auto* dialog = new KioskPairDialog(cubit, std::move(kiosk), context);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->QDialog::open();
  dialog->name_->setFocus();
  return dialog;
}

// Whole seconds, rounded down: 65900 ms is 65 s and gives "01:05". In its last second a code
// therefore reads "00:00" although remainingMs() is still above zero. Negative input counts as
// zero.
QString KioskPairDialog::countdownText(qint64 remainingMs) {
  const qint64 seconds = qMax<qint64>(0, remainingMs) / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Measured against Clock and not counted down tick by tick, so late or missed ticks cause no
// drift. A code without an expiry time gives 0, which refresh() treats as run out.
qint64 KioskPairDialog::remainingMs() const {
  if (!code_ || !code_->expiresAt) return 0;
  return qMax<qint64>(0, Clock::instance().now().msecsTo(*code_->expiresAt));
}

QPushButton* KioskPairDialog::generateButton() const { return generate_; }
QPushButton* KioskPairDialog::newCodeButton() const { return newCode_; }
// isHidden() tells whether the label itself was hidden, whereas isVisible() would also be false
// while the dialog or its stage is not on screen.
QString KioskPairDialog::errorText() const { return errorLabel_->isHidden() ? QString() : errorLabel_->text(); }
// Includes the spaces that refresh() puts between the characters; code() has the plain code.
QString KioskPairDialog::codeText() const { return code_label_->text(); }
QString KioskPairDialog::waitingText() const { return waiting_->isHidden() ? QString() : waitingLabel_->text(); }
// refresh() leaves the expired label alone until a code exists, so the label's own flag says
// nothing before then.
bool KioskPairDialog::showsExpired() const { return code_ && !expired_->isHidden(); }

// Ignores a call while a request is out. This works because a QCoro task runs at once up to its
// first suspension, so running_ is already set when launch() gets the task.
void KioskPairDialog::generate() {
  if (running_) return;
  StateHolder::launch(_generate());
}

QCoro::Task<void> KioskPairDialog::_generate() {
  // The dialog can be closed and deleted while the server is being asked, so members may be
  // touched after the await only if this pointer is still set.
  QPointer<KioskPairDialog> self(this);
  QPointer<KioskDevicesCubit> cubit = cubit_;
  // Leaves before running_ is set; otherwise the buttons would stay disabled.
  if (!cubit) co_return;
  error_.clear();
  running_ = true;
  refresh();
  std::optional<KioskPairCode> code;
  QString failure;
  try {
    // An id asks for a code for that existing kiosk, no id for a new one. The name is read here,
    // before the wait, so later typing does not change the request.
    QCoro::Task<KioskPairCode> asking = cubit->requestPairCode(kiosk_ ? std::optional<qint64>(kiosk_->id) : std::nullopt,
                                                               name_->text());
    code = co_await std::move(asking);
  } catch (const std::exception& e) {
    failure = QStringLiteral("Exception: ") + messageOf(e);
  }
  if (!self) co_return;
  // Cleared before showCode(), whose refresh() would otherwise draw the buttons as busy.
  running_ = false;
  if (code) {
    showCode(*code);
    co_return;
  }
  // Cuts the 11 characters of "Exception: " so that the user sees only the message. One such
  // prefix is removed, so a second one inside the message would stay.
  error_ = failure.startsWith(QLatin1String("Exception: ")) ? failure.mid(11) : failure;
  refresh();
}

void KioskPairDialog::showCode(const KioskPairCode& code) {
  code_ = code;
  // Started before refresh(), because refresh() stops the timer again if the code has already run
  // out.
  countdown_.start(1000);
  refresh();
}

void KioskPairDialog::tick() { refresh(); }

// Does nothing until a code was issued, so a kiosk that is already paired does not close the
// dialog as soon as it opens. An expired code still counts: a pairing that shows up in a later
// reload is recognised.
void KioskPairDialog::onState() {
  if (!code_ || !cubit_) return;
  for (const KioskDeviceModel& k : cubit_->state().kiosks) {
    if (k.id != code_->kioskId || !k.isPaired()) continue;
    // The message and the parent are taken before accept(), since closing a dialog made by open()
    // also schedules its deletion. The notice goes on the parent because the dialog is on its way
    // out.
    const QString message = QLatin1Char('"') + code_->name + QStringLiteral("\" paired successfully.");
    QWidget* screen = parentWidget();
    countdown_.stop();
    accept();
    if (screen) SnackBar::showFloating(screen, message, kPairedGreen);
    return;
  }
}

void KioskPairDialog::refresh() {
  stages_->setCurrentIndex(code_ ? 1 : 0);
  // Only the form's button spins here; once a code exists the request belongs to the button on the
  // code page.
  generate_->setBusy(running_ && !code_);
  generate_->setEnabled(!running_);
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
  if (!code_) return;
  QStringList chars;
  // Spaces the characters out for reading aloud or typing: "AB12" is shown as "A B 1 2".
  for (const QChar c : code_->pairCode) chars << QString(c);
  code_label_->setText(chars.join(QLatin1Char(' ')));
  const qint64 left = remainingMs();
  // The waiting row and the expired row exclude each other, and a new code is offered only when
  // the old one has run out. During that request code_ keeps the old code, so this page stays up
  // with its button busy.
  waiting_->setVisible(left > 0);
  waitingLabel_->setText(QStringLiteral("Waiting for the kiosk\u2026  expires in ") + countdownText(left));
  expired_->setVisible(left <= 0);
  newCode_->setVisible(left <= 0);
  newCode_->setBusy(running_);
  newCode_->setEnabled(!running_);
  if (left <= 0) countdown_.stop();
}
