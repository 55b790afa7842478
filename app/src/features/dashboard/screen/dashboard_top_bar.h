#pragma once
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPointer>

#include "features/auth/bloc/user_bloc.h"
#include "features/dashboard/screen/dashboard_icons.h"

class ClockTimer;
class IncomingOrdersCubit;
class LockPasswordWidget;

// Texts of the dashboard's bar and cards.
// A length of the 1.0-scale design at `scale`, at least one pixel.
inline int dashboardPx(double base, double scale) { return qMax(1, qRound(base * scale)); }

namespace DashboardText {
// The account's name, trimmed; "" until the session is loaded.
QString displayRestaurantName(const UserState& state);
// The staff member at the till, trimmed, or "SHOP OWNER"; "" until the session is loaded.
QString displayStaffName(const UserState& state);
// "9:30 AM", "12:05 AM", "11:59 PM".
QString formatTime(const QDateTime& time);
// "Mon, January 5".
QString formatDate(const QDateTime& time);
// Pixel font of `base` x `scale`.
QFont font(double base, double scale, int weight = QFont::Normal);
}  // namespace DashboardText

// A one-line text cut with an ellipsis where it does not fit; it never widens its row.
class ElidedText : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedText(const QString& text = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QString shownText() const;  // the text as drawn at the current width

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The time on the 12-hour clock, renewed every 20 seconds.
class LiveClock : public QLabel {
  Q_OBJECT
 public:
  static constexpr qint64 kTickMs = 20000;
  explicit LiveClock(double scale, QWidget* parent = nullptr);
  const QDateTime& now() const { return now_; }

 private:
  void tick();
  QDateTime now_;
  ClockTimer* timer_;
};

// An icon with a green count over its top right corner while the count is above 0.
class BadgeIcon : public QWidget {
  Q_OBJECT
 public:
  BadgeIcon(DashboardIcons::Icon icon, int count, double scale, QWidget* parent = nullptr);
  void setCount(int count);
  int count() const { return count_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DashboardIcons::Icon icon_;
  int count_;
  double scale_;
};

// The white bar over the dashboard: restaurant, Wi-Fi, clock, incoming-orders bell, lock icon and
// the person working the till.
class DashboardTopBar : public QFrame {
  Q_OBJECT
 public:
  explicit DashboardTopBar(double scale, QWidget* parent = nullptr);
  QString restaurantName() const;
  QString staffName() const;
  BadgeIcon* bell() const { return bell_; }
  LiveClock* clock() const { return clock_; }
  LockPasswordWidget* lock() const { return lock_; }

 private:
  void onUser();
  void onOrders();
  QPointer<UserBloc> users_;
  QPointer<IncomingOrdersCubit> orders_;
  QLabel* restaurant_;
  QLabel* staff_;
  LiveClock* clock_;
  BadgeIcon* bell_;
  LockPasswordWidget* lock_;
};

// The look of the summary and merchants cards: white, rounded, a thin grey border.
class DashboardCard : public QFrame {
  Q_OBJECT
 public:
  explicit DashboardCard(double scale, QWidget* parent = nullptr);

 protected:
  double scale_;
};

// "Today's Summary": the last order and who is logged in, with the build's time and date.
class TodaysSummary : public DashboardCard {
  Q_OBJECT
 public:
  explicit TodaysSummary(double scale, QWidget* parent = nullptr);
  QString loggedIn() const { return loggedIn_->text(); }
  QString lastOrderFooter() const { return lastOrderFooter_; }
  QString loggedInFooter() const { return loggedInFooter_; }

 private:
  void onUser();
  QPointer<UserBloc> users_;
  QLabel* loggedIn_;
  QString lastOrderFooter_;
  QString loggedInFooter_;
};

// "Merchants Like You Use": three fixed ratings.
class MerchantsCard : public DashboardCard {
  Q_OBJECT
 public:
  explicit MerchantsCard(double scale, QWidget* parent = nullptr);
};

// The promotional card.
class GrowCard : public QFrame {
  Q_OBJECT
 public:
  explicit GrowCard(double scale, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double scale_;
};

// A symbol drawn at a fixed size.
class DashboardIconView : public QWidget {
  Q_OBJECT
 public:
  DashboardIconView(DashboardIcons::Icon icon, const QColor& color, int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DashboardIcons::Icon icon_;
  QColor color_;
};
