#pragma once
#include <QString>

// The cart text that the hold button stores.
extern QString holdCartJson;
