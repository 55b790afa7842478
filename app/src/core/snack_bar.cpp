/*
 * Shows short messages in a label that is a direct child of the window, found again by its object
 * name and created at the first message. Each showing sets the look and text, lets place() work
 * out size and position, then raises the bar and starts the timer that hides it. While the bar is
 * visible, eventFilter() calls place() again when the window or a registered action row changes.
 * The action button is a child of the bar that is hidden and reused, not deleted.
 */
#include "core/snack_bar.h"

#include <QColor>
#include <QEvent>
#include <QPointer>
#include <algorithm>
#include <QGraphicsDropShadowEffect>
#include <QPushButton>

#include "core/clock.h"
#include "core/snack_bar_action.h"
#include "style/contrast.h"

namespace {
const QString kActionName = QStringLiteral("snackAction");
constexpr int kClearGap = 8;  // between a message and the action row under it

// The action rows messages keep clear of, of every window.
QList<QPointer<QWidget>>& keptClearRows() {
  // The pointers turn null when a row is destroyed; keptClear() removes those entries before it
  // uses the rest.
  static QList<QPointer<QWidget>> rows;
  return rows;
}

QPushButton* actionOf(const QWidget* bar) {
  return bar ? bar->findChild<QPushButton*>(kActionName, Qt::FindDirectChildrenOnly) : nullptr;
}

// A message without an action keeps no button from the one before.
void dropAction(QWidget* bar) {
  if (QPushButton* action = actionOf(bar)) {
    action->disconnect();
    action->hide();
  }
  bar->setContentsMargins(0, 0, 0, 0);
}
}  // namespace

SnackBar::SnackBar(QWidget* window) : QLabel(window), timer_(new ClockTimer(this)) {
  setObjectName(QStringLiteral("SnackBar"));
  setWordWrap(true);
  setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  setFloating(false, StyleContrast::snackFill);
  timer_->setSingleShot(true);
  connect(timer_, &ClockTimer::timeout, this, &QWidget::hide);
  window->installEventFilter(this);
  // An explicit hide keeps the bar from appearing along with its window when that is shown later.
  QLabel::hide();
}

SnackBar* SnackBar::of(QWidget* anyWidget) {
  QWidget* window = anyWidget ? anyWidget->window() : nullptr;
  return window ? window->findChild<SnackBar*>(QStringLiteral("SnackBar"), Qt::FindDirectChildrenOnly) : nullptr;
}

void SnackBar::keepClearOf(QWidget* actions) {
  if (!actions || keptClearRows().contains(actions)) return;
  keptClearRows().append(actions);
}

QList<QRect> SnackBar::keptClear() {
  QWidget* w = parentWidget();
  QList<QRect> out;
  keptClearRows().removeAll(QPointer<QWidget>());
  for (const QPointer<QWidget>& row : keptClearRows()) {
    if (row->window() != w) continue;
    // its moves and changes place the message again
    row->installEventFilter(this);
    // The filter is already installed at this point, so a row hidden now still moves the message
    // when it appears.
    if (!row->isVisible()) continue;
    const QRect rect(row->mapTo(w, QPoint()), row->size());
    // in view: not under a screen opened over it (this message aside)
    QWidget* top = w->childAt(rect.center());
    // A row whose centre lies under this bar still counts as in view; otherwise a message covering
    // a row would never move off it.
    const bool mine = top && (top == this || isAncestorOf(top));
    if (!mine && top != row && !row->isAncestorOf(top)) continue;
    out << rect;
  }
  return out;
}

void SnackBar::setFloating(bool floating, const QColor& background) {
  floating_ = floating;
  setStyleSheet(QStringLiteral("QLabel#SnackBar { background: %1; color: white; border-radius: %2px; "
                               "padding: 14px 18px; font-size: 15px; }")
                    .arg(background.name())
                    .arg(floating ? 18 : 6));
  if (floating) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    // The widget deletes the effect it had before, so repeated floating messages do not pile up
    // shadows.
    setGraphicsEffect(shadow);
  } else {
    setGraphicsEffect(nullptr);
  }
}

void SnackBar::showFloating(QWidget* anyWidget, const QString& text, const QColor& background, int durationMs) {
  if (!anyWidget) return;
  SnackBar* bar = of(anyWidget);
  if (!bar) bar = new SnackBar(anyWidget->window());
  bar->setFloating(true, background);
  dropAction(bar);
  bar->setText(text);
  bar->place();
  // Qualified because the static show() of this class hides the inherited one.
  bar->QLabel::show();
  bar->raise();
  bar->timer_->start(durationMs);
}

void SnackBar::show(QWidget* anyWidget, const QString& text, int durationMs) {
  if (!anyWidget) return;
  SnackBar* bar = of(anyWidget);
  if (!bar) bar = new SnackBar(anyWidget->window());
  if (bar->floating_) bar->setFloating(false, StyleContrast::snackFill);
  bar->setError(false);
  if (!bar->property("keepAction").toBool()) dropAction(bar);
  bar->setText(text);
  bar->place();
  bar->QLabel::show();
  bar->raise();
  bar->timer_->start(durationMs);
}

