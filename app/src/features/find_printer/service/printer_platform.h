#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>

#include "core/method_channel.h"
#include "features/find_printer/models/ostrel_printer.h"

// A printer queue of the operating system that takes raw bytes.
struct PrinterQueue {
  QString name;
  QString model;
  bool operator==(const PrinterQueue&) const = default;
};

// Raw jobs to printer queues, through the raw-printing plugin.
class PrinterQueueClient {
 public:
  static inline const QString channelName = QStringLiteral("quillmart/raw_printer");
  explicit PrinterQueueClient(BinaryMessenger* messenger = nullptr) : channel_(channelName, messenger) {}

  // Available queues only; a failure reaches the caller.
  QCoro::Task<QList<PrinterQueue>> listQueues() const;
  // True when the queue exists and takes jobs; false on any failure.
  QCoro::Task<bool> open(QString name) const;
  // True when the queue took the bytes; false on any failure.
  QCoro::Task<bool> send(QString name, QByteArray bytes, QString title = QStringLiteral("Receipt")) const;

 private:
  MethodChannel channel_;
};

// The page of a PDF job to a system printer: an 80 mm roll with 5 mm margins.
struct RollPageFormat {
  static constexpr double widthPt = 226.77;
  static constexpr double marginPt = 14.17;
};

// System printers: the list, and PDF documents printed without a dialog.
class SystemPrintingClient {
 public:
  static inline const QString channelName = QStringLiteral("quillmart/printing");
  explicit SystemPrintingClient(BinaryMessenger* messenger = nullptr) : channel_(channelName, messenger) {}

  QCoro::Task<QList<PrinterEntry>> listPrinters() const;
  // `document` is asked for once the printer is known to exist; false when anything fails.
  QCoro::Task<bool> printPdf(QString printerUrl, std::function<QCoro::Task<QByteArray>()> document) const;

 private:
  MethodChannel channel_;
};

// The cash drawer of an iMin terminal through its SDK channel.
class IminPrinterRepository {
 public:
  static inline const QString channelName = QStringLiteral("com.imin.printersdk");
  explicit IminPrinterRepository(BinaryMessenger* messenger = nullptr) : channel_(channelName, messenger) {}
  // Failures are logged ("Error opening cash drawer: ...") and swallowed.
  QCoro::Task<void> openCashDrawer() const;
  // "sdkInit"; every failure ignored.
  QCoro::Task<void> initialize() const;

 private:
  MethodChannel channel_;
};
