#pragma once
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "tables/database_connection.h"

class AppDatabase;
class ProductOutbox;

// The one sync engine: it empties the local outboxes (orders, menu edits, sort orders, punches,
// schedule edits) towards the server. Runs of one outbox never overlap: a run that starts while
// the same run works returns at once. The engine's state lives as long as any run it started,
// so destroying the engine never leaves a run resuming on freed memory.
class SyncEngine : public QObject {
  Q_OBJECT
 public:
  // One step of flushAll; it fails by throwing.
  struct Step {
    QString name;
    std::function<QCoro::Task<void>()> run;
  };

  // The program's engine over DbHelper's database; made on first use, kept for the run.
  static SyncEngine& instance();
  // An engine over `db` (tests, tools); `db` must outlive the runs it starts.
  explicit SyncEngine(AppDatabase& db, QObject* parent = nullptr);
  ~SyncEngine() override;

  // True while a run of any outbox works (each run sets it at its start and clears it at its end).
  bool syncing() const;

  // Every step, each awaited before the next: orders (then open-check settlements), menu edits, sort orders, punches, schedule
  // edits. A failing step is logged and the later ones still run; the first failure is then
  // passed to the caller (the sign-out clean-up logs it).
  QCoro::Task<void> flushAll();
  // One run of the order outbox: at most 50 due rows, oldest first; stops at the first failure.
  QCoro::Task<void> flush();
  // Sends one order at once (no retry gap, no in-flight flag): its order number, or none.
  QCoro::Task<std::optional<QString>> pushNow(QString clientOrderId);
  // The same, waiting at most `limitMs` on the module's clock; the send goes on after that and
  // its answer is still recorded in the row. Nothing on a time-out or any failure.
  QCoro::Task<std::optional<QString>> pushNow(QString clientOrderId, qint64 limitMs);
  // One run of the open-check settlements the server has not confirmed yet.
  QCoro::Task<void> flushSettlements();
  // One run of the order outbox, then one of the settlements (the server takes a settlement only
  // for an order it has). It goes on when the engine goes; abandoned on the way, it stops before
  // the settlements, which wait, kept, for the next run.
  QCoro::Task<void> flushThenSettlements();
  // The order number of a checkout reply body (decoded first when it is text); none when empty.
  static std::optional<QString> parseOrderNumber(const nlohmann::ordered_json& data);
  // The number of order rows "pending" or "failed", again after every change of the table.
  std::shared_ptr<tables::WatchedQuery<qint64>> watchPendingCount() const;

  // One run of the menu-edit outbox.
  QCoro::Task<void> flushProductMutations();
  // Moves the product stored under `localId` to the server's id (a new product the server took).
  // A row already stored under `serverId` is never overwritten: the product then keeps its id.
  QCoro::Task<void> adoptServerProductId(qint64 localId, qint64 serverId);
  // The number of menu edits "pending" or "failed".
  std::shared_ptr<tables::WatchedQuery<qint64>> watchPendingProductCount() const;
  // True while the settings row "product_sort_dirty" holds "1".
  std::shared_ptr<tables::WatchedQuery<bool>> watchSortDirty() const;

  // One run of the punch outbox: at most 200 due punches in one request.
  QCoro::Task<void> flushTimePunches();
  // One run of the schedule outbox: the due saves in one request, then the due deletes. Called
  // while a run works it returns at once, and that run goes round once more when it ends, so an
  // edit made meanwhile is not left for the next timer.
  QCoro::Task<void> flushScheduleMutations();
  // Waits for a schedule run under way to end (with its extra round), or makes one run.
  QCoro::Task<void> settleScheduleMutations();
  // Refreshes the schedule settings, then pulls the shifts from two weeks before the current
  // week's start to 20 days after it. Without `force` at most once per 180 s (a failed attempt
  // counts). Never throws: false when skipped or failed.
  QCoro::Task<bool> pullSchedule(bool force = false);
  static constexpr qint64 kSchedulePullGapMs = 180 * 1000;

  // Every run under way (of any engine) stops: it claims and posts nothing more and leaves the
  // replies still to come unapplied. Runs started afterwards work as usual.
  static void abandonRuns();
  // Runs started by any engine that have not ended yet (a destroyed engine's included).
  static int runsUnderWay();

  // The steps flushAll runs, in order (tests replace them).
  const std::vector<Step>& steps() const { return steps_; }
  void setSteps(std::vector<Step> steps) { steps_ = std::move(steps); }

  // The menu-edit outbox over the engine's database.
  ProductOutbox& productOutbox();

  struct Core;

 Q_SIGNALS:
  void syncingChanged(bool syncing);

 private:
  std::shared_ptr<Core> core_;
  std::vector<Step> steps_;
};
