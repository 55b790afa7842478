/*
 * Maps each start-up check result to log text spelled like its enumerator.
 */
#include "services/session_reconcile.h"

QString sessionReconcileName(SessionReconcile value) {
  switch (value) {
    case SessionReconcile::intact: return QStringLiteral("intact");
    case SessionReconcile::noneAnywhere: return QStringLiteral("noneAnywhere");
    case SessionReconcile::restoredFromMirror: return QStringLiteral("restoredFromMirror");
    case SessionReconcile::mirrorSeeded: return QStringLiteral("mirrorSeeded");
    case SessionReconcile::mirrorUpdated: return QStringLiteral("mirrorUpdated");
  }
  // Reached only by a value outside the enumerators, giving a null string; without a default
  // label, compilers can warn about an unhandled new one.
  return {};
}
