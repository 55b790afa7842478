#pragma once
#include <QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "features/kiosk_orders/models/incoming_order.h"
#include "features/kiosk_orders/screen/new_order_notifications_panel.h"

class IncomingOrdersCubit;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The texts of one order's row.
namespace OrderRowText {
// Count, total, service, customer, tip and time, those present, joined with " · ".
QString secondLine(const IncomingOrder& order);
struct Age {
  QString text;  // "just now" or "N min"
  bool stale;    // pending for 5 minutes or more
};
// Web and app orders with a placing time in the past only.
std::optional<Age> age(const IncomingOrder& order, const QDateTime& now);
// The statuses the row's menu offers, in order.
QStringList menuStatuses(const IncomingOrder& order);
}  // namespace OrderRowText

// A menu that writes the entries marked "danger" in red.
class StatusMenu : public QMenu {
  Q_OBJECT
 public:
  using QMenu::QMenu;
  static bool isDanger(const QAction* action);

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

// One incoming order: number, status, age, details, and its actions (accept, status menu,
// receipt, kitchen ticket, preview). Each action is busy until its own request ends, so a second
// tap sends nothing.
class IncomingOrderRow : public QFrame {
  Q_OBJECT
 public:
  IncomingOrderRow(const IncomingOrder& order, NotificationCategory category, IncomingOrdersCubit* orders,
                   QWidget* parent = nullptr);

  const IncomingOrder& order() const { return order_; }
  void setOrder(const IncomingOrder& order);

  // Sets `status` as "Accept" and the menu do: "Rejected" asks for a reason first.
  void chooseStatus(const QString& status);

  QString numberText() const;
  QString statusText() const;
  QString ageText() const;  // "" when not shown
  bool ageIsStale() const;
  QString detailsText() const;
  QToolButton* acceptButton() const { return accept_; }
  QToolButton* statusButton() const { return status_; }
  QToolButton* printButton() const { return print_; }
  QToolButton* kitchenButton() const { return kitchen_; }
  QToolButton* previewButton() const { return preview_; }
  QList<QAction*> statusActions() const;
  bool statusBusy() const { return statusBusy_; }

 private:
  QCoro::Task<void> changeStatus(QString status);
  QCoro::Task<void> print(bool kitchen);
  void refresh();

  IncomingOrder order_;
  NotificationCategory category_;
  QPointer<IncomingOrdersCubit> orders_;
  bool statusBusy_ = false;
  bool receiptBusy_ = false;
  bool kitchenBusy_ = false;
  QLabel* number_;
  QLabel* badge_;
  QLabel* age_;
  QLabel* details_;
  QToolButton* accept_;
  QToolButton* status_;
  StatusMenu* menu_;
  QToolButton* print_;
  QToolButton* kitchen_;
  QToolButton* preview_;
};

// The orders of one lane, kept in step with the incoming-orders holder: rows come and go with
// the holder's list.
class NewOrdersDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 620;
  static constexpr int kMaxHeight = 640;

  NewOrdersDialog(NotificationCategory category, IncomingOrdersCubit* orders, QWidget* parent = nullptr);
  // Opens the lane's orders over `context` (no opening animation); the dialog deletes itself when closed.
  static NewOrdersDialog* open(NotificationCategory category, IncomingOrdersCubit* orders, QWidget* context);
  using QDialog::open;

  NotificationCategory category() const { return category_; }
  QList<IncomingOrderRow*> rows() const;
  IncomingOrderRow* row(qint64 orderId) const;
  bool showsEmpty() const;

 private:
  void onState();
  NotificationCategory category_;
  QPointer<IncomingOrdersCubit> orders_;
  QVBoxLayout* list_;
  QLabel* empty_;
  std::vector<IncomingOrderRow*> rows_;
  QList<QWidget*> dividers_;
};
