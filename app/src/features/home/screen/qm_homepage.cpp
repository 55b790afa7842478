/*
 * Builds the register screen: the order panel on the left, the menu beside it and a bar of actions
 * under the menu. On compact screens the panel is hidden and the order opens as a sheet from the
 * bar instead. Widgets are created once in the constructor, while relayout() places the main parts
 * by hand on show and on each resize. The shared cart, totals and user holders drive the bar's
 * text through their change signals, and settled cart or totals states are also passed to the
 * customer display. The page class at the end only wraps the screen in a layout without margins.
 */
#include "features/home/screen/qm_homepage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "enviroment/server_settings.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/category/screen/qm_category_part.h"
#include "features/home/screen/register_dialogs.h"
#include "features/home/screen/register_icons.h"
#include "features/home/screen/server_health_widget.h"
#include "features/home/service/register_cart_write_through.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/screen/order_part.h"
#include "services/customer_display_service.h"
#include "services/money.h"
#include "utils/responsive.h"

namespace {
constexpr int kBarHeight = 45;
const QColor kBarColor(0x0C, 0x26, 0x54);

QFrame* barDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setStyleSheet(QStringLiteral("color:rgba(255,255,255,90);"));
  line->setFixedHeight(24);
  return line;
}

// The tooltip text doubles as the object name, so rewording a tip also changes the name the button
// is found by.
QToolButton* barIcon(QWidget* parent, RegisterIcons::Glyph glyph, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setToolTip(tip);
  b->setObjectName(tip);
  b->setIcon(RegisterIcons::icon(glyph, Qt::white, 24));
  b->setIconSize(QSize(24, 24));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// The idle picture is asked for only once initialization has finished. The coroutine uses nothing
// of the home screen, so it does not depend on that widget staying alive.
QCoro::Task<void> startDisplay() {
  CustomerDisplayService& display = CustomerDisplayService::instance();
  auto init = display.initialize();
  co_await std::move(init);
  auto idle = display.showIdle();
  co_await std::move(idle);
}
}  // namespace

