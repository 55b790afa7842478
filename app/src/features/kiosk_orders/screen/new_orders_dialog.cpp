/*
 * Lists one category's pending orders in a dialog, a row for each, with buttons to change the
 * status, print and preview. On each cubit state the dialog filters the orders again and hands
 * each one to its existing row through setOrder(), making or deleting rows only as orders come and
 * go. Taps start coroutines on the row that call the cubit, mark the action busy and report the
 * outcome in a snack bar. A row can be deleted while such a call is under way, so after each wait
 * the coroutine checks that the row still exists before touching it.
 */
#include "features/kiosk_orders/screen/new_orders_dialog.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QScrollArea>
#include <QStyleOptionMenuItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/bloc.h"
#include "core/clock.h"
#include "core/flow_layout.h"
#include "core/snack_bar.h"
#include "features/dashboard/screen/dashboard_top_bar.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/kiosk_orders/screen/order_glyphs.h"
#include "features/kiosk_orders/screen/reject_reason_dialog.h"
#include "features/kiosk_orders/screen/ticket_preview_dialog.h"
#include "features/staff/screen/staff_widgets.h"
#include "style/component.h"

namespace {
const QColor kRowPendingOrange(0xF5, 0x7C, 0x00);
const QColor kRowStatusBlue(0x1E, 0x88, 0xE5);
const QColor kRowAgeGrey(0x75, 0x75, 0x75);
const QColor kRowDoneGreen(0x2E, 0x7D, 0x32);
const QColor kRowInk(0x33, 0x33, 0x33);
constexpr int kRowSnackMs = 2000;

bool rowStatusIsPending(const QString& status) { return status.compare(QLatin1String("pending"), Qt::CaseInsensitive) == 0; }

// Two decimals with a point whatever the system's locale: 12.5 gives "12.50".
QString rowMoney(double value) { return QString::number(value, 'f', 2); }

QToolButton* rowActionButton(const QString& objectName, const QString& text, OrderGlyphs::Glyph glyph, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setText(text);
  button->setIcon(OrderGlyphs::icon(glyph, kRowInk, 18));
  button->setIconSize(QSize(18, 18));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(36);
  return button;
}
}  // namespace

// ---- texts

namespace OrderRowText {

// Joins only the parts that have something to say. Two items for 18.5 at table 4 with a tip of 3,
// no customer label and placed at 9:05 give "2 items · $18.50 · Dine-in Table 4 · tip $3.00 ·
// 09:05". A table number of blanks counts as none, and a tip of 0 is left out.
QString secondLine(const IncomingOrder& o) {
  QStringList parts;
  parts << QString::number(o.itemCount) + (o.itemCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
  parts << QStringLiteral("$") + rowMoney(o.total);
  if (o.isDineIn()) {
    const bool table = o.tableNo && !o.tableNo->trimmed().isEmpty();
    parts << (table ? QStringLiteral("Dine-in Table ") + *o.tableNo : QStringLiteral("Dine-in"));
  } else if (!o.orderType.isEmpty()) {
    parts << o.orderType;
  }
  if (const QString customer = o.customerLabel(); !customer.isEmpty()) parts << customer;
  if (o.staffTip > 0) parts << QStringLiteral("tip $") + rowMoney(o.staffTip);
  if (o.placedAt) {
    const QTime t = o.placedAt->time();
    parts << QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
  }
  return parts.join(QStringLiteral(" \u00B7 "));
}

// Gives an age only to "web" and "app" orders with a known time. A time after `now` gives none
// rather than a negative age. Whole minutes are cut, not rounded: 59,999 ms is "just now", 119,999
// ms is "1 min", and from 300,000 ms a pending order is stale. Once the order is no longer pending
// it has an age but is never stale.
std::optional<Age> age(const IncomingOrder& o, const QDateTime& now) {
  const QString source = o.orderSource.toLower();
  if ((source != QLatin1String("web") && source != QLatin1String("app")) || !o.placedAt) return std::nullopt;
  const qint64 ms = o.placedAt->msecsTo(now);
  if (ms < 0) return std::nullopt;
  const qint64 minutes = ms / 60000;
  Age a;
  a.text = minutes < 1 ? QStringLiteral("just now") : QString::number(minutes) + QStringLiteral(" min");
  a.stale = o.isPending() && minutes >= 5;
  return a;
}

// The sequence here is the sequence in the menu, and setOrder() compares it entry by entry to see
// whether the menu must be rebuilt.
QStringList menuStatuses(const IncomingOrder& o) {
  if (o.isPending()) return {IncomingOrderStatus::inPreparation, IncomingOrderStatus::rejected};
  return {IncomingOrderStatus::readyForPickup, IncomingOrderStatus::outForDelivery, IncomingOrderStatus::delivered,
          IncomingOrderStatus::rejected};
}

}  // namespace OrderRowText

// ---- status menu

bool StatusMenu::isDanger(const QAction* action) { return action && action->property("danger").toBool(); }

// The base call fills the option first; the red must come after it or it would be overwritten.
// HighlightedText is included so the entry stays red while it is selected, and the other actions
// keep the normal palette.
void StatusMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
  QMenu::initStyleOption(option, action);
  if (!isDanger(action)) return;
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
    option->palette.setColor(role, Component::red);
}

