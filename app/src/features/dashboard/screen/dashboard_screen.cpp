/*
 * Builds the till's home screen: a grid of app tiles in pages, with the order panel, the today
 * strip and three cards around it. DashboardScreen::rebuild creates everything for one window
 * width, and a resize to another width deletes it and starts over. The list from allApps is
 * filtered by permission and handed to QuickAccess, which turns it into tiles and places them by a
 * fractional page offset that both the drag and the slide animation move. Once a page comes to
 * rest, settle stores it, moves the dots and emits pageSettled; the screen keeps that index so
 * that the next rebuild opens on the same page.
 */
#include "features/dashboard/screen/dashboard_screen.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/not_built_page.h"
#include "features/find_printer/screen/find_printer.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/dashboard/screen/dashboard_top_bar.h"
#include "features/home/screen/qm_homepage.h"
#include "features/kiosk_devices/screen/kiosk_devices_screen.h"
#include "features/kiosk_orders/screen/new_order_notifications_panel.h"
#include "features/report/screen/report_screen.h"
#include "features/schedule/screen/schedule_screen.h"
#include "features/schedule/screen/today_strip.h"
#include "features/staff/screen/staff_screen.h"
#include "features/staff/service/staff_permissions.h"
#include "features/time_clock/screen/time_clock_screen.h"
#include "features/time_clock/screen/timesheet_report_screen.h"
#include "features/tips/screen/tips_report_screen.h"
#include "style/app_theme.h"

namespace {
const QColor kTileInk(0x21, 0x21, 0x21);
const QColor kSoftGrey(0x9E, 0x9E, 0x9E);
const QColor kBackground(0xF4, 0xF5, 0xF7);


// Three box-blur passes come close to a normal blur of `sigma`.
void blur(QImage& image, double sigma) {
  // The window is 2r + 1 pixels wide: sigma 4 gives lround(3.8) = 4, so each pixel is averaged
  // over up to 9. The lower limit of 1 keeps a tiny sigma from turning the blur into a plain copy.
  const int r = qMax(1, int(std::lround(sigma * 0.95)));
  const int w = image.width(), h = image.height();
  std::vector<int> sums(4);
  for (int pass = 0; pass < 3; ++pass) {
    for (int dir = 0; dir < 2; ++dir) {
      // Each pass blurs along the rows and then along the columns, which equals a square box at
      // far less cost than averaging the whole square.
      const int lines = dir == 0 ? h : w, len = dir == 0 ? w : h;
      std::vector<QRgb> line(len);
      for (int l = 0; l < lines; ++l) {
        // Reading the scan lines as QRgb needs a 32-bit image format, which the shadow image has.
        auto at = [&](int i) -> QRgb& {
          return reinterpret_cast<QRgb*>(image.scanLine(dir == 0 ? l : i))[dir == 0 ? i : l];
        };
        // The averages read from this copy, because `at(i)` overwrites the line while later pixels
        // still need the old values.
        for (int i = 0; i < len; ++i) line[i] = at(i);
        for (int i = 0; i < len; ++i) {
          int a = 0, rr = 0, g = 0, b = 0, n = 0;
          // The window is cut off at both ends and `n` counts the pixels really summed, so the
          // first pixel with r = 4 is divided by 5 and not 9. It holds at least the pixel itself,
          // so `n` is not zero.
          for (int k = qMax(0, i - r); k <= qMin(len - 1, i + r); ++k, ++n) {
            a += qAlpha(line[k]);
            rr += qRed(line[k]);
            g += qGreen(line[k]);
            b += qBlue(line[k]);
          }
          // The pixels are premultiplied and all four channels share the same divisor and
          // rounding, so no colour ends up above its alpha and the result is still a valid
          // premultiplied pixel.
          at(i) = qRgba(rr / n, g / n, b / n, a / n);
        }
      }
    }
  }
}
}  // namespace

// --- gem ---

QPainterPath DashboardGemPainter::gem(const QSizeF& size) {
  const qreal w = size.width(), h = size.height();
  QPainterPath path;
  path.moveTo(0.21 * w, 0);
  path.lineTo(0.79 * w, 0);
  path.lineTo(w, 0.33 * h);
  path.lineTo(0.5 * w, h);
  path.lineTo(0, 0.33 * h);
  // Filling would close the shape by itself, but the stroke in `paint` would lack the last edge
  // without this.
  path.closeSubpath();
  return path;
}

