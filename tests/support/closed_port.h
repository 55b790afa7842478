#pragma once
#include <QString>
#include <QtGlobal>

// A port on 127.0.0.1 where nothing listens, reserved for the whole test process: tests run side
// by side, and a port merely freed could be taken by another test's server meanwhile.
quint16 closedLoopbackPort();

// The back office's API base on that port: a server that is down.
QString closedBackOfficeBase();
