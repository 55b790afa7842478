/*
 * Works out which server the app talks to and the full URL of its endpoints. A load picks a file
 * by server URL, reads it from the asset folder, has EnvParser parse it and puts the map into the
 * one process-wide Config; getters then join the base URL with a path looked up there. The base
 * URL is not part of Config: it is read through StoreHooks at each call, so the hooks must be
 * connected before a load can follow the stored server.
 */
#include "enviroment/enviroment.h"

#include <QFile>
#include <QRegularExpression>
#include <memory>

#include "enviroment/env_parser.h"
#include "enviroment/server_settings.h"
#include "services/store_hooks.h"

namespace {

using ConfigMap = QHash<QString, QString>;

struct Config {
  std::shared_ptr<const ConfigMap> map = std::make_shared<const ConfigMap>();
  bool loaded = false;
  QString assetFolder = QStringLiteral(":/assets/env");
};

Config& config() {
  static Config c;
  return c;
}

const QString kServerUrlKey = QStringLiteral("SERVER_URL");

std::optional<QString> configValue(const QString& key) {
  // Holding a copy of the shared pointer keeps this map alive even if a load swaps in another. A
  // key present with an empty value returns that empty string, so a caller's default applies only
  // to an absent key.
  const auto map = config().map;
  const auto it = map->constFind(key);
  if (it == map->cend()) return std::nullopt;
  return *it;
}

}  // namespace

// The message uses the parameter, not kind_, because the base class is constructed before the
// member.
EnvFileError::EnvFileError(Kind kind, const QString& file)
    : std::runtime_error((kind == Kind::NotFound ? QStringLiteral("Configuration file not found: ")
                                                 : QStringLiteral("Configuration file is empty: "))
                             .append(file)
                             .toStdString()),
      kind_(kind) {}

QString Enviroment::productionBaseUrl() {
  return ServerSettings::liveOrigin() + QLatin1String(ServerSettings::kApiPath);
}

QList<Enviroment::Server> Enviroment::servers() {
  return {
      {ServerSettings::demoOrigin() + QLatin1String(ServerSettings::kApiPath), QStringLiteral("Demo"),
       QStringLiteral(".env.development")},
      {productionBaseUrl(), QStringLiteral("Live"), QStringLiteral(".env.production")},
  };
}

QString Enviroment::configFileFor(const QString& baseUrl) {
  for (const Server& s : servers())
    if (s.baseUrl == baseUrl) return s.file;
  return QStringLiteral(".env");
}

QString Enviroment::baseUrl() { return StoreHooks::read(kServerUrlKey).value_or(productionBaseUrl()); }

QString Enviroment::assetsBaseUrl() {
  QString url = baseUrl();
  const QLatin1String api(ServerSettings::kApiPath);
  // ".../webservice_ionic/tevApiNew" is cut back to the bare origin; a stored URL with another
  // ending is returned unchanged.
  if (url.endsWith(api)) url.chop(api.size());
  return url;
}

bool Enviroment::isLoaded() { return config().loaded; }

// Both throws come before config() is changed, so a failed load leaves the previous map and loaded
// flag in force.
void Enviroment::loadFile(const QString& file) {
  QFile f(config().assetFolder + QLatin1Char('/') + file);
  if (!f.exists() || !f.open(QIODevice::ReadOnly)) throw EnvFileError(EnvFileError::Kind::NotFound, file);
  const QString text = QString::fromUtf8(f.readAll());
  if (text.isEmpty()) throw EnvFileError(EnvFileError::Kind::Empty, file);
  // Parsed aside and swapped in whole, so requests during a load keep the previous map.
  config().map = std::make_shared<const ConfigMap>(EnvParser::parse(text.split(QLatin1Char('\n'))));
  config().loaded = true;
}

QCoro::Task<void> Enviroment::loadEnvStored() {
  if (config().loaded) co_return;
  loadFile(configFileFor(StoreHooks::read(kServerUrlKey).value_or(productionBaseUrl())));
}

QCoro::Task<void> Enviroment::loadEnv(const QString& url) {
  loadFile(configFileFor(url));
  co_return;
}

QString Enviroment::endpointUrl(const QString& key, const QString& defaultPath) {
  if (!config().loaded) return QString();
  // With no END_POINT_LOGIN configured, loginUrl is the base URL followed by "/login".
  return baseUrl() + QLatin1Char('/') + configValue(key).value_or(defaultPath);
}

#define QM_DEFINE_GETTER(getter, key, path) \
  QString Enviroment::getter() { return endpointUrl(QStringLiteral(key), QStringLiteral(path)); }
QM_ENDPOINTS(QM_DEFINE_GETTER)
#undef QM_DEFINE_GETTER

QString Enviroment::forgotPasswordUrl() {
  return baseUrl() + QLatin1Char('/') +
         configValue(QStringLiteral("END_POINT_FORGOT_PASSWORD")).value_or(QStringLiteral("forgot_password"));
}

// Built on addonTemplatesUrl, so configuring END_POINT_ADDON_TEMPLATES moves the save and delete
// URLs with it.
QString Enviroment::addonTemplateSaveUrl() { return addonTemplatesUrl() + QStringLiteral("/save"); }
QString Enviroment::addonTemplateDeleteUrl() { return addonTemplatesUrl() + QStringLiteral("/delete"); }

QString Enviroment::reverbAppKey() { return configValue(QStringLiteral("REVERB_APP_KEY")).value_or(QString()); }
QString Enviroment::demoUser() { return configValue(QStringLiteral("DEMO_USER")).value_or(QString()); }
QString Enviroment::demoPwd() { return configValue(QStringLiteral("DEMO_PWD")).value_or(QString()); }

std::optional<int> Enviroment::reverbPort() {
  const auto text = configValue(QStringLiteral("REVERB_PORT"));
  if (!config().loaded || !text) return std::nullopt;
  static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
  if (!whole.match(*text).hasMatch()) return std::nullopt;
  bool ok = false;
  const int port = text->toInt(&ok);
  // Digits that pass the pattern can still overflow an int; ok is then false and no port is
  // returned.
  return ok ? std::optional<int>(port) : std::nullopt;
}

void Enviroment::setAssetFolder(const QString& folder) { config().assetFolder = folder; }

// The asset folder is kept as last set; only the map and the flag go back.
void Enviroment::reset() {
  config().map = std::make_shared<const ConfigMap>();
  config().loaded = false;
}
