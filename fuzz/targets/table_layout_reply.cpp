// The floor plan pull: the reply merged into a real database file holding a floor and a table the
// server knows, inside a transaction that is rolled back after each input.
#include "fuzz_support.h"

#include <QDateTime>
#include <QTemporaryDir>

#include "features/tables/repository/table_layout_sync.h"
#include "support/wait_task.h"
#include "tables/app_database.h"

namespace {

struct RollBack {};

AppDatabase& database() {
  static QTemporaryDir dir;
  static AppDatabase db(AppDatabase::openConnection(dir.filePath(QStringLiteral("layout.sqlite"))));
  static const bool seeded = [] {
    const qint64 floor = waitTask(db.into(db.floorTable).insert(
        FloorTableCompanion::insert({.name = QStringLiteral("Main Floor"), .serverId = std::optional<qint64>(1)})));
    waitTask(db.into(db.restaurantTable).insert(RestaurantTableCompanion::insert(
        {.floorId = floor, .tableNo = QStringLiteral("T1"), .serverId = std::optional<qint64>(1)})));
    return true;
  }();
  (void)seeded;
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AppDatabase& db = database();
  const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, true);
  if (!reply) return 0;
  nlohmann::ordered_json body;
  try {
    body = TableLayoutSync::replyObject(*reply);
  } catch (const std::exception&) {
    return 0;  // the pull fails
  }
  if (!TableLayoutSync::isSuccess(body)) return 0;
  const QDateTime now = QDateTime::currentDateTime();
  try {
    waitTask(db.transaction<int>([&db, body, now](tables::Session& s) -> int {
      (void)TableLayoutSync::mergeLayout(db, s, body, now);
      throw RollBack{};
    }));
  } catch (const RollBack&) {
  } catch (const std::exception&) {
    // rolled back: the local layout is as it was
  }
  return 0;
}
