/*
 * Turns one planned shift into card texts, a colour, a height and a painted picture. linesOf and
 * heightFor apply the same tests to decide which lines appear, so a caller can reserve space with
 * heightFor and then hand that rectangle to paint. These static functions need no widget; a
 * ShiftCard holds a shift with its display options and passes them to the same functions to size
 * and paint itself. tagOf and colorOf test conflict first, then rejected, then draft, so text and
 * colour agree.
 */
#include "features/schedule/screen/shift_card.h"

#include <QMouseEvent>
#include <QPainter>

#include "features/time_clock/screen/time_clock_widgets.h"

namespace {
const QColor kConflict(0xC6, 0x28, 0x28);
const QColor kRejected(0xEF, 0x6C, 0x00);
const QColor kDraft(0xF9, 0xA8, 0x25);
const QColor kPublished(0x2E, 0x7D, 0x32);
const QColor kCardInk(0x21, 0x21, 0x21);

QFont cardFont(int pixelSize, int weight) {
  QFont f;
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Weight(weight));
  return f;
}
// Line heights of the two sizes, measured once: a week draws hundreds of cards.
struct CardMetrics {
  int title[2];
  int line[2];
};
// Index 0 is the normal size and 1 the compact one, so a bool works as the index. The values are
// measured on the first call rather than at program start, because fonts need the running GUI
// application.
const CardMetrics& cardMetrics() {
  static const CardMetrics m = [] {
    CardMetrics out{};
    for (int compact = 0; compact < 2; ++compact) {
      out.title[compact] = QFontMetrics(cardFont(compact ? 12 : 14, QFont::Bold)).height();
      out.line[compact] = QFontMetrics(cardFont(compact ? 11 : 13, QFont::Normal)).height();
    }
    return out;
  }();
  return m;
}
// Both pixmaps are made on the first call and kept, so painting many cards does not render the
// icon again.
const QPixmap& cloudPixmap(bool compact) {
  static const QPixmap small = TimeClockUi::pixmap(TimeClockUi::Symbol::cloud, QColor(0x75, 0x75, 0x75), 12);
  static const QPixmap large = TimeClockUi::pixmap(TimeClockUi::Symbol::cloud, QColor(0x75, 0x75, 0x75), 16);
  return compact ? small : large;
}
// These pixel sizes are repeated in cardMetrics. Change both together, or heightFor will no longer
// match what paint draws.
int titleSize(bool compact) { return compact ? 12 : 14; }
int lineSize(bool compact) { return compact ? 11 : 13; }
int pad(bool compact) { return compact ? 6 : 10; }
int gap(bool compact) { return compact ? 2 : 3; }
}  // namespace

