/*
 * Draws the sign-in page and runs its form: LoginRegisterSrceen arranges the background, logo and
 * card, and LoginFrom inside the card holds the fields, the server choice and the sign-in button.
 * submit() validates the input and hands it to the LoginBloc; the result comes back through
 * onState(), which reveals the PIN field, shows an error, or passes the account to the
 * AuthenticationBloc and loads the chosen server's configuration. chosenUrl_ holds the server
 * choice, and the marks on the segments are derived from it. A resize runs applyLayout(), which
 * fits the page and the form to the window.
 */
#include "features/auth/screen/login_register_screen.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/snack_bar.h"
#include "enviroment/enviroment.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/screen/forgot_password_dialog.h"
#include "services/app_log.h"
#include "services/storage.h"
#include "style/app_theme.h"
#include "style/component.h"

namespace {
constexpr int kFieldHeight = 54;
constexpr int kCardMaxWidth = 858;

QString fieldStyle() {
  return QStringLiteral(
             "QLineEdit { font-size: 17px; padding: 0 14px; border: 1px solid %1; border-radius: 8px; background: white; }"
             "QLineEdit:focus { border: 2px solid %2; }")
      .arg(AppTheme::outline.name(), AppTheme::primary.name());
}
}  // namespace

LoginFrom::LoginFrom(LoginRepository repository, QWidget* parent)
    : QWidget(parent), bloc_(new LoginBloc(std::move(repository), this)) {
  setObjectName(QStringLiteral("LoginFrom"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  email_ = addField(layout, QStringLiteral("email"), kEmailHint, &emailError_);
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  email_->setText(Enviroment::demoUser());
  password_ = addField(layout, QStringLiteral("password"), kPasswordHint, &passwordError_);
  password_->setEchoMode(QLineEdit::Password);
  password_->setText(Enviroment::demoPwd());

  // The box holds the PIN field together with its error label, so one show() reveals the whole
  // group. It stays hidden until the server asks for the PIN.
  pinBox_ = new QWidget(this);
  auto* pinLayout = new QVBoxLayout(pinBox_);
  pinLayout->setContentsMargins(0, 0, 0, 0);
  pinLayout->setSpacing(6);
  pin_ = addField(pinLayout, QStringLiteral("pin"), kPinHint, &pinError_);
  pin_->setInputMethodHints(Qt::ImhDigitsOnly);
  layout->addWidget(pinBox_);
  pinBox_->hide();

  auto* forgot = new QPushButton(QStringLiteral("Forget your password?"), this);
  forgot->setObjectName(QStringLiteral("forgotPassword"));
  forgot->setFlat(true);
  forgot->setCursor(Qt::PointingHandCursor);
  forgot->setMinimumHeight(44);
  forgot->setStyleSheet(QStringLiteral("QPushButton { font-size: 15px; padding: 0 4px; color: %1; }")
                            .arg(Component::appColor.name()));
  connect(forgot, &QPushButton::clicked, this, &LoginFrom::openReset);
  layout->addWidget(forgot, 0, Qt::AlignRight);

  // The server choice: one segment per server, none marked until one is chosen.
  auto* segments = new QWidget(this);
  segments->setObjectName(QStringLiteral("serverChoice"));
  auto* row = new QHBoxLayout(segments);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  servers_ = new QButtonGroup(this);
  servers_->setExclusive(false);  // none marked is a valid state; marking is done by hand
  const QList<Enviroment::Server> list = Enviroment::servers();
  for (int i = 0; i < list.size(); ++i) {
    const Enviroment::Server server = list[i];
    auto* segment = new QPushButton(server.label, segments);
    segment->setObjectName(QStringLiteral("server_") + server.label);
    segment->setCheckable(true);
    segment->setMinimumHeight(46);
    segment->setCursor(Qt::PointingHandCursor);
    // The property ties a segment to its server: clicks read it, and the marks are set by
    // comparing it with chosenUrl_.
    segment->setProperty("baseUrl", server.baseUrl);
    // Only the outer ends of the row are rounded. With three servers the first gets 23px on the
    // left, the middle one none and the last 23px on the right; a single server gets both. 23 is
    // half the minimum height of 46, which gives half-round ends.
    const QString left = i == 0 ? QStringLiteral("23px") : QStringLiteral("0");
    const QString right = i == list.size() - 1 ? QStringLiteral("23px") : QStringLiteral("0");
    segment->setStyleSheet(
        QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; font-size: 16px; "
                       "font-weight: 600; border-top-left-radius: %4; border-bottom-left-radius: %4; "
                       "border-top-right-radius: %5; border-bottom-right-radius: %5; padding: 0 24px; }"
                       "QPushButton:checked { background: %3; color: %1; }")
            .arg(AppTheme::onSurface.name(), AppTheme::outline.name(), AppTheme::secondaryContainer.name(), left,
                 right));
    servers_->addButton(segment, i);
    row->addWidget(segment, 1);
    connect(segment, &QPushButton::clicked, this, [this, segment] {
      // A tap on the marked segment keeps it marked.
      chooseServer(segment->property("baseUrl").toString());
    });
  }
  layout->addSpacing(8);
  layout->addWidget(segments);
  layout->addSpacing(14);

  signIn_ = new QPushButton(QStringLiteral("Sign in"), this);
  signIn_->setObjectName(QStringLiteral("signIn"));
  signIn_->setCursor(Qt::PointingHandCursor);
  signIn_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: 700; "
                                        "font-size: 18px; border-radius: 10px; }")
                             .arg(Component::red.name()));
  signIn_->setFixedHeight(60);
  connect(signIn_, &QPushButton::clicked, this, &LoginFrom::submit);
  // Return submits from the password and the PIN field, the last ones to be filled in; in the
  // e-mail field it does nothing.
  connect(password_, &QLineEdit::returnPressed, this, &LoginFrom::submit);
  connect(pin_, &QLineEdit::returnPressed, this, &LoginFrom::submit);
  layout->addWidget(signIn_);

  // The stored choice, when there is one.
  try {
    if (const std::optional<QString> stored = Storage().getStorageSync(StorageKeys::serverUrl)) chosenUrl_ = *stored;
  } catch (const std::exception&) {
    // No store to read: no server chosen yet.
  }
  // A stored address that matches no listed server leaves every segment unmarked. setChecked()
  // does not emit clicked, so restoring the marks does not run chooseServer() and store the choice
  // again.
  for (QAbstractButton* b : servers_->buttons()) b->setChecked(b->property("baseUrl").toString() == chosenUrl_);
  connect(bloc_, &StateHolder::stateChanged, this, &LoginFrom::onState);
}

