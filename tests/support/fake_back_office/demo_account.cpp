/*
 * Fills a fake back office with a demo restaurant. Sign-in, password reset, settings and owner
 * profile are answered here, and their handlers share one AccountBook, so a saved change shows in
 * the next profile reply and the next sign-in with the main e-mail. Menu, orders, history,
 * reports, staff, schedule and tables come from installers of their own. Their order matters where
 * one returns what another needs: the staff book goes to the login, the menu to the product saves,
 * and the order desk and its history to the sales report and the settling of checks.
 */
#include "support/fake_back_office/demo_account.h"

#include <QHash>
#include <memory>

#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/menu_editor_routes.h"
#include "support/fake_back_office/menu_routes.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "support/fake_back_office/report_routes.h"
#include "support/fake_back_office/schedule_routes.h"
#include "support/fake_back_office/staff_routes.h"
#include "support/fake_back_office/table_layout_routes.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <map>

namespace {

using Json = nlohmann::ordered_json;

// The full login reply with its starting values. The account book's profile is made from it by
// taking out what belongs to a login alone.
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

// The demo account as the server keeps it: changed by the payment-settings and owner-profile routes.
struct AccountBook {
  // The fields that the login and profile replies have in common, including the payment settings.
  Json profile;
  // Contact name, phone, e-mail and passcode, as the owner_profile route reads and saves them.
  Json owner;
  QHash<QString, QList<QDateTime>> resets;  // reset requests by e-mail
};

// The only keys that payment_settings takes from a request, and the ones it sends back. Each must
// have a starting value in the profile: tax and tax_label come from userJson(), the other seven
// from the settings in installDemoAccount(). A key without one would be answered as null.
const char* kSettingKeys[] = {"tip_ask_in_person", "tip_ask_on_terminal", "ebt_enabled", "cash_discount",
                              "terminal_cash_discount", "cash_discount_percentage", "cash_discount_markup_prices",
                              "tax", "tax_label"};

// Accepts a JSON number or text that is one, so 8.25 and " 8.25 " pass, while an empty text, "8%",
// true and null do not.
bool isNumberText(const Json& value) {
  if (value.is_number()) return true;
  if (!value.is_string()) return false;
  bool ok = false;
  QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
  return ok;
}

}  // namespace