// Lays three things over each other: the blurred shadow, the filled outline and a thick stroke of
// the same colour that rounds the corners.
void DashboardGemPainter::paint(QPainter& canvas, const QSizeF& size) const {
  const QPainterPath outline = gem(size);
  // The shadow: the outline 3 lower, at 28 % of the colour, blurred.
  const int margin = 12;
  // Sigma 4 gives a blur radius of 4, and three passes spread the shape by 12 pixels, just the
  // margin on each side. The 3 extra rows make room for the downward shift: a 70 x 52 gem needs a
  // 94 x 79 image.
  QImage shadow(QSize(int(size.width()) + 2 * margin, int(size.height()) + 2 * margin + 3),
                QImage::Format_ARGB32_Premultiplied);
  shadow.fill(Qt::transparent);
  {
    // The inner block ends this painter before `blur` writes to the image's pixels directly.
    QPainter sp(&shadow);
    sp.setRenderHint(QPainter::Antialiasing);
    QColor c = color_;
    c.setAlphaF(0.28);
    sp.translate(margin, margin + 3);
    sp.fillPath(outline, c);
  }
  blur(shadow, 4);
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  // Takes back the margin but not the 3 pixels, so the shadow lies that much below the gem.
  canvas.drawImage(QPointF(-margin, -margin), shadow);
  canvas.fillPath(outline, color_);
  canvas.setBrush(Qt::NoBrush);
  // Half of the stroke falls outside the outline: at a height of 52 the pen is 5.2 wide and the
  // gem grows by 2.6 on each side, beyond the size passed in.
  canvas.setPen(QPen(color_, 0.1 * size.height(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  canvas.drawPath(outline);
  canvas.restore();
}

// --- tile ---

DashboardTile::DashboardTile(DashboardApp app, double scale, QWidget* parent)
    : QAbstractButton(parent), app_(std::move(app)), scale_(scale) {
  setObjectName(QStringLiteral("dashboardTile"));
  setAccessibleName(app_.label);
  setText(app_.label);
  setFocusPolicy(Qt::NoFocus);
  // A tile without an action stays an enabled button but gets neither the hand cursor nor a click
  // handler; paintEvent shows it dimmed.
  if (app_.onTap) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (app_.onTap) app_.onTap();
    });
  }
}

// Stacks the gem, a gap, the label and, where there is no action, the "Coming soon" line, then
// centres the stack vertically in the card.
void DashboardTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before the first drawing call so that it covers the card, gem, icon and text alike.
  if (!app_.onTap) p.setOpacity(0.5);
  // The inset keeps the 1 pixel border, which is centred on the edge, from being cut off by the
  // widget's bounds.
  const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radius = 16 * scale_;
  p.setPen(QPen(QColor(0xE6, 0xE6, 0xE6), 1));
  p.setBrush(isDown() && app_.onTap ? QColor(0xEE, 0xF2, 0xEE) : QColor(Qt::white));
  p.drawRoundedRect(card, radius, radius);

  const QSizeF gemSize(70 * scale_, 52 * scale_);
  const QFont labelFont = DashboardText::font(15, scale_, QFont::DemiBold);
  const QFont soonFont = DashboardText::font(10, scale_);
  const qreal labelH = QFontMetricsF(labelFont).height();
  // Zero for a tile with an action, so its gem and label are centred without a blank line below
  // them.
  const qreal soonH = app_.onTap ? 0 : QFontMetricsF(soonFont).height();
  const qreal total = gemSize.height() + 10 * scale_ + labelH + soonH;
  const qreal top = card.top() + (card.height() - total) / 2;
  const QPointF gemAt(card.center().x() - gemSize.width() / 2, top);
  p.save();
  p.translate(gemAt);
  // The gem painter draws from the origin, hence the shift to `gemAt` inside save and restore.
  DashboardGemPainter(QColor::fromRgba(app_.color)).paint(p, gemSize);
  p.restore();
  // The icon sits a little above the gem's centre: 45 % of the way up to its top.
  const qreal icon = 24 * scale_;
  // At scale 1 half the gem is 26 high, so the icon's centre lies 26 * 0.55 = 14.3 below the gem's
  // top, 11.7 above its middle.
  const QPointF centre(gemAt.x() + gemSize.width() / 2, gemAt.y() + gemSize.height() / 2 * (1 - 0.45));
  DashboardIcons::paint(p, app_.icon, QRectF(centre.x() - icon / 2, centre.y() - icon / 2, icon, icon), Qt::white);

  const QRectF labelBox(card.left() + 6 * scale_, top + gemSize.height() + 10 * scale_, card.width() - 12 * scale_,
                        labelH);
  p.setFont(labelFont);
  p.setPen(kTileInk);
  p.drawText(labelBox, Qt::AlignCenter,
             QFontMetrics(labelFont).elidedText(app_.label, Qt::ElideRight, int(labelBox.width())));
  if (!app_.onTap) {
    p.setFont(soonFont);
    p.setPen(kSoftGrey);
    p.drawText(QRectF(labelBox.left(), labelBox.bottom(), labelBox.width(), soonH), Qt::AlignCenter,
               QStringLiteral("Coming soon"));
  }
}

