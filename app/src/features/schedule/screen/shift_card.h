#pragma once
// The card of one planned shift and its time texts, shared by the week schedule, my schedule and
// the dashboard's today strip.
#include <QStringList>
#include <QWidget>
#include <functional>

#include "features/schedule/models/scheduled_shift.h"

class QPainter;

// "9:00 AM" from "09:00", "12:30 AM" from "00:30"; a text without ":" comes back as it is.
QString formatClock(const QString& text);
// "9:00 PM – 5:00 AM → next day"; a shift that ends when it starts ends the next day.
QString shiftTimeLabel(const ScheduledShift& shift);

// Red for a conflict, orange when rejected, amber for a draft, green otherwise. Painted, so the
// week grid draws hundreds of them without a widget each.
class ShiftCard : public QWidget {
  Q_OBJECT
 public:
  ShiftCard(ScheduledShift shift, bool showStaff, bool compact, std::function<void()> onTap = {},
            QWidget* parent = nullptr);

  const ScheduledShift& shift() const { return shift_; }
  // The lines the card shows, top to bottom, the tag last.
  QStringList lines() const { return linesOf(shift_, showStaff_); }
  bool showsCloud() const { return isUnsent(shift_); }
  bool isTappable() const { return bool(onTap_); }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

  static QStringList linesOf(const ScheduledShift& shift, bool showStaff);
  // "Changed elsewhere — tap", "Rejected — tap", "Draft" or empty.
  static QString tagOf(const ScheduledShift& shift);
  static QColor colorOf(const ScheduledShift& shift);
  // Still to be sent: none of "synced", "conflict" and "rejected".
  static bool isUnsent(const ScheduledShift& shift);
  static int heightFor(const ScheduledShift& shift, bool showStaff, bool compact);
  static void paint(QPainter& p, const QRectF& r, const ScheduledShift& shift, bool showStaff, bool compact);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ScheduledShift shift_;
  bool showStaff_;
  bool compact_;
  std::function<void()> onTap_;
};
