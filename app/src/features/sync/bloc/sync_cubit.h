#pragma once
#include <QMetaObject>
#include <memory>
#include <optional>

#include "core/bloc.h"
#include "tables/database_connection.h"

class BinaryMessenger;
class ClockTimer;
class Connectivity;
class SyncEngine;

// Whether the till is online, whether a sync run works, and how many changes wait.
struct SyncState {
  bool online = true;
  bool syncing = false;
  qint64 pending = 0;  // orders and menu edits "pending" or "failed", plus 1 while the product order is dirty

  SyncState copyWith(std::optional<bool> online = std::nullopt, std::optional<qint64> pending = std::nullopt,
                     std::optional<bool> syncing = std::nullopt) const;
  bool operator==(const SyncState&) const = default;
};

// Decides when the sync engine runs: at launch when there is a network, on every connectivity
// report that shows one, and every 45 seconds while the last report showed one. The root makes
// it at launch and keeps it for the whole run.
class SyncCubit : public Cubit<SyncState> {

 public:
  static constexpr qint64 kPeriodMs = 45000;

  // The program's engine and the platform's connectivity reports.
  explicit SyncCubit(QObject* parent = nullptr);
  // `messenger` null: the process-wide one.
  SyncCubit(SyncEngine& engine, BinaryMessenger* messenger, QObject* parent = nullptr);
  ~SyncCubit() override;

  // Stops the timer and every subscription; nothing is emitted afterwards.
  void close();
  bool isClosed() const { return closed_; }

 private:
  QCoro::Task<void> init();
  void onConnectivity(const QStringList& kinds);
  QCoro::Task<void> maybeFlush();
  void emitPending();
  void onSyncingChanged(bool syncing);
  void emitIfOpen(SyncState next);

  SyncEngine& engine_;
  Connectivity* connectivity_;
  ClockTimer* timer_;
  std::shared_ptr<tables::WatchedQuery<qint64>> pendingOrders_;
  std::shared_ptr<tables::WatchedQuery<qint64>> pendingEdits_;
  std::shared_ptr<tables::WatchedQuery<bool>> sortDirty_;
  QMetaObject::Connection syncingConnection_;
  qint64 orders_ = 0;
  qint64 edits_ = 0;
  qint64 sortFlag_ = 0;
  bool closed_ = false;
};
