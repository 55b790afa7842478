#pragma once
#include <nlohmann/json.hpp>
#include <QtGlobal>
#include <memory>

class FakeBackOffice;

// The server's copy of the floor plan: floors and tables under server ids.
struct FakeTableLayout {
  nlohmann::ordered_json floors = nlohmann::ordered_json::array();  // {"id", "name", "sort_order"}
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();  // {"id", "floor_id", "table_no", ...}
  qint64 nextId = 900;

  // The demo restaurant's floor plan: round and square tables on two floors.
  static FakeTableLayout demo();
};

// "tables/layout" answers the stored layout; "tables/layout/save" replaces it with the posted
// one, giving new server ids to what came without "server_id", and answers the id maps.
std::shared_ptr<FakeTableLayout> installTableLayoutRoutes(FakeBackOffice& server);