// Adds the field and, right below it, a hidden label for its error, which is handed back through
// `error` for validate() to fill. Both start as children of the form, but adding them to a layout
// moves them to that layout's widget; this is how the PIN field ends up inside pinBox_ and hides
// with it.
QLineEdit* LoginFrom::addField(QVBoxLayout* layout, const QString& name, const QString& hint, QLabel** error) {
  auto* field = new QLineEdit(this);
  field->setObjectName(name);
  field->setPlaceholderText(hint);
  field->setMinimumHeight(kFieldHeight);
  field->setStyleSheet(fieldStyle());
  layout->addWidget(field);
  auto* message = new QLabel(this);
  message->setObjectName(name + QStringLiteral("Error"));
  message->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; padding-left: 14px;").arg(AppTheme::error.name()));
  message->hide();
  layout->addWidget(message);
  *error = message;
  return field;
}

void LoginFrom::setShortWindow(bool isShort) { signIn_->setFixedHeight(isShort ? 48 : 60); }

// Works in one direction: once the PIN has been asked for, the field stays and validate() requires
// it on each further attempt.
void LoginFrom::showPin() {
  if (pinShown_) return;
  pinShown_ = true;
  pinBox_->show();
}

bool LoginFrom::validate() {
  const auto check = [](QLabel* label, bool failed, const QString& message) {
    label->setText(message);
    label->setVisible(failed);
    return !failed;
  };
  bool ok = check(emailError_, email_->text().isEmpty(), QStringLiteral("Please input email"));
  // check() stands before && so that it runs even when an earlier field has failed. With e-mail
  // and password both empty, both messages appear at once; with ok in front, the second label
  // would keep its old state.
  ok = check(passwordError_, password_->text().isEmpty(), QStringLiteral("Please input password")) && ok;
  if (pinShown_)
    ok = check(pinError_, pin_->text().isEmpty(), QStringLiteral("Please input the restaurant's TEV PIN")) && ok;
  return ok;
}

