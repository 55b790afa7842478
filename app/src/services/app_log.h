#pragma once
#include <QFuture>
#include <QString>
#include <functional>

// The one logging call: appends "[yyyy-MM-dd HH:mm:ss] [label] message" to the app log.
// Returns at once; the future completes when the line is written or dropped.
QFuture<void> dd(const QString& message, const QString& label = QStringLiteral("dd"));

// The app log "app_logs.txt": appends run one at a time, in call order, on one writer thread, so no
// caller waits for the disk. Every failure drops the line and is otherwise ignored.
class AppLogFile {
 public:
  static inline const QString fileName = QStringLiteral("app_logs.txt");
  static constexpr qint64 maxBytes = 4194304;   // a longer file is cut at the next check
  static constexpr qint64 keepBytes = 3145728;  // how much of its end a cut keeps
  static constexpr int checkEvery = 200;

  // The log's folder: the documents folder unless replaced. It may throw; the next append asks again.
  static std::function<QString()> directory;

  // Queues one append behind all earlier ones; never fails.
  static QFuture<void> append(const QString& line);

  // The size check and cut of `file`. Runs on the writer thread.
  static void _trimIfLarge(const QString& file);

  // Waits until every queued append has run.
  static void waitForIdle();
  // Forgets the log file and makes the next append check the size, as at the start of a run.
  static void resetForTesting();

 private:
  static void _append(const QString& line);
};
