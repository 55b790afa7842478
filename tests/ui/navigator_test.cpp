/*
 * Checks the navigator's stack of routes, then the app's own route table. The navigator tests use
 * a factory that turns any name into a label showing that name, so the recorded stack can be
 * compared with the screen really on display.
 */
#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QLabel>
#include <QTest>

#include "core/navigator.h"
#include "main/routes.h"

namespace {
PageRoute labelled(const RouteSettings& s) {
  // Copied because the builder is a stored function and may run when the settings it was made from
  // are gone.
  const QString name = s.name;
  return PageRoute{s, [name] { return new QLabel(name); }, true};
}
QString shownText(Navigator& nav) {
  // The cast gives null both for no screen and for one that is not a label, so an empty text
  // covers either case.
  auto* label = qobject_cast<QLabel*>(nav.currentScreen());
  return label ? label->text() : QString();
}
}  // namespace

TEST(NavigatorTest, PushPopReplaceAndRemoveUntil) {
  Navigator nav(&labelled);
  nav.pushNamed("/a");
  nav.pushNamed("/b");
  nav.pushNamed("/c");
  EXPECT_EQ(nav.routeNames(), (QStringList{"/a", "/b", "/c"}));
  EXPECT_EQ(shownText(nav), "/c");

  nav.pop();
  EXPECT_EQ(shownText(nav), "/b");
  // Only the top route is exchanged: /a, /b becomes /a, /d.
  nav.pushReplacementNamed("/d");
  EXPECT_EQ(nav.routeNames(), (QStringList{"/a", "/d"}));

  nav.pushNamed("/e");
  // Popping stops at the first route that matches, and that route itself stays.
  nav.popUntil([](const RouteSettings& s) { return s.name == "/a"; });
  EXPECT_EQ(nav.routeNames(), (QStringList{"/a"}));
  nav.pop();  // the last route stays
  EXPECT_EQ(nav.routeNames(), (QStringList{"/a"}));

  nav.pushNamed("/f");
  // A condition that never holds removes every older route, even the last one, which a plain pop
  // leaves alone.
  nav.pushNamedAndRemoveUntil("/logout", [](const RouteSettings&) { return false; });
  EXPECT_EQ(nav.routeNames(), (QStringList{"/logout"}));
  EXPECT_EQ(nav.count(), 1);
}

TEST(NavigatorTest, PushedRouteCompletesWithPopResult) {
  Navigator nav(&labelled);
  nav.pushNamed("/a");
  QFuture<QVariant> result = nav.pushNamed("/dialog");
  EXPECT_FALSE(result.isFinished());
  nav.pop(QVariant(42));
  // Finished as soon as pop returns, with no turn of the event loop in between.
  ASSERT_TRUE(result.isFinished());
  EXPECT_EQ(result.result().toInt(), 42);
}

TEST(NavigatorTest, WrapperHoldsEveryScreen) {
  Navigator nav(&labelled);
  nav.setScreenWrapper([](QWidget* screen) {
    auto* frame = new QWidget;
    frame->setObjectName("frame");
    // The frame becomes the parent, so it owns the screen and findChild can reach the label
    // through it.
    screen->setParent(frame);
    return frame;
  });
  nav.pushNamed("/a");
  ASSERT_NE(nav.currentScreen(), nullptr);
  EXPECT_EQ(nav.currentScreen()->objectName(), "frame");
  auto* label = nav.currentScreen()->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  // The look-up has to climb from the label through the frame to reach the navigator.
  EXPECT_EQ(Navigator::of(label), &nav);
}

TEST(RoutesTest, UnknownAndMiscasedNamesOpenTheUnknownRoutePage) {
  // Names match by exact case and in full, and an empty name falls to the unknown-route page as
  // well.
  struct Case {
    const char* name;
    bool known;
  } cases[] = {{"/", true}, {"/logout", true}, {"/Order", false}, {"/LOGOUT", false}, {"nowhere", false}, {"", false}};
  for (const auto& c : cases) {
    PageRoute route = generateRoute(RouteSettings{c.name, {}});
    // The page is built without a parent, so the test owns it and deletes it at the end of each
    // turn.
    std::unique_ptr<QWidget> page(route.builder());
    SCOPED_TRACE(c.name);
    EXPECT_EQ(route.instant, c.known);
    if (!c.known) {
      auto* label = page->findChild<QLabel*>();
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), QString("No route defined for ") + c.name);
      EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    }
  }
}
