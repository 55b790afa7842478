/*
 * Builds the dashboard's top bar and cards out of small self-painting Qt widgets, with each length
 * multiplied by one scale factor. The bar and the summary card look up shared state holders
 * through AppScope, connect to stateChanged and pull the current state in their own handlers; the
 * signal serves only as a prompt to read again. Text helpers turn that state and the clock into
 * display strings. The merchants and promotional cards show fixed content. Child widgets belong to
 * their Qt parent, so nothing here is deleted by hand.
 */
#include "features/dashboard/screen/dashboard_top_bar.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/clock.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/staff/screen/lock_password_widget.h"
#include "style/app_theme.h"

namespace {
const QColor kGreen = AppTheme::primary;
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kInk(0x21, 0x21, 0x21);


// Gives null when no AppScope exists, so widgets can be built without one; callers must test the
// pointer before connecting to it.
UserBloc* userBloc() {
  AppScope* scope = AppScope::instance();
  return scope ? scope->read<UserBloc>() : nullptr;
}

// Colours the label through its palette, not a style sheet. WindowText is the role a QLabel draws
// its text with by default, so changing another role would leave the colour as it was.
QLabel* text(const QString& value, double base, double scale, int weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setFont(DashboardText::font(base, scale, weight));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  return label;
}

// A one-line text cut with an ellipsis, in the given font and colour.
ElidedText* elided(const QString& value, double base, double scale, int weight, const QColor& color,
                             QWidget* parent) {
  auto* label = new ElidedText(value, parent);
  label->setFont(DashboardText::font(base, scale, weight));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  return label;
}
}  // namespace

namespace DashboardText {

QString displayRestaurantName(const UserState& state) {
  if (const auto* loaded = std::get_if<UserLoaded>(&state)) return loaded->user.username.trimmed();
  return QString();
}

QString displayStaffName(const UserState& state) {
  const auto* loaded = std::get_if<UserLoaded>(&state);
  if (!loaded) return QString();
  // A login user whose name is blank after trimming is treated like no login user, so both cases
  // fall through to the fixed owner text below.
  if (loaded->user.loginUser) {
    const QString name = loaded->user.loginUser->username.trimmed();
    if (!name.isEmpty()) return name;
  }
  return QStringLiteral("SHOP OWNER");
}

QString formatTime(const QDateTime& time) {
  const QTime t = time.time();
  // Hours 0 and 12 both leave remainder 0 and must read as 12: 00:05 gives "12:05 AM", 12:05 gives
  // "12:05 PM", and 13:05 gives "1:05 PM".
  const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(hour)
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// The names come from fixed English tables, so the text does not follow the system locale.
QString formatDate(const QDateTime& time) {
  static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  const QDate d = time.date();
  // An invalid date must leave here: its day and month numbers are 0, which would index the tables
  // at -1.
  if (!d.isValid()) return QString();
  // Qt counts weekdays from 1 for Monday and months from 1 for January, hence the minus one;
  // Monday reads days[0]. The two-argument arg() fills %1 and %2 together and leaves %3 for the
  // day number.
  return QStringLiteral("%1, %2 %3")
      .arg(QLatin1String(days[d.dayOfWeek() - 1]), QLatin1String(months[d.month() - 1]))
      .arg(d.day());
}

QFont font(double base, double scale, int weight) {
  QFont f(AppTheme::fontFamily);
  // The size is set in pixels, so text grows by the same factor as the boxes around it, and
  // dashboardPx keeps it at 1 or more, as setPixelSize needs a positive value.
  f.setPixelSize(dashboardPx(base, scale));
  f.setWeight(QFont::Weight(weight));
  return f;
}

}  // namespace DashboardText

ElidedText::ElidedText(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Ignored makes a layout disregard the hinted width and hand over whatever room is left, so a
  // long name is cut and does not push its neighbours aside. The height stays fixed to the hint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize ElidedText::sizeHint() const {
  const QMargins m = contentsMargins();
  // Measures the full text, not the cut one. The 2 extra pixels are slack, so a label given
  // exactly its hinted width has room for the text without an ellipsis.
  return {fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2,
          fontMetrics().height() + m.top() + m.bottom()};
}

// A minimum width of zero lets a row squeeze the text as far as it must, while the line height is
// kept.
QSize ElidedText::minimumSizeHint() const { return {0, sizeHint().height()}; }

// Works the cut out afresh from the current width on each call. text() keeps the whole string, so
// code that reads the label back gets the uncut name.
QString ElidedText::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Replaces QLabel's own painting, which would clip the text and draw no ellipsis. Pen, font and
// alignment therefore have to be taken from the widget by hand.
void ElidedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  p.setFont(font());
  // Only the horizontal part of the alignment is honoured; the text is centred vertically in any
  // case. With no horizontal flag set, it falls back to the left.
  const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
  p.drawText(contentsRect(), (h ? h : Qt::AlignLeft) | Qt::AlignVCenter, shownText());
}

