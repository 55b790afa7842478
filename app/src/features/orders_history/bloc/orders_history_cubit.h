#pragma once
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/bloc.h"
#include "features/orders_history/models/unified_order.h"
#include "features/orders_history/repository/orders_history_repository.h"

struct OrdersHistoryLoading {
  bool operator==(const OrdersHistoryLoading&) const = default;
};
struct OrdersHistoryLoaded {
  std::vector<UnifiedOrder> orders;
  OrdersSummary summary;
  DatePreset preset = DatePreset::all;
  std::optional<DateRange> range;
  QString status;
  bool operator==(const OrdersHistoryLoaded&) const = default;
};
struct OrdersHistoryError {
  QString message;
  bool operator==(const OrdersHistoryError&) const = default;
};
using OrdersHistoryState = std::variant<OrdersHistoryLoading, OrdersHistoryLoaded, OrdersHistoryError>;

// The order history and the sales report's summary: the merged list, filtered in memory.
class OrdersHistoryCubit : public Cubit<OrdersHistoryState> {
  Q_OBJECT
 public:
  explicit OrdersHistoryCubit(std::optional<OrdersHistoryFilter> initialFilter = std::nullopt, QObject* parent = nullptr);
  // On another database (tests, tools).
  OrdersHistoryCubit(AppDatabase& db, std::optional<OrdersHistoryFilter> initialFilter, QObject* parent = nullptr);

  QCoro::Task<void> load();
  void setPreset(DatePreset preset);
  void setStatus(QString status);
  void setCustomRange(DateRange range);
  // None on success, else the message to show.
  QCoro::Task<std::optional<QString>> voidOrder(UnifiedOrder order);
  QCoro::Task<std::optional<QString>> refundOrder(UnifiedOrder order);

  // The range start unchanged, the end where its end's local day ends (LocalDay::end), excluded.
  static DateRange wholeDays(const DateRange& range);
  // The range a preset covers at this instant.
  static std::optional<DateRange> effectiveRange(DatePreset preset, const std::optional<DateRange>& custom);

  // Reads of the server's list ended (answered or not) and shown with the till's rows.
  int serverReads() const { return serverReads_; }

  DatePreset preset() const { return preset_; }
  const std::optional<DateRange>& customRange() const { return customRange_; }
  const QString& statusFilter() const { return status_; }

 private:
  void applyFilter(const std::optional<OrdersHistoryFilter>& filter);
  void emitLoaded();
  QCoro::Task<std::optional<QString>> apply(UnifiedOrder order, QString status);
  // The server's list, then the till's rows merged with it; `loading` shows the loading page meanwhile.
  QCoro::Task<void> read(bool loading);
  // The till's rows as they are now, merged with the server's list last read. Throws.
  QCoro::Task<void> showTill();

  // Shared with the calls under way: a screen closed during a load must not take it with it.
  std::shared_ptr<OrdersHistoryRepository> repository_;
  std::vector<UnifiedOrder> all_;
  // The server's list as last read: a sale undone since is shown as the till holds it.
  std::vector<UnifiedOrder> server_;
  int serverReads_ = 0;
  // Reads of the server's list asked for; the newest whose answer is shown; the last asked for
  // before an undo ended (its answer may predate the undo).
  int serverAsks_ = 0;
  int serverShown_ = 0;
  int undoneAt_ = 0;
  DatePreset preset_ = DatePreset::all;
  std::optional<DateRange> customRange_;
  QString status_ = QStringLiteral("all");
};
