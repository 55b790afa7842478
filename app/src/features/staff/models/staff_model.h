#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "features/staff/models/role_model.h"

// One staff member as the employees endpoint sends it. The passcode is the server's clear text and
// lives only in this record in memory: nothing keeps or logs it.
class StaffModel {
 public:
  // Never fails: missing, null or ill-typed values give the defaults.
  static StaffModel fromMap(const nlohmann::ordered_json& map);

  qint64 id() const { return id_; }
  const QString& name() const { return name_; }
  const QString& email() const { return email_; }
  const QString& phone() const { return phone_; }
  const QString& passcode() const { return passcode_; }
  const QString& status() const { return status_; }
  const QString& notes() const { return notes_; }
  const std::optional<QString>& createdAt() const { return createdAt_; }
  const std::optional<StaffRole>& role() const { return role_; }
  const QString& payPeriod() const { return payPeriod_; }
  const std::optional<QString>& payPeriodAnchor() const { return payPeriodAnchor_; }

  bool operator==(const StaffModel&) const = default;

 private:
  StaffModel() = default;
  qint64 id_ = 0;
  QString name_;
  QString email_;
  QString phone_;
  QString passcode_;
  QString status_ = QStringLiteral("active");
  QString notes_;
  std::optional<QString> createdAt_;
  std::optional<StaffRole> role_;
  QString payPeriod_ = QStringLiteral("biweekly");
  std::optional<QString> payPeriodAnchor_;
};