void installDemoAccount(FakeBackOffice& server, const DemoAccount& account) {
  const std::shared_ptr<FakeStaffBook> staff = installStaffRoutes(server);
  // Shared by the handlers, which outlive this function; each one captures a copy of the pointer
  // and so keeps the book alive.
  auto book = std::make_shared<AccountBook>();
  book->profile = userJson(account);
  // The profile is copied whole into replies, so a token or "Login successful" left in it would
  // turn up in the profile route as well. Employees are read from the staff book at each login
  // instead.
  book->profile.erase("token");
  book->profile.erase("message");
  book->profile.erase("employees");
  const Json settings = {{"tip_ask_in_person", "0"},
                                       {"tip_ask_on_terminal", "1"},
                                       {"ebt_enabled", "0"},
                                       {"cash_discount", "0"},
                                       {"terminal_cash_discount", "0"},
                                       {"cash_discount_percentage", "0.00"},
                                       {"cash_discount_markup_prices", "0"}};
  for (const auto& [key, value] : settings.items()) book->profile[key] = value;
  book->owner = {{"contact_name", "Dana Demo"}, {"phone", "555-0100"}, {"email", account.email.toStdString()},
                 {"passcode", account.ownerPasscode.toStdString()}};

  // Answers for two e-mails with one password. The main one signs in at once; the other stands for
  // several restaurants and needs a PIN as well.
  server.route(QStringLiteral("login"), [account, book, staff](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const std::string email = body.is_object() ? body.value("login_email", "") : "";
    const std::string password = body.is_object() ? body.value("login_password", "") : "";
    // A wrong password and an unknown e-mail get the same message and status, so the reply does
    // not tell which of them was wrong.
    if (password != account.password.toStdString())
      return FakeBackOffice::Reply::json({{"message", "Invalid email or password"}}, 401);
    if (email == account.email.toStdString()) {
      Json user = userJson(account);
      // Copied over the starting values, so settings and contact details saved since then win. The
      // token and message are not in the profile and stay as userJson() made them.
      for (const auto& [key, value] : book->profile.items()) user[key] = value;
      user["employees"] = staff->sessionEmployees();
      // The field is left out altogether when the owner has no passcode.
      if (const std::string passcode = book->owner.value("passcode", ""); !passcode.empty()) user["passcode"] = passcode;
      return FakeBackOffice::Reply::json(user);
    }
    if (email == account.multiEmail.toStdString()) {
      // The first attempt comes without a PIN and is answered with a request for one. A wrong PIN
      // gets the same flag with status 401, so the client can ask again.
      if (!body.contains("tev_pin"))
        return FakeBackOffice::Reply::json(
            {{"requires_pin", "1"}, {"message", "This email has several restaurants. Enter the restaurant's TEV PIN."}});
      if (body.value("tev_pin", "") != account.tevPin.toStdString())
        return FakeBackOffice::Reply::json({{"requires_pin", "1"}, {"message", "That TEV PIN is not right."}}, 401);
      // Built from the starting values and not from the book, so changes saved through the other
      // routes do not show for this restaurant.
      Json user = userJson(account);
      user["userid"] = "1002";
      user["username"] = "Demo Diner Uptown";
      user["useremail"] = account.multiEmail.toStdString();
      return FakeBackOffice::Reply::json(user);
    }
    return FakeBackOffice::Reply::json({{"message", "Invalid email or password"}}, 401);
  });

  // At most three reset links per e-mail in ten minutes.
  server.route(QStringLiteral("forgot_password"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    // Lower case makes different spellings of one address count towards the same limit.
    const QString email = QString::fromStdString(body.is_object() ? body.value("email", "") : "").toLower();
    if (!email.contains(QLatin1Char('@')))
      return FakeBackOffice::Reply::json({{"message", "The email must be a valid email address."}}, 422);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QDateTime>& sent = book->resets[email];
    // Old requests are dropped before counting. After requests at 0, 100 and 200 seconds, one at
    // 300 is refused, but one at 600 passes because the first has expired. A refused request is
    // not recorded and so does not lengthen the wait.
    sent.removeIf([&](const QDateTime& at) { return at.secsTo(now) >= 600; });
    if (sent.size() >= 3) return FakeBackOffice::Reply::json({{"message", "Too Many Attempts."}}, 429);
    sent.append(now);
    return FakeBackOffice::Reply::json({{"message", "We have emailed your password reset link."}});
  });

  // Compares the whole header, so the word Bearer, the single space and the token must match
  // exactly.
  const auto signedIn = [account](const FakeBackOffice::Request& req) {
    return req.header("Authorization") == "Bearer " + account.token.toUtf8();
  };
  const auto unauthenticated = [] { return FakeBackOffice::Reply::json({{"message", "Unauthenticated."}}, 401); };

  server.route(QStringLiteral("profile"), [book, signedIn, unauthenticated](const FakeBackOffice::Request& req) {
    if (!signedIn(req)) return unauthenticated();
    Json reply = {{"success", 1}};
    for (const auto& [key, value] : book->profile.items()) reply[key] = value;
    return FakeBackOffice::Reply::json(reply);
  });

  server.route(QStringLiteral("payment_settings"),
               [book, signedIn, unauthenticated](const FakeBackOffice::Request& req) {
                 if (!signedIn(req)) return unauthenticated();
                 const Json body = req.json();
                 if (!body.is_object()) return FakeBackOffice::Reply::json({{"success", 0}, {"message", "Invalid body"}}, 422);
                 // Both numbers are checked before anything is stored, so a refused request leaves
                 // the settings as they were.
                 for (const char* key : {"tax", "cash_discount_percentage"}) {
                   if (body.contains(key) && !isNumberText(body[key]))
                     return FakeBackOffice::Reply::json(
                         {{"success", 0}, {"message", std::string("The ") + key + " must be a number."}}, 422);
                 }
                 // A key the request leaves out keeps its value, and one that is not in the list
                 // is ignored.
                 for (const char* key : kSettingKeys)
                   if (body.contains(key)) book->profile[key] = body[key];
                 Json reply = {{"success", 1}, {"message", "Settings saved"}};
                 // Sends back all nine settings, including those the request did not touch.
                 for (const char* key : kSettingKeys) reply[key] = book->profile[key];
                 return FakeBackOffice::Reply::json(reply);
               });

  // Reads and saves through one route: a body that is an empty object or no object at all only
  // reads, and a filled one saves first. Both answer with the owner's current data.
  server.route(QStringLiteral("owner_profile"), [book, signedIn, unauthenticated](const FakeBackOffice::Request& req) {
    if (!signedIn(req)) return unauthenticated();
    const Json body = req.json();
    if (body.is_object() && !body.empty()) {
      // A save has to include the e-mail even when it stays the same, since a missing one counts
      // as empty and is refused.
      const QString email = QString::fromStdString(body.value("email", ""));
      if (!email.contains(QLatin1Char('@')))
        return FakeBackOffice::Reply::json({{"success", 0}, {"message", "The email must be a valid email address."}}, 422);
      const QString passcode = QString::fromStdString(body.value("passcode", ""));
      // The group is optional, so an empty passcode passes along with four to six digits: "1234"
      // is accepted and "123" is not. Sending an empty one clears the passcode, while leaving the
      // field out keeps it.
      static const QRegularExpression digits(QStringLiteral("^([0-9]{4,6})?$"));
      if (!digits.match(passcode).hasMatch())
        return FakeBackOffice::Reply::json({{"success", 0}, {"message", "The passcode must be 4 to 6 digits."}}, 422);
      for (const char* key : {"contact_name", "phone", "email", "passcode"})
        if (body.contains(key)) book->owner[key] = body[key];
      // The phone and e-mail are kept in both records, so they are copied across here; otherwise
      // the profile and login replies would go on showing the old ones.
      book->profile["userphone"] = book->owner["phone"];
      book->profile["useremail"] = book->owner["email"];
    }
    Json reply = {{"success", 1}};
    if (body.is_object() && !body.empty()) reply["message"] = "Profile saved";
    for (const auto& [key, value] : book->owner.items()) reply[key] = value;
    return FakeBackOffice::Reply::json(reply);
  });
  // The returned menu is handed to the product-save route below, so that both work on the same
  // one.
  const std::shared_ptr<FakeMenu> menu = installMenuRoutes(server);
  // Orders are taken once per client order id, like the server: a resent order gets its first answer.
  OrderDesk desk(server);
  // The order history with its voids and refunds, over the orders the desk took, and the sales
  // report reckoned over it.
  const std::shared_ptr<FakeOrderHistory> history = installOrderHistoryRoutes(server, desk);
  installSalesReportRoute(server, desk, history);
  // Product saves, add-on templates and the stock photo library of the product editor.
  installProductSaveRoute(server, menu);
  installAddonTemplateRoutes(server);
  installPhotoLibraryRoutes(server);
  // An open check paid at the till: the order takes what was paid, and is paid once it is covered.
  installOrderSettleRoute(server, desk, history);
  installTimeAndScheduleRoutes(server);
  // A floor plan to try dine-in at once.
  *installTableLayoutRoutes(server) = FakeTableLayout::demo();
  // The status address the register's dot asks (on the maker's site; tools/run.sh points it here).
  server.route(QStringLiteral("/up"), FakeBackOffice::Reply::text(QStringLiteral("OK")));
}

