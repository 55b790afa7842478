#include <gtest/gtest.h>

#include "enviroment/enviroment.h"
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

}  // namespace
