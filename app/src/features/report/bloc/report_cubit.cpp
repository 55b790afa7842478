/*
 * Runs one report fetch as a sequence of states: loading, then loaded or error, each built on the
 * current state.
 */
#include "features/report/bloc/report_cubit.h"

#include "services/custom_exception.h"

// The outer optional says whether to replace the report, the inner one is the new value, so a set
// outer with an empty inner clears it.
ReportState ReportState::copyWith(ReportStatus nextStatus, std::optional<std::optional<SalesReportModel>> nextReport,
                                  std::optional<QString> nextError) const {
  ReportState s;
  s.status = nextStatus;
  s.report = nextReport ? *nextReport : report;
  s.error = std::move(nextError);
  return s;
}

QCoro::Task<void> ReportCubit::load() {
  emit(state().copyWith(ReportStatus::loading));
  const std::shared_ptr<ReportRepository> repository = repository_;
  try {
    const SalesReportModel report = co_await guarded(repository->fetchSalesReport());
    emit(state().copyWith(ReportStatus::loaded, std::optional<SalesReportModel>(report)));
  } catch (const OwnerGone&) {
    // Passed on before the handlers below, which would emit on a holder that is gone.
    throw;
  } catch (const CustomException& e) {
    emit(state().copyWith(ReportStatus::error, std::nullopt, QStringLiteral("Exception: ") + e.message()));
  } catch (const std::exception& e) {
    emit(state().copyWith(ReportStatus::error, std::nullopt, QString::fromUtf8(e.what())));
  }
}
