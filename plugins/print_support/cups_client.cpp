/*
 * Talks to the print scheduler through libcups: destinations() turns its queues into Destination
 * values, and submit() sends one document as one job. useServer() only stores the address; the
 * other calls hand it to libcups on their own thread through applyServer(), so a change takes
 * effect at the next call. submit() creates the job, then starts, writes and finishes the
 * document, in that order.
 */
#include "cups_client.h"

#include <cups/cups.h>

#include <mutex>

namespace qm::cups {
namespace {
std::mutex g_mutex;
QByteArray g_server;  // empty: the default

// libcups keeps its server per thread; set it on the calling thread before each use.
void applyServer() {
  // The lock is held through cupsSetServer() so that useServer() on another thread cannot replace
  // the bytes meanwhile.
  std::lock_guard lock(g_mutex);
  cupsSetServer(g_server.isEmpty() ? nullptr : g_server.constData());
}

QString option(const cups_dest_t& d, const char* name) {
  const char* v = cupsGetOption(name, d.num_options, d.options);
  return v ? QString::fromUtf8(v) : QString();
}

Destination fromDest(const cups_dest_t& d) {
  Destination out;
  out.name = QString::fromUtf8(d.name);
  out.info = option(d, "printer-info");
  out.model = option(d, "printer-make-and-model");
  // Set only when the option exists, so a queue without a location differs from one whose location
  // is empty.
  if (cupsGetOption("printer-location", d.num_options, d.options)) out.location = option(d, "printer-location");
  out.isDefault = d.is_default != 0;
  // 5 is the IPP state of a stopped printer; a queue that reports no state counts as available.
  out.available = option(d, "printer-state") != QStringLiteral("5");
  const QString accepting = option(d, "printer-is-accepting-jobs");
  // A queue that does not report this counts as accepting.
  out.accepting = accepting.isEmpty() || accepting == QStringLiteral("true") || accepting == QStringLiteral("1");
  return out;
}
}  // namespace

void useServer(const QString& server) {
  std::lock_guard lock(g_mutex);
  g_server = server.toUtf8();
}

QList<Destination> destinations() {
  applyServer();
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  QList<Destination> out;
  for (int i = 0; i < n; ++i) {
    if (dests[i].instance) continue;  // instances share the queue
    out << fromDest(dests[i]);
  }
  cupsFreeDests(n, dests);
  return out;
}

std::optional<Destination> destination(const QString& name) {
  for (const Destination& d : destinations()) {
    if (d.name == name) return d;
  }
  return std::nullopt;
}

bool submit(const QString& queue, const QString& title, const QByteArray& bytes, const char* format,
            const QList<QPair<QByteArray, QByteArray>>& options, QString* error) {
  applyServer();
  auto fail = [error](const QString& what) {
    if (error) *error = what + QStringLiteral(": ") + QString::fromUtf8(cupsLastErrorString());
    return false;
  };
  const QByteArray name = queue.toUtf8();
  int numOptions = 0;
  cups_option_t* cupsOptions = nullptr;
  for (const auto& [key, value] : options) numOptions = cupsAddOption(key.constData(), value.constData(), numOptions, &cupsOptions);
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.toUtf8().constData(), numOptions, cupsOptions);
  cupsFreeOptions(numOptions, cupsOptions);
  if (job <= 0) return fail(QStringLiteral("job not created"));
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.toUtf8().constData(), format, 1) != HTTP_STATUS_CONTINUE) {
    // The job already exists in the queue, so it is cancelled rather than left there without its
    // document.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return fail(QStringLiteral("document not started"));
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE) {
    // Ends the open request first, since the cancel goes over the same default connection.
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return fail(QStringLiteral("document not written"));
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) != IPP_STATUS_OK) return fail(QStringLiteral("document not taken"));
  return true;
}

}  // namespace qm::cups
