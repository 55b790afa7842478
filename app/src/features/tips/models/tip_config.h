#pragma once
#include <QList>

// Tip settings. The default: tips off, asked on the terminal, presets 15, 18 and 20 percent,
// custom amounts allowed.
struct TipConfig {
  bool enabled = false;
  bool askOnTerminal = true;
  QList<double> presets{15, 18, 20};
  bool allowCustom = true;
  bool operator==(const TipConfig&) const = default;
};
