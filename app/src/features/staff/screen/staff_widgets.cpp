/*
 * Paints line icons by hand and builds the small widgets, page parts and dialogs that the staff
 * screens share. An icon request is looked up under a key made of its inputs, with the painting
 * passed along as a callback. ElidedLabel and BusyButton keep their own copy of the text, because
 * what they show changes with the width or the busy state. The builder functions return objects
 * that belong to the Qt parent passed in. A confirmation is a coroutine that suspends while its
 * dialog is open, and a pull-down is recognised by an event filter that lives as long as its
 * scroll area.
 */
#include "features/staff/screen/staff_widgets.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/dialogs.h"
#include "core/navigator.h"
#include "core/painted_pixmaps.h"
#include "style/component.h"

namespace StaffUi {

// The pixmap holds two device pixels per logical unit, so a size of 24 gives 48 x 48 real pixels.
// The device pixel ratio has to be set before the painter opens, since the painter then works in
// logical units and the scale below needs to account only for `size`: at size 48 one grid unit is
// 2 logical pixels.
static QPixmap paintedPixmap(Glyph glyph, const QColor& color, int size) {
  const qreal dpr = 2.0;
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 24.0, size / 24.0);  // drawn on a 24 x 24 grid
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::back:
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
      break;
    case Glyph::refresh: {
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. This
      // arc runs from 60 to 340 degrees and leaves an 80 degree gap on the right, with the
      // arrowhead sitting on its upper end.
      p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 280 * 16);
      // Solid shapes are painted with the brush alone, because the 2 unit pen would add a full
      // unit around their edge.
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygonF({QPointF(13, 2.5), QPointF(19, 5.5), QPointF(13.5, 9.5)}));
      break;
    }
    case Glyph::shield: {
      QPainterPath path;
      path.moveTo(12, 3);
      path.lineTo(19, 6);
      path.cubicTo(19, 13, 16, 18, 12, 21);
      path.cubicTo(8, 18, 5, 13, 5, 6);
      path.closeSubpath();
      p.drawPath(path);
      // The path before this is closed and has no brush, so the keyhole drawn inside it stays
      // visible.
      p.drawEllipse(QPointF(12, 10.5), 2, 2);
      p.drawLine(QPointF(12, 12.5), QPointF(12, 15.5));
      break;
    }
    case Glyph::badge:
      p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
      p.drawLine(QPointF(10, 6), QPointF(10, 3.5));
      p.drawLine(QPointF(14, 6), QPointF(14, 3.5));
      p.drawEllipse(QPointF(8.5, 11.5), 2, 2);
      p.drawLine(QPointF(6, 16), QPointF(11, 16));
      p.drawLine(QPointF(14, 11), QPointF(18, 11));
      p.drawLine(QPointF(14, 14.5), QPointF(18, 14.5));
      break;
    case Glyph::personAdd:
      p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
      p.drawArc(QRectF(2.5, 14, 13, 10), 0, 180 * 16);
      p.drawLine(QPointF(19, 7), QPointF(19, 15));
      p.drawLine(QPointF(15, 11), QPointF(23, 11));
      break;
    case Glyph::plus:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Glyph::more:
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      for (qreal y : {5.5, 12.0, 18.5}) p.drawEllipse(QPointF(12, y), 2, 2);
      break;
    case Glyph::lock:
      p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
      // The half circle ends at y = 10 while the body starts at 10.5, so the two short lines below
      // close the gap.
      p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
      p.drawLine(QPointF(8, 10), QPointF(8, 10.5));
      p.drawLine(QPointF(16, 10), QPointF(16, 10.5));
      break;
    case Glyph::error:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 7), QPointF(12, 13));
      // The round cap of the pen turns this single point into a dot 2 units wide.
      p.drawPoint(QPointF(12, 16.5));
      break;
    case Glyph::roleFilled:
    case Glyph::roleOutlined: {
      QPainterPath path;
      path.addEllipse(QPointF(12, 10), 6.5, 6.5);
      QPainterPath ribbon;
      ribbon.moveTo(8, 15);
      ribbon.lineTo(7, 22);
      ribbon.lineTo(12, 19.5);
      ribbon.lineTo(17, 22);
      ribbon.lineTo(16, 15);
      // Both variants draw the ribbon first, so that the disc covers its upper ends. The filled
      // one needs a white tick to stand out from the coloured disc. The outlined one fills its
      // disc with white to hide the ribbon lines behind it, and therefore shows a white disc on
      // any ground.
      if (glyph == Glyph::roleFilled) {
        p.setBrush(color);
        p.drawPath(ribbon);
        p.drawPath(path);
        p.setPen(QPen(Qt::white, 1.8));
        p.drawPolyline(QPolygonF({QPointF(9, 10), QPointF(11.2, 12.2), QPointF(15, 8)}));
      } else {
        p.drawPath(ribbon);
        p.setBrush(Qt::white);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(9, 10), QPointF(11.2, 12.2), QPointF(15, 8)}));
      }
      break;
    }
    case Glyph::print:
      p.drawRoundedRect(QRectF(3, 9, 18, 8), 2, 2);
      p.drawRect(QRectF(7, 4, 10, 5));
      p.drawRect(QRectF(7, 14, 10, 6));
      break;
    case Glyph::block:
      p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      break;
    case Glyph::reply:
      p.drawPolyline(QPolygonF({QPointF(10, 5), QPointF(4, 11), QPointF(10, 17)}));
      // The quarter arc runs from (20, 18) up to (12, 11), exactly where the line below ends, so
      // the two read as one bent stroke.
      p.drawArc(QRectF(4, 11, 16, 14), 0, 90 * 16);
      p.drawLine(QPointF(4, 11), QPointF(12, 11));
      break;
    case Glyph::dateRange:
    case Glyph::today:
    case Glyph::week:
    case Glyph::month:
    case Glyph::year:
      // The five calendar glyphs share this frame and differ only in the filled marks: one square
      // for today, three in a row for week, two rows of three for month and dateRange, and one
      // wide block for year.
      p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
      p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
      p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
      p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      if (glyph == Glyph::today) {
        p.drawRect(QRectF(13, 13, 4, 4));
      } else if (glyph == Glyph::week) {
        for (qreal x : {6.0, 10.0, 14.0}) p.drawRect(QRectF(x, 13, 3, 3));
      } else if (glyph == Glyph::month || glyph == Glyph::dateRange) {
        for (qreal y : {12.0, 16.0})
          for (qreal x : {6.0, 10.5, 15.0}) p.drawRect(QRectF(x, y, 2.5, 2.5));
      } else {
        p.drawRect(QRectF(6, 12, 12, 6));
      }
      break;
    case Glyph::download:
      p.drawLine(QPointF(12, 3), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(7, 10.5), QPointF(12, 15.5), QPointF(17, 10.5)}));
      p.drawLine(QPointF(5, 20), QPointF(19, 20));
      break;
    case Glyph::settings:
      p.drawEllipse(QPointF(12, 12), 3, 3);
      for (int i = 0; i < 8; ++i) {
        // Saving and restoring keeps each turn separate. Without it the translation and rotation
        // would add up from one tooth to the next, and the circle drawn after the loop would be
        // displaced too.
        p.save();
        p.translate(12, 12);
        p.rotate(i * 45);
        p.drawLine(QPointF(0, -6.5), QPointF(0, -9.5));
        p.restore();
      }
      p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
      break;
    case Glyph::person:
      p.drawEllipse(QPointF(12, 8), 4, 4);
      p.drawArc(QRectF(4.5, 14, 15, 12), 0, 180 * 16);
      break;
    case Glyph::group:
      p.drawEllipse(QPointF(8.5, 9), 3, 3);
      p.drawEllipse(QPointF(15.5, 9), 3, 3);
      p.drawArc(QRectF(2.5, 14, 12, 10), 0, 180 * 16);
      p.drawArc(QRectF(9.5, 14, 12, 10), 0, 180 * 16);
      break;
    case Glyph::question:
      // Starts at the bottom and sweeps 270 degrees over the right side and the top to the left,
      // so its start at (12, 12) meets the stem drawn next.
      p.drawArc(QRectF(8, 4, 8, 8), -90 * 16, 270 * 16);
      p.drawLine(QPointF(12, 12), QPointF(12, 15));
      p.drawPoint(QPointF(12, 19));
      break;
    case Glyph::receipt:
      p.drawPolyline(QPolygonF({QPointF(5, 21), QPointF(5, 3), QPointF(19, 3), QPointF(19, 21)}));
      p.drawPolyline(QPolygonF({QPointF(5, 21), QPointF(8.5, 19), QPointF(12, 21), QPointF(15.5, 19), QPointF(19, 21)}));
      p.drawLine(QPointF(8, 8), QPointF(16, 8));
      p.drawLine(QPointF(8, 12), QPointF(16, 12));
      break;
  }
  return pm;
}

