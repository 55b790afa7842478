#pragma once
#include <QDateTime>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/fake_back_office/order_desk.h"

class FakeBackOffice;
struct FakeOrderHistory;

// The server's sales report: "report/sales" answers {"success": 1, "report": {...}} with the eight
// figures reckoned over the orders the history lists, at the history's "now": every order counts
// as an order, only active ones as sales, an open check at what its settlements took ("paid");
// "week" is the last seven days, the months and years are calendar ones. Amounts go as numbers
// with two decimals.
struct FakeSalesReport {
  std::optional<nlohmann::ordered_json> figures;  // answered instead of the reckoned ones when set

  static nlohmann::ordered_json reckon(const nlohmann::ordered_json& orders, const QDateTime& now);
};

std::shared_ptr<FakeSalesReport> installSalesReportRoute(FakeBackOffice& server, OrderDesk desk,
                                                         std::shared_ptr<FakeOrderHistory> history);
