/*
 * Drives AddonTemplateRepository against the fake back office and checks both directions: the JSON
 * it sends and the values it makes from replies. The fixture adds template routes that remember
 * saves, so the first test can follow one template from creation to removal. The table tests
 * instead script one reply per case and compare the whole result, then repeat the call with the
 * server unreachable. A failed list is nullopt, which keeps it apart from a list that is empty.
 */
#include <gtest/gtest.h>

#include "features/product/repository/addon_template_repository.h"
#include "menu_catalog_support.h"
#include "support/fake_back_office/menu_editor_routes.h"

namespace {

using TemplateReply = FakeBackOffice::Reply;

// One entry costs nothing and one has a fraction, so the round trip covers both kinds of price.
AddonTemplateGroup sauceGroup() { return {QStringLiteral("Sauce"), 2, {{QStringLiteral("Ketchup"), 0}, {QStringLiteral("Mayo"), 0.5}}}; }

}  // namespace

class AddonTemplateTest : public MenuCatalogTest {
 protected:
  void SetUp() override {
    MenuCatalogTest::SetUp();
    // Comes after the base SetUp, which has checked that the server listens and pointed the
    // endpoints at it.
    book = installAddonTemplateRoutes(server);
  }
  std::shared_ptr<FakeAddonTemplates> book;
  AddonTemplateRepository repo;
};

TEST_F(AddonTemplateTest, SaveListUpdateAndDeleteOnTheServer) {
  // Compares an optional with an empty list, so the call must also have succeeded: nullopt would
  // not be equal.
  EXPECT_EQ(waitTask(repo.list()), QList<AddonTemplate>{});
  const AddonTemplateSaveResult made = waitTask(repo.save(QStringLiteral("Burger extras"), {sauceGroup()}));
  ASSERT_TRUE(made.templ);
  EXPECT_FALSE(made.updated);
  EXPECT_EQ(made.message, std::nullopt);
  EXPECT_EQ(made.templ->name, "Burger extras");
  EXPECT_EQ(made.templ->addons, QList<AddonTemplateGroup>{sauceGroup()});
  EXPECT_EQ(server.requestsTo(QStringLiteral("addon_templates/save"))[0].json(),
            Json::parse(R"({"name":"Burger extras","addons":[{"name":"Sauce","count":2,"subs":[{"name":"Ketchup","price":0.0},{"name":"Mayo","price":0.5}]}]})"));

  // The same name with no groups replaces the stored template. The list therefore still has one
  // entry, and its addons are now empty.
  const AddonTemplateSaveResult again = waitTask(repo.save(QStringLiteral("Burger extras"), {}));
  EXPECT_TRUE(again.updated);
  const auto listed = waitTask(repo.list());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1);
  EXPECT_TRUE(listed->front().addons.isEmpty());

  EXPECT_TRUE(waitTask(repo.remove(made.templ->id)));
  EXPECT_EQ(server.requestsTo(QStringLiteral("addon_templates/delete"))[0].json(), (Json{{"id", made.templ->id}}));
  EXPECT_FALSE(waitTask(repo.remove(made.templ->id)));  // already gone: 404
  EXPECT_EQ(waitTask(repo.list()), QList<AddonTemplate>{});
}

// The structure is read strictly, numbers leniently. A status of 1 instead of true, a template
// that is not an object or addons that are not a list refuse the whole reply, while a missing
// templates key means none. Text such as "1.50" becomes 1.5; "x12" and an absent price become 0
// without dropping their entry.
TEST_F(AddonTemplateTest, ListRepliesAreReadStrictly) {
  struct Case {
    const char* name;
    TemplateReply reply;
    std::optional<QList<AddonTemplate>> expected;
  } cases[] = {
      {"status 1", TemplateReply::json({{"status", 1}, {"templates", Json::array()}}), std::nullopt},
      {"no templates", TemplateReply::json({{"status", true}}), QList<AddonTemplate>{}},
      {"500", TemplateReply::json({{"status", true}}, 500), std::nullopt},
      {"addons not a list", TemplateReply::json({{"status", true}, {"templates", {{{"id", 1}, {"addons", "x"}}}}}), std::nullopt},
      {"a template not an object", TemplateReply::json({{"status", true}, {"templates", {1}}}), std::nullopt},
      {"lenient numbers",
       TemplateReply::json({{"status", true},
                            {"templates",
                             {{{"id", "12"}, {"name", "A"}, {"addons", {{{"name", "G"}, {"count", "3"}, {"subs", {{{"name", "S"}, {"price", "1.50"}}, {{"name", "T"}}}}}}}},
                              {{"id", "x12"}}}}}),
       QList<AddonTemplate>{{12, QStringLiteral("A"), {{QStringLiteral("G"), 3, {{QStringLiteral("S"), 1.5}, {QStringLiteral("T"), 0}}}}},
                            {0, QString(), {}}}},
  };
  for (const Case& c : cases) {
    server.script(QStringLiteral("addon_templates"), c.reply);
    EXPECT_EQ(waitTask(repo.list()), c.expected) << c.name;
  }
  goOffline();
  EXPECT_EQ(waitTask(repo.list()), std::nullopt);
}

// A failed save has no template and carries a message. The server's text is taken when it is a
// non-empty string, so 5 and "" both give kSaveFailed. A positive status without a template fails
// too, while an updated of 1 or none at all merely reads as false.
TEST_F(AddonTemplateTest, FailedSavesCarryTheServersMessageOrTheGeneralOne) {
  struct Case {
    const char* name;
    TemplateReply reply;
    AddonTemplateSaveResult expected;
  } cases[] = {
      {"refused with a message", TemplateReply::json({{"status", false}, {"message", "Name taken"}}, 422),
       {std::nullopt, false, QStringLiteral("Name taken")}},
      {"message is a number", TemplateReply::json({{"message", 5}}, 422), {std::nullopt, false, AddonTemplateRepository::kSaveFailed}},
      {"empty message", TemplateReply::json({{"status", false}, {"message", ""}}), {std::nullopt, false, AddonTemplateRepository::kSaveFailed}},
      {"no template", TemplateReply::json({{"status", true}}), {std::nullopt, false, AddonTemplateRepository::kSaveFailed}},
      {"no updated", TemplateReply::json({{"status", true}, {"template", {{"id", 4}, {"name", "N"}}}}),
       {AddonTemplate{4, QStringLiteral("N"), {}}, false, std::nullopt}},
      {"updated 1 is not true", TemplateReply::json({{"status", true}, {"updated", 1}, {"template", {{"id", 4}}}}),
       {AddonTemplate{4, QString(), {}}, false, std::nullopt}},
  };
  for (const Case& c : cases) {
    server.script(QStringLiteral("addon_templates/save"), c.reply);
    EXPECT_EQ(waitTask(repo.save(QStringLiteral("N"), {})), c.expected) << c.name;
  }
  // The text "true" is not the boolean, so the delete does not count as done.
  server.script(QStringLiteral("addon_templates/delete"), TemplateReply::json({{"status", "true"}}));
  EXPECT_FALSE(waitTask(repo.remove(1)));
  goOffline();
  EXPECT_EQ(waitTask(repo.save(QStringLiteral("N"), {})),
            (AddonTemplateSaveResult{std::nullopt, false, AddonTemplateRepository::kSaveFailed}));
  EXPECT_FALSE(waitTask(repo.remove(1)));
}
