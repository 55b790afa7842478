#pragma once
// Menu edits queued for a product that moves to another id.
#include <QtGlobal>

class AppDatabase;
namespace tables {
class Session;
}

// The product now stands under `toId` (the server's id, or a new local one): its entries still to
// be sent follow it and their bodies name the new id; with `everyEntry`, the entries sent or being
// sent follow it too. On the worker, inside the move's transaction.
void moveQueuedProductEntries(tables::Session& s, AppDatabase* db, qint64 fromId, qint64 toId, bool everyEntry);
