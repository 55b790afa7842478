/*
 * Reports the kind of network link on two channels: "check" is answered on one, and changes are
 * sent on the other. Both use currentConnectivity, which reads Qt's QNetworkInformation at that
 * moment, so no state is cached here. The constructor loads the Qt backend that
 * currentConnectivity depends on.
 */
#include "connectivity_plugin.h"

#include <QCborArray>
#include <QNetworkInformation>
#include <QObject>
#include <memory>

#include "qm_plugin_channel.h"

namespace {

// ["none"] when offline; otherwise the kind of link. Without a backend the network is assumed present.
QCborArray currentConnectivity() {
  QNetworkInformation* info = QNetworkInformation::instance();
  if (!info) return {QStringLiteral("other")};
  // Tested before the medium, so a disconnected machine reports "none" even if a medium is still
  // known.
  switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
      return {QStringLiteral("none")};
    // Only a definite Disconnected counts as offline; a link that reaches just the local network
    // still reports its medium.
    case QNetworkInformation::Reachability::Unknown:
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
      break;
  }
  switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
      return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::WiFi:
      return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Cellular:
      return {QStringLiteral("mobile")};
    case QNetworkInformation::TransportMedium::Bluetooth:
      return {QStringLiteral("bluetooth")};
    case QNetworkInformation::TransportMedium::Unknown:
      break;
  }
  return {QStringLiteral("other")};
}

class ConnectivityPlugin {
 public:
  explicit ConnectivityPlugin(QmMessengerRef messenger)
      : methods_(messenger, "quillmart/connectivity"), events_(messenger, "quillmart/connectivity_status") {
    methods_.setMethodCallHandler([](const QString& method, const QCborValue&, const qm::MethodResult& result) {
      if (method == QLatin1String("check")) result.success(currentConnectivity());
      else result.notImplemented(method);
    });
    // The instance is shared by the whole process and may already be loaded. If no backend loads,
    // no events are sent and "check" answers ["other"].
    if (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend()) {
      QNetworkInformation* info = QNetworkInformation::instance();
      // Sends the whole current state, so when both properties change the same list can go out
      // twice.
      auto report = [this] { events_.sendEvent(currentConnectivity()); };
      QObject::connect(info, &QNetworkInformation::reachabilityChanged, &context_, report);
      QObject::connect(info, &QNetworkInformation::transportMediumChanged, &context_, report);
    }
  }

 private:
  QObject context_;  // disconnects the reports when the plugin goes
  qm::PluginMethodChannel methods_;
  qm::PluginMethodChannel events_;
};

}  // namespace

void QmConnectivityPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar) {
  if (!registrar) return;
  qm::addPlugin(registrar, std::make_unique<ConnectivityPlugin>(QmPluginRegistrarGetMessenger(registrar)));
}
