#include "support/fake_back_office/table_layout_routes.h"

#include <map>

#include "support/fake_back_office/fake_back_office.h"

namespace {

using Json = nlohmann::ordered_json;

qint64 idOf(const Json& entry, const char* key, std::shared_ptr<FakeTableLayout>& layout) {
  return entry.contains(key) && entry[key].is_number_integer() ? entry[key].get<qint64>() : layout->nextId++;
}

}  // namespace

std::shared_ptr<FakeTableLayout> installTableLayoutRoutes(FakeBackOffice& server) {
  auto layout = std::make_shared<FakeTableLayout>();
  server.route(QStringLiteral("tables/layout"), [layout](const FakeBackOffice::Request&) {
    return FakeBackOffice::Reply::json({{"type", 1}, {"floors", layout->floors}, {"tables", layout->tables}});
  });
  server.route(QStringLiteral("tables/layout/save"), [layout](const FakeBackOffice::Request& req) mutable {
    const Json body = req.json();
    if (!body.is_object() || !body.contains("floors") || !body["floors"].is_array() || body["floors"].empty()) {
      return FakeBackOffice::Reply::json({{"type", 0}, {"message", "At least one floor is required."}}, 422);
    }
    Json floors = Json::array();
    Json tables = Json::array();
    Json floorIds = Json::object();
    Json tableIds = Json::object();
    std::map<qint64, qint64> floorOfClient;
    for (const Json& f : body["floors"]) {
      const qint64 id = idOf(f, "server_id", layout);
      const qint64 client = f.value("client_id", qint64(0));
      floorOfClient[client] = id;
      floorIds[std::to_string(client)] = id;
      floors.push_back({{"id", id}, {"name", f.value("name", "")}, {"sort_order", f.value("sort_order", qint64(0))}});
    }
    if (body.contains("tables") && body["tables"].is_array()) {
      for (const Json& t : body["tables"]) {
        const auto floor = floorOfClient.find(t.value("floor_client_id", qint64(-1)));
        if (floor == floorOfClient.end()) continue;  // a table on no sent floor is not stored
        const qint64 id = idOf(t, "server_id", layout);
        tableIds[std::to_string(t.value("client_id", qint64(0)))] = id;
        tables.push_back({{"id", id},
                          {"floor_id", floor->second},
                          {"table_no", t.value("table_no", "")},
                          {"seats", t.value("seats", qint64(4))},
                          {"shape", t.value("shape", "square")},
                          {"pos_x", t.value("pos_x", 0.0)},
                          {"pos_y", t.value("pos_y", 0.0)},
                          {"width", t.value("width", 96.0)},
                          {"height", t.value("height", 96.0)},
                          {"rotation", t.value("rotation", 0.0)}});
      }
    }
    layout->floors = floors;
    layout->tables = tables;
    return FakeBackOffice::Reply::json({{"type", "1"}, {"floors", floorIds}, {"tables", tableIds}});
  });
  return layout;
}
