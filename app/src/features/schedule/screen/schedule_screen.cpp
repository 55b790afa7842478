/*
 * Shows one week of shifts from a ScheduleCubit and turns taps into edits: a painted grid of
 * people by days when wide, a list for one day when narrow. stateChanged calls render, which
 * refreshes the header, banner, tabs and the page in use, then shows new messages. Taps start
 * coroutines that ask in a dialog and then call the cubit, whose next state brings the result
 * back. WeekGrid keeps its own copy of the week: setWeek measures it, and painting and hit testing
 * use the same rectangles, so a card is tapped where it is drawn.
 */
#include "features/schedule/screen/schedule_screen.h"

#include <QDialog>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "features/schedule/screen/shift_card.h"
#include "features/schedule/screen/shift_editor_dialog.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "services/db_helper.h"
#include "style/component.h"

namespace {

const QColor kAccent(0x1E, 0x88, 0xE5);
const QColor kTodayFill(0xE9, 0xF3, 0xFD);
const QColor kOpenRowFill(0xE8, 0xF5, 0xE9);
const QColor kDivider(0xE3, 0xE3, 0xE3);
const QColor kInk(0x21, 0x21, 0x21);
const QColor kMuted(0x75, 0x75, 0x75);
const QColor kPublishedInk(0x2E, 0x7D, 0x32);
const QColor kDraftInk(0xF5, 0x7F, 0x17);
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Monday comes first to match QDate::dayOfWeek, which counts from 1 for Monday to 7 for Sunday;
// callers subtract 1.
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// layoutRows adds these paddings up to get a row's height and cardRect applies them again to place
// the cards, so both must use the same constants or cards would run out of their cell.
constexpr int kCellPad = 6;
constexpr int kCardGap = 4;
constexpr int kNamePad = 10;

// Sizes are in pixels because row heights are too. The name font (14, bold) is asked for
// separately when wrapping, measuring and painting; a size changed in one place must change in all
// three, or the text no longer fits its row.
QFont gridFont(int pixelSize, int weight = QFont::Normal) {
  QFont f;
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Weight(weight));
  return f;
}

// The text in at most two lines of `width`, the second cut with an ellipsis.
QStringList twoLines(const QFont& font, const QString& text, int width) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList lines;
  while (true) {
    // QTextLayout breaks the text at word boundaries, one line for each createLine call. A line
    // holds no more than the width it is given, so setLineWidth must come before its start and
    // length are read.
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == 1) {
      // The second line takes all the text that is left, not just what would fit, so the ellipsis
      // appears exactly when something is cut off.
      lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  // Callers get at least one line, so an empty name still takes up a line's height in the row.
  if (lines.isEmpty()) lines << QString();
  return lines;
}

// Sums the net minutes of one person's shifts. Comparing the optionals makes an empty id match the
// shifts without a person, which gives the open row its own total. Shifts of 450 and 240 minutes
// make 690, shown as "11.5 h".
QString hoursOf(const std::vector<ScheduledShift>& shifts, const std::optional<qint64>& staffId) {
  qint64 minutes = 0;
  for (const auto& s : shifts)
    if (s.staffId == staffId) minutes += s.plannedNetMinutes();
  return QString::number(double(minutes) / 60.0, 'f', 1) + QStringLiteral(" h");
}

QString dayHeader(const QDate& d) { return QString::number(d.month()) + QLatin1Char('/') + QString::number(d.day()); }

}  // namespace

// --- WeekGrid ---

