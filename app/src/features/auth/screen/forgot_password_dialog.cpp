/*
 * Lets the user ask for a password reset link and shows either an entry form or, after a success,
 * a sent notice with a resend button that counts down. The constructor builds the widgets of both
 * views once; sending_, success_, errorMessage_ and secondsLeft_ hold the state, and refresh()
 * derives from them what is visible and enabled, so code that changes one of them calls refresh()
 * afterwards. A press runs send(), which checks the address and launches sendNow(); that waits for
 * the answer, records it and starts the countdown on success. Once closed_ is set, late answers
 * and ticks change nothing.
 */
#include "features/auth/screen/forgot_password_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "core/bloc.h"
#include "core/clock.h"
#include "features/auth/repository/login_repository.h"
#include "style/app_theme.h"

namespace {
QLabel* smallGrey(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: #616161; font-size: 13px;"));
  return label;
}
}  // namespace

std::optional<QString> ForgotPasswordDialog::checkEmail(const QString& text) {
  if (text.trimmed().isEmpty()) return QStringLiteral("Please enter your email");
  static const QRegularExpression shape(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
  if (!shape.match(text.trimmed()).hasMatch()) return QStringLiteral("Please enter a valid email address");
  return std::nullopt;
}

ForgotPasswordDialog::ForgotPasswordDialog(const QString& email, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ForgotPasswordDialog"));
  setWindowTitle(QStringLiteral("Reset password"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(14);
  auto* title = new QLabel(QStringLiteral("Reset password"), this);
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
  layout->addWidget(title);

  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = content_ = new QWidget;
  // The fixed width gives the word-wrapped labels a definite height, which refresh() measures to
  // size the scroll area.
  content->setFixedWidth(420);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  intro_ = new QLabel(kIntro, content);
  intro_->setWordWrap(true);
  intro_->setStyleSheet(QStringLiteral("font-size: 15px;"));
  column->addWidget(intro_);
  email_ = new QLineEdit(email.trimmed(), content);
  email_->setObjectName(QStringLiteral("resetEmail"));
  email_->setPlaceholderText(QStringLiteral("Email address"));
  email_->setAccessibleName(QStringLiteral("Email address"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  email_->setMinimumHeight(50);
  email_->setStyleSheet(QStringLiteral("font-size: 16px; padding: 0 12px;"));
  column->addWidget(email_);
  fieldError_ = new QLabel(content);
  fieldError_->setObjectName(QStringLiteral("resetEmailError"));
  fieldError_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(AppTheme::error.name()));
  fieldError_->hide();
  column->addWidget(fieldError_);
  connect(email_, &QLineEdit::returnPressed, this, &ForgotPasswordDialog::send);

  sentBox_ = new QWidget(content);
  auto* sentColumn = new QVBoxLayout(sentBox_);
  sentColumn->setContentsMargins(0, 0, 0, 0);
  auto* sentRow = new QHBoxLayout;
  auto* icon = new QLabel(sentBox_);
  icon->setText(QStringLiteral("\u2709"));  // an opened letter
  icon->setStyleSheet(QStringLiteral("font-size: 30px; color: %1;").arg(AppTheme::primary.name()));
  sentRow->addWidget(icon, 0, Qt::AlignTop);
  sentMessage_ = new QLabel(sentBox_);
  sentMessage_->setObjectName(QStringLiteral("resetSent"));
  sentMessage_->setWordWrap(true);
  sentMessage_->setStyleSheet(QStringLiteral("font-size: 15px;"));
  sentRow->addWidget(sentMessage_, 1);
  sentColumn->addLayout(sentRow);
  sentColumn->addWidget(smallGrey(kExpiry, sentBox_));
  sentBox_->hide();
  column->addWidget(sentBox_);

  // Kept outside both the e-mail field and sentBox_, so a failure can be shown in either view, for
  // instance when a resend is refused after an earlier success.
  error_ = new QLabel(content);
  error_->setObjectName(QStringLiteral("resetError"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(AppTheme::error.name()));
  error_->hide();
  column->addWidget(error_);
  column->addWidget(smallGrey(kStaffNote, content));
  scroll->setWidget(content);
  scroll->setMinimumWidth(420 + 4);
  layout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  close_ = new QPushButton(QStringLiteral("Cancel"), this);
  close_->setObjectName(QStringLiteral("resetClose"));
  close_->setFlat(true);
  close_->setMinimumHeight(48);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(close_);
  send_ = new QPushButton(QStringLiteral("Send reset link"), this);
  send_->setObjectName(QStringLiteral("resetSend"));
  send_->setMinimumHeight(48);
  send_->setMinimumWidth(190);
  connect(send_, &QPushButton::clicked, this, &ForgotPasswordDialog::send);
  buttons->addWidget(send_);
  layout->addLayout(buttons);

  focusOnShow_ = email_->text().isEmpty();
  // Covers every way the dialog finishes. cooldown_ is still null here if no request has
  // succeeded, because startCooldown() creates it.
  connect(this, &QDialog::finished, this, [this] {
    closed_ = true;
    if (cooldown_) cooldown_->stop();
  });
  refresh();
}

ForgotPasswordDialog::~ForgotPasswordDialog() { closed_ = true; }

void ForgotPasswordDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (focusOnShow_) {
    email_->setFocus();
  } else {
    send_->setFocus();  // keeps the field from taking the focus at once
  }
}

QString ForgotPasswordDialog::errorText() const { return errorMessage_.value_or(QString()); }
QString ForgotPasswordDialog::successText() const { return success_.value_or(QString()); }

void ForgotPasswordDialog::send() {
  // refresh() disables the button while sending and during the cool-down; this guard holds the
  // same rule for direct calls to this public method.
  if (sending_ || secondsLeft_ > 0 || closed_) return;
  const std::optional<QString> problem = checkEmail(email_->text());
  fieldError_->setText(problem.value_or(QString()));
  fieldError_->setVisible(problem.has_value() && !success_);
  if (problem) {
    // In the sent state the field is hidden: say it where it shows.
    if (success_) {
      errorMessage_ = *problem;
      refresh();
    }
    return;
  }
  // Set before the coroutine is launched, so a second press cannot start another request. success_
  // is kept: during a resend the sent notice stays up while the button reads "Sending…".
  sending_ = true;
  errorMessage_.reset();
  refresh();
  StateHolder::launch(sendNow(email_->text()));
}

// The address is taken by value because the coroutine runs on after send() has returned.
QCoro::Task<void> ForgotPasswordDialog::sendNow(QString email) {
  QPointer<ForgotPasswordDialog> self(this);
  std::optional<QString> message;
  QString failure;
  try {
    LoginRepository repository;
    QCoro::Task<QString> request = repository.requestPasswordReset(email);
    message = co_await std::move(request);
  } catch (const std::exception& e) {
    failure = failureText(e);
  }
  // The dialog may have been deleted during the wait, so self is tested before any member is
  // touched. closed_ covers the dialog that is finished but not yet deleted.
  if (!self || self->closed_) co_return;
  if (message) {
    success_ = *message;
    startCooldown();
  } else {
    // failureText() puts "Exception: " before some messages; its 11 characters are cut out, so
    // "Exception: No connection" shows as "No connection". No countdown starts after a failure, so
    // the user can try again at once.
    const qsizetype at = failure.indexOf(QStringLiteral("Exception: "));
    if (at >= 0) failure.remove(at, 11);
    errorMessage_ = failure;
  }
  sending_ = false;
  refresh();
}

// Starts no timer: showSentForPreview(text, 42) leaves a disabled button reading "Send again
// (42s)".
void ForgotPasswordDialog::showSentForPreview(const QString& message, int secondsLeft) {
  success_ = message;
  secondsLeft_ = secondsLeft;
  refresh();
}

void ForgotPasswordDialog::startCooldown() {
  secondsLeft_ = kCooldownSeconds;
  if (cooldown_) cooldown_->stop();
  // The timer is made and connected once, then reused. Connecting again at each resend would take
  // off several seconds per tick.
  if (!cooldown_) {
    cooldown_ = new ClockTimer(this);
    connect(cooldown_, &ClockTimer::timeout, this, [this] {
      if (closed_) {
        cooldown_->stop();
        return;
      }
      // Counts 60, 59 and so on; the tick that reaches 0 stops the timer, and the refresh() after
      // it enables the button again.
      secondsLeft_ = qMax(0, secondsLeft_ - 1);
      if (secondsLeft_ == 0) cooldown_->stop();
      refresh();
    });
  }
  cooldown_->start(1000);
}

void ForgotPasswordDialog::refresh() {
  const bool sent = success_.has_value();
  intro_->setVisible(!sent);
  email_->setVisible(!sent);
  email_->setEnabled(!sending_);
  // Only hides the field's message; send() decides when to show it.
  if (sent) fieldError_->hide();
  sentBox_->setVisible(sent);
  sentMessage_->setText(success_.value_or(QString()));
  error_->setText(errorMessage_.value_or(QString()));
  error_->setVisible(errorMessage_.has_value());
  close_->setText(sent ? QStringLiteral("Done") : QStringLiteral("Cancel"));
  // Sending is tested first, so a resend shows its progress instead of the "Send again" text of
  // the sent view.
  if (sending_) {
    send_->setText(QStringLiteral("Sending\u2026"));
  } else if (!sent) {
    send_->setText(QStringLiteral("Send reset link"));
  } else if (secondsLeft_ > 0) {
    send_->setText(QStringLiteral("Send again (%1s)").arg(secondsLeft_));
  } else {
    send_->setText(QStringLiteral("Send again"));
  }
  send_->setEnabled(!sending_ && secondsLeft_ == 0);
  // As tall as the content, scrolling only when the window is short.
  content_->adjustSize();
  // The minimum height follows the content up to 420: content of 300 asks for 300, content of 500
  // asks for 420 and scrolls when the dialog gets no taller.
  scroll_->setMinimumHeight(qMin(content_->sizeHint().height(), 420));
}
