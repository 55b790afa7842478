/*
 * A tool button opens a popup of register settings and actions, and the slower work behind them
 * runs in coroutines. Each click builds a new popup, so the marked column count and the
 * permission-dependent entry reflect the state at that moment. Sync and the return from setup
 * launch tasks that may outlast the button, so these carry a QPointer to it and test that after
 * their last await. Results reach the rest of the register as events added to the holders found
 * through AppScope, not through return values.
 */
#include "features/category/screen/qm_more_menu.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/not_built_notice.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/auth/repository/account_repository.h"
#include "features/auth/screen/logout_part.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/category/bloc/category_bloc.h"
#include "features/home/screen/register_icons.h"
#include "features/kiosk_orders/screen/notification_sound_dialog.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/payment_methods/service/socket_pay_service.h"
#include "core/snack_bar.h"
#include "features/staff/repository/staff_repository.h"
#include "features/staff/service/staff_permissions.h"
#include "features/system/screen/logs_viewer.h"
#include "features/tips/repository/tip_config_repository.h"
#include "utils/responsive.h"

namespace {
const QColor kAppColor(0x0C, 0x26, 0x54);

// The repository is a local of the coroutine, so it lives in the coroutine frame until the awaited
// refresh has finished.
QCoro::Task<void> refreshPasscodes() {
  StaffRepository repository;
  auto refresh = repository.refreshPasscodeCache();
  co_await std::move(refresh);
}

// Steps 3 and 4 of a sync: the profile; then the tip and cash-discount settings, which follow the
// refreshed account, and the holders that show it, while the menu stands. The register redraws
// from the user holder, so its prices change at once.
QCoro::Task<void> refreshProfile(QPointer<QmMoreMenu> menu, AppDatabase* db) {
  // The order matters: the settings are loaded after the account they follow, and the holders are
  // told last. The raw db pointer is dereferenced after the first await, so the database must
  // outlive the profile request, even if the button does not.
  AccountRepository repository{ApiProvider()};
  auto refresh = repository.refreshProfile();
  const bool fetched = co_await std::move(refresh);
  // A failed profile fetch ends here, so the settings are not reloaded and the holders get no
  // event.
  if (!fetched) co_return;
  const TipConfigRepository tips = db ? TipConfigRepository(*db) : TipConfigRepository();
  auto loadTips = tips.load();
  co_await std::move(loadTips);
  auto loadPrices = CashDiscountConfigRepository::load();
  co_await std::move(loadPrices);
  // The button may have been destroyed during the awaits. By now both settings loads have run, so
  // its absence skips just the holder events.
  if (!menu) co_return;
  if (AppScope* scope = AppScope::instance()) {
    if (auto* user = scope->read<UserBloc>()) user->add(RetrieveLoginUserEvent{Clock::instance().now()});
    if (auto* account = scope->read<AccountBloc>()) account->add(FetchAccountStarted{});
  }
}
// Drops the gateway link and links it to the active row's gateway; a failure is told while the
// menu stands. No active row, or one without a gateway, leaves the link down and says nothing.
QCoro::Task<void> relinkGateway(QPointer<QmMoreMenu> menu) {
  QCoro::Task<std::optional<bool>> relink = SocketPayService::instance().relinkToActive(PaymentQueries());
  const std::optional<bool> linked = co_await std::move(relink);
  // The optional has three outcomes: empty stays silent, true stays silent, and false shows the
  // message if the button still exists.
  if (linked && !*linked && menu) errorSnackBar(menu, QStringLiteral("Failed to connect to payment server"));
}
}  // namespace

QmMoreMenu::QmMoreMenu(QWidget* parent, AppDatabase* db) : QToolButton(parent), db_(db) {
  setObjectName(QStringLiteral("QmMoreMenu"));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  // The icon is 2.4% of the font width, cut to whole pixels, with a floor of 16: a width of 1000
  // gives 24, while 600 gives 14 and is raised to 16.
  const int size = std::max(16, int(0.024 * Responsive::fontWidth(parent)));
  setIcon(RegisterIcons::icon(RegisterIcons::Glyph::gear, kAppColor, size));
  setIconSize(QSize(size, size));
  setToolTip(QStringLiteral("Settings"));
  connect(this, &QToolButton::clicked, this, &QmMoreMenu::showMenu);
}

QString QmMoreMenu::versionLabel(const QString& applicationVersion) {
  // Everything from the first plus sign is cut: "1.4.2+37" shows as 1.4.2, while an empty string
  // or "+37" falls back to "latest".
  const QString version = applicationVersion.section(QLatin1Char('+'), 0, 0).trimmed();
  return QStringLiteral("Version: ") + (version.isEmpty() ? QStringLiteral("latest") : version);
}

