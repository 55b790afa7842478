#pragma once
// The one reader of numbers that came from outside the program (server replies, frames, stored
// texts): a number is taken only when it is finite and in range. "NaN", "Infinity", "1e999" and
// hexadecimal forms are no numbers here, whatever the platform's own parser would make of them.
#include <QString>
#include <QStringView>
#include <nlohmann/json.hpp>
#include <optional>

namespace outside_number {

// A decimal number: blanks around it, an optional sign, digits with an optional point (or a
// point and digits), an optional exponent. None when the text is not one or its value is not a
// finite double.
std::optional<double> decimal(QStringView text);
inline std::optional<double> decimal(const QString& text) { return decimal(QStringView(text)); }
inline double decimalOr0(QStringView text) { return decimal(text).value_or(0); }
inline double decimalOr0(const QString& text) { return decimal(QStringView(text)).value_or(0); }

// A whole number: blanks around it, an optional sign and digits, within 64 bits.
std::optional<qint64> integer(QStringView text);
inline std::optional<qint64> integer(const QString& text) { return integer(QStringView(text)); }

// A JSON number that is finite, or a text that reads as a decimal number; none for anything else.
std::optional<double> decimal(const nlohmann::ordered_json& value);

// The value when it is finite.
std::optional<double> finite(double value);

}  // namespace outside_number
