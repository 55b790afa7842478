/*
 * Runs two modal prompts for the caller of a phone sale: a bottom sheet that picks a new caller or
 * an open order, and a small dialog that edits a name and number. The static show() of each builds
 * the widget, waits for it to close and returns the choice, or nullopt if there was none. In the
 * sheet, load() lists the open orders, _onPhoneChanged() finds the name for the typed number and
 * _submitNew() checks the form. A choice must be stored before accept(), since show() reads it
 * once the dialog has closed. The widget can vanish during a wait, so the coroutines test a
 * QPointer afterwards.
 */
#include "features/sale_type/screen/phone_picker_sheet.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "core/bloc.h"
#include "core/dialogs.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/phone_order/repository/remembered_caller_repository.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "services/app_log.h"

namespace {
QLineEdit* phoneFieldOn(QWidget* parent, const char* name) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setMinimumHeight(40);
  return field;
}

// The returned column has no parent yet; the layout it is added to takes it over. The label
// belongs to `parent`, as the field already does.
QVBoxLayout* labelled(QWidget* parent, const QString& text, QWidget* field) {
  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color:#4B5563;font-size:12px;"));
  column->addWidget(label);
  column->addWidget(field);
  return column;
}

// Each word starts with a capital, as the name field's keyboard would type it.
void capitaliseWords(QLineEdit* field) {
  // textEdited fires for typing but not for setText(), so the correction below does not call this
  // handler again, and a name filled in by code keeps its own spelling.
  QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
    QString out = text;
    // Only the first letter of a word is touched: "sarah lee" becomes "Sarah Lee", while "McKay"
    // stays as typed. One character replaces one, so the length does not change.
    for (int i = 0; i < out.size(); ++i)
      if ((i == 0 || out[i - 1].isSpace()) && out[i].isLower()) out[i] = out[i].toUpper();
    if (out != text) {
      // setText() moves the cursor to the end. Without putting it back, a letter typed in the
      // middle of a name would make the next one land at the end.
      const int at = field->cursorPosition();
      field->setText(out);
      field->setCursorPosition(at);
    }
  });
}
}  // namespace

void setPhoneCharacters(QLineEdit* field) {
  // The pattern also matches an empty field and one with punctuation alone, such as "()", so a
  // form that needs a real number has to check for that itself. The field owns the validator.
  field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9\\s\\-+()]*")), field));
  // This only asks an on-screen keyboard for a dial layout; the validator is what refuses other
  // characters.
  field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
}

PhonePickerSheet::PhonePickerSheet(QWidget* parent) : PickerSheet(parent) {
  setObjectName(QStringLiteral("PhonePickerSheet"));
  addHeader(DashboardIcons::Icon::phone, SaleTypeStyle::phone, QStringLiteral("Phone — pick a caller"));
  auto* form = new QHBoxLayout();
  form->setSpacing(10);
  phone_ = phoneFieldOn(this, "callerPhone");
  phone_->setPlaceholderText(QStringLiteral("e.g. 555-0142"));
  setPhoneCharacters(phone_);
  name_ = phoneFieldOn(this, "callerName");
  name_->setPlaceholderText(QStringLiteral("e.g. Sarah"));
  capitaliseWords(name_);
  start_ = new QPushButton(QStringLiteral("Start Order"), this);
  start_->setObjectName(QStringLiteral("startOrder"));
  start_->setMinimumHeight(40);
  start_->setCursor(Qt::PointingHandCursor);
  start_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:bold;border:none;border-radius:8px;"
                                       "padding:0 18px;}")
                            .arg(SaleTypeStyle::phone.name()));
  form->addLayout(labelled(this, QStringLiteral("Phone number"), phone_), 1);
  form->addLayout(labelled(this, QStringLiteral("Caller name"), name_), 1);
  form->addWidget(start_, 0, Qt::AlignBottom);
  column_->addLayout(form);

  auto* rememberRow = new QHBoxLayout();
  remember_ = new QCheckBox(QStringLiteral("Remember caller"), this);
  remember_->setObjectName(QStringLiteral("rememberCaller"));
  auto* hint = new QLabel(QStringLiteral("next time this number is typed, the name fills in by itself"), this);
  hint->setStyleSheet(QStringLiteral("color:#9CA3AF;font-size:12px;"));
  rememberRow->addWidget(remember_);
  rememberRow->addWidget(hint, 1);
  column_->addLayout(rememberRow);

  // Hidden until setError() gets a text, so that it takes no room between the form and the list.
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("pickerError"));
  error_->setStyleSheet(QStringLiteral("color:#C62828;"));
  error_->setWordWrap(true);
  error_->hide();
  column_->addWidget(error_);
  addList(QStringLiteral("OPEN PHONE ORDERS — tap to resume"), QStringLiteral("No open phone orders — enter the caller above."));

  // textChanged also fires when code sets the number, so a number that was not typed is looked up
  // as well.
  connect(phone_, &QLineEdit::textChanged, this, [this](const QString& text) { StateHolder::launch(_onPhoneChanged(text)); });
  // A name edited by hand stops counting as filled in, which keeps later lookups from replacing
  // it. The fill itself uses setText(), which does not emit textEdited, so it does not clear its
  // own mark.
  connect(name_, &QLineEdit::textEdited, this, [this] { markFilled(false); });
  connect(phone_, &QLineEdit::returnPressed, this, [this] {
    if (name_->text().trimmed().isEmpty()) name_->setFocus();
    else StateHolder::launch(_submitNew());
  });
  connect(name_, &QLineEdit::returnPressed, this, [this] { StateHolder::launch(_submitNew()); });
  connect(start_, &QPushButton::clicked, this, [this] { StateHolder::launch(_submitNew()); });
}

