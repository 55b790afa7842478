/*
 * Reads an HTTP date by cutting it at spaces and commas and taking the pieces by position. The
 * weekday is not compared with the date, and whatever follows the time is ignored.
 */
#include "services/http_date.h"

#include <QRegularExpression>

#include "services/format_exception.h"

namespace {

qint64 parseInteger(const QString& text) {
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  bool ok = false;
  const qint64 v = integer.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
  if (!ok) throw FormatException(QStringLiteral("Invalid number: ") + text);
  return v;
}

// The match is case-sensitive: "Nov" gives 11, "nov" gives 0 and so ends in the exception.
int monthOf(const QString& abbreviation) {
  static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return int(months.indexOf(abbreviation)) + 1;  // 0 when unknown
}

}  // namespace

QDateTime HttpDate::parse(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
  const QStringList parts = text.trimmed().split(separators);
  // Weekday, day, month, year and time are the five pieces needed; a zone such as GMT is a sixth.
  if (parts.size() > 4) {
    const qint64 day = parseInteger(parts[1]);
    const int month = monthOf(parts[2]);
    const qint64 year = parseInteger(parts[3]);
    const QStringList time = parts[4].split(QLatin1Char(':'));
    if (month > 0 && time.size() == 3) {
      const qint64 h = parseInteger(time[0]);
      const qint64 m = parseInteger(time[1]);
      const qint64 s = parseInteger(time[2]);
      constexpr qint64 kLimit = 100'000'000;  // far beyond any real date; keeps the sums exact
      if (std::abs(day) > kLimit || std::abs(year) > kLimit || std::abs(h) > kLimit || std::abs(m) > kLimit ||
          std::abs(s) > kLimit)
        throw FormatException(QStringLiteral("Bad HTTP date: ") + text);
      // Values beyond their range carry into the next unit, as a calendar constructor does.
      const QDate first(int(year), month, 1);
      // Counting from the first of the month does the carrying: 31 Feb 1994 is 1 Feb plus 30 days,
      // 3 March, and hour 24 is midnight of the next day.
      const QDateTime dt = QDateTime(first.addDays(day - 1), QTime(0, 0), Qt::UTC).addSecs(h * 3600 + m * 60 + s);
      // QDate has no year 0, so that year fails here.
      if (!first.isValid() || !dt.isValid()) throw FormatException(QStringLiteral("Bad HTTP date: ") + text);
      return dt;
    }
  }
  throw FormatException(QStringLiteral("Bad HTTP date: ") + text);
}
