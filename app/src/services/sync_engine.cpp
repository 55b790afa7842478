#include "services/sync_engine.h"

SyncEngine& SyncEngine::instance() {
  static SyncEngine* engine = new SyncEngine;  // kept for the whole run
  return *engine;
}

SyncEngine::SyncEngine() = default;

QCoro::Task<void> SyncEngine::flushAll() {
  const std::vector<Step> steps = steps_;
  for (const Step& step : steps) {
    if (step.run) co_await step.run();
  }
}
