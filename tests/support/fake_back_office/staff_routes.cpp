/*
 * Keeps a book of staff members and roles in memory and serves the routes that list, create,
 * change and remove them. A request's fields are read by helpers that turn missing or mistyped
 * values into empty text or 0, then checked, and the book is written only once the checks pass.
 * Each member carries its own copy of its role's id, name and permissions, so a change to a role
 * has to be carried over to its members. The handlers share one book with the caller, who can read
 * or alter it between requests.
 */
#include "support/fake_back_office/staff_routes.h"

#include <QRegularExpression>

#include "support/fake_back_office/fake_back_office.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// Builds {"orders": {"view": true}} and the like. An action that is not granted is absent, not
// false.
Json grants(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> modules) {
  Json out = Json::object();
  for (const auto& [module, actions] : modules) {
    Json flags = Json::object();
    for (const char* action : actions) flags[action] = true;
    out[module] = flags;
  }
  return out;
}

// This is the copy a member holds. The role must have all three keys, since reading a missing one
// from a const JSON object is not allowed.
Json roleSummary(const Json& role) {
  return Json{{"id", role["id"]}, {"name", role["name"]}, {"permissions", role["permissions"]}};
}

// The pointer leads into the list itself, so writes through it change the book. It holds only
// until the list grows or shrinks; null means no such id.
Json* findById(Json& list, qint64 id) {
  for (Json& item : list)
    if (item.value("id", qint64(0)) == id) return &item;
  return nullptr;
}

// "12" and 12 are the same id to the server.
qint64 staffIdIn(const Json& body, const char* key) {
  // Zero stands for "no id": it results from a missing key, text that is not a whole number, or a
  // value such as 12.5. A lookup then finds nothing, as ids in the book start above 0.
  if (!body.is_object() || !body.contains(key)) return 0;
  const Json& v = body[key];
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_string()) return QString::fromStdString(v.get<std::string>()).toLongLong();
  return 0;
}

// Missing, null and non-text values all read as empty, so a required field needs just one test for
// emptiness.
std::string textIn(const Json& body, const char* key) {
  return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

// Only a boolean false makes a role inactive. A missing flag, or one sent as a number such as 0,
// counts as active.
bool activeIn(const Json& body) {
  return !(body.is_object() && body.contains("is_active") && body["is_active"].is_boolean()) || body["is_active"].get<bool>();
}

Reply refused(const std::string& message, int status = 422) {
  return Reply::json({{"type", 0}, {"message", message}}, status);
}

// "Bearer " is seven characters long, so a longer header has something after the prefix.
bool authorised(const FakeBackOffice::Request& req) {
  return req.header("Authorization").startsWith("Bearer ") && req.header("Authorization").size() > 7;
}

// A passcode is six digits and belongs to one member only.
std::string passcodeProblem(const FakeStaffBook& book, const std::string& passcode, qint64 ownId) {
  // No passcode is acceptable and is not compared, so several members may be without one.
  if (passcode.empty()) return {};
  static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
  if (!sixDigits.match(QString::fromStdString(passcode)).hasMatch()) return "The passcode must be 6 digits.";
  // A member's own entry is passed over, so an update may send the passcode it already has.
  // Inactive members are compared too: in the demo book, 333333 stays taken although member 43 is
  // inactive.
  for (const Json& member : book.staff)
    if (member.value("passcode", "") == passcode && member.value("id", qint64(0)) != ownId)
      return "The passcode has already been taken.";
  return {};
}

// Writes the whole form: a text field left out of the request is emptied, not kept, with the
// passcode as the exception. The id, status and creation time are left alone. Callers have already
// checked the name and the passcode.
void applyStaffFields(FakeStaffBook& book, Json& member, const Json& body) {
  member["name"] = textIn(body, "employee_name");
  member["email"] = textIn(body, "employee_email");
  member["phone"] = textIn(body, "employee_phone");
  // An update without the key keeps the old passcode, while one that sends it empty clears it. A
  // new member gets the key either way.
  if (body.contains("passcode") || !member.contains("passcode")) member["passcode"] = textIn(body, "passcode");
  member["notes"] = textIn(body, "notes");
  member["pay_period"] = textIn(body, "pay_period").empty() ? "biweekly" : textIn(body, "pay_period");
  member["pay_period_anchor"] = body.contains("pay_period_anchor") ? body["pay_period_anchor"] : Json(nullptr);
  // A role id that is missing or unknown leaves the member with no role, even if there was one
  // before.
  const Json* role = findById(book.roles, staffIdIn(body, "role_id"));
  member["role"] = role ? roleSummary(*role) : Json(nullptr);
}

}  // namespace

