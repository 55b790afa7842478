#pragma once
#include <QString>
#include <optional>

// How often a staff member is paid.
enum class PayPeriodType { weekly, biweekly, semimonthly, monthly };

// Trimmed, any case: "weekly", "semimonthly"/"semi_monthly", "monthly"; anything else is biweekly.
PayPeriodType payPeriodTypeFrom(const std::optional<QString>& text);
// The text the employees endpoint takes: "weekly", "biweekly", "semimonthly", "monthly".
QString payPeriodTypeKey(PayPeriodType type);
