#pragma once
#include <QCoroTask>
#include <QString>
#include <stdexcept>

#include "features/auth/models/user_model.h"
#include "services/api_provider.h"

// The server wants the restaurant's TEV PIN (one e-mail may manage several restaurants).
class TevPinRequiredException : public std::runtime_error {
 public:
  explicit TevPinRequiredException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// A refused sign-in or reset request; what() is the text to show.
class LoginFailure : public std::runtime_error {
 public:
  explicit LoginFailure(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// The text of any failure as the screens show it (a CustomException as "Exception: <message>").
QString failureText(const std::exception& error);

// Sign-in and password reset requests.
class LoginRepository {
 public:
  explicit LoginRepository(ApiProvider api = ApiProvider()) : api_(std::move(api)) {}

  static inline const QString kPinPrompt = QStringLiteral("Enter the TEV PIN of the restaurant to sign in to.");
  static inline const QString kResetSent =
      QStringLiteral("If an account exists for that email, we have sent a link to reset the password.");
  static inline const QString kTooManyRequests =
      QStringLiteral("Too many requests. Please wait a few minutes and try again.");
  static inline const QString kResetFailed = QStringLiteral("Could not send the reset link. Please try again.");
  static inline const QString kRefusedWithoutMessage = QStringLiteral("Sign-in failed. Please try again.");

  // The account read from a good reply, its logo cached as a local file. Fails with
  // TevPinRequiredException when the server asks for the PIN, else with the text to show. `pin` is
  // sent only when not empty.
  QCoro::Task<UserModel> login(QString email, QString password, QString pin);
  // The message to show when the server took the request; fails with the text to show otherwise.
  QCoro::Task<QString> requestPasswordReset(QString email);

 private:
  ApiProvider api_;
};