// --- page dots ---

namespace {
// The row of dots under the grid. `position_` is a fractional page: each dot takes its width and
// colour from its distance to it, so animating this one number shrinks one dot while the next
// grows. A click goes to the owner, which slides the grid and calls setPage when it has settled.
class PageDots : public QWidget {
 public:
  PageDots(QuickAccess* owner, double scale) : QWidget(owner), owner_(owner), scale_(scale) {
    setObjectName(QStringLiteral("pageDots"));
    move_ = new QVariantAnimation(this);
    move_->setDuration(200);
    connect(move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      position_ = v.toDouble();
      update();
    });
  }
  void setCount(int count) {
    count_ = count;
    update();
  }
  // Stops a running move first and starts the new one from the present `position_`, so a change of
  // page in mid-move continues without a jump.
  void setPage(int page, bool animate) {
    move_->stop();
    if (!animate) {
      position_ = page;
      update();
      return;
    }
    move_->setStartValue(position_);
    move_->setEndValue(double(page));
    move_->start();
  }
  int barHeight() const { return dashboardPx(8, scale_) + 2 * pad(); }
  QRectF dotRect(int i) const {
    // The row is centred by its total width. Three dots at scale 1 and position 0 are 22 + 8 + 8
    // wide plus two gaps of 8, 54 in all; at position 0.5 they are 15 + 15 + 8, again 54, so the
    // row doesn't shift while it moves.
    double total = 0;
    for (int k = 0; k < count_; ++k) total += dotWidth(k) + (k ? gap() : 0);
    double x = (width() - total) / 2;
    for (int k = 0; k < i; ++k) x += dotWidth(k) + gap();
    return QRectF(x, pad(), dotWidth(i), 8 * scale_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count_; ++i) {
      // 1 for the dot at the position, falling to 0 one page away: at position 0.25 dot 0 gets
      // 0.75 and dot 1 gets 0.25.
      const double near = qMax(0.0, 1.0 - std::abs(position_ - i));
      const QColor on = AppTheme::primary, off(0xC8, 0xC8, 0xC8);
      p.setBrush(QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * near,
                                  off.greenF() + (on.greenF() - off.greenF()) * near,
                                  off.blueF() + (on.blueF() - off.blueF()) * near));
      const QRectF r = dotRect(i);
      p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    for (int i = 0; i < count_; ++i) {
      // Each dot's target grows by half a gap to either side and by the padding above and below,
      // so neighbouring targets meet and the small dots are easier to hit.
      if (dotRect(i).adjusted(-gap() / 2, -pad(), gap() / 2, pad()).contains(event->position())) {
        owner_->animateToPage(i);
        return;
      }
    }
  }

 private:
  double gap() const { return 8 * scale_; }
  int pad() const { return dashboardPx(6, scale_); }
  double dotWidth(int i) const {
    const double near = qMax(0.0, 1.0 - std::abs(position_ - i));
    return (8 + 14 * near) * scale_;
  }
  QuickAccess* owner_;
  double scale_;
  int count_ = 0;
  double position_ = 0;
  QVariantAnimation* move_;
};
}  // namespace

// --- quick access ---

