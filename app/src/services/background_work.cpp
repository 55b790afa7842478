#include "services/background_work.h"

namespace BackgroundWork {

QThreadPool& pool() {
  // Never released: a job may still be running while the program ends.
  static QThreadPool* worker = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(1);
    p->setExpiryTimeout(-1);
    return p;
  }();
  return *worker;
}

QObject* resumeContext() {
  static thread_local QObject* context = new QObject;
  return context;
}

}  // namespace BackgroundWork
