/*
 * Keeps the list of open orders in step with the server and acts on what is new in it. The timer,
 * the real-time channel and refused status changes all go through launchPoll(), and poll() lets
 * one request run at a time. An answer is emitted as state first; then new orders are printed and
 * the chime is started or stopped from that state. Status changes and acknowledgements edit the
 * list locally as well, and statusChanges_ lets a poll notice that its answer is older than such a
 * status change. After closed_ is set, emitOpen() drops late results.
 */
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"

#include "services/session_identifier.h"

#include "services/pos_device_identity.h"


#include "features/kiosk_orders/service/kiosk_ticket_printer.h"
#include "features/kiosk_orders/service/pos_realtime_service.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/storage.h"

bool IncomingOrdersState::hasPending() const {
  for (const auto& o : pending)
    if (!o.acknowledgedAt) return true;
  return false;
}

int IncomingOrdersState::count() const {
  int n = 0;
  for (const auto& o : pending)
    if (!o.acknowledgedAt) ++n;
  return n;
}

// Fields left unset in c keep their value, so a poll can replace the orders without losing
// printFailed.
IncomingOrdersState IncomingOrdersState::copyWith(Changes c) const {
  IncomingOrdersState s = *this;
  if (c.pending) s.pending = std::move(*c.pending);
  if (c.reachable) s.reachable = *c.reachable;
  if (c.printFailed) s.printFailed = std::move(*c.printFailed);
  if (c.alertsEnabled) s.alertsEnabled = *c.alertsEnabled;
  if (c.phonePrepayThreshold) s.phonePrepayThreshold = *c.phonePrepayThreshold;
  return s;
}

IncomingOrdersCubit::IncomingOrdersCubit() : IncomingOrdersCubit(Services{}) {}

IncomingOrdersCubit::IncomingOrdersCubit(Services services, QObject* parent)
    : Cubit<IncomingOrdersState>(IncomingOrdersState{}, parent), services_(std::move(services)) {
  if (!services_.device) services_.device = &IncomingOrdersCubit::defaultDevice;
  if (!services_.printer) services_.printer = &KioskTicketPrinter::instance();
  player_ = std::make_unique<NotificationSoundPlayer>(NotificationSoundSettings{}, services_.messenger);
  connect(&pollTimer_, &ClockTimer::timeout, this, [this] { launchPoll(); });
  // Last, because the coroutine starts running inside this call and already uses services_ and the
  // timer connection.
  launch(_start());
}

IncomingOrdersCubit::~IncomingOrdersCubit() {
  // Set before dispose(), so a subscription callback raised by it finds closed_ and does not start
  // the timer again.
  closed_ = true;
  if (realtime_) realtime_->dispose();
}

// A failed read leaves the uuid empty and the name is still returned, so a till without an
// identifier can poll all the same.
QCoro::Task<PosDeviceInfo> IncomingOrdersCubit::defaultDevice() {
  PosDeviceIdentity& identity = PosDeviceIdentity::instance();
  QString uuid;
  try {
    QCoro::Task<QString> reading = identity.uuid();
    uuid = co_await std::move(reading);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Device identifier not available: ") + QString::fromUtf8(e.what()));
  }
  co_return PosDeviceInfo{identity.name(), uuid};
}

// A user name "till1" gives "pos:till1". No stored user, a missing, null or empty name and a
// storage error all give plain "pos", so an acknowledgement is not held up by the label.
QString IncomingOrdersCubit::_deviceLabel() {
  try {
    const auto user = Storage().loginUserRecord();
    if (user && user->is_object()) {
      const auto it = user->find("username");
      const QString name = it == user->end() ? QString() : IncomingJson::toText(*it);
      if (!name.isEmpty()) return QStringLiteral("pos:") + name;
    }
  } catch (const std::exception&) {
  }
  return QStringLiteral("pos");
}

QCoro::Task<void> IncomingOrdersCubit::_start() {
  // The event's content is ignored: it only triggers a poll, which remains the one source of the
  // list. The service must exist before the first poll, which calls checkAccount() on it.
  realtime_ = new PosRealtimeService(
      [this](const nlohmann::ordered_json&) { launchPoll(); },
      [this](bool subscribed) { _restartPolling(subscribed ? kSubscribedPollMs : kPollMs); }, this);
  realtime_->_connect();
  QCoro::Task<void> first = poll();
  co_await guarded(std::move(first));
  if (closed_) co_return;
  // The subscription may have come or gone during the first poll, so the period is chosen from its
  // present state.
  _restartPolling(realtime_->subscribed() ? kSubscribedPollMs : kPollMs);
}

void IncomingOrdersCubit::launchPoll() { launch(poll()); }

void IncomingOrdersCubit::_restartPolling(qint64 periodMs) {
  // Stopping first makes the new period count from now. Once closed, the timer stays stopped.
  pollTimer_.stop();
  if (closed_) return;
  pollTimer_.start(periodMs);
}

