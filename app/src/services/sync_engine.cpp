#include "services/sync_engine.h"

#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "tables/order_table.h"

SyncEngine& SyncEngine::instance() {
  static SyncEngine* engine = new SyncEngine;  // kept for the whole run
  return *engine;
}

SyncEngine::SyncEngine() {
  steps_.push_back({QStringLiteral("orders"), []() -> QCoro::Task<void> {
                      OrderOutbox outbox(DbHelper::instance().database());
                      const OrderOutbox::FlushResult result = co_await outbox.flushDue();
                      if (result.stopped) throw CustomException(result.error);
                    }});
}

QCoro::Task<void> SyncEngine::flushAll() {
  const std::vector<Step> steps = steps_;
  for (const Step& step : steps) {
    if (step.run) co_await step.run();
  }
}
