#pragma once
#include <QString>
#include <exception>
#include <string>

// A failure that carries a message for the screen.
class CustomException : public std::exception {
 public:
  explicit CustomException(QString message = QStringLiteral("Unexpected error occured"));
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

  // Raises a CustomException with `message` (or the general text).
  [[noreturn]] static void generalException(const QString& message = QString());

 private:
  QString message_;
  std::string what_;
};

// The message of a CustomException, else what() of the failure.
QString messageOf(const std::exception& e);