// The active staff in the shape a session uses, with other key names and the id as text: 41
// becomes "41". A member without a status counts as active.
Json FakeStaffBook::sessionEmployees() const {
  Json out = Json::array();
  for (const Json& member : staff) {
    if (member.value("status", "active") != "active") continue;
    Json user{{"userid", std::to_string(member.value("id", qint64(0)))},
              {"username", member.value("name", "")},
              {"useremail", member.value("email", "")},
              {"userphone", member.value("phone", "")},
              {"type", "2"},
              {"passcode", member.value("passcode", "")}};
    // Without a role the key is left out altogether, rather than sent as an empty set.
    if (member.contains("role") && member["role"].is_object()) user["permissions"] = member["role"]["permissions"];
    out.push_back(std::move(user));
  }
  return out;
}

// The order matters: the roles come first because each member copies its role's summary when
// added, and the counts come last because they need the full staff list.
FakeStaffBook FakeStaffBook::demo() {
  FakeStaffBook book;
  book.roles = Json::array(
      {{{"id", 1},
        {"name", "Manager"},
        {"description", "Runs the floor"},
        {"is_active", 1},
        {"permissions", grants({{"orders", {"view", "create", "update", "delete"}},
                                {"menu", {"view", "create", "update"}},
                                {"categories", {"view", "create", "update"}},
                                {"reports", {"view"}},
                                {"employees", {"view", "create", "update"}},
                                {"settings", {"view"}},
                                {"refund", {"view", "edit"}},
                                {"sales", {"view"}},
                                {"schedule", {"view", "edit"}}})}},
       {{"id", 2},
        {"name", "Cashier"},
        {"description", "Takes orders and payments"},
        {"is_active", 1},
        {"permissions",
         grants({{"sales", {"view"}}, {"orders", {"view", "create"}}, {"menu", {"view"}}, {"phone_sale", {"view"}}})}}});
  const auto member = [&book](qint64 id, const char* name, const char* email, const char* phone, const char* passcode,
                              const char* status, qint64 roleId, const char* created) {
    Json m{{"id", id},         {"name", name},      {"email", email},   {"phone", phone},
           {"passcode", passcode}, {"status", status}, {"notes", ""},     {"created_at", created},
           {"role", nullptr},  {"pay_period", "biweekly"}, {"pay_period_anchor", "2025-01-06"}};
    // Role id 0 matches no role, so that member keeps the null set above.
    if (const Json* role = findById(book.roles, roleId)) m["role"] = roleSummary(*role);
    book.staff.push_back(std::move(m));
  };
  member(40, "Default Staff", "", "", "", "active", 0, "2024-01-02 09:00:00");
  member(41, "Maria Lopez", "maria@quillmart.test", "555-0141", "111111", "active", 1, "2024-03-11 10:15:00");
  member(42, "Sam Carter", "sam@quillmart.test", "555-0142", "222222", "active", 2, "2024-06-20 16:40:00");
  member(43, "Jo Banks", "jo@quillmart.test", "555-0143", "333333", "inactive", 2, "2023-11-05 12:00:00");
  // Inactive members count as well, so the demo gives Manager 1 and Cashier 2, one of them
  // inactive.
  for (Json& role : book.roles) {
    qint64 count = 0;
    for (const Json& m : book.staff)
      if (m["role"].is_object() && m["role"]["id"] == role["id"]) ++count;
    role["employees_count"] = count;
  }
  return book;
}

