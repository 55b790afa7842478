#include "core/app_behaviours.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QWheelEvent>

namespace {
bool turnsOnWheel(const QWidget* w) { return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w); }

// The scrolling form around `w`, if any (a combo's own list does not count).
QAbstractScrollArea* formAround(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (p->isWindow()) return nullptr;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) return area;
  }
  return nullptr;
}

// The spin box or combo a wheel event reached, also when it reached the spin box's line edit.
QWidget* choiceOf(QObject* watched) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w) return nullptr;
  if (turnsOnWheel(w)) return w;
  QWidget* parent = w->parentWidget();
  if (parent && !w->isWindow() && turnsOnWheel(parent)) return parent;
  return nullptr;
}
}  // namespace

AppBehaviours::AppBehaviours(QObject* parent) : QObject(parent) {
  if (qApp) qApp->installEventFilter(this);
}

AppBehaviours::~AppBehaviours() {
  if (qApp) qApp->removeEventFilter(this);
}

QRect AppBehaviours::placedInside(const QRect& menu, const QRect& window) {
  if (!window.isValid()) return menu;
  QRect placed = menu;
  if (placed.right() > window.right()) placed.moveRight(window.right());
  if (placed.bottom() > window.bottom()) placed.moveBottom(window.bottom());
  // a menu larger than the window keeps its top-left corner in it
  if (placed.left() < window.left()) placed.moveLeft(window.left());
  if (placed.top() < window.top()) placed.moveTop(window.top());
  return placed;
}

QRect AppBehaviours::windowOf(const QWidget* popup) {
  const QWidget* owner = popup ? popup->parentWidget() : nullptr;
  // a submenu belongs to the window of the menu it opens from
  while (owner && owner->window()->windowType() == Qt::Popup) owner = owner->window()->parentWidget();
  if (!owner) owner = QApplication::activeWindow();
  if (!owner) return {};
  const QWidget* window = owner->window();
  return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

bool AppBehaviours::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      if (auto* menu = qobject_cast<QMenu*>(watched)) {
        const QRect placed = placedInside(menu->geometry(), windowOf(menu));
        if (placed != menu->geometry()) menu->move(placed.topLeft());
      }
      break;
    case QEvent::Polish:
      // the wheel must not give these the focus on its way through a form
      if (auto* w = qobject_cast<QWidget*>(watched); w && turnsOnWheel(w) && w->focusPolicy() == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
      break;
    case QEvent::Wheel: {
      QWidget* choice = choiceOf(watched);
      if (!choice || choice->hasFocus()) break;
      QAbstractScrollArea* form = formAround(choice);
      if (!form) break;
      auto* wheel = static_cast<QWheelEvent*>(event);
      QWidget* viewport = form->viewport();
      const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
      QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                            wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
      QCoreApplication::sendEvent(viewport, &forwarded);
      event->accept();
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
