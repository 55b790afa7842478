/*
 * Exchanges the floor and table layout with a server. pull and push both wait for one gate in
 * inTurn; a push sends the floors and tables and stores the server ids from the reply, while a
 * pull first pushes pending local edits, then fetches the server's layout and merges it in one
 * transaction. A random mark in a settings row ties them together: markChanged replaces it with
 * each edit, a push removes it only if it is still the one it started from, and a merge is refused
 * while one stands. Exceptions during an exchange are logged and answered as false.
 */
#include "features/tables/repository/table_layout_sync.h"

#include <QCoreApplication>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <map>
#include <coroutine>
#include <deque>
#include <limits>
#include <set>
#include <stdexcept>

#include "core/clock.h"
#include "core/move_only_awaiter.h"
#include "core/outside_number.h"
#include "enviroment/enviroment.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "features/tables/repository/setting_upsert.h"
#include "tables/setting_table.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;
using tables::Session;

namespace {

// One exchange at a time: a pull and a push that overlap would undo each other's writes.
class ExchangeGate {
 public:
  // Awaiting a Turn takes a free gate without suspending, or queues the coroutine. busy_ and
  // waiting_ have no lock, so turns must be taken and released on one thread.
  struct Turn {
    ExchangeGate* gate;
    MoveOnlyAwaiter moveOnly{};
    bool await_ready() {
      if (gate->busy_) return false;
      gate->busy_ = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> h) { gate->waiting_.push_back(h); }
    // Nothing to set here: a coroutine resumed from the queue inherits busy_ still true from the
    // one before it.
    void await_resume() const noexcept {}
  };
  // Hands the turn to the next waiter (resumed from the event loop) or frees the gate.
  struct Held {
    explicit Held(ExchangeGate* g) : gate(g) {}
    // Each destructor releases the gate, so a copy would hand the turn on twice.
    Held(const Held&) = delete;
    ExchangeGate* gate;
    ~Held() { gate->release(); }
  };

  Turn turn() { return Turn{this}; }