// Lists the owner first, then the staff members who are active and have a passcode. The staff come
// from FakeStaffBook::demo() and not from a running server's book, so changes made there are not
// reflected.
QStringList demoPasscodeLines(const DemoAccount& account) {
  QStringList lines;
  if (!account.ownerPasscode.isEmpty()) lines << QStringLiteral("Owner passcode: ") + account.ownerPasscode;
  for (const Json& member : FakeStaffBook::demo().staff) {
    const std::string passcode = member.value("passcode", "");
    if (passcode.empty() || member.value("status", "") != "active") continue;
    QString line = QString::fromStdString(member.value("name", ""));
    // The role is added in brackets only when it is an object; a member whose role is null gets
    // just the name.
    if (member["role"].is_object()) line += QStringLiteral(" (") + QString::fromStdString(member["role"].value("name", "")) + QLatin1Char(')');
    lines << line + QStringLiteral(" passcode: ") + QString::fromStdString(passcode);
  }
  return lines;
}

// Can also be installed on a server without the demo account, as it needs nothing from the account
// book.
void installTimeAndScheduleRoutes(FakeBackOffice& server) {
  // Punches are taken as they come; the reply body is not read by the till.
  server.route(QStringLiteral("timeclock/punch"), [](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    // An empty list of punches is accepted and counted as 0; a body without a list is refused. The
    // punches are counted but not stored.
    if (!body.is_object() || !body.contains("punches") || !body["punches"].is_array()) {
      return FakeBackOffice::Reply::json({{"message", "punches required"}}, 400);
    }
    return FakeBackOffice::Reply::json({{"message", "ok"}, {"count", body["punches"].size()}});
  });

  installScheduleRoutes(server);
}
