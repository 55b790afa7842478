#include "features/order/repository/open_check_settlements.h"

#include <QSet>

#include "enviroment/enviroment.h"
#include "features/tables/repository/setting_upsert.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"
#include "tables/order_table.h"
#include "tables/outbox.h"
#include "tables/setting_table.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

void OpenCheckSettlements::keep(AppDatabase& db, tables::Session& s, qint64 orderId, const Json& report) {
  // a check paid in parts keeps one row per tender until each is sent: "<prefix><id>", "<prefix><id>_2", ...
  const QString base = prefix + QString::number(orderId);
  const SettingTableTable& t = db.settingTable;
  QSet<QString> taken;
  for (const SettingTableData& row : db.select(t).where(t.name.like(base + QStringLiteral("%"))).get(s)) taken.insert(row.name);
  QString name = base;
  for (int n = 2; taken.contains(name); ++n) name = base + QStringLiteral("_") + QString::number(n);
  upsertSetting(db, s, name, QString::fromStdString(report.dump()));
}

std::optional<qint64> OpenCheckSettlements::orderIdOf(const QString& name) {
  if (!name.startsWith(prefix)) return std::nullopt;
  bool ok = false;
  const qint64 id = name.mid(prefix.size()).section(QLatin1Char('_'), 0, 0).toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

Json OpenCheckSettlements::body(const OrderTableData& order, const Json& report) {
  Json out;
  out["client_order_id"] = order.clientOrderId.value_or(QString()).toStdString();
  out["orderid"] = order.serverOrderId ? std::to_string(*order.serverOrderId) : std::string();
  if (report.is_object()) {
    for (const auto& [key, value] : report.items()) out[key] = value;
  }
  return out;
}

QCoro::Task<qint64> OpenCheckSettlements::count() const {
  return db_.select(db_.settingTable).where(db_.settingTable.name.like(prefix + QStringLiteral("%"))).count();
}

QCoro::Task<OpenCheckSettlements::RunResult> OpenCheckSettlements::sendDue(ApiProvider& api) {
  RunResult result;
  const outbox::RunTicket ticket;
  try {
    const SettingTableTable& t = db_.settingTable;
    auto select = db_.select(t);
    select.where(t.name.like(prefix + QStringLiteral("%")));
    select.orderBy({t.id.asc()});
    const std::vector<SettingTableData> kept = co_await select.get();
    const OrderRecords records(db_);
    for (const SettingTableData& entry : kept) {
      if (!ticket.live()) break;
      const std::optional<qint64> orderId = orderIdOf(entry.name);
      std::optional<OrderTableData> order;
      if (orderId) order = co_await records.byId(*orderId);
      if (!order) {
        // the order is gone (voided away, emptied): nothing is left to report
        co_await SettingRows(db_).remove(entry.name);
        continue;
      }
      if (order->syncStatus != OrderSync::synced) {
        ++result.waiting;  // the server cannot settle an order it has not taken yet
        continue;
      }
      const Json report = outside_json::tryParse(entry.value.toStdString());
      QCoro::Task<std::optional<ApiReply>> posting = outbox::post(api, ticket, Enviroment::settleOrderUrl(), body(*order, report));
      const std::optional<ApiReply> reply = co_await std::move(posting);
      if (!reply) break;  // abandoned by sign-out
      if (reply->statusCode != 200) {
        result.stopped = true;
        result.error = QStringLiteral("HTTP %1").arg(reply->statusCode);
        break;
      }
      // only the report that was sent: the row cannot change meanwhile, a check settles once
      auto remove = db_.deleteFrom(t);
      remove.where(t.name.equals(entry.name) && t.value.equals(entry.value));
      co_await remove.go();
      ++result.sent;
    }
  } catch (const CustomException& e) {
    result.stopped = true;
    result.error = e.message();
  } catch (const std::exception& e) {
    result.stopped = true;
    result.error = QString::fromUtf8(e.what());
  }
  if (result.stopped) dd(QStringLiteral("Open check settlement not sent, will retry: ") + result.error);
  co_return result;
}
