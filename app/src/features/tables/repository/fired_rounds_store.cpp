/*
 * Works out which units of a check's cart are new since the last round and keeps the sent
 * quantities as a JSON object in one settings row per check. computeDeltaCart loads the stored map
 * and hands it to deltaOf, which subtracts it line by line, while markFired makes the whole cart
 * the new baseline. The delta has to be computed before markFired runs for the same cart, because
 * afterwards the cart is compared with itself.
 */
#include "features/tables/repository/fired_rounds_store.h"

#include <nlohmann/json.hpp>

#include "features/tables/models/cart_lines.h"
#include "features/tables/repository/setting_upsert.h"
#include "tables/setting_table.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

QString FiredRoundsStore::_key(qint64 checkId) { return SettingNames::firedRound(checkId); }

FiredRoundsStore::FiredMap FiredRoundsStore::parse(const QString& value) {
  FiredMap map;
  const Json json = outside_json::tryParse(value.toStdString());
  if (!json.is_object()) return map;
  for (const auto& [key, v] : json.items()) {
    if (v.is_number_integer()) {
      map.insert(QString::fromStdString(key), v.get<qint64>());
    } else if (v.is_number()) {
      // cut toward zero; a count no integer holds is not kept
      if (const std::optional<qint64> count = outside_json::truncatedInt64(v.get<double>()))
        map.insert(QString::fromStdString(key), *count);
    }
  }
  return map;
}

QString FiredRoundsStore::encode(const FiredMap& map, const QStringList& order) {
  Json json = Json::object();
  for (const QString& key : order) {
    if (map.contains(key)) json[key.toStdString()] = map.value(key);
  }
  // Keys that the order list does not name follow in the hash's own unspecified order; _save
  // passes no order, so its keys are all written here.
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (!json.contains(it.key().toStdString())) json[it.key().toStdString()] = it.value();
  }
  return QString::fromStdString(json.dump());
}

QString FiredRoundsStore::deltaOf(const QString& cart, const FiredMap& fired) {
  std::vector<CartLineView> delta;
  for (const CartLineView& line : decodeCartLines(cart)) {
    // With 5 in the cart and 2 fired, n is 3 and the line goes out at three unit prices. A line
    // cut below what was fired gives n <= 0 and is left out, so a reduction is not sent as a
    // negative count.
    const qint64 n = line.quantity - fired.value(line.key, 0);
    if (n <= 0) continue;
    delta.push_back(line.withQuantity(n, line.unitPrice() * double(n)));
  }
  return delta.empty() ? QString() : encodeCartLines(delta);
}

QCoro::Task<QString> FiredRoundsStore::computeDeltaCart(qint64 checkId, QString cart, AppDatabase& db) {
  auto load = _load(checkId, db);
  const FiredMap fired = co_await std::move(load);
  co_return deltaOf(cart, fired);
}

QCoro::Task<void> FiredRoundsStore::markFired(qint64 checkId, QString cart, AppDatabase& db) {
  FiredMap map;
  QStringList order;
  for (const CartLineView& line : decodeCartLines(cart)) {
    // QHash keeps no order, so the first appearance of each key is noted here for encode.
    if (!map.contains(line.key)) order << line.key;
    map.insert(line.key, line.quantity);  // a later line with the same key wins
  }
  // written in cart order, so the row reads like the check
  auto save = upsertSetting(db, _key(checkId), encode(map, order));
  co_await std::move(save);
}

QCoro::Task<void> FiredRoundsStore::clear(qint64 checkId, AppDatabase& db) {
  const auto& t = db.settingTable;
  // Without the row _load answers an empty map, so the next delta starts from nothing fired.
  auto remove = db.deleteFrom(t).where(t.name.equals(_key(checkId))).go();
  co_await std::move(remove);
}

QCoro::Task<FiredRoundsStore::FiredMap> FiredRoundsStore::_load(qint64 checkId, AppDatabase& db) {
  auto read = SettingRows(db).value(_key(checkId));
  const std::optional<QString> value = co_await std::move(read);
  co_return value ? parse(*value) : FiredMap();
}

QCoro::Task<void> FiredRoundsStore::_save(qint64 checkId, FiredMap map, AppDatabase& db) {
  auto save = upsertSetting(db, _key(checkId), encode(map));
  co_await std::move(save);
}
