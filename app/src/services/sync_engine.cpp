/*
 * Sends the till's locally queued work to the server and pulls the schedule back, with one run
 * function for each kind of work. The runs share a Core that carries the database pointer, the
 * HTTP wrapper, the in-flight flags and the busy state. flushAll() walks the steps registered in
 * the constructor in order, while other public methods start a single run. Runs that send queued
 * rows first check that those rows belong to the signed-in account. Tickets taken at the start let
 * the longer runs stop between stages once abandonRuns() has been called.
 */
#include "services/sync_engine.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <coroutine>

#include "core/clock.h"
#include "core/move_only_awaiter.h"
#include "features/schedule/models/scheduled_shift.h"
#include "features/schedule/repository/restaurant_config_repository.h"
#include "features/schedule/repository/schedule_repository.h"

#include "enviroment/enviroment.h"
#include "features/order/repository/open_check_settlements.h"
#include "services/api_provider.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"
#include "services/sort_order_push.h"
#include "tables/app_database.h"
#include "tables/order_table.h"
#include "tables/outbox.h"
#include "tables/product_sync_table.h"
#include "tables/product_table.h"
#include "tables/scheduled_shift_table.h"
#include "tables/setting_table.h"
#include "tables/time_punch_table.h"

namespace {

// Nested runs count separately: flushAll() inside its order step makes 2, one for itself and one
// for runOrders(). Only zero against non-zero says whether work is under way.
std::atomic<int> liveRuns{0};

// Counts a run from its start to its end, wherever it ends.
struct RunCount {
  RunCount() { ++liveRuns; }
  ~RunCount() { --liveRuns; }
  // A copy would lower the counter a second time for a single increment.
  RunCount(const RunCount&) = delete;
  RunCount& operator=(const RunCount&) = delete;
};

}  // namespace

// What the runs share. Each run holds it to its end, so it outlives a destroyed engine.
struct SyncEngine::Core {
  // Not owned: the database has to outlive each run that holds this core.
  AppDatabase* db = nullptr;
  ApiProvider api;
  // Made on first use, because it needs the database pointer that the engine's constructor sets
  // only after the core exists.
  std::unique_ptr<ProductOutbox> products;
  QPointer<SyncEngine> owner;
  bool syncing = false;
  bool ordersInFlight = false;
  bool punchesInFlight = false;
  bool scheduleInFlight = false;
  bool settlementsInFlight = false;
  bool scheduleAgain = false;  // asked for while a run worked
  // Coroutines suspended in settleSchedule(). The end of runSchedule() empties the list and
  // resumes each handle once.
  std::vector<std::coroutine_handle<>> scheduleWaiters;
  // Empty until the first pull, so that one is not held back by the gap.
  std::optional<QDateTime> lastSchedulePull;

  // The state is recorded even when the engine is gone; only the signal needs an owner.
  void setSyncing(bool on) {
    syncing = on;
    if (owner) Q_EMIT owner->syncingChanged(on);
  }
  // The returned function holds a bare pointer to this core, so whoever passes it on must keep a
  // shared pointer until the push has ended, as the sort order steps do.
  SortOrderPush::BusyMark busyMark() {
    return [this](bool on) { setSyncing(on); };
  }
  ProductOutbox& productOutbox() {
    if (!products) products = std::make_unique<ProductOutbox>(*db, api);
    return *products;
  }
};

