/*
 * Turns text and JSON values into numbers, answering nullopt for whatever does not qualify. Text
 * is trimmed, its spelling checked character by character, and then converted by Qt, whose own
 * flag catches values out of range.
 */
#include "core/outside_number.h"

#include <cmath>
#include <limits>
#include <string>

namespace outside_number {

namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QStringView withoutBlanks(QStringView text) {
  // For " 42 " this ends with from = 1 and to = 3; all blanks give an empty view. The result
  // points into the caller's text.
  qsizetype from = 0, to = text.size();
  while (from < to && text[from].isSpace()) ++from;
  while (to > from && text[to - 1].isSpace()) --to;
  return text.mid(from, to - from);
}

// [+-]? ( digits [.digits?] | .digits ) ( [eE] [+-]? digits )?
bool spellsDecimal(QStringView t) {
  qsizetype i = 0;
  const qsizetype n = t.size();
  if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
  qsizetype digits = 0;
  while (i < n && isDigit(t[i])) ++i, ++digits;
  if (i < n && t[i] == QLatin1Char('.')) {
    ++i;
    while (i < n && isDigit(t[i])) ++i, ++digits;
  }
  // "5." and ".5" pass with one digit each; "." and "nan" stop here with none.
  if (digits == 0) return false;
  if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
    ++i;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
    qsizetype exponent = 0;
    while (i < n && isDigit(t[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  // Leftover characters refuse the text: "0x10" stops at i = 1 of 4.
  return i == n;
}

}  // namespace

std::optional<double> finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> decimal(QStringView text) {
  const QStringView t = withoutBlanks(text);
  if (!spellsDecimal(t)) return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);  // "C" form; false on overflow
  if (!ok) return std::nullopt;
  return finite(v);
}

std::optional<qint64> integer(QStringView text) {
  const QStringView t = withoutBlanks(text);
  qsizetype i = 0;
  if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
  // Empty text or a lone sign has no digits to read.
  if (i == t.size()) return std::nullopt;
  for (qsizetype j = i; j < t.size(); ++j)
    if (!isDigit(t[j])) return std::nullopt;
  bool ok = false;
  const qint64 v = t.toLongLong(&ok);  // false past 64 bits
  if (!ok) return std::nullopt;
  return v;
}

std::optional<double> decimal(const nlohmann::ordered_json& value) {
  // Whole numbers beyond 2^53 may be rounded here, as a double cannot hold each of them.
  if (value.is_number()) return finite(value.get<double>());
  if (value.is_string()) return decimal(QString::fromStdString(value.get_ref<const std::string&>()));
  return std::nullopt;
}

}  // namespace outside_number