QuickAccess::QuickAccess(std::vector<DashboardApp> apps, double scale, int screenWidth, int page, QWidget* parent)
    : QWidget(parent), apps_(std::move(apps)), scale_(scale), page_(qMax(0, page)), offset_(0) {
  setObjectName(QStringLiteral("quickAccess"));
  // The width is whatever the layout gives, regardless of the content; the height is set by hand
  // with setFixedHeight, since it follows from the width.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Narrow windows show 9 tiles a page in place of 5 x 2 = 10, so nineteen apps take three pages
  // and not two.
  if (screenWidth < 600) {
    columns_ = 3;
    rows_ = 3;
  }
  heading_ = new QLabel(QStringLiteral("Quick Access"), this);
  heading_->setObjectName(QStringLiteral("sectionHeading"));
  heading_->setFont(DashboardText::font(22, scale, QFont::Bold));
  underline_ = new QWidget(this);
  underline_->setAttribute(Qt::WA_StyledBackground);
  underline_->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                .arg(AppTheme::primary.name())
                                .arg(dashboardPx(2, scale)));
  viewport_ = new QWidget(this);
  viewport_->setObjectName(QStringLiteral("quickAccessGrid"));
  // The filter on the grid itself catches drags that begin in the gaps between tiles; rebuildTiles
  // puts the same filter on each tile.
  viewport_->installEventFilter(this);
  dots_ = new PageDots(this, scale);
  slide_ = new QVariantAnimation(this);
  slide_->setDuration(250);
  slide_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    offset_ = v.toDouble();
    place();
  });
  // `finished` comes when the slide reaches its end, not when `stop` cuts it short, so an
  // interrupted slide doesn't settle on its old target.
  connect(slide_, &QVariantAnimation::finished, this, [this] { settle(slideTarget_); });
  // Must come last: it uses the slide, the grid and the dots created above.
  rebuildTiles();
}

void QuickAccess::setApps(std::vector<DashboardApp> apps) {
  apps_ = std::move(apps);
  rebuildTiles();
}

// Rounds up: 19 tiles at 10 a page give (19 + 9) / 10 = 2. No tiles give 0 pages, which is why
// callers limit the last index with qMax.
int QuickAccess::pageCount() const { return (int(apps_.size()) + perPage() - 1) / perPage(); }

// `page_` itself stays as it is, so when a shorter list is followed by a longer one, the earlier
// page shows again unless another has been settled on in between.
int QuickAccess::shownPage() const { return qBound(0, page_, qMax(0, pageCount() - 1)); }

QList<DashboardTile*> QuickAccess::tilesOnPage(int page) const {
  return tiles_.mid(page * perPage(), perPage());
}