void IncomingOrdersCubit::emitOpen(IncomingOrdersState next) {
  if (!closed_) emit(std::move(next));
}

QCoro::Task<void> IncomingOrdersCubit::poll() {
  if (closed_) co_return;
  if (polling_) {
    // An order announced now may be missing from the answer on its way.
    pollAgain_ = true;
    co_return;
  }
  // Nobody signed in: no account to ask for, and no server chosen yet.
  if (sessionIdentifier.isEmpty()) co_return;
  polling_ = true;
  // Cleared as the request begins, so from here on it records only calls that arrive while this
  // one is out.
  pollAgain_ = false;
  // Compared after the answer. If this is 4 and a status change makes it 5 meanwhile, the answer
  // is dropped and a new poll sent.
  const quint64 changesBefore = statusChanges_;
  if (realtime_) realtime_->checkAccount();
  try {
    QCoro::Task<PosDeviceInfo> deviceTask = services_.device();
    const PosDeviceInfo device = co_await guarded(std::move(deviceTask));
    QCoro::Task<IncomingOrdersResult> fetch = repository_.fetch(device.name, device.uuid);
    IncomingOrdersResult result = co_await guarded(std::move(fetch));
    if (closed_) {
      polling_ = false;
      co_return;
    }
    if (statusChanges_ != changesBefore) {
      // Answered before a status change shown since: it would bring the earlier status back.
      polling_ = false;
      // polling_ has to be false by now; otherwise the new poll would just set pollAgain_ and
      // return, and nothing would run it.
      launchPoll();
      co_return;
    }
    // Collected before the emit but handled after it, so the printing and chiming below see the
    // new list in state().
    std::vector<IncomingOrder> fresh;
    for (const auto& o : result.orders)
      if (o.needsAlert() && !alerted_.contains(o.orderId)) fresh.push_back(o);
    const bool alerts = result.alertsEnabled;
    emit(state().copyWith({.pending = result.orders,
                           .reachable = true,
                           .alertsEnabled = alerts,
                           .phonePrepayThreshold = result.phonePrepayThreshold}));
    for (const auto& o : fresh) {
      // Remembered even with alerts off, so turning them on later does not print and chime for
      // orders seen long before.
      alerted_.insert(o.orderId);
      if (alerts) _autoPrint(o);
    }
    if (alerts) {
      // A kitchen ticket that did not print is tried again while its order is listed.
      for (const auto& o : result.orders)
        if (state().printFailed.contains(o.orderId) && !printing_.contains(o.orderId)) _autoPrint(o);
    }
    if (!fresh.empty() && alerts) _startChiming();
    // Tested on the whole list and not just on the fresh orders, so an older unacknowledged order
    // keeps the chime going.
    if (!state().hasPending() || !alerts) _stopChiming();
  } catch (const std::exception& e) {
    dd(QStringLiteral("Incoming-orders poll failed: ") + QString::fromUtf8(e.what()));
    // The last known orders stay on show; only reachable changes, and the next successful poll
    // sets it back.
    emitOpen(state().copyWith({.reachable = false}));
  }
  polling_ = false;
  // However many calls came in during this poll, one more covers them all.
  if (pollAgain_ && !closed_) launchPoll();
}

void IncomingOrdersCubit::_autoPrint(const IncomingOrder& order) {
  if (printing_.contains(order.orderId)) return;
  // Marked before the launch, so a poll that finishes while the ticket prints does not send it
  // twice.
  printing_.insert(order.orderId);
  launch(_printTicket(order.orderId));
}

// Takes the id and not the order, because the order belongs to the poll's result and may be gone
// before printing ends.
QCoro::Task<void> IncomingOrdersCubit::_printTicket(qint64 orderId) {
  QCoro::Task<bool> print = services_.printer->printTicket(orderId);
  const bool ok = co_await guarded(std::move(print));
  printing_.remove(orderId);
  // Read after the await: when two tickets finish one after the other, each adds to the latest set
  // and neither overwrites the other's result.
  QSet<qint64> failed = state().printFailed;
  if (ok) failed.remove(orderId);
  else failed.insert(orderId);
  emitOpen(state().copyWith({.printFailed = failed}));
}

// Chimes at once for a new order even when the timer is already running, and leaves the running
// timer's rhythm as it is.
void IncomingOrdersCubit::_startChiming() {
  _chime();
  if (chimeTimer_) return;
  chimeTimer_ = std::make_unique<ClockTimer>();
  connect(chimeTimer_.get(), &ClockTimer::timeout, this, [this] {
    if (state().hasPending()) _chime();
    else _stopChiming();
  });
  chimeTimer_->start(kChimeMs);
}

void IncomingOrdersCubit::_chime() { launch(player_->play()); }

