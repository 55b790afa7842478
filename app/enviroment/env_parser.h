#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

// Reader of key=value configuration files (the common ".env" syntax).
namespace EnvParser {
// Parses the lines into a new map; a key defined twice keeps its first value.
QHash<QString, QString> parse(const QStringList& lines);
}  // namespace EnvParser
