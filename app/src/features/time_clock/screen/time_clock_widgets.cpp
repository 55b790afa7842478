/*
 * Builds the parts the time clock screens are put together from: painted icons, time and duration
 * text, cards, columns and dialogs, a tile for one shift, and a six-digit keypad. The free
 * functions keep no state. ShiftTile turns its shift into text and widgets once, in the
 * constructor, and afterwards only reacts to a tap. PunchKeypad is driven from both sides: key
 * presses fill digits_ and hand over the full code through a callback, while the owner answers
 * through setInputs. A countdown shared with the passcode throttle can block the digits and
 * replace the error text meanwhile.
 */
#include "features/time_clock/screen/time_clock_widgets.h"

#include "core/passcode_throttle.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "core/painted_pixmaps.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/schedule/models/scheduled_shift.h"
#include "features/schedule/screen/shift_card.h"

namespace TimeClockUi {

namespace {

// Coordinates are on a 24 by 24 grid that the caller scales to the wanted size, so the pen width
// of 2 scales with them. Shapes are outlines unless a case sets a brush. Mind the angle units:
// arcTo takes whole degrees, drawArc takes sixteenths of a degree, and in both a negative sweep
// runs clockwise.
void drawSymbol(QPainter& p, Symbol symbol, const QColor& color) {
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (symbol) {
    case Symbol::cloud: {
      QPainterPath path;
      path.moveTo(7, 18);
      // Each arcTo also draws a line from the current point to the start of its arc, which joins
      // the three bumps. The first arc starts at the bottom of its box and sweeps over the left
      // side to the top; the last one ends at the bottom right, at y 18, so closing the path gives
      // a flat base.
      path.arcTo(QRectF(2, 10, 8, 8), 270, -180);
      path.arcTo(QRectF(6, 5, 11, 11), 160, -150);
      path.arcTo(QRectF(15, 10, 7, 8), 90, -180);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case Symbol::warning: {
      QPainterPath path;
      path.moveTo(12, 3);
      path.lineTo(22, 20);
      path.lineTo(2, 20);
      path.closeSubpath();
      p.drawPath(path);
      p.drawLine(QPointF(12, 9), QPointF(12, 14));
      p.drawPoint(QPointF(12, 17));
      break;
    }
    case Symbol::play: {
      QPainterPath path;
      path.moveTo(8, 5);
      path.lineTo(19, 12);
      path.lineTo(8, 19);
      path.closeSubpath();
      // The one filled symbol: the brush is set just before drawing, after the outline-only
      // default above.
      p.setBrush(color);
      p.drawPath(path);
      break;
    }
    case Symbol::cup:
    case Symbol::coffee: {
      p.drawRoundedRect(QRectF(4, 9, 12, 10), 2, 2);
      // The handle: half an ellipse from the top, clockwise over the right side, to the bottom.
      p.drawArc(QRectF(14, 10, 6, 6), 90 * 16, -180 * 16);
      if (symbol == Symbol::coffee) {
        p.drawLine(QPointF(8, 3), QPointF(8, 6));
        p.drawLine(QPointF(12, 3), QPointF(12, 6));
      }
      break;
    }
    case Symbol::exit:
    case Symbol::enter: {
      p.drawPolyline(QPolygonF({QPointF(10, 4), QPointF(4, 4), QPointF(4, 20), QPointF(10, 20)}));
      // Both symbols share the door frame and the arrow shaft; only the head moves. For exit the
      // tip is at x 21 with its barbs back at 17, pointing out; for enter the tip is at 9 with
      // barbs at 13, pointing into the frame.
      const bool out = symbol == Symbol::exit;
      p.drawLine(QPointF(9, 12), QPointF(21, 12));
      const double tip = out ? 21 : 9;
      const double back = out ? 17 : 13;
      p.drawPolyline(QPolygonF({QPointF(back, 8), QPointF(tip, 12), QPointF(back, 16)}));
      break;
    }
    case Symbol::receipt:
      p.drawPolyline(QPolygonF({QPointF(5, 21), QPointF(5, 3), QPointF(19, 3), QPointF(19, 21), QPointF(16, 19),
                                QPointF(13, 21), QPointF(10, 19), QPointF(7, 21), QPointF(5, 21)}));
      for (double y : {8.0, 12.0, 16.0}) p.drawLine(QPointF(8, y), QPointF(16, y));
      break;
    case Symbol::calendar:
      p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
      p.drawLine(QPointF(3, 10), QPointF(21, 10));
      p.drawLine(QPointF(8, 3), QPointF(8, 7));
      p.drawLine(QPointF(16, 3), QPointF(16, 7));
      break;
    case Symbol::download:
      p.drawLine(QPointF(12, 3), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      p.drawLine(QPointF(4, 20), QPointF(20, 20));
      break;
    case Symbol::running:
      p.drawEllipse(QRectF(4, 5, 16, 16));
      p.drawLine(QPointF(12, 13), QPointF(12, 8));
      p.drawLine(QPointF(12, 13), QPointF(15, 15));
      p.drawLine(QPointF(10, 2), QPointF(14, 2));
      break;
    case Symbol::error:
      p.drawEllipse(QRectF(3, 3, 18, 18));
      p.drawLine(QPointF(12, 7), QPointF(12, 13));
      p.drawPoint(QPointF(12, 16.5));
      break;
    case Symbol::check:
      p.drawEllipse(QRectF(3, 3, 18, 18));
      p.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(11, 15), QPointF(16, 9)}));
      break;
    case Symbol::personOff:
      p.drawEllipse(QRectF(8, 3, 8, 8));
      p.drawArc(QRectF(4, 13, 16, 14), 0, 180 * 16);
      p.drawLine(QPointF(3, 3), QPointF(21, 21));
      break;
  }
}

}  // namespace

