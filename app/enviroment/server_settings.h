#pragma once
#include <QString>

// Where the two back-office servers live. The one place for their host names; the
// environment variable QM_DEMO_SERVER (an origin such as http://127.0.0.1:8077) replaces
// the demo server's, so the back-office simulator in tools/ can stand in for it.
namespace ServerSettings {
inline constexpr const char* kApiPath = "/webservice_ionic/tevApiNew";
QString liveOrigin();
QString demoOrigin();
// The update feed: "/POS/appcast.xml" on our web site (QM_UPDATE_ORIGIN replaces the origin).
QString updateFeedUrl();
// The register's status dot asks this: "/up" on our web site (QM_STATUS_ORIGIN replaces the origin).
QString statusUrl();
}  // namespace ServerSettings
