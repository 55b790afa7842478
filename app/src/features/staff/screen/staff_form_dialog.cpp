/*
 * Adds or edits one staff member in a scrolling form and hands the result to the cubit. The
 * constructor builds the fields, fills them from the member if there is one, and switches off what
 * the current person may not change. submit() runs validate() and then save(), a coroutine that
 * sends the values and closes the form on success. payPeriod_ and anchor_ hold the pay period
 * outside the widgets, and showAnchor() must follow each change to them. credentialsOffered_
 * decides in both validate() and save() whether the pass code and password count at all.
 */
#include "features/staff/screen/staff_form_dialog.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "features/staff/bloc/staff_cubit.h"
#include "features/staff/service/role_edit_rights.h"
#include "features/staff/screen/staff_widgets.h"
#include "style/component.h"

namespace {
using StaffUi::FieldError;

QLineEdit* lineEdit(const QString& objectName, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(objectName);
  edit->setMinimumHeight(StaffUi::kTouch);
  return edit;
}

// ISO 8601 with or without a time; an invalid date when it does not read.
QDate anchorFrom(const std::optional<QString>& text) {
  if (!text) return {};
  const QString t = text->trimmed();
  // The first ten characters alone decide the date: "2024-03-04T09:30:00" and "2024-03-04
  // 09:30:00" both give 2024-03-04, and a zone in the text does not shift the day. A longer text
  // must still read as a whole, or the result is invalid.
  QDate date = QDate::fromString(t.left(10), Qt::ISODate);
  if (t.size() > 10) {
    const QDateTime withTime = QDateTime::fromString(t, Qt::ISODate);
    const QDateTime withSpace = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!withTime.isValid() && !withSpace.isValid()) return {};
  }
  return date;
}
}  // namespace

// Gives the Monday of the current week. dayOfWeek() runs from 1 for Monday to 7 for Sunday, so a
// Wednesday moves by 1 - 3 = -2 days, a Sunday by -6 and a Monday not at all.
QDate StaffFormDialog::defaultAnchor() {
  const QDate today = Clock::instance().now().date();
  return today.addDays(1 - today.dayOfWeek());
}

