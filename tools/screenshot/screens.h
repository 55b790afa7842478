#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

// A screen the screenshot command can render, built with fixture data.
struct NamedScreen {
  QString name;
  std::function<QWidget*()> build;
};

// Every screen built so far, by name.
const std::vector<NamedScreen>& namedScreens();
