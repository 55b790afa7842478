#include "services/background_work.h"

namespace BackgroundWork {

SerialWorker& pool() {
  // Never released; the program stops it (SerialWorker::stopAll) before main returns.
  static SerialWorker* worker = new SerialWorker;
  return *worker;
}

QObject* resumeContext() {
  static thread_local QObject* context = new QObject;
  return context;
}

}  // namespace BackgroundWork
