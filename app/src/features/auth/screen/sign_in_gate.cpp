/*
 * Swaps between the sign-in form and a signed-in page as the AuthenticationBloc changes state.
 * onState runs once from the constructor and then on each change: Authenticated builds a new
 * SignedInPage, and any other state shows the form. Replaced pages are hidden at once but deleted
 * later, and the QPointer members turn null when that happens. SignedInPage takes its texts from
 * the stored login user when it is built and does not follow the blocs, so new data needs a new
 * page.
 */
#include "features/auth/screen/sign_in_gate.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/auth/models/user_model.h"
#include "features/auth/screen/login_register_screen.h"
#include "features/auth/screen/logout_part.h"
#include "services/storage.h"
#include "style/app_theme.h"
#include "style/component.h"

namespace {
// Hiding takes the page out of view and out of the layout's space at once, while the object lives
// until control returns to the event loop. Null is accepted because either page may not exist yet.
void retire(QWidget* w) {
  if (!w) return;
  w->hide();
  w->deleteLater();
}
}  // namespace

SignInGate::SignInGate(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LandingScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (AppScope* scope = AppScope::instance()) auth_ = scope->read<AuthenticationBloc>();
  if (auth_) connect(auth_, &StateHolder::stateChanged, this, &SignInGate::onState);
  onState();
}

void SignInGate::onState() {
  // Without a bloc there is no session to show, so the sign-in form appears.
  if (auth_ && std::holds_alternative<Authenticated>(auth_->state())) {
    showSignedIn();
  } else {
    showSignIn();
  }
}

void SignInGate::showSignIn() {
  // States such as a failed or running sign-in also lead here; keeping the existing form preserves
  // what was typed into it.
  if (signIn_) return;
  retire(signedIn_);
  signIn_ = new LoginRegisterSrceen(LoginRepository(), this);
  layout()->addWidget(signIn_);
}

void SignInGate::showSignedIn() {
  if (AppScope* scope = AppScope::instance()) {
    // Each entry into the signed-in state asks both blocs to load again, so they do not keep the
    // data of an earlier account.
    if (auto* user = scope->read<UserBloc>()) user->add(RetrieveLoginUserEvent{Clock::instance().now()});
    if (auto* account = scope->read<AccountBloc>()) account->add(FetchAccountStarted{});
  }
  // Deleted later: this may run inside the sign-in form's own handler.
  retire(signIn_);
  // A repeated Authenticated state also replaces the page, which makes it read the stored user
  // again.
  retire(signedIn_);
  signedIn_ = new SignedInPage(this);
  layout()->addWidget(signedIn_);
}

std::optional<UserModel> SignedInPage::storedUser() {
  try {
    // A record that cannot be read counts as no user, and the page falls back to a plain "Signed
    // in".
    return Storage().getLoginUserSync<UserModel>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

SignedInPage::SignedInPage(QWidget* parent) : SignedInPage(storedUser(), parent) {}

SignedInPage::SignedInPage(std::optional<UserModel> user, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SignedInPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(16);
  layout->addStretch();
  who_ = new QLabel(this);
  who_->setObjectName(QStringLiteral("signedInAs"));
  who_->setAlignment(Qt::AlignCenter);
  who_->setWordWrap(true);
  who_->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 600;"));
  // The literal text "null" is treated as a missing name. A username of "Sam" gives "Signed in as
  // Sam", while "null", an empty name or no user gives "Signed in".
  const QString name = user && user->username != QLatin1String("null") ? user->username : QString();
  who_->setText(name.isEmpty() ? QStringLiteral("Signed in") : QStringLiteral("Signed in as ") + name);
  layout->addWidget(who_);
  detail_ = new QLabel(this);
  detail_->setObjectName(QStringLiteral("signedInDetail"));
  detail_->setAlignment(Qt::AlignCenter);
  detail_->setWordWrap(true);
  detail_->setStyleSheet(QStringLiteral("font-size: 18px; color: %1;").arg(AppTheme::outline.name()));
  // Holds up to two lines, the e-mail and the name of the user at the till; each is left out when
  // missing, and with neither the label is hidden so that it takes no space.
  QStringList lines;
  if (user && !user->useremail.isEmpty()) lines << user->useremail;
  if (user && user->loginUser) lines << QStringLiteral("At the till: ") + user->loginUser->username;
  detail_->setText(lines.join(QLatin1Char('\n')));
  detail_->setVisible(!lines.isEmpty());
  layout->addWidget(detail_);
  layout->addSpacing(12);

  auto* profile = new QPushButton(QStringLiteral("Profile"), this);
  profile->setObjectName(QStringLiteral("openProfile"));
  profile->setMinimumSize(200, 52);
  profile->setStyleSheet(QStringLiteral("font-size: 17px;"));
  connect(profile, &QPushButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) nav->pushNamed(QStringLiteral("/profile"));
  });
  layout->addWidget(profile, 0, Qt::AlignHCenter);
  auto* logout = new QPushButton(QStringLiteral("Log out"), this);
  logout->setObjectName(QStringLiteral("logOut"));
  logout->setMinimumSize(200, 52);
  // One arg() call fills both %1 places, so the text and the border get the same red.
  logout->setStyleSheet(QStringLiteral("QPushButton { font-size: 17px; background: white; color: %1; border: 2px solid %1; }")
                            .arg(Component::red.name()));
  connect(logout, &QPushButton::clicked, this, [this] { logOutToLogin(this); });
  layout->addWidget(logout, 0, Qt::AlignHCenter);
  layout->addStretch();
}

QString SignedInPage::signedInText() const { return who_->text(); }
