#pragma once
#include <QCoroTask>

#include "features/report/models/sales_report_model.h"
#include "services/api_provider.h"

// The back office's sales report.
class ReportRepository {
 public:
  // The figures of the reply ("report" when it holds an object, else the reply itself). Throws
  // CustomException when no endpoint is configured, when the server does not answer 200 with a
  // readable report (an error page must not read as a day without sales), and on no connection.
  QCoro::Task<SalesReportModel> fetchSalesReport();
  // The figures of a fetchSalesReport reply; throws as fetchSalesReport does.
  static SalesReportModel readReport(const ApiReply& reply);

 private:
  ApiProvider api_;
};