namespace {

using Core = SyncEngine::Core;

// Whether the outboxes hold only the session's own rows; nothing is sent while another
// account's rows wait there (their recovery file could not be written yet).
QCoro::Task<bool> outboxesAreMine(AppDatabase* db, const char* what) {
  // Starts as false, so a check that throws counts as "not mine" and holds the sending back.
  bool mine = false;
  try {
    QCoro::Task<bool> check = SessionCleanup::outboxesBelongTo(*db, SessionCleanup::accountOf(sessionIdentifier));
    mine = co_await std::move(check);
  } catch (const std::exception& e) {
    dd(QStringLiteral("SyncEngine: the outboxes' account could not be read: ") + messageOf(e));
  }
  if (!mine) dd(QStringLiteral("SyncEngine: %1 not sent: another account's unsent rows are still on this till").arg(QLatin1String(what)));
  co_return mine;
}

// One order run; nothing when another was under way. Never throws.
QCoro::Task<std::optional<OrderOutbox::FlushResult>> runOrders(std::shared_ptr<Core> core) {
  const RunCount count;
  // No co_await stands between this test and setting the flag, so two runs on the same event loop
  // cannot both get past it.
  if (core->ordersInFlight) co_return std::nullopt;
  core->ordersInFlight = true;
  core->setSyncing(true);
  OrderOutbox::FlushResult result;
  try {
    // Thrown into the handler below, so the caller gets a stopped result with this text and
    // flushAll() reports the step as failed.
    if (!co_await outboxesAreMine(core->db, "orders")) throw CustomException(QStringLiteral("another account's rows wait"));
    OrderOutbox outbox(*core->db);
    QCoro::Task<OrderOutbox::FlushResult> run = outbox.flushDue();
    result = co_await std::move(run);
  } catch (const std::exception& e) {
    result.stopped = true;
    result.error = messageOf(e);
    dd(QStringLiteral("SyncEngine.flush error: ") + result.error);
  }
  // Reached after success and after a handled failure alike. Left set, the flag would make later
  // order runs return at once.
  core->ordersInFlight = false;
  core->setSyncing(false);
  co_return result;
}

// One menu-edit run; nothing when another was under way.
QCoro::Task<std::optional<ProductOutbox::RunResult>> runProducts(std::shared_ptr<Core> core) {
  const RunCount count;
  ProductOutbox& outbox = core->productOutbox();
  if (!outbox.isRunning()) {
    QCoro::Task<bool> mine = outboxesAreMine(core->db, "menu edits");
    // Another account's rows give the same empty answer as a run under way, so the "product edits"
    // step raises no error for them, unlike the order step.
    if (!co_await std::move(mine)) co_return std::nullopt;
  }
  // Asked again because the account check above can suspend, and another caller may have started a
  // run in that time.
  if (outbox.isRunning()) {
    // The run under way makes one more pass for what was queued since.
    QCoro::Task<ProductOutbox::RunResult> ask = outbox.flush();
    co_await std::move(ask);
    co_return std::nullopt;
  }
  core->setSyncing(true);
  ProductOutbox::RunResult result;
  try {
    QCoro::Task<ProductOutbox::RunResult> run = outbox.flush();
    result = co_await std::move(run);
  } catch (const std::exception& e) {
    dd(QStringLiteral("SyncEngine.flushProductMutations error: ") + messageOf(e));
  }
  core->setSyncing(false);
  co_return result;
}

// A call made during a run does nothing, and punches queued meanwhile may have to wait for the
// next run. Failures are logged here and not passed on, so flushAll() does not count them.
QCoro::Task<void> runPunches(std::shared_ptr<Core> core) {
  const RunCount count;
  if (core->punchesInFlight) co_return;
  core->punchesInFlight = true;
  core->setSyncing(true);
  try {
    if (!co_await outboxesAreMine(core->db, "punches")) throw CustomException(QStringLiteral("another account's rows wait"));
    QCoro::Task<PunchPushResult> run = pushDuePunches(*core->db, core->api, Enviroment::timeclockPunchUrl());
    co_await std::move(run);
  } catch (const std::exception& e) {
    dd(QStringLiteral("SyncEngine.flushTimePunches error: ") + messageOf(e));
  }
  core->punchesInFlight = false;
  core->setSyncing(false);
}

QCoro::Task<void> runSchedule(std::shared_ptr<Core> core) {
  const RunCount count;
  if (core->scheduleInFlight) {
    // Only leaves a request for the run under way. Three calls during its first pass set the same
    // flag and lead to one second pass, not three.
    core->scheduleAgain = true;
    co_return;
  }
  core->scheduleInFlight = true;
  core->setSyncing(true);
  const outbox::RunTicket ticket;
  do {
    // Cleared before the pass, so that a request arriving during it is still there when the loop
    // condition is tested.
    core->scheduleAgain = false;
    try {
      // Leaves the loop even if another pass was asked for, but still goes through the resets and
      // wakes the waiters below.
      if (!co_await outboxesAreMine(core->db, "planned shifts")) break;
      QCoro::Task<SchedulePushResult> run = pushScheduleMutations(
          *core->db, core->api, Enviroment::scheduleShiftsSaveUrl(), Enviroment::scheduleShiftsDeleteUrl());
      co_await std::move(run);
    } catch (const std::exception& e) {
      dd(QStringLiteral("SyncEngine.flushScheduleMutations error: ") + messageOf(e));
    }
  } while (core->scheduleAgain && ticket.live());
  core->scheduleAgain = false;
  core->scheduleInFlight = false;
  core->setSyncing(false);
  // Whoever waited for this run resumes on the event loop, after this run has fully ended.
  std::vector<std::coroutine_handle<>> waiters;
  // Emptied by the swap before anyone is woken, so no handle is resumed twice and a waiter for a
  // later run joins a fresh list.
  waiters.swap(core->scheduleWaiters);
  for (auto h : waiters) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
  }
}

