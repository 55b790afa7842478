#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// Amount text: "#,##0.00" in en_US conventions, no currency sign; nothing shows as "0.00".
QString formatMoney(std::optional<double> value);
// Keeps digits, points and minus signs and reads the rest as a number; 0 when that fails.
double parseMoney(const QString& text);

// `x` written with exactly n decimals (0..20): the exact binary value rounded to nearest,
// ties away from zero.
QString toFixed(double x, int n);
// The number rounded to n decimals: written with n decimals and read back (2.675 -> 2.67, since
// the stored double lies below 2.675).
double toPrecision(double x, int n);
// The amount in whole cents, rounded to nearest; nothing for a value that is not finite or too
// large to be held exactly (beyond about 90 trillion).
std::optional<qint64> wholeCents(double x);
// Received covers due, compared in whole cents; an amount that cannot be held covers nothing.
bool coversInCents(double received, double due);
// Cut down to whole cents, after removing floating-point noise at 6 decimals.
double roundDownToCents(double x);

// Caption of the tax line.
namespace TaxLabel {
// The account's "tax_label", trimmed; "Tax" without an account or with an empty label.
QString of(const std::optional<nlohmann::ordered_json>& account);
QString of(const nlohmann::ordered_json* account);  // null: nobody signed in
// Of the signed-in account; "Tax" on any failure.
QString current();
}  // namespace TaxLabel

// Short code of a structured order number (12K3420250101AB07 -> AB07); other texts come back
// trimmed, nothing gives "".
QString orderShortCode(const std::optional<QString>& orderNumber);
