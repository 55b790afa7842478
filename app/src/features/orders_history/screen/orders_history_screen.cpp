/*
 * Shows past orders as a scrolling list of cards with filters, and lets staff reprint, void or
 * refund one from a menu on its card. The cubit holds the state: the chips, the status box and the
 * range dialog feed its setters, and render() copies its loading, error or loaded state to the
 * widgets. Loaded orders go into a flat model whose roles hand ready-made texts from OrderCardText
 * to the delegate that paints them. The menu's flows are coroutines that keep their own copy of
 * the order and look again after each question whether the screen still exists.
 */
#include "features/orders_history/screen/orders_history_screen.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QWidgetAction>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/local_day.h"
#include "core/snack_bar.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/staff/service/staff_permissions.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "style/app_theme.h"
#include "style/component.h"
#include "utils/responsive.h"

namespace {

const QColor kVoidRed(0xD3, 0x2F, 0x2F);
const QColor kRefundOrange(0xEF, 0x6C, 0x00);
const QColor kPaidGreen(0x2E, 0x7D, 0x32);
const QColor kBadgeGrey(0x75, 0x75, 0x75);
const QColor kHistoryBackground(0xF4, 0xF5, 0xF7);
const QColor kFailureRed(0x8B, 0x00, 0x00);
// A fixed locale keeps month names and AM/PM in US English whatever the language of the machine.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// The dollar sign goes in front of the finished number, so a minus sign would stand after it.
QString historyMoney(double x) { return QStringLiteral("$") + toFixed(x, 2); }

// Compares with the exact texts that statusBadge() returns, so a badge renamed there must be
// renamed here too. Whatever matches none of the three, PAID included, comes out green.
QColor statusColour(const QString& badge) {
  if (badge == QLatin1String("VOIDED")) return kVoidRed;
  if (badge == QLatin1String("REFUNDED")) return kRefundOrange;
  if (badge == QLatin1String("OPEN")) return kBadgeGrey;
  return kPaidGreen;
}

// Sizes are in pixels, not points, because the card's lines are laid out at fixed pixel heights
// and must not grow with the font scaling of the screen.
QFont pixelFont(const QFont& base, int px, QFont::Weight weight = QFont::Normal) {
  QFont f = base;
  f.setPixelSize(px);
  f.setWeight(weight);
  return f;
}

// A small rounded badge at `x` on the line centred at `midY`; answers the x after it.
int drawBadge(QPainter* p, const QFont& font, int x, int midY, const QString& text, const QColor& colour) {
  // The pill is the text plus 6 pixels on each side. QRect::right() is the last pixel inside, so
  // the next badge starts after a gap of 7: text 40 wide at x 100 gives a pill of 52 that ends at
  // 151, and 159 is returned. The painter keeps the pen, brush and font set here, so a caller must
  // set its own again before drawing more text.
  const QFontMetrics fm(font);
  const int w = fm.horizontalAdvance(text) + 12;
  const QRect r(x, midY - 10, w, 20);
  QColor pale = colour;
  // The same colour at 28 of 255, about a tenth, makes the pale fill behind the full-strength
  // text.
  pale.setAlpha(28);
  p->setPen(Qt::NoPen);
  p->setBrush(pale);
  p->drawRoundedRect(r, 6, 6);
  p->setPen(colour);
  p->setFont(font);
  p->drawText(r, Qt::AlignCenter, text);
  return r.right() + 8;
}

// Shared by the two strips that scroll sideways, the summary figures and the preset chips. The
// zero-width line buttons take away the arrows at both ends.
const char* kThinBar =
    "QScrollBar:horizontal { height: 5px; background: transparent; margin: 0; }"
    "QScrollBar::handle:horizontal { background: #C4C7C0; border-radius: 2px; min-width: 32px; }"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }";

// A template: historyChip() puts the background and border colour of a checked chip into %1 and
// its text colour into %2.
const char* kChipSheet =
    "QPushButton { border: 1px solid #C8CCC4; border-radius: 16px; padding: 0 14px; background: white;"
    " color: #1A1C18; font-size: 14px; min-height: 32px; }"
    "QPushButton:checked { background: %1; border-color: %1; color: %2; font-weight: 600; }";

QPushButton* historyChip(const QString& text, QWidget* parent) {
  auto* chip = new QPushButton(text, parent);
  // Checkable gives the chip its highlighted look, but a click also toggles it. That is why the
  // click handlers in build() end in a render, which sets the check marks from the state again.
  chip->setCheckable(true);
  chip->setCursor(Qt::PointingHandCursor);
  chip->setFocusPolicy(Qt::NoFocus);
  chip->setStyleSheet(QString::fromLatin1(kChipSheet).arg(AppTheme::secondaryContainer.name(), AppTheme::onSurface.name()));
  return chip;
}

// Void and Refund undo a sale: the "refund" right, whichever tile opened the history.
bool mayUndoSales() { return StaffPermissions::can(QStringLiteral("refund"), QStringLiteral("edit")); }

}  // namespace

// --- texts ---

QString OrderCardText::statusBadge(const UnifiedOrder& order) {
  // The first match wins: a voided or refunded order keeps that badge even when isOpen() would
  // also hold. PAID is what remains, so an unfamiliar posStatus on an order that is not open reads
  // as PAID.
  if (order.posStatus == QLatin1String("voided")) return QStringLiteral("VOIDED");
  if (order.posStatus == QLatin1String("refunded")) return QStringLiteral("REFUNDED");
  if (order.isOpen()) return QStringLiteral("OPEN");
  return QStringLiteral("PAID");
}