// Suspends until the schedule run under way has ended.
struct ScheduleRunEnd {
  std::shared_ptr<Core> core;
  MoveOnlyAwaiter moveOnly{};
  // When the run has already ended the caller goes straight on; suspended then, it would sit in
  // the list until some later run ended.
  bool await_ready() const noexcept { return !core->scheduleInFlight; }
  void await_suspend(std::coroutine_handle<> h) { core->scheduleWaiters.push_back(h); }
  void await_resume() const noexcept {}
};

// Unlike runSchedule(), which returns at once when a run is under way, this waits for that run to
// end. The request set first makes the run take another pass while its ticket is live, so edits
// queued after the current pass read its rows get their turn before the caller goes on.
QCoro::Task<void> settleSchedule(std::shared_ptr<Core> core) {
  const RunCount count;
  if (core->scheduleInFlight) {
    core->scheduleAgain = true;
    ScheduleRunEnd end{core};
    co_await std::move(end);
    co_return;
  }
  QCoro::Task<void> run = runSchedule(core);
  co_await std::move(run);
}

QCoro::Task<bool> runSchedulePull(std::shared_ptr<Core> core, bool force) {
  const RunCount count;
  const QDateTime now = Clock::instance().now().toLocalTime();
  // A forced pull skips the gap but still resets the time, so the next unforced one is measured
  // from it. A pull exactly kSchedulePullGapMs after the last goes ahead. The false returned here
  // looks the same to the caller as a failed pull.
  if (!force && core->lastSchedulePull &&
      core->lastSchedulePull->msecsTo(now) < SyncEngine::kSchedulePullGapMs) {
    co_return false;
  }
  core->lastSchedulePull = now;  // a pull that then fails still counts
  try {
    RestaurantConfigRepository settings(*core->db);
    QCoro::Task<std::optional<ScheduleConfig>> refresh = settings.pullScheduleConfig();
    std::optional<ScheduleConfig> config = co_await std::move(refresh);
    // Without a fresh configuration the stored one supplies the first day of the week.
    if (!config) {
      QCoro::Task<ScheduleConfig> stored = settings.scheduleConfig();
      config = co_await std::move(stored);
    }
    const QDateTime weekStart = ScheduleWeekResolver::weekStart(now, config->weekStartsOn);
    const QDate from = ScheduleWeekResolver::shiftWeeks(weekStart, -2).date();
    // For a week starting on Monday 13 May, the range runs from 29 April, two weeks earlier, to 2
    // June, 20 days later: the two weeks before, the current week and the two after it.
    const QDate to = weekStart.date().addDays(20);
    ScheduleRepository schedule(*core->db);
    QCoro::Task<bool> pull = schedule.pull(from, to);
    co_return co_await std::move(pull);
  } catch (const std::exception& e) {
    dd(QStringLiteral("SyncEngine.pullSchedule error: ") + messageOf(e));
  }
  co_return false;
}

