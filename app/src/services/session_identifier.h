#pragma once
#include <QString>

// The session identifier in memory: the stored session's JSON text from the launch check or sign-in
// until sign-out; empty while nobody is signed in. Later rewrites of the stored record leave it as it
// was. The HTTP wrapper sends it in "bearerAuth". Never logged.
extern QString sessionIdentifier;
