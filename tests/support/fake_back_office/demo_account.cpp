#include "support/fake_back_office/demo_account.h"

#include <QHash>
#include <memory>

#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/menu_routes.h"
#include "support/fake_back_office/staff_routes.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/table_layout_routes.h"

#include <QDate>
#include <map>

namespace {

using Json = nlohmann::ordered_json;

Json userJson(const DemoAccount& a) {
  return Json{{"userid", "1001"},          {"token", a.token.toStdString()},
              {"type", "1"},               {"username", "Demo Diner"},
              {"useremail", a.email.toStdString()}, {"userphone", "555-0100"},
              {"useraddress", "1 Demo Street"}, {"usercity", "Springfield"},
              {"userstate", "IL"},         {"userzip", "62701"},
              {"logo", nullptr},           {"tax", "8.250"},
              {"tax_label", "Sales Tax"},  {"employees", Json::array()},
              {"message", "Login successful"}};
}

}  // namespace

void installDemoAccount(FakeBackOffice& server, const DemoAccount& account) {
  const std::shared_ptr<FakeStaffBook> staff = installStaffRoutes(server);
  server.route(QStringLiteral("login"), [account, staff](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const bool ok = body.is_object() && body.value("login_email", "") == account.email.toStdString() &&
                    body.value("login_password", "") == account.password.toStdString();
    if (!ok) return FakeBackOffice::Reply::json({{"message", "Invalid email or password"}}, 401);
    Json user = userJson(account);
    user["employees"] = staff->sessionEmployees();
    return FakeBackOffice::Reply::json(user);
  });
  server.route(QStringLiteral("forgot_password"), FakeBackOffice::Reply::json(
                                                      {{"type", 1}, {"message", "A reset link has been sent."}}));
  installMenuRoutes(server);
  // Orders are taken once per client order id, like the server: a resent order gets its first answer.
  OrderDesk desk(server);
  // Product saves: a new product (no "id") gets the next server id, an edit keeps its own.
  auto nextProductId = std::make_shared<qint64>(100);
  server.route(QStringLiteral("menu_add_update"), [nextProductId](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object() || body.value("menu_name", "").empty()) {
      return FakeBackOffice::Reply::json({{"message", "The menu name field is required."}}, 400);
    }
    const Json id = body.contains("id") ? body["id"] : Json(std::to_string(++*nextProductId));
    return FakeBackOffice::Reply::json({{"id", id}, {"message", "Menu saved successfully"}});
  });
  installTimeAndScheduleRoutes(server);
  installTableLayoutRoutes(server);
}

void installTimeAndScheduleRoutes(FakeBackOffice& server) {
  // Punches are taken as they come; the reply body is not read by the till.
  server.route(QStringLiteral("timeclock/punch"), [](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object() || !body.contains("punches") || !body["punches"].is_array()) {
      return FakeBackOffice::Reply::json({{"message", "punches required"}}, 400);
    }
    return FakeBackOffice::Reply::json({{"message", "ok"}, {"count", body["punches"].size()}});
  });

  // The schedule: saved shifts by client id, each with a server id and version.
  struct Schedule {
    std::map<std::string, Json> shifts;
    qint64 nextId = 500;
  };
  auto schedule = std::make_shared<Schedule>();
  server.route(QStringLiteral("schedule/shifts/save"), [schedule](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object() || !body.contains("shifts") || !body["shifts"].is_array()) {
      return FakeBackOffice::Reply::json({{"message", "shifts required"}}, 400);
    }
    Json accepted = Json::array();
    Json rejected = Json::array();
    for (const auto& shift : body["shifts"]) {
      const std::string cid = shift.is_object() ? shift.value("client_shift_id", "") : "";
      if (cid.empty()) {
        rejected.push_back({{"client_shift_id", cid}, {"reason", "client_shift_id required"}});
        continue;
      }
      Json stored = shift;
      auto existing = schedule->shifts.find(cid);
      stored["id"] = existing != schedule->shifts.end() ? existing->second["id"] : Json(schedule->nextId++);
      stored["version"] = existing != schedule->shifts.end() ? existing->second["version"].get<qint64>() + 1 : 1;
      const std::string date = stored.value("local_date", "");
      const std::string start = stored.value("start_local", "");
      const std::string end = stored.value("end_local", "");
      stored["starts_at"] = date + "T" + start + ":00Z";
      const QDate day = QDate::fromString(QString::fromStdString(date), QStringLiteral("yyyy-MM-dd"));
      const QDate endDay = end <= start ? day.addDays(1) : day;  // overnight shifts end the next day
      stored["ends_at"] = endDay.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "T" + end + ":00Z";
      stored["deleted"] = false;
      schedule->shifts[cid] = stored;
      accepted.push_back({{"client_shift_id", cid},
                          {"id", stored["id"]},
                          {"starts_at", stored["starts_at"]},
                          {"ends_at", stored["ends_at"]},
                          {"status", stored.value("status", "draft")},
                          {"version", stored["version"]}});
    }
    return FakeBackOffice::Reply::json(
        {{"accepted", accepted}, {"rejected", rejected}, {"conflicts", Json::array()}});
  });
  server.route(QStringLiteral("schedule/shifts/delete"), [schedule](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    Json deleted = Json::array();
    Json rejected = Json::array();
    if (body.is_object() && body.contains("client_shift_ids") && body["client_shift_ids"].is_array()) {
      for (const auto& id : body["client_shift_ids"]) {
        const std::string cid = id.is_string() ? id.get<std::string>() : std::string();
        if (schedule->shifts.erase(cid) > 0) {
          deleted.push_back(cid);
        } else {
          rejected.push_back({{"client_shift_id", cid}, {"reason", "Shift not found"}});
        }
      }
    }
    return FakeBackOffice::Reply::json({{"deleted", deleted}, {"rejected", rejected}});
  });
  server.route(QStringLiteral("schedule/shifts"), [schedule](const FakeBackOffice::Request&) {
    Json shifts = Json::array();
    for (const auto& [cid, shift] : schedule->shifts) shifts.push_back(shift);
    return FakeBackOffice::Reply::json({{"type", 1}, {"shifts", shifts}, {"weeks", Json::array()}});
  });
}