// Paints at twice the logical size for sharp edges on dense displays: size 18 gives a 36 by 36
// pixel image that still lays out as 18 by 18.
static QPixmap paintedPixmap(Symbol symbol, const QColor& color, int size) {
  const qreal ratio = 2.0;
  QPixmap pm(QSize(size, size) * ratio);
  // Must be set before the painter is opened, so that the painter works in logical units and the
  // scale below only has to map the 24-unit grid to size, for example 18 / 24 = 0.75.
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 24.0, size / 24.0);
  drawSymbol(p, symbol, color);
  return pm;
}

QPixmap pixmap(Symbol symbol, const QColor& color, int size) {
  // The key has to name every input that changes the drawing. A new parameter of paintedPixmap
  // belongs in it too, or different pictures would share one key.
  return PaintedPixmaps::get(PaintedPixmaps::key("clock", int(symbol), color, size),
                             [&] { return paintedPixmap(symbol, color, size); });
}

QIcon icon(Symbol symbol, const QColor& color, int size) { return QIcon(pixmap(symbol, color, size)); }

// Pads to at least two digits and never cuts: 7 gives "07", 123 stays "123".
QString two(qint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

QString fmtTime(const QDateTime& t) {
  const QDateTime local = t.toLocalTime();
  const int h = local.time().hour();
  // Maps the 24-hour clock to 12 hours: 0 and 12 both show as 12, 13 shows as 1. So 00:05 reads
  // "12:05 AM" and 12:05 reads "12:05 PM".
  const int shown = h % 12 == 0 ? 12 : h % 12;
  return QString::number(shown) + QLatin1Char(':') + two(local.time().minute()) +
         (h <= 11 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString fmtDateTime(const QDateTime& t) {
  // The date is taken after the change to local time, as fmtTime does for the hour, so both halves
  // name the same local moment even when the UTC date differs.
  const QDate d = t.toLocalTime().date();
  return QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day()) +
         QLatin1Char(' ') + fmtTime(t);
}

// Whole minutes, with the leftover seconds dropped: 3725 gives h = 1 and m = 62 - 60 = 2, so "1h
// 2m", and 59 gives "0m". Negative spans also read "0m".
QString fmtDuration(qint64 seconds) {
  if (seconds < 0) return QStringLiteral("0m");
  const qint64 h = seconds / 3600;
  const qint64 m = seconds / 60 - 60 * h;
  if (h == 0) return QString::number(m) + QLatin1Char('m');
  return QString::number(h) + QStringLiteral("h ") + QString::number(m) + QLatin1Char('m');
}

QString day(const QDate& d) {
  return QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day());
}

// Fills a plan with just the two times so that the wording comes from the global function of the
// same name, which the leading :: selects.
QString shiftTimeLabel(const QString& startLocal, const QString& endLocal) {
  ScheduledShift plan;
  plan.startLocal = startLocal;
  plan.endLocal = endLocal;
  return ::shiftTimeLabel(plan);
}

QString payPeriodLabel(PayPeriodType type) {
  switch (type) {
    case PayPeriodType::weekly:
      return QStringLiteral("Weekly");
    case PayPeriodType::biweekly:
      return QStringLiteral("Bi-weekly");
    case PayPeriodType::semimonthly:
      return QStringLiteral("Semi-monthly (1st–15th, 16th–end)");
    case PayPeriodType::monthly:
      return QStringLiteral("Monthly");
  }
  // Reached only for a value outside the enum. With no default case, the compiler can warn when a
  // new period type has no label.
  return {};
}

// Keeps what stands before the first " (", so the semi-monthly label becomes "Semi-monthly";
// labels without a bracket come back whole. The long labels must therefore keep that form.
QString payPeriodShortLabel(PayPeriodType type) { return payPeriodLabel(type).section(QStringLiteral(" ("), 0, 0); }

Card::Card(QWidget* parent, const QString& background, const QString& border) : QFrame(parent) {
  setObjectName(QStringLiteral("TimeClockCard"));
  setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps the border and background off the child widgets. It matches by object
  // name, so renaming a card drops its style.
  setStyleSheet(QStringLiteral("#TimeClockCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                    .arg(background, border));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(20, 16, 20, 16);
  column_->setSpacing(8);
}

QLabel* heading(const QString& text, int pixelSize, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  StaffUi::setFont(label, pixelSize, QFont::DemiBold);
  return label;
}

// Returns the scroll area and hands the layout to fill back through column, which must not be
// null. The area belongs to parent, and the page and inner widget belong to the area.
QScrollArea* centredColumn(QWidget* parent, int maxWidth, QVBoxLayout** column) {
  auto* scroll = new QScrollArea(parent);
  // Makes the page follow the width of the viewport. With the horizontal bar off, content that
  // stayed wider could not be reached by a scroll bar.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget(scroll);
  page->setObjectName(QStringLiteral("TimeClockPage"));
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(16, 16, 16, 16);
  auto* inner = new QWidget(page);
  inner->setMaximumWidth(maxWidth);
  *column = new QVBoxLayout(inner);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(14);
  inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addStretch(1);
  // The weight of 100 against 1 on each side gives the column nearly all the width until it
  // reaches maxWidth; the rest then goes to the side stretches in equal parts, which centres it.
  // With maxWidth 600 and 968 available, each side gets about 184.
  row->addWidget(inner, 100);
  row->addStretch(1);
  scroll->setWidget(page);
  return scroll;
}

// Returns the dialog without showing it, and passes its layout back through column for the caller
// to fill. It is a child of parent, so it lives until parent goes unless deleted earlier.
QDialog* pickerDialog(QWidget* parent, const QString& title, QVBoxLayout** column) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("PickerDialog"));
  dialog->setWindowTitle(title);
  *column = StaffUi::dialogColumn(dialog);
  return dialog;
}

// Appends the row at the end of column, so call it after the dialog's other content is in. The
// buttons just finish the dialog as rejected or accepted; reading the chosen value is up to the
// caller.
void addOkCancel(QDialog* dialog, QVBoxLayout* column) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("flat", true);
  auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
  ok->setObjectName(QStringLiteral("ok"));
  row->addWidget(cancel);
  row->addWidget(ok);
  column->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
}