QmHomeScreen::QmHomeScreen(QWidget* parent, CategoryBloc* categories, AppDatabase* db) : QWidget(parent) {
  setObjectName(QStringLiteral("QmHomeScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#QmHomeScreen{background:#F1F3F0;}"));
  // Without an app scope the holders stay null; the methods below test them before use and fall
  // back to an empty cart, a zero total and no signed-in line.
  AppScope* scope = AppScope::instance();
  CartExistsBloc* cartExists = nullptr;
  if (scope) {
    lines_ = scope->read<GetCartBloc>();
    totals_ = scope->read<TotalCartBloc>();
    user_ = scope->read<UserBloc>();
    cartExists = scope->read<CartExistsBloc>();
  }
  writeThrough_ = new RegisterCartWriteThrough(cartExists, lines_, this, db);

  orderPart_ = new OrderPart(this);
  menuColumn_ = new QWidget(this);
  menuColumn_->setObjectName(QStringLiteral("MenuColumn"));
  // This part and the bar are children of the column, so relayout() gives their positions relative
  // to the column, not to the screen.
  categoryPart_ = new QmCategoryPart(menuColumn_, categories, db);

  bar_ = new QWidget(menuColumn_);
  bar_->setObjectName(QStringLiteral("RegisterBar"));
  bar_->setAttribute(Qt::WA_StyledBackground);
  bar_->setStyleSheet(QStringLiteral("QWidget#RegisterBar{background:#0C2654;border-top:1px solid #C5CAD3;}"
                                     "QWidget#WideBar,QWidget#CompactBar{background:transparent;}"));
  auto* barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(0, 0, 0, 0);
  // Page 0 is the wide bar and page 1 the compact one. relayout() picks by index, so the order of
  // the two addWidget calls on this stack matters.
  barModes_ = new QStackedWidget(bar_);
  barLayout->addWidget(barModes_);

  // Read once at construction: the bar's font sizes do not follow a later resize. A value of 1200
  // gives 13 px button text, while 700 would give 7 and is raised to the minimum of 9.
  const double F = Responsive::fontWidth(parent ? parent : this);
  // Wide bar.
  auto* wide = new QWidget(barModes_);
  wide->setObjectName(QStringLiteral("WideBar"));
  auto* w = new QHBoxLayout(wide);
  w->setContentsMargins(0, 0, 0, 0);
  w->setSpacing(6);
  const QString textButton = QStringLiteral("QPushButton{color:white;font-weight:bold;font-size:%1px;background:transparent;"
                                            "border:none;padding:0 10px;}QPushButton:pressed{color:#FFCC80;}")
                                 .arg(std::max(9, int(0.011 * F)));
  auto* custom = new QPushButton(QStringLiteral("Add custom item").toUpper(), wide);
  custom->setObjectName(QStringLiteral("AddCustomItem"));
  auto* discount = new QPushButton(QStringLiteral("Discount").toUpper(), wide);
  discount->setObjectName(QStringLiteral("Discount"));
  for (QPushButton* b : {custom, discount}) {
    b->setStyleSheet(textButton);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(kBarHeight - 6);
  }
  // The opener is fetched at each tap, not when the button is built. The compact bar's icons use
  // the same two openers.
  connect(custom, &QPushButton::clicked, this, [this] { RegisterDialogs::customItem()(this); });
  connect(discount, &QPushButton::clicked, this, [this] { RegisterDialogs::discount()(this); });
  w->addWidget(custom);
  w->addWidget(barDivider(wide));
  w->addWidget(discount);
  // Pushes the signed-in line and the server status to the right edge.
  w->addStretch(1);
  signedIn_ = new QLabel(wide);
  signedIn_->setObjectName(QStringLiteral("SignedInLine"));
  signedIn_->setStyleSheet(QStringLiteral("color:white;font-weight:bold;font-size:%1px;").arg(std::max(8, int(0.009 * F))));
  w->addWidget(signedIn_);
  w->addWidget(barDivider(wide));
  w->addSpacing(int(0.005 * Responsive::screenSize(parent ? parent : this).width()));
  w->addWidget(new ServerHealthWidget(ServerSettings::statusUrl(), 30000, 16, wide));
  w->addSpacing(4);
  barModes_->addWidget(wide);

  // Compact bar.
  auto* compact = new QWidget(barModes_);
  compact->setObjectName(QStringLiteral("CompactBar"));
  auto* c = new QHBoxLayout(compact);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(4);
  viewCart_ = new QPushButton(compact);
  viewCart_->setObjectName(QStringLiteral("ViewCart"));
  viewCart_->setIcon(RegisterIcons::icon(RegisterIcons::Glyph::cart, Qt::white, 20));
  viewCart_->setIconSize(QSize(20, 20));
  viewCart_->setCursor(Qt::PointingHandCursor);
  viewCart_->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:bold;font-size:15pt;background:#2E6A2A;"
                                          "border:none;border-radius:8px;padding:0 10px;min-height:36px;}"));
  // A child of the button outside any layout, placed by fixed coordinates over the icon's corner.
  badge_ = new QLabel(viewCart_);
  badge_->setObjectName(QStringLiteral("CartBadge"));
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setStyleSheet(QStringLiteral("background:#D32F2F;color:white;font-weight:bold;font-size:10px;border-radius:8px;"));
  badge_->setFixedSize(20, 16);
  badge_->move(20, 2);
  connect(viewCart_, &QPushButton::clicked, this, &QmHomeScreen::openCartSheet);
  c->addWidget(viewCart_, 1);
  auto* addBox = barIcon(compact, RegisterIcons::Glyph::addBox, QStringLiteral("Add custom item"));
  auto* percent = barIcon(compact, RegisterIcons::Glyph::percent, QStringLiteral("Discount"));
  connect(addBox, &QToolButton::clicked, this, [this] { RegisterDialogs::customItem()(this); });
  connect(percent, &QToolButton::clicked, this, [this] { RegisterDialogs::discount()(this); });
  c->addWidget(addBox);
  c->addWidget(percent);
  barModes_->addWidget(compact);

  if (lines_)
    connect(lines_, &StateHolder::stateChanged, this, [this] {
      refreshBar();
      const GetCartState& s = lines_->state();
      // Other states, such as a load in progress, refresh the bar but leave the customer's screen
      // as it is.
      if (std::holds_alternative<FetchedGetCart>(s) || std::holds_alternative<InitialGetCart>(s)) updateCustomerDisplay();
    });
  if (totals_)
    connect(totals_, &StateHolder::stateChanged, this, [this] {
      refreshBar();
      // Only fetched totals reach the customer, so the display is not redrawn for passing states.
      if (std::holds_alternative<FetchedTotalCart>(totals_->state())) updateCustomerDisplay();
    });
  // A reloaded account may bring other tax and cash-discount settings: every price is drawn again.
  if (user_)
    connect(user_, &StateHolder::stateChanged, this, [this] {
      refreshBar();
      update();
    });
  refreshBar();
}