// Replaces all tiles and shows the limited page at once. It doesn't go through `settle`, so
// `page_` is kept and no pageSettled is emitted.
void QuickAccess::rebuildTiles() {
  // The slide and any drag end first, as both would go on moving the grid from an offset that
  // belongs to the old tiles.
  slide_->stop();
  dragging_ = pressed_ = false;
  qDeleteAll(tiles_);
  tiles_.clear();
  for (const DashboardApp& app : apps_) {
    auto* tile = new DashboardTile(app, scale_, viewport_);
    tile->installEventFilter(this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    tile->show();
    tiles_ << tile;
  }
  offset_ = shownPage();
  auto* dots = static_cast<PageDots*>(dots_);
  dots->setCount(pageCount());
  dots->setPage(shownPage(), false);
  dots->setVisible(pageCount() > 1);
  place();
}

// The edge of a square tile: what is left of the width after the gaps, divided by the columns and
// rounded down. A width of 1000 at scale 1 with 5 columns gives (1000 - 64) / 5 = 187; the lower
// limit keeps very small widths from giving zero or a negative size.
int QuickAccess::side(int width) const {
  const double t = 16 * scale_;
  return qMax(1, int((width - (columns_ - 1) * t) / columns_));
}

// With tiles of 187 in two rows and a gap of 16 this is 390.
int QuickAccess::gridHeight(int width) const { return side(width) * rows_ + int(16 * scale_ * (rows_ - 1)); }

void QuickAccess::expectWidth(int width) { setFixedHeight(contentHeight(width)); }

// Depends on the width, the scale and whether there is more than one page, not on the current
// height. That lets expectWidth ask for a width the widget doesn't have yet.
int QuickAccess::contentHeight(int width) const {
  const int head = heading_->sizeHint().height() + dashboardPx(4, scale_) + dashboardPx(4, scale_) + dashboardPx(16, scale_);
  const int dots = pageCount() > 1 ? dashboardPx(14, scale_) + static_cast<PageDots*>(dots_)->barHeight() : 0;
  return head + gridHeight(width) + dots;
}

void QuickAccess::resizeEvent(QResizeEvent*) {
  place();
  // Setting the height causes another resize, but the needed height follows from the width alone,
  // so the second round finds it already right and stops.
  if (height() != contentHeight(width())) setFixedHeight(contentHeight(width()));
}

// Puts every part where the present width and `offset_` want it. It runs on each step of a slide
// or drag as well as on a resize.
void QuickAccess::place() {
  const int headH = heading_->sizeHint().height();
  heading_->setGeometry(0, 0, width(), headH);
  underline_->setGeometry(0, headH + dashboardPx(4, scale_), dashboardPx(44, scale_), dashboardPx(4, scale_));
  const int gridTop = headH + dashboardPx(8, scale_) + dashboardPx(16, scale_);
  viewport_->setGeometry(0, gridTop, width(), gridHeight(width()));
  const int s = side(width());
  const double t = 16 * scale_;
  // One page plus one gap, so that at a whole offset the neighbouring pages lie fully outside the
  // grid, which clips them.
  const double pageStride = width() + t;
  for (int i = 0; i < tiles_.size(); ++i) {
    const int pg = i / perPage(), k = i % perPage();
    const int r = k / columns_, c = k % columns_;
    // With a width of 1000, scale 1 and offset 0.5, the first tile of page 1 is at 0.5 * 1016 =
    // 508, halfway into view.
    const double x = (pg - offset_) * pageStride + c * (s + t);
    tiles_[i]->setGeometry(int(std::lround(x)), int(std::lround(r * (s + t))), s, s);
  }
  dots_->setGeometry(0, gridTop + gridHeight(width()) + dashboardPx(14, scale_), width(), static_cast<PageDots*>(dots_)->barHeight());
  // Needed here too, since a new set of tiles can add or drop the dots without any resize.
  if (height() != contentHeight(width())) setFixedHeight(contentHeight(width()));
}

void QuickAccess::animateToPage(int page) {
  page = qBound(0, page, qMax(0, pageCount() - 1));
  slide_->stop();
  // Already there, so there is nothing to slide; settling directly still stores the page and emits
  // the signal.
  if (std::abs(offset_ - page) < 1e-6) {
    settle(page);
    return;
  }
  slide_->setStartValue(offset_);
  slide_->setEndValue(double(page));
  // Set before the start, because the `finished` handler settles on this value.
  slideTarget_ = page;
  slide_->start();
}

void QuickAccess::jumpToPage(int page) {
  slide_->stop();
  settle(qBound(0, page, qMax(0, pageCount() - 1)));
}

// The common end of a slide, a jump and a drag. Callers pass a page already limited to the valid
// range, and pageSettled is emitted even when the page is the same as before.
void QuickAccess::settle(int page) {
  offset_ = page;
  place();
  // Compared before `page_` is overwritten; the dots animate on a real change and otherwise snap
  // into place.
  const bool changed = page != page_;
  page_ = page;
  static_cast<PageDots*>(dots_)->setPage(page, changed);
  Q_EMIT pageSettled(page);
}

// Sees the mouse events of the grid and the tiles before they do. A press passes through so that a
// tap still works as a click; once the pointer has moved far enough the moves and the release are
// kept here and the tile gets no click.
bool QuickAccess::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      // A press during a slide stops it, and the drag goes on from the offset on screen.
      slide_->stop();
      pressed_ = true;
      dragging_ = false;
      // Global coordinates, because the tile under the pointer moves with the drag and its local
      // ones would shift along.
      pressAt_ = e->globalPosition();
      pressOffset_ = offset_;
      break;
    }
    case QEvent::MouseMove: {
      if (!pressed_) break;
      auto* e = static_cast<QMouseEvent*>(event);
      const double dx = e->globalPosition().x() - pressAt_.x();
      // Up to 10 pixels sideways still count as a tap, and a single page can't be dragged.
      if (!dragging_ && std::abs(dx) > 10 && pageCount() > 1) {
        dragging_ = true;
        // Clears the pressed look; the tile doesn't see the following moves, so it isn't pressed
        // again.
        if (auto* tile = qobject_cast<DashboardTile*>(watched)) tile->setDown(false);
      }
      if (!dragging_) break;
      const double stride = width() + 16 * scale_;
      // Dragging left raises the offset: 254 pixels on a stride of 1016 add 0.25. The limits let
      // the grid be pulled a fifth of a page past either end, -0.2 to 1.2 with two pages.
      offset_ = qBound(-0.2, pressOffset_ - dx / stride, pageCount() - 0.8);
      place();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!pressed_) break;
      pressed_ = false;
      if (!dragging_) break;
      dragging_ = false;
      auto* e = static_cast<QMouseEvent*>(event);
      const double dx = e->globalPosition().x() - pressAt_.x();
      // Takes the nearest page unless the drag was longer than 15 % of the width. On a grid 1000
      // wide, 200 pixels to the left round back to page 0, but the next line makes it page 1. It
      // counts from the page at the press, and animateToPage limits a target past either end.
      int target = int(std::lround(offset_));
      // A short fling is enough to turn the page.
      if (std::abs(dx) > width() * 0.15) target = int(std::lround(pressOffset_)) + (dx < 0 ? 1 : -1);
      animateToPage(target);
      return true;  // a drag is not a tap
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// --- dashboard ---

