#pragma once
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>

// The server's id of the order in a decoded checkout reply body: the first "response" element's
// "inserted_id". (OrderOutbox::parseOrderNumber reads the order number of the same body.)
std::optional<qint64> checkoutReplyServerId(const nlohmann::ordered_json& data);
