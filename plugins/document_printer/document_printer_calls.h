#pragma once
// The document-printing channel's calls, answered from the system's printers.
#include <QCborValue>
#include <QString>

namespace qm::document_printer {

struct CallError {
  QString code;
  QString message;
};

// "listPrinters" -> [{url, name, model, location, comment, default, available}];
// "printPdf" {printer, document, widthPt, marginPt} -> true when the printer took the PDF,
// printed on a roll of that width (the height follows the document's page) with those margins.
// Unknown methods throw CallError "not_implemented".
QCborValue call(const QString& method, const QCborValue& args);

// The height in points of the first page of a PDF (its MediaBox), when it can be read.
double firstPageHeightPt(const QByteArray& pdf);

}  // namespace qm::document_printer
