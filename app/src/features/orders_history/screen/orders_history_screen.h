#pragma once
#include <QAbstractListModel>
#include <QCoroTask>
#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>
#include <vector>

#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/orders_history/bloc/orders_history_cubit.h"

class QCalendarWidget;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;

Q_DECLARE_METATYPE(OrdersHistoryFilter)

// The texts an order card shows.
namespace OrderCardText {
QString statusBadge(const UnifiedOrder& order);  // "PAID", "VOIDED" or "REFUNDED"
QString syncBadge(const UnifiedOrder& order);    // empty when synced
QString dateLine(const UnifiedOrder& order);     // "Mar 7, 2025  •  2:05 PM"
QString paymentLine(const UnifiedOrder& order);  // "2 item(s)  •  CASH"
// The status reference, or why the server refused the sale; empty when neither.
QString noteLine(const UnifiedOrder& order);
QString total(const UnifiedOrder& order);  // "$12.50"
// The custom chip: "Custom", or the range as "Mar 1 – Mar 31" ("MMM d, y" outside this year).
QString customChip(DatePreset preset, const std::optional<DateRange>& range, const QDate& today);
}  // namespace OrderCardText

// The history's rows for a list view; the delegate paints them, so only the rows in view cost.
class OrdersHistoryModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { InvoiceRole = Qt::UserRole + 1, StatusRole, SyncRole, ServerRole, DateRole, PaymentRole, NoteRole, TotalRole };
  using QAbstractListModel::QAbstractListModel;
  void setOrders(std::vector<UnifiedOrder> orders);
  const UnifiedOrder& orderAt(int row) const { return orders_.at(size_t(row)); }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<UnifiedOrder> orders_;
};

// Paints one order card; a click on its three dots asks for the actions menu.
class OrderCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 124;
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // "Order actions" over the three dots.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // Where a card's three dots sit within its row.
  static QRect menuRect(const QRect& row);

 Q_SIGNALS:
  void actionsRequested(int row, QPoint globalPos);
};

// The strip of totals of the orders shown.
class OrdersSummaryCard : public QFrame {
  Q_OBJECT
 public:
  explicit OrdersSummaryCard(QWidget* parent = nullptr);
  void setSummary(const OrdersSummary& summary);
  // Caption and value of each figure shown, in order.
  QList<QPair<QString, QString>> figures() const;

 private:
  QHBoxLayout* row_;
};

// Picks the first and last day of a period, from 1 January 2020 to today.
class DateRangeDialog : public QDialog {
  Q_OBJECT
 public:
  DateRangeDialog(const std::optional<DateRange>& initial, const QDate& today, QWidget* parent = nullptr);
  DateRange range() const;
  QCalendarWidget* startCalendar() const { return start_; }
  QCalendarWidget* endCalendar() const { return end_; }

 private:
  QCalendarWidget* start_;
  QCalendarWidget* end_;
};

// "Order Reports": the merged sales history with its filters, reprint, void and refund.
class OrdersHistoryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OrdersHistoryScreen(std::optional<OrdersHistoryFilter> filter = std::nullopt, QWidget* parent = nullptr);
  // On another database (tests, tools).
  OrdersHistoryScreen(AppDatabase& db, std::optional<OrdersHistoryFilter> filter, QWidget* parent = nullptr);

  OrdersHistoryCubit* cubit() const { return cubit_; }
  // "loading", "error", "empty" or "list".
  QString bodyKind() const;
  QListView* listView() const { return list_; }
  OrdersHistoryModel* model() const { return model_; }
  QPushButton* presetChip(DatePreset preset) const;
  QPushButton* customChip() const { return custom_; }
  QComboBox* statusBox() const { return status_; }
  QToolButton* refreshButton() const { return refresh_; }
  QLabel* errorLabel() const { return error_; }
  // The actions menu of a row, as its three dots open it.
  QMenu* openActions(int row, QPoint globalPos = {});

  // The receipt a reprint sends.
  static FindPrinterPrint reprintEvent(const UnifiedOrder& order);

 private:
  void build();
  void render();
  void renderFilters(const OrdersHistoryLoaded& loaded);
  void pickRange();
  static QCoro::Task<void> voidFlow(QPointer<OrdersHistoryScreen> self, UnifiedOrder order);
  static QCoro::Task<void> refundFlow(QPointer<OrdersHistoryScreen> self, UnifiedOrder order, bool asked);
  static QCoro::Task<void> reprintFlow(QPointer<OrdersHistoryScreen> self, UnifiedOrder order);
  static QCoro::Task<void> finishAction(QPointer<OrdersHistoryScreen> self, UnifiedOrder order, bool refund);
  static QCoro::Task<void> rangeFlow(QPointer<OrdersHistoryScreen> self);
  static QString keyOf(const UnifiedOrder& order);

  OrdersHistoryCubit* cubit_;
  QToolButton* refresh_ = nullptr;
  QStackedLayout* body_ = nullptr;
  QWidget* loadingPage_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* loadedPage_ = nullptr;
  QStackedLayout* listStack_ = nullptr;
  QLabel* empty_ = nullptr;
  QListView* list_ = nullptr;
  OrdersHistoryModel* model_ = nullptr;
  QList<QPushButton*> presets_;
  QPushButton* custom_ = nullptr;
  QComboBox* status_ = nullptr;
  QSet<QString> busy_;  // orders with a void or refund under way
};
