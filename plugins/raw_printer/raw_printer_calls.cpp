/*
 * Answers the raw-printing calls from the CUPS queues. No printer stays open between calls:
 * openPrinter only checks the queue's state, and printBytes submits a complete job by queue name.
 * Failures leave as CallError.
 */
#include "raw_printer_calls.h"

#include <QCborArray>
#include <QCborMap>
#include <cups/cups.h>

#include "cups_client.h"

namespace qm::raw_printer {

QCborValue call(const QString& method, const QCborValue& args) {
  const QCborMap map = args.toMap();
  if (method == QStringLiteral("listPrinters")) {
    QCborArray out;
    for (const cups::Destination& d : cups::destinations()) {
      if (!d.available) continue;
      out.append(QCborMap{{QStringLiteral("name"), d.name}, {QStringLiteral("model"), d.model}});
    }
    return out;
  }
  if (method == QStringLiteral("openPrinter")) {
    const auto d = cups::destination(map.value(QStringLiteral("name")).toString());
    // A queue may be running and still refuse new jobs, so both flags must be set.
    return (d && d->available && d->accepting) ? 1 : 0;
  }
  if (method == QStringLiteral("printBytes")) {
    const QString name = map.value(QStringLiteral("name")).toString();
    const QByteArray bytes = map.value(QStringLiteral("bytes")).toByteArray();
    // The default title stands in when the argument is absent or is not a text.
    const QString title = map.value(QStringLiteral("title")).toString(QStringLiteral("Receipt"));
    if (name.isEmpty()) throw CallError{QStringLiteral("bad_args"), QStringLiteral("No printer name.")};
    QString error;
    // Raw: the scheduler passes the bytes to the device untouched.
    if (!cups::submit(name, title, bytes, CUPS_FORMAT_RAW, {}, &error)) {
      // A refused job reaches the caller as an error that carries the spooler's text.
      throw CallError{QStringLiteral("print_failed"), error};
    }
    return 1;
  }
  throw CallError{QStringLiteral("not_implemented"), method + QStringLiteral(" is not implemented.")};
}

}  // namespace qm::raw_printer
