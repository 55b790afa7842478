#include "services/session_cleanup.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/outside_json.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/tables/repository/setting_upsert.h"
#include "features/cart_exists/bloc/register_cart_loader.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/product/bloc/product_bloc.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/tips/repository/tip_config_repository.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/big_storage.h"
#include "services/db_helper.h"
#include "services/session_identifier.h"
#include "services/storage.h"
#include "services/sync_engine.h"
#include "tables/outbox.h"
#include "tables/phone_order_table.h"
#include "tables/setting_table.h"
#include "data_protection.h"
#include "durable_file.h"
#include "enviroment/enviroment.h"

namespace {
using Json = nlohmann::ordered_json;

QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

struct FlushRace {
  bool done = false;
  std::optional<QString> failure;
};

QCoro::Task<void> runFlush(std::shared_ptr<FlushRace> race, QPointer<SessionFlushWaiter> waiter) {
  try {
    co_await SyncEngine::instance().flushAll();
  } catch (...) {
    race->failure = errorText(std::current_exception());
  }
  race->done = true;
  if (waiter) waiter->wake();
}

// Where and under which time a recovery file is written, taken on the event loop.
struct RecoveryTarget {
  QString folder;
  QString stamp;
};

RecoveryTarget recoveryTarget() {
  return {AppFolders::documentsDir(), Clock::instance().now().toString(QStringLiteral("yyyyMMdd_HHmmss"))};
}

// What protection adds to a file's text: a marker, a nonce and a tag (more under DPAPI).
constexpr qint64 kProtectionRoom = 64 * 1024;
// The most text one recovery file holds: all that readRecoveryFile reads.
constexpr std::size_t kMaxRecoveryText = outside_json::kMaxBytes;

// Writes the rows, protected, to a new dated file and flushes it and its folder to disk; answers
// its path. Throws when the rows cannot be protected or written.
QString writeRecoveryFile(const RecoveryTarget& target, const Json& content) {
  const QString base = target.folder + QLatin1Char('/') + SessionCleanup::recoveryFilePrefix + target.stamp;
  QString path = base + QStringLiteral(".json");
  for (int n = 2; QFileInfo::exists(path); ++n) path = base + QStringLiteral("_%1.json").arg(n);
  const QString temporary = path + QStringLiteral(".tmp");
  const std::string text = content.dump(2);
  const QByteArray sealed = DataProtection::protect(QByteArray(text.data(), qsizetype(text.size())));
  try {
    DurableFile::writeSynced(temporary, sealed, false);
    DurableFile::replace(temporary, path);
  } catch (...) {
    QFile::remove(temporary);
    throw;
  }
  DurableFile::syncFolder(target.folder);
  return path;
}

// `content` as files no larger than a reader takes: its lists of rows shared out in order, in as
// many parts as needed, each with the content's other members.
std::vector<Json> recoveryParts(Json content) {
  if (content.dump(2).size() <= kMaxRecoveryText) return {std::move(content)};
  size_t rows = 0;
  for (const auto& [key, value] : content.items())
    if (value.is_array()) rows += value.size();
  if (rows < 2) throw std::runtime_error("a row is larger than a recovery file may be");
  Json first = content, second = content;
  size_t taken = 0;
  for (const auto& [key, value] : content.items()) {
    if (!value.is_array()) continue;
    first[key] = Json::array();
    second[key] = Json::array();
    for (const Json& row : value) (taken++ < rows / 2 ? first : second)[key].push_back(row);
  }
  std::vector<Json> parts = recoveryParts(std::move(first));
  for (Json& part : recoveryParts(std::move(second))) parts.push_back(std::move(part));
  return parts;
}

// Writes `content` in as many recovery files as it takes; answers their paths. When one cannot be
// written, those already written go again and it throws: the rows stay where they are.
QStringList writeRecoveryFiles(const RecoveryTarget& target, const Json& content) {
  QStringList paths;
  try {
    for (const Json& part : recoveryParts(content)) paths << writeRecoveryFile(target, part);
  } catch (...) {
    for (const QString& path : paths) QFile::remove(path);
    if (!paths.isEmpty()) DurableFile::syncFolder(target.folder);
    throw;
  }
  return paths;
}

// Whether a row (by its id) is among those asked for.
using RowFilter = std::function<bool(qint64)>;

// The rows of `table` matching `condition` (and `taken`, when given), as their ids and as their
// records' JSON.
template <typename Tbl>
std::vector<qint64> readRows(AppDatabase* db, const Tbl& table, const tables::Expr& condition, tables::Session& s,
                             Json& list, const RowFilter& taken = {}) {
  std::vector<qint64> ids;
  list = Json::array();
  for (const auto& row : db->select(table).where(condition).get(s)) {
    if (taken && !taken(row.id)) continue;
    ids.push_back(row.id);
    list.push_back(row.toJson());
  }
  return ids;
}

// Deletes the rows of `ids`, in slices that keep under the bound-value limit.
int deleteIds(tables::Session& s, const QString& table, const std::vector<qint64>& ids) {
  int changed = 0;
  constexpr size_t kSlice = 500;
  for (size_t from = 0; from < ids.size(); from += kSlice) {
    const size_t to = std::min(ids.size(), from + kSlice);
    QStringList marks;
    std::vector<tables::SqlValue> args;
    for (size_t i = from; i < to; ++i) {
      marks << QStringLiteral("?");
      args.emplace_back(ids[i]);
    }
    changed += s.execute(QStringLiteral("DELETE FROM %1 WHERE \"id\" IN (%2)")
                             .arg(tables::quoted(table), marks.join(QStringLiteral(", "))),
                         args);
  }
  s.markTouched(table);
  return changed;
}

int deleteWhere(tables::Session& s, const QString& table, const QString& where, const std::vector<tables::SqlValue>& args) {
  QString sql = QStringLiteral("DELETE FROM ") + tables::quoted(table);
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  const int changed = s.execute(sql, args);
  s.markTouched(table);
  return changed;
}

void writeSetting(tables::Session& s, const QString& name, const QString& value) {
  s.execute(QStringLiteral("INSERT INTO \"setting_table\" (\"name\", \"value\") VALUES (?, ?) "
                           "ON CONFLICT(\"name\") DO UPDATE SET \"value\" = excluded.\"value\""),
            {name, value});
  s.markTouched(QStringLiteral("setting_table"));
}

void writeOwner(tables::Session& s, const QString& account) {
  if (account.isEmpty()) {
    deleteWhere(s, QStringLiteral("setting_table"), QStringLiteral("\"name\" = ?"),
                {SessionCleanup::outboxAccountSetting});
    return;
  }
  writeSetting(s, SessionCleanup::outboxAccountSetting, account);
}

std::optional<QString> readOwner(tables::Session& s) {
  const tables::ResultSet found = s.select(QStringLiteral("SELECT \"value\" FROM \"setting_table\" WHERE \"name\" = ?"),
                                           {SessionCleanup::outboxAccountSetting});
  if (found.empty()) return std::nullopt;
  QString value;
  tables::fromSql(found.front().at(0), value);
  return value;
}

// The insert form of a row of a recovery file: every field it carries but the row id.
template <typename Tbl>
typename Tbl::Companion companionOf(const Json& row) {
  typename Tbl::Companion c = tables::companionFromJson<typename Tbl::Companion>(row);
  c.id = tables::Value<qint64>();
  return c;
}

// Kept open-check settlements ("order_settle_<order row id>", a check paid in parts adding "_2",
// "_3", ...), in the order kept, each with its order's client id and, when that order was already
// delivered, the order row itself (it is not in the unsent rows).
struct SettlementRows {
  std::vector<QString> names;
  std::vector<qint64> deliveredOrderIds;
  Json list = Json::array();
};

// `ofOrder` tells the settlements taken by their order row id; `ofRow` those whose name carries
// none, by their own settings row id.
SettlementRows readSettlements(AppDatabase* db, tables::Session& s, const RowFilter& ofOrder = {},
                               const RowFilter& ofRow = {}) {
  SettlementRows out;
  const auto& st = db->settingTable;
  const auto& ot = db->orderTable;
  auto kept = db->select(st);
  kept.where(st.name.like(OpenCheckSettlements::prefix + QStringLiteral("%")));
  kept.orderBy({st.id.asc()});
  for (const auto& entry : kept.get(s)) {
    if (!entry.name.startsWith(OpenCheckSettlements::prefix)) continue;  // "_" matches any character in LIKE
    const std::optional<qint64> orderId = OpenCheckSettlements::orderIdOf(entry.name);
    if (orderId ? ofOrder && !ofOrder(*orderId) : ofRow && !ofRow(entry.id)) continue;  // another account's
    const auto order = orderId ? db->select(ot).where(ot.id.equals(*orderId)).getSingleOrNull(s) : std::nullopt;
    out.names.push_back(entry.name);
    if (!order || !order->clientOrderId) continue;  // nothing left to settle: it leaves with the rest
    Json item = Json::object();
    item["client_order_id"] = order->clientOrderId->toStdString();
    item["report"] = entry.value.toStdString();
    if (order->syncStatus == outbox::synced) {
      item["order"] = order->toJson();
      out.deliveredOrderIds.push_back(order->id);
    }
    out.list.push_back(std::move(item));
  }
  return out;
}

// The ledger's name for the card-sale book (and the kept settlements whose name holds no order):
// their settings rows' ids.
const QString kCardSaleMark = QStringLiteral("card_sale_book");

// The card-sale book's rows (card sales with no final status, or approved and not recorded yet).
struct CardSaleRow {
  QString name;
  QString value;
  std::optional<qint64> openCheck;  // the order row of the open check it pays
};

// The open check a card sale pays: Open Checks' sale names it; a register sale of a phone order
// held for pickup pays the check its phone order links to.
std::optional<qint64> openCheckOf(AppDatabase* db, tables::Session& s, const CardSale& sale) {
  if (const std::optional<OpenCheckCardSale> check = OpenCheckCardSale::fromJson(sale.context)) return check->orderId;
  const std::optional<CardSaleContext> cart = CardSaleContext::fromJson(sale.context);
  if (!cart || cart->source.subCheck) return std::nullopt;
  const SaleTypeState& type = cart->source.saleType;
  if (type.type != SaleType::phone || !type.phoneOrderId) return std::nullopt;
  const auto& pt = db->phoneOrderTable;
  const auto phone = db->select(pt).where(pt.id.equals(*type.phoneOrderId)).getSingleOrNull(s);
  return phone ? PhoneOrderQueries::heldOrderOf(*phone) : std::nullopt;
}

std::vector<CardSaleRow> readCardSales(AppDatabase* db, tables::Session& s, const RowFilter& taken = {}) {
  std::vector<CardSaleRow> out;
  const auto& st = db->settingTable;
  for (const auto& entry : db->select(st).where(st.name.like(CardSaleBook::prefix + QStringLiteral("%"))).get(s)) {
    if (!entry.name.startsWith(CardSaleBook::prefix) || (taken && !taken(entry.id))) continue;
    CardSaleRow row{entry.name, entry.value, std::nullopt};
    if (const std::optional<CardSale> sale = CardSale::fromJson(entry.value)) row.openCheck = openCheckOf(db, s, *sale);
    out.push_back(std::move(row));
  }
  return out;
}

// Sales dropped from the book as taking nothing whose marks still keep them (see CardSaleBook),
// as book rows; `marks` takes the marks' names.
std::vector<CardSaleRow> readDroppedSales(AppDatabase* db, tables::Session& s, const RowFilter& taken,
                                         std::vector<QString>& marks) {
  std::vector<CardSaleRow> out;
  const auto& st = db->settingTable;
  for (const auto& entry : db->select(st).where(st.name.like(CardSaleBook::droppedPrefix + QStringLiteral("%"))).get(s)) {
    if (!entry.name.startsWith(CardSaleBook::droppedPrefix) || (taken && !taken(entry.id))) continue;
    marks.push_back(entry.name);
    const std::optional<CardSale> sale = CardSaleBook::droppedSale(entry.value);
    if (!sale) continue;
    out.push_back(CardSaleRow{CardSaleBook::prefix + sale->reqTxnId, QString::fromStdString(sale->toJson().dump()),
                              openCheckOf(db, s, *sale)});
  }
  return out;
}

// The open checks that kept card sales pay: their order rows stay where the sales can find them.
std::vector<qint64> openChecksOf(const std::vector<CardSaleRow>& sales) {
  std::vector<qint64> ids;
  for (const CardSaleRow& r : sales)
    if (r.openCheck) ids.push_back(*r.openCheck);
  return ids;
}

// Another account's card sales for its recovery file: each row with, for a sale of an open check,
// the client id of its check and the check's row when it was delivered (not among the unsent rows).
struct CardSaleItems {
  std::vector<QString> names;
  std::vector<qint64> deliveredOrderIds;
  Json list = Json::array();
};

CardSaleItems cardSaleItems(AppDatabase* db, tables::Session& s, const std::vector<CardSaleRow>& sales) {
  CardSaleItems out;
  const auto& ot = db->orderTable;
  for (const CardSaleRow& r : sales) {
    out.names.push_back(r.name);
    Json item = Json::object();
    item["name"] = r.name.toStdString();
    item["sale"] = r.value.toStdString();
    const auto order = r.openCheck ? db->select(ot).where(ot.id.equals(*r.openCheck)).getSingleOrNull(s) : std::nullopt;
    if (order && order->clientOrderId) {
      item["client_order_id"] = order->clientOrderId->toStdString();
      if (order->syncStatus == outbox::synced) {
        item["order"] = order->toJson();
        out.deliveredOrderIds.push_back(order->id);
      }
    }
    out.list.push_back(std::move(item));
  }
  return out;
}

// Recovery files of `account` went back into the outboxes.
struct ImportOutcome {
  int rows = 0;
};

// Puts the rows of a recovery file back into their tables, in one transaction: a row whose
// client id is already stored is left out, a row caught "syncing" is due again. Throws on a
// failed write (the file then stays).
int importRecoveryContent(AppDatabase* db, tables::Session& s, const Json& content) {
  int stored = 0;
  const auto list = [&content](const char* key) -> const Json& {
    static const Json none = Json::array();
    const auto it = content.find(key);
    return it != content.end() && it->is_array() ? *it : none;
  };
  const auto due = [](const QString& status) { return status == outbox::syncing ? outbox::pending : status; };

  const auto insertOrder = [&](const Json& row) -> std::optional<qint64> {
    if (!row.is_object()) return std::nullopt;
    OrderTableCompanion c = companionOf<OrderTableTable>(row);
    if (!c.clientOrderId.present() || !c.clientOrderId.value()) return std::nullopt;
    const auto& ot = db->orderTable;
    // a phone order held for pickup stays on the till: it follows its check to the row it comes back as
    const auto relink = [&](qint64 id) {
      qint64 was = 0;
      const auto it = row.find("id");
      if (it == row.end() || !tables::fieldFromJson(*it, was) || was == id) return id;
      if (db->select(ot).where(ot.id.equals(was)).count(s) > 0) return id;  // that row is still another order
      const auto& pt = db->phoneOrderTable;
      db->update(pt).where(pt.status.equals(PhoneOrderQueries::heldStatus(was))).write(
          s, PhoneOrderTableCompanion{.status = PhoneOrderQueries::heldStatus(id)});
      return id;
    };
    if (const auto there = db->select(ot).where(ot.clientOrderId.equals(*c.clientOrderId.value())).getSingleOrNull(s))
      return relink(there->id);
    if (c.syncStatus.present()) {
      // a post that was out when the row left may have reached the server: it counts as an attempt
      const qint64 tries = c.retryCount.present() ? c.retryCount.value() : 0;
      // a file written before the till kept it: any row ever posted may be on the server
      if (!c.mayBeOnServer.present()) c.mayBeOnServer = c.syncStatus.value() != outbox::pending || tries > 0;
      if (c.syncStatus.value() == outbox::syncing) {
        c.retryCount = tries + 1;
        c.mayBeOnServer = true;
      }
      c.syncStatus = due(c.syncStatus.value());
    }
    // another account's sale may carry the number meanwhile: the row then takes the next one
    if (!c.invoiceNo.present() || db->select(ot).where(ot.invoiceNo.equals(c.invoiceNo.value())).count(s) > 0)
      c.invoiceNo = OrderRecords::drawInvoiceNumber(*db, s);
    ++stored;
    return relink(db->into(ot).insert(s, c));
  };
  for (const Json& row : list("order_table")) insertOrder(row);
  // A check paid in parts has one item per settlement, in the order kept: the n-th takes the n-th
  // name. Read back twice (a file not removed), a name already holding that report is left as it is.
  std::map<qint64, int> settlementsOf;
  for (const Json& item : list("order_settle")) {
    if (!item.is_object() || !item.contains("client_order_id") || !item["client_order_id"].is_string()) continue;
    if (item.contains("order")) insertOrder(item["order"]);
    const auto& ot = db->orderTable;
    const auto order =
        db->select(ot).where(ot.clientOrderId.equals(QString::fromStdString(item["client_order_id"].get<std::string>()))).getSingleOrNull(s);
    if (!order || !item.contains("report") || !item["report"].is_string()) continue;
    const QString report = QString::fromStdString(item["report"].get<std::string>());
    const QString base = OpenCheckSettlements::prefix + QString::number(order->id);
    const auto& st = db->settingTable;
    for (int n = ++settlementsOf[order->id];; ++n) {
      const QString name = n == 1 ? base : base + QLatin1Char('_') + QString::number(n);
      const auto there = db->select(st).where(st.name.equals(name)).getSingleOrNull(s);
      if (there && there->value == report) break;
      if (there) continue;  // another settlement of the check: never written over
      upsertSetting(*db, s, name, report);
      ++stored;
      break;
    }
  }
  for (const Json& item : list("card_sale")) {
    if (!item.is_object() || !item.contains("sale") || !item["sale"].is_string()) continue;
    std::optional<CardSale> sale = CardSale::fromJson(QString::fromStdString(item["sale"].get<std::string>()));
    if (!sale) continue;
    deleteWhere(s, QStringLiteral("setting_table"), QStringLiteral("\"name\" = ?"), {CardSaleBook::asidePrefix + sale->reqTxnId});
    CardSaleBook::unmarkMovedIn(*db, s, sale->reqTxnId);
    if (CardSaleBook::heldIn(*db, s, sale->reqTxnId)) continue;
    if (item.contains("order")) insertOrder(item["order"]);
    if (OpenCheckCardSale::fromJson(sale->context) && item.contains("client_order_id") && item["client_order_id"].is_string()) {
      // the check's row may have come back under another id
      const auto& ot = db->orderTable;
      const auto order =
          db->select(ot).where(ot.clientOrderId.equals(QString::fromStdString(item["client_order_id"].get<std::string>()))).getSingleOrNull(s);
      if (order) sale->context["order_id"] = order->id;
    }
    upsertSetting(*db, s, CardSaleBook::prefix + sale->reqTxnId, QString::fromStdString(sale->toJson().dump()));
    ++stored;
  }
  for (const Json& row : list("product_sync_table")) {
    ProductSyncTableCompanion c = companionOf<ProductSyncTableTable>(row);
    const auto& t = db->productSyncTable;
    if (!c.clientMutationId.present()) continue;
    if (db->select(t).where(t.clientMutationId.equals(c.clientMutationId.value())).count(s) > 0) continue;
    if (c.syncStatus.present()) c.syncStatus = due(c.syncStatus.value());
    db->into(t).insert(s, c);
    ++stored;
  }
  for (const Json& row : list("time_punch_table")) {
    TimePunchTableCompanion c = companionOf<TimePunchTableTable>(row);
    const auto& t = db->timePunchTable;
    if (!c.clientPunchId.present()) continue;
    if (db->select(t).where(t.clientPunchId.equals(c.clientPunchId.value())).count(s) > 0) continue;
    if (c.syncStatus.present()) c.syncStatus = due(c.syncStatus.value());
    db->into(t).insert(s, c);
    ++stored;
  }
  for (const Json& row : list("scheduled_shift_table")) {
    ScheduledShiftTableCompanion c = companionOf<ScheduledShiftTableTable>(row);
    const auto& t = db->scheduledShiftTable;
    if (!c.clientShiftId.present()) continue;
    if (db->select(t).where(t.clientShiftId.equals(c.clientShiftId.value())).count(s) > 0) continue;
    if (c.syncStatus.present()) c.syncStatus = due(c.syncStatus.value());
    db->into(t).insert(s, c);
    ++stored;
  }
  return stored;
}

// Whose rows are where. Row ids only grow, so the rows accounts left on the till lie in ranges of
// ids: each range is one account's, up to the last ids there were when a hand-over could not write
// that account's file; the rows past the last range are the owner's (the account signed in, or the
// last one signed out). Kept as the pending hand-over's settings row, a list of
// {"account": ..., "up_to": {table: last id}}; an earlier version kept one object of last ids
// (the owner's rows up to them, the account signed in since after them), read as one range.
struct AccountRange {
  std::optional<QString> account;  // none: an account not known
  Json upTo = Json::object();
  qint64 last(const QString& table) const {
    const auto it = upTo.find(table.toStdString());
    return it != upTo.end() && it->is_number_integer() ? it->get<qint64>() : std::numeric_limits<qint64>::max();
  }
};

struct Ledger {
  std::vector<AccountRange> ranges;
  std::optional<QString> owner;

