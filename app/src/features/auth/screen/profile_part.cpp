/*
 * Shows the account held by AccountBloc, with a placeholder until it has been fetched. The
 * constructor builds the labels and draws the current state, the first show event asks the bloc to
 * fetch, and each later state change redraws through onState. Both branches of onState reuse the
 * same labels, so each has to undo the sizes, style and visibility that the other one set.
 */
#include "features/auth/screen/profile_part.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/navigator.h"
#include "features/auth/bloc/account_bloc.h"
#include "style/app_theme.h"
#include "style/component.h"
#include "utils/local_photo_path.h"

namespace {
// In pixels; serves both as the label's width and as the limit for shortening the name, which have
// to agree.
constexpr int kNameWidth = 160;
}

ProfilePart::ProfilePart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProfilePart"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(16, 12, 16, 16);
  // A way back for a touch screen without a back key.
  auto* back = new QPushButton(QStringLiteral("\u2190  Back"), this);
  back->setObjectName(QStringLiteral("profileBack"));
  back->setFlat(true);
  back->setMinimumHeight(48);
  back->setStyleSheet(QStringLiteral("font-size: 16px; color: %1;").arg(Component::appColor.name()));
  connect(back, &QPushButton::clicked, this, [this] {
    // Does nothing when this is the only page, since popping it would leave the navigator empty.
    if (Navigator* nav = Navigator::of(this); nav && nav->canPop()) nav->pop();
  });
  page->addWidget(back, 0, Qt::AlignLeft);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("profileLogo"));
  logo_->setAlignment(Qt::AlignCenter);
  row->addWidget(logo_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("profileName"));
  name_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  texts->addWidget(name_);
  tagline_ = new QLabel(kTagline, this);
  tagline_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(Component::darkGray.name()));
  texts->addWidget(tagline_);
  row->addLayout(texts);
  row->addStretch();
  page->addLayout(row);
  page->addStretch();

  if (AppScope* scope = AppScope::instance()) bloc_ = scope->read<AccountBloc>();
  if (bloc_) connect(bloc_, &StateHolder::stateChanged, this, &ProfilePart::onState);
  // The signal only reports later changes, so the present state is drawn here; without a bloc this
  // gives the placeholder.
  onState();
}

void ProfilePart::showEvent(QShowEvent*) {
  // Fetches on the first show only, not each time the page is shown again.
  if (started_ || !bloc_) return;
  started_ = true;
  bloc_->add(FetchAccountStarted{});
}

QString ProfilePart::nameText() const { return name_->text(); }

void ProfilePart::onState() {
  const bool fetched = bloc_ && std::holds_alternative<FetchedAccount>(bloc_->state());
  if (!fetched) {
    logo_->setFixedSize(45, 45);
    logo_->setPixmap(QPixmap());
    logo_->setText(QStringLiteral("Logo"));
    logo_->setStyleSheet(QStringLiteral("background: %1; color: white; font-size: 13px;").arg(Component::appColor.name()));
    // setFixedWidth sets both minimum and maximum. This lifts the maximum left by a fetched name,
    // and the next line must follow to release the minimum as well.
    name_->setFixedWidth(QWIDGETSIZE_MAX);
    name_->setMinimumWidth(0);
    name_->setText(kPlaceholderName);
    tagline_->hide();
    return;
  }
  tagline_->show();
  logo_->setStyleSheet(QString());
  logo_->setFixedSize(70, 70);
  const auto& account = bloc_->account();
  const QPixmap picture = account ? QPixmap(LocalPhotoPath::resolve(account->logo)) : QPixmap();
  // A missing account and a picture that cannot be loaded both fall back to the word "Logo".
  if (!account || picture.isNull()) {
    logo_->setPixmap(QPixmap());
    logo_->setText(QStringLiteral("Logo"));
  } else {
    // Fits the picture inside the 70 by 70 box without distorting it: one of 140 by 70 becomes 70
    // by 35, centred by the label's alignment. Setting a pixmap also replaces the "Logo" text.
    logo_->setPixmap(picture.scaled(70, 70, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  // One line, cut with an ellipsis at the end when too long.
  const QString name = account ? account->username : QString();
  name_->setFixedWidth(kNameWidth);
  // Applies the style sheet's 18px bold font now; before the first show the label could still
  // report its default font, and the name would be cut at the wrong place.
  name_->ensurePolished();
  name_->setText(QFontMetrics(name_->font()).elidedText(name, Qt::ElideRight, kNameWidth));
  // Keeps the full name within reach when the label shows a shortened one.
  name_->setToolTip(name);
}
