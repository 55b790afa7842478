#pragma once
#include <QString>

// The start-up session check; the value names appear in the log.
enum class SessionReconcile {
  intact,              // the session store and the mirror agree, or no mirror and a session
  noneAnywhere,        // no session in the session store nor in the mirror
  restoredFromMirror,  // the session store had none; the mirror's session was copied into it
  mirrorSeeded,        // the mirror had none; the session store's session was copied into it
  mirrorUpdated,       // they differed; the session store's session was copied over the mirror's
};

QString sessionReconcileName(SessionReconcile value);
