#pragma once
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QStackedWidget>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

struct RouteSettings {
  QString name;
  QVariant arguments;
};

// One page on the navigator's stack: how to build its screen, and whether it opens without a transition.
struct PageRoute {
  RouteSettings settings;
  std::function<QWidget*()> builder;
  bool instant = true;
};

using RouteFactory = std::function<PageRoute(const RouteSettings&)>;

// The stack of screens. Screens are widgets in a QStackedWidget; the top one shows.
// push/pop mirror the usual named-route navigation; a pushed route's future completes with
// the result it is popped with (an empty QVariant when it is removed any other way).
class Navigator : public QStackedWidget {
  Q_OBJECT
 public:
  explicit Navigator(RouteFactory onGenerateRoute, QWidget* parent = nullptr);
  ~Navigator() override;

  // The navigator that holds `w` (the nearest one above it), or nullptr.
  static Navigator* of(const QWidget* w);

  // Wraps every screen this navigator shows (the root puts each one in its viewport).
  void setScreenWrapper(std::function<QWidget*(QWidget*)> wrap) { wrap_ = std::move(wrap); }

  QFuture<QVariant> pushNamed(const QString& name, const QVariant& arguments = {});
  QFuture<QVariant> push(PageRoute route);
  QFuture<QVariant> pushReplacementNamed(const QString& name, const QVariant& arguments = {});
  QFuture<QVariant> pushReplacement(PageRoute route);
  // Pushes `name`, then removes every route below it for which `keep` is false.
  QFuture<QVariant> pushNamedAndRemoveUntil(const QString& name,
                                            const std::function<bool(const RouteSettings&)>& keep,
                                            const QVariant& arguments = {});
  bool canPop() const { return entries_.size() > 1; }
  void pop(const QVariant& result = {});
  void popUntil(const std::function<bool(const RouteSettings&)>& predicate);

  QStringList routeNames() const;
  QWidget* currentScreen() const;
  const RouteSettings* currentSettings() const;

 Q_SIGNALS:
  void routesChanged();

 private:
  struct Entry {
    RouteSettings settings;
    QPointer<QWidget> screen;
    std::shared_ptr<QPromise<QVariant>> result;
  };
  Entry makeEntry(PageRoute route);
  void finish(Entry& e, const QVariant& result);
  void showTop();

  RouteFactory generate_;
  std::function<QWidget*(QWidget*)> wrap_;
  std::vector<Entry> entries_;
};