// Reads $0.00 until a totals model exists.
QString QmHomeScreen::viewCartText() const {
  double toPay = 0;
  if (totals_ && totals_->model()) toPay = totals_->model()->toPay();
  return QStringLiteral("View Cart   $") + toFixed(toPay, 2);
}

// Counts the entries of the cart list; quantities are not added up.
int QmHomeScreen::cartBadge() const { return lines_ ? int(lines_->cart().size()) : 0; }

// Empty until the account is loaded, which makes refreshBar() hide the line. A loaded account
// without a usable staff name reads "LOGGED IN AS: SHOP OWNER".
QString QmHomeScreen::signedInText() const {
  const auto* loaded = user_ ? std::get_if<UserLoaded>(&user_->state()) : nullptr;
  if (!loaded) return {};
  const auto& staff = loaded->user.loginUser;
  // A missing name reads as the text "null" (the account's reading rule).
  const bool named = staff && !staff->username.isEmpty() && staff->username != QLatin1String("null");
  const QString name = named ? staff->username : QStringLiteral("SHOP OWNER");
  return (QStringLiteral("Logged in as: ") + name).toUpper();
}

void QmHomeScreen::refreshBar() {
  viewCart_->setText(viewCartText());
  const int count = cartBadge();
  badge_->setText(QString::number(count));
  badge_->setVisible(count > 0);
  const QString line = signedInText();
  signedIn_->setVisible(!line.isEmpty());
  // Cut with an ellipsis at a quarter of the screen's width, but not under 80 px: a width of 1280
  // allows 320. relayout() ends by calling this method, so the cut follows a resize.
  signedIn_->setText(signedIn_->fontMetrics().elidedText(line, Qt::ElideRight, std::max(80, int(width() * 0.25))));
}

// Sends lines and totals together whichever of them changed, so the display gets both halves as
// they stand now.
void QmHomeScreen::updateCustomerDisplay() {
  const QList<CartItem> none;
  CustomerDisplayService::instance().update(lines_ ? lines_->cart() : none,
                                            totals_ ? totals_->model() : std::optional<TotalCartModel>());
}

// Places everything by hand. For a wide 1280 x 720 screen u and g are 6, the order panel is 384
// wide and the menu column starts at 385 with width 895. The bar sits at y = 669 and is 45 high,
// leaving 6 px below it; the category part runs from y = 6 to 663, which leaves the same gap above
// the bar.
void QmHomeScreen::relayout() {
  const QSize screen = Responsive::screenSize(this);
  const int W = width(), H = height();
  compact_ = Responsive::isCompact(screen);
  const int u = int(0.005 * screen.width());
  const int B = 0;  // a desktop window has no bottom system padding
  const int g = B > 0 ? 0 : u;
  int menuX = 0, menuW = W;
  if (compact_) {
    orderPart_->hide();
  } else {
    const int panelW = int(0.3 * W);
    orderPart_->setGeometry(0, 0, panelW, H - g);
    orderPart_->show();
    // The extra pixel lets the background show as a thin line between panel and menu.
    menuX = panelW + 1;
    menuW = W - menuX;
  }
  menuColumn_->setGeometry(menuX, 0, menuW, H);
  const int barH = B + kBarHeight;
  bar_->setGeometry(0, H - g - barH, menuW, barH);
  bar_->layout()->setContentsMargins(u, 0, u, B);
  categoryPart_->setGeometry(u, u, menuW - 2 * u, H - g - barH - 2 * u);
  barModes_->setCurrentIndex(compact_ ? 1 : 0);
  // Once the wide layout shows the order panel again, the sheet would only repeat it.
  if (!compact_ && sheet_) closeCartSheet();
  // The size change sends the sheet a resize event, and eventFilter() then refits the white panel
  // inside it.
  if (sheet_) sheet_->setGeometry(rect());
  refreshBar();
  update();
}

void QmHomeScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void QmHomeScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  relayout();
  // A widget can be shown many times, but the customer display is started only on the first.
  if (!started_) {
    started_ = true;
    // After the first frame: look for the customer screen, then show it the idle invoice.
    QTimer::singleShot(0, this, [] { StateHolder::launch(startDisplay()); });
  }
}

void QmHomeScreen::openCartSheet() {
  // One sheet at a time: a second tap while it is open does nothing.
  if (sheet_) return;
  // A modal sheet: a veil over the register and, at the bottom, 90 % of the height in white
  // with rounded top corners holding the order panel.
  auto* sheet = new QWidget(this);
  sheet->setObjectName(QStringLiteral("CartSheet"));
  sheet->setAttribute(Qt::WA_StyledBackground);
  sheet->setStyleSheet(QStringLiteral("QWidget#CartSheet{background:rgba(0,0,0,110);}"));
  sheet->setGeometry(rect());
  auto* panel = new QWidget(sheet);
  panel->setObjectName(QStringLiteral("CartSheetPanel"));
  panel->setAttribute(Qt::WA_StyledBackground);
  panel->setStyleSheet(QStringLiteral("QWidget#CartSheetPanel{background:white;border-top-left-radius:16px;"
                                      "border-top-right-radius:16px;}"));
  auto* l = new QVBoxLayout(panel);
  l->setContentsMargins(0, 12, 0, 0);
  // A second order panel, separate from the hidden orderPart_; it is made anew for each opening
  // and goes away with the sheet.
  l->addWidget(new OrderPart(panel));
  const auto place = [sheet, panel] {
    // On a sheet 800 high the panel is 720 high and starts at y = 80, leaving the veil visible
    // above it.
    const int h = int(sheet->height() * 0.9);
    panel->setGeometry(0, sheet->height() - h, sheet->width(), h);
  };
  place();
  sheet->installEventFilter(this);
  // eventFilter() compares against this member, so it is set before the sheet is shown and starts
  // to get taps and keys.
  sheet_ = sheet;
  sheet->show();
  sheet->raise();
  // Focus brings key presses to the sheet, where Escape closes it.
  sheet->setFocus();
}

void QmHomeScreen::closeCartSheet() {
  // Deletion is deferred because this can run from eventFilter() while the sheet's own event is
  // still being delivered; deleting it there would pull the object from under Qt.
  if (sheet_) sheet_->deleteLater();
  // Cleared at once, so a new sheet can open before the old one is gone, and late events of the
  // old one no longer match in eventFilter().
  sheet_ = nullptr;
}

// Returning true swallows the press or key that closed the sheet, so it goes no further. A resize
// is handled here but still passed on.
bool QmHomeScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sheet_) {
    if (event->type() == QEvent::MouseButtonPress) {
      // A tap on the veil closes the sheet; taps on the panel reach the panel.
      closeCartSheet();
      return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      closeCartSheet();
      return true;
    }
    if (event->type() == QEvent::Resize) {
      if (auto* panel = sheet_->findChild<QWidget*>(QStringLiteral("CartSheetPanel"))) {
        // Must keep the same 90 % split as openCartSheet(), or the panel would jump on the first
        // resize.
        const int h = int(sheet_->height() * 0.9);
        panel->setGeometry(0, sheet_->height() - h, sheet_->width(), h);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

QmHomepage::QmHomepage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QmHomepage"));
  auto* l = new QVBoxLayout(this);
  // Zero margins let the screen cover the whole page.
  l->setContentsMargins(0, 0, 0, 0);
  screen_ = new QmHomeScreen(this);
  l->addWidget(screen_);
}
