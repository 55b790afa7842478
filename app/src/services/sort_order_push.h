#pragma once
#include <QCoroTask>
#include <QString>
#include <functional>

class AppDatabase;
class ApiProvider;

// The later push of a local category or product order whose upload failed. The settings rows
// "category_sort_dirty" and "product_sort_dirty" hold "1" while the stored order of their kind is
// not on the server; a push sends the whole stored order and sets "0" on the route's own HTTP 200
// (a proxy's page or an answer from where a redirect led takes nothing). Failures are
// logged and swallowed: the flag stays and the next sync run tries again.
namespace SortOrderPush {

// Called with true before a push and false after it (the sync engine's busy mark).
using BusyMark = std::function<void(bool)>;

// Sets a flag to "1" (inserting its row when missing). A push under way then leaves it set, so
// an order stored while that push was on its way is sent by the next one.
QCoro::Task<void> markDirty(AppDatabase& db, QString flagName);

// All product rows as {"menues": [{"id", "sortorder"}, ...]} to the menu order endpoint, less
// those whose id the server did not give (ProductOutbox::idsUnknownToServer).
QCoro::Task<void> flushProductSortOrder(AppDatabase& db, ApiProvider& api, BusyMark busy = {});
// All category rows by sortorder as {"categories": [{"id", "new_sortorder": position}, ...]}.
QCoro::Task<void> flushCategorySortOrder(AppDatabase& db, ApiProvider& api, BusyMark busy = {});

// The same over the program's database, each with its own HTTP wrapper (what the sync engine
// runs, and what a failed reorder starts without waiting).
QCoro::Task<void> flushProductSortOrder();
QCoro::Task<void> flushCategorySortOrder();

}  // namespace SortOrderPush
