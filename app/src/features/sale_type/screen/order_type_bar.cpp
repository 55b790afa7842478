/*
 * Shows the register's order type as three buttons, next to two chips that count pending incoming
 * orders, and as a banner for dine-in and phone orders. A tap on a button starts a
 * `SaleTypeSwitcher` task and leaves the display alone; the widgets change when the holder emits
 * and `refresh` reads its state. The bar then runs `fit`, which shrinks buttons and chips step by
 * step until the row fits. Chips follow the incoming orders by themselves, and the bar fits again
 * after them because their counts alter their widths.
 */
#include "features/sale_type/screen/order_type_bar.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include "core/app_scope.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/kiosk_orders/screen/heartbeat.h"
#include "features/kiosk_orders/screen/new_orders_dialog.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "features/sale_type/service/sale_type_switcher.h"
#include "utils/responsive.h"

namespace {
// Null when there is no app scope, so users of the result test it before connecting.
SaleTypeCubit* saleTypeHolder() {
  AppScope* scope = AppScope::instance();
  return scope ? scope->read<SaleTypeCubit>() : nullptr;
}
// Without a holder the static `current` stands in, so the widgets can still show an order type.
const SaleTypeState& shownState(const QPointer<SaleTypeCubit>& holder) {
  return holder ? holder->state() : SaleTypeCubit::current;
}
}  // namespace

// ---- segment