LiveClock::LiveClock(double scale, QWidget* parent) : QLabel(parent), timer_(new ClockTimer(this)) {
  setObjectName(QStringLiteral("liveClock"));
  setFont(DashboardText::font(16, scale, QFont::DemiBold));
  // Fills in the time before the timer starts; otherwise the label would stay blank until the
  // first timeout, 20 seconds later.
  tick();
  connect(timer_, &ClockTimer::timeout, this, &LiveClock::tick);
  timer_->start(kTickMs);
}

void LiveClock::tick() {
  // The moment read is stored as well as shown, so now() returns exactly the instant behind the
  // visible text, which can be up to one tick old.
  now_ = Clock::instance().now();
  setText(DashboardText::formatTime(now_));
}

BadgeIcon::BadgeIcon(DashboardIcons::Icon icon, int count, double scale, QWidget* parent)
    : QWidget(parent), icon_(icon), count_(count), scale_(scale) {
  // sizeHint() reads scale_, so this call relies on the initialiser list having set it already.
  setFixedSize(sizeHint());
}

QSize BadgeIcon::sizeHint() const { return QSize(dashboardPx(40, scale_), dashboardPx(40, scale_)); }

void BadgeIcon::setCount(int count) {
  // An unchanged count asks for no repaint, so callers may pass the same number on every state
  // change.
  if (count == count_) return;
  count_ = count;
  update();
}

void BadgeIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal icon = 26 * scale_;
  // Centres the symbol, then lowers it by 2 design pixels to leave room for the badge. At scale 1
  // the widget is 40 wide and the icon 26, so the box starts at x 7 and y 9.
  const QRectF box((width() - icon) / 2, (height() - icon) / 2 + 2 * scale_, icon, icon);
  DashboardIcons::paint(p, icon_, box, kInk);
  if (count_ <= 0) return;
  const QString label = count_ > 99 ? QStringLiteral("99+") : QString::number(count_);
  QFont f = DashboardText::font(11, scale_, QFont::Bold);
  p.setFont(f);
  const qreal h = 18 * scale_;
  // The badge is at least as wide as it is high, so a narrow label sits in a circle. Wider text
  // such as "99+" stretches it into a pill, with 8 design pixels of padding in total.
  const qreal w = qMax(h, QFontMetricsF(f).horizontalAdvance(label) + 8 * scale_);
  // Anchored to the right edge, so a wider badge grows leftwards over the icon and stays inside
  // the widget.
  const QRectF badge(width() - w, 0, w, h);
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawRoundedRect(badge, h / 2, h / 2);
  p.setPen(Qt::white);
  p.drawText(badge, Qt::AlignCenter, label);
}

