#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "support/fake_back_office/demo_account.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/incoming_order_routes.h"
#include "support/fake_back_office/kiosk_device_routes.h"
#include "support/fake_back_office/menu_editor_routes.h"
#include "support/fake_back_office/menu_routes.h"
#include "support/fake_back_office/valor_terminal.h"

// Serves the demo restaurant on 127.0.0.1 until stopped.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser cli;
  cli.setApplicationDescription(QStringLiteral("quillmart back-office simulator (127.0.0.1 only)"));
  cli.addHelpOption();
  DemoAccount account;
  QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on."), QStringLiteral("port"),
                          QStringLiteral("8077"));
  QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Demo account e-mail."), QStringLiteral("email"),
                          account.email);
  QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Demo account password."),
                              QStringLiteral("password"), account.password);
  QCommandLineOption products(QStringLiteral("products"),
                              QStringLiteral("Serve a menu of N products instead of the demo menu (load tests)."),
                              QStringLiteral("N"), QStringLiteral("0"));
  cli.addOptions({port, user, password, products});
  cli.process(app);

  account.email = cli.value(user);
  account.password = cli.value(password);
  FakeBackOffice server(quint16(cli.value(port).toUInt()));
  QTextStream err(stderr);
  if (!server.isListening()) {
    err << "quillmart_backoffice: cannot listen on 127.0.0.1:" << cli.value(port) << "\n";
    return 1;
  }
  installDemoAccount(server, account);
  // Kiosk and online orders: none are open until something adds them.
  installIncomingOrderRoutes(server)->token = account.token;
  // Kiosks: one paired at the counter; "Pair New Kiosk" issues codes that expire after 10 minutes.
  installKioskDeviceRoutes(server)->add(FakeKiosks::kiosk(1, QStringLiteral("Front Counter"), QStringLiteral("active"), true));
  // Card sales: the cents of the amount choose the terminal's answer (see ValorTerminal::demoPlan).
  ValorTerminal terminal(server);
  terminal.setPlanner(&ValorTerminal::demoPlan);
  bool countOk = false;
  const int productCount = cli.value(products).toInt(&countOk);
  if (!countOk || productCount < 0) {
    err << "quillmart_backoffice: --products takes a whole number\n";
    return 1;
  }
  if (productCount > 0) installProductSaveRoute(server, installMenuRoutes(server, demoMenu(productCount)));
  QObject::connect(&server, &FakeBackOffice::requestReceived, &server, [&err](const QString& path) {
    err << "request: " << path << "\n";
    err.flush();
  });
  err << "Back office at " << server.baseUrl() << "\nDemo account: " << account.email << " / " << account.password
      << "\n";
  // The demo staff have passcodes, so the till locks at each start and after 5 idle minutes.
  err << "The till's passcode lock takes these:\n";
  for (const QString& line : demoPasscodeLines(account)) err << "  " << line << "\n";
  err.flush();
  return app.exec();
}
