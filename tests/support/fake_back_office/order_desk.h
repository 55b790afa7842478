#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class FakeBackOffice;

// The checkout endpoint as the real server takes orders: one order per client order id. A
// repeated post of a stored client id is answered with the first answer and counted as a
// duplicate, so a test can tell "stored once" from "posted once".
class OrderDesk {
 public:
  struct Order {
    QString clientOrderId;
    qint64 serverId = 0;
    QString number;
    int posts = 0;  // every post of this client id, the first included
    nlohmann::ordered_json body;
  };

  // Installs the route `path` (relative to the API path) on `server`.
  explicit OrderDesk(FakeBackOffice& server, const QString& path = QStringLiteral("checkout"), qint64 firstId = 5001);

  // Orders for which `refuse` answers a reason are refused with 422 {"message": reason}.
  void setRefusal(std::function<std::optional<QString>(const nlohmann::ordered_json& body)> refuse);

  int stored() const;      // distinct client ids taken
  int duplicates() const;  // posts of a client id already stored
  int refused() const;     // posts answered 422
  const Order* find(const QString& clientOrderId) const;
  QStringList clientIdsInOrder() const;  // as first stored

 private:
  struct State {
    QHash<QString, Order> orders;
    QStringList order;
    qint64 next = 5001;
    int duplicates = 0;
    int refused = 0;
    std::function<std::optional<QString>(const nlohmann::ordered_json&)> refuse;
  };
  std::shared_ptr<State> state_;
};