WeekGrid::WeekGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("WeekGrid"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The viewport clears itself to white before painting, so paintEvent fills just the cells with
  // another background.
  viewport()->setAutoFillBackground(true);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Window, Qt::white);
  viewport()->setPalette(pal);
  verticalScrollBar()->setSingleStep(24);
  horizontalScrollBar()->setSingleStep(24);
  setStyleSheet(QStringLiteral(
      "QScrollBar:horizontal { height: 8px; background: transparent; margin: 0; }"
      "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
      "QScrollBar::handle { background: #C4C4C4; border-radius: 4px; min-width: 32px; min-height: 32px; }"
      "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
}

// Shares what is left beside the names, less 16 pixels, among seven days and keeps the result
// between 150 and 400. With 1120 pixels left a day gets 160; with 700 it would get 100 and is
// raised to 150, so the grid grows wider than the view and scrolls sideways.
int WeekGrid::dayWidthFor(int available) { return qBound(150, (available - kNameWidth - 16) / 7, 400); }

// Replaces the whole grid: copies the shifts into rows and cells, measures the cards, then lays
// the rows out. In each row, `cells` and `cardHeights` run parallel to days_, and the entries in a
// day's heights run parallel to that day's shifts; cardRect relies on both.
void WeekGrid::setWeek(const ScheduleState& state, bool canEdit, QDate today) {
  canEdit_ = canEdit;
  today_ = today;
  // Set before the rows, as their cells are built from these days in this order.
  days_ = state.days();
  rows_.clear();
  const std::vector<ScheduleRow> list = state.rows();
  rows_.reserve(list.size());
  // The week's shifts by person and day, in the holder's order (what each cell filters out).
  QHash<QString, std::vector<ScheduledShift>> byCell;
  // Joins person and day into one key, such as "12|" or "open|" followed by the day. An id is
  // written in digits, so it cannot clash with "open". A shift is found just when its localDate is
  // spelled the way formatDate writes it.
  const auto key = [](const std::optional<qint64>& staffId, const QString& day) {
    return (staffId ? QString::number(*staffId) : QStringLiteral("open")) + QLatin1Char('|') + day;
  };
  // Sorting the shifts into cells once saves going through the whole week again for every cell.
  for (const ScheduledShift& s : state.shifts) byCell[key(s.staffId, s.localDate)].push_back(s);
  const QFont nameFont = gridFont(14, QFont::Bold);
  for (const ScheduleRow& r : list) {
    Row row;
    row.row = r;
    row.nameLines = twoLines(nameFont, r.name, kNameWidth - 2 * kNamePad);
    row.hours = hoursOf(state.shifts, r.staffId);
    for (const QDate& day : days_) {
      // value returns an empty list for a cell without shifts and, unlike operator[], adds nothing
      // to the hash.
      row.cells.push_back(byCell.value(key(r.staffId, ScheduledShift::formatDate(day))));
      std::vector<int> heights;
      // The two flags must equal those given to ShiftCard::paint in paintEvent, or a card is drawn
      // into a height measured for another form.
      for (const auto& s : row.cells.back()) heights.push_back(ShiftCard::heightFor(s, !r.staffId, true));
      row.cardHeights.push_back(std::move(heights));
    }
    rows_.push_back(std::move(row));
  }
  layoutRows();
}

// Gives each row the height of its tallest part, the name cell or the fullest day, but at least
// kMinCellHeight. Offsets count from the first row, without the header and the scroll position.
// Rows of 100 and 120 pixels get the tops 0 and 101 and a total of 222, one divider pixel included
// for each.
void WeekGrid::layoutRows() {
  const QFont nameFont = gridFont(14, QFont::Bold);
  const QFont small = gridFont(12);
  const QFontMetrics nm(nameFont), sm(small);
  int top = 0;
  for (Row& row : rows_) {
    // Mirrors how paintEvent stacks the name cell: padding, name lines, a role if there is one,
    // then the hours, with 2 pixels above each small line. A change to one needs the same change
    // in the other.
    int need = 2 * kNamePad + int(row.nameLines.size()) * nm.height() + sm.height() + 2;
    if (!row.row.role.isEmpty()) need += sm.height() + 2;
    for (const auto& heights : row.cardHeights) {
      int h = 2 * kCellPad;
      // The gap goes between cards, not before the first. Cards of 40 and 50 pixels need 12 + 40 +
      // 4 + 50 = 106; an empty cell needs just its padding of 12.
      for (size_t i = 0; i < heights.size(); ++i) h += heights[i] + (i ? kCardGap : 0);
      need = qMax(need, h);
    }
    row.top = top;
    row.height = qMax(int(kMinCellHeight), need);
    top += row.height + 1;  // the divider
  }
  totalHeight_ = top;
  // The bars' ranges depend on the total height just computed.
  updateBars();
  viewport()->update();
}

// The reference points into rows_ and ends with the next setWeek. Both indices must be in range,
// as nothing checks them here.
const std::vector<ScheduledShift>& WeekGrid::cellShifts(int rowIndex, int day) const {
  return rows_[size_t(rowIndex)].cells[size_t(day)];
}

// Gives the cell in viewport coordinates: the content position, shifted by the names and the
// header, less the scroll values. It can lie partly or wholly outside the view. The divider below
// the row is not part of it.
QRect WeekGrid::cellRect(int rowIndex, int day) const {
  const Row& row = rows_[size_t(rowIndex)];
  return QRect(kNameWidth + day * dayWidth_ - horizontalScrollBar()->value(),
               kHeaderHeight + row.top - verticalScrollBar()->value(), dayWidth_, row.height);
}

// Places a card below the ones before it in its cell. With heights of 40 and 50, card 1 starts 6 +
// 40 + 4 = 50 pixels below the cell's top and is 50 high. `index` must name a card that exists, as
// its height is read too.
QRect WeekGrid::cardRect(int rowIndex, int day, int index) const {
  const QRect cell = cellRect(rowIndex, day);
  const auto& heights = rows_[size_t(rowIndex)].cardHeights[size_t(day)];
  int y = cell.top() + kCellPad;
  for (int i = 0; i < index; ++i) y += heights[size_t(i)] + kCardGap;
  return QRect(cell.left() + kCellPad, y, cell.width() - 2 * kCellPad, heights[size_t(index)]);
}

// Scrolls no further than needed, and not at all when the row is already in view. The header
// covers the top of the viewport, so just the part below it counts. With 400 pixels there, a row
// at 500 that is 100 high moves the bar to 200.
void WeekGrid::ensureRowVisible(int rowIndex) {
  const Row& row = rows_[size_t(rowIndex)];
  QScrollBar* bar = verticalScrollBar();
  const int visible = viewport()->height() - kHeaderHeight;
  if (row.top < bar->value()) {
    bar->setValue(row.top);
  } else if (row.top + row.height > bar->value() + visible) {
    bar->setValue(row.top + row.height - visible);
  }
}

// Finds a row by binary search, which needs the ascending tops that layoutRows assigns. `contentY`
// counts from the first row. With rows of 100 and 120 pixels, 99 gives row 0, 100 is the divider
// and gives -1, and 101 gives row 1. No rows, a negative position or one past the end also give
// -1.
int WeekGrid::rowAt(int contentY) const {
  auto it = std::upper_bound(rows_.begin(), rows_.end(), contentY, [](int y, const Row& r) { return y < r.top; });
  if (it == rows_.begin()) return -1;
  const int index = int(it - rows_.begin()) - 1;
  const Row& r = rows_[size_t(index)];
  return contentY < r.top + r.height ? index : -1;
}

void WeekGrid::updateBars() {
  const QSize view = viewport()->size();
  horizontalScrollBar()->setRange(0, qMax(0, contentWidth() - view.width()));
  horizontalScrollBar()->setPageStep(view.width());
  // The header takes up part of the view without scrolling, so its height is added to the content.
  // At the largest value the last row's divider then ends exactly at the bottom edge. When all
  // fits, the range is 0 to 0 and the bar goes away.
  verticalScrollBar()->setRange(0, qMax(0, kHeaderHeight + totalHeight_ - view.height()));
  // A page is what shows below the header, and at least 1 even when the view is lower than the
  // header.
  verticalScrollBar()->setPageStep(qMax(1, view.height() - kHeaderHeight));
}

void WeekGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Uses the outer width, not the viewport's. A vertical bar that appears narrows the viewport but
  // leaves this value alone, so showing the bar cannot change the columns and start another round
  // of resizing.
  const int width = dayWidthFor(this->width());
  if (width != dayWidth_) {
    dayWidth_ = width;
    // Card heights do not depend on the width, so the rows keep theirs.
    viewport()->update();
  }
  // Runs even when the columns keep their width, because the ranges and page steps depend on the
  // view's size as well.
  updateBars();
}

