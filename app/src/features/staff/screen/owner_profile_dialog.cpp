/*
 * Shows a form for the owner's details, fills it from an asynchronous fetch and posts it back
 * through the same OwnerProfileCalls object. The constructor builds all widgets and then starts
 * the load, which swaps the loading page for the form whether or not a profile came. Saving goes
 * from the slot through validation to a coroutine that closes the dialog on success and keeps it
 * open with the error otherwise. The loading_ and loaded_ flags and the busy state of the Save
 * button decide what is enabled, so updateButtons() has to follow each change to them.
 */
#include "features/staff/screen/owner_profile_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/snack_bar.h"
#include "features/staff/screen/staff_widgets.h"
#include "style/component.h"

namespace {
QLineEdit* ownerLineEdit(const QString& objectName, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(objectName);
  edit->setMinimumHeight(StaffUi::kTouch);
  return edit;
}
}  // namespace

OwnerProfileDialog::OwnerProfileDialog(OwnerProfileCalls calls, QWidget* parent) : QDialog(parent), calls_(std::move(calls)) {
  setObjectName(QStringLiteral("OwnerProfileDialog"));
  setStyleSheet(StaffUi::sheet());
  setWindowTitle(QStringLiteral("Owner Info & Passcode"));
  QVBoxLayout* outer = StaffUi::dialogColumn(this);

  // Page 0 is the loading page and page 1 the form. load() switches by index, so the order in
  // which the pages are added matters.
  content_ = new QStackedLayout;
  auto* loading = StaffUi::loadingPage(this);
  loading->setFixedSize(420, 120);
  content_->addWidget(loading);

  QVBoxLayout* column = nullptr;
  QScrollArea* scroll = StaffUi::formScroll(this, 420, &column);
  QWidget* form = column->parentWidget();
  name_ = ownerLineEdit(QStringLiteral("ownerName"), form);
  name_->setMaxLength(25);
  column->addWidget(StaffUi::caption(QStringLiteral("Owner name"), form));
  column->addWidget(name_);
  column->addSpacing(8);
  phone_ = ownerLineEdit(QStringLiteral("phone"), form);
  phone_->setMaxLength(20);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  column->addWidget(StaffUi::caption(QStringLiteral("Phone"), form));
  column->addWidget(phone_);
  column->addSpacing(8);
  email_ = ownerLineEdit(QStringLiteral("email"), form);
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  emailError_ = new StaffUi::FieldError(form);
  column->addWidget(StaffUi::caption(QStringLiteral("Email (also the login email)"), form));
  column->addWidget(email_);
  column->addWidget(emailError_);
  column->addSpacing(8);
  passcode_ = ownerLineEdit(QStringLiteral("passcode"), form);
  passcode_->setMaxLength(6);
  // Zero to six digits are accepted here, so the field can be blank or half typed; validate()
  // checks the exact length.
  passcode_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), passcode_));
  passcode_->setEchoMode(QLineEdit::Password);
  passcode_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  passcode_->setPlaceholderText(QStringLiteral("Leave blank to keep the current passcode"));
  passcodeError_ = new StaffUi::FieldError(form);
  column->addWidget(StaffUi::caption(QStringLiteral("Owner passcode (6 digits)"), form));
  column->addWidget(passcode_);
  auto* help = new QLabel(QStringLiteral("Unlocks the till as the owner from the lock screen"), form);
  help->setStyleSheet(QStringLiteral("color: #5C6057; font-size: 12px;"));
  column->addWidget(help);
  column->addWidget(passcodeError_);
  column->addStretch(1);
  scroll->setWidget(form);
  scroll->setMinimumWidth(420 + 16);
  content_->addWidget(scroll);
  outer->addLayout(content_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setProperty("flat", true);
  cancel_->setMinimumHeight(StaffUi::kTouch);
  save_ = new StaffUi::BusyButton(QStringLiteral("Save"), this);
  save_->setObjectName(QStringLiteral("save"));
  save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }"
                                      "QPushButton:disabled { background: #C9CCD3; color: #5F6368; }")
                           .arg(Component::appColor.name()));
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  outer->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &OwnerProfileDialog::save);
  // Both calls need the finished widgets: updateButtons() reads the Save button's busy state, and
  // load() starts running at once, up to its first wait.
  updateButtons();
  load(this);
}