// The key is built from every input of paintedPixmap. An input added there has to go into the key
// as well, or different pictures would share one entry.
QPixmap pixmap(Glyph glyph, const QColor& color, int size) {
  return PaintedPixmaps::get(PaintedPixmaps::key("staff", int(glyph), color, size),
                             [&] { return paintedPixmap(glyph, color, size); });
}

QIcon icon(Glyph glyph, const QColor& color, int size) { return QIcon(pixmap(glyph, color, size)); }

// The Ignored policy lets a layout give the label any width regardless of its hint, and the
// tooltip keeps the whole text readable once it is cut. Painting and measuring use `full_`, which
// is set only here, so a later setText() does not change what is drawn.
ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setToolTip(text);
}

// Measures the full text rather than the cut one, so the hint does not shrink along with the
// label. With no margins, a text 100 pixels wide asks for 102.
QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2, fontMetrics().height() + m.top() + m.bottom()};
}

// A least width of zero allows the row to squeeze the label away entirely, while the height of one
// line is kept.
QSize ElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

// The text is cut anew for the current width on each paint, so widening the label brings back more
// of it. The base class is not called, which means that alignment or word wrap set on the label
// has no effect.
void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  p.setFont(font());
  const QRect area = contentsRect();
  p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(full_, Qt::ElideRight, area.width()));
}

