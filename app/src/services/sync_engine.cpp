#include "services/sync_engine.h"

#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "tables/order_table.h"
#include "tables/outbox.h"
#include "tables/product_sync_table.h"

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
  steps_.push_back({QStringLiteral("product edits"), [this]() -> QCoro::Task<void> {
                      const ProductOutbox::RunResult result = co_await productOutbox().flush();
                      if (result.failed > 0) {
                        throw CustomException(QStringLiteral("%1 menu edit(s) not sent").arg(result.failed));
                      }
                    }});
}

SyncEngine::~SyncEngine() = default;

ProductOutbox& SyncEngine::productOutbox() {
  if (!productOutbox_) productOutbox_ = std::make_unique<ProductOutbox>(DbHelper::instance().database(), api_);
  return *productOutbox_;
}

QCoro::Task<void> SyncEngine::flushAll() {
  const outbox::RunTicket ticket;
  const std::vector<Step> steps = steps_;
  for (const Step& step : steps) {
    if (!ticket.live()) co_return;  // abandoned: its tables are being emptied
    if (step.run) co_await step.run();
  }
}

void SyncEngine::abandonRuns() { outbox::abandonRuns(); }
