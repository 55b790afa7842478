/*
 * Stores which alert the till plays and plays it through the platform's audio channel. play()
 * checks the stored switch, reads the stored choice and hands it to _play(), which drives one
 * reused player, or the platform's alert when the option has no asset or the player fails.
 * Settings are read again for each alert, so a change counts from the next one. Coroutines here
 * copy what they need before waiting, because the player object may be disposed meanwhile.
 */
#include "features/kiosk_orders/service/notification_sound.h"

#include <QCborMap>
#include <QUuid>

#include "core/bloc.h"
#include "services/app_log.h"
#include "services/qm_storage.h"
#include "services/storage.h"

namespace {

std::optional<QString> readKey(const QString& key) {
  AtomicFileStore* store = QmStorage::data();
  if (!store) return std::nullopt;
  return store->get(key);
}

// A failed write is logged and not reported, so the caller goes on as if saved and the next read
// gives what the store still holds.
void writeKey(const QString& key, const QString& value) {
  AtomicFileStore* store = QmStorage::data();
  if (!store) return;
  try {
    store->set(key, value);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Notification sound setting not saved: ") + QString::fromUtf8(e.what()));
  }
}

QString errorText(const std::exception& e) {
  // A platform error without a message is described by its code, so the log line does not end
  // empty.
  if (const auto* p = dynamic_cast<const PlatformException*>(&e)) return p->message.isEmpty() ? p->code : p->message;
  return QString::fromUtf8(e.what());
}

}  // namespace

const QList<NotificationSoundOption>& NotificationSoundSettings::options() {
  // The ids are what gets stored, so renaming one sends tills that chose it back to the first
  // entry. That first entry is the default in optionFor(), which makes the order matter.
  static const QList<NotificationSoundOption> all = {
      {QStringLiteral("chime"), QStringLiteral("Chime"), QStringLiteral("sounds/chime.wav")},
      {QStringLiteral("ding"), QStringLiteral("Ding"), QStringLiteral("sounds/ding.wav")},
      {QStringLiteral("bell"), QStringLiteral("Bell"), QStringLiteral("sounds/bell.wav")},
      {QStringLiteral("alert"), QStringLiteral("Triple beep"), QStringLiteral("sounds/alert.wav")},
      {QStringLiteral("buzz"), QStringLiteral("Buzzer"), QStringLiteral("sounds/buzz.wav")},
      {QStringLiteral("system"), QStringLiteral("System alert sound"), std::nullopt},
  };
  return all;
}

NotificationSoundOption NotificationSoundSettings::optionFor(const std::optional<QString>& id) {
  if (id)
    for (const auto& o : options())
      if (o.id == *id) return o;
  return options().first();
}

NotificationSoundOption NotificationSoundSettings::sound() const {
  return optionFor(readKey(StorageKeys::notificationSound));
}

void NotificationSoundSettings::setSound(const NotificationSoundOption& option) {
  // Only the id is saved; label and asset are taken from the table when it is read back.
  writeKey(StorageKeys::notificationSound, option.id);
}

bool NotificationSoundSettings::enabled() const {
  // A missing value compares unequal to "0", so sounds are on before anything was stored.
  return readKey(StorageKeys::notificationSoundEnabled) != QStringLiteral("0");
}