// Starts from the widget's present font, so the family and other traits stay as they were.
void setFont(QWidget* widget, int pixelSize, int weight) {
  QFont f = widget->font();
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  widget->setFont(f);
}

// The least width keeps the button from collapsing when setBusy() empties its text. The bar is a
// child placed by hand in resizeEvent(), not by a layout.
BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), text_(text), progress_(new QProgressBar(this)) {
  setMinimumHeight(kTouch);
  setMinimumWidth(96);
  // Equal limits put a QProgressBar into its endless running state, which needs no value updates.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  progress_->hide();
}

// The caption comes back from `text_`, which only the constructor fills, so a caption set through
// setText() is lost at the next call.
void BusyButton::setBusy(bool busy) {
  busy_ = busy;
  setText(busy ? QString() : text_);
  progress_->setVisible(busy);
  // A null event means "only place the bar": resizeEvent() then skips the base class, which needs
  // a real event.
  resizeEvent(nullptr);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
  if (event) QPushButton::resizeEvent(event);
  // At the least size of 96 x 44 the bar is 48 wide and sits at x = 24, y = 20. Below a width of
  // 72 it shrinks to keep 12 pixels free on each side.
  const int w = qMin(48, width() - 24);
  progress_->setGeometry((width() - w) / 2, (height() - 4) / 2, w, 4);
}

