/*
 * Combines connectivity reports, pending counts and the engine's syncing signal into one
 * SyncState, and starts sync runs. init subscribes first and then asks once for the current
 * network; that answer and later reports both pass through onConnectivity, which calls maybeFlush
 * when online. The timer calls maybeFlush too. Emissions go through emitIfOpen, which drops them
 * once close has run.
 */
#include "features/sync/bloc/sync_cubit.h"

#include "core/clock.h"
#include "services/connectivity.h"
#include "services/session_identifier.h"
#include "services/sync_engine.h"

SyncState SyncState::copyWith(std::optional<bool> online, std::optional<qint64> pending,
                              std::optional<bool> syncing) const {
  SyncState next = *this;
  if (online) next.online = *online;
  if (pending) next.pending = *pending;
  if (syncing) next.syncing = *syncing;
  return next;
}

SyncCubit::SyncCubit(QObject* parent) : SyncCubit(SyncEngine::instance(), nullptr, parent) {}

SyncCubit::SyncCubit(SyncEngine& engine, BinaryMessenger* messenger, QObject* parent)
    : Cubit<SyncState>(SyncState{}, parent),
      engine_(engine),
      connectivity_(new Connectivity(messenger, this)),
      timer_(new ClockTimer(this)) {
  launch(init());
}

SyncCubit::~SyncCubit() { close(); }

void SyncCubit::close() {
  // Makes a second call do nothing, so the destructor can follow an explicit close.
  if (closed_) return;
  closed_ = true;
  timer_->stop();
  QObject::disconnect(syncingConnection_);
  QObject::disconnect(connectivity_, nullptr, this, nullptr);
  pendingOrders_.reset();
  pendingEdits_.reset();
  sortDirty_.reset();
}

QCoro::Task<void> SyncCubit::init() {
  pendingOrders_ = engine_.watchPendingCount();
  connect(pendingOrders_.get(), &tables::WatchNotifier::updated, this, [this] {
    orders_ = pendingOrders_->latest().value_or(0);
    emitPending();
  });
  pendingEdits_ = engine_.watchPendingProductCount();
  connect(pendingEdits_.get(), &tables::WatchNotifier::updated, this, [this] {
    edits_ = pendingEdits_->latest().value_or(0);
    emitPending();
  });
  sortDirty_ = engine_.watchSortDirty();
  connect(sortDirty_.get(), &tables::WatchNotifier::updated, this, [this] {
    sortFlag_ = sortDirty_->latest().value_or(false) ? 1 : 0;
    emitPending();
  });
  syncingConnection_ = connect(&engine_, &SyncEngine::syncingChanged, this, &SyncCubit::onSyncingChanged);
  connect(connectivity_, &Connectivity::changed, this, &SyncCubit::onConnectivity);
  connectivity_->listen();

  // the launch-time run
  const QStringList kinds = co_await guarded(connectivity_->checkConnectivity());
  // close may have run during the wait; going on would start the timer again.
  if (closed_) co_return;
  onConnectivity(kinds);
  connect(timer_, &ClockTimer::timeout, this, [this] { launch(maybeFlush()); });
  // Started after the first check, so the first periodic attempt comes 45 seconds after it.
  timer_->start(kPeriodMs);
}

void SyncCubit::onConnectivity(const QStringList& kinds) {
  if (closed_) return;
  const bool online = Connectivity::isOnline(kinds);
  emitIfOpen(state().copyWith(online));
  if (online) launch(maybeFlush());
}

QCoro::Task<void> SyncCubit::maybeFlush() {
  if (closed_ || !state().online) co_return;
  // Nobody signed in: nothing may be sent without a session (sign-out sends its own last run).
  if (sessionIdentifier.isEmpty()) co_return;
  try {
    co_await guarded(engine_.flushAll());
  } catch (const OwnerGone&) {
    // Passed on rather than swallowed with the other failures, which end here so that a later tick
    // or report can try again.
    throw;
  } catch (const std::exception&) {
    // each step has logged its own failure
  }
}

// The three parts are kept apart so that each watcher updates its own: 3 orders, 2 edits and a
// dirty product order give 6.
void SyncCubit::emitPending() { emitIfOpen(state().copyWith(std::nullopt, orders_ + edits_ + sortFlag_)); }

void SyncCubit::onSyncingChanged(bool syncing) {
  emitIfOpen(state().copyWith(std::nullopt, std::nullopt, syncing));
}

void SyncCubit::emitIfOpen(SyncState next) {
  if (closed_) return;
  emit(std::move(next));
}
