/*
 * Builds the customer display's root widget and puts it on a screen. The order matters: a
 * SecondaryScreen picks up its messenger once, in its constructor, so the messenger has to be set
 * before the root widget is created and pushes its first route.
 */
#include "main/secondary_display_main.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

#include "core/method_channel.h"
#include "core/navigator.h"
#include "main/routes.h"
#include "main/secondary_screen.h"

MySecondApp::MySecondApp(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MySecondApp"));
  setWindowTitle(QString());
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  navigator_ = new Navigator(&generateRoute, this);
  layout->addWidget(navigator_);
  navigator_->pushNamed(QStringLiteral("presentation"));
}

int secondaryDisplayStart(const QmModuleContext& context) {
  // The display's channel goes through its own engine context, apart from the register's. Kept
  // for the run: screens of an earlier start may still hold it.
  SecondaryScreen::setMessenger(new ModuleContextMessenger(context));

  auto* view = static_cast<QWidget*>(context.root_widget);
  auto* app = new MySecondApp;
  if (view) {
    // A host view that already has a layout keeps it, and the app is added to it.
    if (!view->layout()) {
      auto* layout = new QVBoxLayout(view);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    view->layout()->addWidget(app);
    app->show();
    return 0;
  }
  const QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* target = nullptr;
  for (QScreen* s : screens) {
    // No break here: with several secondary screens the last one listed wins.
    if (s != QGuiApplication::primaryScreen()) target = s;
  }
  if (target) {
    app->setGeometry(target->geometry());
    app->showFullScreen();
  } else {
    app->resize(1280, 720);
    app->show();
  }
  return 0;
}
