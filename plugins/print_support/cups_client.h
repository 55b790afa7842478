#pragma once
// The system's print spooler (CUPS) for the printing plugins: queues, raw jobs and PDF jobs.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace qm::cups {

struct Destination {
  QString name;                     // the queue name
  QString info;                     // its description
  QString model;                    // "printer-make-and-model"
  std::optional<QString> location;  // "printer-location"
  bool isDefault = false;
  bool available = true;            // not stopped
  bool accepting = true;
};

// Uses this scheduler ("host:port" or a socket path) from now on, on every thread; empty goes back to
// the system's default.
void useServer(const QString& server);

// The scheduler's queues; nothing when it cannot be reached.
QList<Destination> destinations();
std::optional<Destination> destination(const QString& name);

// A job of `bytes` to the queue in `format` (CUPS_FORMAT_RAW, "application/pdf"), with options
// "name=value" pairs. True once the scheduler has taken the whole document.
bool submit(const QString& queue, const QString& title, const QByteArray& bytes, const char* format,
            const QList<QPair<QByteArray, QByteArray>>& options, QString* error);

}  // namespace qm::cups