// Gives nullopt without a context, when the sheet is dismissed, and when it is destroyed while
// open.
QCoro::Task<std::optional<PhonePick>> PhonePickerSheet::show(QWidget* context) {
  if (!context) co_return std::nullopt;
  QPointer<PhonePickerSheet> sheet = new PhonePickerSheet(context);
  // Not awaited: the sheet opens on its loading page and the cards appear when the read is done.
  StateHolder::launch(sheet->load());
  // Runs on a later turn of the event loop, because showDialog() is only reached further down.
  QTimer::singleShot(0, sheet, [sheet] {
    if (sheet) sheet->phone_->setFocus();
  });
  QCoro::Task<int> shown = showDialog(sheet);
  co_await std::move(shown);
  // The sheet is a child of the window and goes with it, so the pointer may be null after the
  // wait.
  if (!sheet) co_return std::nullopt;
  // Copied out before deleteLater(), as the pick lives inside the sheet.
  const std::optional<PhonePick> pick = sheet->pick_;
  sheet->deleteLater();
  co_return pick;
}

// isHidden() tells whether the label itself was hidden. isVisible() would also be false while the
// sheet around it is not on screen.
QString PhonePickerSheet::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void PhonePickerSheet::setError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

// Keeps the flag, the tooltip and the mark in the field in step. Old marks are removed first, so
// filling in a second remembered name does not add a second clock.
void PhonePickerSheet::markFilled(bool filled) {
  autoFilled_ = filled;
  name_->setToolTip(filled ? QStringLiteral("Remembered caller") : QString());
  // the history mark inside the field
  for (QAction* a : name_->actions()) name_->removeAction(a);
  if (filled) {
    QAction* mark = name_->addAction(QIcon(SaleTypeStyle::glyph(DashboardIcons::Icon::clock, QColor(0x6B, 0x72, 0x80), 18, this)),
                                     QLineEdit::TrailingPosition);
    mark->setToolTip(QStringLiteral("Remembered caller"));
  }
}