// ---- row

IncomingOrderRow::IncomingOrderRow(const IncomingOrder& order, NotificationCategory category,
                                   IncomingOrdersCubit* orders, QWidget* parent)
    : QFrame(parent), order_(order), category_(category), orders_(orders) {
  setObjectName(QStringLiteral("IncomingOrderRow"));
  setAttribute(Qt::WA_StyledBackground);
  QColor tint = NotificationCategories::accent(category);
  // The alpha survives into the style sheet only because the colour is written below as HexArgb;
  // the plain name() would drop it and give a solid background.
  tint.setAlphaF(0.05);
  setStyleSheet(QStringLiteral("#IncomingOrderRow { background: %1; }"
                               "#IncomingOrderRow QToolButton { color: #333333; background: white; border: 1px solid #D5D8DC;"
                               " border-radius: 8px; padding: 4px 10px; font-size: 13px; font-weight: 600; }"
                               "#IncomingOrderRow QToolButton:pressed { background: #EEEEEE; }"
                               "#IncomingOrderRow QToolButton:disabled { color: #9E9E9E; }"
                               "#IncomingOrderRow QToolButton#accept { background: %2; color: white; border: none; }"
                               "#IncomingOrderRow QToolButton#accept:disabled { background: #9CCC9F; }"
                               "#IncomingOrderRow QToolButton::menu-indicator { image: none; width: 0; }")
                    .arg(tint.name(QColor::HexArgb), kRowDoneGreen.name()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(6);

  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  number_ = new ElidedText(QString(), this);
  number_->setObjectName(QStringLiteral("number"));
  StaffUi::setFont(number_, 16, QFont::Bold);
  first->addWidget(number_, 1);
  badge_ = new QLabel(this);
  badge_->setObjectName(QStringLiteral("status"));
  first->addWidget(badge_);
  age_ = new QLabel(this);
  age_->setObjectName(QStringLiteral("age"));
  StaffUi::setFont(age_, 13, QFont::DemiBold);
  first->addWidget(age_);
  column->addLayout(first);

  details_ = new QLabel(this);
  details_->setObjectName(QStringLiteral("details"));
  details_->setWordWrap(true);
  details_->setStyleSheet(QStringLiteral("color: #555555;"));
  StaffUi::setFont(details_, 13);
  column->addWidget(details_);

  auto* actionsBox = new QWidget(this);
  auto* actions = new FlowLayout(actionsBox, 8, 8);
  accept_ = rowActionButton(QStringLiteral("accept"), QStringLiteral("Accept"), OrderGlyphs::Glyph::check, actionsBox);
  accept_->setIcon(OrderGlyphs::icon(OrderGlyphs::Glyph::check, Qt::white, 18));
  status_ = rowActionButton(QStringLiteral("statusMenu"), QStringLiteral("Status"), OrderGlyphs::Glyph::flag, actionsBox);
  status_->setToolTip(QStringLiteral("Change status"));
  status_->setPopupMode(QToolButton::InstantPopup);
  // setMenu() does not take ownership, so the button is made the menu's parent and deletes it
  // along with itself.
  menu_ = new StatusMenu(status_);
  status_->setMenu(menu_);
  print_ = rowActionButton(QStringLiteral("print"), QStringLiteral("Print"), OrderGlyphs::Glyph::receipt, actionsBox);
  kitchen_ = rowActionButton(QStringLiteral("kitchen"), QStringLiteral("Kitchen"), OrderGlyphs::Glyph::kitchen, actionsBox);
  preview_ = rowActionButton(QStringLiteral("preview"), QStringLiteral("Preview"), OrderGlyphs::Glyph::eye, actionsBox);
  for (QToolButton* b : {accept_, status_, print_, kitchen_, preview_}) actions->addWidget(b);
  column->addWidget(actionsBox);

  connect(accept_, &QToolButton::clicked, this, [this] { chooseStatus(IncomingOrderStatus::inPreparation); });
  connect(print_, &QToolButton::clicked, this, [this] { StateHolder::launch(print(false)); });
  connect(kitchen_, &QToolButton::clicked, this, [this] { StateHolder::launch(print(true)); });
  connect(preview_, &QToolButton::clicked, this,
          [this] { TicketPreviewDialog::open(order_.orderId, order_.orderGenerateId, this); });
  // Fills in everything that depends on the order. It needs each label, button and the menu to
  // exist already, so it stays at the end.
  setOrder(order);
}

// Called for a new row and again for each state that still holds the order. It replaces the order
// and its texts but leaves the busy flags alone, so a running action keeps its spinner when the
// list is updated.
void IncomingOrderRow::setOrder(const IncomingOrder& order) {
  order_ = order;
  number_->setText(numberText());
  const QColor color = rowStatusIsPending(order.status) ? kRowPendingOrange : kRowStatusBlue;
  QColor pale = color;
  pale.setAlphaF(0.14);
  badge_->setText(order.status);
  badge_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 2px 10px;"
                                       " font-size: 12px; font-weight: 700;")
                            .arg(pale.name(QColor::HexArgb), color.name()));
  // The age is worked out against the clock at the moment of this call and kept as text, with the
  // stale mark beside it as a property for ageIsStale().
  const auto age = OrderRowText::age(order, Clock::instance().now());
  age_->setVisible(age.has_value());
  age_->setText(age ? age->text : QString());
  age_->setStyleSheet(QStringLiteral("color: %1;").arg((age && age->stale ? kRowPendingOrange : kRowAgeGrey).name()));
  age_->setProperty("stale", age && age->stale);
  details_->setText(OrderRowText::secondLine(order));
  const QStringList statuses = OrderRowText::menuStatuses(order);
  QStringList shown;
  for (QAction* a : menu_->actions()) shown << a->data().toString();
  // The menu is rebuilt only when its entries would differ, so an update that leaves them the same
  // does not disturb a menu that is open. The usual case for a rebuild is an order that stops
  // being pending: two entries become four.
  if (statuses != shown) {
    // Later: an entry may be the one whose tap got here.
    for (QAction* a : menu_->actions()) {
      menu_->removeAction(a);
      a->deleteLater();
    }
    for (const QString& status : statuses) {
      auto* action = new QAction(status, menu_);
      action->setData(status);
      action->setObjectName(status);
      // The mark that StatusMenu::isDanger() looks for when it colours the entry.
      if (status == IncomingOrderStatus::rejected) action->setProperty("danger", true);
      connect(action, &QAction::triggered, this, [this, status] { chooseStatus(status); });
      menu_->addAction(action);
    }
  }
  refresh();
}

