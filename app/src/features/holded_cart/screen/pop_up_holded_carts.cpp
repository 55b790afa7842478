/*
 * Shows a dialog that stores the register's cart under a name and lists the stored carts to
 * restore or delete. User actions become events for HoldedCartBloc, and its states come back
 * through onState, which settles a waiting hold and otherwise lets render redraw the list.
 * pendingHold_ marks a hold not yet confirmed and blocks a second one; restoreAfterHold_ turns it
 * into a swap. In both cases the register changes only after the row is stored. Questions run in
 * coroutines that may outlive the dialog, so they check it again after the answer.
 */
#include "features/holded_cart/screen/pop_up_holded_carts.h"

#include <QCoroTask>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "features/cart_exists/bloc/register_cart_loader.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/holded_cart/bloc/holded_cart_bloc.h"
#include "features/holded_cart/repository/hold_cart.h"

namespace {
// A cart text with at least one line (an unreadable text counts as one: it is not dropped).
bool hasLines(const QString& cart) {
  // Empty, blank and "[]" texts have no lines; anything else, even "[ ]", counts as a cart.
  const QString t = cart.trimmed();
  return !t.isEmpty() && t != QLatin1String("[]");
}

QCoro::Task<bool> askYesNo(QWidget* parent, QString title, QString text) {
  // QPointer, because the parent can delete the box while the question is open.
  QPointer<QDialog> box = new QDialog(parent);
  box->setObjectName(QStringLiteral("confirmDialog"));
  box->setWindowTitle(title);
  auto* layout = new QVBoxLayout(box);
  auto* heading = new QLabel(title, box);
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
  auto* body = new QLabel(text, box);
  body->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(box);
  QPushButton* yes = buttons->addButton(QStringLiteral("Yes"), QDialogButtonBox::AcceptRole);
  QPushButton* no = buttons->addButton(QStringLiteral("No"), QDialogButtonBox::RejectRole);
  yes->setObjectName(QStringLiteral("yesButton"));
  no->setObjectName(QStringLiteral("noButton"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
  layout->addWidget(heading);
  layout->addWidget(body);
  layout->addWidget(buttons);
  box->setMinimumWidth(320);
  auto wait = showDialog(box);
  const int result = co_await std::move(wait);
  if (box) box->deleteLater();
  co_return result == QDialog::Accepted;
}
}  // namespace

QString PopUpHoldedCarts::proposedName(const QDateTime& now) {
  // Five characters of prefix and 23 of date and time make 28, within the name field's limit of
  // 50.
  QString text = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  return QStringLiteral("Name ") + text;
}

PopUpHoldedCarts::PopUpHoldedCarts(QString cart, QWidget* parent) : QDialog(parent), cart_(std::move(cart)) {
  setObjectName(QStringLiteral("heldCarts"));
  setWindowTitle(QStringLiteral("Held carts"));
  const QSize screen = parent ? parent->window()->size() : QSize(1280, 720);
  // A tenth is left free on each side: 1280 x 720 gives 1024 x 576, and neither dimension goes
  // below 300.
  resize(std::max(300, screen.width() - 2 * screen.width() / 10), std::max(300, screen.height() - 2 * screen.height() / 10));
  setStyleSheet(QStringLiteral("QDialog#heldCarts { background: white; }"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 16, 16, 16);
  auto* top = new QHBoxLayout;
  auto* field = new QVBoxLayout;
  name_ = new QLineEdit(proposedName(Clock::instance().now().toLocalTime()), this);
  name_->setObjectName(QStringLiteral("nameField"));
  name_->setPlaceholderText(QStringLiteral("Enter name"));
  name_->setMaxLength(50);  // the held-cart table keeps at most 50 characters
  name_->setMinimumHeight(40);
  nameError_ = new QLabel(this);
  nameError_->setObjectName(QStringLiteral("nameError"));
  nameError_->setStyleSheet(QStringLiteral("color: #B3261E; font-size: 12px;"));
  nameError_->hide();
  field->addWidget(name_);
  field->addWidget(nameError_);
  add_ = new QPushButton(QStringLiteral("Add"), this);
  add_->setObjectName(QStringLiteral("addButton"));
  add_->setMinimumHeight(40);
  add_->setStyleSheet(QStringLiteral("QPushButton { background: #225720; color: white; font-weight: bold; "
                                     "border-radius: 8px; padding: 0 24px; } QPushButton:disabled { background: #9E9E9E; }"));
  top->addLayout(field, 1);
  top->addWidget(add_, 0, Qt::AlignTop);
  root->addLayout(top);
  connect(name_, &QLineEdit::textEdited, this, [this] {
    touched_ = true;
    validate();
  });
  connect(add_, &QPushButton::clicked, this, &PopUpHoldedCarts::hold);

  body_ = new QStackedWidget(this);
  auto* loading = new QProgressBar(body_);
  loading->setRange(0, 0);
  loading->setMaximumHeight(6);
  auto* loadingBox = new QWidget(body_);
  auto* lb = new QVBoxLayout(loadingBox);
  lb->addWidget(loading);
  lb->addStretch();
  message_ = new QLabel(body_);
  message_->setObjectName(QStringLiteral("message"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  list_ = new QListWidget(body_);
  list_->setObjectName(QStringLiteral("heldList"));
  list_->setStyleSheet(QStringLiteral("QListWidget { border: none; font-size: 16px; } "
                                      "QListWidget::item { min-height: 48px; border-bottom: 1px solid #EEE; padding-left: 8px; }"));
  // The mouse events of a list go to its viewport, so the filter has to sit there and not on
  // list_.
  list_->viewport()->installEventFilter(this);
  // The order of adding fixes the page numbers that render and listKind use: 0 loading, 1 message,
  // 2 list.
  body_->addWidget(loadingBox);
  body_->addWidget(message_);
  body_->addWidget(list_);
  root->addWidget(body_, 1);

  if (AppScope* scope = AppScope::instance()) bloc_ = scope->read<HoldedCartBloc>();
  if (bloc_) {
    connect(bloc_, &StateHolder::stateChanged, this, &PopUpHoldedCarts::onState);
    render();
    bloc_->add(HoldedCartListStarted{});
  } else {
    render();
  }
}

PopUpHoldedCarts* PopUpHoldedCarts::openOn(QWidget* parent, const QString& cart) {
  auto* d = new PopUpHoldedCarts(cart, parent ? parent->window() : nullptr);
  // The dialog deletes itself on close; callers must not use the returned pointer beyond that.
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->QDialog::open();
  return d;
}

// isHidden tells whether the label itself was hidden, so the answer is right even while the dialog
// is not on screen.
QString PopUpHoldedCarts::nameError() const { return nameError_->isHidden() ? QString() : nameError_->text(); }

void PopUpHoldedCarts::validate() {
  const bool bad = name_->text().isEmpty();
  nameError_->setText(bad ? QStringLiteral("Please enter a name") : QString());
  nameError_->setVisible(bad);
}

QString PopUpHoldedCarts::listKind() const {
  switch (body_->currentIndex()) {
    case 0:
      return QStringLiteral("loading");
    case 2:
      return QStringLiteral("list");
    default:
      // Page 1 serves both cases; the "Error: " prefix that render writes tells them apart, so the
      // two texts must change together.
      return message_->text().startsWith(QLatin1String("Error: ")) ? QStringLiteral("error") : QStringLiteral("empty");
  }
}

QString PopUpHoldedCarts::messageText() const { return message_->text(); }

void PopUpHoldedCarts::render() {
  if (!bloc_) {
    message_->setText(QStringLiteral("No holded carts available."));
    body_->setCurrentIndex(1);
    return;
  }
  const HoldedCartState& s = bloc_->state();
  if (std::holds_alternative<HoldedCartListLoading>(s)) {
    body_->setCurrentIndex(0);
    return;
  }
  if (const auto* error = std::get_if<HoldedCartListError>(&s)) {
    message_->setText(QStringLiteral("Error: ") + error->message);
    body_->setCurrentIndex(1);
    return;
  }
  if (std::holds_alternative<HoldedCartAdded>(s)) return;  // a hold in flight: the list stays
  const HoldedCartListLoaded* loaded = std::get_if<HoldedCartListLoaded>(&s);
  // get_if matches the exact alternative, so a HoldedCartRemoved is not found as its base and
  // needs its own look. The initial state matches neither and gives an empty list.
  if (const auto* removed = std::get_if<HoldedCartRemoved>(&s)) loaded = removed;
  rows_ = loaded ? loaded->rows : QList<HoldedCartTableData>();
  if (rows_.isEmpty()) {
    message_->setText(QStringLiteral("No holded carts available."));
    body_->setCurrentIndex(1);
    return;
  }
  list_->clear();
  for (const HoldedCartTableData& row : rows_) {
    auto* item = new QListWidgetItem(row.name + QStringLiteral("\t"), list_);
    // The id lets swipeDeleteAt find the entry again after a redraw.
    item->setData(Qt::UserRole, row.id);
    item->setText(row.name);
    auto* mark = new QLabel(QStringLiteral("\u2630\u2713"));
    mark->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lets a press on the mark through to the viewport, where eventFilter handles it.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setStyleSheet(QStringLiteral("color: #225720; font-size: 18px; padding-right: 12px;"));
    list_->setItemWidget(item, mark);
  }
  body_->setCurrentIndex(2);
}

void PopUpHoldedCarts::onState() {
  if (!bloc_) return;
  const HoldedCartState& s = bloc_->state();
  // The bloc may carry holds that are not this dialog's, so the added row has to match the name of
  // the waiting one.
  if (const auto* added = std::get_if<HoldedCartAdded>(&s); added && pendingHold_ &&
                                                             added->row.name == pendingHold_->name) {
    pendingHold_.reset();
    add_->setEnabled(true);
    if (restoreAfterHold_) {
      const HoldedCartTableData row = *restoreAfterHold_;
      restoreAfterHold_.reset();
      restore(row);
      return;
    }
    holdCartJson.clear();
    newRegisterCart();  // the cart is held away: the register's next one is another
    loadCartOnRegister(QString());
    accept();
    return;
  }
  if (const auto* error = std::get_if<HoldedCartListError>(&s); error && pendingHold_) {
    // The held cart was not stored: the register keeps its cart.
    pendingHold_.reset();
    restoreAfterHold_.reset();
    add_->setEnabled(true);
    errorSnackBar(this, QStringLiteral("The cart could not be held: ") + error->message);
  }
  render();
}

void PopUpHoldedCarts::hold() {
  touched_ = true;
  validate();
  if (name_->text().isEmpty() || pendingHold_ || !bloc_) return;
  HoldedCartTableData row;
  row.name = name_->text();
  row.cart = cart_;
  // Set before the event is sent, so that onState knows the answer when it comes.
  pendingHold_ = row;
  add_->setEnabled(false);
  bloc_->add(HoldedCartAddPressed{row});
}

// Replaces the register's cart without asking, so callers first see to it that the old one is
// empty or held. The deletion is only sent here; the dialog closes without waiting for its result.
void PopUpHoldedCarts::restore(const HoldedCartTableData& row) {
  holdCartJson = row.cart;
  loadCartOnRegister(row.cart, CartLoad::anotherCart);
  if (bloc_) bloc_->add(HoldedCartRemovePressed{row});
  accept();
}

void PopUpHoldedCarts::restoreAt(int index) {
  if (index < 0 || index >= rows_.size() || pendingHold_) return;
  const HoldedCartTableData row = rows_[index];
  if (!hasLines(registerCartJson)) {
    restore(row);
    return;
  }
  // The register has lines: hold them first, then restore, so no cart is dropped.
  QPointer<PopUpHoldedCarts> self(this);
  // The lambda captures nothing and takes its data as parameters, which the coroutine keeps;
  // captures would die with the lambda when restoreAt returns.
  auto ask = [](QPointer<PopUpHoldedCarts> self, HoldedCartTableData row) -> QCoro::Task<void> {
    // Fixed before the question, so the name shown is the name stored.
    QString name = self->name_->text().isEmpty() ? proposedName(Clock::instance().now().toLocalTime()) : self->name_->text();
    auto question = askYesNo(self, QStringLiteral("Replace cart"),
                             QStringLiteral("The register already has a cart. It will be held as \"") + name +
                                 QStringLiteral("\" and replaced by \"") + row.name + QStringLiteral("\". Continue?"));
    const bool yes = co_await std::move(question);
    // During the question the dialog can close or a hold can start, so all is checked again.
    if (!self || !yes || self->pendingHold_ || !self->bloc_) co_return;
    HoldedCartTableData current;
    current.name = name;
    // Taken after the answer and from the register, not from cart_, which dates from the opening
    // of the dialog.
    current.cart = registerCartJson;
    self->pendingHold_ = current;
    // onState restores this row once the current cart is stored; on an error it is dropped and the
    // register stays as it is.
    self->restoreAfterHold_ = row;
    self->add_->setEnabled(false);
    self->bloc_->add(HoldedCartAddPressed{current});
  };
  StateHolder::launch(ask(self, row));
}

void PopUpHoldedCarts::swipeDeleteAt(int index) {
  if (index < 0 || index >= rows_.size()) return;
  const HoldedCartTableData row = rows_[index];
  QPointer<PopUpHoldedCarts> self(this);
  auto ask = [](QPointer<PopUpHoldedCarts> self, HoldedCartTableData row) -> QCoro::Task<void> {
    auto question = askYesNo(self, QStringLiteral("Delete"), QStringLiteral("Are you sure you want to delete this holded cart?"));
    const bool yes = co_await std::move(question);
    if (!self || !yes || !self->bloc_) co_return;
    // Searched by id, as the index may be out of date by now. takeItem hands over ownership, hence
    // the delete.
    for (int i = 0; i < self->list_->count(); ++i)
      if (self->list_->item(i)->data(Qt::UserRole).toLongLong() == row.id) delete self->list_->takeItem(i);
    self->bloc_->add(HoldedCartRemovePressed{row});
  };
  StateHolder::launch(ask(self, row));
}

bool PopUpHoldedCarts::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      pressPos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      const QModelIndex index = list_->indexAt(pressPos_);
      if (!index.isValid()) return false;
      const QPoint d = at - pressPos_;
      // A swipe goes more than 60 pixels sideways, either way, and less than 40 up or down: (-80,
      // 10) asks to delete.
      if (std::abs(d.x()) > 60 && std::abs(d.y()) < 40) {
        swipeDeleteAt(index.row());
        return true;
      }
      // A tap moves less than 12 in x and y together: (5, 6) gives 11 and restores, (6, 6) does
      // not. Moves in between go to the base class.
      if (d.manhattanLength() < 12) {
        restoreAt(index.row());
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}