QLabel* muted(const QString& text, QWidget* parent, int pixelSize) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: #666666;"));
  StaffUi::setFont(label, pixelSize);
  return label;
}

}  // namespace TimeClockUi

// --- ShiftTile ---

QString ShiftTile::_time(const QDateTime& t) { return TimeClockUi::fmtTime(t); }

// Uses a fixed English month table, so the text does not change with the system locale. The time
// must be valid, because an invalid date has month 0, which has no entry in the table.
QString ShiftTile::_dateLabel(const QDateTime& t) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = t.toLocalTime().date();
  return QString::fromLatin1(kMonths[d.month() - 1]) + QLatin1Char(' ') + QString::number(d.day()) +
         QStringLiteral(", ") + QString::number(d.year());
}

QString ShiftTile::chipText(const QString& flag) {
  static const QHash<QString, QString> kTexts{{QStringLiteral("duplicate_clock_in"), QStringLiteral("clocked in twice")},
                                              {QStringLiteral("no_clock_in"), QStringLiteral("no clock-in")},
                                              {QStringLiteral("open_break_at_clock_out"), QStringLiteral("break not ended")},
                                              {QStringLiteral("clock_skew"), QStringLiteral("device clock off")},
                                              {QStringLiteral("over_max_hours"), QStringLiteral("unusually long")}};
  // An unknown flag is shown by its raw name, so a new kind stays visible until it gets a text
  // here.
  return kTexts.value(flag, flag);
}

