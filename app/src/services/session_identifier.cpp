/*
 * Holds the single definition behind the header's extern declaration; it starts out empty.
 */
#include "services/session_identifier.h"

QString sessionIdentifier;
