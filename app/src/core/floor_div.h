#pragma once
#include <QtGlobal>

// a / b rounded down (towards minus infinity), for day and week counts before an epoch.
inline qint64 floorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
