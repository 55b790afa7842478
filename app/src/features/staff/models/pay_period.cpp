/*
 * Converts a pay period between its text and its enum value; " Semi_Monthly " reads as semimonthly
 * and is written back without the underscore.
 */
#include "features/staff/models/pay_period.h"

PayPeriodType payPeriodTypeFrom(const std::optional<QString>& text) {
  const QString key = text ? text->trimmed().toLower() : QString();
  if (key == QLatin1String("weekly")) return PayPeriodType::weekly;
  if (key == QLatin1String("semimonthly") || key == QLatin1String("semi_monthly")) return PayPeriodType::semimonthly;
  if (key == QLatin1String("monthly")) return PayPeriodType::monthly;
  return PayPeriodType::biweekly;
}

QString payPeriodTypeKey(PayPeriodType type) {
  switch (type) {
    case PayPeriodType::weekly:
      return QStringLiteral("weekly");
    case PayPeriodType::semimonthly:
      return QStringLiteral("semimonthly");
    case PayPeriodType::monthly:
      return QStringLiteral("monthly");
    case PayPeriodType::biweekly:
      break;
  }
  // Placed after the switch so that a value outside the enum also gives a text.
  return QStringLiteral("biweekly");
}
