/*
 * Builds a StaffModel from one JSON record, reading each field through DataUtil::present. Plain
 * text fields fall back to a default, while the creation time and the pay period anchor stay empty
 * optionals, so absence remains visible to callers.
 */
#include "features/staff/models/staff_model.h"

#include <QRegularExpression>

#include "services/data_util.h"

namespace {

using Json = nlohmann::ordered_json;

QString textOr(const Json& map, const char* key, const QString& fallback = QString()) {
  const Json* value = DataUtil::present(map, key);
  return value ? DataUtil::textOf(*value) : fallback;
}

std::optional<QString> optionalText(const Json& map, const char* key) {
  const Json* value = DataUtil::present(map, key);
  if (!value) return std::nullopt;
  return DataUtil::textOf(*value);
}

// "12" and 12 give 12; anything else, 12.0 included, gives 0.
qint64 idOf(const Json& map) {
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  const QString text = textOr(map, "id");
  if (!integer.match(text).hasMatch()) return 0;
  // Digits beyond the 64-bit range pass the pattern but fail here and give 0.
  bool ok = false;
  const qint64 id = text.toLongLong(&ok);
  return ok ? id : 0;
}

}  // namespace

StaffModel StaffModel::fromMap(const Json& map) {
  StaffModel staff;
  staff.id_ = idOf(map);
  staff.name_ = textOr(map, "name");
  staff.email_ = textOr(map, "email");
  staff.phone_ = textOr(map, "phone");
  staff.passcode_ = textOr(map, "passcode");
  staff.status_ = textOr(map, "status", QStringLiteral("active"));
  staff.notes_ = textOr(map, "notes");
  staff.createdAt_ = optionalText(map, "created_at");
  // A role that is no object leaves role_ empty, so users of role() must test it first.
  if (const Json* role = DataUtil::present(map, "role"); role && role->is_object()) staff.role_ = StaffRole::fromMap(*role);
  // Kept as the server wrote it; payPeriodTypeFrom does the trimming and case folding.
  staff.payPeriod_ = textOr(map, "pay_period", QStringLiteral("biweekly"));
  staff.payPeriodAnchor_ = optionalText(map, "pay_period_anchor");
  return staff;
}
