#pragma once
// The raw-printing channel's calls, answered from the system's printer queues.
#include <QCborValue>
#include <QString>

namespace qm::raw_printer {

struct CallError {
  QString code;
  QString message;
};

// "listPrinters" -> [{name, model}] of the queues that are available;
// "openPrinter" {name} -> 1 when the queue exists and takes jobs, else 0;
// "printBytes" {name, bytes, title} -> 1 when the queue took the raw job, else 0.
// Unknown methods throw CallError "not_implemented".
QCborValue call(const QString& method, const QCborValue& args);

}  // namespace qm::raw_printer
