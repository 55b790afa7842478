#pragma once
// Pay periods on local calendar dates (end exclusive), the time-clock settings and the per-staff
// pay-period kind and anchor taken from the staff cache.
#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

enum class PayPeriodType { weekly, biweekly, semimonthly, monthly };

QString payPeriodTypeName(PayPeriodType type);
// Never fails: anything it does not know is biweekly.
PayPeriodType payPeriodTypeFrom(const std::optional<QString>& text);

struct PayPeriod {
  QDateTime start;  // local midnight of the first day
  QDateTime end;    // local midnight of the day after the last day
  PayPeriodType type = PayPeriodType::biweekly;

  QDateTime endInclusive() const;
  bool contains(const QDateTime& date) const;
  QString toString() const;
  bool operator==(const PayPeriod& o) const { return start == o.start && end == o.end && type == o.type; }
};

size_t qHash(const PayPeriod& period, size_t seed = 0) noexcept;

class PayPeriodResolver {
 public:
  static PayPeriod periodFor(const QDateTime& date, const QDateTime& anchor, PayPeriodType type);
  static int _daysInMonth(int year, int month);
};

struct TimesheetConfig {
  bool enabled = true;
  bool requirePasscodeToPunch = true;
  bool breaksEnabled = true;
  bool breaksDefaultPaid = false;
  qint64 maxShiftHours = 12;
  bool staffCanViewOwnTimesheet = true;
  PayPeriodType defaultPayPeriod = PayPeriodType::biweekly;
  qint64 clockSkewToleranceMinutes = 2;

  bool operator==(const TimesheetConfig&) const = default;

  // The record with every field at its default.
  static const std::shared_ptr<const TimesheetConfig>& defaults();

  static TimesheetConfig fromJson(const std::optional<QString>& text);
  static TimesheetConfig fromMap(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toMap() const;
  QString toJson() const;

  qint64 maxShiftSeconds() const { return maxShiftHours * 3600; }
  qint64 clockSkewToleranceSeconds() const { return clockSkewToleranceMinutes * 60; }

  static bool _bool(const nlohmann::ordered_json* value, bool fallback);
  static qint64 _int(const nlohmann::ordered_json* value, qint64 fallback);
};

struct PayPeriodAssignment {
  QDateTime anchor;  // local midnight
  PayPeriodType type = PayPeriodType::biweekly;
  bool operator==(const PayPeriodAssignment&) const = default;
};

// Each staff member's pay-period kind and anchor as the staff cache held them at `load`.
class PayPeriodDirectory {
 public:
  PayPeriodDirectory(QHash<qint64, PayPeriodAssignment> byStaff, std::shared_ptr<const TimesheetConfig> config)
      : byStaff_(std::move(byStaff)), config_(std::move(config)) {}

  // Reads "staff_identities" from the data store; never fails.
  static QCoro::Task<PayPeriodDirectory> load(std::shared_ptr<const TimesheetConfig> config);
  // The same from the cache text itself.
  static PayPeriodDirectory fromText(const std::optional<QString>& text, std::shared_ptr<const TimesheetConfig> config);

  PayPeriodAssignment forStaff(qint64 staffId) const;
  const TimesheetConfig& config() const { return *config_; }

  static QDateTime _parseAnchor(const std::optional<QString>& text);
  static const QDateTime& _defaultAnchor();

 private:
  QHash<qint64, PayPeriodAssignment> byStaff_;
  std::shared_ptr<const TimesheetConfig> config_;
};
