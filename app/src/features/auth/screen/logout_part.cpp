/*
 * Carries a sign-out from the button press to the splash screen. askThenLogOut counts the unsent
 * rows and, when there are some, waits for the answer given in unsentSignOutDialog; logOutToLogin
 * then replaces the routes of the outermost Navigator with "/logout". LogoutPart, once shown,
 * sends LogoutPressed to the AuthenticationBloc and moves on to "/" when the state becomes
 * NotAuthenticated. The asking part is a coroutine that can outlive the widgets it started from,
 * so it holds them as QPointer and tests them again after waiting.
 */
#include "features/auth/screen/logout_part.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/bloc.h"
#include "core/dialogs.h"
#include "core/navigator.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/session_cleanup.h"
#include "features/auth/bloc/authentication_bloc.h"

LogoutPart::LogoutPart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LogoutPart"));
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  auto* text = new QLabel(QStringLiteral("Logging out..."), this);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text, 0, Qt::AlignHCenter);
  auto* busy = new QProgressBar(this);
  busy->setRange(0, 0);  // no end known: a busy indicator
  busy->setTextVisible(false);
  busy->setFixedWidth(160);
  layout->addWidget(busy, 0, Qt::AlignHCenter);
  layout->addStretch();
}

void LogoutPart::showEvent(QShowEvent*) {
  // A widget gets a show event each time it is shown again, and the sign-out must be requested
  // once only.
  if (started_) return;
  started_ = true;
  AppScope* scope = AppScope::instance();
  bloc_ = scope ? scope->read<AuthenticationBloc>() : nullptr;
  if (!bloc_) return;
  // Connected before the event is added, so that a state change made while handling it is not
  // missed.
  connect(bloc_, &StateHolder::stateChanged, this, &LogoutPart::onState);
  bloc_->add(LogoutPressed{});
}

void LogoutPart::onState() {
  // States passed through on the way are ignored; the page stays until the session has really
  // ended.
  if (!std::holds_alternative<NotAuthenticated>(bloc_->state())) return;
  if (Navigator* nav = Navigator::of(this))
    nav->pushNamedAndRemoveUntil(QStringLiteral("/"), [](const RouteSettings&) { return false; });
}

void logOutToLogin(QWidget* context) {
  // The context may itself be a Navigator, so that is tried before looking for one around it. From
  // there the loop climbs to the outermost, because a nested one would replace only its own pages
  // and leave the rest of the signed-in screens standing.
  Navigator* root = qobject_cast<Navigator*>(context);
  if (!root) root = Navigator::of(context);
  if (!root) return;
  while (Navigator* outer = Navigator::of(root)) root = outer;
  root->pushNamedAndRemoveUntil(QStringLiteral("/logout"), [](const RouteSettings&) { return false; });
}

QDialog* unsentSignOutDialog(QWidget* parent, const QString& warning) {
  auto* dialog = new QDialog(parent);
  // Not deleted on close: showDialog resumes through a queued call that the deletion would drop.
  dialog->setObjectName(QStringLiteral("UnsentSignOutDialog"));
  dialog->setWindowTitle(QStringLiteral("Sign out"));
  dialog->setMinimumWidth(420);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  auto* heading = new QLabel(QStringLiteral("Not sent yet"), dialog);
  heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  column->addWidget(heading);
  auto* body = new QLabel(warning, dialog);
  body->setObjectName(QStringLiteral("text"));
  body->setWordWrap(true);
  column->addWidget(body);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* stay = new QPushButton(QStringLiteral("Stay signed in"), dialog);
  stay->setObjectName(QStringLiteral("staySignedIn"));
  stay->setMinimumHeight(44);
  // Enter stays signed in unless the other button has the focus, so a stray key press does not end
  // the session.
  stay->setDefault(true);
  auto* leave = new QPushButton(QStringLiteral("Sign out"), dialog);
  leave->setObjectName(QStringLiteral("signOutAnyway"));
  leave->setProperty("flat", true);
  leave->setMinimumHeight(44);
  row->addWidget(leave);
  row->addWidget(stay);
  column->addLayout(row);
  QObject::connect(stay, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(leave, &QPushButton::clicked, dialog, &QDialog::accept);
  return dialog;
}

namespace {

// "Stay signed in" or "Sign out": true for sign out.
QCoro::Task<bool> askAboutUnsent(QWidget* parent, QString warning) {
  // The dialog is a child of `parent` and can be destroyed with it during the wait; the QPointer
  // then reads null and the deleteLater below is skipped.
  QPointer<QDialog> dialog = unsentSignOutDialog(parent, warning);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  if (dialog) dialog->deleteLater();
  // Any result other than Accepted, such as closing with Escape, counts as staying signed in.
  co_return result == QDialog::Accepted;
}

QCoro::Task<void> askThenLogOutTask(QPointer<QWidget> context, QPointer<QWidget> askOver,
                                    std::function<void()> beforeLeaving) {
  SessionCleanup::Unsent unsent;
  try {
    QCoro::Task<SessionCleanup::Unsent> counting = SessionCleanup::unsent(DbHelper::instance().database());
    unsent = co_await std::move(counting);
  } catch (const std::exception& e) {
    // A failed count does not block the sign-out: it is logged, and `unsent` keeps its initial
    // value.
    dd(QStringLiteral("Sign-out: unsent rows not counted: ") + QString::fromUtf8(e.what()));
  }
  if (!context) co_return;
  if (unsent.total() > 0) {
    // `askOver` is null when none was given, and also when that dialog was destroyed during the
    // count.
    QWidget* over = askOver ? askOver.data() : context->window();
    QCoro::Task<bool> asking = askAboutUnsent(over, unsent.warning());
    const bool leave = co_await std::move(asking);
    if (!leave || !context) co_return;
  }
  if (beforeLeaving) beforeLeaving();
  // Tested once more because `beforeLeaving` is the caller's code and may have destroyed the
  // widget.
  if (context) logOutToLogin(context);
}

}  // namespace

void askThenLogOut(QWidget* context, QWidget* askOver, std::function<void()> beforeLeaving) {
  StateHolder::launch(askThenLogOutTask(QPointer<QWidget>(context), QPointer<QWidget>(askOver), std::move(beforeLeaving)));
}
