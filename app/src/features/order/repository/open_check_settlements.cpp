#include "features/order/repository/open_check_settlements.h"

#include <QSet>
#include <QUuid>

#include "enviroment/enviroment.h"
#include "features/order/repository/check_tenders.h"
#include "features/tables/repository/setting_upsert.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"
#include "tables/order_table.h"
#include "tables/outbox.h"
#include "tables/setting_table.h"
#include "core/outside_json.h"
#include "core/outside_number.h"
#include "services/money.h"

using Json = nlohmann::ordered_json;

namespace {
std::string newSettlementKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// Whether a kept settlement's name is one of the order's: "<base>" or "<base>_<n>".
bool namesOrder(const QString& name, const QString& base) {
  return name == base || name.startsWith(base + QLatin1Char('_'));
}
}  // namespace

void OpenCheckSettlements::keep(AppDatabase& db, tables::Session& s, qint64 orderId, const Json& report) {
  // a check paid in parts keeps one row per tender until each is sent: "<prefix><id>", "<prefix><id>_2", ...
  const QString base = prefix + QString::number(orderId);
  const SettingTableTable& t = db.settingTable;
  QSet<QString> taken;
  for (const SettingTableData& row : db.select(t).where(t.name.like(base + QStringLiteral("%"))).get(s)) taken.insert(row.name);
  QString name = base;
  for (int n = 2; taken.contains(name); ++n) name = base + QStringLiteral("_") + QString::number(n);
  // drawn once: every send of this settlement, after a restart too, carries the same key
  Json kept = report.is_object() ? report : Json::object();
  kept.erase(kKey);
  kept[kKey] = newSettlementKey();
  upsertSetting(db, s, name, QString::fromStdString(kept.dump()));
}

bool OpenCheckSettlements::waitsForRest(const QString& value) {
  const Json kept = outside_json::tryParse(value.toStdString());
  return kept.is_object() && kept.contains(kWaits) && kept[kWaits].is_boolean() && kept[kWaits].get<bool>();
}

Json OpenCheckSettlements::withWaitingParts(AppDatabase& db, tables::Session& s, qint64 orderId, const Json& report) {
  const QString base = prefix + QString::number(orderId);
  const SettingTableTable& t = db.settingTable;
  auto select = db.select(t);
  select.where(t.name.like(base + QStringLiteral("%")));
  select.orderBy({t.id.asc()});
  std::vector<Json> parts;
  std::vector<qint64> rows;
  for (const SettingTableData& row : select.get(s)) {
    if (!namesOrder(row.name, base) || refusalOf(row.value) || !waitsForRest(row.value)) continue;
    parts.push_back(outside_json::tryParse(row.value.toStdString()));
    rows.push_back(row.id);
  }
  if (parts.empty()) return report;
  parts.push_back(report);
  const auto number = [](const Json& part, const char* key) {
    return part.contains(key) ? outside_number::decimal(part[key]).value_or(0) : 0.0;
  };
  // the paying settlement names the type and the terminal's sale; a part's tip method when it
  // alone carried a tip
  Json out = report;
  std::vector<OrderTender> tenders;
  double amount = 0, tip = 0, surcharge = 0, cashOff = 0;
  for (const Json& part : parts) {
    const double took = number(part, "amount");
    std::vector<OrderTender> listed = OrderTenders::ofJson(part);
    if (listed.empty()) listed.push_back({QString::fromStdString(part.value("payment_type", std::string())), took});
    tenders.insert(tenders.end(), listed.begin(), listed.end());
    amount += took;
    tip += number(part, "staff_tip");
    surcharge += number(part, "card_differential");
    cashOff += number(part, "cash_discount");
    if (number(part, "staff_tip") > 0 && !(number(report, "staff_tip") > 0) && part.contains("tip_method")) out["tip_method"] = part["tip_method"];
    for (const char* key : {"transaction_id", "tran_no"})
      if (!report.contains(key) && part.contains(key)) out[key] = part[key];
  }
  out["amount"] = toFixed(toPrecision(amount, 2), 2).toStdString();
  out["staff_tip"] = toPrecision(tip, 2);
  if (surcharge != 0) out["card_differential"] = toFixed(toPrecision(surcharge, 2), 2).toStdString();
  if (cashOff != 0) out["cash_discount"] = toFixed(toPrecision(cashOff, 2), 2).toStdString();
  out[OrderTenders::kKey] = OrderTenders::toJson(tenders);
  out.erase(kWaits);
  for (const qint64 id : rows) db.deleteFrom(t).where(t.id.equals(id)).go(s);
  return out;
}

