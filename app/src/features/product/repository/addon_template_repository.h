#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "services/api_provider.h"

// One option of a template group.
struct AddonTemplateSub {
  QString name;
  double price = 0;
  static AddonTemplateSub fromJson(const nlohmann::ordered_json& map);  // throws on a non-object
  nlohmann::ordered_json toJson() const;                                 // "name", "price"
  bool operator==(const AddonTemplateSub&) const = default;
};

// One add-on group of a template.
struct AddonTemplateGroup {
  QString name;
  qint64 count = 0;
  QList<AddonTemplateSub> subs;
  static AddonTemplateGroup fromJson(const nlohmann::ordered_json& map);  // throws where unreadable
  nlohmann::ordered_json toJson() const;                                   // "name", "count", "subs"
  bool operator==(const AddonTemplateGroup&) const = default;
};

// A named set of add-on groups kept on the server.
struct AddonTemplate {
  qint64 id = 0;
  QString name;
  QList<AddonTemplateGroup> addons;
  static AddonTemplate fromJson(const nlohmann::ordered_json& map);  // throws where unreadable
  bool operator==(const AddonTemplate&) const = default;
};

struct AddonTemplateSaveResult {
  std::optional<AddonTemplate> templ;
  bool updated = false;
  std::optional<QString> message;
  bool operator==(const AddonTemplateSaveResult&) const = default;
};

// The restaurant's add-on templates on the server. Nothing is kept locally and no call throws:
// a failure is an empty, false or failed result.
class AddonTemplateRepository {
 public:
  static inline const QString kSaveFailed = QStringLiteral("Could not save the template");

  AddonTemplateRepository() = default;

  // The templates in the server's order; none on any failure.
  QCoro::Task<std::optional<QList<AddonTemplate>>> list();
  QCoro::Task<AddonTemplateSaveResult> save(QString name, QList<AddonTemplateGroup> groups);
  QCoro::Task<bool> remove(qint64 id);  // the server's "delete"

 private:
  ApiProvider api_;
};
