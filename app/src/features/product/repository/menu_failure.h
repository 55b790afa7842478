#pragma once
#include <QString>
#include <exception>
#include <stdexcept>

#include "services/custom_exception.h"

// The text a menu failure shows: "Exception: " and the message for a CustomException, the text
// itself for anything else. A failure passed on "as its text" is a MenuFailure, whose text is
// exactly what it carries.
class MenuFailure : public std::runtime_error {
 public:
  explicit MenuFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

inline QString menuFailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CustomException& e) {
    return QStringLiteral("Exception: ") + e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

inline bool isOffline(const QString& failure) { return failure.contains(QLatin1String("No Internet connection")); }
