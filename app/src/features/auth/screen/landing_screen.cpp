/*
 * Swaps the sign-in form and the dashboard as the authentication state changes, and locks a
 * signed-in session behind a passcode keypad. Once a session is confirmed, the passcodes are
 * loaded from the stored data first and from the server afterwards; they decide whether the
 * inactivity timer runs and whether the keypad opens at launch. An entered passcode goes through
 * testPasscode(), and dialogClosed() ends the lock and restarts the timer after an unlock.
 * lockDialogOpen_ stands for this screen's own keypad, while the monitor's lockDialogShowing is
 * shared with other passcode dialogs. The coroutines hold the screen in a QPointer because it can
 * go away while they wait.
 */
#include "features/auth/screen/landing_screen.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/inactivity_monitor.h"
#include "core/passcode_throttle.h"
#include "extensions/build_context_extensions.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/auth/models/user_model.h"
#include "features/auth/screen/login_register_screen.h"
#include "features/auth/screen/logout_part.h"
#include "features/dashboard/screen/dashboard_screen.h"
#include "features/staff/repository/staff_repository.h"
#include "features/staff/service/till_unlock.h"
#include "services/app_log.h"
#include "services/storage.h"
#include "style/app_theme.h"

namespace {
// The landing screen that owns the activity callback now; an older one going away leaves it alone.
QPointer<LandingScreen> activityOwner;

// Hiding takes the widget out of the layout's space at once, so old and new content never share
// the window until the deletion runs. Null is accepted, as when there is no earlier content.
void retire(QWidget* w) {
  if (!w) return;
  w->hide();
  w->deleteLater();
}

// Prefers a holder found from the widget's own context and falls back to the application scope.
// The result is null when neither is there, so callers test it.
template <class T>
T* provided(const QWidget* context) {
  if (auto* holder = BuildContextExtensions::tryRead<T>(context)) return holder;
  AppScope* scope = AppScope::instance();
  return scope ? scope->read<T>() : nullptr;
}
}  // namespace

