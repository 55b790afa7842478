#pragma once
#include <QString>

class FakeBackOffice;

// The demo restaurant the simulator serves: one account and a full menu.
struct DemoAccount {
  QString email = QStringLiteral("demo@quillmart.test");
  QString password = QStringLiteral("demo1234");
  QString token = QStringLiteral("demo-token");
  // An e-mail that manages two restaurants: the server asks for the restaurant's TEV PIN.
  QString multiEmail = QStringLiteral("group@quillmart.test");
  QString tevPin = QStringLiteral("2468");
};

// Adds the demo routes (sign-in with and without the TEV PIN, password reset, profile, payment
// settings and owner profile over one in-memory account, the demo menu with its photos, checkout,
// product saves, the table layout, staff and roles) to `server`.
void installDemoAccount(FakeBackOffice& server, const DemoAccount& account = DemoAccount());

// The time clock's punch route and the schedule's save, delete and pull routes, over an
// in-memory schedule (part of the demo account).
void installTimeAndScheduleRoutes(FakeBackOffice& server);
