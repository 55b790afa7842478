/*
 * Draws the padlock button and runs the passcode exchange behind it. A load reads the stored
 * session and the cached staff digests, then gives the icon its full size or none; it runs at
 * construction, on user bloc state changes and when the keypad opens. A click opens the keypad, an
 * entered passcode goes to TillUnlock, and the outcome either refuses in the dialog or closes it
 * and emits unlocked. The two coroutines are static and work through QPointers, because the widget
 * or the dialog may be destroyed while they wait.
 */
#include "features/staff/screen/lock_password_widget.h"

#include <QPainter>
#include <QPainterPath>
#include <memory>

#include "core/app_scope.h"
#include "core/bloc.h"
#include "core/clock.h"
#include "core/inactivity_monitor.h"
#include "core/passcode_throttle.h"
#include "extensions/build_context_extensions.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/staff/repository/staff_repository.h"
#include "features/staff/service/till_unlock.h"
#include "services/storage.h"
#include "style/component.h"

namespace {

// Looks up the widget tree first and falls back to the application scope. Null when neither has a
// bloc, so the result is tested before use.
UserBloc* providedUserBloc(const QWidget* context) {
  if (auto* bloc = BuildContextExtensions::tryRead<UserBloc>(context)) return bloc;
  AppScope* scope = AppScope::instance();
  return scope ? scope->read<UserBloc>() : nullptr;
}

}  // namespace

LockPasswordWidget::LockPasswordWidget(QWidget* parent) : QAbstractButton(parent) {
  setAccessibleName(QStringLiteral("Lock"));
  setToolTip(kTitle);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, &LockPasswordWidget::showPasscodeDialog);
  userBloc_ = providedUserBloc(parent);
  if (userBloc_) connect(userBloc_, &StateHolder::stateChanged, this, &LockPasswordWidget::loadPasscode);
  loadPasscode();
}

LockPasswordWidget::~LockPasswordWidget() = default;

void LockPasswordWidget::setSide(int side) {
  side_ = side;
  setFixedSize(showLock_ ? sizeHint() : QSize(0, 0));
}

void LockPasswordWidget::loadPasscode() { StateHolder::launch(load(QPointer<LockPasswordWidget>(this))); }

QCoro::Task<void> LockPasswordWidget::load(QPointer<LockPasswordWidget> self) {
  const std::optional<UserModel> user = TillUnlock::storedSession();
  StaffRepository repository;
  // The repository lives in the coroutine frame, so it outlasts the suspended read.
  QCoro::Task<QSet<QString>> reading = repository.cachedPasscodes();
  const QSet<QString> cached = co_await std::move(reading);
  // The icon may have been destroyed during the read; its members are touched only after this
  // check.
  if (!self) co_return;
  self->ownerPasscode_ = user ? user->passcode : std::nullopt;
  self->storedUser_ = user;
  self->showLock_ = StaffRepository::hasAnyPasscode(self->ownerPasscode_, cached);
  // Without a passcode the icon is an empty view of no size.
  self->setFixedSize(self->showLock_ ? self->sizeHint() : QSize(0, 0));
  self->update();
  Q_EMIT self->passcodeLoaded();
}

void LockPasswordWidget::showPasscodeDialog() {
  InactivityMonitor& monitor = InactivityMonitor::instance();
  if (!showLock_ || monitor.lockDialogShowing) return;
  loadPasscode();
  monitor.lockDialogShowing = true;

  PasscodeKeypadDialog::Options options;
  options.title = kTitle;
  options.keysOnPress = true;
  options.errorFadeMs = 100;
  options.throttle = PasscodeThrottle::lockIcon;
  auto* dialog = new PasscodeKeypadDialog(options, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  // Cleared once when the dialog closes, however it goes (also when its window is destroyed).
  auto cleared = std::make_shared<bool>(false);
  // One dialog sends finished and later destroyed. Without the shared flag, the late destroyed
  // could reset lockDialogShowing after a newer dialog had set it. The lambda captures nothing of
  // the widget, so it also works once the icon is gone.
  const auto clear = [cleared] {
    if (*cleared) return;
    *cleared = true;
    InactivityMonitor::instance().lockDialogShowing = false;
  };
  connect(dialog, &QDialog::finished, clear);
  connect(dialog, &QObject::destroyed, clear);
  QPointer<LockPasswordWidget> self(this);
  QPointer<PasscodeKeypadDialog> guard(dialog);
  connect(dialog, &PasscodeKeypadDialog::passcodeEntered, dialog, [self, guard](const QString& passcode) {
    StateHolder::launch(unlock(self, guard, passcode));
  });
  dialog->open();
}

QCoro::Task<void> LockPasswordWidget::unlock(QPointer<LockPasswordWidget> self, QPointer<PasscodeKeypadDialog> dialog,
                                             QString passcode) {
  QCoro::Task<TillUnlock::Outcome> unlocking = TillUnlock::unlock(std::move(passcode));
  const TillUnlock::Outcome outcome = co_await std::move(unlocking);
  if (!outcome.unlocked) {
    if (dialog) dialog->refuse();
    co_return;
  }
  // An unlock that leaves the session as it was skips this block, but still closes the keypad and
  // emits unlocked.
  if (outcome.changed && self) {
    self->storedUser_ = TillUnlock::storedSession();
    self->notifySessionChanged();
  }
  // Closing first sends finished, which clears lockDialogShowing before the listeners of unlocked
  // run.
  if (dialog) dialog->accept();
  if (self) Q_EMIT self->unlocked();
}

void LockPasswordWidget::notifySessionChanged() {
  if (userBloc_) userBloc_->add(RetrieveLoginUserEvent{Clock::instance().now()});
}

void LockPasswordWidget::paintEvent(QPaintEvent*) {
  if (!showLock_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(QPen(QColor(0, 0, 0, 30), 1));
  p.setBrush(isDown() ? Component::grey : Component::white);
  p.drawRoundedRect(box, 8, 8);

  // A closed padlock: a shackle over a body with a keyhole.
  const qreal s = box.width() * 0.5;
  // For a side of 40 the box is 38 wide and s is 19: the body is 19 by 11.4 with its top at 19.05,
  // and the shackle is 11.4 wide with its top at 9.55.
  const QPointF c = box.center();
  const QRectF body(c.x() - s / 2, c.y() - s * 0.05, s, s * 0.6);
  const QRectF shackle(c.x() - s * 0.3, c.y() - s * 0.55, s * 0.6, s * 0.75);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Component::black, qMax(2.0, s * 0.12), Qt::SolidLine, Qt::RoundCap));
  QPainterPath arc;
  arc.moveTo(shackle.left(), body.top());
  arc.lineTo(shackle.left(), shackle.top() + shackle.width() / 2);
  // Qt counts angles counter-clockwise, so -180 from the left end sweeps over the top to the right
  // end.
  arc.arcTo(QRectF(shackle.left(), shackle.top(), shackle.width(), shackle.width()), 180, -180);
  arc.lineTo(shackle.right(), body.top());
  p.drawPath(arc);
  p.setPen(Qt::NoPen);
  p.setBrush(Component::black);
  // Painted after the shackle so that the body covers the round ends of its legs.
  p.drawRoundedRect(body, 3, 3);
  p.setBrush(Component::white);
  p.drawEllipse(QPointF(c.x(), body.center().y()), s * 0.08, s * 0.08);
}
