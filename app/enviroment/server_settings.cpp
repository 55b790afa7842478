/*
 * Builds the server origins and the two web site URLs, reading the environment again at each call.
 * An override is trimmed and loses its trailing slashes, because the paths joined to it start with
 * one.
 */
#include "enviroment/server_settings.h"

#include <QtGlobal>

namespace {
// The live origin is the one address here without an override.
const char* const kLiveOrigin = "https://backoffice.quillmart.app";
const char* const kDemoOrigin = "https://demo.backoffice.quillmart.app";
const char* const kUpdateOrigin = "https://www.quillmart.app";
}  // namespace

QString ServerSettings::liveOrigin() { return QString::fromLatin1(kLiveOrigin); }

QString ServerSettings::demoOrigin() {
  QString override = qEnvironmentVariable("QM_DEMO_SERVER").trimmed();
  while (override.endsWith(QLatin1Char('/'))) override.chop(1);
  // A variable holding only blanks or slashes is empty by now and counts as unset.
  return override.isEmpty() ? QString::fromLatin1(kDemoOrigin) : override;
}

QString ServerSettings::updateFeedUrl() {
  QString origin = qEnvironmentVariable("QM_UPDATE_ORIGIN").trimmed();
  while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
  return (origin.isEmpty() ? QString::fromLatin1(kUpdateOrigin) : origin) + QStringLiteral("/POS/appcast.xml");
}

QString ServerSettings::statusUrl() {
  QString origin = qEnvironmentVariable("QM_STATUS_ORIGIN").trimmed();
  while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
  return (origin.isEmpty() ? QString::fromLatin1(kUpdateOrigin) : origin) + QStringLiteral("/up");
}