void LoginFrom::submit() {
  if (!validate()) return;
  // While the PIN field has not been shown it is empty, and LoginRepository sends a PIN only when
  // it is not empty, so a first attempt goes out without one.
  bloc_->add(LoginPressed{email_->text(), password_->text(), pin_->text().trimmed()});
}

// The save is launched without waiting for it; the new choice takes effect in the form at once
// through chosenUrl_.
void LoginFrom::chooseServer(const QString& baseUrl) {
  StateHolder::launch(Storage().saveStorage(baseUrl, StorageKeys::serverUrl));
  chosenUrl_ = baseUrl;
  // The click has already toggled the tapped segment, and the group is not exclusive. Setting
  // every mark from chosenUrl_ clears the former choice and marks the tapped segment again if the
  // click had just unmarked it.
  for (QAbstractButton* b : servers_->buttons()) b->setChecked(b->property("baseUrl").toString() == chosenUrl_);
}

// A failure is only logged, so the sign-in goes on without the loaded configuration. The address
// is a copy and no member is used after the wait, which matters because the form is replaced after
// a successful sign-in and may be gone by then.
QCoro::Task<void> LoginFrom::loadServer(QString baseUrl) {
  try {
    QCoro::Task<void> loading = Enviroment::loadEnv(baseUrl);
    co_await std::move(loading);
  } catch (const std::exception& e) {
    dd(QStringLiteral("server configuration could not be loaded: ") + QString::fromUtf8(e.what()));
  }
}

// Handles the three outcomes of an attempt; other states pass without effect here. A request for
// the PIN keeps the typed e-mail and password, so the user only adds the PIN and submits again.
void LoginFrom::onState() {
  const LoginState& state = bloc_->state();
  if (const auto* pin = std::get_if<LoginPinRequired>(&state)) {
    showPin();
    errorSnackBar(this, pin->message);
  } else if (const auto* error = std::get_if<ErrorLogin>(&state)) {
    errorSnackBar(this, error->error);
  } else if (const auto* logged = std::get_if<Logged>(&state)) {
    if (AppScope* scope = AppScope::instance()) {
      // This event can make the landing screen replace the form while this handler is still
      // running. The landing screen hides the form and defers its deletion, so chosenUrl_ can
      // still be read below.
      if (auto* auth = scope->read<AuthenticationBloc>()) auth->add(AuthenticationStarted{logged->user.toText()});
    }
    StateHolder::launch(loadServer(chosenUrl_));
  }
}