QString IncomingOrderRow::numberText() const { return QStringLiteral("Order #") + order_.orderGenerateId; }
QString IncomingOrderRow::statusText() const { return badge_->text(); }
// isVisibleTo() tells whether the label would show if the row did, so the text can be read before
// the dialog is on screen.
QString IncomingOrderRow::ageText() const { return age_->isVisibleTo(this) ? age_->text() : QString(); }
bool IncomingOrderRow::ageIsStale() const { return age_->property("stale").toBool(); }
QString IncomingOrderRow::detailsText() const { return details_->text(); }
QList<QAction*> IncomingOrderRow::statusActions() const { return menu_->actions(); }

// Sets the buttons from the pending state and the three busy flags, so it has to run after each
// change of either. Accept exists only for pending orders. A status change disables Accept and
// Status together but spins just one: Accept while the order is pending, even if the choice came
// from the menu, otherwise Status.
void IncomingOrderRow::refresh() {
  const bool pending = order_.isPending();
  accept_->setVisible(pending);
  accept_->setEnabled(!statusBusy_);
  accept_->setIcon(OrderGlyphs::icon(statusBusy_ ? OrderGlyphs::Glyph::spinner : OrderGlyphs::Glyph::check, Qt::white, 18));
  status_->setEnabled(!statusBusy_);
  status_->setIcon(OrderGlyphs::icon(statusBusy_ && !pending ? OrderGlyphs::Glyph::spinner : OrderGlyphs::Glyph::flag, kRowInk, 18));
  // "Status ▾": the arrow follows the word.
  status_->setText(QStringLiteral("Status \u25BE"));
  print_->setEnabled(!receiptBusy_);
  print_->setIcon(OrderGlyphs::icon(receiptBusy_ ? OrderGlyphs::Glyph::spinner : OrderGlyphs::Glyph::receipt, kRowInk, 18));
  kitchen_->setEnabled(!kitchenBusy_);
  kitchen_->setIcon(OrderGlyphs::icon(kitchenBusy_ ? OrderGlyphs::Glyph::spinner : OrderGlyphs::Glyph::kitchen, kRowInk, 18));
}