// A failed read is logged and leaves `rows` empty, so the sheet moves on to its empty text and a
// new caller can still be entered.
QCoro::Task<void> PhonePickerSheet::load() {
  QPointer<PhonePickerSheet> self(this);
  std::vector<PhoneOrderTableData> rows;
  try {
    PhoneOrderRepository orders;
    QCoro::Task<std::vector<PhoneOrderTableData>> read = orders.getOrders();
    rows = co_await std::move(read);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Open phone orders not read: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  // _submitNew() compares a new number with these rows to catch a caller who already has an open
  // order.
  self->open_ = rows;
  self->render(rows);
}

void PhonePickerSheet::render(const std::vector<PhoneOrderTableData>& rows) {
  // Taken from the parent window's width, so it is usable even before the sheet has its final
  // size.
  const int columns = cardColumns();
  int i = 0;
  for (const PhoneOrderTableData& row : rows) {
    auto* card = new PickCard(SaleTypeStyle::phone, this);
    card->setProperty("customerPhone", row.customerPhone);
    auto* phone = new QLabel(row.customerPhone, card);
    phone->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;color:%1;").arg(SaleTypeStyle::phone.name()));
    auto* name = new QLabel(row.customerName, card);
    name->setStyleSheet(QStringLiteral("color:#111827;"));
    auto* summary = new QLabel(SaleTypeStyle::summarize(row.cart).text(), card);
    summary->setObjectName(QStringLiteral("cardSummary"));
    summary->setStyleSheet(QStringLiteral("color:#374151;"));
    card->body()->addWidget(phone);
    card->body()->addWidget(name);
    card->body()->addWidget(summary);
    // `row` is captured by value because the vector it comes from is gone by the time of a tap.
    // Passing it on in the pick is what marks the choice as a resumed order.
    connect(card, &PickCard::clicked, this, [this, row] {
      pick_ = PhonePick{row.customerName, row.customerPhone, row};
      accept();
    });
    // Fills row by row: with 4 columns, the card with i = 5 goes to row 1, column 1.
    grid()->addWidget(card, i / columns, i % columns);
    ++i;
  }
  showList(int(rows.size()));
}

// Several of these can be waiting at once, one per change of the number. latestDigits_ names the
// newest, and only its answer may touch the form. `text` is taken by value because a coroutine can
// outlast the signal's argument.
QCoro::Task<void> PhonePickerSheet::_onPhoneChanged(QString text) {
  QPointer<PhonePickerSheet> self(this);
  const QString digits = PhoneOrderRepository::normalizePhone(text);
  // An edit that leaves the normalized number the same needs no new lookup.
  if (digits == latestDigits_) co_return;
  latestDigits_ = digits;
  std::optional<RememberedCallerTableData> caller;
  // An emptied number skips the lookup and counts as unknown, and so does a lookup that fails;
  // both clear a name that was filled in earlier.
  if (!digits.isEmpty()) {
    try {
      RememberedCallerRepository callers;
      QCoro::Task<std::optional<RememberedCallerTableData>> lookup = callers.lookup(digits);
      caller = co_await std::move(lookup);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Remembered caller not read: ") + QString::fromUtf8(e.what()));
    }
  }
  // Drops a late answer: if "5551" is still being read when the field reaches "5552", the result
  // for "5551" is ignored.
  if (!self || self->latestDigits_ != digits) co_return;
  // A remembered name may fill an empty field or replace an earlier filled-in name, but not one
  // the staff typed.
  if (caller && (self->name_->text().trimmed().isEmpty() || self->autoFilled_)) {
    self->name_->setText(caller->customerName);
    self->markFilled(true);
    self->setError(QString());
  } else if (!caller && self->autoFilled_) {
    // The filled-in name belonged to the previous number and would be wrong for this one.
    self->name_->clear();
    self->markFilled(false);
  }
}

// Checks run from the cheapest to the list of open orders, and each refusal leaves the sheet open
// with a message. pick_ is set only after all of them pass.
QCoro::Task<void> PhonePickerSheet::_submitNew() {
  // A second tap while the caller is being saved would otherwise save and accept twice.
  if (submitting_) co_return;
  QPointer<PhonePickerSheet> self(this);
  const QString phone = phone_->text().trimmed();
  const QString name = name_->text().trimmed();
  if (phone.isEmpty() || name.isEmpty()) {
    setError(QStringLiteral("Phone number and caller name are both required"));
    co_return;
  }
  const QString digits = PhoneOrderRepository::normalizePhone(phone);
  // Catches entries such as "()" that the field's validator lets through.
  if (digits.isEmpty()) {
    setError(QStringLiteral("Enter a phone number with digits"));
    co_return;
  }
  // Both sides are normalized, so two spellings of one number count as the same caller. The staff
  // must resume that order instead of opening a second one.
  for (const PhoneOrderTableData& row : open_) {
    if (PhoneOrderRepository::normalizePhone(row.customerPhone) == digits) {
      setError(row.customerName + QStringLiteral(" (") + row.customerPhone +
               QStringLiteral(") is already in the queue — tap their order below to resume it"));
      co_return;
    }
  }
  setError(QString());
  if (remember_->isChecked()) {
    submitting_ = true;
    try {
      RememberedCallerRepository callers;
      QCoro::Task<void> remember = callers.remember(name, phone);
      co_await std::move(remember);
    } catch (const std::exception& e) {
      // Remembering is an extra: when it fails, the order starts anyway.
      dd(QStringLiteral("Caller not remembered: ") + QString::fromUtf8(e.what()));
    }
    // The wait above may have outlived the sheet, so members are off limits until this test has
    // passed.
    if (!self) co_return;
    submitting_ = false;
  }
  // The missing row marks a new order. Name and number go out trimmed but otherwise as typed, not
  // normalized.
  pick_ = PhonePick{name, phone, std::nullopt};
  accept();
}

// Belongs to the top-level window around `parent`, so deleting the widget that asked for it does
// not close it.
PhoneCustomerDialog::PhoneCustomerDialog(QWidget* parent, const QString& name, const QString& phone)
    : QDialog(parent ? parent->window() : nullptr) {
  setObjectName(QStringLiteral("PhoneCustomerDialog"));
  setWindowTitle(QStringLiteral("Phone Order"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 16, 20, 14);
  v->setSpacing(10);
  auto* header = new QHBoxLayout();
  auto* glyph = new QLabel(this);
  glyph->setPixmap(SaleTypeStyle::glyph(DashboardIcons::Icon::phone, SaleTypeStyle::phone, 24, this));
  auto* title = new QLabel(QStringLiteral("Phone Order"), this);
  title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
  header->addWidget(glyph);
  header->addWidget(title, 1);
  v->addLayout(header);
  auto* content = new QWidget(this);
  content->setFixedWidth(340);
  auto* cv = new QVBoxLayout(content);
  cv->setContentsMargins(0, 0, 0, 0);
  name_ = phoneFieldOn(content, "customerName");
  name_->setPlaceholderText(QStringLiteral("e.g. Sarah"));
  name_->setText(name);
  capitaliseWords(name_);
  phone_ = phoneFieldOn(content, "customerPhone");
  phone_->setPlaceholderText(QStringLiteral("e.g. 555-0142"));
  setPhoneCharacters(phone_);
  phone_->setText(phone);
  cv->addLayout(labelled(content, QStringLiteral("Customer name"), name_));
  cv->addLayout(labelled(content, QStringLiteral("Phone number"), phone_));
  error_ = new QLabel(content);
  error_->setObjectName(QStringLiteral("customerError"));
  error_->setStyleSheet(QStringLiteral("color:#C62828;"));
  error_->hide();
  cv->addWidget(error_);
  v->addWidget(content);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("customerCancel"));
  QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
  save->setObjectName(QStringLiteral("customerSave"));
  save->setDefault(true);
  v->addWidget(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &PhoneCustomerDialog::_submit);
  connect(name_, &QLineEdit::returnPressed, this, &PhoneCustomerDialog::_submit);
  connect(phone_, &QLineEdit::returnPressed, this, &PhoneCustomerDialog::_submit);
  name_->setFocus();
}

QString PhoneCustomerDialog::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void PhoneCustomerDialog::_submit() {
  const QString name = name_->text().trimmed();
  const QString phone = phone_->text().trimmed();
  if (name.isEmpty() || phone.isEmpty()) {
    error_->setText(QStringLiteral("Name and phone number are both required"));
    error_->show();
    return;
  }
  // Set only once both fields hold text, so a cancelled dialog leaves it empty and show() returns
  // nullopt.
  result_ = PhoneCustomerResult{name, phone};
  accept();
}

// Works like the sheet's show(). The name and number are taken by value, so they stay valid for as
// long as the coroutine runs.
QCoro::Task<std::optional<PhoneCustomerResult>> PhoneCustomerDialog::show(QWidget* context, QString name, QString phone) {
  if (!context) co_return std::nullopt;
  QPointer<PhoneCustomerDialog> dialog = new PhoneCustomerDialog(context, name, phone);
  QCoro::Task<int> shown = showDialog(dialog);
  co_await std::move(shown);
  if (!dialog) co_return std::nullopt;
  const std::optional<PhoneCustomerResult> result = dialog->result_;
  dialog->deleteLater();
  co_return result;
}