  const std::optional<QString>& accountOf(const QString& table, qint64 id) const {
    for (const AccountRange& r : ranges)
      if (id <= r.last(table)) return r.account;
    return owner;
  }
  bool onlyOf(const QString& account) const {
    if (owner != account) return false;
    return std::all_of(ranges.begin(), ranges.end(), [&](const AccountRange& r) { return r.account == account; });
  }
  // The rows of `table` that are `account`'s.
  RowFilter of(const QString& table, const std::optional<QString>& account) const {
    return [this, table, account](qint64 id) { return accountOf(table, id) == account; };
  }
};

const QStringList& ledgerTables() {
  static const QStringList names{QStringLiteral("order_table"), QStringLiteral("product_sync_table"),
                                 QStringLiteral("time_punch_table"), QStringLiteral("scheduled_shift_table")};
  return names;
}

std::optional<QString> rangeAccountText(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const QString text = QString::fromStdString(value.get<std::string>());
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// `current`: the account signing in or out (see the earlier version's marks below).
Ledger readLedger(tables::Session& s, const QString& current) {
  Ledger ledger;
  if (const std::optional<QString> owner = readOwner(s); owner && !owner->isEmpty()) ledger.owner = owner;
  const tables::ResultSet found = s.select(QStringLiteral("SELECT \"value\" FROM \"setting_table\" WHERE \"name\" = ?"),
                                           {SessionCleanup::pendingHandOverSetting});
  if (found.empty()) return ledger;
  QString value;
  tables::fromSql(found.front().at(0), value);
  const Json kept = outside_json::tryParse(value);
  if (kept.is_array()) {
    for (const Json& item : kept) {
      if (!item.is_object() || !item.contains("up_to") || !item["up_to"].is_object()) continue;
      ledger.ranges.push_back(AccountRange{item.contains("account") ? rangeAccountText(item["account"]) : std::nullopt, item["up_to"]});
    }
  } else if (kept.is_object() && !kept.empty()) {
    // The rows past those marks were recorded by accounts signed in since, never by the owner:
    // the account signing in or out now is taken for them unless it is the owner itself.
    ledger.ranges.push_back(AccountRange{ledger.owner, kept});
    const bool owner = !current.isEmpty() && ledger.owner == current;
    ledger.owner = current.isEmpty() || owner ? std::nullopt : std::optional<QString>(current);
  }
  return ledger;
}

void writeLedger(tables::Session& s, Ledger ledger) {
  std::vector<AccountRange> merged;
  for (AccountRange& r : ledger.ranges) {
    if (!merged.empty() && merged.back().account == r.account) merged.back() = std::move(r);
    else merged.push_back(std::move(r));
  }
  while (!merged.empty() && merged.back().account == ledger.owner) merged.pop_back();
  if (merged.empty()) {
    deleteWhere(s, QStringLiteral("setting_table"), QStringLiteral("\"name\" = ?"), {SessionCleanup::pendingHandOverSetting});
  } else {
    Json list = Json::array();
    for (const AccountRange& r : merged) {
      Json item = Json::object();
      item["account"] = r.account ? Json(r.account->toStdString()) : Json(nullptr);
      item["up_to"] = r.upTo;
      list.push_back(std::move(item));
    }
    writeSetting(s, SessionCleanup::pendingHandOverSetting, QString::fromStdString(list.dump()));
  }
  writeOwner(s, ledger.owner.value_or(QString()));
}

// The last row id of each outbox and of the settings (the card-sale book's rows) now.
Json lastIds(tables::Session& s) {
  Json marks = Json::object();
  const auto top = [&s](const QString& table) {
    const tables::ResultSet found = s.select(QStringLiteral("SELECT COALESCE(MAX(\"id\"), 0) FROM ") + tables::quoted(table));
    qint64 id = 0;
    if (!found.empty()) tables::fromSql(found.front().at(0), id);
    return id;
  };
  for (const QString& table : ledgerTables()) marks[table.toStdString()] = top(table);
  marks[kCardSaleMark.toStdString()] = top(QStringLiteral("setting_table"));
  return marks;
}

struct ClearOutcome {
  int saved = 0;
  QString path;
  std::optional<QString> fileError;
  std::optional<QString> deleteError;
};

struct HandOverOutcome {
  int saved = 0;
  QString path;
  std::optional<QString> fileError;
};
}  // namespace

QCoro::Task<void> SessionCleanup::clearAll() { co_await clearAll(DbHelper::instance().database()); }

QCoro::Task<void> SessionCleanup::clearAll(AppDatabase& db) {
  try {
    co_await flushOutboxes();
  } catch (...) {
    dd(QStringLiteral("SessionCleanup flush skipped: ") + errorText(std::current_exception()));
  }
  // A flush still running past its limit must not go on posting rows that are being emptied.
  SyncEngine::abandonRuns();
  try {
    co_await clearTables(db);
  } catch (...) {
    dd(QStringLiteral("SessionCleanup db clear error: ") + errorText(std::current_exception()));
  }
  try {
    co_await BigStorage().clear();
  } catch (...) {
    dd(QStringLiteral("SessionCleanup kv clear error: ") + errorText(std::current_exception()));
  }
  // Last, so screens that read these during the clean-up still see the previous cart.
  registerCartJson.clear();
  newRegisterCart();
  holdCartJson.clear();
  forgetRegisterCart();
  TipConfigRepository::current = TipConfig{};
  CashDiscountConfigRepository::current = CashDiscountConfig{};
  // The holder too: one still naming a check would take the emptied register for that check's cart.
  if (AppScope* scope = AppScope::instance(); scope && scope->exists<SaleTypeCubit>()) scope->read<SaleTypeCubit>()->setToGo();
  SaleTypeCubit::current = SaleTypeState{};
  ProductBloc::forgetLastFetched();
}

QCoro::Task<void> SessionCleanup::flushOutboxes() {
  auto race = std::make_shared<FlushRace>();
  auto* waiter = new SessionFlushWaiter;
  std::unique_ptr<SessionFlushWaiter, void (*)(SessionFlushWaiter*)> owner(
      waiter, [](SessionFlushWaiter* w) { w->deleteLater(); });
  runFlush(race, QPointer<SessionFlushWaiter>(waiter));
  if (!race->done) {
    // The limit stops the waiting; clearAll then abandons the flush, so whatever request is
    // still out finishes in the background but nothing more is posted or applied.
    ClockTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &ClockTimer::timeout, waiter, &SessionFlushWaiter::wake);
    timer.start(kFlushLimitMs);
    co_await qCoro(waiter, &SessionFlushWaiter::finished);
  }
  if (!race->done) {
    dd(QStringLiteral("SessionCleanup flush skipped: not finished after %1 seconds").arg(kFlushLimitMs / 1000));
  } else if (race->failure) {
    dd(QStringLiteral("SessionCleanup flush skipped: ") + *race->failure);
  }
}

