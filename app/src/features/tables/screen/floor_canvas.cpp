/*
 * Paints the tables of a floor and turns mouse and wheel input into panning, zooming, selection
 * and signals. Tables are placed in canvas units; zoom_ and pan_ map these to widget pixels, and
 * painting and hit testing share that mapping. In view mode a drag pans and a tap reports the
 * table. In edit mode the pan stays at zero and a drag is reported in steps, without changing
 * items_, so the listener has to hand the new geometry back through setItems for the table to
 * follow.
 */
#include "features/tables/screen/floor_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "features/tables/models/table_shape.h"

namespace {

// Measured in widget pixels, so the zoom does not alter how far a tap may wander.
constexpr double kTapSlop = 8;
const QColor kNumberBlack(0x1F, 0x29, 0x37);
const QColor kSeatsGrey(0x6B, 0x72, 0x80);
const QColor kSelectedBlue(0x1E, 0x88, 0xE5);

QRectF boxOf(const RestaurantTableData& t) { return QRectF(t.posX, t.posY, t.width, t.height); }

QPainterPath outline(const RestaurantTableData& t, const QRectF& box) {
  QPainterPath path;
  if (TableShapes::parse(t.shape) == TableShape::round) {
    // The circle takes the shorter side and sits in the middle: a 120 by 80 table gets a circle of
    // 80 with 20 free on the left and right.
    const double d = std::min(box.width(), box.height());
    path.addEllipse(QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d));
  } else {
    path.addRoundedRect(box, 10, 10);
  }
  return path;
}

// A small person: head and shoulders.
void drawPerson(QPainter& p, const QRectF& box, const QColor& color) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // All proportions come from the height; the width of the box is not read.
  const double s = box.height();
  p.drawEllipse(QRectF(box.left() + s * 0.3, box.top(), s * 0.4, s * 0.4));
  QPainterPath body;
  body.moveTo(box.left() + s * 0.1, box.bottom());
  // The curve peaks halfway between its ends and the control point, at 0.625 of the height. For a
  // height of 20 the shoulders top out at 12.5, below the head, which ends at 8.
  body.quadTo(box.left() + s * 0.5, box.top() + s * 0.25, box.left() + s * 0.9, box.bottom());
  body.closeSubpath();
  p.drawPath(body);
  p.restore();
}

struct TextLine {
  QString text;
  QFont font;
  QColor color;
  bool person = false;  // a person icon before the text
};

// The lines centred in `box`, scaled down to fit 6 pixels inside it.
void drawColumn(QPainter& p, const QRectF& box, const std::vector<TextLine>& lines) {
  double width = 0;
  double height = 0;
  std::vector<QSizeF> sizes;
  for (const TextLine& l : lines) {
    const QFontMetricsF fm(l.font);
    // The room for the icon, line height plus 2, must equal the step to the right taken before the
    // text below, or the line is off centre.
    QSizeF s(fm.horizontalAdvance(l.text) + (l.person ? fm.height() + 2 : 0), fm.height());
    sizes.push_back(s);
    width = std::max(width, s.width());
    height += s.height();
  }
  const QRectF inner = box.adjusted(6, 6, -6, -6);
  // A box of 12 or less on a side has no room inside the padding and gets no text. The width test
  // also keeps the division below from dividing by zero.
  if (inner.width() <= 0 || inner.height() <= 0 || width <= 0) return;
  // Shrinks but does not enlarge. An 80 by 60 box leaves 68 by 48; a column of 40 by 60 then gets
  // min(1, 1.7, 0.8) = 0.8.
  const double scale = std::min({1.0, inner.width() / width, inner.height() / height});
  p.save();
  // With the origin in the centre, scaling keeps the column centred and the first line starts at
  // minus half the height.
  p.translate(inner.center());
  p.scale(scale, scale);
  double y = -height / 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TextLine& l = lines[i];
    const QSizeF s = sizes[i];
    double x = -s.width() / 2;
    if (l.person) {
      drawPerson(p, QRectF(x, y + s.height() * 0.2, s.height() * 0.6, s.height() * 0.6), l.color);
      x += QFontMetricsF(l.font).height() + 2;
    }
    p.setFont(l.font);
    p.setPen(l.color);
    p.drawText(QRectF(x, y, s.width(), s.height()), Qt::AlignLeft | Qt::AlignVCenter, l.text);
    y += s.height();
  }
  p.restore();
}

QFont numberFont() {
  QFont f;
  f.setPointSizeF(16);
  f.setBold(true);
  return f;
}

QFont smallFont(bool semiBold = false) {
  QFont f;
  f.setPointSizeF(9.5);
  if (semiBold) f.setWeight(QFont::DemiBold);
  return f;
}

}  // namespace