// Works in three stages: build the widgets, set the initial values, connect the signals.
// Connecting last keeps the initial values from setting off the handlers.
StaffFormDialog::StaffFormDialog(StaffCubit* cubit, std::optional<StaffModel> staff, std::vector<RoleModel> roles,
                                 QWidget* parent)
    : QDialog(parent), cubit_(cubit), staff_(std::move(staff)), roles_(std::move(roles)) {
  setObjectName(QStringLiteral("StaffFormDialog"));
  setStyleSheet(StaffUi::sheet());
  setWindowTitle(isEditing() ? QStringLiteral("Edit Staff") : QStringLiteral("Add Staff"));
  QVBoxLayout* outer = StaffUi::dialogColumn(this);

  QVBoxLayout* column = nullptr;
  QScrollArea* scroll = StaffUi::formScroll(this, 420, &column);
  QWidget* form = column->parentWidget();
  // Puts caption, field, error line and gap in that order. Fields that validate() does not check
  // pass a null error.
  const auto addField = [&](const QString& label, QWidget* field, FieldError* error) {
    column->addWidget(StaffUi::caption(label, form));
    column->addWidget(field);
    if (error) column->addWidget(error);
    column->addSpacing(8);
  };

  name_ = lineEdit(QStringLiteral("name"), form);
  nameError_ = new FieldError(form);
  addField(QStringLiteral("Full name"), name_, nameError_);

  email_ = lineEdit(QStringLiteral("email"), form);
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  emailError_ = new FieldError(form);
  addField(QStringLiteral("Email (optional)"), email_, emailError_);

  phone_ = lineEdit(QStringLiteral("phone"), form);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  addField(QStringLiteral("Phone"), phone_, nullptr);

  passcode_ = lineEdit(QStringLiteral("passcode"), form);
  passcode_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  // Lets digits through, up to six, and accepts fewer so that typing is possible. The exact length
  // is checked in validate().
  passcode_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), passcode_));
  passcode_->setMaxLength(6);
  passcode_->setEchoMode(QLineEdit::Password);
  // Only tells that a pass code exists; the code itself is not put into the field. The text is
  // replaced further down when the credentials are not offered.
  if (isEditing() && !staff_->passcode().trimmed().isEmpty())
    passcode_->setPlaceholderText(QStringLiteral("Leave blank to keep the current pass code"));
  passcodeError_ = new FieldError(form);
  addField(QStringLiteral("Pass code — 6 digits (unlocks the device)"), passcode_, passcodeError_);

  password_ = lineEdit(QStringLiteral("password"), form);
  password_->setEchoMode(QLineEdit::Password);
  password_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  passwordError_ = new FieldError(form);
  addField(isEditing() ? QStringLiteral("New password (leave blank to keep)")
                       : QStringLiteral("Password (only for staff with an email)"),
           password_, passwordError_);

  role_ = new QComboBox(form);
  role_->setObjectName(QStringLiteral("role"));
  role_->setMinimumHeight(StaffUi::kTouch);
  // Entry i stands for roles_[i], which the loop that enables entries depends on. The id travels
  // as item data and is read back by roleId().
  for (const RoleModel& role : roles_) role_->addItem(role.name(), QVariant::fromValue(role.id()));
  roleError_ = new FieldError(form);
  addField(QStringLiteral("Role"), role_, roleError_);
  roleNote_ = new QLabel(form);
  roleNote_->setObjectName(QStringLiteral("roleNote"));
  roleNote_->setWordWrap(true);
  roleNote_->setStyleSheet(QStringLiteral("color: #5C6057; font-size: 12px;"));
  roleNote_->hide();
  // addField() has already added the gap after the error line, so the note is inserted by position
  // to sit directly under the error.
  column->insertWidget(column->indexOf(roleError_) + 1, roleNote_);

  period_ = new QComboBox(form);
  period_->setObjectName(QStringLiteral("payPeriod"));
  period_->setMinimumHeight(StaffUi::kTouch);
  // The enum is stored as an int so that findData() can find the entry and the change handler can
  // cast it back.
  period_->addItem(QStringLiteral("Weekly"), static_cast<int>(PayPeriodType::weekly));
  period_->addItem(QStringLiteral("Bi-weekly"), static_cast<int>(PayPeriodType::biweekly));
  period_->addItem(QStringLiteral("Semi-monthly (1st–15th, 16th–end)"), static_cast<int>(PayPeriodType::semimonthly));
  period_->addItem(QStringLiteral("Monthly"), static_cast<int>(PayPeriodType::monthly));
  addField(QStringLiteral("Pay period"), period_, nullptr);

  // One box around caption, button and help lets showAnchor() hide all three together.
  anchorBox_ = new QWidget(form);
  auto* anchorColumn = new QVBoxLayout(anchorBox_);
  anchorColumn->setContentsMargins(0, 0, 0, 8);
  anchorColumn->setSpacing(4);
  anchorCaption_ = StaffUi::caption(QString(), anchorBox_);
  anchorButton_ = new QPushButton(anchorBox_);
  anchorButton_->setObjectName(QStringLiteral("anchor"));
  anchorButton_->setMinimumHeight(StaffUi::kTouch);
  anchorButton_->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2;"
                                              " border-radius: 4px; text-align: left; padding: 6px 10px; font-weight: 400; }")
                                   .arg(QColor(0x1A, 0x1C, 0x18).name(), QColor(0x73, 0x79, 0x6E).name()));
  anchorHelp_ = new QLabel(anchorBox_);
  anchorHelp_->setObjectName(QStringLiteral("anchorHelp"));
  anchorHelp_->setWordWrap(true);
  anchorHelp_->setStyleSheet(QStringLiteral("color: #5C6057; font-size: 12px;"));
  anchorColumn->addWidget(anchorCaption_);
  anchorColumn->addWidget(anchorButton_);
  anchorColumn->addWidget(anchorHelp_);
  column->addWidget(anchorBox_);

  notes_ = new QPlainTextEdit(form);
  notes_->setObjectName(QStringLiteral("notes"));
  // Room for two lines of text plus 24 pixels around them.
  notes_->setFixedHeight(2 * notes_->fontMetrics().lineSpacing() + 24);
  addField(QStringLiteral("Notes"), notes_, nullptr);
  column->addStretch(1);
  scroll->setWidget(form);
  scroll->setMinimumWidth(420 + 16);
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setProperty("flat", true);
  cancel_->setMinimumHeight(StaffUi::kTouch);
  primary_ = new StaffUi::BusyButton(isEditing() ? QStringLiteral("Save") : QStringLiteral("Add"), this);
  primary_->setObjectName(QStringLiteral("primary"));
  primary_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(Component::appColor.name()));
  buttons->addWidget(cancel_);
  buttons->addWidget(primary_);
  outer->addLayout(buttons);

  // Initial values.
  if (isEditing()) {
    // Pass code and password are not filled in: when editing, a blank field means the current one
    // stays.
    name_->setText(staff_->name());
    email_->setText(staff_->email());
    phone_->setText(staff_->phone());
    notes_->setPlainText(staff_->notes());
    payPeriod_ = payPeriodTypeFrom(staff_->payPeriod());
    anchor_ = anchorFrom(staff_->payPeriodAnchor());
  }
  // Covers a new member as well as a stored anchor that is missing or unreadable. It has to happen
  // before showAnchor() writes the date on the button.
  if (!anchor_.isValid()) anchor_ = defaultAnchor();
  // Only the roles the person at the till may give are offered; the member's own stays.
  const std::vector<RoleModel> allRoles = cubit_ ? cubit_->state().roles : roles_;
  // Holds the reason why the role must stay, or nothing when it may change. A new member has no
  // role to keep.
  const std::optional<QString> roleKept =
      isEditing() ? RoleEditRights::roleChangeRefusal(*staff_, allRoles) : std::nullopt;
  const std::optional<qint64> current =
      isEditing() && staff_->role() ? std::optional<qint64>(staff_->role()->id) : std::nullopt;
  // A combo box uses a QStandardItemModel by default, and its items are what allows single entries
  // to be disabled.
  auto* items = qobject_cast<QStandardItemModel*>(role_->model());
  int roleIndex = -1;
  // When adding, the first allowed role is preselected: with the first of three refused, index 1
  // is chosen. When editing, the member's own role wins even if its entry is disabled, so a person
  // who may not assign that role still sees it.
  for (int i = 0; i < static_cast<int>(roles_.size()); ++i) {
    const bool allowed = !RoleEditRights::assignRefusal(staff_, roles_[i].id(), allRoles);
    if (items) items->item(i)->setEnabled(allowed);
    if (allowed && roleIndex < 0 && !current) roleIndex = i;
    if (current && roles_[i].id() == *current) roleIndex = i;
  }
  if (roleIndex < 0 && !roles_.empty()) roleIndex = 0;
  // With no roles the index is -1, roleId() returns nothing, and validate() asks for a role.
  role_->setCurrentIndex(roleIndex);
  // A disabled box keeps its value, so save() still sends the role shown.
  role_->setEnabled(!roleKept);
  if (roleKept) {
    // says why the role stays as it is
    role_->setToolTip(*roleKept);
    roleNote_->setText(*roleKept);
    roleNote_->show();
  }
  // A member's pass code and password are offered only to whoever holds every right of her role.
  const std::optional<QString> credentialRefusal =
      isEditing() && cubit_ ? RoleEditRights::credentialRefusal(*staff_, cubit_->state().roles) : std::nullopt;
  // With a new member, or without a cubit, there is no refusal and both fields stay open.
  credentialsOffered_ = !credentialRefusal;
  for (QLineEdit* field : {passcode_, password_}) {
    field->setEnabled(credentialsOffered_);
    if (credentialRefusal) {
      field->setPlaceholderText(QStringLiteral("Kept as it is"));
      field->setToolTip(*credentialRefusal);
    }
  }
  // The change handler is not connected yet, so the anchor part is brought up to date by the call
  // that follows.
  period_->setCurrentIndex(period_->findData(static_cast<int>(payPeriod_)));
  showAnchor();

  connect(period_, &QComboBox::currentIndexChanged, this, [this](int index) {
    payPeriod_ = static_cast<PayPeriodType>(period_->itemData(index).toInt());
    showAnchor();
  });
  connect(anchorButton_, &QPushButton::clicked, this, [this] { pickAnchor(this); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(primary_, &QPushButton::clicked, this, &StaffFormDialog::submit);
  resize(420 + 64, 640);
}

// Returns nothing when no entry is selected. save() reads the value without a test, which is why
// validate() has to pass first.
std::optional<qint64> StaffFormDialog::roleId() const {
  if (role_->currentIndex() < 0) return std::nullopt;
  return role_->currentData().toLongLong();
}

bool StaffFormDialog::isBusy() const { return primary_->isBusy(); }

// Semi-monthly periods get no text, since showAnchor() hides the anchor for them.
QString StaffFormDialog::anchorHelp() const {
  switch (payPeriod_) {
    case PayPeriodType::weekly:
      return QStringLiteral("Every period starts on this weekday.");
    case PayPeriodType::biweekly:
      return QStringLiteral("Periods run 14 days from here — this picks which fortnight.");
    case PayPeriodType::monthly:
      return QStringLiteral("Short months clamp to the last day.");
    case PayPeriodType::semimonthly:
      break;
  }
  return {};
}

// Brings button, caption and help in line with payPeriod_ and anchor_. Hiding the box leaves
// anchor_ as it is, so the date is back when another period is chosen.
void StaffFormDialog::showAnchor() {
  anchorBox_->setVisible(payPeriod_ != PayPeriodType::semimonthly);
  anchorCaption_->setText(payPeriod_ == PayPeriodType::monthly ? QStringLiteral("Period starts on this day of the month")
                                                               : QStringLiteral("A date this employee's period started"));
  anchorButton_->setText(anchor_.toString(QStringLiteral("yyyy-MM-dd")));
  anchorHelp_->setText(anchorHelp());
}

// An invalid date is dropped, which leaves a readable date on the button and a real one for save()
// to send.
void StaffFormDialog::setAnchor(const QDate& date) {
  if (!date.isValid()) return;
  anchor_ = date;
  showAnchor();
}

// Sets every message before it looks at any, so the person sees all problems at once. An empty
// message clears the error from the last try, and the error texts themselves are the result.
bool StaffFormDialog::validate() {
  const QString email = email_->text().trimmed();
  // A field that is not offered counts as blank, whatever it contains.
  const QString passcode = credentialsOffered_ ? passcode_->text().trimmed() : QString();
  const QString password = credentialsOffered_ ? password_->text().trimmed() : QString();
  // True also when the fields are not offered. Otherwise a member without email or pass code could
  // not be saved by someone who is unable to type one.
  const bool keepsPasscode = isEditing() && (!staff_->passcode().trimmed().isEmpty() || !credentialsOffered_);

  nameError_->setMessage(name_->text().trimmed().isEmpty() ? QStringLiteral("Full name is required") : QString());
  // A blank email passes; a filled one only has to contain an @.
  emailError_->setMessage(!email.isEmpty() && !email.contains(QLatin1Char('@')) ? QStringLiteral("Enter a valid email")
                                                                                  : QString());
  // Without an email, a blank pass code is an error unless one is kept. With an email it may stay
  // blank. A code of "1234" fails in either case, because a typed one needs six digits.
  QString passcodeMessage;
  if (passcode.isEmpty() && email.isEmpty() && !keepsPasscode)
    passcodeMessage = QStringLiteral("Staff without an email need a pass code to sign in");
  else if (!passcode.isEmpty() && passcode.size() != 6)
    passcodeMessage = QStringLiteral("Pass code must be exactly 6 digits");
  passcodeError_->setMessage(passcodeMessage);
  // A new member with an email must get a password, so a blank one, with length 0, counts as too
  // short. In the other cases blank is accepted and only a typed password is measured.
  const bool passwordShort = (!isEditing() && !email.isEmpty()) ? password.size() < 6
                                                                 : !password.isEmpty() && password.size() < 6;
  passwordError_->setMessage(passwordShort ? QStringLiteral("Password must be at least 6 characters") : QString());
  roleError_->setMessage(roleId() ? QString() : QStringLiteral("Select a role"));
  for (FieldError* error : {nameError_, emailError_, passcodeError_, passwordError_, roleError_})
    if (!error->text().isEmpty()) return false;
  return true;
}

void StaffFormDialog::submit() {
  // The busy test stops a second call from sending the same member twice while the first write is
  // still running.
  if (isBusy() || !validate()) return;
  save(this);
}

// Runs as a coroutine and reads all fields before it first waits, while the form surely exists.
// Afterwards the form may have been closed, so self is tested before its widgets are used again.
QCoro::Task<void> StaffFormDialog::save(QPointer<StaffFormDialog> self) {
  QPointer<StaffCubit> cubit = self->cubit_;
  // Without a cubit nothing is sent and the form stays as it is, because the buttons are locked
  // only after this test.
  if (!cubit) co_return;
  self->primary_->setBusy(true);
  self->cancel_->setEnabled(false);
  self->primary_->setEnabled(false);
  const bool adding = !self->isEditing();
  // What is not offered is not sent.
  const QString passcode = self->credentialsOffered_ ? self->passcode_->text().trimmed() : QString();
  const QString password = self->credentialsOffered_ ? self->password_->text().trimmed() : QString();
  // A blank pass code when editing keeps the current one: nothing is sent for it.
  const std::optional<QString> passcodeToSend =
      passcode.isEmpty() && !adding ? std::nullopt : std::optional<QString>(passcode);
  // A missing id marks a new member. In that case a blank pass code goes out as an empty string,
  // while a blank password is left out both when adding and when editing. The anchor is sent for
  // semi-monthly periods too, although its box is hidden.
  QCoro::Task<StaffWriteResult> write = cubit->saveStaff(
      self->email_->text().trimmed(), adding ? std::nullopt : std::optional<qint64>(self->staff_->id()),
      self->name_->text().trimmed(), self->notes_->toPlainText().trimmed(), passcodeToSend,
      password.isEmpty() ? std::nullopt : std::optional<QString>(password), payPeriodTypeName(self->payPeriod_),
      self->anchor_.toString(QStringLiteral("yyyy-MM-dd")), self->phone_->text().trimmed(), *self->roleId());
  StaffWriteResult result;
  try {
    result = co_await std::move(write);
  } catch (...) {
    co_return;  // the staff screen closed meanwhile
  }
  if (!self) co_return;
  self->primary_->setBusy(false);
  self->cancel_->setEnabled(true);
  self->primary_->setEnabled(true);
  if (result.ok) {
    // The success message goes to the parent, since accept() closes this dialog. The host is
    // looked up first because the dialog may not be usable afterwards.
    QWidget* host = self->parentWidget() ? self->parentWidget() : self.data();
    self->accept();
    SnackBar::show(host, !result.message.isEmpty() ? result.message
                         : adding                  ? QStringLiteral("Staff added")
                                                   : QStringLiteral("Staff updated"));
  } else {
    // The form stays open with its input, so the person can correct it and try again.
    SnackBar::showError(self, result.message);
  }
}

// Shows a calendar and waits for the answer. The picker is a child of the form and dies with it,
// so both pointers are tested after the wait.
QCoro::Task<void> StaffFormDialog::pickAnchor(QPointer<StaffFormDialog> self) {
  QPointer<QDialog> picker = new QDialog(self);
  picker->setObjectName(QStringLiteral("AnchorPicker"));
  picker->setWindowTitle(QStringLiteral("Pick a date one pay period started"));
  auto* column = new QVBoxLayout(picker);
  auto* help = new QLabel(QStringLiteral("Pick a date one pay period started"), picker);
  help->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
  column->addWidget(help);
  auto* calendar = new QCalendarWidget(picker);
  calendar->setObjectName(QStringLiteral("calendar"));
  const QDate first(2020, 1, 1);
  const QDate last = Clock::instance().now().date().addDays(365);
  // The range is set before the selection because the calendar keeps the selected date inside it.
  calendar->setDateRange(first, last);
  // An anchor outside the offered dates starts the picker at the nearest end.
  calendar->setSelectedDate(std::clamp(self->anchor_, first, last));
  calendar->setMinimumSize(360, 300);
  column->addWidget(calendar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, picker);
  for (QAbstractButton* b : buttons->buttons()) b->setMinimumHeight(StaffUi::kTouch);
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, picker, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, picker, &QDialog::reject);
  // Double-clicking a day or pressing Enter on it works like OK.
  QObject::connect(calendar, &QCalendarWidget::activated, picker, &QDialog::accept);
  QCoro::Task<int> shown = showDialog(picker);
  const int result = co_await std::move(shown);
  // If the picker is gone, so is the calendar inside it, and reading its date would touch freed
  // memory.
  if (!picker) co_return;
  // The date is read before the picker is handed over for deletion.
  const QDate chosen = calendar->selectedDate();
  picker->deleteLater();
  // Cancelling leaves the old anchor. An accepted date goes through setAnchor(), which also
  // refreshes the button.
  if (self && result == QDialog::Accepted) self->setAnchor(chosen);
}
