#pragma once
#include <QByteArray>
#include <nlohmann/json.hpp>

#include "services/api_provider.h"

// A reply body as ApiReply::data holds it: null when bytes were asked for, the JSON when JSON was
// asked for, `contentType` declares it and it reads, else the text. Throws outside_json::Refused
// for a JSON body nested too deeply or too large (ApiProvider then fails the call).
nlohmann::ordered_json decodeReplyBody(const QByteArray& bytes, ResponseType type, const QByteArray& contentType);