// Repaints the view instead of moving its pixels, since the header must stay where it is while the
// rows move under it.
void WeekGrid::scrollContentsBy(int, int) { viewport()->update(); }

// Draws just the rows and columns that touch the area to be repainted, then the header. Rows move
// with both bars; the header follows the horizontal one alone. The names are part of the row and
// scroll sideways with the days.
void WeekGrid::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const int dx = horizontalScrollBar()->value();
  const int dy = verticalScrollBar()->value();
  const QRect clip = event->rect();
  const int viewH = viewport()->height();
  const QFont nameFont = gridFont(14, QFont::Bold);
  const QFont small = gridFont(12);
  const QFontMetrics nm(nameFont), sm(small);

  // Rows in view, found by their offsets.
  p.save();
  // Keeps the rows out of the header's strip. The restore after the loop lifts this clip, without
  // which the header could not be drawn.
  p.setClipRect(QRect(0, kHeaderHeight, viewport()->width(), viewH - kHeaderHeight).intersected(clip));
  // Turns the top of the repaint area into a content offset. If that falls on a divider, rowAt
  // finds no row and drawing starts from row 0; the clip hides what is above.
  int first = rowAt(qMax(0, dy + clip.top() - kHeaderHeight));
  if (first < 0) first = 0;
  for (int i = first; i < rowCount(); ++i) {
    const Row& row = rows_[size_t(i)];
    const int y = kHeaderHeight + row.top - dy;
    // Rows go downwards, so once one starts below the repaint area the rest do too.
    if (y > clip.bottom()) break;
    // Name cell.
    const QRect name(-dx, y, kNameWidth, row.height);
    if (!row.row.staffId) p.fillRect(name, kOpenRowFill);
    int ty = y + kNamePad;
    p.setPen(kInk);
    p.setFont(nameFont);
    for (const QString& line : row.nameLines) {
      p.drawText(QRect(name.left() + kNamePad, ty, kNameWidth - 2 * kNamePad, nm.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, line);
      ty += nm.height();
    }
    p.setFont(small);
    p.setPen(kMuted);
    if (!row.row.role.isEmpty()) {
      p.drawText(QRect(name.left() + kNamePad, ty + 2, kNameWidth - 2 * kNamePad, sm.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(row.row.role, Qt::ElideRight, kNameWidth - 2 * kNamePad));
      ty += sm.height() + 2;
    }
    p.drawText(QRect(name.left() + kNamePad, ty + 2, kNameWidth - 2 * kNamePad, sm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, row.hours);
    // Day cells.
    for (int d = 0; d < 7; ++d) {
      const QRect cell = cellRect(i, d);
      if (cell.right() < clip.left() || cell.left() > clip.right()) continue;
      // The fill comes first, or it would cover the divider line and the cards.
      if (days_[size_t(d)] == today_) p.fillRect(cell, kTodayFill);
      p.setPen(kDivider);
      p.drawLine(cell.topLeft(), cell.bottomLeft());
      const auto& shifts = row.cells[size_t(d)];
      for (size_t k = 0; k < shifts.size(); ++k)
        ShiftCard::paint(p, QRectF(cardRect(i, d, int(k))), shifts[k], !row.row.staffId, true);
      // The plus sign marks an empty cell that takes a tap. A filled cell accepts one too, on the
      // space around its cards, but shows no sign.
      if (shifts.empty() && canEdit_) {
        p.setPen(QColor(0xB0, 0xB0, 0xB0));
        p.setFont(gridFont(18));
        p.drawText(cell, Qt::AlignCenter, QStringLiteral("+"));
        p.setFont(small);
      }
    }
    p.setPen(kDivider);
    p.drawLine(-dx, y + row.height, contentWidth() - dx, y + row.height);
  }
  p.restore();

  // The header row stays in place.
  p.fillRect(QRect(0, 0, viewport()->width(), kHeaderHeight), Qt::white);
  p.setFont(gridFont(13, QFont::DemiBold));
  // Counts the days held, not a fixed seven, so painting before the first setWeek draws an empty
  // header.
  for (int d = 0; d < int(days_.size()); ++d) {
    const QRect r(kNameWidth + d * dayWidth_ - dx, 0, dayWidth_, kHeaderHeight);
    const QDate& day = days_[size_t(d)];
    p.setPen(day == today_ ? kAccent : kInk);
    p.drawText(r.adjusted(0, 6, 0, -kHeaderHeight / 2), Qt::AlignCenter, QString::fromLatin1(kDays[day.dayOfWeek() - 1]));
    p.setPen(day == today_ ? kAccent : kMuted);
    p.drawText(r.adjusted(0, kHeaderHeight / 2 - 2, 0, -4), Qt::AlignCenter, dayHeader(day));
  }
  p.setPen(kDivider);
  p.drawLine(0, kHeaderHeight - 1, viewport()->width(), kHeaderHeight - 1);
}

// Acts on the release of the left button. The point is turned into content coordinates, then into
// a day and a row, and the cards of that cell are tested one by one. A hit reports the card; a
// miss inside the cell asks for a new shift, if editing is allowed.
void WeekGrid::mouseReleaseEvent(QMouseEvent* event) {
  QAbstractScrollArea::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Which card or cell the tap landed on; taps on the names and the header do nothing.
  const QPoint at = event->position().toPoint();
  const int x = at.x() + horizontalScrollBar()->value();
  if (at.y() < kHeaderHeight || x < kNameWidth) return;
  // Whole division picks the column: with days 150 wide, a point 320 pixels right of the names is
  // in day 2. Left of the names' edge has been ruled out above, so the result is not negative.
  const int day = (x - kNameWidth) / dayWidth_;
  const int index = rowAt(at.y() - kHeaderHeight + verticalScrollBar()->value());
  // A day above 6 means the free space right of the last column, which exists when the days have
  // reached their greatest width. A negative row is a divider or the space below the rows.
  if (day < 0 || day > 6 || index < 0) return;
  const auto& shifts = cellShifts(index, day);
  for (int k = 0; k < int(shifts.size()); ++k) {
    // `at` stays in viewport coordinates here because cardRect has already taken the scroll values
    // off.
    if (cardRect(index, day, k).contains(at)) {
      Q_EMIT cardTapped(shifts[size_t(k)]);
      return;
    }
  }
  if (canEdit_) Q_EMIT cellTapped(rows_[size_t(index)].row.staffId, days_[size_t(day)]);
}

// --- ScheduleScreen ---

ScheduleScreen::ScheduleScreen(QWidget* parent, AppDatabase* db, SyncEngine* engine)
    : ScheduleScreen(new ScheduleCubit(db ? *db : DbHelper::instance().database(), engine), parent) {
  // The delegated constructor has connected stateChanged by now, so what start emits is rendered.
  StateHolder::launch(cubit_->start());
}

ScheduleScreen::ScheduleScreen(ScheduleCubit* cubit, QWidget* parent) : QWidget(parent), cubit_(cubit) {
  // Makes the cubit a child of the screen, which then deletes it.
  cubit_->setParent(this);
  // Today's position in a week that starts on Monday.
  selectedDay_ = Clock::instance().now().toLocalTime().date().dayOfWeek() - 1;
  // render writes to the widgets and reads selectedDay_, so both must be ready before the first
  // call.
  build();
  connect(cubit_, &StateHolder::stateChanged, this, &ScheduleScreen::render);
  render();
}

// The cubit is a child, deleted later by the base class, so closing it here is still in time.
ScheduleScreen::~ScheduleScreen() { cubit_->close(); }

// Writes the year once, taken from the end of the week: one that runs from Dec 29 to Jan 4 carries
// January's year. The month names come from the table above, so the title does not follow the
// system's language.
QString ScheduleScreen::weekTitleOf(const QDate& start, const QDate& end) {
  const auto md = [](const QDate& d) {
    return QString::fromLatin1(kMonths[d.month() - 1]) + QLatin1Char(' ') + QString::number(d.day());
  };
  return md(start) + QStringLiteral(" – ") + md(end) + QStringLiteral(", ") + QString::number(end.year());
}

// Creates the widgets once, top to bottom: title bar, week header, conflict banner, day tabs and a
// stack of three pages. Texts, visibility and the page on show are left to render. Just the day
// list's cards are made anew later, by renderDayList.
void ScheduleScreen::build() {
  setObjectName(QStringLiteral("ScheduleScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#ScheduleScreen, #ScheduleDayPage { background: #F5F6F8; }") + StaffUi::sheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = new StaffUi::TitleBar(QStringLiteral("Schedule"), this);
  pending_ = bar->addAction(StaffUi::Glyph::refresh, QString());
  pending_->setObjectName(QStringLiteral("pendingSync"));
  pending_->setIcon(TimeClockUi::icon(TimeClockUi::Symbol::cloud, Qt::white, 22));
  pending_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // It is a button for its looks alone: disabled, it shows the count of unsent changes and takes
  // no taps.
  pending_->setEnabled(false);
  pending_->hide();
  refresh_ = bar->addAction(StaffUi::Glyph::refresh, QString(), QStringLiteral("Refresh"));
  refresh_->setObjectName(QStringLiteral("refresh"));
  // The handlers that start coroutines hold this guarded pointer, which turns null when the screen
  // is destroyed.
  QPointer<ScheduleScreen> self(this);
  connect(refresh_, &QToolButton::clicked, this, [self] {
    if (self) StateHolder::launch(self->cubit_->refresh());
  });
  menu_ = bar->addAction(StaffUi::Glyph::more, QString(), QStringLiteral("More"));
  menu_->setObjectName(QStringLiteral("scheduleMenu"));
  auto* menu = new QMenu(menu_);
  menu->addAction(QStringLiteral("Copy last week"), this, [self] {
    if (self) StateHolder::launch(self->copyLastWeek());
  });
  menu->addAction(QStringLiteral("New shift"), this, [self] {
    if (self) StateHolder::launch(self->newShift());
  });
  menu_->setMenu(menu);
  menu_->setPopupMode(QToolButton::InstantPopup);
  menu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  outer->addWidget(bar);

  // Week header.
  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("WeekHeader"));
  header->setAttribute(Qt::WA_StyledBackground);
  header->setStyleSheet(QStringLiteral("#WeekHeader { background: white; border-bottom: 1px solid #E3E3E3; }"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 8, 16, 8);
  row->setSpacing(6);
  const auto navButton = [header](const QString& text, const QString& name) {
    auto* b = new QPushButton(text, header);
    b->setObjectName(name);
    b->setProperty("flat", true);
    b->setMinimumSize(StaffUi::kTouch, StaffUi::kTouch);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; font-size: 20px;"
                                    " color: #424242; padding: 0 8px; }"
                                    "QPushButton:pressed { background: #EEEEEE; border-radius: 6px; }"));
    return b;
  };
  previous_ = navButton(QStringLiteral("‹"), QStringLiteral("previousWeek"));
  previous_->setToolTip(QStringLiteral("Previous week"));
  today_ = navButton(QStringLiteral("Today"), QStringLiteral("thisWeek"));
  // The added rule has the same weight as the shared one and comes later, so its size and colour
  // win while the rest of the shared style stays.
  today_->setStyleSheet(today_->styleSheet() + QStringLiteral("QPushButton { font-size: 15px; font-weight: 600; color: #225720; }"));
  next_ = navButton(QStringLiteral("›"), QStringLiteral("nextWeek"));
  next_->setToolTip(QStringLiteral("Next week"));
  connect(previous_, &QPushButton::clicked, this, [this] { cubit_->previousWeek(); });
  connect(today_, &QPushButton::clicked, this, [this] { cubit_->thisWeek(); });
  connect(next_, &QPushButton::clicked, this, [this] { cubit_->nextWeek(); });
  row->addWidget(previous_);
  row->addWidget(today_);
  row->addWidget(next_);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  title_ = new QLabel(header);
  title_->setObjectName(QStringLiteral("weekTitle"));
  StaffUi::setFont(title_, 18, QFont::DemiBold);
  summary_ = new QLabel(header);
  summary_->setObjectName(QStringLiteral("weekSummary"));
  summary_->setStyleSheet(QStringLiteral("color: #666666;"));
  StaffUi::setFont(summary_, 13);
  titles->addWidget(title_);
  titles->addWidget(summary_);
  row->addSpacing(8);
  row->addLayout(titles, 1);
  status_ = new QLabel(header);
  status_->setObjectName(QStringLiteral("weekStatus"));
  StaffUi::setFont(status_, 13, QFont::DemiBold);
  row->addWidget(status_);
  publish_ = new QPushButton(StaffUi::icon(StaffUi::Glyph::reply, Qt::white, 18), QStringLiteral("Publish"), header);
  publish_->setObjectName(QStringLiteral("publish"));
  publish_->setMinimumHeight(StaffUi::kTouch);
  publish_->setCursor(Qt::PointingHandCursor);
  publish_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                         " padding: 0 16px; font-size: 15px; font-weight: 600; }")
                              .arg(Component::appColor.name()));
  connect(publish_, &QPushButton::clicked, this, [self] {
    if (self) StateHolder::launch(self->publishWeek());
  });
  row->addSpacing(8);
  row->addWidget(publish_);
  outer->addWidget(header);

  // Conflict banner.
  banner_ = new QFrame(this);
  banner_->setObjectName(QStringLiteral("ConflictBanner"));
  banner_->setAttribute(Qt::WA_StyledBackground);
  banner_->setStyleSheet(QStringLiteral("#ConflictBanner { background: #FDECEA; border-bottom: 1px solid #F5C6C2; }"));
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(16, 8, 16, 8);
  auto* warn = new QLabel(banner_);
  warn->setPixmap(TimeClockUi::pixmap(TimeClockUi::Symbol::error, QColor(0xC6, 0x28, 0x28), 20));
  bannerRow->addWidget(warn);
  bannerLabel_ = new QLabel(banner_);
  bannerLabel_->setObjectName(QStringLiteral("bannerText"));
  bannerLabel_->setWordWrap(true);
  bannerLabel_->setStyleSheet(QStringLiteral("color: #8E1B1B;"));
  StaffUi::setFont(bannerLabel_, 14);
  bannerRow->addWidget(bannerLabel_, 1);
  banner_->hide();
  outer->addWidget(banner_);

  // Day tabs (narrow layout).
  tabsRow_ = new QWidget(this);
  tabsRow_->setObjectName(QStringLiteral("DayTabs"));
  auto* tabs = new QHBoxLayout(tabsRow_);
  tabs->setContentsMargins(8, 8, 8, 8);
  tabs->setSpacing(6);
  for (int i = 0; i < 7; ++i) {
    auto* tab = new QPushButton(tabsRow_);
    tab->setObjectName(QStringLiteral("dayTab"));
    tab->setCheckable(true);
    tab->setMinimumHeight(52);
    // Overrides the width the label would ask for, so seven tabs can shrink with a narrow window
    // instead of forcing it wider.
    tab->setMinimumWidth(1);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tab->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #E0E0E0; border-radius: 10px;"
                                      " font-size: 13px; color: #424242; }"
                                      "QPushButton:checked { background: %1; color: white; border-color: %1; }")
                           .arg(Component::appColor.name()));
    // A click switches a checkable button by itself, so tapping the chosen tab would uncheck it.
    // The render in selectDay sets all seven again from selectedDay_.
    connect(tab, &QPushButton::clicked, this, [this, i] { selectDay(i); });
    tabs->addWidget(tab, 1);
    tabs_ << tab;
  }
  outer->addWidget(tabsRow_);

  body_ = new QStackedWidget(this);
  progress_ = StaffUi::loadingPage(body_);
  body_->addWidget(progress_);
  grid_ = new WeekGrid(body_);
  body_->addWidget(grid_);
  // The shift arrives by value and moves into the coroutine, which keeps its own copy while the
  // grid may be rebuilt behind the dialog.
  connect(grid_, &WeekGrid::cardTapped, this, [self](ScheduledShift shift) {
    if (self) StateHolder::launch(self->tapShift(std::move(shift)));
  });
  connect(grid_, &WeekGrid::cellTapped, this, [self](std::optional<qint64> staffId, QDate day) {
    if (self) StateHolder::launch(self->addShift(staffId, day));
  });
  dayScroll_ = new QScrollArea(body_);
  // The list takes on the view's width, so with the horizontal bar switched off its cards are
  // fitted to the screen.
  dayScroll_->setWidgetResizable(true);
  dayScroll_->setFrameShape(QFrame::NoFrame);
  dayScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dayList_ = new QWidget(dayScroll_);
  dayList_->setObjectName(QStringLiteral("ScheduleDayPage"));
  dayColumn_ = new QVBoxLayout(dayList_);
  dayColumn_->setContentsMargins(12, 4, 12, 16);
  dayColumn_->setSpacing(10);
  dayScroll_->setWidget(dayList_);
  body_->addWidget(dayScroll_);
  outer->addWidget(body_, 1);
}