void IncomingOrderRow::chooseStatus(const QString& status) {
  // Busy from the first tap on, the reason dialog included: a second tap sends nothing.
  if (statusBusy_) return;
  statusBusy_ = true;
  refresh();
  StateHolder::launch(changeStatus(status));
}

// Runs from the tap to the snack bar, with up to two waits: the reason dialog for a rejection,
// then the server. chooseStatus() has set `statusBusy_` before, and each path on which the row
// survives to the end clears it again; a path that forgot to would leave both buttons disabled.
QCoro::Task<void> IncomingOrderRow::changeStatus(QString status) {
  QPointer<IncomingOrderRow> self(this);
  // Copied before the first wait, because setOrder() may replace `order_` meanwhile. The request
  // and the message then speak of the order that was tapped.
  const qint64 id = order_.orderId;
  const QString number = order_.orderGenerateId;
  std::optional<QString> reason;
  if (status == IncomingOrderStatus::rejected) {
    QCoro::Task<std::optional<QString>> asking = RejectReasonDialog::show(this, number);
    reason = co_await std::move(asking);
    if (!self) co_return;
    // No reason means the rejection was called off: the buttons are freed and nothing is sent.
    if (!reason) {
      statusBusy_ = false;
      refresh();
      co_return;
    }
  }
  // Read only after the row is known to exist. If the cubit is gone, `change` keeps its defaults
  // and the failure text is shown.
  QPointer<IncomingOrdersCubit> holder = orders_;
  StatusChange change;
  if (holder) {
    QCoro::Task<StatusChange> changing = holder->updateStatus(id, status, reason);
    change = co_await std::move(changing);
  }
  // A row whose order left the list is gone, and says nothing.
  if (!self) co_return;
  statusBusy_ = false;
  refresh();
  if (change.ok) {
    SnackBar::showFloating(this, QStringLiteral("Order #") + number + QStringLiteral(" \u2192 ") + status, kRowDoneGreen, kRowSnackMs);
  } else {
    // The server's own words come first; the general text stands in when it gave none.
    const QString why = change.message.isEmpty() ? QStringLiteral("Could not update the order \u2014 try again") : change.message;
    SnackBar::showFloating(this, why, Component::red, kRowSnackMs);
  }
}

