#pragma once
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "services/api_provider.h"

class ProductOutbox;

// The one sync engine: it empties the local outboxes towards the server.
class SyncEngine {
 public:
  // One outbox push; it fails by throwing.
  struct Step {
    QString name;
    std::function<QCoro::Task<void>()> run;
  };

  static SyncEngine& instance();

  // Pushes the outboxes one after the other, each awaited; the first failure ends the run and
  // passes to the caller.
  QCoro::Task<void> flushAll();

  // Every run under way (flushAll and each outbox's) stops: it claims and posts nothing more and
  // leaves the replies still to come unapplied. Runs started afterwards work as usual.
  static void abandonRuns();

  // The pushes flushAll runs, in order: the pending orders, then the menu edits.
  const std::vector<Step>& steps() const { return steps_; }
  void setSteps(std::vector<Step> steps) { steps_ = std::move(steps); }

  // The menu-edit outbox over the program's database.
  ProductOutbox& productOutbox();

 private:
  SyncEngine();
  ~SyncEngine();
  std::vector<Step> steps_;
  ApiProvider api_;
  std::unique_ptr<ProductOutbox> productOutbox_;
};