QString ShiftTile::title() const { return _dateLabel(shift_.startedAt); }

QString ShiftTile::timesLine() const {
  return _time(shift_.startedAt) + QStringLiteral(" – ") +
         (shift_.endedAt ? _time(*shift_.endedAt) : QStringLiteral("still on shift"));
}

QString ShiftTile::breaksLine() const {
  // No breaks gives an empty string, which the constructor takes as a sign to leave the line out.
  if (shift_.paidBreakSeconds + shift_.unpaidBreakSeconds <= 0) return {};
  QStringList parts;
  // Rounds to the nearest minute, halves up, unlike fmtDuration, which cuts: 90 seconds gives 2. A
  // break under 30 seconds is still listed, as "0m".
  const auto minutes = [](qint64 s) { return QString::number(qint64(std::round(double(s) / 60.0))); };
  if (shift_.unpaidBreakSeconds > 0) parts << minutes(shift_.unpaidBreakSeconds) + QStringLiteral("m unpaid break");
  if (shift_.paidBreakSeconds > 0) parts << minutes(shift_.paidBreakSeconds) + QStringLiteral("m paid break");
  return parts.join(QStringLiteral(" · "));
}

QStringList ShiftTile::chips() const {
  QStringList out;
  for (const auto& f : shift_.flags) out << chipText(f);
  return out;
}

QString ShiftTile::trailing() const {
  // An open shift has no final total yet, so a dash stands in for the hours. A finished one shows
  // decimal hours: 27000 net seconds gives "7.50".
  if (!shift_.endedAt) return QStringLiteral("—");
  return QString::number(double(shift_.netSeconds()) / 3600.0, 'f', 2);
}

