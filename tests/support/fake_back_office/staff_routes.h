#pragma once
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

class FakeBackOffice;

// The server's staff and roles. Staff objects are kept as the employees endpoint sends them
// (clear passcodes included: the server has them, the till never keeps them).
struct FakeStaffBook {
  nlohmann::ordered_json roles = nlohmann::ordered_json::array();
  nlohmann::ordered_json staff = nlohmann::ordered_json::array();
  qint64 nextStaffId = 50;
  qint64 nextRoleId = 10;

  // The staff as the sign-in reply lists them under "employees" (user records).
  nlohmann::ordered_json sessionEmployees() const;
  // The demo restaurant: a default staff account, a manager, a cashier and a former cashier.
  static FakeStaffBook demo();
};

// "employees" and "employee/roles" (GET, refused without an "Authorization" header) and the
// eight writes: employee store, update, delete, activate, deactivate and role store, update,
// delete. Writes answer like the server: some with "type" 1 or "1", some with "success" 1, and
// "type" 0 with a "message" when refused.
std::shared_ptr<FakeStaffBook> installStaffRoutes(FakeBackOffice& server, FakeStaffBook book = FakeStaffBook::demo());
