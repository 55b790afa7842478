#pragma once
#include <QCoroTask>
#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "services/api_provider.h"
#include "tables/app_database.h"
#include "tables/outbox.h"
#include "tables/setting_table.h"

class AppDatabase;

// The server's copy of a settled open check. Each settlement is kept as one settings row,
// "order_settle_<order row id>" (a check paid in parts: one per tender, the later ones with
// "_2", "_3", ...), written in the transaction that records the payment and
// removed only once the server answered 200, so a lost report or a server error is sent again by
// the sync engine, also after a restart. A settlement belongs to a sale the server has: it goes
// out only once its order was taken with the server's id, and leaves with a void of a sale the
// server never had. One the server reads and refuses stays under its name, marked refused with
// the server's reason, and is never sent again. Each carries a key of its own, drawn when it is
// kept and sent on every send, so the server applies a settlement sent again only once.
class OpenCheckSettlements {
 public:
  static inline const QString& prefix = SettingNames::orderSettlePrefix;
  // The body's member holding the settlement's key; the last one.
  static constexpr const char* kKey = "client_settlement_id";

  struct RunResult {
    int sent = 0;
    int waiting = 0;  // their order has not reached the server yet
    int refused = 0;  // refused by the server in this run
    bool stopped = false;
    QString error;
  };

  // The route read the settlement and refused it: sending it again cannot help. A 404 is the
  // server not knowing the order. The same status from another address a redirect led to, or on
  // a page that is not the route's (a proxy's), leaves it due.
  static bool isRefusal(const ApiReply& reply) { return reply.refusedWith({400, 404, 409, 422}); }
  // The server's reason when a kept settlement's value says it was refused; none for one still due.
  static std::optional<QString> refusalOf(const QString& value);

  explicit OpenCheckSettlements(AppDatabase& db) : db_(db) {}

  // The order row id a settlement's name carries ("<prefix><id>" or "<prefix><id>_<n>").
  static std::optional<qint64> orderIdOf(const QString& name);

  // Worker side, inside the settle transaction. `report` holds the body's keys from
  // "payment_type" on; the two ids are taken from the order row when it is sent. A new key is
  // added after them.
  static void keep(AppDatabase& db, tables::Session& s, qint64 orderId, const nlohmann::ordered_json& report);
  // Marks a part taken on a check held again for more than the server's copy of it that would pay
  // that copy in full while the check still owes: the server would close its copy and refuse the
  // rest. It is never sent alone; the settlement that pays the check in full carries it.
  static constexpr const char* kWaits = "waits_for_rest";
  static bool waitsForRest(const QString& value);
  // Worker side, inside the transaction that pays the check in full: `report` joined with the
  // check's waiting parts (each one's tenders, amount, tip and surcharge), which leave the store.
  static nlohmann::ordered_json withWaitingParts(AppDatabase& db, tables::Session& s, qint64 orderId,
                                                 const nlohmann::ordered_json& report);
  // The settlement body as it goes out now.
  static nlohmann::ordered_json body(const OrderTableData& order, const nlohmann::ordered_json& report);

  // Sends the kept settlements, oldest first, each once the server took its order and named its
  // id; a refusal is kept and the run goes on; stops at the first other failure. Never throws.
  // With `onlyOrder`, that order's alone (before its void or refund goes out). `ticket`: the run
  // it belongs to, taken when the caller found the rows to be the signed-in account's; nothing
  // is posted once a sign-in abandoned it.
  QCoro::Task<RunResult> sendDue(ApiProvider& api, std::optional<qint64> onlyOrder, outbox::RunTicket ticket);
  QCoro::Task<RunResult> sendDue(ApiProvider& api, std::optional<qint64> onlyOrder = std::nullopt);
  // Worker side: whether the order has a settlement still to send (not refused).
  static bool hasDue(AppDatabase& db, tables::Session& s, qint64 orderId);
  // Every kept settlement, refused ones included.
  QCoro::Task<qint64> count() const;
  // The refused settlements' reasons by order row id (a check's several refusals joined).
  QCoro::Task<std::map<qint64, QString>> refusals() const;

 private:
  AppDatabase& db_;
};
