// Values kept in the settings table and read back as JSON: tip, schedule and timesheet settings,
// schedule weeks, fired rounds and splits of open checks, open card sales, open-check settlements.
#include "fuzz_support.h"

#include "core/outside_json.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/payment_methods/models/card_sale.h"
#include "features/schedule/models/schedule_config.h"
#include "features/schedule/repository/schedule_repository.h"
#include "features/tables/repository/fired_rounds_store.h"
#include "features/tables/repository/split_store.h"
#include "features/time_clock/models/pay_period.h"
#include "features/tips/models/tip_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString value = fuzz::text(data, size);
  const auto guarded = [](auto read) {
    try {
      read();
    } catch (const std::exception&) {
    }
  };
  guarded([&] { (void)TipConfig::fromJson(value); });
  guarded([&] { (void)ScheduleConfig::fromJson(value); });
  guarded([&] { (void)TimesheetConfig::fromJson(value); });
  guarded([&] { (void)ScheduleRepository::_parseWeeks(value); });
  guarded([&] {
    const FiredRoundsStore::FiredMap fired = FiredRoundsStore::parse(value);
    (void)FiredRoundsStore::encode(fired);
  });
  guarded([&] { (void)SplitStore::decode(value); });
  guarded([&] { (void)CardSale::fromJson(value); });
  guarded([&] {
    OrderTableData order;
    order.clientOrderId = QStringLiteral("c-1");
    (void)OpenCheckSettlements::body(order, outside_json::tryParse(value));
  });
  return 0;
}
