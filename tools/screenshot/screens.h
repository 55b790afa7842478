#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

// A screen the screenshot command can render, built with fixture data; one with a size of its own
// is drawn at that size whatever --size asks (a small till's window, looked at on every run).
struct NamedScreen {
  QString name;
  std::function<QWidget*()> build;
  QSize size = {};
};

class QDialog;
// `dialog` drawn over `screen` behind a dim veil, as a modal dialog shows on the till.
QWidget* dialogOver(QWidget* screen, QDialog* dialog);

// Empty stores in a folder of their own: nobody signed in, so the owner works the till and the
// gate grants every staff control.
void ownerAtTheTill();

// The signed-in owner's dashboard with its fixture orders and shifts.
QWidget* dashboardFixture();

// Every screen built so far, by name.
const std::vector<NamedScreen>& namedScreens();