// Positions outside the week are pulled to its ends: -2 becomes 0 and 9 becomes 6.
void ScheduleScreen::selectDay(int position) {
  selectedDay_ = qBound(0, position, 6);
  render();
}

QString ScheduleScreen::weekTitle() const { return title_->text(); }
QString ScheduleScreen::weekSummary() const { return summary_->text(); }
QString ScheduleScreen::statusText() const { return status_->text(); }
// Tests the widget's own hidden flag, not isVisible, so the text can be read even when the window
// is not on screen. bannerText works the same way.
QString ScheduleScreen::pendingText() const { return pending_->isHidden() ? QString() : pending_->text(); }
QString ScheduleScreen::bannerText() const { return banner_->isHidden() ? QString() : bannerLabel_->text(); }
bool ScheduleScreen::showsProgress() const { return body_->currentWidget() == progress_; }

void ScheduleScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // wide_ holds the layout of the last render, so a resize renders again just when it crosses
  // kWideWidth. This also corrects the choice made in the constructor, before the screen had its
  // real size.
  if ((width() >= kWideWidth) != wide_) render();
}

// Brings the widgets in line with the cubit's state; it runs on state changes, on a new day tab
// and when the layout switches. The three pages are exclusive, and just the one to be shown is
// filled.
void ScheduleScreen::render() {
  const ScheduleState& s = cubit_->state();
  const bool edit = ScheduleState::canEdit();
  wide_ = width() >= kWideWidth;

  pending_->setVisible(s.pendingSync > 0);
  pending_->setText(QString::number(s.pendingSync) + QStringLiteral(" to sync"));
  refresh_->setEnabled(!s.busy);
  menu_->setVisible(edit);

  title_->setText(weekTitleOf(s.weekStart.date(), s.weekEnd()));
  summary_->setText(QString::number(s.plannedHours(), 'f', 1) + QStringLiteral(" planned hours · ") +
                    QString::number(s.shifts.size()) + QStringLiteral(" shifts"));
  const int drafts = s.draftCount();
  const ScheduleWeek* week = s.week();
  // "Published" needs a published week record and no drafts. A published week with 2 new drafts
  // reads "Draft — 2 unpublished", and a week without a record reads "Draft" even when it has no
  // shifts.
  if (week && week->isPublished() && drafts == 0) {
    status_->setText(QStringLiteral("Published"));
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(kPublishedInk.name()));
  } else {
    status_->setText(drafts == 0 ? QStringLiteral("Draft")
                                 : QStringLiteral("Draft — ") + QString::number(drafts) + QStringLiteral(" unpublished"));
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(kDraftInk.name()));
  }
  // The button goes away while the cubit is busy, so a second publish cannot be started from it
  // meanwhile.
  publish_->setVisible(edit && s.hasUnpublished() && !s.busy);

  const int conflicts = s.conflictCount();
  banner_->setVisible(conflicts > 0);
  bannerLabel_->setText(QString::number(conflicts) +
                        QStringLiteral(" shift(s) were changed by someone else. Tap each to choose which version to keep."));

  tabsRow_->setVisible(!wide_);
  const std::vector<QDate> days = s.days();
  for (int i = 0; i < 7; ++i) {
    const QDate& d = days[size_t(i)];
    tabs_[i]->setText(QString::fromLatin1(kDays[d.dayOfWeek() - 1]) + QLatin1Char('\n') + QString::number(d.day()));
    // Sets the unchosen tabs as well, since the buttons are not in an exclusive group that would
    // clear them.
    tabs_[i]->setChecked(i == selectedDay());
  }

  // The progress page is for a week with nothing to show yet. If shifts are already there, they
  // stay in view while loading goes on.
  if (s.loading && s.shifts.empty()) {
    body_->setCurrentWidget(progress_);
  } else if (wide_) {
    // Today is read anew on each render, so the highlight moves on with the first render after
    // midnight.
    grid_->setWeek(s, edit, Clock::instance().now().toLocalTime().date());
    body_->setCurrentWidget(grid_);
  } else {
    renderDayList(s, edit);
    body_->setCurrentWidget(dayScroll_);
  }
  // Comes last because it can end in clearMessages, a call on the cubit; nothing after it should
  // count on the state read above.
  showMessages();
}

