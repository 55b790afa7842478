/*
 * Turns the lines of a configuration file into a map of keys to values, from top to bottom. A line
 * loses its comment, is split at its first '=' and has its value unquoted; a value that was not
 * single-quoted then goes through substitute with the map built so far. Line order therefore
 * matters: a reference sees only keys defined above it.
 */
#include "enviroment/env_parser.h"

#include <QRegularExpression>

namespace {

// Index of the next `quote` after `from` that does not follow a backslash, or -1.
qsizetype closingQuote(const QString& text, QChar quote, qsizetype from) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (text[i] == quote && text[i - 1] != QLatin1Char('\\')) return i;
  }
  return -1;
}

// $NAME and ${NAME} take the value of a key defined earlier; \$NAME stays as written.
QString substitute(const QString& value, const QHash<QString, QString>& defined) {
  // Group 1 is the optional backslash, group 2 a braced name, group 3 a bare one. With A=x, the
  // value $A/\$A becomes x/$A.
  static const QRegularExpression ref(QStringLiteral(R"((\\?)\$(?:\{([A-Za-z_][A-Za-z0-9_]*)\}|([A-Za-z_][A-Za-z0-9_]*)))"));
  QString out;
  qsizetype last = 0;
  auto it = ref.globalMatch(value);
  while (it.hasNext()) {
    const auto m = it.next();
    out += value.mid(last, m.capturedStart() - last);
    if (!m.captured(1).isEmpty()) {
      out += m.captured(0);  // escaped: kept as written, its backslash goes below
    } else {
      const QString name = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
      // A name not defined above gives an empty string.
      out += defined.value(name);
    }
    last = m.capturedEnd();
  }
  out += value.mid(last);
  out.replace(QStringLiteral("\\$"), QStringLiteral("$"));
  return out;
}

}  // namespace

QHash<QString, QString> EnvParser::parse(const QStringList& lines) {
  static const QRegularExpression comment(QStringLiteral(R"(#[^'"]*$)"));
  QHash<QString, QString> map;
  for (QString line : lines) {
    // Cuts only at a '#' with no quote mark after it, so K="a#b" stays whole here.
    line.remove(comment);
    line = line.trimmed();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (line.isEmpty() || eq < 0) continue;

    QString key = line.left(eq);
    if (key.startsWith(QStringLiteral("export "))) key = key.mid(7);
    key = key.trimmed();
    if (key.isEmpty()) continue;

    QString value = line.mid(eq + 1).trimmed();
    QChar quote;
    if (value.startsWith(QLatin1Char('\'')) || value.startsWith(QLatin1Char('"'))) {
      const qsizetype end = closingQuote(value, value[0], 1);
      // Without a closing quote the value keeps its opening one and is treated as unquoted.
      if (end > 0) {
        quote = value[0];
        value = value.mid(1, end - 1);
      }
    }
    if (quote.isNull()) {
      // Catches comments the pattern above leaves because they hold a quote: K=a # it's on gives
      // "a".
      const qsizetype hash = value.indexOf(QLatin1Char('#'));
      if (hash >= 0) value = value.left(hash);
      value = value.trimmed();
    }
    if (quote == QLatin1Char('\'')) {
      value.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    } else {
      if (quote == QLatin1Char('"')) {
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
      }
      value = substitute(value, map);
    }
    if (!map.contains(key)) map.insert(key, value);
  }
  return map;
}
