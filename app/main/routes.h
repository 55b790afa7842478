#pragma once
#include "core/navigator.h"

// The module's route table. Names are compared exactly, case included; every known route opens
// without a transition, any other name opens a page that says "No route defined for <name>".
PageRoute generateRoute(const RouteSettings& settings);

// A page route that shows `screen` at once, with no transition either way.
PageRoute instantPage(std::function<QWidget*()> screen, const RouteSettings& settings);
