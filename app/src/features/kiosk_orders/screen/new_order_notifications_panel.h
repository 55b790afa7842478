#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPointer>
#include <optional>
#include <vector>

#include "features/dashboard/screen/dashboard_icons.h"
#include "features/kiosk_orders/models/incoming_order.h"

class Heartbeat;
class IncomingOrdersCubit;
class QLabel;

// The groups the dashboard counts incoming orders in: three by source, two by service.
enum class NotificationCategory { online, kiosk, phone, toGo, dineIn };

namespace NotificationCategories {
const std::vector<NotificationCategory>& all();
QString label(NotificationCategory category);
DashboardIcons::Icon icon(NotificationCategory category);
QColor accent(NotificationCategory category);
bool matches(NotificationCategory category, const IncomingOrder& order);
std::vector<IncomingOrder> filter(NotificationCategory category, const std::vector<IncomingOrder>& orders);
}  // namespace NotificationCategories

// One category's line: icon, label, "N active orders", a count badge and a chevron.
class NotificationCategoryTile : public QAbstractButton {
  Q_OBJECT
 public:
  NotificationCategoryTile(NotificationCategory category, double scale, QWidget* parent = nullptr);
  NotificationCategory category() const { return category_; }
  void setCount(int count);
  int count() const { return count_; }
  // The badge beats while some order of the category waits for attention.
  void setAlerting(bool alerting);
  bool isAlerting() const;
  Heartbeat* heartbeat() const { return heartbeat_; }
  QString secondLine() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NotificationCategory category_;
  double scale_;
  int count_ = 0;
  Heartbeat* heartbeat_;
};

// The dashboard card of incoming orders, drawn from the app-wide IncomingOrdersCubit. A tap on a
// category with orders acknowledges its unacknowledged ones (which quiets the chime) and opens
// the category's orders.
class NewOrderNotificationsPanel : public QFrame {
  Q_OBJECT
 public:
  explicit NewOrderNotificationsPanel(double scale, QWidget* parent = nullptr);
  NotificationCategoryTile* tile(NotificationCategory category) const;
  bool showsUnreachable() const;

 private:
  void onState();
  void open(NotificationCategory category);
  double scale_;
  QPointer<IncomingOrdersCubit> orders_;
  // What the card shows now, so it changes only when one of them does.
  std::optional<std::vector<IncomingOrder>> shownOrders_;
  bool shownReachable_ = true;
  bool shownAlerts_ = true;
  QWidget* unreachable_;
  std::vector<NotificationCategoryTile*> tiles_;
};
