#pragma once
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "core/bloc.h"
#include "features/report/models/sales_report_model.h"
#include "features/report/repository/report_repository.h"

enum class ReportStatus { initial, loading, loaded, error };

struct ReportState {
  ReportStatus status = ReportStatus::initial;
  std::optional<SalesReportModel> report;
  std::optional<QString> error;

  // An omitted report keeps the current one; an omitted error becomes none.
  ReportState copyWith(ReportStatus status, std::optional<std::optional<SalesReportModel>> report = std::nullopt,
                       std::optional<QString> error = std::nullopt) const;
  bool operator==(const ReportState&) const = default;
};

// The sales report screen's holder: one fetch per load, the last report kept through a failure.
class ReportCubit : public Cubit<ReportState> {
  Q_OBJECT
 public:
  explicit ReportCubit(QObject* parent = nullptr) : Cubit(ReportState{}, parent) {}
  QCoro::Task<void> load();
  // Shows fixture data without a server (screenshots).
  void preview(ReportState state) { emit(std::move(state)); }

 private:
  // Shared with the fetch under way: a screen closed during a load must not take it with it.
  std::shared_ptr<ReportRepository> repository_ = std::make_shared<ReportRepository>();
};
