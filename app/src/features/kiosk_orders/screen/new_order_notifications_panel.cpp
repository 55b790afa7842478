/*
 * Counts the pending orders per category and shows each count on a tile that opens the category's
 * orders. The panel listens to the cubit's state; onState() compares it with what is shown, then
 * gives each tile its count and whether its badge beats. A tap runs the other way: open() sends
 * the acknowledgements through the cubit and brings up the dialog. Tiles hold no orders, only a
 * count, and the category rules live in matches(), which the panel and the dialog both reach
 * through filter().
 */
#include "features/kiosk_orders/screen/new_order_notifications_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "features/dashboard/screen/dashboard_icons.h"
#include "features/dashboard/screen/dashboard_top_bar.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/kiosk_orders/screen/heartbeat.h"
#include "features/kiosk_orders/screen/new_orders_dialog.h"

namespace {
// Scales a design size to whole pixels, never below 1, so small gaps and borders do not vanish:
// px(16, 1.25) is 20, px(8, 0.05) rounds to 0 and becomes 1.
int px(double base, double scale) { return qMax(1, qRound(base * scale)); }

DashboardIcons::Icon iconOf(NotificationCategory c) {
  switch (c) {
    case NotificationCategory::online: return DashboardIcons::Icon::web;
    case NotificationCategory::kiosk: return DashboardIcons::Icon::kiosk;
    case NotificationCategory::phone: return DashboardIcons::Icon::phone;
    case NotificationCategory::toGo: return DashboardIcons::Icon::bag;
    case NotificationCategory::dineIn: return DashboardIcons::Icon::restaurant;
  }
  return DashboardIcons::Icon::web;
}

QColor accentOf(NotificationCategory c) {
  switch (c) {
    case NotificationCategory::online: return QColor(0x1E, 0x88, 0xE5);
    case NotificationCategory::kiosk: return QColor(0xF5, 0x7C, 0x00);
    case NotificationCategory::phone: return QColor(0x00, 0x89, 0x7B);
    case NotificationCategory::toGo: return QColor(0x7B, 0x1F, 0xA2);
    case NotificationCategory::dineIn: return QColor(0x2E, 0x7D, 0x32);
  }
  return Qt::gray;
}
}  // namespace

namespace NotificationCategories {
// The order of this list is the order of the tiles on the card. The list is built once, so the
// reference stays good between calls.
const std::vector<NotificationCategory>& all() {
  static const std::vector<NotificationCategory> list = {NotificationCategory::online, NotificationCategory::kiosk,
                                                         NotificationCategory::phone, NotificationCategory::toGo,
                                                         NotificationCategory::dineIn};
  return list;
}

DashboardIcons::Icon icon(NotificationCategory c) { return iconOf(c); }
QColor accent(NotificationCategory c) { return accentOf(c); }

QString label(NotificationCategory c) {
  switch (c) {
    case NotificationCategory::online: return QStringLiteral("App / Online");
    case NotificationCategory::kiosk: return QStringLiteral("Kiosk");
    case NotificationCategory::phone: return QStringLiteral("Phone");
    case NotificationCategory::toGo: return QStringLiteral("To Go");
    case NotificationCategory::dineIn: return QStringLiteral("Dine-In");
  }
  return QString();
}

// Categories overlap: three look at the source, two at the service, so a dine-in order from a
// kiosk counts under both kiosk and dineIn. toGo is the plain opposite of dineIn, which puts each
// order in exactly one of those two. The sum over the tiles can therefore exceed the number of
// orders.
bool matches(NotificationCategory c, const IncomingOrder& order) {
  const QString source = order.orderSource.toLower();
  switch (c) {
    case NotificationCategory::online: return source == QLatin1String("web") || source == QLatin1String("app");
    case NotificationCategory::kiosk: return order.isKiosk();
    case NotificationCategory::phone: return source == QLatin1String("phone");
    case NotificationCategory::toGo: return !order.isDineIn();
    case NotificationCategory::dineIn: return order.isDineIn();
  }
  return false;
}

// Copies the matching orders and keeps their sequence, so the result stays valid when the source
// list changes.
std::vector<IncomingOrder> filter(NotificationCategory c, const std::vector<IncomingOrder>& orders) {
  std::vector<IncomingOrder> out;
  for (const IncomingOrder& o : orders)
    if (matches(c, o)) out.push_back(o);
  return out;
}
}  // namespace NotificationCategories

NotificationCategoryTile::NotificationCategoryTile(NotificationCategory category, double scale, QWidget* parent)
    : QAbstractButton(parent), category_(category), scale_(scale), heartbeat_(new Heartbeat(this)) {
  setObjectName(QStringLiteral("notificationCategory"));
  setAccessibleName(NotificationCategories::label(category));
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Starts disabled to agree with a count of 0; setCount() enables the tile once there is
  // something to open.
  setEnabled(false);
}

