#include "services/session_cleanup.h"

// Filled in with the outbox flush, the session tables, the data store and the process-wide values.
QCoro::Task<void> SessionCleanup::clearAll() { co_return; }
