/*
 * Keeps a stack of screens, each entry holding a promise that its push hands out as a future.
 * Entries are built by makeEntry and leave through finish, which completes the promise and
 * schedules the screen's deletion. Operations change entries_ first, then call showTop, and finish
 * the removed entries last, so code woken by a result finds the new stack in place. An entry ended
 * without a result yields an invalid QVariant.
 */
#include "core/navigator.h"

Navigator::Navigator(RouteFactory onGenerateRoute, QWidget* parent)
    : QStackedWidget(parent), generate_(std::move(onGenerateRoute)) {}

Navigator::~Navigator() {
  // Screens still open end with an empty result, so their futures hold a value instead of being
  // cancelled with the promise.
  for (auto& e : entries_) finish(e, {});
}

Navigator* Navigator::of(const QWidget* w) {
  for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
    if (auto* n = qobject_cast<Navigator*>(p)) return n;
  return nullptr;
}

Navigator::Entry Navigator::makeEntry(PageRoute route) {
  Entry e;
  e.settings = route.settings;
  e.result = std::make_shared<QPromise<QVariant>>();
  e.result->start();
  QWidget* screen = route.builder ? route.builder() : new QWidget;
  if (wrap_) screen = wrap_(screen);
  screen->setProperty("routeName", route.settings.name);
  e.screen = screen;
  addWidget(screen);
  return e;
}

void Navigator::finish(Entry& e, const QVariant& result) {
  // Both members are cleared below, so a second call for the same entry does nothing.
  if (e.result) {
    e.result->addResult(result);
    e.result->finish();
    e.result.reset();
  }
  if (e.screen) {
    removeWidget(e.screen);
    e.screen->deleteLater();
    e.screen = nullptr;
  }
}

void Navigator::showTop() {
  if (!entries_.empty() && entries_.back().screen) setCurrentWidget(entries_.back().screen);
  Q_EMIT routesChanged();
}

QFuture<QVariant> Navigator::pushNamed(const QString& name, const QVariant& arguments) {
  return push(generate_(RouteSettings{name, arguments}));
}

QFuture<QVariant> Navigator::push(PageRoute route) {
  entries_.push_back(makeEntry(std::move(route)));
  // Taken before showTop, whose signal may lead a listener to change the stack.
  auto future = entries_.back().result->future();
  showTop();
  return future;
}

QFuture<QVariant> Navigator::pushReplacementNamed(const QString& name, const QVariant& arguments) {
  return pushReplacement(generate_(RouteSettings{name, arguments}));
}

QFuture<QVariant> Navigator::pushReplacement(PageRoute route) {
  Entry next = makeEntry(std::move(route));
  auto future = next.result->future();
  if (!entries_.empty()) {
    Entry old = std::move(entries_.back());
    entries_.pop_back();
    entries_.push_back(std::move(next));
    showTop();
    finish(old, {});
  } else {
    entries_.push_back(std::move(next));
    showTop();
  }
  return future;
}

QFuture<QVariant> Navigator::pushNamedAndRemoveUntil(const QString& name,
                                                     const std::function<bool(const RouteSettings&)>& keep,
                                                     const QVariant& arguments) {
  Entry next = makeEntry(generate_(RouteSettings{name, arguments}));
  auto future = next.result->future();
  std::vector<Entry> removed;
  // A null `keep` clears the whole stack. With A, B, C and a `keep` that accepts only A, C and B
  // are removed and finished in that order.
  while (!entries_.empty() && !(keep && keep(entries_.back().settings))) {
    removed.push_back(std::move(entries_.back()));
    entries_.pop_back();
  }
  entries_.push_back(std::move(next));
  showTop();
  for (auto& e : removed) finish(e, {});
  return future;
}

void Navigator::pop(const QVariant& result) {
  // The last screen stays, so popUntil also stops there when nothing matches.
  if (entries_.size() <= 1) return;
  Entry top = std::move(entries_.back());
  entries_.pop_back();
  showTop();
  finish(top, result);
}

void Navigator::popUntil(const std::function<bool(const RouteSettings&)>& predicate) {
  while (entries_.size() > 1 && !predicate(entries_.back().settings)) pop();
}

QStringList Navigator::routeNames() const {
  QStringList names;
  for (const auto& e : entries_) names << e.settings.name;
  return names;
}

QWidget* Navigator::currentScreen() const { return entries_.empty() ? nullptr : entries_.back().screen.data(); }

// The pointer leads into entries_, so it holds only until the next change of the stack.
const RouteSettings* Navigator::currentSettings() const {
  return entries_.empty() ? nullptr : &entries_.back().settings;
}
