#pragma once
#include <QString>

namespace Csv {
// One cell of an exported CSV: put in double quotes (each one doubled) when it holds a comma, a
// double quote, a line feed or a carriage return. Text a spreadsheet would run as a formula (=, +, - or @ first, also
// behind leading tabs, and at the start of any line of it) gets a leading apostrophe.
QString cell(const QString& text);
}  // namespace Csv
