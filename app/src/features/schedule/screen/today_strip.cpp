/*
 * Draws one day's shifts as rounded chips on a dashboard card and keeps them in step with a live
 * query. TodayStrip checks the permission, builds the card and subscribes; each update then runs
 * through onRows, which sorts the rows, hands them to ShiftChips and shows or hides the strip.
 * ShiftChips has no child widgets: layoutChips derives the rectangles from a width, and both the
 * height calculation and the painting call it, so the two agree on where the chips are.
 */
#include "features/schedule/screen/today_strip.h"

#include <QHBoxLayout>
#include <algorithm>
#include <cmath>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "features/dashboard/screen/dashboard_icons.h"
#include "features/dashboard/screen/dashboard_top_bar.h"
#include "features/staff/service/staff_permissions.h"
#include "services/db_helper.h"
#include "style/app_theme.h"

namespace {
// Rounds a scaled length to whole pixels but never below 1, so a small scale cannot make a margin
// or radius vanish. For example, 14 at scale 1.25 is 17.5 and becomes 18.
int px(double base, double scale) { return qMax(1, qRound(base * scale)); }
const QColor kOpen(0xBD, 0xBD, 0xBD);
// Serves for the avatar of a staffed shift and also for the calendar icon and the button text, so
// a change here recolours all three.
const QColor kAssigned(0x00, 0x83, 0x8F);
}  // namespace

ShiftChips::ShiftChips(double scale, QWidget* parent) : QWidget(parent), scale_(scale) {
  setObjectName(QStringLiteral("shiftChips"));
  // Ignored horizontally, so the surrounding layout decides the width however long the labels are;
  // the height is set from the chip rows.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ShiftChips::initialOf(const ScheduledShift& shift) {
  const QString name = shift.staffName.trimmed();
  // The id decides first: a shift without a staff id gets the question mark even if a name is
  // stored with it.
  if (!shift.staffId || name.isEmpty()) return QStringLiteral("?");
  return name.left(1).toUpper();
}

QString ShiftChips::labelOf(const ScheduledShift& shift) {
  QString label = shift.staffId ? shift.staffName : QStringLiteral("Open");
  label += QStringLiteral(" \u00B7 ") + formatClock(shift.startLocal) + QStringLiteral("\u2013") +
           formatClock(shift.endLocal);
  if (!shift.position.isEmpty()) label += QStringLiteral(" \u00B7 ") + shift.position;
  return label;
}

QStringList ShiftChips::labels() const {
  QStringList out;
  for (const auto& s : shifts_) out << labelOf(s);
  return out;
}

void ShiftChips::setShifts(std::vector<ScheduledShift> shifts) {
  shifts_ = std::move(shifts);
  const auto rects = layoutChips(width());
  // The last chip lies on the lowest row, so its bottom edge is the height needed. Two rows at
  // scale 1 give 32 + 8 + 32 = 72; no shifts give 0.
  setFixedHeight(rects.empty() ? 0 : int(std::ceil(rects.back().bottom())));
  // New shifts may need the same height as the old ones, in which case no resize would trigger a
  // repaint.
  update();
}

// Places the chips left to right and starts a new row when the next one does not fit. At scale 1
// and width 300, chips of 150, 120 and 100 start at x 0, at x 158, and at x 0 on the row at y 40.
std::vector<QRectF> ShiftChips::layoutChips(int width) const {
  const QFont f = DashboardText::font(13, scale_, QFont::DemiBold);
  const QFontMetrics fm(f, this);
  const qreal h = 32 * scale_, gap = 8 * scale_, avatar = 24 * scale_;
  std::vector<QRectF> out;
  qreal x = 0, y = 0;
  for (const auto& s : shifts_) {
    // Avatar, gaps and padding add 64 to the text width at scale 1. The cap at the available width
    // keeps a long label inside the widget, and paintEvent then elides it.
    const qreal w = qMin<qreal>(qMax(1, width), 4 * scale_ + avatar + 8 * scale_ + fm.horizontalAdvance(labelOf(s)) +
                                                    28 * scale_);
    // The test for x > 0 keeps a chip that is alone on its row from wrapping and leaving an empty
    // row above it.
    if (x > 0 && x + w > width) {
      x = 0;
      y += h + gap;
    }
    out.emplace_back(x, y, w, h);
    x += w + gap;
  }
  return out;
}

// A new width can change the number of rows. Setting the height may cause another resize, but with
// the same width the result is the same, so this settles.
void ShiftChips::resizeEvent(QResizeEvent*) {
  const auto rects = layoutChips(width());
  setFixedHeight(rects.empty() ? 0 : int(std::ceil(rects.back().bottom())));
}