QString QmMoreMenu::gatewayAddress(const QString& gateway) {
  const QStringList pieces = gateway.split(QLatin1Char(':'));
  int port = 5000;
  if (pieces.size() >= 2) {
    bool ok = false;
    const int read = pieces[1].toInt(&ok);
    if (ok) port = read;
  }
  return QStringLiteral("ws://") + pieces[0] + QLatin1Char(':') + QString::number(port);
}

// The menu is a child of the button, but nothing here deletes it on close; the caller arranges
// that.
QMenu* QmMoreMenu::buildMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("QmMoreMenuPopup"));
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px 0 12px; }"));
  QPointer<QmMoreMenu> self(this);
  menu->addAction(QStringLiteral("Sync"), this, [self] {
    if (self) self->sync();
  });
  const int current = ProductGridPrefs::columns();
  for (int n : {3, 4, 5}) {
    const bool chosen = n == current;
    QAction* a = menu->addAction(
        RegisterIcons::icon(chosen ? RegisterIcons::Glyph::check : RegisterIcons::Glyph::grid,
                            chosen ? kAppColor : QColor(0x9E, 0x9E, 0x9E), 20),
        QString::number(n) + QStringLiteral("-columns"), [n] { ProductGridPrefs::set(n); });
    a->setObjectName(QStringLiteral("columns%1").arg(n));
  }
  menu->addAction(QStringLiteral("Open Checks"), this, [self] {
    if (self) openNamedOrNotice(self, QStringLiteral("/open_checks"), QStringLiteral("Open checks"));
  });
  menu->addAction(QStringLiteral("Notification sound"), this, [self] {
    if (self) StateHolder::launch(NotificationSoundDialog::show(self->window()));
  });
  if (StaffPermissions::can(QStringLiteral("settings"), QStringLiteral("view"))) {
    menu->addAction(QStringLiteral("Setup"), this, [self] {
      if (self) self->openSetup();
    });
  }
  QAction* version = menu->addAction(versionLabel(QCoreApplication::applicationVersion()), this, [self] {
    if (!self) return;
    // The dialog's parent is the window rather than the popup, so it survives the popup's deletion
    // on close.
    auto* dialog = new QDialog(self->window());
    dialog->setObjectName(QStringLiteral("LogsViewerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new LogsViewerWidget(dialog));
    const QSize screen = Responsive::screenSize(self);
    dialog->resize(int(screen.width() * 0.8), int(screen.height() * 0.85));
    dialog->open();
  });
  version->setToolTip(QStringLiteral("View logs for this version"));
  // QMenu hides its actions' tooltips by default, so the version hint needs this switch.
  menu->setToolTipsVisible(true);
  menu->addAction(QStringLiteral("Logout"), this, [self] {
    if (self) askThenLogOut(self);
  });
  return menu;
}

void QmMoreMenu::showMenu() {
  QMenu* menu = buildMenu();
  // popup() returns while the menu is still open, so the menu deletes itself on closing; otherwise
  // each click would leave another child on the button.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(mapToGlobal(QPoint(0, height())));
}

// The category fetch, passcode refresh and profile refresh are started without waiting for one
// another, so none may rely on another's result. Without a scope or category holder, the other two
// still start.
void QmMoreMenu::sync() {
  if (AppScope* scope = AppScope::instance())
    if (auto* categories = scope->read<CategoryBloc>())
      categories->add(FetchCategoryStarted{QStringLiteral("0"), QStringLiteral("0"), false});
  StateHolder::launch(refreshPasscodes());
  StateHolder::launch(refreshProfile(QPointer<QmMoreMenu>(this), db_));
}

void QmMoreMenu::openSetup() {
  QPointer<QmMoreMenu> self(this);
  // The cart test guards the totals alone. The relink is launched even with an empty cart or a
  // destroyed button, in which case a failure goes unreported.
  openNamedOrNotice(this, QStringLiteral("/setup"), QStringLiteral("Payment setup"), [self] {
    // Setup may have changed the tax and cash-discount settings: total the cart again.
    if (self && !registerCartJson.isEmpty())
      if (AppScope* scope = AppScope::instance())
        if (auto* totals = scope->read<TotalCartBloc>()) totals->add(TotalCartPress{registerCartJson});
    // Setup may have changed or tested the gateway: link again to the active one.
    StateHolder::launch(relinkGateway(self));
  });
}
