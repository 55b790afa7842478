#include "services/custom_exception.h"

CustomException::CustomException(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}

void CustomException::generalException(const QString& message) {
  throw message.isEmpty() ? CustomException() : CustomException(message);
}