QPushButton* OwnerProfileDialog::saveButton() const { return save_; }
bool OwnerProfileDialog::isBusy() const { return save_->isBusy(); }

// While loading and after a failed load, only Cancel is enabled. During a save both buttons are
// off, but the fields follow loaded_ alone and stay enabled.
void OwnerProfileDialog::updateButtons() {
  cancel_->setEnabled(!isBusy());
  save_->setEnabled(loaded_ && !loading_ && !isBusy());
  for (QLineEdit* edit : {name_, phone_, email_, passcode_}) edit->setEnabled(loaded_);
}

QCoro::Task<void> OwnerProfileDialog::load(QPointer<OwnerProfileDialog> self) {
  QCoro::Task<std::optional<OwnerProfile>> fetch = self->calls_.fetch();
  const std::optional<OwnerProfile> profile = co_await std::move(fetch);
  // The dialog can be closed and destroyed while the fetch runs, so nothing of it is used before
  // this check.
  if (!self) co_return;
  self->loading_ = false;
  // Done for a failed fetch too: the form then appears with its fields disabled, and the error is
  // shown over it.
  self->content_->setCurrentIndex(1);
  if (profile) {
    // The passcode field is left blank on purpose here, as blank means no change when saving.
    self->loaded_ = true;
    self->name_->setText(profile->contactName);
    self->phone_->setText(profile->phone);
    self->email_->setText(profile->email);
  } else {
    SnackBar::showError(self, QStringLiteral("Could not load the owner profile - check the connection"), 4000);
  }
  self->updateButtons();
}

bool OwnerProfileDialog::validate() {
  static const QRegularExpression emailPattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  const QString email = email_->text().trimmed();
  const QString passcode = passcode_->text().trimmed();
  emailError_->setMessage(!email.isEmpty() && !emailPattern.match(email).hasMatch() ? QStringLiteral("Enter a valid email")
                                                                                     : QString());
  passcodeError_->setMessage(!passcode.isEmpty() && passcode.size() != 6
                                 ? QStringLiteral("The passcode must be exactly 6 digits")
                                 : QString());
  // The verdict is read back from the two error labels. Each call sets both, so a corrected field
  // loses its old message and no longer blocks the save.
  return emailError_->text().isEmpty() && passcodeError_->text().isEmpty();
}

void OwnerProfileDialog::save() {
  // The slot is public and can be called without the button, so it repeats the loaded and busy
  // conditions. Validation comes last and shows its messages only when a save could start.
  if (!loaded_ || isBusy() || !validate()) return;
  runSave(this);
}

QCoro::Task<void> OwnerProfileDialog::runSave(QPointer<OwnerProfileDialog> self) {
  // Must come before updateButtons(), which derives the enabled states from it.
  self->save_->setBusy(true);
  self->updateButtons();
  const QString passcode = self->passcode_->text().trimmed();
  // The field values are taken before the wait, so later typing is not part of this save. A blank
  // passcode goes out as nullopt rather than as an empty text, which keeps "unchanged" distinct
  // from a value.
  QCoro::Task<QString> write =
      self->calls_.save(self->name_->text().trimmed(), self->email_->text().trimmed(),
                        passcode.isEmpty() ? std::nullopt : std::optional<QString>(passcode), self->phone_->text().trimmed());
  const QString answer = co_await std::move(write);
  if (!self) co_return;
  self->save_->setBusy(false);
  self->updateButtons();
  // An empty answer means success; any other text is the error to show, and the dialog keeps the
  // entries for another try.
  if (answer.isEmpty())
    self->accept();
  else
    SnackBar::showError(self, answer);
}