// Rebuilds the narrow layout's page for the selected day, one card per row with its shifts and,
// for editors, an Add button. The old cards are cleared first, so the page holds nothing worth
// keeping between renders.
void ScheduleScreen::renderDayList(const ScheduleState& s, bool canEdit) {
  clearLayout(dayColumn_);
  const QDate day = s.days()[size_t(selectedDay())];
  QPointer<ScheduleScreen> self(this);
  for (const ScheduleRow& row : s.rows()) {
    const std::vector<ScheduledShift> shifts = s.cell(row.staffId, day);
    // Readers see just the people who have a shift that day. Editors keep the empty rows, because
    // the Add button is there.
    if (shifts.empty() && !canEdit) continue;
    auto* card = new TimeClockUi::Card(dayList_);
    card->setObjectName(QStringLiteral("TimeClockCard"));
    card->column()->setContentsMargins(14, 12, 14, 12);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    auto* name = new QLabel(row.name, card);
    name->setObjectName(QStringLiteral("rowName"));
    name->setWordWrap(true);
    name->setFixedWidth(120);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaffUi::setFont(name, 14, QFont::Bold);
    line->addWidget(name, 0, Qt::AlignTop);
    auto* list = new QVBoxLayout;
    list->setSpacing(6);
    for (const ScheduledShift& shift : shifts) {
      // The handler takes its own copy of the shift, since `shifts` ends with this pass of the
      // loop and the tap comes later.
      list->addWidget(new ShiftCard(shift, !row.staffId, false, [self, shift] {
        if (self) StateHolder::launch(self->tapShift(shift));
      }, card));
    }
    if (canEdit) {
      auto* add = new QPushButton(StaffUi::icon(StaffUi::Glyph::plus, Component::appColor, 18), QStringLiteral("Add"), card);
      add->setObjectName(QStringLiteral("addShift"));
      add->setProperty("flat", true);
      add->setCursor(Qt::PointingHandCursor);
      add->setMinimumHeight(StaffUi::kTouch);
      add->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; text-align: left; }")
                             .arg(Component::appColor.name()));
      // Copied for the same reason: `row` belongs to a temporary list that is gone when the button
      // is clicked.
      const std::optional<qint64> staffId = row.staffId;
      connect(add, &QPushButton::clicked, this, [self, staffId, day] {
        if (self) StateHolder::launch(self->addShift(staffId, day));
      });
      list->addWidget(add, 0, Qt::AlignLeft);
    }
    line->addLayout(list, 1);
    card->column()->addLayout(line);
    dayColumn_->addWidget(card);
  }
  dayColumn_->addStretch(1);
}

