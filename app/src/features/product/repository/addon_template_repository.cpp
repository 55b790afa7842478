/*
 * Reads, saves and deletes add-on templates over the server's API and turns them to and from JSON.
 * A template nests groups and a group nests options; each level's fromJson throws when its value
 * is not an object, and listOf throws when a nested list is something else, so one bad option
 * fails the whole reply. The repository's coroutines catch std::exception, log it and answer with
 * an empty, false or failed result. Each of them checks succeeded() before it trusts anything else
 * in the reply.
 */
#include "features/product/repository/addon_template_repository.h"

#include "enviroment/enviroment.h"
#include "features/product/models/product_model.h"
#include "services/app_log.h"
#include "services/data_util.h"

namespace {

using Json = nlohmann::ordered_json;

// Derives from std::runtime_error so that the std::exception handlers in the repository catch it
// just as they catch a failed request.
struct UnreadableTemplate : std::runtime_error {
  UnreadableTemplate() : std::runtime_error("unreadable add-on template") {}
};

// A missing key, a JSON null and a non-object all give nullptr. The pointer leads into the passed
// object, so it holds only while that object lives unchanged.
const Json* templateMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString textOf(const Json& map, const char* key) {
  const Json* v = templateMember(map, key);
  return v ? DataUtil::textOf(*v) : QString();
}

// An absent list is empty; anything else that is not a list cannot be read.
const Json& listOf(const Json& map, const char* key) {
  // Static, because the function returns a reference and an absent list has no value in the map to
  // refer to.
  static const Json empty = Json::array();
  const Json* v = templateMember(map, key);
  if (!v) return empty;
  if (!v->is_array()) throw UnreadableTemplate();
  return *v;
}

bool isTrue(const Json& reply, const char* key) {
  const Json* v = templateMember(reply, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The status must be a JSON true: the number 1 or the text "true" fails isTrue and counts as a
// refusal.
bool succeeded(const ApiReply& reply) { return reply.statusCode == 200 && isTrue(reply.data, "status"); }

}  // namespace

AddonTemplateSub AddonTemplateSub::fromJson(const Json& map) {
  if (!map.is_object()) throw UnreadableTemplate();
  // The price is read by way of its text; text that gives no decimal becomes 0 instead of failing
  // the template.
  return {textOf(map, "name"), MenuJson::decimalOf(textOf(map, "price")).value_or(0)};
}

Json AddonTemplateSub::toJson() const {
  Json j = Json::object();
  j["name"] = name.toStdString();
  j["price"] = price;
  return j;
}

AddonTemplateGroup AddonTemplateGroup::fromJson(const Json& map) {
  if (!map.is_object()) throw UnreadableTemplate();
  AddonTemplateGroup g;
  g.name = textOf(map, "name");
  g.count = MenuJson::integerOf(textOf(map, "count")).value_or(0);
  for (const Json& s : listOf(map, "subs")) g.subs.append(AddonTemplateSub::fromJson(s));
  return g;
}

Json AddonTemplateGroup::toJson() const {
  Json subsJson = Json::array();
  for (const AddonTemplateSub& s : subs) subsJson.push_back(s.toJson());
  Json j = Json::object();
  j["name"] = name.toStdString();
  j["count"] = count;
  j["subs"] = std::move(subsJson);
  return j;
}

AddonTemplate AddonTemplate::fromJson(const Json& map) {
  if (!map.is_object()) throw UnreadableTemplate();
  AddonTemplate t;
  t.id = MenuJson::integerOf(textOf(map, "id")).value_or(0);
  t.name = textOf(map, "name");
  for (const Json& g : listOf(map, "addons")) t.addons.append(AddonTemplateGroup::fromJson(g));
  return t;
}

QCoro::Task<std::optional<QList<AddonTemplate>>> AddonTemplateRepository::list() {
  try {
    QCoro::Task<ApiReply> post = api_.post(Enviroment::addonTemplatesUrl(), Json::object());
    const ApiReply reply = co_await std::move(post);
    // None tells a failed load apart from a server without templates, which gives an empty list.
    if (!succeeded(reply)) co_return std::nullopt;
    QList<AddonTemplate> templates;
    for (const Json& t : listOf(reply.data, "templates")) templates.append(AddonTemplate::fromJson(t));
    co_return templates;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Add-on templates not loaded: ") + QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

// Both arguments are taken by value, so the coroutine frame owns them while the request is under
// way.
QCoro::Task<AddonTemplateSaveResult> AddonTemplateRepository::save(QString name, QList<AddonTemplateGroup> groups) {
  try {
    Json addons = Json::array();
    for (const AddonTemplateGroup& g : groups) addons.push_back(g.toJson());
    Json body = Json::object();
    body["name"] = name.toStdString();
    body["addons"] = std::move(addons);
    QCoro::Task<ApiReply> post = api_.post(Enviroment::addonTemplateSaveUrl(), body);
    const ApiReply reply = co_await std::move(post);
    if (!succeeded(reply)) {
      // The server's own message is passed on when it is a non-empty string; an absent, empty or
      // non-text one falls back to kSaveFailed.
      const Json* message = templateMember(reply.data, "message");
      const bool said = message && message->is_string() && !message->get<std::string>().empty();
      co_return AddonTemplateSaveResult{std::nullopt, false,
                                        said ? QString::fromStdString(message->get<std::string>()) : kSaveFailed};
    }
    const Json* stored = templateMember(reply.data, "template");
    // An accepted save without the stored template goes to the handler below and ends as a failed
    // result, since callers take the presence of templ as success.
    if (!stored) throw UnreadableTemplate();
    co_return AddonTemplateSaveResult{AddonTemplate::fromJson(*stored), isTrue(reply.data, "updated"), std::nullopt};
  } catch (const std::exception& e) {
    dd(QStringLiteral("Add-on template not saved: ") + QString::fromUtf8(e.what()));
  }
  co_return AddonTemplateSaveResult{std::nullopt, false, kSaveFailed};
}

QCoro::Task<bool> AddonTemplateRepository::remove(qint64 id) {
  try {
    Json body = Json::object();
    body["id"] = id;
    QCoro::Task<ApiReply> post = api_.post(Enviroment::addonTemplateDeleteUrl(), body);
    const ApiReply reply = co_await std::move(post);
    co_return succeeded(reply);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Add-on template not deleted: ") + QString::fromUtf8(e.what()));
  }
  co_return false;
}