QString OrderCardText::syncBadge(const UnifiedOrder& order) {
  // An empty text means no badge, and paint() relies on that to skip it.
  if (order.syncStatus == QLatin1String("synced")) return {};
  // A failed sync is looked at before a rejection, so an order that is both shows the failure. The
  // unanswered flag parts a request that got no reply from one that went wrong.
  if (order.syncStatus == QLatin1String("failed"))
    return order.unanswered ? QStringLiteral("NO ANSWER YET") : QStringLiteral("SYNC FAILED");
  if (order.isRejected()) return QStringLiteral("REJECTED");
  // Every other sync status ends here, so a new one shows as not synced until it gets a case of
  // its own.
  return QStringLiteral("NOT SYNCED");
}

QString OrderCardText::dateLine(const UnifiedOrder& order) {
  // The stored moment is turned into local time first; without that, a late sale could show under
  // the wrong day.
  return kUs.toString(order.date.toLocalTime(), QStringLiteral("MMM d, yyyy  \u2022  h:mm AP"));
}

QString OrderCardText::paymentLine(const UnifiedOrder& order) {
  QString line;
  // A count below one is left out rather than shown as "0 item(s)", and the line then begins with
  // the payment type.
  if (order.itemCount >= 1) line = QString::number(order.itemCount) + QStringLiteral(" item(s)  \u2022  ");
  // Only a missing payment type becomes N/A; one that is present but empty leaves the place blank.
  return line + (order.paymentType ? order.paymentType->toUpper() : QStringLiteral("N/A"));
}

QString OrderCardText::noteLine(const UnifiedOrder& order) {
  // One card has room for one note, so the order of these tests is the priority: refusal of the
  // order, refusal of its settlement, refusal of an undo, and last the reference of a void or
  // refund. paint() looks at how the text begins to pick its colour, so the word "Rejected" has to
  // stay in front.
  if (order.refusal) return QStringLiteral("Rejected by the server: ") + *order.refusal;
  if (order.settlementRefusal) return QStringLiteral("Settlement rejected by the server: ") + *order.settlementRefusal;
  if (order.undoRefusal) return *order.undoRefusal;
  if (order.posStatusRef && !order.posStatusRef->isEmpty())
    return order.posStatus.toUpper() + QStringLiteral(" \u2022 ") + *order.posStatusRef;
  return {};
}

QString OrderCardText::total(const UnifiedOrder& order) { return historyMoney(order.total); }

QString OrderCardText::customChip(DatePreset preset, const std::optional<DateRange>& range, const QDate& today) {
  // Without a range the chip falls back to its plain caption, even when the custom preset is the
  // one chosen.
  if (preset != DatePreset::custom || !range) return QStringLiteral("Custom");
  // The two ends are read differently: the start is the day it falls on, while the end counts as a
  // moment after the last day and is stepped back. A range from midnight on Mar 3 to midnight on
  // Mar 10 reads "Mar 3 – Mar 9".
  const QDate start = range->start.toLocalTime().date(), end = LocalDay::lastDayBefore(range->end);
  // The year is dropped only when both ends lie in the current one. A range from December into
  // January therefore shows the year on both sides.
  const bool thisYear = start.year() == today.year() && end.year() == today.year();
  const QString pattern = thisYear ? QStringLiteral("MMM d") : QStringLiteral("MMM d, yyyy");
  return kUs.toString(start, pattern) + QStringLiteral(" \u2013 ") + kUs.toString(end, pattern);
}

// --- model ---

void OrdersHistoryModel::setOrders(std::vector<UnifiedOrder> orders) {
  // A full reset drops the view's old indexes, so a row number taken before this call may mean
  // another order afterwards. Code that waits must hold a copy of the order, not its row.
  beginResetModel();
  orders_ = std::move(orders);
  endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int OrdersHistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(orders_.size()); }

QVariant OrdersHistoryModel::data(const QModelIndex& index, int role) const {
  // Guards against an index kept from a longer list.
  if (!index.isValid() || index.row() >= int(orders_.size())) return {};
  const UnifiedOrder& o = orders_[size_t(index.row())];
  switch (role) {
    // The plain display text is the invoice label too, so code that knows nothing of the custom
    // roles still gets something readable.
    case Qt::DisplayRole:
    case InvoiceRole:
      return o.invoiceLabel;
    case StatusRole:
      return OrderCardText::statusBadge(o);
    case SyncRole:
      return OrderCardText::syncBadge(o);
    case ServerRole:
      return o.source == QLatin1String("server");
    case DateRole:
      return OrderCardText::dateLine(o);
    case PaymentRole:
      return OrderCardText::paymentLine(o);
    case NoteRole:
      return OrderCardText::noteLine(o);
    case TotalRole:
      return OrderCardText::total(o);
    default:
      return {};
  }
}

// --- delegate ---

QSize OrderCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The height is the same for every row, which is what allows the list to be set to uniform item
  // sizes in build(). A height that depended on the order would break that setting.
  return {option.rect.width(), kRowHeight};
}

// The one place that says where the three dots are: paint() draws there, and editorEvent() and
// helpEvent() test the mouse against it. The card margins of 16 and 6 must match those in paint().
// In a row 400 wide starting at 0, the card's last pixel is 383 and the 44 by 44 target starts at
// 331.
QRect OrderCardDelegate::menuRect(const QRect& row) {
  const QRect card = row.adjusted(16, 6, -16, -6);
  return QRect(card.right() - 52, card.center().y() - 22, 44, 44);
}

void OrderCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The painter is shared with the other rows, so what is changed here is put back at the end.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect card = option.rect.adjusted(16, 6, -16, -6);
  p->setPen(QPen(QColor(0xE3, 0xE5, 0xE0), 1));
  p->setBrush(Qt::white);
  // A pen one pixel wide is centred on its path. Moving the path in by half a pixel puts the
  // border on whole pixels instead of smearing it over two.
  p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

  // The card is filled from the right: first the dots, then the total at its full width, and the
  // texts get what is left. In a row 400 wide with a total of 60, the dots start at 331, the total
  // at 263, and the texts run from 32 to 251.
  const QRect dots = menuRect(option.rect);
  const QString total = index.data(OrdersHistoryModel::TotalRole).toString();
  const QFont totalFont = pixelFont(option.font, 18, QFont::Bold);
  const int totalWidth = QFontMetrics(totalFont).horizontalAdvance(total);
  const QRect totalRect(dots.left() - 8 - totalWidth, card.top(), totalWidth, card.height());
  p->setFont(totalFont);
  p->setPen(AppTheme::onSurface);
  p->drawText(totalRect, Qt::AlignVCenter | Qt::AlignRight, total);
  p->drawPixmap(dots.center() - QPoint(12, 12), StaffUi::pixmap(StaffUi::Glyph::more, kBadgeGrey, 24));

  const int left = card.left() + 16;
  const int right = totalRect.left() - 12;
  // In a very narrow row the right edge can fall left of the left one; zero keeps the eliding and
  // the rectangles from getting a negative width.
  const int width = qMax(0, right - left);
  // first line: invoice and badges
  int y = card.top() + 12;
  const QFont invoiceFont = pixelFont(option.font, 16, QFont::Bold);
  const QString invoice = index.data(OrdersHistoryModel::InvoiceRole).toString();
  p->setFont(invoiceFont);
  p->setPen(AppTheme::onSurface);
  // a little room over the measured width: the eliding measures in fractions
  const int invoiceWidth = qMin(width, QFontMetrics(invoiceFont).horizontalAdvance(invoice) + 4);
  p->drawText(QRect(left, y, invoiceWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(invoiceFont).elidedText(invoice, Qt::ElideRight, invoiceWidth));
  const QFont badgeFont = pixelFont(option.font, 11, QFont::Bold);
  int x = left + invoiceWidth + 10;
  const QString status = index.data(OrdersHistoryModel::StatusRole).toString();
  // Each badge returns where the next may start, so one that is absent leaves no hole. The 11 is
  // half of the 22 pixel first line, which centres the badges on the invoice text.
  x = drawBadge(p, badgeFont, x, y + 11, status, statusColour(status));
  const QString sync = index.data(OrdersHistoryModel::SyncRole).toString();
  if (!sync.isEmpty()) x = drawBadge(p, badgeFont, x, y + 11, sync, sync == QLatin1String("REJECTED") ? kVoidRed : kBadgeGrey);
  if (index.data(OrdersHistoryModel::ServerRole).toBool()) drawBadge(p, badgeFont, x, y + 11, QStringLiteral("SERVER"), kBadgeGrey);

  const QFont small = pixelFont(option.font, 13);
  const QFontMetrics sm(small);
  // drawBadge() left its own font in the painter, so the small one has to be set here, after the
  // last badge.
  p->setFont(small);
  y += 26;
  p->setPen(AppTheme::outline);
  p->drawText(QRect(left, y, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
              sm.elidedText(index.data(OrdersHistoryModel::DateRole).toString(), Qt::ElideRight, width));
  y += 22;
  p->setPen(AppTheme::onSurface);
  p->drawText(QRect(left, y, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
              sm.elidedText(index.data(OrdersHistoryModel::PaymentRole).toString(), Qt::ElideRight, width));
  const QString note = index.data(OrdersHistoryModel::NoteRole).toString();
  if (!note.isEmpty()) {
    // The note is the lowest line, from 82 to 102 pixels below the top of the card. With the 6
    // pixel margins above and below, kRowHeight has to be at least 114 for it to fit.
    y += 22;
    // The test is case-sensitive and looks only at the beginning, so "Rejected by the server" is
    // red while "Settlement rejected by the server" is grey.
    p->setPen(note.startsWith(QLatin1String("Rejected")) ? kVoidRed : kBadgeGrey);
    p->drawText(QRect(left, y, width, 20), Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(note, Qt::ElideRight, width));
  }
  p->restore();
}

// The dots are painted and not a widget, so their clicks arrive here through the view. Only a left
// button released over the dots counts; false leaves the event to the view's usual handling.
bool OrderCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton || !menuRect(option.rect).contains(mouse->position().toPoint())) return false;
  // The row is sent instead of the order, and the position in global coordinates, because the menu
  // opens as a window of its own.
  Q_EMIT actionsRequested(index.row(), mouse->globalPosition().toPoint());
  return true;
}