double DashboardScreen::scaleFor(int width) { return qBound(0.85, width / 1280.0, 1.5); }

DashboardScreen::DashboardScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DashboardScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#DashboardScreen { background: %1; }").arg(kBackground.name()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Without an app scope `users_` stays null and the tiles are not filtered again on a session
  // change.
  if (AppScope* scope = AppScope::instance()) users_ = scope->read<UserBloc>();
  // Who works the till decides the tiles and the today strip: every reload of the session
  // filters them again.
  if (users_)
    connect(users_, &StateHolder::stateChanged, this, [this] {
      if (quickAccess_) quickAccess_->setApps(apps());
      rebuildStrip();
    });
  // Builds at the width the widget has now; resizeEvent builds again once the real width is known.
  rebuild();
  // The strip lists one day's shifts; past midnight it is built again for the new day.
  auto* dayWatch = new ClockTimer(this);
  // Compares the strip's day with the local date at each tick, so the change shows within about
  // one interval of 20 seconds after midnight.
  connect(dayWatch, &ClockTimer::timeout, this, [this] {
    auto* strip = qobject_cast<TodayStrip*>(strip_);
    if (strip && strip->day() != Clock::instance().now().toLocalTime().date()) rebuildStrip();
  });
  dayWatch->start(kDayCheckMs);
}