// Shows a message or error once, although render may run many times while the state still holds
// it. The text last seen is remembered and compared. A pass without any text empties that memory,
// so the same words count as new when they come again.
void ScheduleScreen::showMessages() {
  const ScheduleState& s = cubit_->state();
  const bool newMessage = s.message && s.message != shownMessage_;
  const bool newError = s.error && s.error != shownError_;
  // Stored before clearMessages is called, so a render started by that call finds nothing new and
  // does not show the text twice.
  shownMessage_ = s.message;
  shownError_ = s.error;
  if (!newMessage && !newError) return;
  // An error goes before a message when both are set. In the other branch there is no error, so it
  // was a new message that got past the return above, and `message` holds a value.
  if (s.error) {
    SnackBar::showError(this, *s.error);
  } else {
    SnackBar::showFloating(this, *s.message, QColor(0x32, 0x32, 0x32));
  }
  cubit_->clearMessages();
}

// Opens the editor for a new shift, with the day and the person filled in; no id stands for an
// open shift. Ends without a change if the dialog is dismissed, and also on a delete answer, as
// there is nothing to delete yet.
QCoro::Task<void> ScheduleScreen::addShift(std::optional<qint64> staffId, QDate day) {
  if (!ScheduleState::canEdit()) co_return;
  QPointer<ScheduleScreen> self(this);
  // A copy, not a reference, because the cubit may take on another state while the dialog is open.
  const ScheduleState s = cubit_->state();
  auto asked = ShiftEditorDialog::show(this, day, s.staff, s.positions, std::nullopt, staffId);
  const std::optional<ShiftEditorResult> result = co_await std::move(asked);
  // The screen is tested first: if it was destroyed during the wait, cubit_ must not be touched.
  // The later coroutines here follow the same rule.
  if (!self || !result || result->isDelete) co_return;
  auto create = cubit_->createShift(NewShiftInput{result->staffId, result->staffName, result->position, result->day,
                                                  result->startLocal, result->endLocal, result->breakMinutes,
                                                  result->note});
  co_await std::move(create);
}

