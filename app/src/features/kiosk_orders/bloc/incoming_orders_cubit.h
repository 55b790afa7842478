#pragma once
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/bloc.h"
#include "core/clock.h"
#include "features/kiosk_orders/models/incoming_order.h"
#include "features/kiosk_orders/repository/incoming_orders_repository.h"
#include "features/kiosk_orders/service/notification_sound.h"

class KioskTicketPrinter;
class PosRealtimeService;

// The till's list of open kiosk, online and phone orders.
struct IncomingOrdersState {
  std::vector<IncomingOrder> pending;
  bool reachable = true;
  QSet<qint64> printFailed;
  bool alertsEnabled = true;
  double phonePrepayThreshold = 100.0;

  // Some listed order (any source) is not acknowledged yet.
  bool hasPending() const;
  // Listed orders not acknowledged yet (the dashboard's badge).
  int count() const;

  struct Changes {
    std::optional<std::vector<IncomingOrder>> pending;
    std::optional<bool> reachable;
    std::optional<QSet<qint64>> printFailed;
    std::optional<bool> alertsEnabled;
    std::optional<double> phonePrepayThreshold;
  };
  IncomingOrdersState copyWith(Changes changes) const;

  bool operator==(const IncomingOrdersState&) const = default;
};

// The till's name and id as sent with every poll.
struct PosDeviceInfo {
  QString name;
  QString uuid;
};

// Keeps the incoming orders current (a poll every 10 s, every 60 s while the real-time channel is
// subscribed, at once on an order event), chimes every 20 s while an order waits, prints each new
// kiosk or online order's kitchen ticket, and carries status changes and acknowledgements to the
// server. Created at launch; lives for the run.
class IncomingOrdersCubit : public Cubit<IncomingOrdersState> {
  Q_OBJECT
 public:
  static constexpr qint64 kPollMs = 10000;
  static constexpr qint64 kSubscribedPollMs = 60000;
  static constexpr qint64 kChimeMs = 20000;

  // What the holder works with; defaults are the app's own.
  struct Services {
    std::function<QCoro::Task<PosDeviceInfo>()> device;  // default: defaultDevice
    KioskTicketPrinter* printer = nullptr;                // default: KioskTicketPrinter::instance()
    BinaryMessenger* messenger = nullptr;                 // for the sound; default: the process-wide one
  };

  IncomingOrdersCubit();
  explicit IncomingOrdersCubit(Services services, QObject* parent = nullptr);
  ~IncomingOrdersCubit() override;

  QCoro::Task<void> poll();
  // The list changes only once the server took the change; a refused one leaves the order as it
  // was and brings back the server's reason. A second change of an order whose first is under
  // way sends nothing.
  QCoro::Task<StatusChange> updateStatus(qint64 orderId, QString status,
                                         std::optional<QString> causeOfRejection = std::nullopt);
  QCoro::Task<void> acknowledgeAll(QList<qint64> orderIds);
  QCoro::Task<bool> printKitchen(qint64 orderId);
  QCoro::Task<bool> printReceipt(qint64 orderId);
  void close();

  bool isClosed() const { return closed_; }
  bool isPolling() const { return polling_; }
  qint64 pollPeriodMs() const { return pollTimer_.isActive() ? pollTimer_.interval() : 0; }
  bool chiming() const { return chimeTimer_ != nullptr; }
  bool alerted(qint64 orderId) const { return alerted_.contains(orderId); }
  bool changing(qint64 orderId) const { return changing_.contains(orderId); }
  PosRealtimeService* realtime() const { return realtime_; }

  // The host name ("POS" when unknown) and no id.
  static QCoro::Task<PosDeviceInfo> defaultDevice();
  // "pos:" and the signed-in account's user name, or "pos".
  static QString _deviceLabel();

 private:
  QCoro::Task<void> _start();
  void _restartPolling(qint64 periodMs);
  void _autoPrint(const IncomingOrder& order);
  QCoro::Task<void> _printTicket(qint64 orderId);
  void _startChiming();
  void _chime();
  void _stopChiming();
  void emitOpen(IncomingOrdersState next);
  void launchPoll();

  Services services_;
  IncomingOrdersRepository repository_;
  std::unique_ptr<NotificationSoundPlayer> player_;
  PosRealtimeService* realtime_ = nullptr;
  ClockTimer pollTimer_;
  std::unique_ptr<ClockTimer> chimeTimer_;
  QSet<qint64> alerted_;
  QSet<qint64> printing_;  // automatic tickets under way, so a retry never overlaps one
  QSet<qint64> changing_;  // status changes under way
  bool polling_ = false;
  bool pollAgain_ = false;       // asked for while a poll was out: one more when it ends
  quint64 statusChanges_ = 0;    // status changes shown so far; a poll sent before one is stale
  bool closed_ = false;
};