void ShiftChips::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // One rectangle per shift in the same order, so the index below is valid for both vectors.
  const auto rects = layoutChips(width());
  const QFont f = DashboardText::font(13, scale_, QFont::DemiBold);
  const QFont initial = DashboardText::font(12, scale_, QFont::Bold);
  const qreal avatar = 24 * scale_;
  for (size_t i = 0; i < rects.size(); ++i) {
    const QRectF& r = rects[i];
    const auto& shift = shifts_[i];
    p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1));
    p.setBrush(QColor(0xFA, 0xFA, 0xFA));
    // The half-pixel inset keeps the 1-pixel outline inside the chip's rectangle.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2, r.height() / 2);
    const QRectF dot(r.left() + 4 * scale_, r.center().y() - avatar / 2, avatar, avatar);
    p.setPen(Qt::NoPen);
    p.setBrush(shift.staffId ? kAssigned : kOpen);
    p.drawEllipse(dot);
    p.setPen(Qt::white);
    p.setFont(initial);
    p.drawText(dot, Qt::AlignCenter, initialOf(shift));
    p.setPen(QColor(0x21, 0x21, 0x21));
    p.setFont(f);
    // Starts 8 after the avatar and ends 12 before the chip's right edge, at scale 1. These
    // numbers belong with the width formula in layoutChips: an uncapped chip leaves 16 more than
    // its label needs, so it is not elided.
    const QRectF text(dot.right() + 8 * scale_, r.top(), r.right() - dot.right() - 20 * scale_, r.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f, this).elidedText(labelOf(shift), Qt::ElideRight, int(text.width())));
  }
}

TodayStrip::TodayStrip(double scale, std::function<void()> onOpenWeek, QWidget* parent, AppDatabase* db)
    : QFrame(parent), onOpenWeek_(std::move(onOpenWeek)) {
  setObjectName(QStringLiteral("todayStrip"));
  day_ = Clock::instance().now().toLocalTime().date();
  // Hidden until onRows finds shifts. When the permission check below returns early, the strip
  // stays hidden and chips_, openWeek_ and watch_ remain null.
  hide();
  // Nothing to show to someone who may not view the schedule.
  if (!StaffPermissions::can(QStringLiteral("schedule"), QStringLiteral("view"))) return;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("todayCard"));
  card->setAttribute(Qt::WA_StyledBackground);
  // The name selector limits the border and background to the card itself, so nested frames and
  // labels do not inherit them.
  card->setStyleSheet(QStringLiteral("QFrame#todayCard { background: white; border: 1px solid #E3E3E3; "
                                     "border-radius: %1px; }")
                          .arg(px(14, scale)));
  outer->addWidget(card);
  auto* col = new QVBoxLayout(card);
  const int m = px(16, scale);
  col->setContentsMargins(m, px(10, scale), m, m);
  col->setSpacing(px(10, scale));
  auto* head = new QHBoxLayout;
  head->setSpacing(px(8, scale));
  head->addWidget(new DashboardIconView(DashboardIcons::Icon::calendar, kAssigned, px(20, scale), card));
  auto* title = new ElidedText(QStringLiteral("On the schedule today"), card);
  title->setFont(DashboardText::font(16, scale, QFont::Bold));
  head->addWidget(title, 1);
  auto* open = new QPushButton(QStringLiteral("Open week"), card);
  open->setObjectName(QStringLiteral("openWeek"));
  open->setFlat(true);
  open->setCursor(Qt::PointingHandCursor);
  open->setFont(DashboardText::font(14, scale, QFont::DemiBold));
  open->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 10px; }")
                          .arg(kAssigned.name()));
  connect(open, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function would throw, so a strip built without a callback ignores the
    // click.
    if (onOpenWeek_) onOpenWeek_();
  });
  openWeek_ = open;
  head->addWidget(open);
  col->addLayout(head);
  chips_ = new ShiftChips(scale, card);
  col->addWidget(chips_);

  ScheduleRepository schedule(db ? *db : DbHelper::instance().database());
  // Published only: drafts, cancelled shifts and tombstones stay off the dashboard.
  watch_ = schedule.watchBetween(day_, day_, false);
  connect(watch_.get(), &tables::WatchNotifier::updated, this, &TodayStrip::onRows);
  // Takes a result that is already there, for which no further signal need come; without one this
  // call does nothing.
  onRows();
}

void TodayStrip::onRows() {
  if (!watch_ || !watch_->latest()) return;
  shifts_ = *watch_->latest();
  // Shifts with equal start times keep the order the query gave them.
  std::stable_sort(shifts_.begin(), shifts_.end(),
            [](const auto& a, const auto& b) { return a.startLocal < b.startLocal; });
  chips_->setShifts(shifts_);
  setVisible(!shifts_.empty());
}