// Offers an open shift on the first day of the week on show, whichever day tab is selected.
QCoro::Task<void> ScheduleScreen::newShift() {
  auto add = addShift(std::nullopt, cubit_->state().weekStart.date());
  co_await std::move(add);
}

// Chooses what a tap means. For an editor, a conflict has to be settled before anything else and
// ends the tap there. A rejected shift first tells why. Then readers get a one-line summary, while
// editors get the dialog, which leads to a delete or an update.
QCoro::Task<void> ScheduleScreen::tapShift(ScheduledShift shift) {
  QPointer<ScheduleScreen> self(this);
  const bool edit = ScheduleState::canEdit();
  if (shift.hasConflict() && edit) {
    auto settle = resolve(shift);
    co_await std::move(settle);
    co_return;
  }
  if (shift.syncStatus == QStringLiteral("rejected")) {
    // Falls back to a general sentence when the stored error is absent or empty.
    SnackBar::show(this, shift.lastError && !shift.lastError->isEmpty() ? *shift.lastError
                                                                        : QStringLiteral("The server rejected this shift."));
    // For a reader the reason is the whole answer, and the summary below would be a second
    // message. An editor goes on to the dialog and can change the shift.
    if (!edit) co_return;
  }
  if (!edit) {
    QString text = (shift.staffId ? shift.staffName : QStringLiteral("Open shift")) + QStringLiteral(" · ") +
                   shiftTimeLabel(shift);
    if (shift.note && !shift.note->isEmpty()) text += QStringLiteral(" · ") + *shift.note;
    SnackBar::show(this, text);
    co_return;
  }
  const ScheduleState s = cubit_->state();
  auto asked = ShiftEditorDialog::show(this, ScheduledShift::parseDate(shift.localDate).date(), s.staff, s.positions, shift);
  const std::optional<ShiftEditorResult> result = co_await std::move(asked);
  if (!self || !result) co_return;
  if (result->isDelete) {
    auto remove = cubit_->deleteShift(shift);
    co_await std::move(remove);
    co_return;
  }
  // Starts from the tapped shift, so fields the dialog does not return keep their values.
  ScheduledShift edited = shift;
  edited.staffId = result->staffId;
  // An open shift must not carry the name of the person it was taken from.
  edited.staffName = result->staffId ? result->staffName : QString();
  edited.position = result->position;
  edited.localDate = ScheduledShift::formatDate(result->day);
  edited.startLocal = result->startLocal;
  edited.endLocal = result->endLocal;
  edited.breakMinutes = result->breakMinutes;
  edited.note = result->note;  // none removes the note
  auto update = cubit_->updateShift(std::move(edited));
  co_await std::move(update);
}

