#pragma once
#include <QString>
#include <functional>

class QWidget;

// Tells the staff that a screen is not part of this version yet (a small dialog with OK).
void showNotBuiltYet(QWidget* context, const QString& what);

// Opens the named route on the navigator of `context` when the route table knows it, and runs
// `onClosed` when that route is popped; otherwise shows the notice for `what` and runs nothing.
void openNamedOrNotice(QWidget* context, const QString& route, const QString& what,
                       std::function<void()> onClosed = {});
