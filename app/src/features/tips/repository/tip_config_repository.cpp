#include "features/tips/repository/tip_config_repository.h"

TipConfig TipConfigRepository::current;