SaleTypeSegment::SaleTypeSegment(DashboardIcons::Icon icon, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), color_(color) {
  setCursor(Qt::PointingHandCursor);
  // A tap leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

double SaleTypeSegment::refWidth() const { return Responsive::fontWidth(this); }

// `fit` calls this several times per pass, so an unchanged button returns before asking for a new
// layout or repaint. The label is stored even when compact: it serves as the tooltip then, and
// `fit` passes it back in when there is room again.
void SaleTypeSegment::set(const QString& label, bool selected, bool compact) {
  if (label == text() && selected == selected_ && compact == compact_) return;
  setText(label);
  selected_ = selected;
  compact_ = compact;
  setToolTip(compact ? label : QString());
  updateGeometry();
  update();
}

void SaleTypeSegment::setTight(bool tight) {
  if (tight == tight_) return;
  tight_ = tight;
  updateGeometry();
  update();
}

// Used for both measuring and painting, so the text matches the room reserved for it. At a
// reference width of 1000 the size is 13 pixels, or 12 when tight; on small windows it stops at
// 11, or 10 when tight.
QFont SaleTypeSegment::labelFont() const {
  QFont f = font();
  f.setBold(true);
  const int usual = qMax(11, qRound(refWidth() * 0.013));
  f.setPixelSize(tight_ ? qMax(10, usual - 1) : usual);
  return f;
}

// The extra width must cover the gap that `paintEvent` puts between icon and text. Of the usual
// 30, 6 is the gap and 12 is left on each side; of the tight 16, 4 is the gap and 6 is left on
// each side. At a reference width of 1280 the icon is 20, which gives a height of 36 and a compact
// width of 44.
QSize SaleTypeSegment::sizeHint() const {
  const double ref = refWidth();
  const int icon = qMax(14, qRound(ref * 0.016));
  const int h = qMax(34, icon + 16);
  if (compact_) return {icon + (tight_ ? 14 : 24), h};
  return {icon + (tight_ ? 16 : 30) + QFontMetrics(labelFont()).horizontalAdvance(text()), h};
}

void SaleTypeSegment::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double ref = refWidth();
  const double radius = qMin(height() / 2.0, Responsive::screenSize(this).width() * 0.02);
  // Inset by 1 so that the outer half of the 1.5 wide border, 0.75, is not clipped at the widget's
  // edge.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(QPen(color_, 1.5));
  p.setBrush(selected_ ? color_ : QColor(Qt::white));
  p.drawRoundedRect(box, radius, radius);
  const QColor ink = selected_ ? QColor(Qt::white) : color_;
  const int icon = qMax(14, qRound(ref * 0.016));
  const QFont f = labelFont();
  const int gap = tight_ ? 4 : 6;
  const int textWidth = compact_ ? 0 : QFontMetrics(f).horizontalAdvance(text()) + gap;
  // Icon, gap and text are centred as one group; a compact button centres the icon alone.
  const double left = (width() - icon - textWidth) / 2.0;
  DashboardIcons::paint(p, icon_, QRectF(left, (height() - icon) / 2.0, icon, icon), ink);
  if (!compact_) {
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRectF(left + icon + gap, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
}

// ---- lane chip

LaneChip::LaneChip(NotificationCategory category, QWidget* parent)
    : QAbstractButton(parent), category_(category), heartbeat_(new Heartbeat(this)) {
  setObjectName(QStringLiteral("laneChip:") + NotificationCategories::label(category));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setToolTip(NotificationCategories::label(category));
  AppScope* scope = AppScope::instance();
  orders_ = scope ? scope->read<IncomingOrdersCubit>() : nullptr;
  // The chip connects here, in its constructor, and so ahead of the bar, whose `fit` needs the new
  // count.
  if (orders_) connect(orders_, &StateHolder::stateChanged, this, &LaneChip::onOrders);
  connect(this, &QAbstractButton::clicked, this, &LaneChip::onTap);
  // Takes in the orders already pending, which no later signal would announce.
  onOrders();
}

void LaneChip::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  updateGeometry();
  update();
}

// Recounts this chip's share of the pending orders and decides whether its badge beats. An
// emission that changes neither the pending list, the alert setting nor the count ends at the
// first test, without a new layout.
void LaneChip::onOrders() {
  const std::vector<IncomingOrder> pending = orders_ ? orders_->state().pending : std::vector<IncomingOrder>{};
  const bool alerts = orders_ ? orders_->state().alertsEnabled : true;
  if (orders_ && pending == shownPending_ && alerts == shownAlerts_ && count_ == int(NotificationCategories::filter(category_, pending).size()))
    return;
  shownPending_ = pending;
  shownAlerts_ = alerts;
  const std::vector<IncomingOrder> mine = NotificationCategories::filter(category_, pending);
  count_ = int(mine.size());
  bool wants = false;
  // One order that needs an alert is enough, but only while alerts are enabled.
  for (const IncomingOrder& o : mine) wants = wants || o.needsAlert();
  alerting_ = alerts && wants;
  heartbeat_->setActive(alerting_);
  updateGeometry();
  update();
}

// Acknowledges this category's orders that are not yet acknowledged, then opens their dialog
// without awaiting the outcome. The ids come from the cubit's present state, not from the list
// last shown. A chip with a count of 0 ignores the tap.
void LaneChip::onTap() {
  if (count_ <= 0 || !orders_) return;
  QList<qint64> ids;
  for (const IncomingOrder& o : NotificationCategories::filter(category_, orders_->state().pending))
    if (!o.acknowledgedAt) ids << o.orderId;
  if (!ids.isEmpty()) StateHolder::launch(orders_->acknowledgeAll(ids));
  NewOrdersDialog::open(category_, orders_, this);
}

void LaneChip::setTight(bool tight) {
  if (tight == tight_) return;
  tight_ = tight;
  updateGeometry();
  update();
}

QFont LaneChip::labelFont() const {
  QFont f = font();
  f.setBold(true);
  const int usual = qMax(11, qRound(Responsive::fontWidth(this) * 0.012));
  f.setPixelSize(tight_ ? qMax(10, usual - 1) : usual);
  return f;
}

// Adds up the same pieces that `paintEvent` lays out from left to right: margin, icon, 6 and the
// label, then for a badge 6 more and its 20 wide circle, then the margin. The badge's 26 is that
// gap plus the circle. A change to one of the two methods has to be made in the other.
QSize LaneChip::sizeHint() const {
  const double ref = Responsive::fontWidth(this);
  const int icon = qMax(14, qRound(ref * 0.016));
  int w = icon + 2 * margin();
  if (!compact_) w += QFontMetrics(labelFont()).horizontalAdvance(NotificationCategories::label(category_)) + 6;
  if (count_ > 0) w += 26;
  return {w, qMax(34, icon + 16)};
}

void LaneChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = NotificationCategories::accent(category_);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  QColor fill = color;
  fill.setAlphaF(0.08);
  QColor border = color;
  border.setAlphaF(0.35);
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const double ref = Responsive::fontWidth(this);
  const int icon = qMax(14, qRound(ref * 0.016));
  double x = margin();
  DashboardIcons::paint(p, NotificationCategories::icon(category_), QRectF(x, (height() - icon) / 2.0, icon, icon), color);
  x += icon + 6;
  if (!compact_) {
    const QFont f = labelFont();
    p.setFont(f);
    p.setPen(color);
    const QString label = NotificationCategories::label(category_);
    const int w = QFontMetrics(f).horizontalAdvance(label);
    p.drawText(QRectF(x, 0, w + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    x += w + 6;
  }
  if (count_ > 0) {
    // The circle grows and shrinks around the centre of a fixed 20 wide slot, so the beat moves
    // nothing else. At a scale of 0.9 it is 18 wide and starts 1 further in.
    const double d = 20 * heartbeat_->scale();
    const QRectF badge(x + (20 - d) / 2, (height() - d) / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(badge);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, QString::number(count_));
  }
}

// ---- bar

OrderTypeBar::OrderTypeBar(QWidget* parent) : QWidget(parent), holder_(saleTypeHolder()) {
  setObjectName(QStringLiteral("OrderTypeBar"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The last resort for a row that is too wide even with icons only.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the row take the full width of the bar, which the stretch at its end then fills.
  scroll->setWidgetResizable(true);
  scroll->horizontalScrollBar()->setFixedHeight(4);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("orderTypeRow"));
  content->setStyleSheet(QStringLiteral("#orderTypeRow{background:transparent;}"));
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(6);
  const DashboardIcons::Icon icons[] = {DashboardIcons::Icon::bag, DashboardIcons::Icon::restaurant,
                                        DashboardIcons::Icon::phone};
  const char* names[] = {"To Go", "Dine-In", "Phone"};
  // The index is also cast to `SaleType`, so both arrays must keep the enum's order: to go,
  // dine-in, phone.
  for (int i = 0; i < 3; ++i) {
    auto* s = new SaleTypeSegment(icons[i], SaleTypeStyle::colorOf(SaleType(i)), content);
    s->setObjectName(QStringLiteral("OrderType:") + QString::fromLatin1(names[i]));
    segments_[i] = s;
    row->addWidget(s);
  }
  // Clicks only launch the switch. The selected look comes from `refresh`, so a switch that
  // changes no state leaves the selection as it was.
  connect(segments_[0], &QAbstractButton::clicked, this, [this] { StateHolder::launch(SaleTypeSwitcher::toToGo(this)); });
  connect(segments_[1], &QAbstractButton::clicked, this, [this] { StateHolder::launch(SaleTypeSwitcher::toDineIn(this)); });
  connect(segments_[2], &QAbstractButton::clicked, this, [this] { StateHolder::launch(SaleTypeSwitcher::toPhone(this)); });
  row->addSpacing(4);
  auto* line = new QFrame(content);
  line->setFrameShape(QFrame::VLine);
  line->setFixedSize(1, 22);
  line->setStyleSheet(QStringLiteral("background:#D0D4DA;border:none;"));
  row->addWidget(line);
  row->addSpacing(4);
  chips_[0] = new LaneChip(NotificationCategory::kiosk, content);
  chips_[1] = new LaneChip(NotificationCategory::online, content);
  row->addWidget(chips_[0]);
  row->addWidget(chips_[1]);
  row->addStretch(1);
  row_ = row;
  // a count that comes or goes changes a chip's width (the chips, connected first, follow it first)
  if (AppScope* scope = AppScope::instance())
    if (auto* orders = scope->read<IncomingOrdersCubit>()) connect(orders, &StateHolder::stateChanged, this, &OrderTypeBar::fit);
  // The content's layout has to be set before this call, or the scroll area will not show it
  // properly.
  scroll->setWidget(content);
  outer->addWidget(scroll);
  setMinimumHeight(34);  // the buttons' height: a 40 high header leaves the bar 36, and a taller bar is cut
  if (holder_) connect(holder_, &StateHolder::stateChanged, this, &OrderTypeBar::refresh);
  refresh();
}

// Null for a category that has no chip in the bar.
LaneChip* OrderTypeBar::laneChip(NotificationCategory category) const {
  for (LaneChip* c : chips_)
    if (c->category() == category) return c;
  return nullptr;
}

// Writes the order type into the three buttons, with the table or caller added when known: table
// 12 reads "Dine-In · 12", an unset table just "Dine-In". New labels change the widths, so `fit`
// has to come last.
void OrderTypeBar::refresh() {
  const SaleTypeState& s = shownState(holder_);
  compact_ = Responsive::isCompact(this);
  const QString dineIn = s.type == SaleType::dineIn && s.tableNo ? QStringLiteral("Dine-In · ") + *s.tableNo
                                                                    : QStringLiteral("Dine-In");
  const QString phone = s.type == SaleType::phone && !s.customerName.isEmpty() ? QStringLiteral("Phone · ") + s.customerName
                                                                               : QStringLiteral("Phone");
  segments_[0]->set(QStringLiteral("To Go"), s.type == SaleType::toGo, compact_);
  segments_[1]->set(dineIn, s.type == SaleType::dineIn, compact_);
  segments_[2]->set(phone, s.type == SaleType::phone, compact_);
  fit();
}

// Tries the sizes from roomy to small and keeps the first one whose row fits. Starting over each
// time lets the buttons grow back when space returns. With a bar 400 wide and rows of 520, 470 and
// 390, it ends at step 2. Step 3 stays even if it is too wide, and the row then scrolls.
void OrderTypeBar::fit() {
  // 0: as usual; 1: smaller text and margins; 2: lane chips as icons too; 3: icons only (a
  // compact window starts there, with its usual margins)
  for (int step = compact_ ? 3 : 0; step <= 3; ++step) {
    const bool tight = step >= 1 && !compact_;
    for (SaleTypeSegment* s : segments_) {
      s->setTight(tight);
      // Passes the button's own label and selection back in; only the compact flag changes here.
      s->set(s->text(), s->isSelected(), step >= 3);
    }
    for (LaneChip* c : chips_) {
      c->setTight(tight);
      c->setCompact(step >= 2);
    }
    if (!row_) return;
    // Drops the layout's cached sizes, so that the width below is measured with this step's
    // settings.
    row_->invalidate();
    if (row_->sizeHint().width() <= width()) return;
  }
}

// Without a holder no signal reports a new order type, so it is read again when the bar appears.
void OrderTypeBar::showEvent(QShowEvent* event) {
  refresh();
  QWidget::showEvent(event);
}

void OrderTypeBar::resizeEvent(QResizeEvent* event) {
  // `fit` compares the row with the bar's new width, so each resize has to run it again.
  QWidget::resizeEvent(event);
  refresh();
}

// ---- banner

SaleTypeBanner::SaleTypeBanner(QWidget* parent) : QWidget(parent), holder_(saleTypeHolder()) {
  setObjectName(QStringLiteral("SaleTypeBanner"));
  if (holder_) connect(holder_, &StateHolder::stateChanged, this, &SaleTypeBanner::refresh);
  refresh();
}

// An unknown table shows as "Table ? — dine-in check"; a to-go sale has no text.
QString SaleTypeBanner::text() const {
  const SaleTypeState& s = shownState(holder_);
  if (s.type == SaleType::dineIn)
    return QStringLiteral("Table ") + s.tableNo.value_or(QStringLiteral("?")) + QStringLiteral(" — dine-in check");
  if (s.type == SaleType::phone) return s.customerName + QStringLiteral(" — ") + s.customerPhone;
  return {};
}

QSize SaleTypeBanner::sizeHint() const { return {200, 34}; }

// A to-go sale hides the banner and sets its height to 0, so it takes no room. The hand cursor
// marks the phone banner, the one that reacts to a click.
void SaleTypeBanner::refresh() {
  const SaleType type = shownState(holder_).type;
  const bool show = type != SaleType::toGo;
  setFixedHeight(show ? 34 : 0);
  setVisible(show);
  setCursor(type == SaleType::phone ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void SaleTypeBanner::showEvent(QShowEvent* event) {
  refresh();
  QWidget::showEvent(event);
}

void SaleTypeBanner::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // Only a left click on a phone order opens the caller for editing; dine-in has nothing to edit
  // here.
  if (event->button() != Qt::LeftButton || shownState(holder_).type != SaleType::phone) return;
  StateHolder::launch(SaleTypeSwitcher::editPhoneCustomer(this));
}

void SaleTypeBanner::paintEvent(QPaintEvent*) {
  const SaleType type = shownState(holder_).type;
  if (type == SaleType::toGo) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = SaleTypeStyle::colorOf(type);
  QColor wash = color;
  wash.setAlphaF(0.10);
  p.fillRect(rect(), wash);
  p.fillRect(QRect(0, 0, 3, height()), color);
  p.fillRect(QRect(0, height() - 1, width(), 1), QColor(0, 0, 0, 24));
  const int icon = 18;
  DashboardIcons::paint(p,
                        type == SaleType::phone ? DashboardIcons::Icon::phone : DashboardIcons::Icon::tableRestaurant,
                        QRectF(12, (height() - icon) / 2.0, icon, icon), color);
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  p.setPen(color);
  // Keeps the text clear of the pencil. In a phone banner 400 wide the text runs from 38 to 364
  // and the pencil starts at 374; longer text ends in an ellipsis.
  const int editRoom = type == SaleType::phone ? 26 : 0;
  const QRect textBox = rect().adjusted(12 + icon + 8, 0, -10 - editRoom, 0);
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(text(), Qt::ElideRight, textBox.width()));
  if (type == SaleType::phone) {
    // a small pencil: the caller can be edited
    const QRectF pen(width() - 10 - 16, (height() - 16) / 2.0, 16, 16);
    // One diagonal for the shaft and two short strokes from its lower end for the tip.
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(pen.bottomLeft() + QPointF(2, -2), pen.topRight() + QPointF(-3, 3));
    p.drawLine(pen.bottomLeft() + QPointF(2, -2), pen.bottomLeft() + QPointF(2, -6));
    p.drawLine(pen.bottomLeft() + QPointF(2, -2), pen.bottomLeft() + QPointF(6, -2));
  }
}