void TableShapeWidget::paint(QPainter& p, const RestaurantTableData& table, TableStatus status, const QString& checkLine) {
  const QRectF box = boxOf(table);
  const QPainterPath path = outline(table, box);
  const QColor color = TableStatuses::color(status);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // a soft shadow
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 28));
  p.drawPath(path.translated(0, 3));
  QColor fill = Qt::white;
  // The mix is opaque, so the shadow beneath does not show through: a colour channel of 0 becomes
  // 0.86, one of 1 stays 1.
  if (status != TableStatus::available) {
    // the status colour at 14 % over white
    fill = QColor::fromRgbF(1 - (1 - color.redF()) * 0.14, 1 - (1 - color.greenF()) * 0.14, 1 - (1 - color.blueF()) * 0.14);
  }
  p.setBrush(fill);
  p.setPen(QPen(color, 2));
  p.drawPath(path);
  std::vector<TextLine> lines{{table.tableNo, numberFont(), status == TableStatus::available ? kNumberBlack : color},
                              {QString::number(table.seats), smallFont(), kSeatsGrey, true}};
  // A third line makes the column higher, and drawColumn may then shrink all three.
  if (!checkLine.isEmpty()) lines.push_back({checkLine, smallFont(true), color});
  drawColumn(p, box, lines);
  p.restore();
}

void TableShapeWidget::paintEditable(QPainter& p, const RestaurantTableData& table, bool selected) {
  const QRectF box = boxOf(table);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::white);
  p.setPen(selected ? QPen(kSelectedBlue, 3) : QPen(QColor(0x9E, 0x9E, 0x9E), 2));
  p.drawPath(outline(table, box));
  drawColumn(p, box, {{table.tableNo, numberFont(), kNumberBlack},
                      {QString::number(table.seats) + QStringLiteral(" seats"), smallFont(), kSeatsGrey}});
  if (selected) {
    const QRectF handle = handleRect(table);
    p.setPen(Qt::NoPen);
    p.setBrush(kSelectedBlue);
    p.drawEllipse(handle);
    // an expand mark: two small arrows along the diagonal
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = handle.center();
    p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
    p.drawLine(c + QPointF(5, 5), c + QPointF(1, 5));
    p.drawLine(c + QPointF(5, 5), c + QPointF(5, 1));
    p.drawLine(c + QPointF(-5, -5), c + QPointF(-1, -5));
    p.drawLine(c + QPointF(-5, -5), c + QPointF(-5, -1));
  }
  p.restore();
}

// Painting, the press test and handleCenter share this square, which reaches 10 beyond the table's
// corner and 12 into it. A 100 by 80 table at the origin has it from (88, 68) to (110, 90).
QRectF TableShapeWidget::handleRect(const RestaurantTableData& t) {
  return QRectF(t.posX + t.width + 10 - 22, t.posY + t.height + 10 - 22, 22, 22);
}

FloorCanvas::FloorCanvas(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  setObjectName(mode == Mode::view ? QStringLiteral("floorCanvas") : QStringLiteral("editorCanvas"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF0));
  setPalette(pal);
  setMouseTracking(false);
}

void FloorCanvas::setItems(std::vector<Item> items) {
  items_ = std::move(items);
  // The selection is kept by id, so it survives new geometry and is dropped, without a signal,
  // when its table is gone.
  if (selected_ && !find(*selected_)) selected_.reset();
  clampPan();
  update();
}

void FloorCanvas::setSelected(std::optional<qint64> id) {
  selected_ = id;
  update();
}

// The pointer leads into items_ and is valid until setItems replaces them.
const FloorCanvas::Item* FloorCanvas::find(qint64 id) const {
  for (const Item& i : items_)
    if (i.table.id == id) return &i;
  return nullptr;
}

QSizeF FloorCanvas::contentSize() const {
  double w = 0;
  double h = 0;
  for (const Item& i : items_) {
    w = std::max(w, i.table.posX + i.table.width);
    h = std::max(h, i.table.posY + i.table.height);
  }
  QSizeF size(w + kMargin, h + kMargin);
  // In edit mode the content covers at least the visible area, in canvas units: 800 pixels at zoom
  // 2 count as 400.
  if (mode_ == Mode::edit) size = size.expandedTo(QSizeF(width() / zoom_, height() / zoom_));
  return size;
}

QPointF FloorCanvas::toWidget(QPointF canvas) const { return canvas * zoom_ + pan_; }

QPointF FloorCanvas::toCanvas(QPointF widget) const { return (widget - pan_) / zoom_; }

QPoint FloorCanvas::tableCenter(qint64 id) const {
  const Item* i = find(id);
  return i ? toWidget(boxOf(i->table).center()).toPoint() : QPoint();
}

QPoint FloorCanvas::handleCenter(qint64 id) const {
  const Item* i = find(id);
  return i ? toWidget(TableShapeWidget::handleRect(i->table).center()).toPoint() : QPoint();
}