// One run of the kept open-check settlements; nothing when another was under way.
QCoro::Task<std::optional<OpenCheckSettlements::RunResult>> runSettlements(std::shared_ptr<Core> core) {
  const RunCount count;
  if (core->settlementsInFlight) co_return std::nullopt;
  core->settlementsInFlight = true;
  core->setSyncing(true);
  OpenCheckSettlements::RunResult result;
  // Another account's rows skip the sending but not the resets below, and the untouched default
  // result is returned.
  if (co_await outboxesAreMine(core->db, "settlements")) {
    OpenCheckSettlements settlements(*core->db);
    QCoro::Task<OpenCheckSettlements::RunResult> run = settlements.sendDue(core->api);
    result = co_await std::move(run);
  }
  core->settlementsInFlight = false;
  core->setSyncing(false);
  co_return result;
}

// One order run, then one settlement run, counted as one run: abandoned between the two, it
// posts nothing more.
QCoro::Task<void> runOrdersThenSettlements(std::shared_ptr<Core> core) {
  // This outer count keeps runsUnderWay() above zero in the gap between the two inner runs.
  const RunCount count;
  // Taken before the order run, so that an abandonment during it shows in the check that follows.
  const outbox::RunTicket ticket;
  QCoro::Task<std::optional<OrderOutbox::FlushResult>> orders = runOrders(core);
  co_await std::move(orders);
  if (!ticket.live()) co_return;
  QCoro::Task<std::optional<OpenCheckSettlements::RunResult>> settlements = runSettlements(core);
  co_await std::move(settlements);
}

// Gives nothing both when another account's rows wait and when sending throws; the log tells the
// two apart. It does not look at ordersInFlight, so it can work beside a full order run.
QCoro::Task<std::optional<QString>> runPushNow(std::shared_ptr<Core> core, QString clientOrderId) {
  const RunCount count;
  try {
    if (!co_await outboxesAreMine(core->db, "the sale")) co_return std::nullopt;
    OrderOutbox outbox(*core->db);
    QCoro::Task<std::optional<QString>> send = outbox.sendNow(clientOrderId);
    co_return co_await std::move(send);
  } catch (const std::exception& e) {
    dd(QStringLiteral("SyncEngine.pushNow error: ") + messageOf(e));
  }
  co_return std::nullopt;
}

}  // namespace

SyncEngine& SyncEngine::instance() {
  static SyncEngine* engine = new SyncEngine(DbHelper::instance().database());  // kept for the whole run
  return *engine;
}