// Builds the dialog without showing it; the caller shows it and disposes of it. It sets the local
// shift beside the server's copy, and the missing copy is read as a deletion. The buttons end it
// with kKeepMine or kTakeTheirs, the codes that resolve looks for.
QDialog* ScheduleScreen::conflictDialog(QWidget* parent, const ScheduledShift& shift) {
  const auto who = [](const ScheduledShift& s) { return s.staffId ? s.staffName : QStringLiteral("(open)"); };
  const std::optional<ScheduledShift> theirs = shift.conflictServerCopy();
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("ConflictDialog"));
  dialog->setWindowTitle(QStringLiteral("Changed by someone else"));
  dialog->setMinimumWidth(420);
  QVBoxLayout* col = StaffUi::dialogColumn(dialog);
  auto* mine = new QLabel(QStringLiteral("Mine: ") + shiftTimeLabel(shift) + QLatin1Char(' ') + who(shift), dialog);
  mine->setObjectName(QStringLiteral("mine"));
  mine->setWordWrap(true);
  StaffUi::setFont(mine, 15);
  auto* other = new QLabel(theirs ? QStringLiteral("Theirs: ") + shiftTimeLabel(*theirs) + QLatin1Char(' ') + who(*theirs)
                                  : QStringLiteral("Theirs: deleted on the server"),
                           dialog);
  other->setObjectName(QStringLiteral("theirs"));
  other->setWordWrap(true);
  StaffUi::setFont(other, 15);
  col->addWidget(mine);
  col->addWidget(other);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* take = new QPushButton(QStringLiteral("Take theirs"), dialog);
  take->setObjectName(QStringLiteral("takeTheirs"));
  take->setProperty("flat", true);
  take->setMinimumHeight(StaffUi::kTouch);
  auto* keep = new QPushButton(QStringLiteral("Keep mine"), dialog);
  keep->setObjectName(QStringLiteral("keepMine"));
  keep->setMinimumHeight(StaffUi::kTouch);
  keep->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(Component::appColor.name()));
  row->addWidget(take);
  row->addWidget(keep);
  col->addLayout(row);
  connect(keep, &QPushButton::clicked, dialog, [dialog] { dialog->done(kKeepMine); });
  connect(take, &QPushButton::clicked, dialog, [dialog] { dialog->done(kTakeTheirs); });
  return dialog;
}

// Asks which version to keep and passes the answer to the cubit as true for the local one. Closing
// the dialog without a choice leaves the conflict as it is.
QCoro::Task<void> ScheduleScreen::resolve(ScheduledShift shift) {
  QPointer<ScheduleScreen> self(this);
  // The dialog is a child of the screen and is destroyed along with it, so this pointer may be
  // null after the wait.
  QPointer<QDialog> dialog = conflictDialog(this, shift);
  auto shown = showDialog(dialog);
  const int code = co_await std::move(shown);
  if (dialog) dialog->deleteLater();
  // Any code other than the two buttons' counts as undecided.
  if (!self || (code != kKeepMine && code != kTakeTheirs)) co_return;
  auto settle = cubit_->resolveConflict(std::move(shift), code == kKeepMine);
  co_await std::move(settle);
}

QCoro::Task<void> ScheduleScreen::publishWeek() {
  QPointer<ScheduleScreen> self(this);
  // The count is taken when the question is asked and serves its text alone; publish is called
  // without it.
  auto asked = StaffUi::confirm(this, QStringLiteral("Publish this week?"),
                                QString::number(cubit_->state().draftCount()) +
                                    QStringLiteral(" draft shift(s) become visible to staff. Pending edits on this "
                                                   "device are sent first."),
                                QStringLiteral("Publish"), Component::appColor, QStringLiteral("Not yet"));
  const bool yes = co_await std::move(asked);
  if (!self || !yes) co_return;
  auto publishing = cubit_->publish();
  co_await std::move(publishing);
}

// Asks first, then leaves the copying to the cubit. A refusal, or a screen destroyed during the
// question, ends it with nothing copied.
QCoro::Task<void> ScheduleScreen::copyLastWeek() {
  QPointer<ScheduleScreen> self(this);
  auto asked = StaffUi::confirm(this, QStringLiteral("Copy last week?"),
                                QStringLiteral("Every shift from the previous week is added to this week as a draft. "
                                               "Nothing already on this week is removed."),
                                QStringLiteral("Copy"), Component::appColor);
  const bool yes = co_await std::move(asked);
  if (!self || !yes) co_return;
  auto copying = cubit_->copyLastWeek();
  co_await std::move(copying);
}