TitleBar::TitleBar(const QString& title, QWidget* parent) : QFrame(parent) {
  // The selectors in the style sheet below use this name to confine the colours to this bar, so
  // both must change together.
  setObjectName(QStringLiteral("StaffTitleBar"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#StaffTitleBar { background: %1; }"
                               "#StaffTitleBar QLabel { color: white; }"
                               "#StaffTitleBar QToolButton { color: white; background: transparent; border: none;"
                               " font-size: 15px; font-weight: 600; padding: 0 12px; border-radius: 6px; }"
                               "#StaffTitleBar QToolButton:pressed { background: rgba(255,255,255,0.18); }")
                    .arg(Component::appColor.name()));
  setFixedHeight(60);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(4);
  back_ = new QToolButton(this);
  back_->setObjectName(QStringLiteral("back"));
  back_->setIcon(icon(Glyph::back, Qt::white));
  back_->setIconSize(QSize(24, 24));
  back_->setToolTip(QStringLiteral("Back"));
  back_->setMinimumSize(kTouch, kTouch);
  // Stays hidden until showEvent() has checked whether there is a page to go back to.
  back_->hide();
  // The navigator is looked up at the click instead of being stored, and without one the click
  // does nothing.
  connect(back_, &QToolButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) nav->pop();
  });
  row->addWidget(back_);
  auto* label = new QLabel(title, this);
  label->setObjectName(QStringLiteral("title"));
  StaffUi::setFont(label, 20, QFont::DemiBold);
  row->addSpacing(8);
  // The stretch gives the title all spare width and so pushes the actions to the right end.
  row->addWidget(label, 1);
  actions_ = new QHBoxLayout;
  actions_->setSpacing(4);
  row->addLayout(actions_);
}

// Buttons line up in the order of the calls. Without a text the button shows its icon only, and
// without a tooltip the text serves as one. The bar owns the button; the caller connects its
// signal.
QToolButton* TitleBar::addAction(Glyph glyph, const QString& text, const QString& tooltip) {
  auto* button = new QToolButton(this);
  button->setIcon(icon(glyph, Qt::white));
  button->setIconSize(QSize(22, 22));
  button->setText(text);
  button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  button->setToolTip(tooltip.isEmpty() ? text : tooltip);
  button->setMinimumSize(kTouch, kTouch);
  button->setCursor(Qt::PointingHandCursor);
  actions_->addWidget(button);
  return button;
}

// Decided again on each show, since the page stack may have changed in between. The arrow needs a
// navigator that can pop and whose current screen contains this bar, so a bar outside that screen
// shows none.
void TitleBar::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  const Navigator* nav = Navigator::of(this);
  back_->setVisible(nav && nav->canPop() && nav->currentScreen() && nav->currentScreen()->isAncestorOf(this));
}

FieldError::FieldError(QWidget* parent) : QLabel(parent) {
  setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Component::red.name()));
  setWordWrap(true);
  hide();
}

// Hiding an empty message also frees its place in the layout, so the fields move together again.
void FieldError::setMessage(const QString& message) {
  setText(message);
  setVisible(!message.isEmpty());
}

QString sheet() {
  // The zero heights remove the arrow buttons at both ends of the scroll bar.
  return QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
      "QScrollBar::handle:vertical { background: #C4C7C0; border-radius: 3px; min-height: 40px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
      "QComboBox { padding: 6px 4px 6px 8px; }"
      "QComboBox::drop-down { border: none; width: 24px; }"
      "QComboBox::down-arrow { image: url(:/assets/images/staff/chevron_down.svg); width: 16px; height: 16px; }");
}

QWidget* loadingPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  auto* progress = new QProgressBar(page);
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedWidth(160);
  column->addWidget(progress, 0, Qt::AlignCenter);
  return page;
}

// The heading copies the window title at this moment, so setWindowTitle() must come before this
// call. The dialog must not have a layout yet, as this installs one.
QVBoxLayout* dialogColumn(QDialog* dialog) {
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(24, 20, 24, 16);
  outer->setSpacing(12);
  auto* title = new QLabel(dialog->windowTitle(), dialog);
  title->setObjectName(QStringLiteral("title"));
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
  outer->addWidget(title);
  return outer;
}