SyncEngine::SyncEngine(AppDatabase& db, QObject* parent) : QObject(parent), core_(std::make_shared<Core>()) {
  core_->db = &db;
  core_->owner = this;
  // Steps hold the core, not the engine: a step still running outlives a destroyed engine.
  const std::weak_ptr<Core> weak = core_;
  // Steps run in the order they are added here. When the weak pointer no longer locks, the engine
  // and the runs that held the core are gone, and the step ends quietly; otherwise the local
  // shared pointer keeps the core until the step is done.
  steps_.push_back({QStringLiteral("orders"), [weak]() -> QCoro::Task<void> {
                      const std::shared_ptr<Core> core = weak.lock();
                      if (!core) co_return;
                      const outbox::RunTicket ticket;
                      const std::optional<OrderOutbox::FlushResult> result = co_await runOrders(core);
                      // runOrders() reports failure in its result, so it is turned into an
                      // exception here for flushAll() to record. That also leaves the settlements
                      // out of this pass.
                      if (result && result->stopped) throw CustomException(result->error);
                      // abandoned meanwhile: the settlements wait, kept, for the next run
                      if (!ticket.live()) co_return;
                      // then the settled open checks: a settlement waits for its order to be sent
                      const std::optional<OpenCheckSettlements::RunResult> settled = co_await runSettlements(core);
                      if (settled && settled->stopped) throw CustomException(settled->error);
                    }});
  steps_.push_back({QStringLiteral("product edits"), [weak]() -> QCoro::Task<void> {
                      const std::shared_ptr<Core> core = weak.lock();
                      if (!core) co_return;
                      const std::optional<ProductOutbox::RunResult> result = co_await runProducts(core);
                      // An empty result means that nothing was started here, which is not a
                      // failure.
                      if (result && result->failed > 0) {
                        throw CustomException(QStringLiteral("%1 menu edit(s) not sent").arg(result->failed));
                      }
                    }});
  // A local reorder the server has not taken yet: products, then categories.
  steps_.push_back({QStringLiteral("product sort order"), [weak]() -> QCoro::Task<void> {
                      const std::shared_ptr<Core> core = weak.lock();
                      if (!core) co_return;
                      QCoro::Task<void> push = SortOrderPush::flushProductSortOrder(*core->db, core->api, core->busyMark());
                      co_await std::move(push);
                    }});
  steps_.push_back({QStringLiteral("category sort order"), [weak]() -> QCoro::Task<void> {
                      const std::shared_ptr<Core> core = weak.lock();
                      if (!core) co_return;
                      QCoro::Task<void> push = SortOrderPush::flushCategorySortOrder(*core->db, core->api, core->busyMark());
                      co_await std::move(push);
                    }});
  steps_.push_back({QStringLiteral("time punches"), [weak]() -> QCoro::Task<void> {
                      const std::shared_ptr<Core> core = weak.lock();
                      if (!core) co_return;
                      co_await runPunches(core);
                    }});
  steps_.push_back({QStringLiteral("schedule edits"), [weak]() -> QCoro::Task<void> {
                      const std::shared_ptr<Core> core = weak.lock();
                      if (!core) co_return;
                      co_await runSchedule(core);
                    }});
  steps_.push_back({QStringLiteral("schedule pull"), [weak]() -> QCoro::Task<void> {
                      const std::shared_ptr<Core> core = weak.lock();
                      if (!core) co_return;
                      // Comes after the schedule edits, so local changes are offered to the server
                      // before its version is read. Unforced, so frequent flushAll() calls do not
                      // each pull.
                      co_await runSchedulePull(core, false);
                    }});
}

// Cleared by hand because QPointer resets itself only in the QObject destructor, which runs after
// this class's own members are gone.
SyncEngine::~SyncEngine() { core_->owner = nullptr; }

bool SyncEngine::syncing() const { return core_->syncing; }

ProductOutbox& SyncEngine::productOutbox() { return core_->productOutbox(); }

QCoro::Task<void> SyncEngine::flushAll() {
  const RunCount count;
  const outbox::RunTicket ticket;
  // The steps are coroutine lambdas whose captures live in the function object, not in the
  // coroutine frame, so this copy also keeps the captures alive while a step is suspended.
  const std::vector<Step> steps = steps_;  // the engine may go while the steps run
  std::optional<QString> firstFailure;
  for (const Step& step : steps) {
    if (!ticket.live()) break;  // abandoned: its tables are being emptied
    if (!step.run) continue;
    // Caught for each step, so a failure does not keep the later ones from running. If orders fail
    // with "A" and product edits with "B", both are logged, the remaining steps still run, and the
    // caller gets "A" at the end.
    try {
      co_await step.run();
    } catch (const std::exception& e) {
      const QString text = messageOf(e);
      dd(QStringLiteral("SyncEngine.flushAll ") + step.name + QStringLiteral(" failed: ") + text);
      if (!firstFailure) firstFailure = text;
    }
  }
  if (firstFailure) throw CustomException(*firstFailure);
}

// Drops the result: runOrders() has logged a failure, and the caller is not told. The local
// pointer keeps the shared state alive if the engine is destroyed meanwhile.
QCoro::Task<void> SyncEngine::flush() {
  const std::shared_ptr<Core> core = core_;
  QCoro::Task<std::optional<OrderOutbox::FlushResult>> run = runOrders(core);
  co_await std::move(run);
}

