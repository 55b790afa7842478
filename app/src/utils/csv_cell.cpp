#include "utils/csv_cell.h"

QString Csv::cell(const QString& text) {
  QString cell = text;
  // A spreadsheet may start a formula at the cell's start, after leading tabs, or at the start of
  // any line of it.
  bool formula = false;
  bool lineStart = true;
  for (const QChar c : cell) {
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      lineStart = true;
    } else if (lineStart && c == QLatin1Char('\t')) {
      continue;
    } else {
      if (lineStart && QStringLiteral("=+-@").contains(c)) formula = true;
      lineStart = false;
    }
  }
  if (formula) cell.prepend(QLatin1Char('\''));
  // A bare CR ends a row for spreadsheets as LF does: either keeps the cell in quotes.
  if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n')) ||
      cell.contains(QLatin1Char('\r'))) {
    cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
  }
  return cell;
}