DashboardTopBar::DashboardTopBar(double scale, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("dashboardTopBar"));
  setAttribute(Qt::WA_StyledBackground);
  // The rule names this object, so the white background and the bottom border do not spread to the
  // child widgets.
  setStyleSheet(QStringLiteral("#dashboardTopBar { background: white; border-bottom: 1px solid #E6E6E6; }"));
  setFixedHeight(dashboardPx(64, scale));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(dashboardPx(20, scale), 0, dashboardPx(20, scale), 0);
  row->setSpacing(dashboardPx(14, scale));

  restaurant_ = elided(QString(), 20, scale, QFont::Bold, kInk, this);
  restaurant_->setObjectName(QStringLiteral("restaurantName"));
  // Stretch 1 gives the name all the spare width, which keeps the other items together at the
  // right. Being elided, it is also the item that gives way when the bar is narrow.
  row->addWidget(restaurant_, 1);
  auto* wifi = new DashboardIconView(DashboardIcons::Icon::wifi, kInk, dashboardPx(24, scale), this);
  wifi->setObjectName(QStringLiteral("wifi"));
  row->addWidget(wifi);
  clock_ = new LiveClock(scale, this);
  row->addWidget(clock_);
  bell_ = new BadgeIcon(DashboardIcons::Icon::bellOutline, 0, scale, this);
  bell_->setObjectName(QStringLiteral("incomingBell"));
  row->addWidget(bell_);
  lock_ = new LockPasswordWidget(this);
  lock_->setToolTip(QStringLiteral("Lock"));
  row->addWidget(lock_);
  staff_ = text(QString(), 16, scale, QFont::Bold, kInk, this);
  staff_->setObjectName(QStringLiteral("staffName"));
  row->addWidget(staff_);

  users_ = userBloc();
  if (users_) {
    connect(users_, &StateHolder::stateChanged, this, &DashboardTopBar::onUser);
    // stateChanged reports only later changes, so a session loaded before the bar was built has to
    // be read once here. The orders below follow the same pattern.
    onUser();
  }
  if (AppScope* scope = AppScope::instance()) orders_ = scope->read<IncomingOrdersCubit>();
  if (orders_) {
    connect(orders_, &StateHolder::stateChanged, this, &DashboardTopBar::onOrders);
    onOrders();
  }
}

QString DashboardTopBar::restaurantName() const { return restaurant_->text(); }
QString DashboardTopBar::staffName() const { return staff_->text(); }

void DashboardTopBar::onUser() {
  // The empty state every reload passes through leaves the names as they were.
  if (!users_ || !std::holds_alternative<UserLoaded>(users_->state())) return;
  restaurant_->setText(DashboardText::displayRestaurantName(users_->state()));
  staff_->setText(DashboardText::displayStaffName(users_->state()));
}

void DashboardTopBar::onOrders() {
  if (orders_) bell_->setCount(orders_->state().count());
}

DashboardCard::DashboardCard(double scale, QWidget* parent) : QFrame(parent), scale_(scale) {
  // The style rule below matches this exact object name. A subclass that renames itself would lose
  // its background, border and rounded corners.
  setObjectName(QStringLiteral("dashboardCard"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QFrame#dashboardCard { background: white; border: 1px solid #E3E3E3; "
                               "border-radius: %1px; }")
                    .arg(dashboardPx(14, scale)));
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(18 * scale);
  shadow->setOffset(0, 3 * scale);
  // Black at alpha 22 of 255, about 9 percent opaque, so the shadow is only a faint edge below the
  // card.
  shadow->setColor(QColor(0, 0, 0, 22));
  setGraphicsEffect(shadow);
}