// Serves both printers' buttons. Each has its own flag, so a receipt and a kitchen ticket can be
// under way together, while a second tap on the same button returns without printing again.
QCoro::Task<void> IncomingOrderRow::print(bool kitchen) {
  // A reference to a member of the row, so it dies with the row. It may be written after the wait
  // only once `self` has been checked.
  bool& busy = kitchen ? kitchenBusy_ : receiptBusy_;
  QPointer<IncomingOrdersCubit> holder = orders_;
  if (busy || !holder) co_return;
  busy = true;
  refresh();
  QPointer<IncomingOrderRow> self(this);
  const qint64 id = order_.orderId;
  QCoro::Task<bool> printing = kitchen ? holder->printKitchen(id) : holder->printReceipt(id);
  const bool ok = co_await std::move(printing);
  if (!self) co_return;
  busy = false;
  refresh();
  if (ok)
    SnackBar::showFloating(this, kitchen ? QStringLiteral("Kitchen ticket sent to printer") : QStringLiteral("Receipt sent to printer"),
                           kRowDoneGreen, kRowSnackMs);
  else
    SnackBar::showFloating(this, QStringLiteral("Print failed \u2014 check the printer"), Component::red, kRowSnackMs);
}

// ---- dialog

NewOrdersDialog::NewOrdersDialog(NotificationCategory category, IncomingOrdersCubit* orders, QWidget* parent)
    : QDialog(parent), category_(category), orders_(orders) {
  setObjectName(QStringLiteral("NewOrdersDialog"));
  setWindowTitle(NotificationCategories::label(category));
  setStyleSheet(StaffUi::sheet());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  const QColor accent = NotificationCategories::accent(category);
  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("newOrdersHeader"));
  header->setAttribute(Qt::WA_StyledBackground);
  header->setStyleSheet(QStringLiteral("#newOrdersHeader { background: %1; } #newOrdersHeader QLabel { color: white; }"
                                       "#newOrdersHeader QToolButton { border: none; border-radius: 22px; }"
                                       "#newOrdersHeader QToolButton:pressed { background: rgba(255,255,255,0.2); }")
                            .arg(accent.name()));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 8, 8, 8);
  row->setSpacing(10);
  row->addWidget(new DashboardIconView(NotificationCategories::icon(category), Qt::white, 24, header));
  auto* title = new StaffUi::ElidedLabel(NotificationCategories::label(category), header);
  title->setObjectName(QStringLiteral("title"));
  StaffUi::setFont(title, 19, QFont::Bold);
  row->addWidget(title, 1);
  auto* close = new QToolButton(header);
  close->setObjectName(QStringLiteral("close"));
  close->setToolTip(QStringLiteral("Close"));
  close->setIcon(OrderGlyphs::icon(OrderGlyphs::Glyph::close, Qt::white));
  close->setIconSize(QSize(22, 22));
  close->setFixedSize(StaffUi::kTouch, StaffUi::kTouch);
  row->addWidget(close);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  column->addWidget(header);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("newOrdersList"));
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  list_ = new QVBoxLayout;
  list_->setSpacing(0);
  // The rows' layout must sit inside `body` before onState() runs: only then does its
  // parentWidget() give `content`, which becomes the parent of the rows and dividers.
  body->addLayout(list_);
  empty_ = new QLabel(QStringLiteral("No new orders right now."), content);
  empty_->setObjectName(QStringLiteral("empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(160);
  empty_->setStyleSheet(QStringLiteral("color: #777777;"));
  StaffUi::setFont(empty_, 15);
  body->addWidget(empty_);
  // Takes up the spare height, so a few rows stay at the top instead of spreading over the dialog.
  body->addStretch(1);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  // The connection ends with the dialog, so a closed and deleted one gets no more states. Without
  // a cubit the list simply stays empty.
  if (orders_) connect(orders_, &StateHolder::stateChanged, this, &NewOrdersDialog::onState);
  onState();
}

// Returns at once, without waiting for the dialog to close. The dialog deletes itself on closing,
// so a caller that keeps the pointer longer needs a guarded one.
NewOrdersDialog* NewOrdersDialog::open(NotificationCategory category, IncomingOrdersCubit* orders, QWidget* context) {
  auto* dialog = new NewOrdersDialog(category, orders, context);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QSize size(kMaxWidth, kMaxHeight);
  // Leaves 32 pixels of the window free in each direction but never goes below 300 x 320. In a
  // window of 1024 x 600 the limit is 992 x 568; one of 320 x 240 would allow 288 x 208, so the
  // dialog takes 300 x 320 and overlaps it.
  if (QWidget* window = context ? context->window() : nullptr)
    size = size.boundedTo(window->size() - QSize(32, 32)).expandedTo(QSize(300, 320));
  dialog->resize(size);
  // The qualified name is needed because the static open() of this class hides the one of QDialog.
  dialog->QDialog::open();
  return dialog;
}

QList<IncomingOrderRow*> NewOrdersDialog::rows() const { return QList<IncomingOrderRow*>(rows_.begin(), rows_.end()); }

// Gives null when no row shows the order, which onState() takes as the sign to make one.
IncomingOrderRow* NewOrdersDialog::row(qint64 orderId) const {
  for (IncomingOrderRow* r : rows_)
    if (r->order().orderId == orderId) return r;
  return nullptr;
}

// Like the row's ageText(), this does not depend on the dialog being on screen.
bool NewOrdersDialog::showsEmpty() const { return !empty_->isHidden(); }

// Brings the rows in line with the state in four steps: match or make a row for each order, delete
// the rows left over, empty the layout, then fill it again in the order of the list. `rows_` keeps
// the old rows until the end, since row() searches it during the matching.
void NewOrdersDialog::onState() {
  const std::vector<IncomingOrder> none;
  const std::vector<IncomingOrder> mine =
      NotificationCategories::filter(category_, orders_ ? orders_->state().pending : none);
  // Rows stay with their order, so a row keeps its busy actions across changes of the list.
  std::vector<IncomingOrderRow*> next;
  for (const IncomingOrder& o : mine) {
    IncomingOrderRow* r = row(o.orderId);
    if (r) r->setOrder(o);
    else r = new IncomingOrderRow(o, category_, orders_, list_->parentWidget());
    next.push_back(r);
  }
  // Deletes rows whose order is no longer in the category; a coroutine still waiting on one finds
  // its `self` null and stops. The loop after this deletes only the layout's items, not their
  // widgets, so the rows that stay survive with their busy flags.
  for (IncomingOrderRow* r : rows_)
    if (std::find(next.begin(), next.end(), r) == next.end()) delete r;
  while (list_->count() > 0) delete list_->takeAt(0);
  // Dividers carry no state, so they are made anew each time. Clearing the list matters, or the
  // next state would delete the same lines twice.
  qDeleteAll(dividers_);
  dividers_.clear();
  for (std::size_t i = 0; i < next.size(); ++i) {
    // A line goes before each row but the first: three rows get two dividers, one row gets none.
    if (i > 0) {
      auto* line = new QFrame(list_->parentWidget());
      line->setFixedHeight(1);
      line->setStyleSheet(QStringLiteral("background: #E3E3E3;"));
      dividers_ << line;
      list_->addWidget(line);
    }
    list_->addWidget(next[i]);
    next[i]->show();
  }
  rows_ = std::move(next);
  empty_->setVisible(rows_.empty());
}
