#pragma once
#include <QString>
#include <QStringList>

class FakeBackOffice;

// The demo restaurant the simulator serves: one account and a full menu.
struct DemoAccount {
  QString email = QStringLiteral("demo@quillmart.test");
  QString password = QStringLiteral("demo1234");
  QString token = QStringLiteral("demo-token");
  // An e-mail that manages two restaurants: the server asks for the restaurant's TEV PIN.
  QString multiEmail = QStringLiteral("group@quillmart.test");
  QString tevPin = QStringLiteral("2468");
  // Unlocks the till for the owner (the demo staff have passcodes of their own, so the till locks).
  QString ownerPasscode = QStringLiteral("123456");
};

// The passcodes that unlock the demo till, one line each: the owner's, then each active staff
// member's with the role's name (for the simulator's start-up lines and the README).
QStringList demoPasscodeLines(const DemoAccount& account = DemoAccount());

// Adds the demo routes (sign-in with and without the TEV PIN, password reset, profile, payment
// settings and owner profile over one in-memory account, the demo menu with its photos, checkout,
// product saves, the table layout, staff and roles, and the status address "/up") to `server`.
void installDemoAccount(FakeBackOffice& server, const DemoAccount& account = DemoAccount());

// The time clock's punch route and the schedule's save, delete and pull routes, over an
// in-memory schedule (part of the demo account).
void installTimeAndScheduleRoutes(FakeBackOffice& server);
