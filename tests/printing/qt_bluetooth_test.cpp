#ifdef QM_HAVE_QT_BLUETOOTH
#include "features/find_printer/service/qt_bluetooth_transport.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/wait_task.h"

namespace {

QString failureOfCall(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("<no failure>");
}

}  // namespace

// The platform's stack on a machine without an adapter (CI, a till without Bluetooth): every call fails
// at once with the text of a machine without support, and a job never waits on a printer.
TEST(QtBluetoothTransportTest, WithoutAnAdapterEveryCallFailsAtOnce) {
  if (QtBluetoothTransport::adapterPresent()) GTEST_SKIP() << "this machine has a Bluetooth adapter";
  QtBluetoothTransport link;
  const BluetoothDevice printer{QStringLiteral("Kitchen"), QStringLiteral("00:11:22:33:44:55")};
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"paired devices", [&] { waitTask(link.pairedDevices()); }},
      {"connected?", [&] { waitTask(link.isConnected()); }},
      {"connect", [&] { waitTask(link.connect(printer)); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOfCall(call), "Bluetooth printing is not available");
  }
  EXPECT_EQ(failureOfCall([&] { waitTask(link.writeBytes("\x1b@")); }), "The Bluetooth printer is not connected");
  waitTask(link.disconnect());

  BluetoothPrinterTransport::setInstance(&link);
  BluePrinterService service;
  EXPECT_FALSE(waitTask(service.connect(printer)));
  EXPECT_FALSE(waitTask(service.printBytes("\x1b@")));
  BluetoothPrinterTransport::setInstance(nullptr);
}
#endif