QCoro::Task<void> SessionCleanup::clearTables(AppDatabase& db) {
  QSet<QString> declared;
  for (const tables::TableInfoBase* t : db.allTables()) declared.insert(t->actualTableName());
  std::optional<RecoveryTarget> target;
  std::optional<QString> folderError;
  try {
    target = recoveryTarget();
  } catch (...) {
    folderError = errorText(std::current_exception());
  }
  const QString account = accountOf(sessionIdentifier);
  const qint64 savedAt = Clock::instance().nowMs();
  AppDatabase* dbp = &db;

  // One write transaction: the unsent orders and menu edits are read, written to the recovery
  // file and flushed to disk, and only then are exactly those rows (and the synced ones)
  // deleted, so a sale recorded meanwhile is in the file or still in its table.
  std::function<ClearOutcome(tables::Session&)> body = [=](tables::Session& s) {
    ClearOutcome out;
    Json content = Json::object();
    content["saved_at"] = savedAt;
    content["account"] = account.isEmpty() ? Json(nullptr) : Json(account.toStdString());
    Json orders, edits;
    const auto& ot = dbp->orderTable;
    const auto& pt = dbp->productSyncTable;
    // Rows other accounts left while their files could not be written stay theirs, and stay.
    Ledger ledger = readLedger(s, account);
    if (!account.isEmpty()) ledger.owner = account;
    const std::optional<QString> self = account.isEmpty() ? std::nullopt : std::optional<QString>(account);
    const RowFilter ownOrder = ledger.of(ot.actualTableName(), self);
    // the card sales stay with this account, and so do the open checks they pay; a check with a
    // settlement kept stays with it too, under the row id the settlement names
    std::vector<qint64> paidByCard = openChecksOf(readCardSales(dbp, s));
    for (const QString& name : readSettlements(dbp, s).names)
      if (const std::optional<qint64> id = OpenCheckSettlements::orderIdOf(name)) paidByCard.push_back(*id);
    const std::vector<qint64> orderIds =
        readRows(dbp, ot, ot.syncStatus.notEquals(outbox::synced) && ot.id.isNotIn(paidByCard), s, orders, ownOrder);
    const std::vector<qint64> editIds =
        readRows(dbp, pt, pt.syncStatus.notEquals(outbox::synced), s, edits, ledger.of(pt.actualTableName(), self));
    out.saved = int(orderIds.size() + editIds.size());
    content["order_table"] = std::move(orders);
    content["product_sync_table"] = std::move(edits);
    bool written = true;
    if (out.saved > 0) {
      try {
        if (!target) throw std::runtime_error(folderError.value_or(QString()).toStdString());
        out.path = writeRecoveryFiles(*target, content).join(QStringLiteral(", "));
      } catch (...) {
        written = false;
        out.fileError = errorText(std::current_exception());
      }
    }
    try {
      for (const QString& table : clearedTables) {
        if (!declared.contains(table)) continue;  // not in this schema: nothing to empty
        if (table == QLatin1String("order_table")) {
          // Delivered orders leave, but an open check (the server holds it open: its account
          // collects it after its next sign-in), an order whose settlement or card sale is kept,
          // and another account's rows.
          const tables::ResultSet found = s.select(
              QStringLiteral("SELECT \"id\" FROM \"order_table\" WHERE \"sync_status\" = ? AND NOT (\"pay_status\" = ? AND \"order_status\" = ?)"),
              {outbox::synced, QStringLiteral("open"), QStringLiteral("active")});
          const QSet<qint64> stay(paidByCard.begin(), paidByCard.end());
          std::vector<qint64> delivered;
          for (const auto& row : found) {
            qint64 id = 0;
            tables::fromSql(row.at(0), id);
            if (!stay.contains(id) && ownOrder(id)) delivered.push_back(id);
          }
          deleteIds(s, table, delivered);
          if (written) deleteIds(s, table, orderIds);
        } else if (table == QLatin1String("product_sync_table")) {
          deleteWhere(s, table, QStringLiteral("\"sync_status\" = ?"), {outbox::synced});
          if (written) deleteIds(s, table, editIds);
        } else if (table == QLatin1String("setting_table")) {
          QStringList kept;
          std::vector<tables::SqlValue> args;
          // the marks of sales that left the book stay a while: a door may still report on them
          const QStringList marks{CardSaleBook::recordedPrefix, CardSaleBook::movedPrefix, CardSaleBook::droppedPrefix};
          for (const QString& mark : marks)
            deleteWhere(s, table,
                        QStringLiteral("substr(\"name\", 1, %1) = ? AND CAST(\"value\" AS INTEGER) < ?").arg(mark.size()),
                        {mark, savedAt - CardSaleBook::kMarkKeepMs});
          for (const QString& prefix : keptSettingPrefixes + QStringList{CardSaleBook::prefix} + marks) {
            kept << QStringLiteral("substr(\"name\", 1, %1) <> ?").arg(prefix.size());
            args.emplace_back(prefix);
          }
          args.emplace_back(outboxAccountSetting);
          args.emplace_back(pendingHandOverSetting);
          args.emplace_back(SettingNames::invoiceNo);
          deleteWhere(s, table, kept.join(QStringLiteral(" AND ")) + QStringLiteral(" AND \"name\" NOT IN (?, ?, ?)"), args);
          // What is left past other accounts' rows (punches, planned shifts, open checks, what
          // the file could not take) is this account's.
          if (!account.isEmpty()) writeLedger(s, ledger);
        } else {
          deleteWhere(s, table, QString(), {});
        }
      }
    } catch (...) {
      out.deleteError = errorText(std::current_exception());
    }
    return out;
  };
  QCoro::Task<ClearOutcome> run = db.transaction<ClearOutcome>(std::move(body));
  const ClearOutcome out = co_await std::move(run);
  if (!out.path.isEmpty()) dd(QStringLiteral("SessionCleanup saved %1 unsent rows to %2").arg(out.saved).arg(out.path));
  if (out.fileError) {
    dd(QStringLiteral("SessionCleanup recovery file error: ") + *out.fileError +
       QStringLiteral("; unsent orders and menu edits stay in the database"));
  }
  if (out.deleteError) throw std::runtime_error(out.deleteError->toStdString());
}

