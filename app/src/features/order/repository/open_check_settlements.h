#pragma once
#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "services/api_provider.h"
#include "tables/app_database.h"

class AppDatabase;

// The server's copy of a settled open check. Each settlement is kept as one settings row,
// "order_settle_<order row id>" (a check paid in parts: one per tender, the later ones with
// "_2", "_3", ...), written in the transaction that records the payment and
// removed only once the server answered 200, so a refused or lost report is sent again by the
// sync engine, also after a restart.
class OpenCheckSettlements {
 public:
  static inline const QString prefix = QStringLiteral("order_settle_");

  struct RunResult {
    int sent = 0;
    int waiting = 0;  // their order has not reached the server yet
    bool stopped = false;
    QString error;
  };

  explicit OpenCheckSettlements(AppDatabase& db) : db_(db) {}

  // The order row id a settlement's name carries ("<prefix><id>" or "<prefix><id>_<n>").
  static std::optional<qint64> orderIdOf(const QString& name);

  // Worker side, inside the settle transaction. `report` holds the body's keys from
  // "payment_type" on; the two ids are taken from the order row when it is sent.
  static void keep(AppDatabase& db, tables::Session& s, qint64 orderId, const nlohmann::ordered_json& report);
  // The settlement body as it goes out now.
  static nlohmann::ordered_json body(const OrderTableData& order, const nlohmann::ordered_json& report);

  // Sends the kept settlements, oldest first, each once its order is "synced"; stops at the
  // first failure. Never throws.
  QCoro::Task<RunResult> sendDue(ApiProvider& api);
  QCoro::Task<qint64> count() const;

 private:
  AppDatabase& db_;
};