namespace {
// One half of the summary: label, value, and a footer line with an icon.
QWidget* summaryItem(const QString& label, QLabel* value, DashboardIcons::Icon icon, const QString& footer,
                     double scale, QWidget* parent) {
  auto* item = new QWidget(parent);
  auto* col = new QVBoxLayout(item);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(dashboardPx(6, scale));
  col->addWidget(text(label, 13, scale, QFont::Normal, kGrey, item));
  value->setParent(item);
  col->addWidget(value);
  auto* line = new QHBoxLayout;
  line->setSpacing(dashboardPx(6, scale));
  line->addWidget(new DashboardIconView(icon, kGrey, dashboardPx(15, scale), item));
  line->addWidget(text(footer, 12, scale, QFont::Normal, kGrey, item), 1);
  col->addLayout(line);
  return item;
}

QLabel* cardTitle(const QString& title, double scale, QWidget* parent) {
  auto* label = text(title, 18, scale, QFont::Bold, kInk, parent);
  label->setObjectName(QStringLiteral("cardTitle"));
  return label;
}
}  // namespace

TodaysSummary::TodaysSummary(double scale, QWidget* parent) : DashboardCard(scale, parent) {
  setObjectName(QStringLiteral("dashboardCard"));
  // The clock is read once, so both footers describe the same instant, and they stay as they are
  // for the life of the card.
  const QDateTime built = Clock::instance().now();
  lastOrderFooter_ = DashboardText::formatTime(built);
  loggedInFooter_ = DashboardText::formatDate(built);
  auto* col = new QVBoxLayout(this);
  const int m = dashboardPx(18, scale);
  col->setContentsMargins(m, m, m, m);
  col->setSpacing(dashboardPx(14, scale));
  col->addWidget(cardTitle(QStringLiteral("Today's Summary"), scale, this));
  auto* row = new QHBoxLayout;
  row->setSpacing(dashboardPx(12, scale));
  auto* lastOrder = elided(QStringLiteral("$0.00"), 22, scale, QFont::Bold, kGreen, this);
  lastOrder->setObjectName(QStringLiteral("lastOrder"));
  row->addWidget(summaryItem(QStringLiteral("Last Order"), lastOrder, DashboardIcons::Icon::clock, lastOrderFooter_,
                             scale, this),
                 1);
  loggedIn_ = elided(QStringLiteral("\u2014"), 22, scale, QFont::Bold, kInk, this);
  loggedIn_->setObjectName(QStringLiteral("loggedIn"));
  row->addWidget(summaryItem(QStringLiteral("Logged In"), loggedIn_, DashboardIcons::Icon::calendar, loggedInFooter_,
                             scale, this),
                 1);
  col->addLayout(row);
  col->addStretch(1);
  users_ = userBloc();
  if (users_) connect(users_, &StateHolder::stateChanged, this, &TodaysSummary::onUser);
  // Called even when there is no user holder: onUser() treats that as not loaded and shows the
  // dash.
  onUser();
}

void TodaysSummary::onUser() {
  const auto* loaded = users_ ? std::get_if<UserLoaded>(&users_->state()) : nullptr;
  // Unlike the top bar, which keeps its names while the session reloads, this card goes back to
  // the dash whenever no user is loaded.
  if (!loaded) {
    loggedIn_->setText(QStringLiteral("\u2014"));
    return;
  }
  // The person logged in at the till comes first; the account's own name stands in when there is
  // none.
  loggedIn_->setText(loaded->user.loginUser ? loaded->user.loginUser->username : loaded->user.username);
}