// release() empties chimeTimer_ immediately, so chiming() turns false and a new timer can be made
// while the old one awaits deletion.
void IncomingOrdersCubit::_stopChiming() {
  if (!chimeTimer_) return;
  chimeTimer_->stop();
  // Deleted later: this may run inside the timer's own tick.
  chimeTimer_.release()->deleteLater();
}

QCoro::Task<StatusChange> IncomingOrdersCubit::updateStatus(qint64 orderId, QString status,
                                                            std::optional<QString> causeOfRejection) {
  if (changing_.contains(orderId)) co_return StatusChange{};
  changing_.insert(orderId);
  // Runs alongside the status request. Its list update happens before its first wait, so the order
  // stops counting as unacknowledged without waiting for the server.
  launch(acknowledgeAll({orderId}));
  StatusChange change;
  try {
    // A cause passed with any status other than rejected is dropped.
    const std::optional<QString> reason = status == IncomingOrderStatus::rejected ? causeOfRejection : std::nullopt;
    QCoro::Task<StatusChange> asking = repository_.updateStatus(orderId, status, reason);
    change = co_await guarded(std::move(asking));
  } catch (const std::exception& e) {
    dd(QStringLiteral("Status change failed for #") + QString::number(orderId) + QStringLiteral(" -> ") + status +
       QStringLiteral(": ") + QString::fromUtf8(e.what()));
    change = StatusChange{false, messageOf(e)};
  }
  // Removed on success and failure alike, so the order can be changed again.
  changing_.remove(orderId);
  if (!change.ok) {
    // The list stays as the server has it; a poll brings its current view.
    launchPoll();
    co_return change;
  }
  // These two statuses keep the order listed; any other takes it out of the list.
  const bool keeps = status == IncomingOrderStatus::pending || status == IncomingOrderStatus::inPreparation;
  const QDateTime now = Clock::instance().now();
  std::vector<IncomingOrder> list;
  // Uses the list as it is after the wait, so orders that a poll brought in meanwhile are kept.
  for (const auto& o : state().pending) {
    if (o.orderId != orderId) list.push_back(o);
    else if (keeps) list.push_back(o.copyWith({.status = status, .acknowledgedAt = std::optional<QDateTime>(now)}));
  }
  // Counts accepted changes only. It makes a poll already under way discard its answer.
  ++statusChanges_;
  emitOpen(state().copyWith({.pending = list}));
  if (!state().hasPending()) _stopChiming();
  co_return change;
}

// Shows the acknowledgement before the server has it. A failure is only logged; the next poll
// brings the server's view.
QCoro::Task<void> IncomingOrdersCubit::acknowledgeAll(QList<qint64> orderIds) {
  if (orderIds.isEmpty()) co_return;
  const QDateTime now = Clock::instance().now();
  std::vector<IncomingOrder> list;
  for (const auto& o : state().pending) {
    // An order acknowledged earlier keeps its first time, though its id is still sent with the
    // others.
    if (orderIds.contains(o.orderId) && !o.acknowledgedAt)
      list.push_back(o.copyWith({.acknowledgedAt = std::optional<QDateTime>(now)}));
    else
      list.push_back(o);
  }
  emitOpen(state().copyWith({.pending = list}));
  if (!state().hasPending()) _stopChiming();
  try {
    QCoro::Task<qint64> ack = repository_.acknowledge(orderIds, _deviceLabel());
    co_await guarded(std::move(ack));
  } catch (const std::exception& e) {
    QStringList ids;
    for (qint64 id : orderIds) ids << QString::number(id);
    dd(QStringLiteral("Acknowledge failed for [") + ids.join(QStringLiteral(", ")) + QStringLiteral("]: ") +
       QString::fromUtf8(e.what()));
  }
}

// Success takes the order off the failed list and so ends the automatic retries. Failure is only
// reported to the caller and adds nothing to that list.
QCoro::Task<bool> IncomingOrdersCubit::printKitchen(qint64 orderId) {
  QCoro::Task<bool> print = services_.printer->printTicket(orderId, true);
  const bool ok = co_await guarded(std::move(print));
  if (ok) {
    QSet<qint64> failed = state().printFailed;
    failed.remove(orderId);
    emitOpen(state().copyWith({.printFailed = failed}));
  }
  co_return ok;
}

QCoro::Task<bool> IncomingOrdersCubit::printReceipt(qint64 orderId) {
  QCoro::Task<bool> print = services_.printer->printReceipt(orderId);
  co_return co_await guarded(std::move(print));
}

// The timer is stopped after dispose(), as a callback from there could restart it while closed_ is
// still false. The destructor calls dispose() once more.
void IncomingOrdersCubit::close() {
  if (closed_) return;
  if (realtime_) realtime_->dispose();
  pollTimer_.stop();
  _stopChiming();
  NotificationSoundPlayer* player = player_.get();
  launch(player->dispose());
  closed_ = true;
}
