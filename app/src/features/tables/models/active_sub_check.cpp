/*
 * Defines the one shared variable, which starts out empty.
 */
#include "features/tables/models/active_sub_check.h"

std::optional<QString> activeSubCheck;
