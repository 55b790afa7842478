#pragma once
#include "features/tips/models/tip_config.h"

class TipConfigRepository {
 public:
  // The tip settings of the run; the default until loaded, and again after sign-out.
  static TipConfig current;
};
