/*
 * Maps a route name to the screen it opens. generateRoute compares the name exactly, case
 * included, and returns a PageRoute holding the settings and a factory, so no screen is built
 * until that factory is called. MyApp hands generateRoute to its Navigator and then pushes "/",
 * which makes the splash screen the first one shown.
 */
#include "main/routes.h"

#include <QLabel>
#include <QVBoxLayout>

#include "features/auth/screen/logout_part.h"
#include "features/auth/screen/profile_part.h"
#include "features/order/screen/order_part.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "features/payment_methods/screen/payment_methods_screen.h"
#include "features/product/screen/add_new_product_page.h"
#include "features/product/screen/product_list_screen.h"
#include "features/splash/screen/splash_screen.h"
#include "features/tables/screen/floor_plan_screen.h"
#include "features/tables/screen/tables_screen.h"
#include "main/secondary_screen.h"

namespace {
QWidget* unknownRoutePage(const QString& name) {
  // Created without a parent, so whoever calls the factory has to place or delete it; the layout
  // and label belong to the page and go with it.
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("UnknownRoutePage"));
  auto* layout = new QVBoxLayout(page);
  auto* text = new QLabel(QStringLiteral("No route defined for ") + name, page);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text, 0, Qt::AlignCenter);
  return page;
}
}  // namespace

PageRoute instantPage(std::function<QWidget*()> screen, const RouteSettings& settings) {
  return PageRoute{settings, std::move(screen), true};
}

PageRoute generateRoute(const RouteSettings& settings) {
  const QString& name = settings.name;
  if (name == QLatin1String("/")) return instantPage([] { return new SplashScreen; }, settings);
  // The one name without a leading slash: "/presentation" would end on the unknown-route page.
  if (name == QLatin1String("presentation")) return instantPage([] { return new SecondaryScreen; }, settings);
  if (name == QLatin1String("/logout")) return instantPage([] { return new LogoutPart; }, settings);
  if (name == QLatin1String("/profile")) return instantPage([] { return new ProfilePart; }, settings);
  if (name == QLatin1String("/order")) return instantPage([] { return new OrderPart; }, settings);
  if (name == QLatin1String("/setup")) return instantPage([] { return new PaymentMethodsScreen; }, settings);
  if (name == QLatin1String("/open_checks")) return instantPage([] { return new OpenChecksScreen; }, settings);
  if (name == QLatin1String("/floor_plan")) return instantPage([] { return new FloorPlanScreen; }, settings);
  if (name == QLatin1String("/tables")) return instantPage([] { return new TablesScreen; }, settings);
  if (name == QLatin1String("/product_list")) return instantPage([] { return new ProductListScreen; }, settings);
  if (name == QLatin1String("/add_product")) return instantPage([] { return new AddNewProductPage; }, settings);
  if (name == QLatin1String("/orders_history")) {
    // a filter from the sales report's cards; anything else opens the whole history
    std::optional<OrdersHistoryFilter> filter;
    // The type is tested first because value() on an unrelated argument would return a
    // default-made filter instead of leaving `filter` empty.
    if (settings.arguments.canConvert<OrdersHistoryFilter>()) filter = settings.arguments.value<OrdersHistoryFilter>();
    return instantPage([filter] { return new OrdersHistoryScreen(filter); }, settings);
  }
  // `name` refers into the caller's settings, so the factory captures its own copy and can run
  // after they are gone.
  const QString shown = name;
  return PageRoute{settings, [shown] { return unknownRoutePage(shown); }, false};
}
