#pragma once
#include <QCoroTask>
#include <QString>

#include "quillmart_module.h"

class QWidget;

// The module's start, run by the default entry point: fills the engine's view. While another copy
// runs for this user it opens no store nor the database: it asks that copy to come to the front,
// says so and closes its window.
int appMain(const QmModuleContext& context);

// The start-up steps, in order, then the root inside `view`. A step that fails leaves a plain
// screen with its message in the view instead of an empty window.
QCoro::Task<void> startApp(QWidget* view);

// Points the updater plugin at the feed, asks for a check now and every 3600 seconds.
QCoro::Task<void> startUpdater();

// The screen shown when a start-up step fails.
QWidget* startupErrorScreen(const QString& message);
