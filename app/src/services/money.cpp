/*
 * Rounds, formats and parses amounts held as doubles, and picks the tax label and short order code
 * to show. formatMoney and toPrecision rest on toFixed, while payments are compared in whole
 * cents. Unreadable amounts become 0 and a missing label becomes "Tax", without an exception.
 */
#include "services/money.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <vector>

#include "features/auth/models/user_model.h"
#include "services/storage.h"

QString toFixed(double x, int n) {
  n = std::clamp(n, 0, 20);
  if (!std::isfinite(x)) return QString::number(x);
  // Every double has a finite decimal expansion; 1100 places hold all of it, so the
  // rounding below sees the exact value and ties are real ties.
  std::vector<char> buf(1500);
  // The largest double has 309 whole digits; with the point and 1100 decimals that is 1410
  // characters, which fits the buffer.
  const int len = std::snprintf(buf.data(), buf.size(), "%.1100f", std::fabs(x));
  std::string digits(buf.data(), size_t(len));
  const size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string frac = digits.substr(point + 1);
  std::string kept = whole + frac.substr(0, size_t(n));
  // The first dropped digit decides, and ties go away from zero: at two places 0.125 gives 0.13,
  // but 1.005, stored slightly below that, gives 1.00.
  if (frac[size_t(n)] >= '5') {
    int i = int(kept.size()) - 1;
    while (i >= 0 && kept[size_t(i)] == '9') kept[size_t(i--)] = '0';
    // Here every kept digit was a 9: 9.999 at two places goes from 999 to 000 and needs the new
    // leading 1 to become 10.00.
    if (i < 0) kept.insert(kept.begin(), '1');
    else ++kept[size_t(i)];
  }
  std::string out = kept.substr(0, kept.size() - size_t(n));
  if (n > 0) out += "." + kept.substr(kept.size() - size_t(n));
  if (std::signbit(x)) out.insert(out.begin(), '-');
  return QString::fromStdString(out);
}

double toPrecision(double x, int n) { return toFixed(x, n).toDouble(); }

std::optional<qint64> wholeCents(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const double cents = std::round(x * 100.0);
  // past 2^53 a double no longer holds every whole cent, and the conversion could wrap
  if (std::fabs(cents) > 9007199254740992.0) return std::nullopt;
  return static_cast<qint64>(cents);
}

// Cents hide binary noise: 0.3 covers 0.1 + 0.2, though that sum is slightly larger as a double.
// An amount without a cent value covers nothing and is never covered.
bool coversInCents(double received, double due) {
  const std::optional<qint64> r = wholeCents(received);
  const std::optional<qint64> d = wholeCents(due);
  return r && d && *r >= *d;
}

// Rounding to six places comes before the floor because 0.29 * 100 is 28.999999999999996, which
// would otherwise lose a cent.
double roundDownToCents(double x) { return std::floor(toPrecision(x * 100, 6)) / 100; }

QString formatMoney(std::optional<double> value) {
  QString text = toFixed(value.value_or(0.0), 2);
  // The sign is set aside so that grouping counts digits only; -123456 would otherwise become
  // -,123,456.00.
  const bool negative = text.startsWith(QLatin1Char('-'));
  if (negative) text.remove(0, 1);
  const qsizetype point = text.indexOf(QLatin1Char('.'));
  QString whole = text.left(point);
  for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
  return (negative ? QStringLiteral("-") : QString()) + whole + text.mid(point);
}

double parseMoney(const QString& text) {
  static const QRegularExpression other(QStringLiteral("[^0-9.\\-]"));
  static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
  QString kept = text;
  // Currency signs, spaces and commas go, so "$1,234.50" reads 1234.5. A dash inside, as in
  // "12-5", stays and fails the pattern, giving 0.
  kept.remove(other);
  if (!number.match(kept).hasMatch()) return 0;
  bool ok = false;
  const double v = kept.toDouble(&ok);
  return ok ? v : 0;
}

QString TaxLabel::of(const std::optional<nlohmann::ordered_json>& account) {
  return of(account ? &*account : nullptr);
}

QString TaxLabel::of(const nlohmann::ordered_json* account) {
  const QString fallback = QStringLiteral("Tax");
  if (!account || !account->is_object()) return fallback;
  const auto it = account->find("tax_label");
  if (it == account->end() || !it->is_string()) return fallback;
  const QString label = QString::fromStdString(it->get<std::string>()).trimmed();
  return label.isEmpty() ? fallback : label;
}

QString TaxLabel::current() {
  try {
    const auto user = Storage().loginUserModel<UserModel>();
    const QString label = user ? user->taxLabel.trimmed() : QString();
    return label.isEmpty() ? QStringLiteral("Tax") : label;
  } catch (...) {
    return QStringLiteral("Tax");
  }
}

QString orderShortCode(const std::optional<QString>& orderNumber) {
  if (!orderNumber) return QString();
  // Only the letters and two digits at the end are captured: "1K212345678AB07" gives "AB07". A
  // number of another form is returned whole, trimmed.
  static const QRegularExpression structured(QStringLiteral("^[0-9]+[KPC][0-9]+[0-9]{8}([A-Z]+[0-9]{2})$"));
  const QString trimmed = orderNumber->trimmed();
  const auto m = structured.match(trimmed);
  return m.hasMatch() ? m.captured(1) : trimmed;
}