LandingScreen::LandingScreen(QWidget* parent) : QWidget(parent), inactivityTimer_(new ClockTimer(this)) {
  setObjectName(QStringLiteral("LandingScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  inactivityTimer_->setSingleShot(true);
  connect(inactivityTimer_, &ClockTimer::timeout, this, [this] { showPasscodeDialog(false); });

  activityOwner = this;
  QPointer<LandingScreen> self(this);
  // The callback sits in a singleton that outlives this screen, hence the guarded pointer instead
  // of a plain this.
  InactivityMonitor::instance().onActivity = [self] {
    if (self) self->handleUserActivity();
  };

  if (AppScope* scope = AppScope::instance()) auth_ = scope->read<AuthenticationBloc>();
  if (auth_) connect(auth_, &StateHolder::stateChanged, this, &LandingScreen::onAuthState);
  const AuthenticationState state = auth_ ? auth_->state() : AuthenticationState(NotAuthenticated{});
  // A state reached before the connection above sends no signal, so a session that is already
  // confirmed is handled here. The lock is only noted as pending, since it is not yet known
  // whether a passcode exists.
  if (std::holds_alternative<Authenticated>(state)) {
    authenticated_ = true;
    lockOnLaunchPending_ = true;
    // After the first frame, like the rest of the screen.
    QTimer::singleShot(0, this, [this] { onAuthenticated(); });
  } else {
    // Still looking the stored session up: its confirmation will count as a launch.
    if (!std::holds_alternative<Authenticating>(state)) sawSignedOut_ = true;
    loadUserPasscode();
  }
  showContent();
}

LandingScreen::~LandingScreen() {
  if (activityOwner == this) InactivityMonitor::instance().onActivity = nullptr;
  if (dialog_) {
    // The dialog is deleted here, while the members that its destroyed handler reaches through
    // dialogClosed() still exist, and not later along with the other child widgets.
    if (lockDialogOpen_) InactivityMonitor::instance().lockDialogShowing = false;
    delete dialog_;
  }
}

bool LandingScreen::hasPasscode() const { return StaffRepository::hasAnyPasscode(ownerPasscode_, staffPasscodes_); }

bool LandingScreen::inactivityTimerRunning() const { return inactivityTimer_->isActive(); }

void LandingScreen::onAuthState() {
  if (!auth_) return;
  const AuthenticationState& state = auth_->state();
  if (std::holds_alternative<Authenticated>(state)) {
    // Confirmed before anything signed out: the session was stored at launch.
    if (!sawSignedOut_) lockOnLaunchPending_ = true;
    authenticated_ = true;
    showContent();
    onAuthenticated();
    return;
  }
  // Tells a restored session from a fresh sign-in. Authenticating followed by Authenticated leaves
  // the flag false and asks for the lock; NotAuthenticated followed by Authenticated finds it true
  // and does not, as the user has just signed in. The flag is not reset for the life of the
  // screen.
  if (std::holds_alternative<NotAuthenticated>(state) || std::holds_alternative<LoggingOut>(state))
    sawSignedOut_ = true;
  authenticated_ = false;
  showContent();
  inactivityTimer_->stop();
  if (lockDialogOpen_ && dialog_) dialog_->deleteLater();
  // Cleared now rather than when the dialog is destroyed; the close(false) that comes with the
  // destruction then finds no open lock in dialogClosed() and returns.
  lockDialogOpen_ = false;
  InactivityMonitor::instance().lockDialogShowing = false;
}

// Safe to call on each state change: it returns early when the wanted widget already exists, so a
// repeated state does not rebuild the dashboard or wipe a half-filled form.
void LandingScreen::showContent() {
  if (authenticated_) {
    if (dashboard_) return;
    // Deleted later: this may run inside the sign-in form's own handler.
    retire(signIn_);
    dashboard_ = new DashboardScreen(this);
    layout()->addWidget(dashboard_);
    return;
  }
  if (signIn_) return;
  retire(dashboard_);
  signIn_ = new LoginRegisterSrceen(LoginRepository(), this);
  layout()->addWidget(signIn_);
}

void LandingScreen::onAuthenticated() {
  if (auto* account = provided<AccountBloc>(this)) account->add(FetchAccountStarted{});
  loadUserPasscode();
  if (auto* users = provided<UserBloc>(this)) users->add(RetrieveLoginUserEvent{Clock::instance().now()});
}

void LandingScreen::loadUserPasscode() { StateHolder::launch(loadPasscodes(QPointer<LandingScreen>(this))); }

// Works from stored data alone, so the launch lock does not wait for the network. Both reads
// finish before any member is set, and self is tested after the last wait. The server refresh is
// launched at the end.
QCoro::Task<void> LandingScreen::loadPasscodes(QPointer<LandingScreen> self) {
  std::optional<UserModel> user;
  try {
    QCoro::Task<std::optional<UserModel>> reading = Storage().getLoginUser<UserModel>();
    user = co_await std::move(reading);
  } catch (const std::exception&) {
    // An unreadable session has no passcode to offer.
  }
  StaffRepository repository;
  QCoro::Task<QSet<QString>> caching = repository.cachedPasscodes();
  const QSet<QString> cached = co_await std::move(caching);
  if (!self) co_return;
  self->ownerPasscode_ = user ? user->passcode : std::nullopt;
  self->staffPasscodes_ = cached;
  self->syncInactivityTimer();
  if (self->lockOnLaunchPending_) {
    // Offered once per launch, at the first loading after the session was confirmed.
    self->lockOnLaunchPending_ = false;
    if (self->hasPasscode()) self->showPasscodeDialog(true);
  }
  Q_EMIT self->passcodesLoaded();
  StateHolder::launch(refreshFromServer(self));
}

// An empty optional keeps the known passcodes, while an empty set replaces them; if the owner has
// no passcode either, the timer then stops. New passcodes affect only the timer here and do not
// open the launch lock. passcodesLoaded is emitted whether or not the refresh succeeded.
QCoro::Task<void> LandingScreen::refreshFromServer(QPointer<LandingScreen> self) {
  std::optional<QSet<QString>> fresh;
  try {
    StaffRepository repository;
    QCoro::Task<std::optional<QSet<QString>>> refreshing = repository.refreshPasscodeCache();
    fresh = co_await std::move(refreshing);
  } catch (const std::exception&) {
    // Unreachable or refused: the known passcodes stay.
  }
  if (!self) co_return;
  if (fresh) {
    self->staffPasscodes_ = *fresh;
    self->syncInactivityTimer();
  }
  Q_EMIT self->passcodesLoaded();
}

void LandingScreen::syncInactivityTimer() {
  if (authenticated_ && hasPasscode()) resetInactivityTimer();
  else inactivityTimer_->stop();
}

// Each call starts the full 300000 ms, or 5 minutes, over again. Nothing runs while the keypad is
// open; dialogClosed() starts the timer after an unlock.
void LandingScreen::resetInactivityTimer() {
  if (!authenticated_ || !hasPasscode() || lockDialogOpen_) return;
  inactivityTimer_->stop();
  inactivityTimer_->start(kInactivityMs);
}

void LandingScreen::handleUserActivity() {
  if (authenticated_ && hasPasscode() && !lockDialogOpen_) resetInactivityTimer();
}

void LandingScreen::showPasscodeDialog(bool onLaunch) {
  InactivityMonitor& monitor = InactivityMonitor::instance();
  // Also when the lock icon's keypad is open: only one passcode dialog at a time.
  if (!authenticated_ || !hasPasscode() || lockDialogOpen_ || monitor.lockDialogShowing) return;
  lockDialogOpen_ = true;
  monitor.lockDialogShowing = true;

  // A dialog of the whole window, over whichever screen is on top.
  PasscodeKeypadDialog* dialog = makeLockDialog(onLaunch, this);
  // makeLockDialog() returns only the dialog, so its button is fetched by object name; the name
  // must match the one set there.
  auto* logout = dialog->findChild<QPushButton*>(QStringLiteral("lockLogout"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;

  QPointer<LandingScreen> self(this);
  QPointer<PasscodeKeypadDialog> guard(dialog);
  // With WA_DeleteOnClose both finished and destroyed arrive for one dialog, and the shared flag
  // lets only the first count. After an unlock close(true) runs first; without the flag the later
  // close(false) could end a newer lock.
  auto closed = std::make_shared<bool>(false);
  const auto close = [self, closed](bool unlocked) {
    if (*closed) return;
    *closed = true;
    if (self) self->dialogClosed(unlocked);
    else InactivityMonitor::instance().lockDialogShowing = false;
  };
  connect(dialog, &QDialog::finished, this, [close](int result) { close(result == QDialog::Accepted); });
  // Connected without a context object, so it also runs when the screen is already gone; close
  // then clears the shared monitor flag itself, and other passcode dialogs can open again.
  connect(dialog, &QObject::destroyed, [close] { close(false); });
  connect(dialog, &PasscodeKeypadDialog::passcodeEntered, dialog, [self, guard](const QString& passcode) {
    StateHolder::launch(testPasscode(self, guard, passcode));
  });
  connect(logout, &QPushButton::clicked, this, [this, guard, close] {
    // The till stays locked while it asks about unsent rows; staying signed in keeps the lock.
    askThenLogOut(this, guard, [guard, close] {
      // The log-out route replaces every route, this screen's included; the timer stays off.
      close(false);
      if (guard) guard->deleteLater();
    });
  });
  dialog->open();
}

// The launch lock and the inactivity lock differ only in their message. The logout button has no
// parent here and is handed over as the dialog's footer.
PasscodeKeypadDialog* LandingScreen::makeLockDialog(bool onLaunch, QWidget* parent) {
  auto* logout = new QPushButton(QStringLiteral("Logout"));
  logout->setObjectName(QStringLiteral("lockLogout"));
  logout->setFlat(true);
  logout->setCursor(Qt::PointingHandCursor);
  logout->setMinimumHeight(44);
  logout->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                       "font-weight: 600; padding: 8px 20px; }")
                            .arg(AppTheme::primary.name()));
  PasscodeKeypadDialog::Options options;
  options.title = kTitle;
  options.message = onLaunch ? kLaunchMessage : kInactiveMessage;
  options.footer = logout;
  options.keysOnPress = false;  // keys act when released
  options.errorFadeMs = 200;
  options.throttle = PasscodeThrottle::sessionLock;
  auto* dialog = new PasscodeKeypadDialog(options, parent);
  dialog->setObjectName(QStringLiteral("sessionLockDialog"));
  return dialog;
}

void LandingScreen::dialogClosed(bool unlocked) {
  if (!lockDialogOpen_) return;
  lockDialogOpen_ = false;
  InactivityMonitor::instance().lockDialogShowing = false;
  // lockDialogOpen_ has to be false by now, or resetInactivityTimer() would return without
  // starting. Closing without an unlock, as on logout, leaves the timer off.
  if (unlocked) resetInactivityTimer();
}

QCoro::Task<void> LandingScreen::testPasscode(QPointer<LandingScreen> self, QPointer<PasscodeKeypadDialog> dialog,
                                              QString passcode) {
  if (!self) co_return;
  bool unlocked = false;
  try {
    QCoro::Task<bool> unlocking = self->unlockWithPasscode(passcode);
    unlocked = co_await std::move(unlocking);
  } catch (const std::exception&) {
    dd(QStringLiteral("Lock: the passcode could not be tested"));
  }
  // A failed test leaves unlocked false and so counts as a refusal: the till stays locked.
  // accept() leads through finished to dialogClosed(true). The dialog may have been closed during
  // the wait.
  if (!dialog) co_return;
  if (unlocked) dialog->accept();
  else dialog->refuse();
}

QCoro::Task<bool> LandingScreen::unlockWithPasscode(QString passcode) {
  QPointer<LandingScreen> self(this);
  QCoro::Task<TillUnlock::Outcome> unlocking = TillUnlock::unlock(std::move(passcode));
  const TillUnlock::Outcome outcome = co_await std::move(unlocking);
  // Whether the passcode fits and whether the person at the till changed are separate results: the
  // same member unlocking again opens the till without a reload. The screen is needed only for the
  // notice, so the outcome is returned even if it is gone.
  if (outcome.changed && self) self->notifySessionChanged();
  co_return outcome.unlocked;
}

void LandingScreen::notifySessionChanged() {
  if (auto* users = provided<UserBloc>(this)) users->add(RetrieveLoginUserEvent{Clock::instance().now()});
}
