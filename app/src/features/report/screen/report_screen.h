#pragma once
#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "features/orders_history/bloc/orders_history_cubit.h"
#include "features/report/bloc/report_cubit.h"
#include "features/staff/screen/staff_widgets.h"

class OrdersSummaryCard;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;

// One card of the sales report.
struct ReportStat {
  QString caption;
  QString value;
  StaffUi::Glyph icon = StaffUi::Glyph::receipt;
  QColor colour;
  OrdersHistoryFilter filter;
};

// A card of figures; a tap opens the order history on its period.
class ReportStatCard : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ReportStatCard(ReportStat stat, QWidget* parent = nullptr);
  const ReportStat& stat() const { return stat_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ReportStat stat_;
};

// The eight cards in as many columns of 260 as fit (1 to 4), 16 apart, each 2.1 times as wide as high.
class ReportGrid : public QWidget {
  Q_OBJECT
 public:
  explicit ReportGrid(QWidget* parent = nullptr);
  void setStats(const std::vector<ReportStat>& stats);
  static int columnsFor(int width);
  int columns() const { return columnsFor(width()); }
  const QList<ReportStatCard*>& cards() const { return cards_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void opened(OrdersHistoryFilter filter);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  QList<ReportStatCard*> cards_;
};

// "Reports": the server's sales figures in eight cards, under the orders summary of a period.
class ReportScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ReportScreen(QWidget* parent = nullptr);
  // The summary's history on another database (tests, tools).
  explicit ReportScreen(AppDatabase& db, QWidget* parent = nullptr);

  // The cards of `report` with the filters they open, reckoned at `now`.
  static std::vector<ReportStat> stats(const SalesReportModel& report, const QDateTime& now);
  // "$1,234.50".
  static QString money(double amount);

  ReportCubit* reportCubit() const { return report_; }
  OrdersHistoryCubit* historyCubit() const { return history_; }
  // "loading", "error" or "page".
  QString bodyKind() const;
  ReportGrid* grid() const { return grid_; }
  OrdersSummaryCard* summaryCard() const { return summaryCard_; }
  QLabel* errorText() const { return errorText_; }
  QPushButton* retryButton() const { return retry_; }
  QToolButton* refreshButton() const { return refresh_; }
  QList<QPushButton*> summaryChips() const { return chips_; }
  QLabel* summaryError() const { return summaryError_; }
  // Reloads the report and the summary; ends when both are done.
  QCoro::Task<void> refresh();

 private:
  void build();
  void render();
  void renderSummary();
  static QCoro::Task<void> refreshBoth(QPointer<ReportScreen> self);

  ReportCubit* report_;
  OrdersHistoryCubit* history_;
  QToolButton* refresh_ = nullptr;
  QStackedLayout* body_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* errorView_ = nullptr;
  QLabel* errorText_ = nullptr;
  QPushButton* retry_ = nullptr;
  QScrollArea* page_ = nullptr;
  QStackedLayout* summaryStack_ = nullptr;
  QWidget* summaryLoaded_ = nullptr;
  QWidget* summaryBusy_ = nullptr;
  QLabel* summaryError_ = nullptr;
  QList<QPushButton*> chips_;
  OrdersSummaryCard* summaryCard_ = nullptr;
  ReportGrid* grid_ = nullptr;
  bool refreshing_ = false;
};