QCoro::Task<SessionCleanup::Unsent> SessionCleanup::unsent(AppDatabase& db) {
  AppDatabase* dbp = &db;
  std::function<Unsent(tables::Session&)> body = [dbp](tables::Session& s) {
    const std::vector<QString> settled{outbox::synced, outbox::rejected};
    Unsent out;
    out.sales = dbp->select(dbp->orderTable).where(dbp->orderTable.syncStatus.isNotIn(settled)).count(s);
    out.menuEdits = dbp->select(dbp->productSyncTable).where(dbp->productSyncTable.syncStatus.isNotIn(settled)).count(s);
    out.punches = dbp->select(dbp->timePunchTable).where(dbp->timePunchTable.syncStatus.isNotIn(settled)).count(s);
    out.plannedShifts =
        dbp->select(dbp->scheduledShiftTable).where(dbp->scheduledShiftTable.syncStatus.isNotIn(settled)).count(s);
    for (const CardSaleRow& row : readCardSales(dbp, s)) {
      const std::optional<CardSale> sale = CardSale::fromJson(row.value);
      ++(sale && sale->approval ? out.approvedCardSales : out.cardSales);
    }
    return out;
  };
  co_return co_await db.transaction<Unsent>(std::move(body));
}

QString SessionCleanup::Unsent::describe() const {
  QStringList parts;
  const auto add = [&parts](qint64 n, const char* one, const char* many) {
    if (n > 0) parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
  };
  add(sales, "sale", "sales");
  add(menuEdits, "menu edit", "menu edits");
  add(punches, "punch", "punches");
  add(plannedShifts, "planned shift", "planned shifts");
  add(approvedCardSales, "approved card sale", "approved card sales");
  if (parts.size() <= 1) return parts.join(QString());
  const QString last = parts.takeLast();
  return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString SessionCleanup::Unsent::warning() const {
  const qint64 unsentCount = total() - cardSales;
  const QString unsent = describe();
  // a card sale's start reached the server or may have: what is missing is the terminal's word
  const QString asked = cardSales == 1
                            ? QStringLiteral("the terminal's answer to 1 card sale is not known yet")
                            : QStringLiteral("the terminal's answers to %1 card sales are not known yet").arg(cardSales);
  const QString have = unsentCount == 1 ? QStringLiteral("has") : QStringLiteral("have");
  if (cardSales == 0) {
    if (unsentCount == 0) return {};
    return QStringLiteral("%1 %2 not reached the server yet. Stay signed in to let them be sent, or sign out: they are "
                          "kept on this till and sent when this account signs in here again.")
        .arg(unsent, have);
  }
  if (unsentCount == 0) {
    const bool one = cardSales == 1;
    return asked.left(1).toUpper() + asked.mid(1) +
           QStringLiteral(". Stay signed in to wait for %1, or sign out: %2 kept on this till and asked for again when "
                          "this account signs in here.")
               .arg(one ? QStringLiteral("it") : QStringLiteral("them"), one ? QStringLiteral("it is") : QStringLiteral("they are"));
  }
  return QStringLiteral("%1 %2 not reached the server yet, and %3. Stay signed in to let them be sent and answered, or "
                        "sign out: they are kept on this till and taken up again when this account signs in here.")
      .arg(unsent, have, asked);
}

QString SessionCleanup::accountOf(const QString& identifier) {
  const auto user = outside_json::tryParse(identifier.toStdString());
  if (user.is_discarded() || !user.is_object()) return {};
  auto text = [&](const char* key) -> QString {
    const auto it = user.find(key);
    if (it == user.end() || it->is_null()) return {};
    const std::string value = it->is_string() ? it->get<std::string>() : it->dump();
    return QString::fromStdString(value).trimmed();
  };
  QString id = text("userid");
  if (id.isEmpty()) id = text("useremail");
  if (id.isEmpty()) return {};
  return Enviroment::baseUrl() + QLatin1Char(' ') + id;
}

QCoro::Task<void> SessionCleanup::handOverOutboxes(QString account) {
  co_await handOverOutboxes(DbHelper::instance().database(), std::move(account));
}

QCoro::Task<void> SessionCleanup::handOverOutboxes(AppDatabase& db, QString account) {
  // Runs still under way were started before this session: they post nothing more.
  SyncEngine::abandonRuns();
  co_await moveOthersAside(db, account);
  co_await importOwnRecoveryFiles(db, account);
}

QCoro::Task<bool> SessionCleanup::moveOthersAside(AppDatabase& db, QString account) {
  try {
    const RecoveryTarget target = recoveryTarget();
    const qint64 savedAt = Clock::instance().nowMs();
    AppDatabase* dbp = &db;
    std::function<HandOverOutcome(tables::Session&)> body = [=](tables::Session& s) {
      HandOverOutcome out;
      Ledger ledger = readLedger(s, account);
      if (!account.isEmpty() && ledger.onlyOf(account)) return out;
      // The owner's rows until now are a range of their own; what is recorded from now on is the
      // account signing in's.
      ledger.ranges.push_back(AccountRange{ledger.owner, lastIds(s)});
      ledger.owner = account.isEmpty() ? std::nullopt : std::optional<QString>(account);
      // Every other account's rows go to a file of that account's, in the order their ranges come.
      std::vector<std::optional<QString>> others;
      for (const AccountRange& r : ledger.ranges) {
        if (!account.isEmpty() && r.account == account) continue;
        if (std::find(others.begin(), others.end(), r.account) == others.end()) others.push_back(r.account);
      }
      // "rejected" punches and shifts are never sent again: they stay with the time records
      const std::vector<QString> settled{outbox::synced, outbox::rejected};
      const auto& ot = dbp->orderTable;
      const auto& et = dbp->productSyncTable;
      const auto& pt = dbp->timePunchTable;
      const auto& st = dbp->scheduledShiftTable;
      std::vector<std::optional<QString>> staying;
      for (const std::optional<QString>& who : others) {
        Json orders, edits, punches, shifts, checks;
        const RowFilter ownOrder = ledger.of(ot.actualTableName(), who);
        const RowFilter ownSetting = ledger.of(kCardSaleMark, who);
        const std::vector<qint64> orderIds = readRows(dbp, ot, ot.syncStatus.notEquals(outbox::synced), s, orders, ownOrder);
        const std::vector<qint64> editIds =
            readRows(dbp, et, et.syncStatus.notEquals(outbox::synced), s, edits, ledger.of(et.actualTableName(), who));
        const std::vector<qint64> punchIds =
            readRows(dbp, pt, pt.syncStatus.isNotIn(settled), s, punches, ledger.of(pt.actualTableName(), who));
        const std::vector<qint64> shiftIds =
            readRows(dbp, st, st.syncStatus.isNotIn(settled), s, shifts, ledger.of(st.actualTableName(), who));
        SettlementRows settlements = readSettlements(dbp, s, ownOrder, ownSetting);
        const std::vector<CardSaleRow> bookRows = readCardSales(dbp, s, ownSetting);
        // a sale dropped as taking nothing goes too: a door's late word of its approval is then that
        // account's, asked about again when it reads its file back
        std::vector<QString> droppedMarks;
        std::vector<CardSaleRow> leaving = readDroppedSales(dbp, s, ownSetting, droppedMarks);
        leaving.insert(leaving.begin(), bookRows.begin(), bookRows.end());
        CardSaleItems cardSales = cardSaleItems(dbp, s, leaving);
        // delivered open checks the server holds open: that account collects them
        const std::set<qint64> carried(settlements.deliveredOrderIds.begin(), settlements.deliveredOrderIds.end());
        const std::vector<qint64> checkIds = readRows(
            dbp, ot, ot.syncStatus.equals(outbox::synced) && OrderRecords::settleable(ot), s, checks,
            [&](qint64 id) { return ownOrder(id) && !carried.contains(id) && std::find(cardSales.deliveredOrderIds.begin(), cardSales.deliveredOrderIds.end(), id) == cardSales.deliveredOrderIds.end(); });
        for (Json& row : checks) orders.push_back(std::move(row));
        const int saved = int(orderIds.size() + checkIds.size() + editIds.size() + punchIds.size() + shiftIds.size() +
                              settlements.names.size() + cardSales.names.size());
        if (saved == 0) continue;
        Json content = Json::object();
        content["saved_at"] = savedAt;
        content["account"] = who ? Json(who->toStdString()) : Json(nullptr);
        content["order_table"] = std::move(orders);
        content["product_sync_table"] = std::move(edits);
        content["time_punch_table"] = std::move(punches);
        content["scheduled_shift_table"] = std::move(shifts);
        content["order_settle"] = std::move(settlements.list);
        content["card_sale"] = std::move(cardSales.list);
        try {
          const QString path = writeRecoveryFiles(target, content).join(QStringLiteral(", "));
          out.path += (out.path.isEmpty() ? QString() : QStringLiteral(", ")) + path;
          out.saved += saved;
        } catch (...) {
          // they stay, in their range: no run sends anything until they are moved
          if (!out.fileError) out.fileError = errorText(std::current_exception());
          staying.push_back(who);
          continue;
        }
        deleteIds(s, ot.actualTableName(), orderIds);
        deleteIds(s, ot.actualTableName(), checkIds);
        deleteIds(s, ot.actualTableName(), settlements.deliveredOrderIds);
        deleteIds(s, et.actualTableName(), editIds);
        deleteIds(s, pt.actualTableName(), punchIds);
        deleteIds(s, st.actualTableName(), shiftIds);
        deleteIds(s, ot.actualTableName(), cardSales.deliveredOrderIds);
        for (const QString& name : settlements.names)
          deleteWhere(s, QStringLiteral("setting_table"), QStringLiteral("\"name\" = ?"), {name});
        for (const QString& name : cardSales.names) {
          deleteWhere(s, QStringLiteral("setting_table"), QStringLiteral("\"name\" = ?"), {name});
          // a door still asking the terminal about it must not put it back in this account's book
          CardSaleBook::markMovedIn(*dbp, s, name.mid(CardSaleBook::prefix.size()), savedAt);
        }
        for (const QString& name : droppedMarks)
          deleteWhere(s, QStringLiteral("setting_table"), QStringLiteral("\"name\" = ?"), {name});
        // a register sale's cart (a table, a part, a phone order) is the till's and stays: its copy
        // keeps this account from taking money for it while the sale may still charge
        for (const CardSaleRow& r : bookRows) {
          const std::optional<CardSale> sale = CardSale::fromJson(r.value);
          if (sale && CardSaleContext::fromJson(sale->context))
            upsertSetting(*dbp, s, CardSaleBook::asidePrefix + sale->reqTxnId, r.value);
        }
      }
      // the ranges of the accounts whose rows stay, and of the account signing in, are kept
      std::vector<AccountRange> kept;
      for (AccountRange& r : ledger.ranges) {
        const bool own = !account.isEmpty() && r.account == account;
        if (own || std::find(staying.begin(), staying.end(), r.account) != staying.end()) kept.push_back(std::move(r));
      }
      ledger.ranges = std::move(kept);
      writeLedger(s, ledger);
      return out;
    };
    QCoro::Task<HandOverOutcome> run = db.transaction<HandOverOutcome>(std::move(body));
    const HandOverOutcome out = co_await std::move(run);
    if (!out.path.isEmpty()) {
      dd(QStringLiteral("Sign-in of another account: saved %1 unsent rows to %2").arg(out.saved).arg(out.path));
    }
    if (out.fileError) {
      dd(QStringLiteral("Sign-in of another account: recovery file error: ") + *out.fileError +
         QStringLiteral("; the other account's unsent rows stay in the database and are not sent"));
      co_return false;
    }
    co_return true;
  } catch (...) {
    dd(QStringLiteral("Sign-in of another account: outbox hand-over error: ") + errorText(std::current_exception()));
  }
  co_return false;
}

QCoro::Task<void> SessionCleanup::importOwnRecoveryFiles(AppDatabase& db, QString account) {
  if (account.isEmpty()) co_return;
  QString folder;
  try {
    folder = AppFolders::documentsDir();
  } catch (...) {
    dd(QStringLiteral("Recovery files not read: ") + errorText(std::current_exception()));
    co_return;
  }
  // Each file left in place is named once a run, not at every sign-in.
  static QSet<QString> named;
  const auto nameOnce = [](const QString& path, const QString& line) {
    if (named.contains(path)) return;
    named.insert(path);
    dd(line);
  };
  QStringList names = QDir(folder).entryList({recoveryFilePrefix + QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  // The parts of one write in the order written ("_2" before "_10"): a settlement follows its sale.
  static const QRegularExpression part(QStringLiteral("^(.*_\\d{8}_\\d{6})(?:_(\\d+))?\\.json$"));
  const auto key = [](const QString& name) {
    const QRegularExpressionMatch m = part.match(name);
    return m.hasMatch() ? std::pair(m.captured(1), m.captured(2).toLongLong()) : std::pair(name, 0ll);
  };
  std::stable_sort(names.begin(), names.end(), [&key](const QString& a, const QString& b) { return key(a) < key(b); });
  for (const QString& name : names) {
    const QString path = QDir(folder).filePath(name);
    QString refusal;
    QString digest;
    const std::optional<Json> read = readRecoveryFile(path, &refusal, &digest);
    if (!read) {
      // its rows are not ours to send, or not to be had: the file stays as it is
      nameOnce(path, QStringLiteral("Recovery file %1 not read (%2); it stays").arg(name, refusal));
      continue;
    }
    const Json& content = *read;
    const auto owner = content.find("account");
    if (owner == content.end() || !owner->is_string() || QString::fromStdString(owner->get<std::string>()) != account) {
      nameOnce(path, QStringLiteral("Recovery file %1 is another account's; it stays").arg(name));
      continue;
    }
    AppDatabase* dbp = &db;
    // the name and the file's own bytes: a later file written under the same name is another
    const QString mark = recoveryReadPrefix + name + QLatin1Char('_') + digest;
    const QString readAt = QString::number(Clock::instance().nowMs());
    std::function<int(tables::Session&)> body = [dbp, content, mark, readAt](tables::Session& s) {
      const auto& st = dbp->settingTable;
      if (dbp->select(st).where(st.name.equals(mark)).count(s) > 0) return -1;
      const int stored = importRecoveryContent(dbp, s, content);
      upsertSetting(*dbp, s, mark, readAt);
      return stored;
    };
    try {
      QCoro::Task<int> run = db.transaction<int>(std::move(body));
      const int stored = co_await std::move(run);
      // only once its rows are stored: a failure keeps the file for the next sign-in
      if (!QFile::remove(path)) dd(QStringLiteral("Recovery file %1 read back but not removed").arg(name));
      if (stored < 0) dd(QStringLiteral("Recovery file %1 was read back before: removed").arg(name));
      else dd(QStringLiteral("Recovery file %1 read back: %2 rows stored again").arg(name).arg(stored));
    } catch (...) {
      dd(QStringLiteral("Recovery file %1 not read back: %2").arg(name, errorText(std::current_exception())));
      // a later part may settle a sale of this one: the rest waits for the next sign-in too
      break;
    }
  }
}

std::optional<Json> SessionCleanup::readRecoveryFile(const QString& path, QString* refusal, QString* digest) {
  const auto refuse = [refusal](const QString& why) -> std::optional<Json> {
    if (refusal) *refusal = why;
    return std::nullopt;
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return refuse(QStringLiteral("cannot be opened: ") + file.errorString());
  const qint64 limit = qint64(kMaxRecoveryText) + kProtectionRoom;
  const QByteArray stored = file.read(limit + 1);
  if (stored.size() > limit)
    return refuse(QStringLiteral("larger than %1 bytes, more than this till writes in one file").arg(limit));
  if (digest) *digest = QString::fromLatin1(QCryptographicHash::hash(stored, QCryptographicHash::Sha256).toHex().left(32));
  const std::optional<QByteArray> text = DataProtection::unprotect(stored);
  // written elsewhere, by hand or by an earlier version, or changed since
  if (!text) return refuse(QStringLiteral("not one this till wrote, or changed since"));
  try {
    Json content = outside_json::parse(*text);
    if (!content.is_object()) return refuse(QStringLiteral("no JSON object"));
    return content;
  } catch (const std::exception& e) {
    return refuse(QStringLiteral("no JSON it can read: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<bool> SessionCleanup::outboxesBelongTo(AppDatabase& db, QString account) {
  // Taken before the answer is read: a sign-in meanwhile (its record, and so the token every post
  // carries, saved already) abandons the runs, and a run that asked before then sends nothing.
  const outbox::RunTicket ticket;
  // Without a session (between a sign-in's saving of its record and the end of its hand-over, or
  // at launch) a post still carries the stored record's token: the rows must be its account's.
  if (account.isEmpty()) account = storedAccount();
  if (account.isEmpty()) co_return true;  // nothing stored either: tests and tools over a bare database
  std::function<bool(tables::Session&)> read = [account](tables::Session& s) {
    const Ledger ledger = readLedger(s, account);
    // no account recorded at all (a database older than the record): the rows are the session's
    return ledger.onlyOf(account) || (!ledger.owner && ledger.ranges.empty());
  };
  QCoro::Task<bool> reading = db.transaction<bool>(std::move(read));
  const bool mine = co_await std::move(reading);
  if (!ticket.live()) co_return false;
  if (mine) co_return true;
  // the hand-over at sign-in could not write its files: it is tried again before anything is sent
  QCoro::Task<bool> moving = moveOthersAside(db, account);
  const bool moved = co_await std::move(moving);
  co_return moved && ticket.live();
}

QString SessionCleanup::signedInAccount() {
  // a sign-in saves its record before its hand-over, while the previous session may still be in
  // memory: the stored record names the account the till now works for
  const QString stored = storedAccount();
  return stored.isEmpty() ? accountOf(sessionIdentifier) : stored;
}

std::function<bool(qint64)> SessionCleanup::ordersOf(tables::Session& s, const QString& account) {
  if (account.isEmpty()) return [](qint64) { return true; };
  auto ledger = std::make_shared<const Ledger>(readLedger(s, account));
  if (!ledger->owner && ledger->ranges.empty()) return [](qint64) { return true; };
  return [ledger, account](qint64 id) { return ledger->accountOf(QStringLiteral("order_table"), id) == account; };
}

QString SessionCleanup::storedAccount() {
  try {
    const std::optional<nlohmann::ordered_json> user = Storage().getLoginUserJsonSync();
    if (user) return accountOf(QString::fromStdString(user->dump()));
  } catch (...) {
    // a record that does not read names no account
  }
  return {};
}