QString formatClock(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() < 2) return text;
  bool ok = false;
  int hour = parts[0].toInt(&ok);
  // An unreadable hour counts as 0, so "x:15" becomes "12:15 AM".
  if (!ok) hour = 0;
  // "9:5" becomes "9:05 AM". Anything after a second colon is dropped.
  const QString minutes = parts[1].rightJustified(2, QLatin1Char('0'));
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int twelve = hour % 12 == 0 ? 12 : hour % 12;
  return QString::number(twelve) + QLatin1Char(':') + minutes +
         (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString shiftTimeLabel(const ScheduledShift& shift) {
  QString label = formatClock(shift.startLocal) + QStringLiteral(" – ") + formatClock(shift.endLocal);
  if (!(ScheduledShift::_minutes(shift.startLocal) < ScheduledShift::_minutes(shift.endLocal)))
    label += QStringLiteral(" → next day");
  return label;
}

ShiftCard::ShiftCard(ScheduledShift shift, bool showStaff, bool compact, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), shift_(std::move(shift)), showStaff_(showStaff), compact_(compact), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("ShiftCard"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Reads shift_, since the parameter has been moved from by now. The height is fixed here once,
  // which holds because the card's shift and options do not change later.
  setFixedHeight(heightFor(shift_, showStaff_, compact_));
  if (onTap_) setCursor(Qt::PointingHandCursor);
}

QSize ShiftCard::sizeHint() const { return {160, heightFor(shift_, showStaff_, compact_)}; }

// Defined by exclusion: an unfamiliar or empty status also counts as unsent.
bool ShiftCard::isUnsent(const ScheduledShift& shift) {
  return shift.syncStatus != QStringLiteral("synced") && shift.syncStatus != QStringLiteral("conflict") &&
         shift.syncStatus != QStringLiteral("rejected");
}

QString ShiftCard::tagOf(const ScheduledShift& shift) {
  if (shift.syncStatus == QStringLiteral("conflict")) return QStringLiteral("Changed elsewhere — tap");
  if (shift.syncStatus == QStringLiteral("rejected")) return QStringLiteral("Rejected — tap");
  if (shift.isDraft()) return QStringLiteral("Draft");
  return {};
}

QColor ShiftCard::colorOf(const ScheduledShift& shift) {
  if (shift.syncStatus == QStringLiteral("conflict")) return kConflict;
  if (shift.syncStatus == QStringLiteral("rejected")) return kRejected;
  if (shift.isDraft()) return kDraft;
  return kPublished;
}

// The order matters to paint, which takes entry 0 as the title, entry 1 as the name when one is
// shown, and the last entry as the tag when there is one.
QStringList ShiftCard::linesOf(const ScheduledShift& shift, bool showStaff) {
  QStringList out{shiftTimeLabel(shift)};
  if (showStaff && !shift.staffName.isEmpty()) out << shift.staffName;
  if (!shift.position.isEmpty()) out << shift.position;
  const QString tag = tagOf(shift);
  if (!tag.isEmpty()) out << tag;
  return out;
}

// The conditions must stay the same as in linesOf. With a title height of 17 and a line height of
// 16, a normal card of three lines is 2 * 10 + 17 + 2 * (3 + 16) = 75 pixels high.
int ShiftCard::heightFor(const ScheduledShift& shift, bool showStaff, bool compact) {
  int lines = 1;
  if (showStaff && !shift.staffName.isEmpty()) ++lines;
  if (!shift.position.isEmpty()) ++lines;
  if (!tagOf(shift).isEmpty()) ++lines;
  const CardMetrics& m = cardMetrics();
  return 2 * pad(compact) + m.title[compact] + (lines - 1) * (gap(compact) + m.line[compact]);
}

void ShiftCard::paint(QPainter& p, const QRectF& r, const ScheduledShift& shift, bool showStaff, bool compact) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = colorOf(shift);
  QColor fill = color;
  fill.setAlpha(28);
  const qreal radius = compact ? 6 : 10;
  p.setPen(QPen(color.lighter(130), 1));
  // A white base goes under the nearly transparent tint, so whatever lies behind the card does not
  // show through.
  p.setBrush(Qt::white);
  // The half-pixel inset keeps the one-pixel outline inside the rectangle.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.setBrush(fill);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  // The colour bar down the left edge.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(r.left() + 1, r.top() + 3, 4, r.height() - 6), 2, 2);

  const QStringList lines = linesOf(shift, showStaff);
  const QString tag = tagOf(shift);
  const int padding = pad(compact);
  // The extra 4 moves the text clear of the colour bar, which ends 5 pixels from the left edge.
  const qreal left = r.left() + padding + 4;
  qreal right = r.right() - padding;
  qreal y = r.top() + padding;
  const QFont titleFont = cardFont(titleSize(compact), QFont::Bold);
  const QFont lineFont = cardFont(lineSize(compact), QFont::Normal);
  const QFontMetrics tm(titleFont), lm(lineFont);
  if (isUnsent(shift)) {
    const int icon = compact ? 12 : 16;
    p.drawPixmap(QPointF(right - icon, y + (tm.height() - icon) / 2.0), cloudPixmap(compact));
    // Only the title gives way to the cloud; the right edge is reset before the smaller lines.
    right -= icon + 4;
  }
  p.setPen(kCardInk);
  p.setFont(titleFont);
  p.drawText(QRectF(left, y, right - left, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tm.elidedText(lines[0], Qt::ElideRight, int(right - left)));
  y += tm.height();
  right = r.right() - padding;
  p.setFont(lineFont);
  for (int i = 1; i < lines.size(); ++i) {
    y += gap(compact);
    const bool isTag = !tag.isEmpty() && i == lines.size() - 1;
    if (isTag) {
      p.setPen(color.darker(125));
      QFont bold = lineFont;
      bold.setWeight(QFont::DemiBold);
      p.setFont(bold);
    } else {
      p.setPen(i == 1 && showStaff && !shift.staffName.isEmpty() ? kCardInk : QColor(0x61, 0x61, 0x61));
    }
    p.drawText(QRectF(left, y, right - left, lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               lm.elidedText(lines[i], Qt::ElideRight, int(right - left)));
    y += lm.height();
  }
  p.restore();
}

void ShiftCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()), shift_, showStaff_, compact_);
}

void ShiftCard::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    const auto tap = onTap_;  // the tap may rebuild the card's parent
    tap();
    // Leaves at once, because the card may no longer exist after the tap.
    return;
  }
  QWidget::mouseReleaseEvent(event);
}