MerchantsCard::MerchantsCard(double scale, QWidget* parent) : DashboardCard(scale, parent) {
  auto* col = new QVBoxLayout(this);
  const int m = dashboardPx(18, scale);
  col->setContentsMargins(m, m, m, m);
  col->setSpacing(dashboardPx(14, scale));
  col->addWidget(cardTitle(QStringLiteral("Merchants Like You Use"), scale, this));
  struct Rating {
    const char* name;
    const char* rating;
    QRgb color;
  };
  const Rating ratings[] = {{"Harbor Grill", "4.1", 0xFF1E88E5}, {"Sunny Bakes", "4.3", 0xFFF57C00},
                            {"Noodle Yard", "4.2", 0xFF7B1FA2}};
  auto* row = new QHBoxLayout;
  row->setSpacing(dashboardPx(8, scale));
  for (const Rating& r : ratings) {
    auto* entry = new QWidget(this);
    entry->setObjectName(QStringLiteral("merchantRating"));
    auto* e = new QVBoxLayout(entry);
    e->setContentsMargins(0, 0, 0, 0);
    e->setSpacing(dashboardPx(4, scale));
    // The colour is packed as 0xAARRGGBB, and fromRgba keeps the alpha byte, so a new entry needs
    // its leading FF to be opaque.
    auto* name = elided(QString::fromLatin1(r.name), 14, scale, QFont::Bold, QColor::fromRgba(r.color), entry);
    e->addWidget(name);
    auto* stars = new QHBoxLayout;
    stars->setSpacing(dashboardPx(4, scale));
    stars->addWidget(new DashboardIconView(DashboardIcons::Icon::star, QColor(0xFF, 0xB3, 0x00), dashboardPx(16, scale), entry));
    stars->addWidget(text(QString::fromLatin1(r.rating), 14, scale, QFont::DemiBold, kInk, entry));
    stars->addStretch(1);
    e->addLayout(stars);
    // Equal stretch splits the row into columns of the same width, and a name too long for its
    // column is cut with an ellipsis.
    row->addWidget(entry, 1);
  }
  col->addLayout(row);
  auto* more = new QHBoxLayout;
  more->addStretch(1);
  more->addWidget(text(QStringLiteral("View More"), 14, scale, QFont::DemiBold, kGreen, this));
  more->addWidget(new DashboardIconView(DashboardIcons::Icon::arrowForward, kGreen, dashboardPx(16, scale), this));
  more->addStretch(1);
  col->addLayout(more);
  col->addStretch(1);
}

GrowCard::GrowCard(double scale, QWidget* parent) : QFrame(parent), scale_(scale) {
  setObjectName(QStringLiteral("growCard"));
  auto* row = new QHBoxLayout(this);
  const int m = dashboardPx(18, scale);
  row->setContentsMargins(m, m, m, m);
  auto* col = new QVBoxLayout;
  col->setSpacing(dashboardPx(2, scale));
  col->addWidget(text(QStringLiteral("Grow your business"), 18, scale, QFont::Bold, kInk, this));
  // Only the span is green; the words around it take the ink colour from the label's palette. The
  // format is set to rich text below so the markup is always interpreted and never printed.
  auto* with = text(QStringLiteral("with <span style='color:%1'>QuillMart</span>").arg(kGreen.name()), 18, scale,
                    QFont::Bold, kInk, this);
  with->setTextFormat(Qt::RichText);
  col->addWidget(with);
  col->addSpacing(dashboardPx(8, scale));
  for (const char* line : {"Powerful tools.", "Simple to use.", "Built for you."})
    col->addWidget(text(QString::fromLatin1(line), 13, scale, QFont::Normal, kGrey, this));
  col->addStretch(1);
  row->addLayout(col, 1);
  row->addWidget(new DashboardIconView(DashboardIcons::Icon::pointOfSale, kGreen, dashboardPx(64, scale), this), 0,
                 Qt::AlignVCenter);
}

// Paints the whole background itself and does not call the QFrame version. The gradient runs from
// the top left corner to the bottom right, and scale_ is kept so the corner radius can follow the
// design size.
void GrowCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(rect().topLeft(), rect().bottomRight());
  g.setColorAt(0, QColor(0xE8, 0xF5, 0xE9));
  g.setColorAt(1, QColor(0xC8, 0xE6, 0xC9));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  const qreal r = 14 * scale_;
  p.drawRoundedRect(QRectF(rect()), r, r);
}

DashboardIconView::DashboardIconView(DashboardIcons::Icon icon, const QColor& color, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color) {
  setFixedSize(size, size);
}

void DashboardIconView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The symbol fills the entire widget, so the size passed to the constructor is also the drawn
  // size.
  DashboardIcons::paint(p, icon_, QRectF(rect()), color_);
}
