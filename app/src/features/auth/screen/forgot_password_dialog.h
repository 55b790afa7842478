#pragma once
#include <QDialog>
#include <QPointer>
#include <QCoroTask>

class ClockTimer;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Asks the server to e-mail a link for a new password; after a success the send button rests for
// 60 seconds. Closing the dialog stops the cool-down and ignores an answer still on its way.
class ForgotPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ForgotPasswordDialog(const QString& email, QWidget* parent = nullptr);
  ~ForgotPasswordDialog() override;

  static constexpr int kCooldownSeconds = 60;
  static inline const QString kIntro =
      QStringLiteral("Enter the email you sign in with. We'll email you a link to set a new password.");
  static inline const QString kExpiry = QStringLiteral(
      "The link expires in 60 minutes. One email may manage several restaurants; the new password applies to all "
      "of them.");
  static inline const QString kStaffNote =
      QStringLiteral("Staff members: ask your manager to reset your password or passcode.");

  // The e-mail check: its message, or none when it passes.
  static std::optional<QString> checkEmail(const QString& text);

  QLineEdit* emailField() const { return email_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* closeButton() const { return close_; }
  QString errorText() const;
  QString successText() const;
  int secondsLeft() const { return secondsLeft_; }
  bool isSending() const { return sending_; }
  // The send button's and the field's action.
  void send();
  // The sent state with `secondsLeft` of the cool-down, without a request (screenshots).
  void showSentForPreview(const QString& message, int secondsLeft);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> sendNow(QString email);
  void startCooldown();
  void refresh();

  QLineEdit* email_;
  class QScrollArea* scroll_;
  QWidget* content_;
  QLabel* intro_;
  QLabel* fieldError_;
  QWidget* sentBox_;
  QLabel* sentMessage_;
  QLabel* error_;
  QPushButton* close_;
  QPushButton* send_;
  ClockTimer* cooldown_ = nullptr;
  bool sending_ = false;
  bool closed_ = false;
  std::optional<QString> errorMessage_;
  std::optional<QString> success_;
  int secondsLeft_ = 0;
  bool focusOnShow_ = false;
};
