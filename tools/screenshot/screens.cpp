#include "screens.h"

#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTemporaryDir>

#include "core/clock.h"
#include "features/system/screen/logs_viewer.h"
#include "main/secondary_screen.h"
#include "services/app_log.h"

#include "core/snack_bar.h"
#include "features/auth/screen/forgot_password_dialog.h"
#include "features/auth/screen/login_register_screen.h"
#include "features/auth/screen/profile_part.h"
#include "features/auth/screen/sign_in_gate.h"
#include "features/splash/screen/splash_screen.h"
#include "main/app_main.h"
#include "main/routes.h"

namespace {
// The log viewer over a fixture log in a temporary folder, its first page loaded.
QWidget* logsViewerWithFixture() {
  static QTemporaryDir dir;
  AppLogFile::directory = [] { return dir.path(); };
  QFile file(dir.filePath(AppLogFile::fileName));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    const char* labels[] = {"INFO", "dd", "WARNING", "SUCCESS", "ERROR", "dd"};
    const char* texts[] = {"Sync engine started", "Loaded 42 products from the local cache",
                           "Printer 192.0.2.10 did not answer within 5 seconds", "Order 1024 sent to the server",
                           "SessionCleanup flush skipped: No Internet connection.", "Category order saved"};
    for (int i = 0; i < 160; ++i) {
      const QString line = QStringLiteral("[2025-03-07 14:%1:%2] [%3] %4\n")
                               .arg(10 + i / 60, 2, 10, QLatin1Char('0'))
                               .arg(i % 60, 2, 10, QLatin1Char('0'))
                               .arg(QLatin1String(labels[i % 6]), QLatin1String(texts[i % 6]));
      file.write(line.toUtf8());
    }
  }
  file.close();
  FakeClock clock;
  Clock::setInstance(&clock);
  auto* screen = new LogsViewerWidget;
  clock.advance(LogsViewerWidget::kPageDelayMs);
  Clock::setInstance(nullptr);
  return screen;
}

const char* kInvoiceFixture = R"json({"storeName":"Green Fork Bistro","logo":"","items":[
  {"name":"Chicken Burger (Large)","qty":2,"price":12.5,"addons":["Extra cheese","No onions"]},
  {"name":"Fries","qty":1,"price":3.75,"addons":[]},
  {"name":"Lemonade","qty":3,"price":2.5,"addons":["Less ice"]},
  {"name":"Caesar Salad","qty":1,"price":9.0,"addons":[]}],
  "subtotal":45.25,"discount":4.53,"discountPercent":10,"tax":3.26,"taxLabel":"Sales Tax",
  "serviceFee":null,"total":43.98})json";

QWidget* customerDisplay(bool tipPrompt, bool keypad) {
  auto* screen = new SecondaryScreen;
  if (!tipPrompt && !keypad) {
    screen->receiveText(QString::fromUtf8(kInvoiceFixture));
    return screen;
  }
  screen->receiveText(QString::fromUtf8(kInvoiceFixture));
  screen->receiveText(QStringLiteral(R"({"kind":"tip_prompt","show":true,"base":40.72,"presets":[15,18,20],)"
                                     R"("tip":7.33,"method":"percent","total":51.31,"allowCustom":true})"));
  if (keypad) {
    auto* panel = screen->display()->tipPanel();
    panel->toggleCustom();
    for (const char* key : {"5", ".", "2", "5"}) panel->pressKey(QString::fromLatin1(key));
  }
  return screen;
}
// The sign-in screen after the server asked for the restaurant's TEV PIN.
QWidget* signInWithPin() {
  auto* screen = new LoginRegisterSrceen;
  screen->resize(1280, 720);
  screen->form()->findChild<QLineEdit*>(QStringLiteral("email"))->setText(QStringLiteral("group@quillmart.test"));
  screen->form()->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("secret12"));
  screen->form()->showPin();
  errorSnackBar(screen, QStringLiteral("This email has several restaurants. Enter the restaurant's TEV PIN."));
  return screen;
}

// The reset dialog as it sits over the sign-in screen (dimmed), optionally after a success.
QWidget* resetDialog(bool sent) {
  auto* screen = new LoginRegisterSrceen;
  auto* dim = new QWidget(screen);
  dim->setObjectName(QStringLiteral("dim"));
  dim->setAttribute(Qt::WA_StyledBackground);
  dim->setStyleSheet(QStringLiteral("QWidget#dim { background: rgba(0, 0, 0, 110); }"));
  auto* dialog = new ForgotPasswordDialog(QStringLiteral("  owner@greenfork.test "), dim);
  dialog->setWindowFlags(Qt::Widget);
  dialog->setAutoFillBackground(true);
  dialog->setStyleSheet(QStringLiteral("QDialog#ForgotPasswordDialog { background: white; border-radius: 12px; }"));
  if (sent) dialog->showSentForPreview(QStringLiteral("We have emailed your password reset link."), 42);
  auto* overlay = new QVBoxLayout(dim);
  overlay->addWidget(dialog, 0, Qt::AlignCenter);
  struct Filler : QObject {
    QWidget* dim;
    explicit Filler(QWidget* screen, QWidget* d) : QObject(screen), dim(d) { screen->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Resize) dim->setGeometry(static_cast<QWidget*>(o)->rect());
      return false;
    }
  };
  new Filler(screen, dim);
  return screen;
}

QWidget* signedInFixture() {
  UserModel user;
  user.username = QStringLiteral("Green Fork Bistro");
  user.useremail = QStringLiteral("owner@greenfork.test");
  return new SignedInPage(user);
}
}  // namespace

const std::vector<NamedScreen>& namedScreens() {
  static const std::vector<NamedScreen> screens = {
      {"splash", [] { return new SplashScreen; }},
      {"unknown-route", [] { return generateRoute(RouteSettings{QStringLiteral("/Order"), {}}).builder(); }},
      {"sign-in", [] { return new LoginRegisterSrceen; }},
      {"sign-in-pin", [] { return signInWithPin(); }},
      {"reset-password", [] { return resetDialog(false); }},
      {"reset-password-sent", [] { return resetDialog(true); }},
      {"signed-in", [] { return signedInFixture(); }},
      {"profile", [] { return new ProfilePart; }},
      {"startup-error",
       [] { return startupErrorScreen(QStringLiteral("server configuration: the configuration file is missing")); }},
      {"logs-viewer", [] { return logsViewerWithFixture(); }},
      {"customer-display-idle", [] { return new SecondaryScreen; }},
      {"customer-display-invoice", [] { return customerDisplay(false, false); }},
      {"customer-display-tip", [] { return customerDisplay(true, false); }},
      {"customer-display-tip-keypad", [] { return customerDisplay(true, true); }},
  };
  return screens;
}