// Takes the starting book by value and moves it into shared storage, which the handlers keep alive
// for as long as the routes exist.
std::shared_ptr<FakeStaffBook> installStaffRoutes(FakeBackOffice& server, FakeStaffBook initial) {
  auto book = std::make_shared<FakeStaffBook>(std::move(initial));
  const Reply unauthenticated = Reply::json({{"message", "Unauthenticated."}}, 401);

  server.route(QStringLiteral("employees"), [book, unauthenticated](const FakeBackOffice::Request& req) {
    if (!authorised(req)) return unauthenticated;
    return Reply::json({{"employees", book->staff}});
  });
  server.route(QStringLiteral("employee/roles"), [book, unauthenticated](const FakeBackOffice::Request& req) {
    if (!authorised(req)) return unauthenticated;
    // The actions each module can offer, as lists of names; a role's own permissions hold them as
    // flags set to true instead.
    Json modules = Json::object();
    for (const char* m : {"orders", "menu", "categories", "employees"}) modules[m] = {"view", "create", "update", "delete"};
    for (const char* m : {"reports", "settlement", "customers", "help", "invoice", "phone_sale", "printers", "refund",
                          "sales", "transaction", "schedule"})
      modules[m] = {"view", "edit"};
    modules["settings"] = {"view", "update"};
    modules["kiosk_settings"] = {"access"};
    return Reply::json({{"roles", book->roles}, {"permission_modules", modules}});
  });

  server.route(QStringLiteral("employee/store"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (textIn(body, "employee_name").empty()) return refused("The employee name field is required.");
    // No member exists yet, so 0 is passed as the own id and the passcode is compared with
    // everyone's.
    if (const std::string problem = passcodeProblem(*book, textIn(body, "passcode"), 0); !problem.empty())
      return refused(problem);
    // The id is drawn only after the checks, so a refused request uses up no number.
    Json member{{"id", book->nextStaffId++}, {"status", "active"}, {"created_at", "2025-03-07 12:00:00"}};
    applyStaffFields(*book, member, body);
    book->staff.push_back(member);
    return Reply::json({{"type", 1}, {"message", "Employee created successfully"}, {"employee", member}});
  });
  server.route(QStringLiteral("employee/update"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    // Looked up before the other checks, so an unknown id answers 404 even when the name is
    // missing too. The pointer stays good down to the write because nothing is added or removed in
    // between.
    Json* member = findById(book->staff, staffIdIn(body, "employee_id"));
    if (!member) return refused("Employee not found.", 404);
    if (textIn(body, "employee_name").empty()) return refused("The employee name field is required.");
    // The member's own id goes along so that keeping the same passcode is not refused as a
    // duplicate.
    if (const std::string problem = passcodeProblem(*book, textIn(body, "passcode"), staffIdIn(body, "employee_id"));
        !problem.empty())
      return refused(problem);
    applyStaffFields(*book, *member, body);
    return Reply::json({{"success", 1}, {"message", "Employee updated successfully"}});
  });
  server.route(QStringLiteral("employee/delete"), [book](const FakeBackOffice::Request& req) {
    const qint64 id = staffIdIn(req.json(), "employee_id");
    for (auto it = book->staff.begin(); it != book->staff.end(); ++it) {
      if (it->value("id", qint64(0)) != id) continue;
      // Erasing ends the use of the iterator, so the handler answers at once and does not go on
      // with the loop.
      book->staff.erase(it);
      return Reply::json({{"type", "1"}, {"message", "Employee deleted successfully"}});
    }
    return refused("Employee not found.", 404);
  });
  // Both routes share one handler body that differs only in the status it sets. The passcode is
  // kept, so that of a deactivated member is still taken, while the session list leaves the member
  // out.
  for (const auto& [path, status] : {std::pair{"employee/activate", "active"}, std::pair{"employee/deactivate", "inactive"}}) {
    // A named copy for the handler to capture, since it runs long after this loop has ended.
    const std::string to = status;
    server.route(QString::fromLatin1(path), [book, to](const FakeBackOffice::Request& req) {
      Json* member = findById(book->staff, staffIdIn(req.json(), "employee_id"));
      if (!member) return refused("Employee not found.", 404);
      (*member)["status"] = to;
      return Reply::json({{"type", 1}, {"message", to == "active" ? "Employee activated" : "Employee deactivated"}});
    });
  }

  server.route(QStringLiteral("employee/role/store"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (textIn(body, "role_name").empty()) return refused("The role name field is required.");
    // As with staff, the number is drawn after the name check. Permissions are stored as sent, or
    // as an empty object when the request has none.
    Json role{{"id", book->nextRoleId++},
              {"name", textIn(body, "role_name")},
              {"description", textIn(body, "description")},
              {"is_active", activeIn(body) ? 1 : 0},
              {"employees_count", 0},
              {"permissions", body.contains("permissions") ? body["permissions"] : Json::object()}};
    book->roles.push_back(role);
    return Reply::json({{"success", 1}, {"message", "Role created successfully"}, {"role", role}});
  });
  // Like a staff update, this replaces the role's fields whole: without "permissions" in the
  // request the role ends up with none, and without "description" it has an empty one.
  server.route(QStringLiteral("employee/role/update"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    Json* role = findById(book->roles, staffIdIn(body, "role_id"));
    if (!role) return refused("Role not found.", 404);
    if (textIn(body, "role_name").empty()) return refused("The role name field is required.");
    (*role)["name"] = textIn(body, "role_name");
    (*role)["description"] = textIn(body, "description");
    (*role)["is_active"] = activeIn(body) ? 1 : 0;
    (*role)["permissions"] = body.contains("permissions") ? body["permissions"] : Json::object();
    // Refreshes the copies its members hold. Without this the staff list and the session employees
    // would go on showing the old name and permissions.
    for (Json& member : book->staff)
      if (member["role"].is_object() && member["role"]["id"] == (*role)["id"]) member["role"] = roleSummary(*role);
    return Reply::json({{"type", "1"}, {"message", "Role updated successfully"}});
  });
  server.route(QStringLiteral("employee/role/delete"), [book](const FakeBackOffice::Request& req) {
    const qint64 id = staffIdIn(req.json(), "role_id");
    // An assigned role is refused before it is looked for, and inactive members count: the demo's
    // Cashier cannot be deleted while member 43 has it. Every member needs a "role" key for this,
    // null when there is none.
    for (const Json& member : book->staff)
      if (member["role"].is_object() && member["role"].value("id", qint64(0)) == id)
        return refused("The role is assigned to staff members.");
    for (auto it = book->roles.begin(); it != book->roles.end(); ++it) {
      if (it->value("id", qint64(0)) != id) continue;
      book->roles.erase(it);
      return Reply::json({{"type", 1}, {"message", "Role deleted successfully"}});
    }
    return refused("Role not found.", 404);
  });
  return book;
}
