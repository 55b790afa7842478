#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "features/dashboard/screen/dashboard_icons.h"
#include "features/kiosk_orders/models/incoming_order.h"
#include "features/kiosk_orders/screen/new_order_notifications_panel.h"

class Heartbeat;
class IncomingOrdersCubit;
class QScrollArea;
class SaleTypeCubit;

// One order type in the bar: a rounded box in the type's colour, filled when selected; icon
// only in compact mode.
class SaleTypeSegment : public QAbstractButton {
  Q_OBJECT
 public:
  SaleTypeSegment(DashboardIcons::Icon icon, const QColor& color, QWidget* parent);
  void set(const QString& label, bool selected, bool compact);
  // Smaller text and margins, for a bar short of room.
  void setTight(bool tight);
  bool isSelected() const { return selected_; }
  bool isCompact() const { return compact_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double refWidth() const;
  QFont labelFont() const;
  DashboardIcons::Icon icon_;
  QColor color_;
  bool selected_ = false;
  bool compact_ = false;
  bool tight_ = false;
};

// The waiting kiosk or online orders: icon, label (not in compact mode) and a count badge that
// beats while one of them still wants attention. A tap acknowledges them and opens their list.
class LaneChip : public QAbstractButton {
  Q_OBJECT
 public:
  LaneChip(NotificationCategory category, QWidget* parent);
  NotificationCategory category() const { return category_; }
  int count() const { return count_; }
  bool isAlerting() const { return alerting_; }
  void setCompact(bool compact);
  bool isCompact() const { return compact_; }
  // Smaller text and margins, for a bar short of room.
  void setTight(bool tight);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  int margin() const { return tight_ ? 5 : 10; }
  void onOrders();
  void onTap();
  NotificationCategory category_;
  QPointer<IncomingOrdersCubit> orders_;
  std::vector<IncomingOrder> shownPending_;
  bool shownAlerts_ = true;
  bool compact_ = false;
  bool tight_ = false;
  int count_ = 0;
  bool alerting_ = false;
  Heartbeat* heartbeat_;
};

// The order-type selector in the register's header: To Go, Dine-In and Phone, then the kiosk and
// online lane chips, in one row. Follows every order-type change. On a bar short of room the
// buttons shrink, then the lane chips, then all of them, show their icons only, so that every
// one of them stays whole; only a row of icons wider than the bar scrolls sideways.
class OrderTypeBar : public QWidget {
  Q_OBJECT
 public:
  explicit OrderTypeBar(QWidget* parent = nullptr);
  void refresh();
  SaleTypeSegment* segment(int index) const { return segments_[index]; }
  LaneChip* laneChip(NotificationCategory category) const;
  bool isCompact() const { return compact_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The first of the shrinking steps whose row fits the bar's width.
  void fit();
  QPointer<SaleTypeCubit> holder_;
  SaleTypeSegment* segments_[3];
  LaneChip* chips_[2];
  QLayout* row_ = nullptr;
  bool compact_ = false;
};

// The table or caller of the sale on the register, between the order panel's header and its
// lines; takes no space while the sale is to go. A tap on a phone banner edits the caller.
class SaleTypeBanner : public QWidget {
  Q_OBJECT
 public:
  explicit SaleTypeBanner(QWidget* parent = nullptr);
  void refresh();
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<SaleTypeCubit> holder_;
};