// The actions are copied into tiles and may be called apart from this object, so each holds a
// QPointer and does nothing once the screen is gone.
std::vector<DashboardApp> DashboardScreen::allApps() {
  using I = DashboardIcons::Icon;
  const auto named = [this](const char* route) {
    QPointer<DashboardScreen> self(this);
    const QString name = QString::fromLatin1(route);
    return [self, name] {
      if (self) self->openNamed(name);
    };
  };
  [[maybe_unused]] const auto notBuilt = [this](const char* title) {
    QPointer<DashboardScreen> self(this);
    const QString name = QString::fromLatin1(title);
    return [self, name] {
      if (self) self->openNotBuilt(name);
    };
  };
  QPointer<DashboardScreen> self(this);
  const auto staff = [self] {
    if (self) self->openScreen(QStringLiteral("staff"), [] { return new StaffScreen; });
  };
  const auto timeClock = [self] {
    if (self) self->openScreen(QStringLiteral("time_clock"), [] { return new TimeClockScreen; });
  };
  const auto timesheets = [self] {
    if (self) self->openScreen(QStringLiteral("timesheets"), [] { return new TimesheetReportScreen; });
  };
  const auto sale = [self] {
    if (self) self->openScreen(QStringLiteral("/home"), [] { return new QmHomepage; });
  };
  // the printer setup opens as a dialog over the dashboard
  const auto printers = [self] {
    if (self) FindPrinter::openOver(self);
  };
  const auto report = [self] {
    if (self) self->openScreen(QStringLiteral("report"), [] { return new ReportScreen; });
  };
  const auto tips = [self] {
    if (self) self->openScreen(QStringLiteral("tips"), [] { return new TipsReportScreen; });
  };
  const auto schedule = [self] {
    if (self) self->openSchedule();
  };
  const auto kiosks = [self] {
    if (self) self->openScreen(QStringLiteral("kiosks"), [] { return new KioskDevicesScreen; });
  };
  const auto m = [](const char* module) { return std::optional<QString>(QString::fromLatin1(module)); };
  // Each row gives the label, icon, ARGB colour, action and module. A `nullptr` action becomes an
  // empty function, which the tile shows as "Coming soon"; `std::nullopt` skips the permission
  // check. Orders and Refund share a route, as Settlement and Reports share a screen, but each has
  // its own permission.
  return {
      {QStringLiteral("Sale"), I::pointOfSale, 0xFF00905B, sale, m("sales")},
      {QStringLiteral("Orders"), I::assignment, 0xFF1E88E5, named("/orders_history"), m("orders")},
      {QStringLiteral("Refund"), I::currencyExchange, 0xFFFF0000, named("/orders_history"), m("refund")},
      {QStringLiteral("Tables"), I::tableRestaurant, 0xFF7B1FA2, named("/floor_plan"), m("sales")},
      {QStringLiteral("Open Checks"), I::receiptLong, 0xFF546E7A, named("/open_checks"), m("sales")},
      {QStringLiteral("Settlement"), I::accountBalance, 0xFF02463F, report, m("settlement")},
      {QStringLiteral("Products"), I::inventory, 0xFFF57C00, named("/product_list"), m("menu")},
      {QStringLiteral("Customers"), I::groups, 0xFF7B1FA2, nullptr, m("customers")},
      {QStringLiteral("Staffs"), I::engineering, 0xFF1565C0, staff, m("employees")},
      {QStringLiteral("Printers"), I::print, 0xFF2E7D32, printers, m("printers")},
      {QStringLiteral("Kiosks"), I::smartphone, 0xFFF57C00, kiosks, m("settings")},
      {QStringLiteral("Reports"), I::pieChart, 0xFF29F925, report, m("reports")},
      {QStringLiteral("Tips"), I::volunteerActivism, 0xFF00897B, tips, m("reports")},
      {QStringLiteral("Time Clock"), I::punchClock, 0xFF5E35B1, timeClock, std::nullopt},
      {QStringLiteral("Timesheets"), I::schedule, 0xFF3949AB, timesheets, m("employees")},
      {QStringLiteral("Schedule"), I::calendarMonth, 0xFF00838F, schedule, m("schedule")},
      {QStringLiteral("Settings"), I::settings, 0xFF546E7A, named("/setup"), m("settings")},
      {QStringLiteral("Help"), I::help, 0xFF1E88E5, nullptr, m("help")},
      {QStringLiteral("Apps"), I::apps, 0xFF616161, nullptr, std::nullopt},
  };
}

// Keeps the order of allApps. Moving the entries out is fine because the list is a temporary that
// ends with the loop.
std::vector<DashboardApp> DashboardScreen::apps() {
  std::vector<DashboardApp> shown;
  for (DashboardApp& app : allApps())
    if (!app.permission || StaffPermissions::can(*app.permission, QStringLiteral("view"))) shown.push_back(std::move(app));
  return shown;
}

// The jump emits pageSettled, which writes the limited index back to `page_`: page 9 with two
// pages of tiles ends up as 1.
void DashboardScreen::setPage(int page) {
  page_ = page;
  if (quickAccess_) quickAccess_->jumpToPage(page);
}

void DashboardScreen::openNamed(const QString& route) {
  if (Navigator* nav = Navigator::of(this)) nav->pushNamed(route);
}

// The screen is not created here; the builder goes to the route. Without a navigator above this
// widget nothing opens.
void DashboardScreen::openScreen(const QString& name, std::function<QWidget*()> build) {
  if (Navigator* nav = Navigator::of(this)) nav->push(PageRoute{RouteSettings{name, {}}, std::move(build), true});
}

void DashboardScreen::openSchedule() {
  openScreen(QStringLiteral("schedule"), [] { return new ScheduleScreen; });
}

TodayStrip* DashboardScreen::makeStrip(QWidget* parent) {
  QPointer<DashboardScreen> self(this);
  auto* strip = new TodayStrip(scale_, [self] {
    if (self) self->openSchedule();
  }, parent);
  // The gap below the strip is part of the strip, so `rebuild` adds no spacing between it and the
  // cards.
  strip->setContentsMargins(0, 0, 0, dashboardPx(20, scale_));
  return strip;
}