ShiftTile::ShiftTile(const Shift& shift, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), shift_(shift), onTap_(std::move(onTap)) {
  using namespace TimeClockUi;
  setObjectName(QStringLiteral("ShiftTile"));
  setAttribute(Qt::WA_StyledBackground);
  const bool review = shift.status == QStringLiteral("needs_review");
  setStyleSheet(review ? QStringLiteral("#ShiftTile { background: #FFF8E1; border: 1px solid #FFB300; border-radius: 10px; }")
                       : QStringLiteral("#ShiftTile { background: white; border: 1px solid #E0E0E0; border-radius: 10px; }"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  auto* lead = new QLabel(this);
  lead->setObjectName(QStringLiteral("lead"));
  // Being open wins over needing review for the icon, while the amber background depends on the
  // status alone. An open shift under review thus has the green clock on amber.
  if (!shift.endedAt) lead->setPixmap(pixmap(Symbol::running, QColor(0x2E, 0x7D, 0x32)));
  else if (review) lead->setPixmap(pixmap(Symbol::error, QColor(0xEF, 0x6C, 0x00)));
  else lead->setPixmap(pixmap(Symbol::check, QColor(0x9E, 0x9E, 0x9E)));
  row->addWidget(lead, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* titleLabel = new QLabel(title(), this);
  titleLabel->setObjectName(QStringLiteral("title"));
  StaffUi::setFont(titleLabel, 15, QFont::DemiBold);
  titleLabel->setStyleSheet(QStringLiteral("background: transparent;"));
  column->addWidget(titleLabel);
  auto* times = muted(timesLine(), this, 13);
  times->setObjectName(QStringLiteral("times"));
  column->addWidget(times);
  if (const QString breaks = breaksLine(); !breaks.isEmpty()) {
    auto* b = muted(breaks, this, 13);
    b->setObjectName(QStringLiteral("breaks"));
    column->addWidget(b);
  }
  if (!shift.flags.isEmpty()) {
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(6);
    for (const QString& text : chips()) {
      auto* chip = StaffUi::tag(text, QColor(0xEF, 0x6C, 0x00), this);
      chip->setObjectName(QStringLiteral("chip"));
      chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addLayout(chipRow);
  }
  row->addLayout(column, 1);
  auto* hours = new QLabel(trailing(), this);
  hours->setObjectName(QStringLiteral("hours"));
  StaffUi::setFont(hours, 16, QFont::DemiBold);
  row->addWidget(hours, 0, Qt::AlignVCenter);
  // The hand cursor appears only when there is a callback, matching the check in
  // mouseReleaseEvent.
  if (onTap_) setCursor(Qt::PointingHandCursor);
}

void ShiftTile::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // Qt sends the release to the widget that was pressed even if the pointer has left it, so the
  // bounds check lets the user cancel a tap by dragging off the tile.
  if (onTap_ && rect().contains(event->position().toPoint())) onTap_();
}

// --- PunchKeypad ---

PunchKeypad::PunchKeypad(std::function<void(QString)> onComplete, QWidget* parent)
    : QWidget(parent), onComplete_(std::move(onComplete)) {
  setObjectName(QStringLiteral("PunchKeypad"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* dotsRow = new QHBoxLayout;
  dotsRow->setSpacing(14);
  dotsRow->addStretch(1);
  // One dot per digit; the count must match the limit of 6 in pressDigit.
  for (int i = 0; i < 6; ++i) {
    auto* dot = new QLabel(this);
    dot->setFixedSize(18, 18);
    dots_ << dot;
    dotsRow->addWidget(dot);
  }
  dotsRow->addStretch(1);
  column->addLayout(dotsRow);
  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("error"));
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(0xD3, 0x2F, 0x2F).name()));
  StaffUi::setFont(errorLabel_, 14);
  // The fixed height keeps the keys from shifting when an error appears or goes away.
  errorLabel_->setFixedHeight(22);
  auto* fade = new QGraphicsOpacityEffect(errorLabel_);
  // Stays on the label for good, since setInputs animates the opacity of this effect and needs it
  // to exist.
  errorLabel_->setGraphicsEffect(fade);
  column->addWidget(errorLabel_);

  auto* grid = new QGridLayout;
  grid->setSpacing(10);
  const auto makeKey = [this](const QString& text) {
    auto* key = new QPushButton(text, this);
    key->setMinimumSize(72, 56);
    key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Keeps a click on a key from moving the keyboard focus.
    key->setFocusPolicy(Qt::NoFocus);
    key->setStyleSheet(QStringLiteral("QPushButton { background: #F3F4F7; border: none; border-radius: 12px;"
                                      " font-size: 22px; font-weight: 600; color: #1F1F1F; }"
                                      "QPushButton:pressed { background: #DADDE5; }"
                                      "QPushButton:disabled { color: #A0A0A0; }"));
    return key;
  };
  // Fills ten slots first, so that each key can be stored at the index of its digit although 0 is
  // made last.
  for (int d = 0; d <= 9; ++d) keys_ << nullptr;
  for (int d = 1; d <= 9; ++d) {
    auto* key = makeKey(QString::number(d));
    keys_[d] = key;
    connect(key, &QPushButton::clicked, this, [this, d] { pressDigit(d); });
    // Lays out 1 to 9 in rows of three: 5 goes to row 4 / 3 = 1, column 4 % 3 = 1. The fourth row
    // holds 0 in the middle and backspace on the right.
    grid->addWidget(key, (d - 1) / 3, (d - 1) % 3);
  }
  auto* zero = makeKey(QStringLiteral("0"));
  keys_[0] = zero;
  connect(zero, &QPushButton::clicked, this, [this] { pressDigit(0); });
  grid->addWidget(zero, 3, 1);
  backspace_ = makeKey(QStringLiteral("⌫"));
  backspace_->setObjectName(QStringLiteral("backspace"));
  backspace_->setIcon(StaffUi::icon(StaffUi::Glyph::back, QColor(0x33, 0x33, 0x33)));
  backspace_->setText(QString());
  backspace_->setToolTip(QStringLiteral("Backspace"));
  connect(backspace_, &QPushButton::clicked, this, &PunchKeypad::pressBackspace);
  grid->addWidget(backspace_, 3, 2);
  column->addLayout(grid);
  // Must exist before showError and paintDots run, because both ask it through isWaiting. Each
  // tick then refreshes the remaining seconds and the dot colour.
  countdown_ = new PasscodeCountdown(PasscodeThrottle::timeClock, this);
  connect(countdown_, &PasscodeCountdown::tick, this, [this] {
    showError();
    paintDots();
  });
  countdown_->sync();
  showError();
  paintDots();
}

bool PunchKeypad::isWaiting() const { return countdown_->throttle().waiting(); }

void PunchKeypad::showError() {
  // The wait text hides the error without clearing it, so error_ shows again once the wait is
  // over.
  errorLabel_->setText(isWaiting() ? PasscodeThrottle::waitText(countdown_->throttle().secondsLeft())
                                   : error_.value_or(QString()));
}

// Gives nullptr for a number outside 0 to 9.
QPushButton* PunchKeypad::key(int digit) const { return keys_.value(digit); }

QString PunchKeypad::errorText() const { return errorLabel_->text(); }

// Takes the owner's current state and can be called repeatedly. Only an error that differs from
// the last one clears the typed digits; passing no error, or the same one, leaves them as they
// are.
void PunchKeypad::setInputs(const std::optional<QString>& error, bool enabled) {
  enabled_ = enabled;
  if (error && error != error_) digits_.clear();
  if (error != error_) {
    // Fades the text in whenever the error changes. The animation deletes itself when it ends, and
    // is a child of the label in case the label goes first.
    auto* anim = new QPropertyAnimation(errorLabel_->graphicsEffect(), "opacity", errorLabel_);
    anim->setDuration(200);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
  }
  // Stored only now, because both comparisons above need the previous error.
  error_ = error;
  countdown_->sync();
  showError();
  paintDots();
}

void PunchKeypad::pressDigit(int digit) {
  // Once six digits are in, further presses are ignored until a new error clears them or backspace
  // removes one.
  if (!enabled_ || isWaiting() || digits_.size() >= 6) return;
  digits_ += QString::number(digit);
  // Painted before the callback, so the sixth dot is already styled as filled when the owner
  // starts to act on the code.
  paintDots();
  if (digits_.size() == 6 && onComplete_) onComplete_(digits_);
}

void PunchKeypad::pressBackspace() {
  if (digits_.isEmpty()) return;
  digits_.chop(1);
  paintDots();
}

// Reads digits_, error_ and the wait state, so call it after changing any of them. With three
// digits typed, dots 0 to 2 are filled and the rest only outlined; an error or a wait turns them
// all red.
void PunchKeypad::paintDots() {
  const QString outline = error_ || isWaiting() ? QStringLiteral("#D32F2F") : QStringLiteral("#1E88E5");
  for (int i = 0; i < dots_.size(); ++i) {
    const bool filled = i < digits_.size();
    // A radius of 9 is half the fixed 18-pixel side, which makes the square label a circle.
    dots_[i]->setStyleSheet(QStringLiteral("border: 2px solid %1; border-radius: 9px; background: %2;")
                                .arg(outline, filled ? outline : QStringLiteral("transparent")));
  }
}