// The dots carry no caption, so they get a tooltip of their own; elsewhere on the card the base
// class decides.
bool OrderCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && menuRect(option.rect).contains(event->pos())) {
    QToolTip::showText(event->globalPos(), QStringLiteral("Order actions"), view);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- summary strip ---

OrdersSummaryCard::OrdersSummaryCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("OrdersSummaryCard"));
  setAttribute(Qt::WA_StyledBackground);
  // The selectors carry object names so that the dark background does not spread to child widgets;
  // the inner widget and the scroll area are made transparent to let it show through.
  setStyleSheet(QStringLiteral("#OrdersSummaryCard { background: %1; border-radius: 14px; }"
                               "#OrdersSummaryCard QWidget#figures { background: transparent; }"
                               "#OrdersSummaryCard QScrollArea { background: transparent; border: none; }")
                    .arg(Component::appColor.name()));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 6, 8, 6);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->horizontalScrollBar()->setStyleSheet(QString::fromLatin1(kThinBar));
  scroll->viewport()->setAutoFillBackground(false);
  auto* figures = new QWidget(scroll);
  figures->setObjectName(QStringLiteral("figures"));
  row_ = new QHBoxLayout(figures);
  row_->setContentsMargins(12, 8, 12, 8);
  row_->setSpacing(28);
  scroll->setWidget(figures);
  outer->addWidget(scroll);
  setFixedHeight(90);
  // Fills the strip with an empty summary so that the figures stand there before real ones arrive.
  // It needs row_, so it has to come after the layout is made.
  setSummary(OrdersSummary{});
}

