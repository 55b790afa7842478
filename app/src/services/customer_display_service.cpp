/*
 * Turns the till's state into JSON texts for a window on a second screen and brings the customer's
 * tip choice back. initialize() picks a display, shows the route and then sets enabled_; until
 * that, sendLater drops what it is given. An outgoing text goes from one of the message builders
 * through sendLater to the bridge's send, which wraps it as a method call on the display channel.
 * Answers reach the handler set by listen and go through receive to tipSelectedHook. The idle and
 * cart messages read the signed-in account anew each time.
 */
#include "services/customer_display_service.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/bloc.h"
#include "core/navigator.h"
#include "main/secondary_display_main.h"
#include "main/secondary_screen.h"
#include "qm_method_codec.h"
#include "services/app_log.h"
#include "services/money.h"
#include "services/storage.h"
#include "core/outside_json.h"

namespace {
using DisplayJson = nlohmann::ordered_json;

// Empty text stands for no account, a missing key and a value that is not a string alike, so the
// messages keep these fields in every case.
QString accountText(const std::shared_ptr<const DisplayJson>& account, const char* key) {
  if (!account) return {};
  auto it = account->find(key);
  return it != account->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// An account record that cannot be read counts as nobody signed in: the message then goes out with
// an empty name and logo instead of failing.
std::shared_ptr<const DisplayJson> signedInAccount() {
  try {
    return Storage().loginUserRecord();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

// ---- the window bridge

WindowDisplayBridge::WindowDisplayBridge() = default;

WindowDisplayBridge::~WindowDisplayBridge() {
  delete window_.data();  // its screen lets go of the link first
  // showRoute handed out the address of link_, which dies with this object, so the shared pointer
  // has to be cleared here.
  SecondaryScreen::setMessenger(nullptr);
}

// The till's own screen first (id 0), then the others in the windowing system's order.
QList<QRect> WindowDisplayBridge::screenAreas() const {
  QList<QRect> out;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) out.append(primary->geometry());
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) out.append(s->geometry());
  return out;
}

QCoro::Task<std::optional<QList<CustomerDisplayBridge::Display>>> WindowDisplayBridge::listDisplays(QString category) {
  // The windowing system knows no display categories.
  if (!category.isEmpty()) co_return std::nullopt;
  QList<Display> displays;
  const QList<QRect> areas = screenAreas();
  // The id is the position in screenAreas(), and showRoute looks it up the same way, so both
  // depend on that order. Two screens give the ids 0 and 1.
  for (int i = 0; i < areas.size(); ++i) displays.append(Display{i, QStringLiteral("Display %1").arg(i)});
  co_return displays;
}

QCoro::Task<void> WindowDisplayBridge::showRoute(qint64 displayId, QString route) {
  // The screens are read again because one may have gone since listDisplays; an id past the end
  // then throws instead of indexing outside the list.
  const QList<QRect> areas = screenAreas();
  if (displayId < 0 || displayId >= areas.size()) throw std::runtime_error("no such display");
  const QRect area = areas[int(displayId)];
  // The previous window goes first, so two windows never share link_, and the messenger is in
  // place before the new window's code runs.
  delete window_.data();
  SecondaryScreen::setMessenger(&link_);
  auto* app = new MySecondApp;
  // For "presentation" the window stays on the page it starts with; another route replaces that
  // page.
  if (route != QLatin1String("presentation")) app->navigator().pushReplacementNamed(route);
  // Closing the window deletes it, which turns the QPointer window_ null; from then on send throws
  // instead of using a dead window.
  app->setAttribute(Qt::WA_DeleteOnClose);
  app->setGeometry(area);
  app->showFullScreen();
  window_ = app;
  co_return;
}

QCoro::Task<void> WindowDisplayBridge::send(QString text) {
  if (!window_) throw std::runtime_error("the customer display window is closed");
  link_.sendToModule(customer_display::kChannel,
                     qm::codec::encodeMethodCall(customer_display::kToPresentation, QCborValue(text)));
  co_return;
}

void WindowDisplayBridge::listen(std::function<void(const QString&)> onText) {
  // An empty function takes the handler off the channel; wrapping it in the lambda below would
  // call an empty std::function on the next answer.
  if (!onText) {
    link_.setPlatformHandler(customer_display::kChannel, nullptr);
    return;
  }
  link_.setPlatformHandler(customer_display::kChannel,
                           [onText = std::move(onText)](const QByteArray& bytes, BinaryMessenger::Reply respond) {
                             const auto call = qm::codec::decodeMethodCall(bytes);
                             if (call && call->method == customer_display::kToMain && call->args.isString())
                               onText(call->args.toString());
                             // Calls that were ignored, with another method or an argument that is
                             // no string, get the success reply too.
                             if (respond) respond(qm::codec::encodeSuccess());
                           });
}

// ---- the service

CustomerDisplayService& CustomerDisplayService::instance() {
  // Never deleted, so no static destructor takes the service away while the process is exiting.
  static CustomerDisplayService* service = new CustomerDisplayService;
  return *service;
}

void CustomerDisplayService::setBridge(std::shared_ptr<CustomerDisplayBridge> bridge) {
  bridge_ = std::move(bridge);
  // The new bridge has shown nothing yet, so sending stays off until initialize() succeeds with
  // it, and a failure may be logged again.
  enabled_ = false;
  toldOff_ = false;
}

CustomerDisplayBridge& CustomerDisplayService::bridge() {
  if (!bridge_) bridge_ = std::make_shared<WindowDisplayBridge>();
  return *bridge_;
}

QCoro::Task<void> CustomerDisplayService::initialize() {
  // Called for its side effect: it creates the window bridge when none is set, so the copy below
  // is never null.
  bridge();
  // This copy keeps the bridge alive across the awaits, even if setBridge replaces bridge_ in the
  // meantime.
  std::shared_ptr<CustomerDisplayBridge> keep = bridge_;
  try {
    auto presentation = keep->listDisplays(kPresentationCategory);
    const std::optional<QList<CustomerDisplayBridge::Display>> found = co_await std::move(presentation);
    QList<CustomerDisplayBridge::Display> displays = found.value_or(QList<CustomerDisplayBridge::Display>{});
    // WindowDisplayBridge answers a named category with nullopt, so with it the choice is made
    // here, from the list of all displays. Screens 0 and 1 leave only 1; a display without an id
    // counts as 0 and is dropped as well.
    if (displays.isEmpty()) {
      auto all = keep->listDisplays(QString());
      const std::optional<QList<CustomerDisplayBridge::Display>> every = co_await std::move(all);
      for (const CustomerDisplayBridge::Display& d : every.value_or(QList<CustomerDisplayBridge::Display>{}))
        if (d.displayId.value_or(0) != 0) displays.append(d);
    }
    if (displays.isEmpty()) {
      // The flag is shared with the catch below: whichever reason comes first is logged, and
      // repeated calls stay quiet.
      if (!toldOff_) {
        toldOff_ = true;
        dd(QStringLiteral("Customer display: no second screen, nothing is shown to the customer"));
      }
      co_return;
    }
    // Only a display from the category list can lack an id here, since the second list has dropped
    // those.
    if (!displays.first().displayId) co_return;
    auto show = keep->showRoute(*displays.first().displayId, QStringLiteral("presentation"));
    co_await std::move(show);
    // A showRoute that throws goes to the catch and does not reach this line.
    enabled_ = true;
    keep->listen([](const QString& text) { CustomerDisplayService::receive(text); });
  } catch (const std::exception& e) {
    if (!toldOff_) {
      toldOff_ = true;
      dd(QStringLiteral("Customer display not available: ") + QString::fromUtf8(e.what()));
    }
  }
}

void CustomerDisplayService::sendLater(QString json) {
  if (!enabled_) return;
  // The task may outlast this call and a setBridge, so it gets its own share of the bridge.
  std::shared_ptr<CustomerDisplayBridge> keep = bridge_;
  // Bridge and text are parameters, not captures: parameters are kept in the coroutine's frame,
  // while captures would die with the temporary lambda at the end of this statement, before a
  // suspended send resumes.
  StateHolder::launch([](std::shared_ptr<CustomerDisplayBridge> bridge, QString json) -> QCoro::Task<void> {
    try {
      auto sent = bridge->send(std::move(json));
      co_await std::move(sent);
    } catch (const std::exception&) {
      // dropped: the till never waits for the customer's screen
    }
  }(std::move(keep), std::move(json)));
}

QCoro::Task<void> CustomerDisplayService::showIdle() {
  sendLater(idleJson());
  co_return;
}

void CustomerDisplayService::update(const QList<CartItem>& lines, const std::optional<TotalCartModel>& totals) {
  // sendLater checks this too; checking here spares reading the account and building the JSON on
  // cart changes while there is no display.
  if (!enabled_) return;
  sendLater(invoiceJson(lines, totals));
}

void CustomerDisplayService::showTipPrompt(const TipPrompt& prompt) { sendLater(tipPromptJson(prompt)); }

void CustomerDisplayService::hideTipPrompt() { sendLater(hiddenTipPromptJson()); }

// A cart message without lines: the sums are zero, tax and service fee are null, and the discount
// and tax label keys are left out.
QString CustomerDisplayService::idleJson() {
  const std::shared_ptr<const DisplayJson> account = signedInAccount();
  const DisplayJson out{{"storeName", accountText(account, "username").toStdString()},
                        {"logo", accountText(account, "logo").toStdString()},
                        {"items", DisplayJson::array()},
                        {"subtotal", 0},
                        {"tax", nullptr},
                        {"serviceFee", nullptr},
                        {"total", 0}};
  return QString::fromStdString(out.dump());
}

QString CustomerDisplayService::invoiceJson(const QList<CartItem>& lines, const std::optional<TotalCartModel>& totals) {
  const std::shared_ptr<const DisplayJson> account = signedInAccount();
  DisplayJson items = DisplayJson::array();
  for (const CartItem& line : lines) {
    DisplayJson addons = DisplayJson::array();
    for (const QString& a : line.cartAddons) addons.push_back(a.toStdString());
    QString name = line.name;
    // a size without a name adds nothing worth showing
    if (line.sizeId != 0 && !line.sizeName.trimmed().isEmpty()) name += QStringLiteral(" (") + line.sizeName + QStringLiteral(")");
    // The price includes the add-ons but is not multiplied by the quantity: 4.00 with add-ons of
    // 0.50 and quantity 2 is sent as price 4.50 and qty 2.
    items.push_back({{"name", name.toStdString()},
                     {"qty", line.quantity},
                     {"price", line.price + line.addonsUnitTotal()},
                     {"addons", addons}});
  }
  const double subtotal = totals ? totals->subTotal : 0.0;
  const double discount = totals ? totals->discountAmount() : 0.0;
  DisplayJson out{{"storeName", accountText(account, "username").toStdString()},
                  {"logo", accountText(account, "logo").toStdString()},
                  {"items", items},
                  {"subtotal", subtotal}};
  out["discount"] = discount > 0 ? DisplayJson(discount) : DisplayJson(nullptr);
  // The discount is above zero only when totals has a value, which is what permits the dereference
  // here.
  out["discountPercent"] = discount > 0 ? DisplayJson(totals->discountPercent) : DisplayJson(nullptr);
  out["tax"] = totals ? totals->tax : 0.0;
  out["taxLabel"] = TaxLabel::of(account.get()).toStdString();
  // a fee of the totals is shown, so the lines add up to the total
  out["serviceFee"] = totals && totals->serviceFee != 0 ? DisplayJson(totals->serviceFee) : DisplayJson(nullptr);
  out["total"] = totals ? totals->toPay() : 0.0;
  return QString::fromStdString(out.dump());
}

// The "kind" key sets tip prompts apart from idle and cart messages, which have none; "show" tells
// opening from hiding.
QString CustomerDisplayService::tipPromptJson(const TipPrompt& p) {
  DisplayJson presets = DisplayJson::array();
  for (double v : p.presets) presets.push_back(v);
  const DisplayJson out{{"kind", "tip_prompt"},          {"show", true},        {"base", p.base},
                        {"presets", presets},            {"tip", p.tip},        {"method", p.method.toStdString()},
                        {"total", p.total},              {"allowCustom", p.allowCustom}};
  return QString::fromStdString(out.dump());
}

QString CustomerDisplayService::hiddenTipPromptJson() {
  return QString::fromStdString(DisplayJson{{"kind", "tip_prompt"}, {"show", false}}.dump());
}

void CustomerDisplayService::receive(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  const DisplayJson json = outside_json::tryParse(bytes);
  if (json.is_discarded() || !json.is_object()) return;
  const auto kind = json.find("kind");
  if (kind == json.end() || !kind->is_string() || kind->get<std::string>() != "tip_selected") return;
  // A missing or null number reads as 0, while a value of another type gives nothing and drops the
  // whole message. A bare {"kind":"tip_selected"} therefore reaches the hook as tip 0, method
  // "none" and percent 0.
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return 0.0;
    if (!it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  const std::optional<double> tip = number("tip");
  const std::optional<double> percent = number("percent");
  // a tip that would lower the total, or no number at all, is not a tip
  if (!tip || !percent || !std::isfinite(*tip) || *tip < 0 || !std::isfinite(*percent) || *percent < 0) return;
  QString method = QStringLiteral("none");
  if (const auto it = json.find("method"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) return;
    method = QString::fromStdString(it->get<std::string>());
  }
  // The hook is copied before the call, so the running function stays alive even if it clears or
  // replaces tipSelectedHook; when none is set the tip is dropped.
  if (const auto hook = tipSelectedHook) hook(*tip, method, *percent);
}