// Carries over the address typed so far, which the dialog shows ready to send. Each opening makes
// a new dialog that deletes itself on closing, so no earlier result or countdown is carried along.
void LoginFrom::openReset() {
  auto* dialog = new ForgotPasswordDialog(email_->text(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

LoginRegisterSrceen::LoginRegisterSrceen(LoginRepository repository, QWidget* parent)
    : QWidget(parent),
      background_(QStringLiteral(":/assets/images/login_background.jpg")),
      logoPicture_(QStringLiteral(":/assets/images/login_register/logo.png")) {
  setObjectName(QStringLiteral("LoginRegisterSrceen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  // The scroll area, its viewport and the content all stay transparent; an opaque one would cover
  // the picture that paintEvent() draws on the screen itself.
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#signInContent { background: transparent; }"));
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("signInContent"));
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(16);
  // This stretch and the one after the card share the spare height, which keeps the logo and the
  // card in the middle of a tall window.
  column->addStretch();

  logo_ = new QLabel(content);
  logo_->setObjectName(QStringLiteral("logo"));
  logo_->setAccessibleName(QStringLiteral("QuillMart"));
  logo_->setAlignment(Qt::AlignCenter);
  column->addWidget(logo_, 0, Qt::AlignHCenter);

  card_ = new QFrame(content);
  card_->setObjectName(QStringLiteral("signInCard"));
  card_->setStyleSheet(QStringLiteral("QFrame#signInCard { background: white; border-radius: 18px; }"));
  card_->setMaximumWidth(kCardMaxWidth);
  card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* shadow = new QGraphicsDropShadowEffect(card_);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 70));
  card_->setGraphicsEffect(shadow);
  cardLayout_ = new QVBoxLayout(card_);
  cardLayout_->setSpacing(12);

  tabController_ = new QTabBar(card_);
  tabController_->setObjectName(QStringLiteral("tabController"));
  tabController_->addTab(QStringLiteral("LOG IN"));
  tabController_->setExpanding(true);
  tabController_->setDrawBase(false);
  tabController_->setStyleSheet(
      QStringLiteral("QTabBar::tab { font-size: 17px; font-weight: 700; color: %1; padding: 12px 24px; "
                     "border-bottom: 3px solid %1; background: transparent; }")
          .arg(Component::appColor.name()));
  cardLayout_->addWidget(tabController_);

  form_ = new LoginFrom(std::move(repository), card_);
  cardLayout_->addWidget(form_);
  // As wide as the space allows, up to its maximum, centred.
  auto* centre = new QHBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addStretch(1);
  // The weights 1, 1000 and 1 give the card nearly all the width until it reaches kCardMaxWidth;
  // the rest then goes to the sides. Of 1152 pixels the card takes 858, leaving 147 on each side.
  centre->addWidget(card_, 1000);
  centre->addStretch(1);
  column->addLayout(centre);
  column->addStretch();
  scroll_->setWidget(content);
  // Has to come last, since applyLayout() uses the logo, the card's layout, the form and the
  // widget set on scroll_.
  applyLayout();
}

// Either a low or a narrow window makes the page compact, but only a low one shortens the sign-in
// button. At 1024 x 560 both happen; at 800 x 1000 the margins and the logo shrink while the
// button stays 60 high.
void LoginRegisterSrceen::applyLayout() {
  compact_ = height() < 600 || width() < 900;
  const int logoHeight = compact_ ? 96 : 150;
  // Scales from the kept original each time, so repeated resizing does not blur the logo. Without
  // a picture the label still keeps its height.
  if (!logoPicture_.isNull())
    logo_->setPixmap(logoPicture_.scaledToHeight(logoHeight, Qt::SmoothTransformation));
  logo_->setFixedHeight(logoHeight);
  const int margin = compact_ ? 16 : 36;
  cardLayout_->setContentsMargins(margin, compact_ ? 8 : 16, margin, compact_ ? 16 : 32);
  if (auto* column = qobject_cast<QVBoxLayout*>(scroll_->widget()->layout())) {
    const int outer = compact_ ? 12 : 24;
    column->setContentsMargins(outer, outer, outer, outer);
    column->setSpacing(compact_ ? 10 : 20);
  }
  form_->setShortWindow(height() < 600);
}

void LoginRegisterSrceen::resizeEvent(QResizeEvent*) { applyLayout(); }

void LoginRegisterSrceen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppTheme::seed);
  if (background_.isNull()) return;
  // Scales the picture to cover the whole window in its own proportions and centres it, so the
  // overhang is cut off evenly. A 1600 x 800 picture in a 1000 x 1000 window becomes 2000 x 1000
  // and is drawn from x = -500. If no picture was loaded, the plain colour filled in above
  // remains.
  const QSize scaled = background_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(QRect((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()),
               background_);
}
