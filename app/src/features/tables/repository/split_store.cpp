/*
 * Stores the sub-checks of a split check as a JSON array in one settings row and brings what it
 * reads into a fixed form. load and markPaid pass the stored text through decode, which gives each
 * element to readSubCheck, while save writes the list as it is handed over. Reading is all or
 * nothing: one unreadable element empties the list, so callers do not see part of a split.
 */
#include "features/tables/repository/split_store.h"

#include "features/tables/repository/setting_upsert.h"
#include "tables/setting_table.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

namespace {

// Builds a new object from the known fields, so other members of the stored element are dropped.
std::optional<Json> readSubCheck(const Json& e) {
  if (!e.is_object()) return std::nullopt;
  for (const char* k : {"id", "label", "client_order_id"}) {
    if (!e.contains(k) || !e[k].is_string()) return std::nullopt;
  }
  // Missing or null units give an empty object; another type that is not an object rejects the
  // element.
  Json units = Json::object();
  if (e.contains("units") && !e["units"].is_null()) {
    if (!e["units"].is_object()) return std::nullopt;
    for (const auto& [line, n] : e["units"].items()) {
      if (n.is_number_integer()) {
        units[line] = n.get<qint64>();
      } else if (n.is_number()) {
        units[line] = qint64(n.get<double>());
      } else {
        return std::nullopt;
      }
    }
  }
  // Unlike the fields above, a wrong type here does not reject the element: 1 or "true" simply
  // reads as unpaid.
  const bool paid = e.contains("paid") && e["paid"].is_boolean() && e["paid"].get<bool>();
  return Json{{"id", e["id"]}, {"label", e["label"]}, {"client_order_id", e["client_order_id"]}, {"units", units}, {"paid", paid}};
}

}  // namespace

QString SplitStore::key(qint64 checkId) { return SettingNames::splitTable(checkId); }

Json SplitStore::decode(const QString& value) {
  const Json json = outside_json::tryParse(value.toStdString());
  if (!json.is_array()) return Json::array();
  Json out = Json::array();
  for (const Json& e : json) {
    auto sub = readSubCheck(e);
    if (!sub) return Json::array();
    out.push_back(std::move(*sub));
  }
  return out;
}

QCoro::Task<Json> SplitStore::load(qint64 checkId, AppDatabase& db) {
  auto read = SettingRows(db).value(key(checkId));
  const std::optional<QString> value = co_await std::move(read);
  co_return value ? decode(*value) : Json::array();
}

QCoro::Task<void> SplitStore::save(qint64 checkId, Json list, AppDatabase& db) {
  auto write = upsertSetting(db, key(checkId), QString::fromStdString(list.dump()));
  co_await std::move(write);
}

QCoro::Task<void> SplitStore::clear(qint64 checkId, AppDatabase& db) {
  const auto& t = db.settingTable;
  auto remove = db.deleteFrom(t).where(t.name.equals(key(checkId))).go();
  co_await std::move(remove);
}

QCoro::Task<void> SplitStore::markPaid(qint64 checkId, QString subCheckId, AppDatabase& db) {
  AppDatabase* d = &db;
  const QString name = key(checkId);
  const std::string id = subCheckId.toStdString();
  // A save issued meanwhile lands before this read or after this write, so the list written here
  // is not built on an outdated row.
  auto job = db.transaction<void>([d, name, id](tables::Session& s) {
    const auto& t = d->settingTable;
    const auto row = d->select(t).where(t.name.equals(name)).getSingleOrNull(s);
    Json list = row ? decode(row->value) : Json::array();
    for (Json& sub : list) {
      // An id that matches no sub-check leaves the list as decoded, and it is still written back.
      if (sub["id"] == id) sub["paid"] = true;
    }
    upsertSetting(*d, s, name, QString::fromStdString(list.dump()));
  });
  co_await std::move(job);
}
