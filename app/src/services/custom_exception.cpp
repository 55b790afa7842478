/*
 * Holds a failure's message both as Qt text and as UTF-8 bytes, so that what() can return a
 * pointer valid while the exception lives.
 */
#include "services/custom_exception.h"

CustomException::CustomException(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}

void CustomException::generalException(const QString& message) {
  throw message.isEmpty() ? CustomException() : CustomException(message);
}

QString messageOf(const std::exception& e) {
  if (const auto* custom = dynamic_cast<const CustomException*>(&e)) return custom->message();
  return QString::fromUtf8(e.what());
}
