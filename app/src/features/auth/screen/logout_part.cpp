#include "features/auth/screen/logout_part.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/navigator.h"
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
  if (started_) return;
  started_ = true;
  AppScope* scope = AppScope::instance();
  bloc_ = scope ? scope->read<AuthenticationBloc>() : nullptr;
  if (!bloc_) return;
  connect(bloc_, &StateHolder::stateChanged, this, &LogoutPart::onState);
  bloc_->add(LogoutPressed{});
}

void LogoutPart::onState() {
  if (!std::holds_alternative<NotAuthenticated>(bloc_->state())) return;
  if (Navigator* nav = Navigator::of(this))
    nav->pushNamedAndRemoveUntil(QStringLiteral("/"), [](const RouteSettings&) { return false; });
}

void logOutToLogin(QWidget* context) {
  Navigator* root = qobject_cast<Navigator*>(context);
  if (!root) root = Navigator::of(context);
  if (!root) return;
  while (Navigator* outer = Navigator::of(root)) root = outer;
  root->pushNamedAndRemoveUntil(QStringLiteral("/logout"), [](const RouteSettings&) { return false; });
}
