/*
 * Counts refused passcodes and works out how long the keypads must wait. The throttle object holds
 * no state: refused() and msLeft() both go through current(), which reads the tries from the data
 * store, or from a static copy while none is open, drops what has expired and writes back what
 * changed. PasscodeCountdown arms a one-shot timer from msLeft(), and its timeout calls sync()
 * again until the wait is over.
 */
#include "core/passcode_throttle.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/clock.h"
#include "core/outside_json.h"
#include "services/app_log.h"
#include "services/qm_storage.h"
#include "services/storage.h"

namespace {
using Json = nlohmann::ordered_json;

// The till's wrong passcodes still within the window, and the end of a wait.
struct Tries {
  std::vector<qint64> wrongMs;
  qint64 untilMs = 0;
  bool operator==(const Tries&) const = default;
};

// Kept here only while no data store is open.
Tries& unstored() {
  static Tries tries;
  return tries;
}

// Text that does not parse, or a field of the wrong type, counts as absent and leaves that part at
// its default.
Tries readTries() {
  AtomicFileStore* store = QmStorage::data();
  if (!store) return unstored();
  Tries tries;
  const std::optional<QString> text = store->get(StorageKeys::passcodeThrottle);
  if (!text) return tries;
  const Json stored = outside_json::parseOrDiscarded(text->toUtf8());
  if (!stored.is_object()) return tries;
  if (const auto until = stored.find("until"); until != stored.end() && until->is_number_integer())
    tries.untilMs = until->get<qint64>();
  if (const auto wrong = stored.find("wrong"); wrong != stored.end() && wrong->is_array())
    for (const Json& at : *wrong)
      if (at.is_number_integer() && int(tries.wrongMs.size()) < PasscodeThrottle::kTries)
        tries.wrongMs.push_back(at.get<qint64>());
  return tries;
}

void write(const Tries& tries) {
  AtomicFileStore* store = QmStorage::data();
  if (!store) {
    unstored() = tries;
    return;
  }
  Json text = Json::object();
  text["wrong"] = tries.wrongMs;
  text["until"] = tries.untilMs;
  try {
    store->set(StorageKeys::passcodeThrottle, QString::fromStdString(text.dump()));
  } catch (const StorageError& e) {
    dd(QStringLiteral("Passcode tries not stored: ") + QString::fromUtf8(e.what()));
  }
}

// The tries as they stand at `nowMs`. A try stamped later than now (the clock went back) counts
// from now, and a wait never ends later than its length from now.
Tries current(qint64 nowMs) {
  const Tries stored = readTries();
  Tries tries = stored;
  for (qint64& at : tries.wrongMs) at = std::min(at, nowMs);
  std::erase_if(tries.wrongMs, [nowMs](qint64 at) { return nowMs - at >= PasscodeThrottle::kWindowMs; });
  // With now at 100000, a stored end of 190000 becomes 130000.
  tries.untilMs = std::min(tries.untilMs, nowMs + PasscodeThrottle::kWaitMs);
  // msLeft() comes through here too, so the store is written only when a try expired or a time was
  // pulled back.
  if (tries != stored) write(tries);
  return tries;
}
}  // namespace

PasscodeThrottle& PasscodeThrottle::of(const QString&) {
  static PasscodeThrottle till;
  return till;
}

void PasscodeThrottle::resetAll() {
  unstored() = Tries{};
  if (AtomicFileStore* store = QmStorage::data()) {
    try {
      store->remove(StorageKeys::passcodeThrottle);
    } catch (const StorageError&) {
    }
  }
}

void PasscodeThrottle::refused() {
  const qint64 now = Clock::instance().nowMs();
  Tries tries = current(now);
  // A refusal during a wait is not counted, so it neither lengthens the wait nor carries over into
  // the next count.
  if (tries.untilMs > now) return;
  tries.wrongMs.push_back(now);
  if (int(tries.wrongMs.size()) >= kTries) {
    tries.wrongMs.clear();
    tries.untilMs = now + kWaitMs;
  }
  write(tries);
}

qint64 PasscodeThrottle::msLeft() const {
  const qint64 now = Clock::instance().nowMs();
  return std::clamp<qint64>(current(now).untilMs - now, 0, kWaitMs);
}

// 29001 ms gives 30 and 1 ms gives 1, so waiting() stays true until nothing is left.
int PasscodeThrottle::secondsLeft() const { return int((msLeft() + 999) / 1000); }

QString PasscodeThrottle::waitText(int seconds) {
  return QStringLiteral("Too many wrong passcodes. Try again in %1 s.").arg(seconds);
}

PasscodeCountdown::PasscodeCountdown(QString keypad, QObject* parent)
    : QObject(parent), keypad_(std::move(keypad)), timer_(new ClockTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &ClockTimer::timeout, this, [this] {
    // The timer is armed again before tick() goes out; once the wait is over sync() stops it, and
    // this last tick still goes out.
    sync();
    Q_EMIT tick();
  });
}

void PasscodeCountdown::sync() {
  const qint64 left = throttle().msLeft();
  if (left <= 0) {
    timer_->stop();
    return;
  }
  // Next at the turn of the shown second.
  const qint64 step = left % 1000 == 0 ? 1000 : left % 1000;
  // With 29400 ms left the keypad shows 30 and the timer runs 400 ms, to the point where 29 is
  // due; from there the steps are 1000 ms.
  timer_->start(step);
}
