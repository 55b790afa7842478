#include "utils/csv_cell.h"

QString Csv::cell(const QString& text) {
  QString cell = text;
  qsizetype first = 0;
  while (first < cell.size() && (cell.at(first) == QLatin1Char('\t') || cell.at(first) == QLatin1Char('\r') ||
                                 cell.at(first) == QLatin1Char('\n'))) {
    ++first;
  }
  if (first < cell.size() && QStringLiteral("=+-@").contains(cell.at(first))) cell.prepend(QLatin1Char('\''));
  if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n'))) {
    cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
  }
  return cell;
}
