/*
 * Posts an empty object to the configured endpoint and turns the reply into figures. Whatever
 * keeps a report from being read becomes a CustomException whose text can be shown to the user,
 * with the server's own message preferred where the body holds one.
 */
#include "features/report/repository/report_repository.h"

#include "enviroment/enviroment.h"
#include "features/orders_history/repository/orders_history_repository.h"
#include "services/custom_exception.h"
#include "services/data_util.h"

namespace {
using Json = nlohmann::ordered_json;

// The server's own words for a failure, when it gave any.
QString reportServerMessage(const Json& data) {
  const Json* message = DataUtil::present(data, "message");
  return message ? DataUtil::textOf(*message).trimmed() : QString();
}
}  // namespace

QCoro::Task<SalesReportModel> ReportRepository::fetchSalesReport() {
  const QString url = Enviroment::salesReportUrl();
  if (url.isEmpty()) throw CustomException(QStringLiteral("No report endpoint configured"));
  const ApiReply reply = co_await api_.post(url, Json::object());
  co_return readReport(reply);
}

SalesReportModel ReportRepository::readReport(const ApiReply& reply) {
  Json data;
  try {
    // The body is read before the status is judged, because a failed request may carry its message
    // there. A body that cannot be read leaves only the status to report.
    data = OrdersHistoryRepository::readObject(reply.data);
  } catch (const std::exception&) {
    throw CustomException(reply.statusCode == 200 ? QStringLiteral("The report could not be read")
                                                  : QStringLiteral("Request failed (%1)").arg(reply.statusCode));
  }
  if (reply.statusCode != 200) {
    const QString message = reportServerMessage(data);
    throw CustomException(message.isEmpty() ? QStringLiteral("Request failed (%1)").arg(reply.statusCode) : message);
  }
  const Json* inner = DataUtil::present(data, "report");
  // Both {"report": {"today": 5}} and {"today": 5} give today 5.
  const Json& figures = inner && inner->is_object() ? *inner : data;
  // Without this check a 200 reply holding only a message would read as a report of zeros.
  if (!SalesReportModel::holdsFigures(figures)) {
    const QString message = reportServerMessage(data);
    throw CustomException(message.isEmpty() ? QStringLiteral("The server sent no report") : message);
  }
  return SalesReportModel::fromJson(figures);
}
