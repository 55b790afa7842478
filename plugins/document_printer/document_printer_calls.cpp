/*
 * Carries out the printing channel's two methods through CUPS. listPrinters turns each destination
 * into a map, and printPdf checks its arguments, derives the paper size from the document and
 * submits the job. Failures leave as a thrown CallError, so a normal return means success.
 */
#include "document_printer_calls.h"

#include <QCborArray>
#include <QCborMap>
#include <QRegularExpression>

#include "cups_client.h"

namespace qm::document_printer {

double firstPageHeightPt(const QByteArray& pdf) {
  static const QRegularExpression box(
      QStringLiteral("/MediaBox\\s*\\[\\s*([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s*\\]"));
  // Latin-1 maps each byte to one character, so the binary parts of a PDF do not upset the search.
  // The first MediaBox found is used: [0 10 200 510] gives 510 - 10 = 500. Without a match the
  // result is 0, and printPdf falls back to a fixed height.
  const auto m = box.match(QString::fromLatin1(pdf));
  if (!m.hasMatch()) return 0;
  return m.captured(4).toDouble() - m.captured(2).toDouble();
}

QCborValue call(const QString& method, const QCborValue& args) {
  const QCborMap map = args.toMap();
  if (method == QStringLiteral("listPrinters")) {
    QCborArray out;
    for (const cups::Destination& d : cups::destinations()) {
      QCborMap entry{{QStringLiteral("url"), d.name},
                     {QStringLiteral("name"), d.name},
                     {QStringLiteral("model"), d.model},
                     {QStringLiteral("comment"), d.info},
                     {QStringLiteral("default"), d.isDefault},
                     {QStringLiteral("available"), d.available}};
      // The key is present, as null, even for a printer without a location.
      entry.insert(QStringLiteral("location"), d.location ? QCborValue(*d.location) : QCborValue(QCborValue::Null));
      out.append(entry);
    }
    return out;
  }
  if (method == QStringLiteral("printPdf")) {
    const QString printer = map.value(QStringLiteral("printer")).toString();
    const QByteArray pdf = map.value(QStringLiteral("document")).toByteArray();
    // The defaults, in points, apply when an argument is missing or is not a number.
    const double widthPt = map.value(QStringLiteral("widthPt")).toDouble(226.77);
    const double marginPt = map.value(QStringLiteral("marginPt")).toDouble(14.17);
    if (printer.isEmpty() || pdf.isEmpty()) throw CallError{QStringLiteral("bad_args"), QStringLiteral("No printer or document.")};
    if (!cups::destination(printer)) throw CallError{QStringLiteral("no_printer"), QStringLiteral("No printer ") + printer};
    QList<QPair<QByteArray, QByteArray>> options;
    const double heightPt = firstPageHeightPt(pdf);
    // A roll: the page is as long as the document's page.
    const QByteArray height = heightPt > 0 ? QByteArray::number(heightPt, 'f', 2) : QByteArray("841.89");
    // A width of 226.77 and a page height of 600 give "Custom.226.77x600.00".
    options << qMakePair(QByteArray("media"), QByteArray("Custom.") + QByteArray::number(widthPt, 'f', 2) + "x" + height);
    // Margins are sent as whole points, so 14.17 becomes 14.
    const QByteArray margin = QByteArray::number(qRound(marginPt));
    for (const char* side : {"page-left", "page-right", "page-top", "page-bottom"}) options << qMakePair(QByteArray(side), margin);
    QString error;
    if (!cups::submit(printer, QStringLiteral("Receipt"), pdf, "application/pdf", options, &error)) {
      throw CallError{QStringLiteral("print_failed"), error};
    }
    return true;
  }
  throw CallError{QStringLiteral("not_implemented"), method + QStringLiteral(" is not implemented.")};
}

}  // namespace qm::document_printer