// Not a coroutine itself: it passes the task on, and the run's own copy of the core pointer keeps
// the shared state alive.
QCoro::Task<std::optional<QString>> SyncEngine::pushNow(QString clientOrderId) {
  return runPushNow(core_, std::move(clientOrderId));
}

QCoro::Task<std::optional<QString>> SyncEngine::pushNow(QString clientOrderId, qint64 limitMs) {
  const RunCount count;
  const std::shared_ptr<Core> core = core_;
  if (!co_await outboxesAreMine(core->db, "the sale")) co_return std::nullopt;
  // Lives in this frame until its task has been awaited. Exceptions from it reach the caller,
  // unlike in runPushNow().
  OrderOutbox outbox(*core->db);
  QCoro::Task<std::optional<QString>> push = outbox.pushNow(std::move(clientOrderId), limitMs);
  co_return co_await std::move(push);
}

QCoro::Task<void> SyncEngine::flushSettlements() {
  const std::shared_ptr<Core> core = core_;
  QCoro::Task<std::optional<OpenCheckSettlements::RunResult>> run = runSettlements(core);
  co_await std::move(run);
}

QCoro::Task<void> SyncEngine::flushThenSettlements() { return runOrdersThenSettlements(core_); }

std::optional<QString> SyncEngine::parseOrderNumber(const nlohmann::ordered_json& data) {
  return OrderOutbox::parseOrderNumber(data);
}

std::shared_ptr<tables::WatchedQuery<qint64>> SyncEngine::watchPendingCount() const {
  return OrderRecords(*core_->db).watchUnsentCount();
}

QCoro::Task<void> SyncEngine::flushProductMutations() {
  const std::shared_ptr<Core> core = core_;
  QCoro::Task<std::optional<ProductOutbox::RunResult>> run = runProducts(core);
  co_await std::move(run);
}

// Not counted in runsUnderWay(), since it takes no RunCount.
QCoro::Task<void> SyncEngine::adoptServerProductId(qint64 localId, qint64 serverId) {
  const std::shared_ptr<Core> core = core_;
  QCoro::Task<products::Adoption> adopt = products::adoptServerId(*core->db, localId, serverId);
  co_await std::move(adopt);  // a product moved aside is logged there
}

// Creates the product outbox if nothing has used it yet.
std::shared_ptr<tables::WatchedQuery<qint64>> SyncEngine::watchPendingProductCount() const {
  return core_->productOutbox().watchWaitingCount();
}

// True while a settings row named "product_sort_dirty" holds "1"; a missing row or "0" gives
// false. The category flag plays no part. The query is captured by value because the watch
// outlives this call.
std::shared_ptr<tables::WatchedQuery<bool>> SyncEngine::watchSortDirty() const {
  AppDatabase* db = core_->db;
  const SettingTableTable t = db->settingTable;
  const auto marked = db->select(t).where(t.name.equals(QStringLiteral("product_sort_dirty")) &&
                                          t.value.equals(QStringLiteral("1")));
  return std::make_shared<tables::WatchedQuery<bool>>(db->connection(), QSet<QString>{t.actualTableName()},
                                                      [marked](tables::Session& s) { return marked.count(s) > 0; });
}

QCoro::Task<void> SyncEngine::flushTimePunches() { return runPunches(core_); }

QCoro::Task<void> SyncEngine::flushScheduleMutations() { return runSchedule(core_); }

QCoro::Task<void> SyncEngine::settleScheduleMutations() { return settleSchedule(core_); }

QCoro::Task<bool> SyncEngine::pullSchedule(bool force) { return runSchedulePull(core_, force); }

// Does not interrupt a request in progress: a run holding a ticket goes on to its next live()
// check, so runsUnderWay() can stay above zero for a while afterwards.
void SyncEngine::abandonRuns() { outbox::abandonRuns(); }

int SyncEngine::runsUnderWay() { return liveRuns.load(); }