void OrdersSummaryCard::setSummary(const OrdersSummary& s) {
  // The old figures are removed before new ones are added, otherwise each call would append
  // another set. takeAt() hands over only the layout item, so the widget is deleted separately;
  // for the stretch at the end widget() is null, and deleting null does nothing.
  while (QLayoutItem* item = row_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto figure = [this](const QString& caption, const QString& value, const QColor& colour) {
    // Made without a parent; addWidget() below gives it to the widget that carries the row.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("figure"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* c = new QLabel(caption, box);
    c->setObjectName(QStringLiteral("caption"));
    c->setStyleSheet(QStringLiteral("color: #B8C0CC; font-size: 12px; background: transparent;"));
    auto* v = new QLabel(value, box);
    v->setObjectName(QStringLiteral("value"));
    // The colour is written with its alpha, because the figure for voided orders uses a
    // translucent white: alpha 170 becomes #aaffffff, where the short form would lose the aa.
    v->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 700; background: transparent;").arg(colour.name(QColor::HexArgb)));
    col->addWidget(c);
    col->addWidget(v);
    row_->addWidget(box);
  };
  const QColor white(Qt::white);
  figure(QStringLiteral("Orders"), QString::number(s.count), white);
  figure(QStringLiteral("Net Sales"), historyMoney(s.netSales), QColor(0xA5, 0xD6, 0xA7));
  figure(QStringLiteral("Cash"), historyMoney(s.cash), white);
  figure(QStringLiteral("Card"), historyMoney(s.card), white);
  // Shown only when there is something in it, so the strip has six figures or seven and code must
  // not count on fixed positions after Card.
  if (s.other > 0) figure(QStringLiteral("Other"), historyMoney(s.other), white);
  figure(QStringLiteral("Voided"), QString::number(s.voided), QColor(255, 255, 255, 170));
  // The number of refunds and their sum share one figure: 2 refunds of 31.50 in total read "2
  // ($31.50)".
  figure(QStringLiteral("Refunded"), QString::number(s.refunded) + QStringLiteral("  (") + historyMoney(s.refundedTotal) + QLatin1Char(')'),
         QColor(0xFF, 0xCC, 0x80));
  row_->addStretch(1);
}

// Reads the captions and values back from the labels themselves, in the order shown, so it answers
// what is on the screen and not what was passed in.
QList<QPair<QString, QString>> OrdersSummaryCard::figures() const {
  QList<QPair<QString, QString>> out;
  for (int i = 0; i < row_->count(); ++i) {
    QWidget* box = row_->itemAt(i)->widget();
    // The stretch at the end of the row has no widget.
    if (!box) continue;
    out.append({box->findChild<QLabel*>(QStringLiteral("caption"))->text(), box->findChild<QLabel*>(QStringLiteral("value"))->text()});
  }
  return out;
}

// --- range picker ---

DateRangeDialog::DateRangeDialog(const std::optional<DateRange>& initial, const QDate& today, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("DateRangeDialog"));
  setWindowTitle(QStringLiteral("Choose dates"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  auto* heading = new QLabel(QStringLiteral("Choose dates"), this);
  heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  column->addWidget(heading);
  // Two calendars side by side need width; in a compact window they are stacked instead.
  const bool narrow = Responsive::isCompact(parent);
  auto* calendars = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
  const auto calendar = [this, &today, calendars](const QString& caption, const QDate& selected, const char* name) {
    auto* box = new QVBoxLayout;
    box->addWidget(new QLabel(caption, this));
    auto* c = new QCalendarWidget(this);
    c->setObjectName(QString::fromLatin1(name));
    c->setMinimumDate(QDate(2020, 1, 1));
    // No day after today can be picked, and Qt holds a selection inside these two bounds.
    c->setMaximumDate(today);
    c->setSelectedDate(selected);
    c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    c->setGridVisible(false);
    box->addWidget(c);
    calendars->addLayout(box);
    return c;
  };
  start_ = calendar(QStringLiteral("From"), initial ? initial->start.toLocalTime().date() : today, "rangeStart");
  // The stored end is stepped back to a day, as the custom chip does it. The larger of the two
  // dates keeps the pair in order from the first moment, before the handlers below are connected.
  const QDate last = initial ? std::max(LocalDay::lastDayBefore(initial->end), start_->selectedDate()) : today;
  end_ = calendar(QStringLiteral("To"), last, "rangeEnd");
  column->addLayout(calendars);
  // the end never before the start
  connect(start_, &QCalendarWidget::selectionChanged, this, [this] {
    // The calendar just touched wins and pulls the other along: with 10 to 12 chosen, a start of
    // 15 moves the end to 15 as well. That change calls the other handler, which finds the dates
    // equal and stops, so the two do not chase each other.
    if (end_->selectedDate() < start_->selectedDate()) end_->setSelectedDate(start_->selectedDate());
  });
  connect(end_, &QCalendarWidget::selectionChanged, this, [this] {
    if (start_->selectedDate() > end_->selectedDate()) start_->setSelectedDate(end_->selectedDate());
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("flat", true);
  auto* ok = new QPushButton(QStringLiteral("Apply"), this);
  ok->setObjectName(QStringLiteral("apply"));
  ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(AppTheme::primary.name()));
  for (QPushButton* b : {cancel, ok}) b->setMinimumHeight(StaffUi::kTouch);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

DateRange DateRangeDialog::range() const {
  return DateRange{LocalDay::start(start_->selectedDate()), LocalDay::start(end_->selectedDate())};
}

// --- screen ---

OrdersHistoryScreen::OrdersHistoryScreen(std::optional<OrdersHistoryFilter> filter, QWidget* parent)
    : QWidget(parent), cubit_(new OrdersHistoryCubit(std::move(filter), this)) {
  build();
}

// The same screen over a database given by the caller.
OrdersHistoryScreen::OrdersHistoryScreen(AppDatabase& db, std::optional<OrdersHistoryFilter> filter, QWidget* parent)
    : QWidget(parent), cubit_(new OrdersHistoryCubit(db, std::move(filter), this)) {
  build();
}

void OrdersHistoryScreen::build() {
  setObjectName(QStringLiteral("OrdersHistoryScreen"));
  // A plain QWidget subclass does not paint the background from its style sheet without this
  // attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#OrdersHistoryScreen { background: %1; }").arg(kHistoryBackground.name()) + StaffUi::sheet());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new StaffUi::TitleBar(QStringLiteral("Order Reports"), this);
  refresh_ = bar->addAction(StaffUi::Glyph::refresh, QString(), QStringLiteral("Refresh"));
  refresh_->setObjectName(QStringLiteral("refresh"));
  column->addWidget(bar);

  auto* bodyHost = new QWidget(this);
  body_ = new QStackedLayout(bodyHost);
  loadingPage_ = StaffUi::loadingPage(bodyHost);
  error_ = new QLabel(bodyHost);
  error_->setObjectName(QStringLiteral("historyError"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; padding: 24px;").arg(kVoidRed.name()));

  loadedPage_ = new QWidget(bodyHost);
  auto* loadedColumn = new QVBoxLayout(loadedPage_);
  loadedColumn->setContentsMargins(0, 0, 0, 0);
  loadedColumn->setSpacing(0);
  // the filter bar: preset chips that scroll sideways, then the status drop-down
  auto* filterBar = new QFrame(loadedPage_);
  filterBar->setObjectName(QStringLiteral("historyFilterBar"));
  filterBar->setAttribute(Qt::WA_StyledBackground);
  filterBar->setStyleSheet(QStringLiteral("#historyFilterBar { background: white; border-bottom: 1px solid #E3E5E0; }"));
  auto* filterRow = new QHBoxLayout(filterBar);
  filterRow->setContentsMargins(12, 8, 12, 8);
  filterRow->setSpacing(8);
  auto* chipScroll = new QScrollArea(filterBar);
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setWidgetResizable(true);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // a narrow window scrolls the chips sideways
  chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  chipScroll->horizontalScrollBar()->setStyleSheet(QString::fromLatin1(kThinBar));
  chipScroll->setFixedHeight(48);
  auto* chips = new QWidget(chipScroll);
  chips->setObjectName(QStringLiteral("chips"));
  chips->setStyleSheet(QStringLiteral("#chips { background: white; }"));
  auto* chipRow = new QHBoxLayout(chips);
  chipRow->setContentsMargins(0, 4, 0, 4);
  chipRow->setSpacing(8);
  const std::pair<DatePreset, const char*> presets[] = {
      {DatePreset::today, "Today"}, {DatePreset::week, "7 Days"}, {DatePreset::month, "Month"}, {DatePreset::all, "All"}};
  for (const auto& [preset, caption] : presets) {
    QPushButton* chip = historyChip(QString::fromLatin1(caption), chips);
    // The chip carries its preset as a number, and renderFilters() and presetChip() find it again
    // by that.
    chip->setProperty("preset", int(preset));
    // The preset is copied under its own name because a structured binding cannot be captured
    // plainly before C++20.
    connect(chip, &QPushButton::clicked, this, [this, preset = preset] {
      cubit_->setPreset(preset);
      // Choosing the chip that is already active still toggles its check mark, so the state is
      // drawn again here without waiting for a change signal.
      render();
    });
    presets_.append(chip);
    chipRow->addWidget(chip);
  }
  custom_ = historyChip(QStringLiteral("Custom"), chips);
  custom_->setObjectName(QStringLiteral("customChip"));
  custom_->setIcon(StaffUi::icon(StaffUi::Glyph::dateRange, AppTheme::onSurface, 18));
  connect(custom_, &QPushButton::clicked, this, [this] {
    render();  // the chip shows the preset, not its own toggle
    pickRange();
  });
  chipRow->addWidget(custom_);
  chipRow->addStretch(1);
  chipScroll->setWidget(chips);
  filterRow->addWidget(chipScroll, 1);
  auto* statusCaption = new QLabel(QStringLiteral("Status: "), filterBar);
  statusCaption->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(AppTheme::outline.name()));
  filterRow->addWidget(statusCaption);
  status_ = new QComboBox(filterBar);
  status_->setObjectName(QStringLiteral("statusFilter"));
  status_->setMinimumHeight(36);
  const std::pair<const char*, const char*> statuses[] = {
      {"All", "all"}, {"Paid", "active"}, {"Voided", "voided"}, {"Refunded", "refunded"}};
  for (const auto& [caption, value] : statuses) status_->addItem(QString::fromLatin1(caption), QString::fromLatin1(value));
  // activated fires only on a choice by the user. renderFilters() sets the index from code, and
  // with currentIndexChanged that would come back here as a new filter.
  connect(status_, &QComboBox::activated, this, [this](int i) {
    cubit_->setStatus(status_->itemData(i).toString());
    render();
  });
  filterRow->addWidget(status_);
  loadedColumn->addWidget(filterBar);

  auto* listHost = new QWidget(loadedPage_);
  listStack_ = new QStackedLayout(listHost);
  model_ = new OrdersHistoryModel(this);
  list_ = new QListView(listHost);
  list_->setObjectName(QStringLiteral("ordersList"));
  list_->setModel(model_);
  auto* delegate = new OrderCardDelegate(list_);
  list_->setItemDelegate(delegate);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->verticalScrollBar()->setSingleStep(24);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setStyleSheet(QStringLiteral("QListView { background: %1; padding-top: 6px; }").arg(kHistoryBackground.name()));
  connect(delegate, &OrderCardDelegate::actionsRequested, this, [this](int row, QPoint at) { openActions(row, at); });
  empty_ = new QLabel(QStringLiteral("No orders match the filters"), listHost);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(kBadgeGrey.name()));
  listStack_->addWidget(list_);
  listStack_->addWidget(empty_);
  loadedColumn->addWidget(listHost, 1);

  body_->addWidget(loadingPage_);
  body_->addWidget(error_);
  body_->addWidget(loadedPage_);
  column->addWidget(bodyHost, 1);

  // From here on the widgets follow the cubit. All pages and stacks must exist by now, as render()
  // switches between them. The first render shows the state the cubit starts with, and only then
  // does the load begin.
  connect(cubit_, &StateHolder::stateChanged, this, [this] { render(); });
  connect(refresh_, &QToolButton::clicked, this, [this] { StateHolder::launch(cubit_->load()); });
  render();
  StateHolder::launch(cubit_->load());
}

// Names the page in view: "loading", "error", "empty" or "list". The inner stack is asked only
// when the loaded page is up, because it keeps its last page while the others are shown.
QString OrdersHistoryScreen::bodyKind() const {
  if (body_->currentWidget() == loadingPage_) return QStringLiteral("loading");
  if (body_->currentWidget() == error_) return QStringLiteral("error");
  return listStack_->currentWidget() == empty_ ? QStringLiteral("empty") : QStringLiteral("list");
}

QPushButton* OrdersHistoryScreen::presetChip(DatePreset preset) const {
  for (QPushButton* chip : presets_)
    if (chip->property("preset").toInt() == int(preset)) return chip;
  // The custom chip is not in presets_, so it is answered apart; a preset without a chip gives
  // null.
  return preset == DatePreset::custom ? custom_ : nullptr;
}

// May be called at any time and as often as wanted: it only reads the state. While loading or
// after an error it returns early, so the model still holds the earlier rows behind the page
// shown.
void OrdersHistoryScreen::render() {
  const OrdersHistoryState& state = cubit_->state();
  if (std::holds_alternative<OrdersHistoryLoading>(state)) {
    body_->setCurrentWidget(loadingPage_);
    return;
  }
  if (const auto* failed = std::get_if<OrdersHistoryError>(&state)) {
    error_->setText(QStringLiteral("Failed to load orders:\n") + failed->message);
    body_->setCurrentWidget(error_);
    return;
  }
  const auto& loaded = std::get<OrdersHistoryLoaded>(state);
  renderFilters(loaded);
  model_->setOrders(loaded.orders);
  // The cast gives both branches a common type, since a label pointer and a list pointer do not
  // convert to each other.
  listStack_->setCurrentWidget(loaded.orders.empty() ? static_cast<QWidget*>(empty_) : list_);
  body_->setCurrentWidget(loadedPage_);
}

void OrdersHistoryScreen::renderFilters(const OrdersHistoryLoaded& loaded) {
  for (QPushButton* chip : presets_) chip->setChecked(chip->property("preset").toInt() == int(loaded.preset));
  custom_->setChecked(loaded.preset == DatePreset::custom);
  custom_->setText(OrderCardText::customChip(loaded.preset, loaded.range, Clock::instance().now().toLocalTime().date()));
  const int i = status_->findData(loaded.status);
  // A status the box does not know leaves its choice as it was, instead of blanking it with index
  // -1.
  if (i >= 0) status_->setCurrentIndex(i);
}

void OrdersHistoryScreen::pickRange() { StateHolder::launch(rangeFlow(QPointer<OrdersHistoryScreen>(this))); }

// The screen must be alive at the call, as self is used at once; pickRange() passes itself.
QCoro::Task<void> OrdersHistoryScreen::rangeFlow(QPointer<OrdersHistoryScreen> self) {
  const auto* loaded = std::get_if<OrdersHistoryLoaded>(&self->cubit_->state());
  // Copied before the wait: loaded points into the cubit's state, which may be replaced while the
  // dialog is open.
  const std::optional<DateRange> initial = loaded ? loaded->range : std::nullopt;
  QPointer<DateRangeDialog> dialog = new DateRangeDialog(initial, Clock::instance().now().toLocalTime().date(), self);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  // The dialog is a child of the screen, so it is gone if the screen was closed meanwhile.
  // Otherwise it is read first and then deleted, whether it was accepted or not.
  if (!dialog) co_return;
  const DateRange chosen = dialog->range();
  dialog->deleteLater();
  if (!self || result != QDialog::Accepted) co_return;
  self->cubit_->setCustomRange(chosen);
  self->render();
}

namespace {
// Why an order has nothing left to void or refund.
QString whyNoUndo(const UnifiedOrder& order) {
  if (order.posStatus == QLatin1String("voided")) return QStringLiteral("This order is already voided.");
  if (order.posStatus == QLatin1String("refunded")) return QStringLiteral("This order is already refunded.");
  if (order.isOpen()) {
    if (order.withdrawn) return QStringLiteral("Nothing is taken on this check: its order was cancelled or paid as a sale of its own.");
    // only this till's own open checks are on its Open Checks
    if (!order.localId) return OrdersHistoryRepository::kNotPaid;
    if (order.paid > 0) return QStringLiteral("This open check is partly paid: settle the rest on Open Checks.");
    return QStringLiteral("This open check is not paid yet: settle it on Open Checks.");
  }
  return QStringLiteral("This order can no longer be voided or refunded.");
}
}  // namespace

// Builds the menu for one row and answers null for a row outside the list. popup() returns at
// once, and the menu deletes itself when it closes, so a caller may use the pointer only while it
// is open.
QMenu* OrdersHistoryScreen::openActions(int row, QPoint globalPos) {
  if (row < 0 || row >= model_->rowCount()) return nullptr;
  // A copy, taken by each action below, because the model may be reset while the menu or a
  // question is open.
  const UnifiedOrder order = model_->orderAt(row);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("orderActions"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<OrdersHistoryScreen> self(this);
  QAction* reprint = menu->addAction(StaffUi::icon(StaffUi::Glyph::print, AppTheme::onSurface), QStringLiteral("Reprint"));
  reprint->setEnabled(order.canReprint());
  connect(reprint, &QAction::triggered, this, [self, order] { StateHolder::launch(reprintFlow(self, order)); });
  QAction* voiding = menu->addAction(StaffUi::icon(StaffUi::Glyph::block, kVoidRed), QStringLiteral("Void"));
  // Void follows canUndo() and not canVoid(): an order that can only be refunded still gets the
  // item, and voidFlow() then offers the refund.
  voiding->setEnabled(order.canUndo());
  connect(voiding, &QAction::triggered, this, [self, order] { StateHolder::launch(voidFlow(self, order)); });
  QAction* refund = menu->addAction(StaffUi::icon(StaffUi::Glyph::reply, kRefundOrange), QStringLiteral("Refund"));
  refund->setEnabled(order.canUndo());
  connect(refund, &QAction::triggered, this, [self, order] { StateHolder::launch(refundFlow(self, order, false)); });
  // greyed items alone do not tell the cashier why
  QString refusal;
  // The state of the order is explained before the missing right, since no right would help with
  // an order that has nothing to undo.
  if (!order.canUndo()) refusal = whyNoUndo(order);
  else if (!mayUndoSales()) refusal = QStringLiteral("Void and Refund need the refund right.");
  if (!refusal.isEmpty()) {
    voiding->setEnabled(false);
    refund->setEnabled(false);
    auto* why = new QLabel(refusal, menu);
    why->setObjectName(QStringLiteral("undoRefusal"));
    why->setStyleSheet(QStringLiteral("color:#616161;font-style:italic;padding:4px 12px 6px 12px;"));
    // A menu takes only actions, so the label is wrapped in one; it is disabled so that it cannot
    // be chosen.
    auto* note = new QWidgetAction(menu);
    note->setDefaultWidget(why);
    note->setEnabled(false);
    menu->addAction(note);
  }
  // Without a position the menu opens at the middle of the row. QPoint counts (0, 0) as null.
  menu->popup(globalPos.isNull() ? list_->viewport()->mapToGlobal(list_->visualRect(model_->index(row)).center())
                                 : globalPos);
  return menu;
}

QString OrdersHistoryScreen::keyOf(const UnifiedOrder& order) {
  // The prefix keeps the two number ranges apart: local order 7 is "l7" and server order 7 is
  // "s7". Without an id the client's own id serves, and last the invoice label.
  if (order.localId) return QStringLiteral("l%1").arg(*order.localId);
  if (order.serverOrderId) return QStringLiteral("s%1").arg(*order.serverOrderId);
  return order.clientOrderId.value_or(order.invoiceLabel);
}

// The screen and the order are taken by value because the caller has long returned when the
// coroutine goes on after a question. self is null then if the screen was closed, hence the check
// after each wait.
QCoro::Task<void> OrdersHistoryScreen::voidFlow(QPointer<OrdersHistoryScreen> self, UnifiedOrder order) {
  if (!self) co_return;
  if (!order.canVoid()) {
    // a card sale of an earlier day has settled: only a refund can undo it
    QCoro::Task<bool> asking = StaffUi::confirm(
        self, QStringLiteral("Void not available"),
        QStringLiteral("This card sale has already settled and can no longer be voided. Refund order ") + order.invoiceLabel +
            QStringLiteral(" instead?"),
        QStringLiteral("Refund"), kRefundOrange);
    const bool refund = co_await std::move(asking);
    if (!self || !refund) co_return;
    // The refund flow asks its own question too, so this path takes two confirmations before
    // anything is undone.
    QCoro::Task<void> refunding = refundFlow(self, std::move(order), true);
    co_await std::move(refunding);
    co_return;
  }
  QCoro::Task<bool> asking =
      StaffUi::confirm(self, QStringLiteral("Void"),
                       QStringLiteral("Void order ") + order.invoiceLabel + QStringLiteral("? This marks the sale as voided."),
                       QStringLiteral("Void"), kVoidRed);
  const bool yes = co_await std::move(asking);
  if (!self || !yes) co_return;
  QCoro::Task<void> finishing = finishAction(self, std::move(order), false);
  co_await std::move(finishing);
}

QCoro::Task<void> OrdersHistoryScreen::refundFlow(QPointer<OrdersHistoryScreen> self, UnifiedOrder order, bool fromVoid) {
  if (!self) co_return;
  // Coming from a void, the cashier has just read why a refund is offered, so the text is shorter.
  const QString text = fromVoid ? QStringLiteral("Refund order ") + order.invoiceLabel + QStringLiteral("?")
                                : QStringLiteral("Refund order ") + order.invoiceLabel +
                                      QStringLiteral("? This marks the sale as refunded.");
  QCoro::Task<bool> asking = StaffUi::confirm(self, QStringLiteral("Refund"), text, QStringLiteral("Refund"), kRefundOrange);
  const bool yes = co_await std::move(asking);
  if (!self || !yes) co_return;
  QCoro::Task<void> finishing = finishAction(self, std::move(order), true);
  co_await std::move(finishing);
}

// The shared end of both flows. self must not be null on entry, and both callers check it right
// before.
QCoro::Task<void> OrdersHistoryScreen::finishAction(QPointer<OrdersHistoryScreen> self, UnifiedOrder order, bool refund) {
  // the right may have changed hands while the question was open
  if (!mayUndoSales()) co_return;
  const QString key = keyOf(order);
  // a second tap while the first is under way would ask the server twice
  if (self->busy_.contains(key)) co_return;
  // Entered before the first wait, so a second call for the same order finds it and leaves without
  // asking the cubit.
  self->busy_.insert(key);
  const QString label = refund ? QStringLiteral("Refund") : QStringLiteral("Void");
  // An empty value means success, otherwise it holds the text for the cashier. Exceptions are
  // turned into the same form, so one branch below reports both.
  std::optional<QString> failure;
  try {
    QCoro::Task<std::optional<QString>> acting = refund ? self->cubit_->refundOrder(order) : self->cubit_->voidOrder(order);
    failure = co_await std::move(acting);
  } catch (const OwnerGone&) {
    co_return;  // the screen and its holder are gone
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  // Released after failure as well as success, otherwise a failed void could not be tried again
  // while this screen stays open.
  self->busy_.remove(key);
  if (failure) {
    SnackBar::showFloating(self, *failure, kFailureRed, 5000);
    co_return;
  }
  SnackBar::show(self, label + QStringLiteral(" done for receipt ") + order.invoiceLabel, 3000);
}

FindPrinterPrint OrdersHistoryScreen::reprintEvent(const UnifiedOrder& order) {
  const QString bucket = order.paymentBucket();
  // Any bucket other than cash and card is printed as OTHER.
  const QString method = bucket == QLatin1String("cash") ? QStringLiteral("CASH")
                         : bucket == QLatin1String("card") ? QStringLiteral("CARD")
                                                           : QStringLiteral("OTHER");
  const bool card = method == QLatin1String("CARD");
  FindPrinterPrint print;
  // The label is shown with a "#", which the print event goes without: "#1042" becomes "1042".
  print.orderId = QString(order.invoiceLabel).remove(QLatin1Char('#'));
  print.cart = order.orderJson.value_or(QString());
  // A card receipt has words in place of both amounts. Otherwise they come from the order: 20 paid
  // with 3.50 change gives "$20.00" and "$3.50".
  print.tender = card ? QStringLiteral("Card Payment") : historyMoney(order.paid);
  print.change = card ? QStringLiteral("Card Payment") : historyMoney(order.change);
  print.paymentMethod = method;
  print.discountPercent = order.discountPercent;
  print.note = QString();
  print.tip = 0;
  return print;
}

QCoro::Task<void> OrdersHistoryScreen::reprintFlow(QPointer<OrdersHistoryScreen> self, UnifiedOrder order) {
  if (!self) co_return;
  // a receipt printed again must be meant: it looks like a new sale to whoever gets it
  QCoro::Task<bool> asking = StaffUi::confirm(
      self, QStringLiteral("Reprint"),
      QStringLiteral("Print the receipt of order ") + order.invoiceLabel + QStringLiteral(" from ") +
          kUs.toString(order.date.toLocalTime(), QStringLiteral("MMM d, yyyy h:mm AP")) + QStringLiteral(" again?"),
      QStringLiteral("Reprint"), AppTheme::primary);
  const bool yes = co_await std::move(asking);
  if (!self || !yes) co_return;
  AppScope* scope = AppScope::instance();
  // Looked up after the question, so that it is the print holder of this moment. Both the scope
  // and the holder may be missing; the cashier is told, and the log names the order.
  FindPrinterBloc* printer = scope ? scope->read<FindPrinterBloc>() : nullptr;
  if (!printer) {
    dd(QStringLiteral("Reprint of ") + order.invoiceLabel + QStringLiteral(": no print holder"));
    SnackBar::showFloating(self, QStringLiteral("Printing is not available"), kFailureRed, 5000);
    co_return;
  }
  printer->add(reprintEvent(order));
  // Says only that the job was handed over; the outcome of the printing is not waited for here.
  SnackBar::show(self, QStringLiteral("Reprinting receipt ") + order.invoiceLabel + QStringLiteral("\u2026"));
}
