/*
 * Serves a floor plan over two routes: one reads the stored floors and tables, the other replaces
 * both from a posted body. A save first gives each floor its server id, because tables name their
 * floor by client id, then builds the tables and answers with maps from client to server ids. The
 * route handlers and the caller share one layout through a shared pointer, so a test can fill or
 * inspect it directly.
 */
#include "support/fake_back_office/table_layout_routes.h"

#include <map>

#include "support/fake_back_office/fake_back_office.h"

namespace {

using Json = nlohmann::ordered_json;

// Keeps an integer id found under the key, otherwise takes the next one from the counter that
// floors and tables share. With nextId at 900, two new entries get 900 and 901.
qint64 idOf(const Json& entry, const char* key, std::shared_ptr<FakeTableLayout>& layout) {
  return entry.contains(key) && entry[key].is_number_integer() ? entry[key].get<qint64>() : layout->nextId++;
}

}  // namespace

FakeTableLayout FakeTableLayout::demo() {
  FakeTableLayout layout;
  layout.floors = Json::array({{{"id", 1}, {"name", "Main Floor"}, {"sort_order", 0}},
                               {{"id", 2}, {"name", "Terrace"}, {"sort_order", 1}}});
  struct Table {
    qint64 id, floor;
    const char* no;
    qint64 seats;
    const char* shape;
    double x, y, size;
  };
  // These ids stay below the starting nextId of 900, so newly given ids do not run into them.
  const Table tables[] = {
      {101, 1, "1", 2, "round", 40, 40, 96},     {102, 1, "2", 2, "round", 180, 40, 96},
      {103, 1, "3", 4, "square", 320, 40, 110},  {104, 1, "4", 4, "square", 470, 40, 110},
      {105, 1, "5", 6, "round", 40, 200, 130},   {106, 1, "6", 4, "square", 220, 210, 110},
      {201, 2, "T1", 2, "round", 40, 40, 96},    {202, 2, "T2", 4, "square", 180, 40, 110},
      {203, 2, "T3", 4, "round", 330, 40, 110},
  };
  for (const Table& t : tables) {
    layout.tables.push_back({{"id", t.id}, {"floor_id", t.floor}, {"table_no", t.no}, {"seats", t.seats},
                             {"shape", t.shape}, {"pos_x", t.x}, {"pos_y", t.y}, {"width", t.size},
                             {"height", t.size}, {"rotation", 0.0}});
  }
  return layout;
}

// The layout starts empty, not as demo(); a caller that wants the demo plan assigns it through the
// returned pointer.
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
      // JSON object keys are strings, so client id 7 stored as 900 is answered as "7": 900.
      floorIds[std::to_string(client)] = id;
      floors.push_back({{"id", id}, {"name", f.value("name", "")}, {"sort_order", f.value("sort_order", qint64(0))}});
    }
    if (body.contains("tables") && body["tables"].is_array()) {
      for (const Json& t : body["tables"]) {
        // A table without "floor_client_id" looks up -1, which matches only a floor sent with that
        // client id. The check comes before idOf so that a skipped table uses up no id.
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
    // Stored only after the whole body was read, and replaced rather than merged: a body without
    // tables leaves none.
    layout->floors = floors;
    layout->tables = tables;
    return FakeBackOffice::Reply::json({{"type", "1"}, {"floors", floorIds}, {"tables", tableIds}});
  });
  return layout;
}
