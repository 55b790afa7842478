#include <gtest/gtest.h>

#include <QTest>

#include "enviroment/enviroment.h"
#include "enviroment/server_settings.h"
#include "features/home/screen/server_health_widget.h"
#include "services/api_provider.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/demo_account.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

TEST(FakeBackOfficeTest, ScriptedRepliesGoFirstThenTheRoute) {
  FakeBackOffice server;
  ApiProvider api;
  server.route("orders", Reply::json({{"from", "route"}}));
  server.script("orders", Reply::json({{"from", "script"}}, 500));
  server.script("orders", Reply::text("later").after(20));
  EXPECT_EQ(waitTask(api.post(server.url("orders"))).statusCode, 500);
  EXPECT_EQ(waitTask(api.post(server.url("orders"))).data, Json("later"));
  EXPECT_EQ(waitTask(api.post(server.url("orders"))).data, (Json{{"from", "route"}}));
  const ApiReply missing = waitTask(api.get(server.url("nothing/here")));
  EXPECT_EQ(missing.statusCode, 404);
  EXPECT_EQ(missing.data, (Json{{"message", "Not found"}}));
  EXPECT_EQ(server.requestsTo("orders").size(), 3);
  EXPECT_EQ(server.requests().last().path, "nothing/here");
  EXPECT_EQ(server.requests().last().method, "GET");
  EXPECT_FALSE(missing.header("date").isEmpty());
}

// The program's own URLs reach the fake: a stored server outside the table uses ".env".
TEST(FakeBackOfficeTest, DemoAccountSignsInThroughConfiguredEndpoint) {
  FakeBackOffice server;
  installDemoAccount(server);
  StoreHooks::readSync() = [&server](const QString& key) -> std::optional<QString> {
    if (key == "SERVER_URL") return server.baseUrl();
    return std::nullopt;
  };
  Enviroment::reset();
  waitTask(Enviroment::loadEnvStored());
  ApiProvider api;
  const DemoAccount demo;
  const ApiReply ok = waitTask(api.post(
      Enviroment::loginUrl(),
      Json{{"login_email", demo.email.toStdString()}, {"login_password", demo.password.toStdString()}}));
  EXPECT_EQ(ok.statusCode, 200);
  EXPECT_EQ(ok.data.value("userid", ""), "1001");
  EXPECT_EQ(ok.data.value("token", ""), demo.token.toStdString());

  const ApiReply refused =
      waitTask(api.post(Enviroment::loginUrl(), Json{{"login_email", "x"}, {"login_password", "y"}}));
  EXPECT_EQ(refused.statusCode, 401);
  EXPECT_EQ(refused.data.value("message", ""), "Invalid email or password");

  const ApiReply menu = waitTask(api.post(Enviroment::menuCategoryListUrl(), Json{{"resid", "1001"}}));
  EXPECT_EQ(menu.data["response"]["CateData"].size(), 6u);
  const ApiReply items = waitTask(api.post(Enviroment::menuCategoryListUrl(), Json{{"maincateid", "2"}}));
  EXPECT_EQ(items.data["response"]["MenuData"][0]["menu_name"], "Lemonade");

  StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
  Enviroment::reset();
}

// What a new user meets on the simulator: passcodes that are named, and a status dot that turns
// green once the status check points at the simulator (as tools/run.sh does).
TEST(FakeBackOfficeTest, TheDemoTillCanBeUnlockedAndShowsTheServerUp) {
  FakeBackOffice server;
  const DemoAccount demo;
  installDemoAccount(server, demo);
  StoreHooks::readSync() = [&server](const QString& key) -> std::optional<QString> {
    if (key == "SERVER_URL") return server.baseUrl();
    return std::nullopt;
  };
  Enviroment::reset();
  waitTask(Enviroment::loadEnvStored());
  ApiProvider api;
  const ApiReply signedIn = waitTask(api.post(
      Enviroment::loginUrl(),
      Json{{"login_email", demo.email.toStdString()}, {"login_password", demo.password.toStdString()}}));
  ASSERT_EQ(signedIn.statusCode, 200);

  // Every passcode the start-up lines name unlocks the till: the owner's and each active member's.
  const QStringList lines = demoPasscodeLines(demo);
  EXPECT_EQ(lines, (QStringList{"Owner passcode: 123456", "Maria Lopez (Manager) passcode: 111111",
                                "Sam Carter (Cashier) passcode: 222222"}));
  EXPECT_EQ(signedIn.data.value("passcode", ""), demo.ownerPasscode.toStdString());
  QStringList active;
  for (const Json& member : signedIn.data["employees"]) active << QString::fromStdString(member.value("passcode", ""));
  EXPECT_TRUE(active.contains("111111") && active.contains("222222"));

  qputenv("QM_STATUS_ORIGIN", server.origin().toUtf8());
  ServerHealthWidget dot(ServerSettings::statusUrl());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dot.isChecking(); }, 10000));
  EXPECT_TRUE(dot.isOnline());
  qunsetenv("QM_STATUS_ORIGIN");

  StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
  Enviroment::reset();
}

}  // namespace
