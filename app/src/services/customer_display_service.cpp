#include "services/customer_display_service.h"

#include <QCborMap>
#include <nlohmann/json.hpp>

#include "core/bloc.h"
#include "core/method_channel.h"
#include "main/secondary_screen.h"
#include "services/money.h"
#include "services/storage.h"

namespace {
using Json = nlohmann::ordered_json;

QString accountText(const std::optional<Json>& account, const char* key) {
  if (!account) return {};
  auto it = account->find(key);
  return it != account->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
}  // namespace

CustomerDisplayService& CustomerDisplayService::instance() {
  static CustomerDisplayService* service = new CustomerDisplayService;
  return *service;
}

QCoro::Task<void> CustomerDisplayService::initialize() {
  try {
    MethodChannel channel(kDisplaysChannel);
    auto list = channel.invokeMethod(QStringLiteral("listDisplays"));
    const QCborValue displays = co_await std::move(list);
    // A presentation display first, else any display other than the main one.
    std::optional<qint64> chosen;
    for (const QCborValue& d : displays.toArray())
      if (d.toMap().value(QStringLiteral("category")).toString() == QLatin1String("presentation")) {
        chosen = d.toMap().value(QStringLiteral("displayId")).toInteger();
        break;
      }
    if (!chosen)
      for (const QCborValue& d : displays.toArray())
        if (d.toMap().value(QStringLiteral("displayId")).toInteger() != 0) {
          chosen = d.toMap().value(QStringLiteral("displayId")).toInteger();
          break;
        }
    if (!chosen) co_return;
    auto show = channel.invokeMethod(QStringLiteral("showSecondaryDisplay"),
                                     QCborMap{{QStringLiteral("displayId"), *chosen},
                                              {QStringLiteral("routerName"), QStringLiteral("presentation")}});
    co_await std::move(show);
    enabled_ = true;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Customer display not available: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> CustomerDisplayService::showIdle() {
  if (!enabled_) co_return;
  auto sent = send(invoiceJson({}, std::nullopt));
  co_await std::move(sent);
}

void CustomerDisplayService::update(const QList<CartItem>& lines, const std::optional<TotalCartModel>& totals) {
  if (!enabled_) return;
  StateHolder::launch(send(invoiceJson(lines, totals)));
}

QString CustomerDisplayService::invoiceJson(const QList<CartItem>& lines, const std::optional<TotalCartModel>& totals) {
  std::optional<Json> account;
  try {
    account = Storage().getLoginUserJsonSync();
  } catch (const std::exception&) {
  }
  Json items = Json::array();
  for (const CartItem& line : lines) {
    Json addons = Json::array();
    for (const QString& a : line.cartAddons) addons.push_back(a.toStdString());
    items.push_back({{"name", line.name.toStdString()},
                     {"qty", line.quantity},
                     {"price", line.price + line.addonsUnitTotal()},
                     {"addons", addons}});
  }
  Json out{{"storeName", accountText(account, "username").toStdString()},
           {"logo", accountText(account, "logo").toStdString()},
           {"items", items},
           {"subtotal", totals ? totals->totalAmount : 0.0}};
  const double discountPercent = totals ? totals->discountPercent : 0;
  if (discountPercent > 0) {
    out["discount"] = totals->discountAmount();
    out["discountPercent"] = discountPercent;
  }
  out["tax"] = totals ? totals->tax : 0.0;
  out["taxLabel"] = TaxLabel::of(account).toStdString();
  out["serviceFee"] = totals ? totals->serviceFee : 0.0;
  out["total"] = totals ? totals->toPay() : 0.0;
  return QString::fromStdString(out.dump());
}

QCoro::Task<void> CustomerDisplayService::send(QString json) {
  try {
    MethodChannel channel(customer_display::kChannel);
    auto call = channel.invokeMethod(customer_display::kToPresentation, QCborValue(json));
    co_await std::move(call);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Customer display update failed: ") + QString::fromUtf8(e.what()));
  }
}
