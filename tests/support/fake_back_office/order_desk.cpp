/*
 * Takes posted orders and remembers them by client order id, so a repeated post gets the first
 * answer again. The route and the desk share one State, and copies of a desk share it too, so what
 * the route stores is seen through each of them.
 */
#include "support/fake_back_office/order_desk.h"

#include "support/fake_back_office/fake_back_office.h"

namespace {
using Json = nlohmann::ordered_json;
}

OrderDesk::OrderDesk(FakeBackOffice& server, const QString& path, qint64 firstId) : state_(std::make_shared<State>()) {
  state_->next = firstId;
  // the route keeps the orders: the desk may go before the server
  server.route(path, [state = state_](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (!body.is_object()) return FakeBackOffice::Reply::json({{"message", "Invalid order"}}, 422);
    const QString client = body.contains("client_order_id") && body["client_order_id"].is_string()
                               ? QString::fromStdString(body["client_order_id"].get<std::string>())
                               : QString();
    if (!client.isEmpty()) {
      // Looked up before the refusal is asked, so an order already taken is still confirmed under
      // a refusal set later.
      auto it = state->orders.find(client);
      if (it != state->orders.end()) {
        ++it->posts;
        ++state->duplicates;
        return FakeBackOffice::Reply::json(
            {{"message", "Order placed"},
             {"response", Json::array({{{"inserted_id", it->serverId}, {"ordergenerateid", it->number.toStdString()}}})}});
      }
    }
    if (state->refuse) {
      // A refused order is not stored and uses up no server id; the same client id may be posted
      // again.
      if (const std::optional<QString> reason = state->refuse(body)) {
        ++state->refused;
        return FakeBackOffice::Reply::json({{"message", reason->toStdString()}}, 422);
      }
    }
    Order order;
    order.clientOrderId = client;
    order.serverId = state->next++;
    order.number = QStringLiteral("1001%1QM%2").arg(20250101).arg(order.serverId % 100);
    order.posts = 1;
    order.body = body;
    // Without a client id the order is answered but not kept, so stored() and find() do not know
    // it.
    if (!client.isEmpty()) {
      state->orders.insert(client, order);
      state->order << client;
    }
    return FakeBackOffice::Reply::json(
        {{"message", "Order placed"},
         {"response", Json::array({{{"inserted_id", order.serverId}, {"ordergenerateid", order.number.toStdString()}}})}});
  });
}

void OrderDesk::setRefusal(std::function<std::optional<QString>(const Json&)> refuse) {
  state_->refuse = std::move(refuse);
}

int OrderDesk::stored() const { return int(state_->orders.size()); }
int OrderDesk::duplicates() const { return state_->duplicates; }
int OrderDesk::refused() const { return state_->refused; }

// The pointer leads into the hash: use it before another order is posted.
const OrderDesk::Order* OrderDesk::find(const QString& clientOrderId) const {
  auto it = state_->orders.constFind(clientOrderId);
  return it == state_->orders.constEnd() ? nullptr : &*it;
}

QStringList OrderDesk::clientIdsInOrder() const { return state_->order; }