QSize NotificationCategoryTile::sizeHint() const { return QSize(px(220, scale_), px(56, scale_)); }

QString NotificationCategoryTile::secondLine() const {
  return QString::number(count_) + QStringLiteral(" active orders");
}

void NotificationCategoryTile::setCount(int count) {
  count_ = count;
  // Only a category with orders opens.
  setEnabled(count > 0);
  setCursor(count > 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void NotificationCategoryTile::setAlerting(bool alerting) { heartbeat_->setActive(alerting); }

bool NotificationCategoryTile::isAlerting() const { return heartbeat_->isActive(); }

void NotificationCategoryTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = accentOf(category_);
  // Moved in by half a pixel on each side so the antialiased edge stays inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor ground = accent;
  ground.setAlphaF(isDown() ? 0.14 : 0.06);
  p.setPen(Qt::NoPen);
  p.setBrush(ground);
  p.drawRoundedRect(box, 10 * scale_, 10 * scale_);

  const qreal d = 36 * scale_;
  const QRectF circle(box.left() + 10 * scale_, box.center().y() - d / 2, d, d);
  QColor ring = accent;
  ring.setAlphaF(0.16);
  p.setBrush(ring);
  p.drawEllipse(circle);
  DashboardIcons::paint(p, iconOf(category_), circle.adjusted(d * 0.22, d * 0.22, -d * 0.22, -d * 0.22), accent);

  const qreal chevron = 18 * scale_;
  const QRectF chevronBox(box.right() - chevron - 8 * scale_, box.center().y() - chevron / 2, chevron, chevron);
  DashboardIcons::paint(p, DashboardIcons::Icon::chevronRight, chevronBox, QColor(0x9E, 0x9E, 0x9E));

  const QString count = QString::number(count_);
  const QFont badgeFont = DashboardText::font(12, scale_, QFont::Bold);
  const qreal bh = 22 * scale_;
  // At least as wide as it is high, so short counts sit in a circle and longer ones in a pill. At
  // scale 1 a text 8 wide needs 18 and gets 22; a text 21 wide gets 31.
  const qreal bw = qMax(bh, QFontMetricsF(badgeFont).horizontalAdvance(count) + 10 * scale_);
  const QRectF badge(chevronBox.left() - 6 * scale_ - bw, box.center().y() - bh / 2, bw, bh);
  p.save();
  const qreal beat = heartbeat_->scale();
  // Moving the origin to the badge's centre, scaling and moving back makes the badge grow in
  // place. At scale 1 a badge 22 wide reaches 29.7 at the peak of 1.35, about 3.9 more on each
  // side, which the gaps of 6 and 8 beside it take up. The restore below keeps the scaling off the
  // title.
  p.translate(badge.center());
  p.scale(beat, beat);
  p.translate(-badge.center());
  p.setBrush(count_ > 0 ? accent : QColor(0xE0, 0xE0, 0xE0));
  p.drawRoundedRect(badge, bh / 2, bh / 2);
  p.setFont(badgeFont);
  p.setPen(count_ > 0 ? QColor(Qt::white) : QColor(0x75, 0x75, 0x75));
  p.drawText(badge, Qt::AlignCenter, count);
  p.restore();

  const qreal left = circle.right() + 10 * scale_;
  // The text gets what is left between the circle and the badge. It is measured from the unscaled
  // badge, so the title does not shift or change its cut while the badge beats.
  const qreal textW = badge.left() - 8 * scale_ - left;
  const QFont title = DashboardText::font(14, scale_, QFont::Bold);
  const QFont sub = DashboardText::font(12, scale_);
  const qreal th = QFontMetricsF(title).height(), sh = QFontMetricsF(sub).height();
  const qreal top = box.center().y() - (th + sh) / 2;
  p.setFont(title);
  p.setPen(QColor(0x21, 0x21, 0x21));
  p.drawText(QRectF(left, top, textW, th), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(title).elidedText(NotificationCategories::label(category_), Qt::ElideRight, int(textW)));
  p.setFont(sub);
  p.setPen(QColor(0x75, 0x75, 0x75));
  p.drawText(QRectF(left, top + th, textW, sh), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(sub).elidedText(secondLine(), Qt::ElideRight, int(textW)));
}

NewOrderNotificationsPanel::NewOrderNotificationsPanel(double scale, QWidget* parent)
    : QFrame(parent), scale_(scale) {
  setObjectName(QStringLiteral("newOrderNotifications"));
  setAttribute(Qt::WA_StyledBackground);
  // The selector names the object because labels are QFrames too; without the name they would get
  // the border and background as well.
  setStyleSheet(QStringLiteral("QFrame#newOrderNotifications { background: white; border: 1px solid #E3E3E3; "
                               "border-radius: %1px; }")
                    .arg(px(14, scale)));
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(18 * scale);
  shadow->setOffset(0, 3 * scale);
  shadow->setColor(QColor(0, 0, 0, 22));
  setGraphicsEffect(shadow);

  auto* col = new QVBoxLayout(this);
  const int m = px(16, scale);
  col->setContentsMargins(m, m, m, m);
  col->setSpacing(px(8, scale));
  auto* head = new QHBoxLayout;
  head->setSpacing(px(8, scale));
  auto* title = new ElidedText(QStringLiteral("New Order Notifications"), this);
  title->setObjectName(QStringLiteral("panelTitle"));
  title->setFont(DashboardText::font(18, scale, QFont::Bold));
  head->addWidget(title, 1);
  unreachable_ = new DashboardIconView(DashboardIcons::Icon::cloudOff, QColor(0xC6, 0x28, 0x28), px(20, scale), this);
  unreachable_->setObjectName(QStringLiteral("notReachable"));
  unreachable_->setToolTip(QStringLiteral("Not reachable \u2014 counts may be stale"));
  // Hidden explicitly, or it would appear together with the panel before any state says the server
  // is out of reach.
  unreachable_->hide();
  head->addWidget(unreachable_);
  col->addLayout(head);
  for (NotificationCategory c : NotificationCategories::all()) {
    auto* tile = new NotificationCategoryTile(c, scale, this);
    connect(tile, &QAbstractButton::clicked, this, [this, c] { open(c); });
    tiles_.push_back(tile);
    col->addWidget(tile);
  }
  // Without an app scope `orders_` stays null, and onState() then shows zero counts, no warning
  // icon and no beating badge.
  if (AppScope* scope = AppScope::instance()) orders_ = scope->read<IncomingOrdersCubit>();
  if (orders_) connect(orders_, &StateHolder::stateChanged, this, &NewOrderNotificationsPanel::onState);
  // Draws the present state at once instead of waiting for the next change. It must come last,
  // since it uses the tiles and the icon made above.
  onState();
}

NotificationCategoryTile* NewOrderNotificationsPanel::tile(NotificationCategory category) const {
  for (auto* t : tiles_)
    if (t->category() == category) return t;
  return nullptr;
}

// Asks for the icon's own hidden flag, not isVisible(), so the answer holds even while the panel
// itself is not on screen.
bool NewOrderNotificationsPanel::showsUnreachable() const { return !unreachable_->isHidden(); }

void NewOrderNotificationsPanel::onState() {
  const std::vector<IncomingOrder> none;
  const std::vector<IncomingOrder>& pending = orders_ ? orders_->state().pending : none;
  const bool reachable = !orders_ || orders_->state().reachable;
  const bool alerts = !orders_ || orders_->state().alertsEnabled;
  // The first call gets past this even with no orders, because an unset `shownOrders_` differs
  // from an empty list. Later calls compare with the order's own ==, so a state in which, say,
  // only a customer name differs leaves the tiles alone.
  if (shownOrders_ && *shownOrders_ == pending && shownReachable_ == reachable && shownAlerts_ == alerts) return;
  shownOrders_ = pending;
  shownReachable_ = reachable;
  shownAlerts_ = alerts;
  for (auto* t : tiles_) {
    const std::vector<IncomingOrder> mine = NotificationCategories::filter(t->category(), pending);
    bool waiting = false;
    // One order that needs an alert is enough for the badge to beat. Phone orders never do, so
    // three unacknowledged phone orders show a count of 3 on a badge at rest.
    for (const IncomingOrder& o : mine) waiting = waiting || o.needsAlert();
    t->setCount(int(mine.size()));
    // With alerts switched off by the state the counts still update, but no badge beats.
    t->setAlerting(alerts && waiting);
  }
  unreachable_->setVisible(!reachable);
}

void NewOrderNotificationsPanel::open(NotificationCategory category) {
  if (!orders_) return;
  QList<qint64> ids;
  // Takes each order without an acknowledgement time, phone orders included, although those do not
  // alert. When all are acknowledged already, no request goes out and only the dialog opens.
  for (const IncomingOrder& o : NotificationCategories::filter(category, orders_->state().pending))
    if (!o.acknowledgedAt) ids << o.orderId;
  // The request runs on by itself, so the dialog opens without waiting for the server. The badge
  // comes to rest only when a later state carries the acknowledgement times.
  if (!ids.isEmpty()) StateHolder::launch(orders_->acknowledgeAll(ids));
  NewOrdersDialog::open(category, orders_, this);
}
