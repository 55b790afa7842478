#pragma once
#include <QDateTime>
#include <QString>

// Reader of the fixed date format of HTTP headers ("Sun, 06 Nov 1994 08:49:37 GMT").
namespace HttpDate {
// The UTC date-time, always read as UTC. Throws FormatException ("Bad HTTP date: " and the text,
// or a number-format failure).
QDateTime parse(const QString& text);
}  // namespace HttpDate
