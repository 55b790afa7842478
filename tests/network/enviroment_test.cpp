/*
 * Checks how configuration text becomes a key/value map, and how that map and the active server
 * address combine into endpoint URLs. The parser cases are plain input and output. The loading
 * tests write files into a temporary folder, put a server address in an in-memory store and run
 * loadEnv or loadEnvStored to its end. The loaded map, the asset folder and the store hook are
 * process-wide, so the fixture sets and restores them around each test. The last test reads the
 * files built in as Qt resources instead.
 */
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "enviroment/env_parser.h"
#include "enviroment/enviroment.h"
#include "enviroment/server_settings.h"
#include "services/store_hooks.h"
#include "support/wait_task.h"

namespace {

struct ParseCase {
  // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  QStringList lines;
  // Compared as a whole map, so a key the parser should have dropped fails the case just like a
  // missing one.
  QHash<QString, QString> expected;
};

class EnvParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(EnvParserTest, ParsesLines) {
  EXPECT_EQ(EnvParser::parse(GetParam().lines), GetParam().expected);
}

// References are resolved reading downwards: after H=home, $H/x gives home/x, while a name not
// defined so far gives an empty text. Single quotes, or a backslash before the dollar sign, keep
// the reference as written. A # outside quotes ends the value even with no space before it, so x#y
// gives x.
INSTANTIATE_TEST_SUITE_P(
    Rules, EnvParserTest,
    ::testing::Values(
        ParseCase{"plain", {"A=1", "B = two "}, {{"A", "1"}, {"B", "two"}}},
        ParseCase{"exportSpacesQuotesComment",
                  {"export KEY = 'quoted # not a comment' # trailing comment"},
                  {{"KEY", "quoted # not a comment"}}},
        ParseCase{"trailingCommentUnquoted", {"A=value # note", "B=x#y"}, {{"A", "value"}, {"B", "x"}}},
        ParseCase{"commentsBlankAndNoEquals", {"# whole line", "", "   ", "NOEQUALS", "=novalue", "C=3"},
                  {{"C", "3"}}},
        ParseCase{"doubleQuotesEscapes", {R"(A="say \"hi\"\nthere")"}, {{"A", "say \"hi\"\nthere"}}},
        ParseCase{"singleQuoteEscape", {R"(A='it\'s')"}, {{"A", "it's"}}},
        ParseCase{"singleQuotesKeepDollar", {"H=home", "A='$H and ${H}'"}, {{"H", "home"}, {"A", "$H and ${H}"}}},
        ParseCase{"references", {"H=home", "A=$H/x", "B=\"${H}y\"", "C=$MISSING.z"},
                  {{"H", "home"}, {"A", "home/x"}, {"B", "homey"}, {"C", ".z"}}},
        ParseCase{"referenceToLaterLineIsEmpty", {"A=$B", "B=1"}, {{"A", ""}, {"B", "1"}}},
        ParseCase{"escapedReferenceStays", {"H=home", R"(A=\$H and \${H})"}, {{"H", "home"}, {"A", "$H and ${H}"}}},
        ParseCase{"firstDefinitionWins", {"A=first", "A=second", "export A=third"}, {{"A", "first"}}},
        ParseCase{"emptyValue", {"A=", "B=''", "C=\"\""}, {{"A", ""}, {"B", ""}, {"C", ""}}},
        ParseCase{"valueWithEquals", {"URL=a=b=c"}, {{"URL", "a=b=c"}}},
        ParseCase{"windowsLineEnd", {"A=1\r"}, {{"A", "1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the test with a data store of its own and a folder of configuration files.
class EnviromentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Enviroment::reset();
    Enviroment::setAssetFolder(dir.path());
    // Looks in `store` on each call, so a test can switch servers midway by assigning to the map;
    // an absent key reads as nothing stored.
    StoreHooks::readSync() = [this](const QString& key) -> std::optional<QString> {
      if (store.contains(key)) return store.value(key);
      return std::nullopt;
    };
  }
  void TearDown() override {
    // The hook from SetUp points into this fixture, so it has to be replaced before the fixture is
    // destroyed.
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::setAssetFolder(QStringLiteral(":/assets/env"));
    Enviroment::reset();
  }
  // Opening for writing truncates, so a second write to the same name replaces the file's content.
  void write(const QString& name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  // Blocks until the coroutine ends; a failed load reaches the caller as an exception, which the
  // failure tests below rely on.
  void load(const QString& url) { waitTask(Enviroment::loadEnv(url)); }

  QTemporaryDir dir;
  QHash<QString, QString> store;
};

// Asks the table on each call instead of keeping the address, because the override test changes it
// between two calls.
QString demoBase() { return Enviroment::servers().at(0).baseUrl; }

TEST_F(EnviromentTest, ServerTableHasDemoThenLiveWithTheirFiles) {
  const auto servers = Enviroment::servers();
  ASSERT_EQ(servers.size(), 2);
  EXPECT_EQ(servers[0].label, "Demo");
  EXPECT_EQ(servers[0].file, ".env.development");
  EXPECT_EQ(servers[1].label, "Live");
  EXPECT_EQ(servers[1].file, ".env.production");
  // assetsBaseUrl() cuts this ending off to get the server's origin, so table entries have to
  // share it.
  for (const auto& s : servers) EXPECT_TRUE(s.baseUrl.endsWith("/webservice_ionic/tevApiNew")) << s.baseUrl.toStdString();
  EXPECT_EQ(servers[1].baseUrl, Enviroment::productionBaseUrl());
  EXPECT_EQ(Enviroment::configFileFor("http://elsewhere/api"), ".env");
}

TEST_F(EnviromentTest, DemoServerFollowsTheOverrideSetting) {
  // The setting ends in a slash, yet the joined URL has a single one before the path.
  qputenv("QM_DEMO_SERVER", "http://127.0.0.1:8077/");
  EXPECT_EQ(demoBase(), "http://127.0.0.1:8077/webservice_ionic/tevApiNew");
  // Environment variables belong to the process, so it is removed before later tests; the table
  // then stops using the override at once.
  qunsetenv("QM_DEMO_SERVER");
  EXPECT_NE(demoBase(), "http://127.0.0.1:8077/webservice_ionic/tevApiNew");
}

TEST_F(EnviromentTest, BaseUrlIsTheStoredServerOrProduction) {
  EXPECT_EQ(Enviroment::baseUrl(), Enviroment::productionBaseUrl());
  store["SERVER_URL"] = demoBase();
  EXPECT_EQ(Enviroment::baseUrl(), demoBase());
  // With the known path at its end the address is cut back to scheme, host and port; the next one
  // lacks that path and comes back whole.
  store["SERVER_URL"] = "http://example.test:9000/webservice_ionic/tevApiNew";
  EXPECT_EQ(Enviroment::assetsBaseUrl(), "http://example.test:9000");
  store["SERVER_URL"] = "http://example.test/other";
  EXPECT_EQ(Enviroment::assetsBaseUrl(), "http://example.test/other");
}

// With no map, login and checkout give an empty text, forgot-password still joins the production
// base with its default path, and the two template URLs consist of their last part alone.
TEST_F(EnviromentTest, GettersBeforeAnyLoad) {
  EXPECT_FALSE(Enviroment::isLoaded());
  EXPECT_EQ(Enviroment::loginUrl(), "");
  EXPECT_EQ(Enviroment::checkoutUrl(), "");
  EXPECT_EQ(Enviroment::forgotPasswordUrl(), Enviroment::productionBaseUrl() + "/forgot_password");
  EXPECT_EQ(Enviroment::addonTemplateSaveUrl(), "/save");
  EXPECT_EQ(Enviroment::addonTemplateDeleteUrl(), "/delete");
  EXPECT_EQ(Enviroment::reverbPort(), std::nullopt);
  EXPECT_EQ(Enviroment::reverbAppKey(), "");
  EXPECT_EQ(Enviroment::demoUser(), "");
  EXPECT_EQ(Enviroment::demoPwd(), "");
}

TEST_F(EnviromentTest, StoredDemoServerLoadsItsFileAndJoinsPaths) {
  write(".env.development", "END_POINT_LOGIN=auth/login\nEND_POINT_ADDON_TEMPLATES=tpl\nEND_POINT_PROFILE=\n"
                            "REVERB_APP_KEY=key1\nREVERB_PORT=6001\nDEMO_USER=a@b.c\nDEMO_PWD='p w'\n");
  write(".env.production", "END_POINT_LOGIN=prod-login\n");
  store["SERVER_URL"] = demoBase();
  waitTask(Enviroment::loadEnvStored());
  ASSERT_TRUE(Enviroment::isLoaded());
  EXPECT_EQ(Enviroment::loginUrl(), demoBase() + "/auth/login");
  EXPECT_EQ(Enviroment::checkoutUrl(), demoBase() + "/checkout");  // left out: default path
  EXPECT_EQ(Enviroment::profileUrl(), demoBase() + "/");           // set to empty: kept
  // Both template actions hang on the one END_POINT_ADDON_TEMPLATES value, so changing tpl moves
  // save and delete together.
  EXPECT_EQ(Enviroment::addonTemplateSaveUrl(), demoBase() + "/tpl/save");
  EXPECT_EQ(Enviroment::addonTemplateDeleteUrl(), demoBase() + "/tpl/delete");
  EXPECT_EQ(Enviroment::employeeRoleStoreUrl(), demoBase() + "/employee/role/store");
  EXPECT_EQ(Enviroment::kioskPairCodeUrl(), demoBase() + "/kiosk/pair-code");
  EXPECT_EQ(Enviroment::endpointUrl("END_POINT_PHOTOS", "photos"), demoBase() + "/photos");
  EXPECT_EQ(Enviroment::reverbAppKey(), "key1");
  EXPECT_EQ(Enviroment::reverbPort(), 6001);
  EXPECT_EQ(Enviroment::demoUser(), "a@b.c");
  EXPECT_EQ(Enviroment::demoPwd(), "p w");

  // Already loaded: the stored server's file is not read again.
  store.remove("SERVER_URL");
  waitTask(Enviroment::loadEnvStored());
  // The path still comes from the loaded demo file, but the base is read from the store at each
  // call; with the stored server gone, the production base is joined with auth/login.
  EXPECT_EQ(Enviroment::loginUrl(), Enviroment::productionBaseUrl() + "/auth/login");
  // loadEnv replaces the whole map.
  load(Enviroment::productionBaseUrl());
  EXPECT_EQ(Enviroment::loginUrl(), Enviroment::productionBaseUrl() + "/prod-login");
  EXPECT_EQ(Enviroment::reverbAppKey(), "");
  EXPECT_EQ(Enviroment::addonTemplatesUrl(), Enviroment::productionBaseUrl() + "/addon_templates");
}

TEST_F(EnviromentTest, NoStoredServerLoadsProductionFile) {
  write(".env.production", "END_POINT_LOGIN=live-login\n");
  waitTask(Enviroment::loadEnvStored());
  EXPECT_EQ(Enviroment::loginUrl(), Enviroment::productionBaseUrl() + "/live-login");
}

TEST_F(EnviromentTest, UnknownServerUsesGeneralFile) {
  write(".env", "END_POINT_LOGIN=general\n");
  // The argument of load() picks the file, while the getters take their base from the store, so
  // both must name the same server.
  store["SERVER_URL"] = "http://other.test/api";
  load("http://other.test/api");
  EXPECT_EQ(Enviroment::loginUrl(), "http://other.test/api/general");
}

TEST_F(EnviromentTest, ReverbPortIsAWholeNumberOrNone) {
  // The whole text must be an integer: +443 gives 443, but 80.5 and 12ab give no port rather than
  // a cut-off 80 or 12.
  const QList<QPair<QByteArray, std::optional<int>>> cases{
      {"6001", 6001}, {"+443", 443}, {"80.5", std::nullopt}, {"port", std::nullopt}, {"", std::nullopt}, {"12ab", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    write(".env", "REVERB_PORT=" + text + "\n");
    load("http://other.test/api");
    EXPECT_EQ(Enviroment::reverbPort(), expected) << text.toStdString();
  }
}

TEST_F(EnviromentTest, MissingOrEmptyFileFailsAndKeepsThePreviousMap) {
  write(".env.production", "END_POINT_LOGIN=kept\n");
  load(Enviroment::productionBaseUrl());
  write(".env", "");
  try {
    load("http://other.test/api");
    // Reached only when nothing was thrown; without it a load that wrongly succeeds would go
    // unnoticed.
    FAIL() << "empty file loaded";
  } catch (const EnvFileError& e) {
    EXPECT_EQ(e.kind(), EnvFileError::Kind::Empty);
  }
  try {
    load(demoBase());  // no .env.development in this folder
    FAIL() << "missing file loaded";
  } catch (const EnvFileError& e) {
    EXPECT_EQ(e.kind(), EnvFileError::Kind::NotFound);
  }
  EXPECT_TRUE(Enviroment::isLoaded());
  EXPECT_EQ(Enviroment::loginUrl(), Enviroment::productionBaseUrl() + "/kept");
}

TEST_F(EnviromentTest, FailedFirstLoadLeavesNothingLoaded) {
  EXPECT_THROW(waitTask(Enviroment::loadEnvStored()), EnvFileError);
  EXPECT_FALSE(Enviroment::isLoaded());
  EXPECT_EQ(Enviroment::loginUrl(), "");
}

TEST(ShippedConfigurationTest, FilesAreAssetsWithoutAccountOrPassword) {
  for (const char* name : {".env", ".env.development", ".env.production"}) {
    QFile f(QStringLiteral(":/assets/env/") + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    // The parser takes single lines; a carriage return that this split leaves at a line's end is
    // dropped by it, as the windowsLineEnd case shows.
    const auto map = EnvParser::parse(QString::fromUtf8(f.readAll()).split('\n'));
    // An empty map would let the two checks below pass without proving anything.
    EXPECT_FALSE(map.isEmpty()) << name;
    EXPECT_FALSE(map.contains("DEMO_USER")) << name;
    EXPECT_FALSE(map.contains("DEMO_PWD")) << name;
  }
}

}  // namespace
