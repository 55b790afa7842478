/*
 * Wraps platform plugins for raw printer queues, system PDF printing and the iMin cash drawer,
 * each behind its own method channel. Requests go out as CBOR maps, and replies are read
 * leniently, with missing fields falling back to defaults. The two listing calls let channel
 * errors reach the caller, while opening a queue and sending a job turn them into a logged false.
 * A PDF job lists the printers first and asks for its document only when the target is among them.
 */
#include "features/find_printer/service/printer_platform.h"

#include <algorithm>

#include <QCborArray>
#include <QCborMap>

#include "services/app_log.h"

namespace {
// A missing key or a value that is not a string gives an empty string.
QString text(const QCborMap& m, const char* key) { return m.value(QLatin1String(key)).toString(); }
// Accepts either true or the number 1 as success; a null or text reply counts as a refusal.
bool answeredOne(const QCborValue& v) { return v.isTrue() || v.toInteger(0) == 1; }
}  // namespace

QCoro::Task<QList<PrinterQueue>> PrinterQueueClient::listQueues() const {
  const QCborValue reply = co_await channel_.invokeMethod(QStringLiteral("listPrinters"));
  QList<PrinterQueue> queues;
  // A reply that is not an array reads as an empty one, so the result is an empty list and not an
  // error.
  for (const QCborValue& v : reply.toArray()) {
    const QCborMap m = v.toMap();
    queues << PrinterQueue{text(m, "name"), text(m, "model")};
  }
  co_return queues;
}

QCoro::Task<bool> PrinterQueueClient::open(QString name) const {
  try {
    QCborMap args;
    args.insert(QStringLiteral("name"), name);
    const QCborValue reply = co_await channel_.invokeMethod(QStringLiteral("openPrinter"), args);
    co_return answeredOne(reply);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Printer queue ") + name + QStringLiteral(" does not open: ") + QString::fromUtf8(e.what()));
    co_return false;
  }
}

QCoro::Task<bool> PrinterQueueClient::send(QString name, QByteArray bytes, QString title) const {
  try {
    QCborMap args;
    args.insert(QStringLiteral("name"), name);
    args.insert(QStringLiteral("bytes"), bytes);
    args.insert(QStringLiteral("title"), title);
    const QCborValue reply = co_await channel_.invokeMethod(QStringLiteral("printBytes"), args);
    co_return answeredOne(reply);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Printer queue ") + name + QStringLiteral(" refused the job: ") + QString::fromUtf8(e.what()));
    co_return false;
  }
}

QCoro::Task<QList<PrinterEntry>> SystemPrintingClient::listPrinters() const {
  const QCborValue reply = co_await channel_.invokeMethod(QStringLiteral("listPrinters"));
  QList<PrinterEntry> printers;
  for (const QCborValue& v : reply.toArray()) {
    const QCborMap m = v.toMap();
    PrinterEntry e;
    e.url = text(m, "url");
    e.name = text(m, "name");
    e.model = text(m, "model");
    const QCborValue location = m.value(QStringLiteral("location"));
    // Left at its default unless the plugin sends a string, so an absent location is not turned
    // into an empty text.
    if (location.isString()) e.location = location.toString();
    e.isDefault = m.value(QStringLiteral("default")).toBool(false);
    const QCborValue available = m.value(QStringLiteral("available"));
    // A plugin that does not report availability leaves the printer usable; only an explicit false
    // marks it unavailable.
    e.available = available.isBool() ? available.toBool() : true;
    printers << e;
  }
  co_return printers;
}

QCoro::Task<bool> SystemPrintingClient::printPdf(QString printerUrl, std::function<QCoro::Task<QByteArray>()> document) const {
  try {
    // A failure to list lands in the handler below and gives false. channel_ is used again after
    // this wait, so the client must outlive the task.
    const QList<PrinterEntry> printers = co_await listPrinters();
    const bool known = std::any_of(printers.begin(), printers.end(), [&](const PrinterEntry& p) { return p.url == printerUrl; });
    if (!known) {
      dd(QStringLiteral("No system printer ") + printerUrl);
      co_return false;
    }
    // `document` is a by-value parameter and so lives in this coroutine's frame; a coroutine
    // lambda passed here can still read its captures while the fetch is suspended.
    QCoro::Task<QByteArray> fetch = document();
    const QByteArray pdf = co_await std::move(fetch);
    QCborMap args;
    args.insert(QStringLiteral("printer"), printerUrl);
    args.insert(QStringLiteral("document"), pdf);
    // Points are 1/72 inch: 80 mm / 25.4 * 72 = 226.77. With 14.17 taken off on both sides, 198.43
    // points, or 70 mm, remain for content.
    args.insert(QStringLiteral("widthPt"), RollPageFormat::widthPt);
    args.insert(QStringLiteral("marginPt"), RollPageFormat::marginPt);
    const QCborValue reply = co_await channel_.invokeMethod(QStringLiteral("printPdf"), args);
    co_return answeredOne(reply);
  } catch (const std::exception& e) {
    dd(QStringLiteral("PDF job to ") + printerUrl + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    co_return false;
  }
}

QCoro::Task<void> IminPrinterRepository::openCashDrawer() const {
  try {
    co_await channel_.invokeMethod(QStringLiteral("openCashBox"));
  } catch (const std::exception& e) {
    // The caller gets no result: a drawer that fails to open shows only in the log.
    dd(QStringLiteral("Error opening cash drawer: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> IminPrinterRepository::initialize() const {
  try {
    co_await channel_.invokeMethod(QStringLiteral("sdkInit"));
  } catch (...) {
  }
}
