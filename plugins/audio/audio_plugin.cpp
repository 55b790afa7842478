/*
 * Answers sound calls on the quillmart/audio channel by keeping one QSoundEffect per player id. A
 * play call checks the asset and the output device, then replays the effect if that sound is
 * already loaded, or starts loading it and replies later. Such a delayed reply comes from
 * whichever happens first: the effect becomes ready, it fails, or the time limit passes.
 */
#include "audio_plugin.h"

#include <QApplication>
#include <QCborMap>
#include <QFile>
#include <QHash>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "qm_plugin_channel.h"

namespace {

// The module's assets are compiled into its resources under this folder.
const QString kAssetRoot = QStringLiteral(":/assets/");
constexpr int kLoadLimitMs = 5000;

// The sounds of the module's players, by player id; each player plays one sound at a time.
class AudioPlayers {
 public:
  ~AudioPlayers() { qDeleteAll(effects_); }

  void handle(const QString& method, const QCborValue& args, const qm::MethodResult& result) {
    const QString id = args.toMap().value(QStringLiteral("playerId")).toString();
    if (method == QLatin1String("setReleaseMode") || method == QLatin1String("setPlayerMode")) {
      // Sounds are short effects that stop at their end and are kept loaded: both modes hold already.
      result.success();
    } else if (method == QLatin1String("stop")) {
      // An unknown id yields null, so stopping a player that has not played yet still succeeds.
      if (QSoundEffect* e = effects_.value(id)) e->stop();
      result.success();
    } else if (method == QLatin1String("play")) {
      play(id, args.toMap().value(QStringLiteral("asset")).toString(), result);
    } else if (method == QLatin1String("dispose")) {
      // Taken out of the hash before the deferred delete, so the destructor does not delete it a
      // second time.
      if (QSoundEffect* e = effects_.take(id)) e->deleteLater();
      result.success();
    } else if (method == QLatin1String("systemAlert")) {
      QApplication::beep();
      result.success();
    } else {
      result.notImplemented(method);
    }
  }

 private:
  void play(const QString& id, const QString& asset, const qm::MethodResult& result) {
    const QString path = kAssetRoot + asset;
    // The asset "chime.wav" is ":/assets/chime.wav" here and "qrc:/assets/chime.wav" as the source
    // URL below. Names with ".." are refused to keep the path under the asset folder.
    if (asset.isEmpty() || asset.contains(QLatin1String("..")) || !QFile::exists(path)) {
      result.error(QStringLiteral("asset_not_found"), QStringLiteral("No sound asset ") + asset);
      return;
    }
    if (QMediaDevices::audioOutputs().isEmpty()) {
      result.error(QStringLiteral("no_audio_device"), QStringLiteral("No audio output device"));
      return;
    }
    // A reference into the hash: a new id gets a null entry, and the assignment below stores the
    // new effect in it.
    QSoundEffect*& effect = effects_[id];
    if (!effect) effect = new QSoundEffect;
    const QUrl source(QStringLiteral("qrc") + path);
    if (effect->source() == source && effect->status() == QSoundEffect::Ready) {
      effect->play();
      result.success();
      return;
    }
    effect->setSource(source);
    // Loading is asynchronous: answer once the sound starts or fails.
    QPointer<QSoundEffect> guard(effect);
    // Shared by the status handler and the timer so that one call is not answered twice. After a
    // timeout, a late load no longer starts the sound for this call.
    auto answered = std::make_shared<bool>(false);
    auto settle = [guard, result, answered] {
      if (*answered || !guard) return;
      if (guard->status() == QSoundEffect::Ready) {
        *answered = true;
        guard->play();
        result.success();
      } else if (guard->status() == QSoundEffect::Error) {
        *answered = true;
        result.error(QStringLiteral("play_failed"), QStringLiteral("The sound could not be loaded"));
      }
    };
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, settle);
    QTimer::singleShot(kLoadLimitMs, effect, [result, answered] {
      if (*answered) return;
      *answered = true;
      result.error(QStringLiteral("play_failed"), QStringLiteral("The sound did not load in time"));
    });
    // The status may already be final after setSource, with no further signal to wait for.
    settle();
  }

  QHash<QString, QSoundEffect*> effects_;
};

// Members are destroyed in reverse order, so the channel goes before the players its handler
// points to.
struct AudioPlugin {
  std::unique_ptr<AudioPlayers> players = std::make_unique<AudioPlayers>();
  std::unique_ptr<qm::PluginMethodChannel> channel;
};

}  // namespace

void QmAudioPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar) {
  if (!registrar) return;
  auto plugin = std::make_unique<AudioPlugin>();
  plugin->channel = std::make_unique<qm::PluginMethodChannel>(QmPluginRegistrarGetMessenger(registrar), "quillmart/audio");
  AudioPlayers* players = plugin->players.get();
  plugin->channel->setMethodCallHandler(
      [players](const QString& method, const QCborValue& args, const qm::MethodResult& result) {
        players->handle(method, args, result);
      });
  qm::addPlugin(registrar, std::move(plugin));
}
