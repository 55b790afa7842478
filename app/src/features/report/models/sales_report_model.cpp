/*
 * Reads the sales figures from JSON whose values may be numbers or texts. fromJson falls back to 0
 * for what it cannot use, so its result alone cannot tell a missing report from one of zeros;
 * holdsFigures answers that.
 */
#include "features/report/models/sales_report_model.h"

#include <QString>
#include <cmath>

#include "core/outside_number.h"
#include "services/data_util.h"

namespace {

using Json = nlohmann::ordered_json;

// Must list the same keys as fromJson reads, or a reply holding only the unlisted one is taken for
// no report.
constexpr const char* kReportKeys[] = {"total_orders", "today_orders", "today", "week",
                                 "month",        "last_month",   "year",  "last_year"};

qint64 reportCount(const Json& object, const char* key) {
  const Json* v = DataUtil::present(object, key);
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<qint64>();
  if (v->is_number_float()) {
    // The cut drops the fraction, 12.9 reading 12. The bound lies below 2^53, well inside qint64,
    // where an out-of-range conversion would be undefined.
    const double d = v->get<double>();
    // beyond the range of a count nothing sensible is left to cut
    return std::isfinite(d) && std::fabs(d) < 9e15 ? qint64(d) : 0;
  }
  if (v->is_string()) {
    bool ok = false;
    // " 42 " reads 42, while "42.5" is no integer and reads 0.
    const qint64 n = QString::fromStdString(v->get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? n : 0;
  }
  return 0;
}

double reportAmount(const Json& object, const char* key) {
  const Json* v = DataUtil::present(object, key);
  if (!v) return 0;
  return outside_number::decimal(*v).value_or(0);
}

}  // namespace

SalesReportModel SalesReportModel::fromJson(const Json& object) {
  SalesReportModel m;
  if (!object.is_object()) return m;
  m.totalOrders = reportCount(object, "total_orders");
  m.todayOrders = reportCount(object, "today_orders");
  m.today = reportAmount(object, "today");
  m.week = reportAmount(object, "week");
  m.month = reportAmount(object, "month");
  m.lastMonth = reportAmount(object, "last_month");
  m.year = reportAmount(object, "year");
  m.lastYear = reportAmount(object, "last_year");
  return m;
}

bool SalesReportModel::holdsFigures(const Json& object) {
  if (!object.is_object()) return false;
  for (const char* key : kReportKeys)
    if (DataUtil::present(object, key)) return true;
  return false;
}
