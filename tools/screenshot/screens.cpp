#include "screens.h"

#include "features/splash/screen/splash_screen.h"
#include "main/app_main.h"
#include "main/routes.h"

const std::vector<NamedScreen>& namedScreens() {
  static const std::vector<NamedScreen> screens = {
      {"splash", [] { return new SplashScreen; }},
      {"unknown-route", [] { return generateRoute(RouteSettings{QStringLiteral("/Order"), {}}).builder(); }},
      {"landing-placeholder", [] { return buildLandingScreen(); }},
      {"startup-error",
       [] { return startupErrorScreen(QStringLiteral("server configuration: the configuration file is missing")); }},
  };
  return screens;
}