void FloorCanvas::setZoom(double zoom, QPointF anchor) {
  const double next = std::clamp(zoom, kMinZoom, kMaxZoom);
  if (mode_ == Mode::view) {
    // Taken before zoom_ changes, so the canvas point under the anchor stays there. From zoom 1 to
    // 2 with no pan and the anchor at 100, the pan becomes 100 - 200 = -100. clampPan may still
    // shift it.
    const QPointF fixed = toCanvas(anchor);
    zoom_ = next;
    pan_ = anchor - fixed * zoom_;
  } else {
    zoom_ = next;
  }
  clampPan();
  update();
}

void FloorCanvas::clampPan() {
  if (mode_ == Mode::edit) {
    pan_ = QPointF();
    return;
  }
  const QSizeF content = contentSize() * zoom_;
  // Content 1000 wide in a widget of 400 may move to -600 less the margin; content that fits moves
  // by the margin either way. std::clamp needs the lower bound not above the upper, which holds
  // while kMargin is not negative.
  const double minX = std::min(0.0, width() - content.width()) - kMargin;
  const double minY = std::min(0.0, height() - content.height()) - kMargin;
  pan_.setX(std::clamp(pan_.x(), minX, kMargin));
  pan_.setY(std::clamp(pan_.y(), minY, kMargin));
}

std::optional<qint64> FloorCanvas::tableAt(QPointF widgetPoint) const {
  const QPointF at = toCanvas(widgetPoint);
  // the last drawn is on top
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    // Tests the whole box, so the empty corners around a round table count as the table too.
    if (boxOf(it->table).contains(at)) return it->table.id;
  }
  return std::nullopt;
}

void FloorCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Translating before scaling gives the same mapping as toWidget; the other order would scale the
  // pan as well.
  p.translate(pan_);
  p.scale(zoom_, zoom_);
  // The extra 20 units keep a table painted when just its handle or shadow reaches into view.
  const QRectF visible = QRectF(toCanvas(QPointF(0, 0)), toCanvas(QPointF(width(), height()))).adjusted(-20, -20, 20, 20);
  for (const Item& i : items_) {
    if (!boxOf(i.table).intersects(visible)) continue;
    if (mode_ == Mode::view) TableShapeWidget::paint(p, i.table, i.status, i.checkLine);
    else TableShapeWidget::paintEditable(p, i.table, selected_ == i.table.id);
  }
}

void FloorCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt_ = lastAt_ = event->position();
  dragged_ = false;
  drag_ = Drag::none;
  dragId_.reset();
  if (mode_ == Mode::view) {
    drag_ = Drag::pan;
    return;
  }
  // The handle is tested before the tables, because it overlaps its own table and may lie over a
  // neighbour; otherwise the press would start a move.
  if (selected_) {
    if (const Item* i = find(*selected_);
        i && TableShapeWidget::handleRect(i->table).contains(toCanvas(event->position()))) {
      drag_ = Drag::resize;
      dragId_ = selected_;
      return;
    }
  }
  if (const auto id = tableAt(event->position())) {
    drag_ = Drag::move;
    dragId_ = id;
    selected_ = id;
    Q_EMIT tablePressed(*id);
    update();
  }
}

void FloorCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ == Drag::none) return;
  const QPointF at = event->position();
  // A shift of 3 and 4 pixels sums to 7 and is still a tap; 4 and 4 starts a drag. lastAt_ stays
  // at the press until then, so the first step includes the whole distance.
  if (!dragged_ && (at - pressAt_).manhattanLength() < kTapSlop) return;
  const QPointF step = at - lastAt_;
  dragged_ = true;
  lastAt_ = at;
  switch (drag_) {
    case Drag::pan:
      pan_ += step;
      clampPan();
      update();
      break;
    // Sends the step since the last event, not the total, in canvas units: 10 pixels at zoom 2 are
    // 5.
    case Drag::move: Q_EMIT tableMoved(*dragId_, step / zoom_); break;
    case Drag::resize: Q_EMIT tableResized(*dragId_, step / zoom_); break;
    case Drag::none: break;
  }
}

void FloorCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Drag drag = std::exchange(drag_, Drag::none);
  // Once a drag has begun the release is no tap, even back at the starting point.
  if (dragged_) return;
  const auto id = tableAt(event->position());
  if (mode_ == Mode::view) {
    if (id) Q_EMIT tableTapped(*id);
    return;
  }
  // Deselects when both press and release hit empty ground; a press on a table or the handle has
  // set another drag kind.
  if (drag == Drag::none && !id) {
    selected_.reset();
    update();
    Q_EMIT backgroundTapped();
  }
}

void FloorCanvas::wheelEvent(QWheelEvent* event) {
  // One notch of a common wheel is 120, and each notch multiplies the zoom by 1.1, so two give
  // 1.21. Finer devices yield fractions.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  setZoom(zoom_ * std::pow(1.1, steps), event->position());
}

void FloorCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The pan limits depend on the widget's size, so the old pan may now lie outside them.
  clampPan();
}
