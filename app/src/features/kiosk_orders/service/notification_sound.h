#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/method_channel.h"

// One sound the till can play for a new order; no asset means the platform's own alert sound.
struct NotificationSoundOption {
  QString id;
  QString label;
  std::optional<QString> asset;  // among the module's assets, e.g. "sounds/chime.wav"
  bool operator==(const NotificationSoundOption&) const = default;
};

// The stored choice of sound ("notification_sound") and whether sounds play at all
// ("notification_sound_enabled"), read from and written to the data store each time. Before the
// data store is open reads find nothing and writes are dropped.
class NotificationSoundSettings {
 public:
  static const QList<NotificationSoundOption>& options();
  // The option with exactly this id; "chime" for none or an unknown id.
  static NotificationSoundOption optionFor(const std::optional<QString>& id);

  NotificationSoundOption sound() const;
  void setSound(const NotificationSoundOption& option);
  // Off only when the stored value is exactly "0".
  bool enabled() const;
  void setEnabled(bool enabled);
};

// The audio plugin's player: one player of the platform per instance, made on first use.
class AudioPlayerClient {
 public:
  static inline const QString channelName = QStringLiteral("quillmart/audio");
  explicit AudioPlayerClient(BinaryMessenger* messenger = nullptr);

  QCoro::Task<void> setReleaseMode(QString mode);
  QCoro::Task<void> setPlayerMode(QString mode);
  QCoro::Task<void> stop();
  QCoro::Task<void> playAsset(QString asset);
  QCoro::Task<void> dispose();
  // The platform's alert sound (not tied to a player).
  QCoro::Task<void> systemAlert();

  const QString& playerId() const { return playerId_; }

 private:
  MethodChannel channel_;
  QString playerId_;
};

// Plays the chosen alert. A missing sound file or an audio failure falls back to the platform's
// alert sound; nothing here ever fails towards the caller.
class NotificationSoundPlayer {
 public:
  explicit NotificationSoundPlayer(NotificationSoundSettings settings = {}, BinaryMessenger* messenger = nullptr);
  ~NotificationSoundPlayer();
  NotificationSoundPlayer(const NotificationSoundPlayer&) = delete;
  NotificationSoundPlayer& operator=(const NotificationSoundPlayer&) = delete;

  // Silent while sounds are off.
  QCoro::Task<void> play();
  // Plays `option` whatever the switch says (the sound dialog's preview).
  QCoro::Task<void> _play(NotificationSoundOption option);
  void _systemAlert();
  QCoro::Task<void> dispose();

  NotificationSoundSettings& settings() { return settings_; }

 private:
  static void hapticImpact();
  static void systemAlert(BinaryMessenger* messenger);
  NotificationSoundSettings settings_;
  BinaryMessenger* messenger_;
  std::unique_ptr<AudioPlayerClient> player_;
};