// `column` must not be null, because the new layout is handed back through it. The layout belongs
// to the form widget.
QScrollArea* formScroll(QWidget* parent, int width, QVBoxLayout** column) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* form = new QWidget(scroll);
  form->setFixedWidth(width);
  *column = new QVBoxLayout(form);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(4);
  return scroll;
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: #44483F; font-size: 13px; font-weight: 600;"));
  label->setWordWrap(true);
  return label;
}

QLabel* tag(const QString& text, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // QColor::name() leaves out the alpha, so the ground is spelled out as rgba. Pure red gives the
  // text #ff0000 on rgba(255,0,0) at about 0.12.
  QColor pale = color;
  pale.setAlphaF(0.12);
  label->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,%5); border-radius: 8px;"
                                      " padding: 2px 8px; font-size: 11px; font-weight: 700;")
                           .arg(color.name())
                           .arg(pale.red())
                           .arg(pale.green())
                           .arg(pale.blue())
                           .arg(pale.alphaF()));
  // A fixed size keeps a layout from stretching the coloured ground beyond the text.
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return label;
}

// The strings and the colour are taken by value, because a coroutine that suspends must own its
// arguments; references could dangle by the time it resumes.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString confirmText, QColor color,
                          QString cancelText) {
  // The pointer turns null if the parent is destroyed, and the dialog with it, while the coroutine
  // waits.
  QPointer<QDialog> dialog = new QDialog(parent);
  // Not deleted on close: showDialog resumes through a queued call that the deletion would drop.
  dialog->setObjectName(QStringLiteral("ConfirmDialog"));
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(360);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  auto* heading = new QLabel(title, dialog);
  heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  column->addWidget(heading);
  auto* body = new QLabel(text, dialog);
  body->setObjectName(QStringLiteral("text"));
  body->setWordWrap(true);
  column->addWidget(body);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(cancelText, dialog);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("flat", true);
  cancel->setMinimumHeight(kTouch);
  auto* yes = new QPushButton(confirmText, dialog);
  yes->setObjectName(QStringLiteral("confirm"));
  yes->setMinimumHeight(kTouch);
  yes->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(color.name()));
  row->addWidget(cancel);
  row->addWidget(yes);
  column->addLayout(row);
  // Both buttons end the dialog through its result code. Escape rejects as well, so leaving
  // without an answer counts as false.
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  // Deletion is left to the event loop and skipped if the dialog has already gone with its parent.
  if (dialog) dialog->deleteLater();
  co_return result == QDialog::Accepted;
}

namespace {
// Tracks a drag that starts at the top of the list; far enough down runs the reload once.
class PullWatcher : public QObject {
 public:
  // Being a child of the area, the watcher is deleted with it, so `area_` stays valid while events
  // arrive.
  PullWatcher(QScrollArea* area, std::function<void()> reload) : QObject(area), area_(area), reload_(std::move(reload)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // Only a press made while the list is at its very top arms the watcher; -1 stands for no
        // tracked drag.
        startY_ = area_->verticalScrollBar()->value() == 0 ? static_cast<QMouseEvent*>(event)->position().y() : -1;
        break;
      case QEvent::MouseMove:
        // A press at y = 20 triggers once the pointer is beyond 116. Disarming before the call
        // keeps further moves of the same drag, or events handled during the reload, from running
        // it again.
        if (startY_ >= 0 && static_cast<QMouseEvent*>(event)->position().y() - startY_ > 96) {
          startY_ = -1;
          reload_();
        }
        break;
      case QEvent::MouseButtonRelease:
        startY_ = -1;
        break;
      default:
        break;
    }
    // Nothing is swallowed, so the viewport handles its mouse events as usual.
    return false;
  }

 private:
  QScrollArea* area_;
  std::function<void()> reload_;
  qreal startY_ = -1;
};
}  // namespace

// The filter sits on the viewport, which receives the mouse events of a scroll area. `reload` is
// kept until the area dies, so whatever it captures must live that long. A second call adds a
// second watcher, and both would run.
void onPullDown(QScrollArea* area, std::function<void()> reload) {
  area->viewport()->installEventFilter(new PullWatcher(area, std::move(reload)));
}

}  // namespace StaffUi
