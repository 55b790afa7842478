#include "services/app_log.h"
// Placeholder until the app log lands.
QFuture<void> dd(const QString&, const QString&) { return QtFuture::makeReadyFuture(); }
