#pragma once
#include <QString>

class FakeBackOffice;

// The demo restaurant the simulator serves: one account and a full menu.
struct DemoAccount {
  QString email = QStringLiteral("demo@quillmart.test");
  QString password = QStringLiteral("demo1234");
  QString token = QStringLiteral("demo-token");
};

// Adds the demo routes (sign-in, the demo menu with its photos, checkout, product saves, the
// table layout, staff and roles) to `server`.
void installDemoAccount(FakeBackOffice& server, const DemoAccount& account = DemoAccount());

// The time clock's punch route and the schedule's save, delete and pull routes, over an
// in-memory schedule (part of the demo account).
void installTimeAndScheduleRoutes(FakeBackOffice& server);
