#include "support/fake_back_office/demo_account.h"

#include <QHash>
#include <memory>

#include "support/fake_back_office/fake_back_office.h"

namespace {

using Json = nlohmann::ordered_json;

Json userJson(const DemoAccount& a) {
  return Json{{"userid", "1001"},          {"token", a.token.toStdString()},
              {"type", "1"},               {"username", "Demo Diner"},
              {"useremail", a.email.toStdString()}, {"userphone", "555-0100"},
              {"useraddress", "1 Demo Street"}, {"usercity", "Springfield"},
              {"userstate", "IL"},         {"userzip", "62701"},
              {"logo", nullptr},           {"tax", "8.250"},
              {"tax_label", "Sales Tax"},  {"employees", Json::array()},
              {"message", "Login successful"}};
}

Json item(int id, int cat, const char* catName, const char* name, const char* price) {
  return Json{{"id", std::to_string(id)},  {"maincateid", std::to_string(cat)},
              {"maincatename", catName},   {"menu_name", name},
              {"menu_price", price},       {"show_item_price", price},
              {"menu_description", ""},    {"menu_photo", ""},
              {"menu_photo_thumb", ""},    {"tax", "8.25"},
              {"tax_able", "Yes"},         {"sizes", Json::array()},
              {"addons", Json::array()},   {"sortorder", std::to_string(id)}};
}

// Takes orders like the server: one order per client id, so a resent order gets its first answer.
struct CheckoutBook {
  QHash<QString, int> idsByClient;
  int next = 5001;
};

}  // namespace

void installDemoAccount(FakeBackOffice& server, const DemoAccount& account) {
  server.route(QStringLiteral("login"), [account](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const bool ok = body.is_object() && body.value("login_email", "") == account.email.toStdString() &&
                    body.value("login_password", "") == account.password.toStdString();
    if (!ok) return FakeBackOffice::Reply::json({{"message", "Invalid email or password"}}, 401);
    return FakeBackOffice::Reply::json(userJson(account));
  });
  server.route(QStringLiteral("forgot_password"), FakeBackOffice::Reply::json(
                                                      {{"type", 1}, {"message", "A reset link has been sent."}}));
  server.route(QStringLiteral("menu_category_list"), [](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const std::string cat = body.is_object() && body.contains("maincateid") && body["maincateid"].is_string()
                                ? body["maincateid"].get<std::string>()
                                : std::string();
    if (cat.empty()) {
      return FakeBackOffice::Reply::json(
          {{"response",
            {{"CateData",
              Json::array({{{"maincateid", "1"}, {"maincatename", "Burgers"}, {"parent_id", nullptr}, {"sortorder", "1"}},
                           {{"maincateid", "2"}, {"maincatename", "Drinks"}, {"parent_id", nullptr}, {"sortorder", "2"}}})}}}});
    }
    Json items = Json::array();
    if (cat == "1") {
      items.push_back(item(11, 1, "Burgers", "Classic Burger", "8.50"));
      items.push_back(item(12, 1, "Burgers", "Cheese Burger", "9.25"));
    } else if (cat == "2") {
      items.push_back(item(21, 2, "Drinks", "Lemonade", "2.75"));
      items.push_back(item(22, 2, "Drinks", "Iced Tea", "2.50"));
    }
    return FakeBackOffice::Reply::json({{"response", {{"MenuData", items}}}});
  });
  auto book = std::make_shared<CheckoutBook>();
  server.route(QStringLiteral("checkout"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object()) return FakeBackOffice::Reply::json({{"message", "Invalid order"}}, 422);
    const QString client =
        body.contains("client_order_id") && body["client_order_id"].is_string()
            ? QString::fromStdString(body["client_order_id"].get<std::string>())
            : QString();
    int id = book->next;
    if (!client.isEmpty() && book->idsByClient.contains(client)) {
      id = book->idsByClient.value(client);
    } else {
      ++book->next;
      if (!client.isEmpty()) book->idsByClient.insert(client, id);
    }
    const std::string number = "1001" + std::to_string(20250101) + "QM" + std::to_string(id % 100);
    return FakeBackOffice::Reply::json(
        {{"message", "Order placed"}, {"response", Json::array({{{"inserted_id", id}, {"ordergenerateid", number}}})}});
  });
  // Product saves: a new product (no "id") gets the next server id, an edit keeps its own.
  auto nextProductId = std::make_shared<qint64>(100);
  server.route(QStringLiteral("menu_add_update"), [nextProductId](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object() || body.value("menu_name", "").empty()) {
      return FakeBackOffice::Reply::json({{"message", "The menu name field is required."}}, 400);
    }
    const Json id = body.contains("id") ? body["id"] : Json(std::to_string(++*nextProductId));
    return FakeBackOffice::Reply::json({{"id", id}, {"message", "Menu saved successfully"}});
  });
}