void NotificationSoundSettings::setEnabled(bool enabled) {
  writeKey(StorageKeys::notificationSoundEnabled, enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

// The random id names the player in each call made for it. A copy of the client carries the same
// id and so controls the same platform player.
AudioPlayerClient::AudioPlayerClient(BinaryMessenger* messenger)
    : channel_(channelName, messenger), playerId_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

namespace {
// By value, so a call outlives the client that started it.
QCoro::Task<void> callAudio(MethodChannel channel, QString method, QCborValue args) {
  QCoro::Task<QCborValue> call = channel.invokeMethod(method, args);
  co_await std::move(call);
}
}  // namespace

// Not a coroutine itself: it builds the arguments and gives callAudio() copies, so the returned
// task needs nothing more from this client. The methods below work the same way.
QCoro::Task<void> AudioPlayerClient::setReleaseMode(QString mode) {
  const QCborMap args{{QStringLiteral("playerId"), playerId_}, {QStringLiteral("mode"), mode}};
  return callAudio(channel_, QStringLiteral("setReleaseMode"), args);
}
QCoro::Task<void> AudioPlayerClient::setPlayerMode(QString mode) {
  const QCborMap args{{QStringLiteral("playerId"), playerId_}, {QStringLiteral("mode"), mode}};
  return callAudio(channel_, QStringLiteral("setPlayerMode"), args);
}
QCoro::Task<void> AudioPlayerClient::stop() {
  const QCborMap args{{QStringLiteral("playerId"), playerId_}};
  return callAudio(channel_, QStringLiteral("stop"), args);
}
QCoro::Task<void> AudioPlayerClient::playAsset(QString asset) {
  const QCborMap args{{QStringLiteral("playerId"), playerId_}, {QStringLiteral("asset"), asset}};
  return callAudio(channel_, QStringLiteral("play"), args);
}
QCoro::Task<void> AudioPlayerClient::dispose() {
  const QCborMap args{{QStringLiteral("playerId"), playerId_}};
  return callAudio(channel_, QStringLiteral("dispose"), args);
}
// Sends no player id, so a freshly made client will do and no player has to exist.
QCoro::Task<void> AudioPlayerClient::systemAlert() {
  return callAudio(channel_, QStringLiteral("systemAlert"), QCborValue());
}

NotificationSoundPlayer::NotificationSoundPlayer(NotificationSoundSettings settings, BinaryMessenger* messenger)
    : settings_(settings), messenger_(messenger) {}

NotificationSoundPlayer::~NotificationSoundPlayer() = default;

QCoro::Task<void> NotificationSoundPlayer::play() {
  if (!settings_.enabled()) co_return;
  QCoro::Task<void> sound = _play(settings_.sound());
  co_await std::move(sound);
  // Static, so calling it after the wait touches no member of an object that may be gone.
  hapticImpact();
}

QCoro::Task<void> NotificationSoundPlayer::_play(NotificationSoundOption option) {
  // Copied before the first wait, because the fallback at the end may run after this object is
  // gone.
  BinaryMessenger* messenger = messenger_;
  if (!option.asset) {
    systemAlert(messenger);
    co_return;
  }
  QString failure;
  try {
    // Made on the first sound that has an asset. dispose() empties player_, so a later alert makes
    // a new player with a new id.
    if (!player_) {
      player_ = std::make_unique<AudioPlayerClient>(messenger_);
      // Settings of a new player are not waited for; the channel keeps them ahead of the play.
      StateHolder::launch(player_->setReleaseMode(QStringLiteral("stop")));
      StateHolder::launch(player_->setPlayerMode(QStringLiteral("lowLatency")));
    }
    // The same player for every alert: a new alert cuts off one still playing. Nothing of this
    // object is touched after a wait (the player may be disposed meanwhile).
    AudioPlayerClient player = *player_;
    // The stop is awaited before the new sound starts. If it throws, the sound is not tried and
    // the fallback below runs.
    QCoro::Task<void> stop = player.stop();
    co_await std::move(stop);
    QCoro::Task<void> start = player.playAsset(*option.asset);
    co_await std::move(start);
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  // Reached only after an exception, since the successful path returns inside the try.
  dd(QStringLiteral("Notification sound \"") + option.id + QStringLiteral("\" failed, using system alert: ") + failure);
  systemAlert(messenger);
}

void NotificationSoundPlayer::_systemAlert() { systemAlert(messenger_); }

// Launched without waiting, so callers go on at once. The lambda captures nothing and gets the
// messenger as an argument, so its coroutine depends on neither the lambda nor the player.
void NotificationSoundPlayer::systemAlert(BinaryMessenger* messenger) {
  auto alert = [](BinaryMessenger* m) -> QCoro::Task<void> {
    try {
      AudioPlayerClient client(m);
      QCoro::Task<void> call = client.systemAlert();
      co_await std::move(call);
    } catch (...) {
      // The platform's beep is best effort.
    }
  };
  StateHolder::launch(alert(messenger));
}

QCoro::Task<void> NotificationSoundPlayer::dispose() {
  // Taken out of the member before the wait: a second dispose() finds nothing to do, and a play()
  // in between makes its own player.
  std::unique_ptr<AudioPlayerClient> player = std::move(player_);
  if (!player) co_return;
  try {
    auto disposing = player->dispose();
    co_await std::move(disposing);
  } catch (...) {
    // Released on the platform side with the plugin anyway.
  }
}

void NotificationSoundPlayer::hapticImpact() {
  // A till has no vibration motor; the request is a no-op on desktop platforms.
}