bool OpenCheckSettlements::hasDue(AppDatabase& db, tables::Session& s, qint64 orderId) {
  const QString base = prefix + QString::number(orderId);
  const SettingTableTable& t = db.settingTable;
  for (const SettingTableData& row : db.select(t).where(t.name.like(base + QStringLiteral("%"))).get(s)) {
    if (namesOrder(row.name, base) && !refusalOf(row.value)) return true;
  }
  return false;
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

namespace {

// A refused settlement's value: the report as it was kept, and why the server refused it.
const char* const kRefused = "refused";
const char* const kReport = "report";

Json refusedValue(const QString& kept, const QString& reason) {
  const Json report = outside_json::tryParse(kept.toStdString());
  Json out = Json::object();
  out[kRefused] = reason.toStdString();
  out[kReport] = report.is_object() ? report : Json(kept.toStdString());
  return out;
}

// "HTTP <status>", and the server's message when the reply carries one.
QString refusalReason(const ApiReply& reply) {
  Json data = reply.data;
  if (data.is_string()) {
    const Json decoded = outside_json::tryParse(data.get<std::string>());
    if (!decoded.is_discarded()) data = decoded;
  }
  QString message;
  if (data.is_object() && data.contains("message") && data["message"].is_string())
    message = QString::fromStdString(data["message"].get<std::string>()).trimmed();
  const QString status = QStringLiteral("HTTP %1").arg(reply.statusCode);
  return message.isEmpty() ? status : status + QLatin1Char(' ') + message.left(300);
}

}  // namespace

std::optional<QString> OpenCheckSettlements::refusalOf(const QString& value) {
  const Json kept = outside_json::tryParse(value.toStdString());
  if (!kept.is_object() || !kept.contains(kRefused) || !kept[kRefused].is_string()) return std::nullopt;
  return QString::fromStdString(kept[kRefused].get<std::string>());
}

QCoro::Task<qint64> OpenCheckSettlements::count() const {
  return db_.select(db_.settingTable).where(db_.settingTable.name.like(prefix + QStringLiteral("%"))).count();
}

QCoro::Task<std::map<qint64, QString>> OpenCheckSettlements::refusals() const {
  const SettingTableTable& t = db_.settingTable;
  auto select = db_.select(t);
  select.where(t.name.like(prefix + QStringLiteral("%")));
  select.orderBy({t.id.asc()});
  const std::vector<SettingTableData> kept = co_await select.get();
  std::map<qint64, QString> out;
  for (const SettingTableData& entry : kept) {
    const std::optional<qint64> orderId = orderIdOf(entry.name);
    const std::optional<QString> reason = refusalOf(entry.value);
    if (!orderId || !reason) continue;
    QString& shown = out[*orderId];
    shown = shown.isEmpty() ? *reason : shown + QStringLiteral("; ") + *reason;
  }
  co_return out;
}

QCoro::Task<OpenCheckSettlements::RunResult> OpenCheckSettlements::sendDue(ApiProvider& api, std::optional<qint64> onlyOrder) {
  return sendDue(api, onlyOrder, outbox::RunTicket());
}

QCoro::Task<OpenCheckSettlements::RunResult> OpenCheckSettlements::sendDue(ApiProvider& api, std::optional<qint64> onlyOrder,
                                                                          outbox::RunTicket ticket) {
  RunResult result;
  try {
    const SettingTableTable& t = db_.settingTable;
    const QString base = onlyOrder ? prefix + QString::number(*onlyOrder) : prefix;
    auto select = db_.select(t);
    select.where(t.name.like(base + QStringLiteral("%")));
    select.orderBy({t.id.asc()});
    const std::vector<SettingTableData> kept = co_await select.get();
    const OrderRecords records(db_);
    for (const SettingTableData& entry : kept) {
      if (!ticket.live()) break;
      if (onlyOrder && !namesOrder(entry.name, base)) continue;
      const std::optional<qint64> orderId = orderIdOf(entry.name);
      std::optional<OrderTableData> order;
      if (orderId) order = co_await records.byId(*orderId);
      // the order is gone (voided away, emptied), or voided where the server never had it (never
      // sent, or refused): nothing is left to report. A voided sale that may be on the server
      // still owes its settlements, before its void.
      const bool stillGoing = order && (order->syncStatus == OrderSync::pending || order->syncStatus == OrderSync::failed ||
                                        order->syncStatus == OrderSync::syncing);
      const bool voidedUnsent = order && order->orderStatus == QLatin1String("voided") && !order->serverOrderId &&
                                !order->lastSyncAt && !stillGoing;
      if (!order || voidedUnsent) {
        co_await SettingRows(db_).remove(entry.name);
        continue;
      }
      if (refusalOf(entry.value)) continue;  // refused for good: kept, never sent again
      // goes with the settlement that pays its check in full
      if (waitsForRest(entry.value)) {
        ++result.waiting;
        continue;
      }
      // the server cannot settle an order it has not taken yet, nor one it never named; a
      // delivered sale due again owes its void or refund, which waits for these
      if (!order->serverOrderId || (order->syncStatus != OrderSync::synced && !OrderRecords::owesStatus(*order))) {
        ++result.waiting;
        continue;
      }
      // a part taken on a check held for less than the server's copy stays here: paid in full,
      // that check is a sale of its own carrying the part, and the copy, voided, must not hold it
      if (order->payStatus == QLatin1String("open") && CheckTenders::belowServerCopy(*order)) {
        ++result.waiting;
        continue;
      }
      Json report = outside_json::tryParse(entry.value.toStdString());
      QString value = entry.value;
      if (report.is_object() && !(report.contains(kKey) && report[kKey].is_string())) {
        // kept before settlements had keys: it gets one, stored before it goes out
        report[kKey] = newSettlementKey();
        const QString keyed = QString::fromStdString(report.dump());
        auto keying = db_.update(t);
        keying.where(t.name.equals(entry.name) && t.value.equals(entry.value));
        // named, as every aggregate a co_await takes: GCC 12 destroys one built inside it twice
        const SettingTableCompanion withKey{.value = keyed};
        const int written = co_await keying.write(withKey);
        if (written != 1) continue;  // changed meanwhile: the next run reads it again
        value = keyed;
      }
      QCoro::Task<std::optional<ApiReply>> posting = outbox::post(api, ticket, Enviroment::settleOrderUrl(), body(*order, report));
      const std::optional<ApiReply> reply = co_await std::move(posting);
      if (!reply) break;  // abandoned by sign-out
      if (isRefusal(*reply)) {
        // read and refused: kept with the server's reason, and the later ones still go
        const QString reason = refusalReason(*reply);
        auto mark = db_.update(t);
        mark.where(t.name.equals(entry.name) && t.value.equals(value));
        const SettingTableCompanion refused{.value = QString::fromStdString(refusedValue(value, reason).dump())};
        const int marked = co_await mark.write(refused);
        if (marked > 0) {
          ++result.refused;
          dd(QStringLiteral("Settlement of order #%1 (%2) refused by the server, it will not be sent again: %3")
                 .arg(order->invoiceNo)
                 .arg(order->clientOrderId.value_or(QString()))
                 .arg(reason),
             QStringLiteral("WARNING"));
        }
        continue;
      }
      if (!reply->acceptedByRoute()) {
        // not taken, or a page that says nothing of it: kept, and sent again with its key
        result.stopped = true;
        result.error = QStringLiteral("HTTP %1").arg(reply->statusCode);
        break;
      }
      // only the report that was sent: the row cannot change meanwhile, a check settles once
      auto remove = db_.deleteFrom(t);
      remove.where(t.name.equals(entry.name) && t.value.equals(value));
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
