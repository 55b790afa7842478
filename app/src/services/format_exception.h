#pragma once
#include <QString>
#include <stdexcept>

// A text that does not have the expected format (a number, a date).
class FormatException : public std::runtime_error {
 public:
  explicit FormatException(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};