void SnackBar::showError(QWidget* anyWidget, const QString& text, int durationMs) {
  show(anyWidget, text, durationMs);
  // Set after show(), which clears the error look of the message before.
  if (SnackBar* bar = of(anyWidget)) bar->setError(true);
}

void SnackBar::setError(bool error) {
  if (error == error_) return;
  error_ = error;
  setStyleSheet(QStringLiteral("QLabel#SnackBar { background: %1; color: white; border-radius: 6px; padding: 12px 16px; }")
                    .arg(error ? StyleContrast::snackErrorFill.name() : StyleContrast::snackFill.name()));
}

void SnackBar::place() {
  QWidget* w = parentWidget();
  const int margin = floating_ ? 20 : 16;
  // In a window 1024 wide the plain form is held to 720 and the floating form gets 984; in one 400
  // wide they get 368 and 360.
  const int width = floating_ ? w->width() - 2 * margin : qMin(w->width() - 2 * margin, 720);
  setFixedWidth(qMax(width, 120));
  // the text keeps clear of the action button at the right
  QPushButton* action = actionOf(this);
  // isHidden() and not isVisible(): while the bar itself is still hidden its button is not visible
  // either, but room must be kept for it.
  const bool withAction = action && !action->isHidden();
  setContentsMargins(0, 0, withAction ? action->width() + 12 : 0, 0);
  setMinimumHeight(withAction ? action->height() + 16 : 0);
  // The width is fixed by now, so this finds the height the wrapped text needs; the button can be
  // centred only after it.
  adjustSize();
  if (withAction) action->move(this->width() - action->width() - 12, (height() - action->height()) / 2);
  // at the bottom, moved up above each action row in view that it would cover
  const int x = (w->width() - this->width()) / 2;
  const QList<QRect> clear = keptClear();
  int bottom = w->height() - margin;
  // Moving above one row can bring the message over another, so it is checked again. With bottom
  // 784, height 50 and rows at tops 720 and 650, each 40 high, bottom goes to 712, then 642, and
  // the third pass finds nothing. Each move clears at least one row for good, so one pass more
  // than there are rows is enough.
  for (int step = 0; step <= clear.size(); ++step) {
    const QRect at(x, bottom - height(), this->width(), height());
    int above = bottom;
    for (const QRect& row : clear)
      if (row.intersects(at)) above = std::min(above, row.top() - kClearGap);
    if (above == bottom) break;
    bottom = above;
  }
  // In a window too low for the message its top edge stays in view and the lower part is cut off.
  move(x, std::max(0, bottom - height()));
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // A hidden bar needs no placing, as the next message calls place() before it shows.
  if (isVisible()) {
    if (watched == parentWidget() && type == QEvent::Resize) place();
    // an action row that appears, goes or moves
    else if (watched != parentWidget() &&
             (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize))
      place();
  }
  return QLabel::eventFilter(watched, event);
}

void successSnackBar(QWidget* context, const QString& message) {
  SnackBar::showFloating(context, message, StyleContrast::successFill);
}

void errorSnackBar(QWidget* context, const QString& message) {
  SnackBar::showFloating(context, message, StyleContrast::snackDarkFill);
}

void showSnackBarWithAction(QWidget* anyWidget, const QString& text, const QString& actionLabel,
                            std::function<void()> action, int durationMs) {
  // This first showing creates the bar if needed and drops the button of the message before.
  SnackBar::showError(anyWidget, text, durationMs);
  SnackBar* bar = SnackBar::of(anyWidget);
  if (!bar) return;
  QPushButton* button = actionOf(bar);
  if (!button) {
    button = new QPushButton(bar);
    button->setObjectName(kActionName);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{background:white;color:%1;font-weight:bold;border:none;"
                                         "border-radius:6px;padding:6px 12px;}")
                              .arg(StyleContrast::snackErrorFill.name()));
  }
  button->disconnect();
  button->setText(actionLabel);
  button->adjustSize();
  QObject::connect(button, &QPushButton::clicked, bar, [bar, action = std::move(action)] {
    // Copied first, because dropAction() disconnects the button and with it this lambda and its
    // captures. The bar is put away before the action runs, so a message the action shows is not
    // hidden again.
    const std::function<void()> run = action;
    bar->hide();
    dropAction(bar);
    if (run) run();
  });
  button->show();
  // laid out again, now with the button
  bar->setProperty("keepAction", true);
  // keepAction stops show() from dropping the new button during this second showing, and place()
  // now reserves room for it.
  SnackBar::showError(anyWidget, text, durationMs);
  bar->setProperty("keepAction", false);
}

// dropAction() leaves the button in the bar, so a hidden one counts as none.
QPushButton* snackBarAction(QWidget* anyWidget) {
  QPushButton* action = actionOf(SnackBar::of(anyWidget));
  return action && !action->isHidden() ? action : nullptr;
}