 private:
  void release() {
    if (waiting_.empty()) {
      busy_ = false;
      return;
    }
    // busy_ stays true while the turn changes hands. A newcomer that arrives before the queued
    // resume runs finds the gate taken and lines up behind, which keeps the order of arrival.
    const std::coroutine_handle<> next = waiting_.front();
    waiting_.pop_front();
    // Resuming here directly would run the next exchange inside the destructor of the one that is
    // just ending.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
  }
  bool busy_ = false;
  std::deque<std::coroutine_handle<>> waiting_;
};

// One gate for the whole process, so exchanges started from different TableLayoutSync objects also
// wait for each other.
ExchangeGate& gate() {
  static ExchangeGate g;
  return g;
}

QString errorText(const std::exception& e) {
  if (const auto* c = dynamic_cast<const CustomException*>(&e)) return c->message();
  return QString::fromUtf8(e.what());
}

// The caller has to test that the key exists: operator[] on a const nlohmann object does not add a
// missing key but requires it to be there.
Json listOf(const Json& body, const char* key) {
  const Json& v = body[key];
  if (!v.is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
  return v;
}

// Throws instead of skipping the entry, which rolls back the whole merge. If a bad entry were
// skipped, the local row it stands for would look dropped by the server and be deleted.
qint64 requiredId(const Json& entry) {
  if (!entry.is_object()) throw std::runtime_error("A layout entry is not an object");
  const auto id = entry.contains("id") ? TableLayoutSync::readInt(entry["id"]) : std::nullopt;
  if (!id) throw std::runtime_error("A layout entry has no readable \"id\"");
  return *id;
}

// A missing field and an unreadable one both give the fallback, so a bad value costs only that
// field and not the merge.
template <typename T>
T intOr(const Json& o, const char* key, T fallback) {
  const auto v = o.contains(key) ? TableLayoutSync::readInt(o[key]) : std::nullopt;
  return v ? T(*v) : fallback;
}

double realOr(const Json& o, const char* key, double fallback) {
  const auto v = o.contains(key) ? TableLayoutSync::readReal(o[key]) : std::nullopt;
  return v ? *v : fallback;
}

// A missing field gives the text null, the same as readText gives for a JSON null; textOr is the
// variant that replaces both with a fallback.
QString textOf(const Json& o, const char* key) { return o.contains(key) ? TableLayoutSync::readText(o[key]) : QStringLiteral("null"); }

QString textOr(const Json& o, const char* key, const QString& fallback) {
  return o.contains(key) && !o[key].is_null() ? TableLayoutSync::readText(o[key]) : fallback;
}

bool hasOpenCheck(AppDatabase& db, Session& s, qint64 tableId) {
  return db.select(db.diningTableTable).where(db.diningTableTable.tableId.equals(tableId)).count(s) > 0;
}

QString keptMessage(const RestaurantTableData& table) {
  return QStringLiteral("Table layout pull kept table \"") + table.tableNo + QStringLiteral("\" (id ") +
         QString::number(table.id) + QStringLiteral("): the server dropped it but it has an open check");
}


// Sets the server ids the push reply names; a value that is not an integer clears the id.
void recordServerIds(AppDatabase& db, Session& s, const Json& floorIds, const Json& tableIds) {
  // The keys are local row ids, the values a push sent as "client_id", and arrive as text because
  // JSON object keys are strings. One that is not a number throws, which undoes the ids already
  // set in this transaction.
  auto localId = [](const std::string& key) {
    bool ok = false;
    const qint64 id = QString::fromStdString(key).toLongLong(&ok);
    if (!ok) throw std::runtime_error("\"" + key + "\" is not a local id");
    return id;
  };
  for (const auto& [key, value] : floorIds.items()) {
    db.update(db.floorTable).where(db.floorTable.id.equals(localId(key)))
        .write(s, FloorTableCompanion{.serverId = TableLayoutSync::readInt(value)});
  }
  for (const auto& [key, value] : tableIds.items()) {
    db.update(db.restaurantTable).where(db.restaurantTable.id.equals(localId(key)))
        .write(s, RestaurantTableCompanion{.serverId = TableLayoutSync::readInt(value)});
  }
}

// The mark of the local changes not taken yet; none when the server has them all.
std::optional<QString> changeMark(AppDatabase& db, Session& s) {
  const auto& st = db.settingTable;
  const std::optional<SettingTableData> row =
      db.select(st).where(st.name.equals(SettingNames::tableLayoutChanged)).getSingleOrNull(s);
  return row ? std::optional<QString>(row->value) : std::nullopt;
}

// Removes the mark when no change came after `pushed`, the mark the push started from.
void clearChangeMark(AppDatabase& db, Session& s, const std::optional<QString>& pushed) {
  // Say a push starts from mark A and a table is moved while the request runs, making the mark B:
  // the two differ, so B stays and the change goes out next time. A push that started without a
  // mark removes none, so one made since also stays.
  if (!pushed || changeMark(db, s) != pushed) return;
  db.deleteFrom(db.settingTable).where(db.settingTable.name.equals(SettingNames::tableLayoutChanged)).go(s);
}

// A missing or null member gives an empty object, so there are simply no ids to record; another
// wrong type throws.
Json objectOr(const Json& body, const char* key) {
  if (!body.contains(key) || body[key].is_null()) return Json::object();
  if (!body[key].is_object()) throw std::runtime_error(std::string("\"") + key + "\" is not an object");
  return body[key];
}

}  // namespace

TableLayoutSync::TableLayoutSync() : TableLayoutSync(DbHelper::instance().database(), ApiProvider()) {}

void TableLayoutSync::markChanged(AppDatabase& db, Session& s) {
  // A new UUID for each change, not a plain flag, lets a running push see that another edit came
  // after it started. It is written in the caller's session, so it stands or falls with the edit
  // it reports.
  upsertSetting(db, s, SettingNames::tableLayoutChanged, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::optional<qint64> TableLayoutSync::readInt(const Json& v) {
  // This case comes first because is_number_integer is also true for unsigned values, and reading
  // one above the qint64 maximum as signed would give a wrong id.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(n);
  }
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) {
    // A server number past the 64-bit range is unreadable, not cut to some other id.
    const double d = v.get<double>();
    // 2^63 is one more than the largest qint64 and is refused, while -2^63 just fits and is kept.
    // Within the range the fraction is cut, so 7.9 gives 7.
    if (!std::isfinite(d) || d >= 0x1p63 || d < -0x1p63) return std::nullopt;
    return qint64(d);
  }
  bool ok = false;
  // The text "12" gives 12. A boolean, null, list or object arrives as its JSON text, which
  // toLongLong does not accept.
  const qint64 n = readText(v).toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> TableLayoutSync::readReal(const Json& v) {
  if (v.is_number()) return outside_number::finite(v.get<double>());
  return outside_number::decimal(readText(v));
}

// A value that is not a string is read as its JSON text, so the number 5 and the string "5" give
// the same table number.
QString TableLayoutSync::readText(const Json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump());
}

// The reply's data may be a parsed object or a text that holds one. Empty text and other types
// give an empty object, which isSuccess then turns down because it has no "type".
Json TableLayoutSync::replyObject(const ApiReply& reply) {
  if (reply.data.is_object()) return reply.data;
  if (reply.data.is_string() && !reply.data.get<std::string>().empty()) {
    Json decoded = outside_json::tryParse(reply.data.get<std::string>());
    if (!decoded.is_object()) throw std::runtime_error("The reply is not a JSON object");
    return decoded;
  }
  return Json::object();
}

bool TableLayoutSync::isSuccess(const Json& body) { return body.contains("type") && readText(body["type"]) == QLatin1String("1"); }

// Makes the local layout follow the server's, matching rows by server id, and returns a message
// for tables kept because of an open check. It throws on a malformed list or entry after some rows
// may already be written, so it must run in a transaction that rolls back.
QStringList TableLayoutSync::mergeLayout(AppDatabase& db, Session& s, const Json& body, const QDateTime& now) {
  QStringList conflicts;
  const auto& floors = db.floorTable;
  const auto& tables = db.restaurantTable;
  // Absent and empty differ. Without a list the local rows of that kind are not compared at all,
  // while an empty list says the server has none, which puts the rows with a server id up for
  // removal.
  const bool hasFloors = body.contains("floors") && !body["floors"].is_null();
  const bool hasTables = body.contains("tables") && !body["tables"].is_null();
  const Json replyFloors = hasFloors ? listOf(body, "floors") : Json::array();
  const Json replyTables = hasTables ? listOf(body, "tables") : Json::array();

  std::map<qint64, qint64> localFloorOf;  // server id -> local id
  // Read before the inserts, so the removal loop below goes through only the floors that were
  // there before this merge.
  const std::vector<FloorTableData> localFloors = db.select(floors).get(s);
  if (hasFloors) {
    std::set<qint64> listed;
    for (const Json& f : replyFloors) {
      const qint64 serverId = requiredId(f);
      listed.insert(serverId);
      const QString name = textOf(f, "name");
      const qint64 sortOrder = intOr<qint64>(f, "sort_order", 0);
      const auto local = std::find_if(localFloors.begin(), localFloors.end(),
                                      [&](const FloorTableData& l) { return l.serverId == serverId; });
      if (local == localFloors.end()) {
        localFloorOf[serverId] =
            db.into(floors).insert(s, FloorTableCompanion::insert({.name = name, .sortOrder = sortOrder, .serverId = serverId}));
      } else {
        db.update(floors).where(floors.id.equals(local->id)).write(
            s, FloorTableCompanion{.name = name, .sortOrder = sortOrder, .updatedAt = now});
        localFloorOf[serverId] = local->id;
      }
    }
    for (const FloorTableData& l : localFloors) {
      // A floor without a server id cannot be on the list, so its absence is no sign that the
      // server removed it.
      if (!l.serverId || listed.count(*l.serverId)) continue;
      bool keepFloor = false;
      // The floor's tables go first, with or without a server id. A single table with an open
      // check keeps the floor too, so that table still has a floor to stand on.
      for (const RestaurantTableData& t : db.select(tables).where(tables.floorId.equals(l.id)).get(s)) {
        if (hasOpenCheck(db, s, t.id)) {
          keepFloor = true;
          conflicts << keptMessage(t);
          continue;
        }
        db.deleteFrom(tables).where(tables.id.equals(t.id)).go(s);
      }
      if (!keepFloor) db.deleteFrom(floors).where(floors.id.equals(l.id)).go(s);
    }
  } else {
    // no list: the floors stay as they are, and tables find them by their server ids
    for (const FloorTableData& l : localFloors) {
      if (l.serverId && !localFloorOf.count(*l.serverId)) localFloorOf[*l.serverId] = l.id;
    }
  }

  if (!hasTables) return conflicts;
  // Read after the floor pass, so tables deleted with their floor are no longer in it. If the
  // server moved such a table to another floor, it is inserted anew below instead of being updated
  // in a row that is gone.
  const std::vector<RestaurantTableData> localTables = db.select(tables).get(s);
  std::set<qint64> seen;
  for (const Json& t : replyTables) {
    const qint64 serverId = requiredId(t);
    // Noted before the floor is looked up: an entry with an unknown floor is skipped below, but
    // its local row still counts as listed and is not deleted.
    seen.insert(serverId);
    const auto floorServerId = t.contains("floor_id") ? TableLayoutSync::readInt(t["floor_id"]) : std::nullopt;
    const auto floor = floorServerId ? localFloorOf.find(*floorServerId) : localFloorOf.end();
    if (floor == localFloorOf.end()) continue;
    // The fallbacks hold for existing rows as well: an entry without seats sets 4 and does not
    // keep the local number.
    RestaurantTableCompanion values{.floorId = floor->second,
                                    .tableNo = textOf(t, "table_no"),
                                    .seats = intOr<qint64>(t, "seats", 4),
                                    .shape = textOr(t, "shape", QStringLiteral("square")),
                                    .posX = realOr(t, "pos_x", 0),
                                    .posY = realOr(t, "pos_y", 0),
                                    .width = realOr(t, "width", 96),
                                    .height = realOr(t, "height", 96),
                                    .rotation = realOr(t, "rotation", 0)};
    const auto local = std::find_if(localTables.begin(), localTables.end(),
                                    [&](const RestaurantTableData& l) { return l.serverId == serverId; });
    if (local == localTables.end()) {
      values.serverId = std::optional<qint64>(serverId);
      db.into(tables).insert(s, RestaurantTableCompanion::insert(values));
    } else {
      values.updatedAt = now;
      db.update(tables).where(tables.id.equals(local->id)).write(s, values);
    }
  }
  // As with the floors, only rows with a server id can count as dropped; a table that exists only
  // here stays.
  for (const RestaurantTableData& l : localTables) {
    if (!l.serverId || seen.count(*l.serverId)) continue;
    if (hasOpenCheck(db, s, l.id)) {
      conflicts << keptMessage(l);
      continue;
    }
    db.deleteFrom(tables).where(tables.id.equals(l.id)).go(s);
  }
  return conflicts;
}

QCoro::Task<bool> TableLayoutSync::pull() { return inTurn(true, &db_, api_); }

QCoro::Task<bool> TableLayoutSync::push() { return inTurn(false, &db_, api_); }

// The database pointer and the provider are parameters held in the coroutine's own frame, so the
// steps after a suspension use these and not the members of the object that started them.
QCoro::Task<bool> TableLayoutSync::inTurn(bool isPull, AppDatabase* db, ApiProvider api) {
  auto turn = gate().turn();
  co_await std::move(turn);
  // Created only once the turn is taken, since its destructor gives the turn away. It lives to the
  // end of the coroutine, so an exception passes the gate on as well.
  const ExchangeGate::Held held(&gate());
  auto run = isPull ? pullNow(db, std::move(api)) : pushNow(db, std::move(api));
  co_return co_await std::move(run);
}

QCoro::Task<bool> TableLayoutSync::pullNow(AppDatabase* db, ApiProvider api) {
  const QString url = Enviroment::tablesLayoutUrl();
  // An empty address means there is no exchange, and that is not logged as a failure.
  if (url.isEmpty()) co_return false;
  // what this till changed goes to the server first (a change made just before the program
  // closed was never pushed): else the server's older layout would come back over it
  try {
    auto readMark = db->connection()->run<std::optional<QString>>([db](Session& s) { return changeMark(*db, s); });
    const std::optional<QString> mark = co_await std::move(readMark);
    // This calls pushNow and not push, because the gate is already held here: waiting for a second
    // turn would wait for this very coroutine to finish.
    if (mark) {
      // a push that fails leaves the mark, and the merge below then leaves the layout as it is
      auto pushing = pushNow(db, api);
      co_await std::move(pushing);
    }
  } catch (const std::exception& e) {
    dd(QStringLiteral("Table layout pull failed: ") + errorText(e));
    co_return false;
  }
  Json body;
  try {
    auto post = api.post(url, Json::object());
    const ApiReply reply = co_await std::move(post);
    body = replyObject(reply);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Table layout pull failed: ") + errorText(e));
    co_return false;
  }
  if (!isSuccess(body)) co_return false;

  const QDateTime now = Clock::instance().now();
  QStringList conflicts;
  try {
    // Gives no value when a mark stands, a list (often empty) when merged, and throws when the
    // reply is malformed. The mark is tested in the merging transaction, so a local edit cannot
    // slip in between the test and the writes.
    auto merge = db->transaction<std::optional<QStringList>>([db, body, now](Session& s) -> std::optional<QStringList> {
      if (changeMark(*db, s)) return std::nullopt;  // changed here meanwhile: the next push sends it
      return mergeLayout(*db, s, body, now);
    });
    const std::optional<QStringList> merged = co_await std::move(merge);
    if (!merged) co_return false;
    conflicts = *merged;
  } catch (const std::exception& e) {
    // rolled back: the local layout is as it was
    dd(QStringLiteral("Table layout pull not merged: ") + errorText(e));
    co_return false;
  }
  // Logged after the commit, so a merge that was rolled back reports no kept tables.
  for (const QString& line : conflicts) dd(line);
  co_return true;
}

QCoro::Task<bool> TableLayoutSync::pushNow(AppDatabase* db, ApiProvider api) {
  const QString url = Enviroment::tablesLayoutSaveUrl();
  if (url.isEmpty()) co_return false;
  try {
    // read before the layout: a change after it leaves its own mark, which this push does not clear
    auto readMark = db->connection()->run<std::optional<QString>>([db](Session& s) { return changeMark(*db, s); });
    const std::optional<QString> mark = co_await std::move(readMark);
    auto readFloors = db->select(db->floorTable).get();
    const std::vector<FloorTableData> floors = co_await std::move(readFloors);
    auto readTables = db->select(db->restaurantTable).get();
    const std::vector<RestaurantTableData> tables = co_await std::move(readTables);
    if (floors.empty()) {
      // nothing to send: no change is left waiting for a push that cannot happen
      auto clear = db->transaction<void>([db, mark](Session& s) { clearChangeMark(*db, s, mark); });
      co_await std::move(clear);
      co_return false;
    }

    // "client_id" is the local row id, and "floor_client_id" repeats the "client_id" of a floor in
    // the same body, which links a table to a floor that has no server id yet. "server_id" is left
    // out for rows that have none.
    Json body = Json::object();
    body["floors"] = Json::array();
    body["tables"] = Json::array();
    for (const FloorTableData& f : floors) {
      Json o = Json::object();
      o["client_id"] = f.id;
      if (f.serverId) o["server_id"] = *f.serverId;
      o["name"] = f.name.toStdString();
      o["sort_order"] = f.sortOrder;
      body["floors"].push_back(std::move(o));
    }
    for (const RestaurantTableData& t : tables) {
      Json o = Json::object();
      o["client_id"] = t.id;
      if (t.serverId) o["server_id"] = *t.serverId;
      o["floor_client_id"] = t.floorId;
      o["table_no"] = t.tableNo.toStdString();
      o["seats"] = t.seats;
      o["shape"] = t.shape.toStdString();
      o["pos_x"] = t.posX;
      o["pos_y"] = t.posY;
      o["width"] = t.width;
      o["height"] = t.height;
      o["rotation"] = t.rotation;
      body["tables"].push_back(std::move(o));
    }

    // No transaction is open during the request, so local edits can go on; comparing the marks
    // afterwards is what notices them.
    auto post = api.post(url, body);
    const ApiReply reply = co_await std::move(post);
    // only the route's own word takes the layout: a page a redirect led to keeps the change marked
    if (!reply.acceptedByRoute()) co_return false;
    const Json answer = replyObject(reply);
    // A refused push returns before the mark is cleared, so the layout is sent again by the next
    // push or pull.
    if (!isSuccess(answer)) co_return false;
    const Json floorIds = objectOr(answer, "floors");
    const Json tableIds = objectOr(answer, "tables");
    // The ids and the mark share one transaction: if a key in the reply is unreadable, no id is
    // kept and the change stays marked for another try.
    auto record = db->transaction<void>([db, floorIds, tableIds, mark](Session& s) {
      recordServerIds(*db, s, floorIds, tableIds);
      clearChangeMark(*db, s, mark);
    });
    co_await std::move(record);
    co_return true;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Table layout push failed: ") + errorText(e));
    co_return false;
  }
}