void DashboardScreen::rebuildStrip() {
  if (!strip_ || !column_) return;
  TodayStrip* fresh = makeStrip(strip_->parentWidget());
  // replaceWidget hands back the layout item of the old widget, which the caller must delete; the
  // widget itself is left alive.
  delete column_->replaceWidget(strip_, fresh);
  // Hidden at once, since deleteLater waits for the event loop and the old strip would otherwise
  // still be seen over the new one.
  strip_->hide();
  strip_->deleteLater();
  strip_ = fresh;
}

void DashboardScreen::openNotBuilt(const QString& title) {
  openScreen(title, [title] { return new NotBuiltPage(title); });
}

void DashboardScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A change of height alone keeps the widgets, and with them any slide or drag in progress.
  if (width() != builtWidth_) rebuild();
}

// Fixes the scale and the wide or narrow arrangement first, then creates every part with them, as
// the parts take their scale when constructed.
void DashboardScreen::rebuild() {
  builtWidth_ = width();
  scale_ = scaleFor(width());
  wide_ = width() >= kWideWidth;
  const double s = scale_;
  const int g = dashboardPx(20, s);

  delete topBar_;
  // The content goes with its scroll area, and so do the quick access, order panel, strip, column
  // layout and cards. Their pointers are stale from here until they are assigned again below, so
  // nothing in between may use them.
  delete scroll_;
  cards_.clear();
  topBar_ = new DashboardTopBar(s, this);
  layout()->addWidget(topBar_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("dashboardScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always there, so the content's width never changes with its height (the tiles' size follows it).
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
                     "QScrollBar::handle:vertical { background: #C4C4C4; border-radius: 3px; min-height: 32px; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("dashboardContent"));
  content->setAttribute(Qt::WA_StyledBackground);
  content->setStyleSheet(QStringLiteral("#dashboardContent { background: %1; }").arg(kBackground.name()));
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(g, g, g, g);
  col->setSpacing(0);

  quickAccess_ = new QuickAccess(apps(), s, width(), page_, content);
  // Keeps the index outside the widget, which doesn't survive a rebuild.
  connect(quickAccess_, &QuickAccess::pageSettled, this, [this](int page) { page_ = page; });
  // The height the tiles will need at the width the layout is about to give (the scroll bar is 6 wide).
  const int inner = width() - 6 - 2 * g;
  // With a width of 1280 and `g` at 20, `inner` is 1234 and the wide share is (1234 - 20) * 7 / 10
  // = 849. It must match the 7 to 3 stretch of the row below, or the height is corrected only
  // after the first layout.
  quickAccess_->expectWidth(wide_ ? (inner - g) * 7 / 10 : inner);
  auto* panel = new NewOrderNotificationsPanel(s, content);
  panel_ = panel;
  // Ignoring the width hint lets the stretch factors alone decide the split, whatever the panel
  // contains.
  panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (wide_) {
    auto* row = new QHBoxLayout;
    row->setSpacing(g);
    row->addWidget(quickAccess_, 7, Qt::AlignTop);
    row->addWidget(panel, 3, Qt::AlignTop);
    col->addLayout(row);
  } else {
    col->addWidget(quickAccess_);
    col->addSpacing(g);
    col->addWidget(panel);
  }
  col->addSpacing(g);

  strip_ = makeStrip(content);
  // Kept so that rebuildStrip can swap the strip in place without a full rebuild.
  column_ = col;
  col->addWidget(strip_);

  cards_ = {new TodaysSummary(s, content), new MerchantsCard(s, content), new GrowCard(s, content)};
  if (wide_) {
    auto* row = new QHBoxLayout;
    row->setSpacing(g);
    for (QWidget* card : cards_) {
      // Equal stretch gives equal widths only if the cards' own width hints don't count.
      card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      row->addWidget(card, 1);
    }
    col->addLayout(row);
  } else {
    for (int i = 0; i < cards_.size(); ++i) {
      if (i) col->addSpacing(g);
      col->addWidget(cards_[i]);
    }
  }
  // Takes up spare height in a tall window, so the sections stay together at the top.
  col->addStretch(1);
  scroll_->setWidget(content);
  layout()->addWidget(scroll_);
}
