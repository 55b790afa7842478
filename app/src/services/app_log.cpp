#include "services/app_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <memory>

#include "core/clock.h"
#include "core/serial_worker.h"
#include "services/app_folders.h"

std::function<QString()> AppLogFile::directory = [] { return AppFolders::documentsDir(); };

namespace {
// One writer thread: jobs run one at a time in the order they were queued.
SerialWorker& writer() {
  static SerialWorker* worker = [] {
    auto* w = new SerialWorker;
    // Lines still queued when the application object goes are written before the process ends.
    qAddPostRoutine([] { writer().stop(); });
    return w;
  }();
  return *worker;
}

// Touched only on the writer thread. Starts above the threshold so the first append of a run checks.
int g_sinceCheck = AppLogFile::checkEvery + 1;
QString g_logFile;

// The future comes from a promise, not from the pool: a caller that waits on it must not take the job
// out of the queue and run it on its own thread, out of order.
QFuture<void> onWriter(std::function<void()> job) {
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> future = promise->future();
  promise->start();
  writer().start([promise, job = std::move(job)] {
    job();
    promise->finish();
  });
  return future;
}
}  // namespace

QFuture<void> dd(const QString& message, const QString& label) {
  const QString stamp = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return AppLogFile::append(QStringLiteral("[%1] [%2] %3").arg(stamp, label, message));
}

QFuture<void> AppLogFile::append(const QString& line) {
  return onWriter([line] { _append(line); });
}

void AppLogFile::_append(const QString& line) {
  try {
    if (g_logFile.isEmpty()) {
      const QString folder = directory ? directory() : QString();
      if (folder.isEmpty()) return;
      g_logFile = folder + QLatin1Char('/') + fileName;
    }
    if (++g_sinceCheck >= checkEvery) {
      g_sinceCheck = 0;
      _trimIfLarge(g_logFile);
    }
    QFile file(g_logFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(line.toUtf8() + '\n');
  } catch (...) {
    // The line is lost; logging never fails its caller.
  }
}

void AppLogFile::_trimIfLarge(const QString& path) {
  QFile file(path);
  if (!file.exists() || file.size() <= maxBytes) return;
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray all = file.readAll();
  file.close();
  const qsizetype cut = all.size() - keepBytes;
  if (cut <= 0) return;
  qsizetype start = cut;
  const qsizetype lf = all.indexOf('\n', cut);
  if (lf >= 0 && lf != all.size() - 1) start = lf + 1;
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.write(all.constData() + start, all.size() - start);
  file.flush();
}

void AppLogFile::waitForIdle() { onWriter([] {}).waitForFinished(); }

void AppLogFile::resetForTesting() {
  onWriter([] {
    g_sinceCheck = checkEvery + 1;
    g_logFile.clear();
  }).waitForFinished();
}
