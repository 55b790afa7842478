/*
 * Works out which pay period holds a given date, and reads the settings and per-staff assignments
 * that supply the anchor and kind it needs. PayPeriodDirectory::load fetches the cached staff
 * text, fromText turns it into a map by staff id, and forStaff answers from that map or falls back
 * to a fixed anchor; its result is what periodFor takes. Bad input is not reported: unusable text
 * gives defaults and unusable staff entries are skipped. Period bounds are local midnights.
 */
#include "features/time_clock/models/pay_period.h"

#include <QRegularExpression>
#include <algorithm>

#include "core/floor_div.h"
#include "core/local_day.h"
#include "services/big_storage.h"
#include "services/storage.h"
#include "services/data_util.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

QDateTime localMidnight(const QDate& d) { return LocalDay::start(d); }

// A value's calendar date read from its own fields (a UTC value by its UTC fields).
QDate ownDate(const QDateTime& value) { return value.date(); }

// The JSON value as text: a string as it is, anything else as JSON; none when missing or null.
std::optional<QString> textForm(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  // The JSON number 7 and the string "7" both come out as "7", so wholeNumber reads either.
  return QString::fromStdString(value->dump());
}

// Takes an optional sign and digits alone, so "12.0", "1e3" and "" give none. Digits too large for
// 64 bits pass the pattern but fail the conversion, and give none too.
std::optional<qint64> wholeNumber(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
  if (!re.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

}  // namespace

// toMap stores these names and payPeriodTypeFrom reads them back; a name changed here alone would
// read back as biweekly.
QString payPeriodTypeName(PayPeriodType type) {
  switch (type) {
    case PayPeriodType::weekly:
      return QStringLiteral("weekly");
    case PayPeriodType::biweekly:
      return QStringLiteral("biweekly");
    case PayPeriodType::semimonthly:
      return QStringLiteral("semimonthly");
    case PayPeriodType::monthly:
      return QStringLiteral("monthly");
  }
  return QStringLiteral("biweekly");
}

PayPeriodType payPeriodTypeFrom(const std::optional<QString>& text) {
  const QString t = text.value_or(QString()).trimmed().toLower();
  if (t == QStringLiteral("weekly")) return PayPeriodType::weekly;
  if (t == QStringLiteral("semimonthly") || t == QStringLiteral("semi_monthly")) return PayPeriodType::semimonthly;
  if (t == QStringLiteral("monthly")) return PayPeriodType::monthly;
  return PayPeriodType::biweekly;
}

// Steps back one calendar day rather than 24 hours, so a daylight-saving change cannot move the
// result to another date.
QDateTime PayPeriod::endInclusive() const { return localMidnight(end.date().addDays(-1)); }

// Compares dates, not instants: 23:59 on the last day is inside, and the day of `end` is outside.
bool PayPeriod::contains(const QDateTime& date) const {
  const QDate d = ownDate(date);
  return d >= start.date() && d < end.date();
}

QString PayPeriod::toString() const {
  return QStringLiteral("PayPeriod(%1 .. %2, %3)")
      .arg(start.date().toString(QStringLiteral("yyyy-MM-dd")),
           endInclusive().date().toString(QStringLiteral("yyyy-MM-dd")), payPeriodTypeName(type));
}

// Uses the same three fields as operator==, so equal periods get equal hashes.
size_t qHash(const PayPeriod& p, size_t seed) noexcept {
  return qHashMulti(seed, p.start.toMSecsSinceEpoch(), p.end.toMSecsSinceEpoch(), int(p.type));
}

int PayPeriodResolver::_daysInMonth(int year, int month) { return QDate(year, month, 1).daysInMonth(); }

// Weekly and biweekly periods are counted from the anchor, monthly ones use just its day of the
// month, and semimonthly ones ignore it.
PayPeriod PayPeriodResolver::periodFor(const QDateTime& dateValue, const QDateTime& anchorValue, PayPeriodType type) {
  const QDate date = ownDate(dateValue);
  const QDate anchor = ownDate(anchorValue);
  PayPeriod out;
  out.type = type;
  switch (type) {
    case PayPeriodType::weekly:
    case PayPeriodType::biweekly: {
      // With a biweekly anchor of 2024-01-01, the date 2024-01-20 is 19 days on, so k is 1 and the
      // period runs from 01-15 up to 01-29. The division must round down: the day before the
      // anchor needs k = -1, since k = 0 would give a period starting after the date.
      const qint64 step = type == PayPeriodType::weekly ? 7 : 14;
      // QDate counts whole calendar days, so a daylight-saving change in between does not matter.
      const qint64 k = floorDiv(anchor.daysTo(date), step);
      const QDate start = anchor.addDays(k * step);
      out.start = localMidnight(start);
      out.end = localMidnight(start.addDays(step));
      break;
    }
    case PayPeriodType::semimonthly:
      if (date.day() > 15) {
        out.start = localMidnight(QDate(date.year(), date.month(), 16));
        out.end = localMidnight(QDate(date.year(), date.month(), 1).addMonths(1));
      } else {
        out.start = localMidnight(QDate(date.year(), date.month(), 1));
        out.end = localMidnight(QDate(date.year(), date.month(), 16));
      }
      break;
    case PayPeriodType::monthly: {
      const int a = anchor.day();
      // An anchor day the month lacks becomes its last day: day 31 falls on 29 February in 2024.
      auto clamped = [a](const QDate& firstOfMonth) {
        return QDate(firstOfMonth.year(), firstOfMonth.month(),
                     std::min(a, _daysInMonth(firstOfMonth.year(), firstOfMonth.month())));
      };
      QDate first(date.year(), date.month(), 1);
      QDate start = clamped(first);
      // Before this month's start day, the date belongs to the period begun last month. With
      // anchor day 31, 2024-02-10 is before 02-29, so the period starts on 01-31 and ends,
      // exclusive, on 02-29.
      if (date < start) {
        first = first.addMonths(-1);
        start = clamped(first);
      }
      out.start = localMidnight(start);
      // Clamped from the first of the next month, not by adding a month to `start`, so with anchor
      // day 31 a period starting on 02-29 ends on 03-31 and not 03-29.
      out.end = localMidnight(clamped(first.addMonths(1)));
      break;
    }
  }
  return out;
}

const std::shared_ptr<const TimesheetConfig>& TimesheetConfig::defaults() {
  static const std::shared_ptr<const TimesheetConfig> shared = std::make_shared<const TimesheetConfig>();
  return shared;
}

// The fallback covers a missing or null value alone. Any other value is false unless it is true,
// 1, "1" or "true", so "TRUE" or an object turns a setting off even where its default is on.
bool TimesheetConfig::_bool(const Json* value, bool fallback) {
  if (!value || value->is_null()) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() == 1.0;
  if (value->is_string()) {
    const std::string s = value->get<std::string>();
    return s == "1" || s == "true";
  }
  return false;
}

qint64 TimesheetConfig::_int(const Json* value, qint64 fallback) {
  const auto text = textForm(value);
  if (!text) return fallback;
  return wholeNumber(*text).value_or(fallback);
}

TimesheetConfig TimesheetConfig::fromMap(const Json& map) {
  const Json* breaksValue = DataUtil::member(map, "breaks");
  // An empty object stands in for a missing or malformed "breaks", so both break settings take
  // their fallbacks.
  const Json breaks = breaksValue && breaksValue->is_object() ? *breaksValue : Json::object();
  TimesheetConfig c;
  // The fallbacks here repeat the member defaults in the header. Change both together, or an empty
  // text and "{}" would give different settings.
  c.enabled = _bool(DataUtil::member(map, "enabled"), true);
  c.requirePasscodeToPunch = _bool(DataUtil::member(map, "requirePasscodeToPunch"), true);
  c.breaksEnabled = _bool(DataUtil::member(breaks, "enabled"), true);
  c.breaksDefaultPaid = _bool(DataUtil::member(breaks, "defaultPaid"), false);
  c.maxShiftHours = _int(DataUtil::member(map, "maxShiftHours"), 12);
  c.staffCanViewOwnTimesheet = _bool(DataUtil::member(map, "staffCanViewOwnTimesheet"), true);
  c.defaultPayPeriod = payPeriodTypeFrom(textForm(DataUtil::member(map, "defaultPayPeriod")));
  c.clockSkewToleranceMinutes = _int(DataUtil::member(map, "clockSkewToleranceMinutes"), 2);
  return c;
}

TimesheetConfig TimesheetConfig::fromJson(const std::optional<QString>& text) {
  if (!text || text->trimmed().isEmpty()) return *defaults();
  const Json decoded = outside_json::tryParse(text->toStdString());
  if (decoded.is_discarded() || !decoded.is_object()) return *defaults();
  return fromMap(decoded);
}

// Writes the keys and nesting that fromMap reads, so a config survives the round trip.
Json TimesheetConfig::toMap() const {
  Json out = Json::object();
  out["enabled"] = enabled;
  out["requirePasscodeToPunch"] = requirePasscodeToPunch;
  Json breaks = Json::object();
  breaks["enabled"] = breaksEnabled;
  breaks["defaultPaid"] = breaksDefaultPaid;
  out["breaks"] = breaks;
  out["maxShiftHours"] = maxShiftHours;
  out["staffCanViewOwnTimesheet"] = staffCanViewOwnTimesheet;
  out["defaultPayPeriod"] = payPeriodTypeName(defaultPayPeriod).toStdString();
  out["clockSkewToleranceMinutes"] = clockSkewToleranceMinutes;
  return out;
}

QString TimesheetConfig::toJson() const { return QString::fromStdString(toMap().dump()); }

const QDateTime& PayPeriodDirectory::_defaultAnchor() {
  // 2024-01-01 was a Monday, so weekly and biweekly periods counted from here run Monday to
  // Sunday.
  static const QDateTime anchor = localMidnight(QDate(2024, 1, 1));
  return anchor;
}

QDateTime PayPeriodDirectory::_parseAnchor(const std::optional<QString>& text) {
  const QString t = text.value_or(QString()).trimmed();
  if (t.isEmpty()) return _defaultAnchor();
  const QDate plain = QDate::fromString(t, Qt::ISODate);
  // The length check keeps text with a time part out of this branch, so that its offset is handled
  // below.
  if (plain.isValid() && t.size() == 10) return localMidnight(plain);
  const QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!parsed.isValid()) return _defaultAnchor();
  // Text with an offset or "Z" counts by its UTC date: "2024-03-05T23:30:00-05:00" is 04:30 UTC on
  // the 6th, so the anchor is 6 March. Text without one keeps the date as written.
  const QDate fields = parsed.timeSpec() == Qt::LocalTime ? parsed.date() : parsed.toUTC().date();
  return localMidnight(fields);
}

PayPeriodDirectory PayPeriodDirectory::fromText(const std::optional<QString>& text,
                                                std::shared_ptr<const TimesheetConfig> config) {
  QHash<qint64, PayPeriodAssignment> map;
  if (text && !text->isEmpty()) {
    const Json decoded = outside_json::tryParse(text->toStdString());
    if (!decoded.is_discarded() && decoded.is_array()) {
      for (const auto& element : decoded) {
        if (!element.is_object()) continue;
        const Json* idValue = DataUtil::member(element, "id");
        const QString idText = idValue ? textForm(idValue).value_or(QStringLiteral("null")) : QStringLiteral("null");
        const auto id = wholeNumber(idText);
        // A missing id has become the text "null" and is refused here, like any other id that is
        // not a whole number.
        if (!id) continue;
        PayPeriodAssignment a;
        a.type = payPeriodTypeFrom(textForm(DataUtil::member(element, "pay_period")));
        a.anchor = _parseAnchor(textForm(DataUtil::member(element, "pay_period_anchor")));
        // When an id appears twice, the later entry replaces the earlier one.
        map.insert(*id, a);
      }
    }
  }
  return PayPeriodDirectory(std::move(map), std::move(config));
}

QCoro::Task<PayPeriodDirectory> PayPeriodDirectory::load(std::shared_ptr<const TimesheetConfig> config) {
  // config() dereferences the pointer, so a null one is replaced before the directory is built.
  if (!config) config = TimesheetConfig::defaults();
  std::optional<QString> text;
  try {
    BigStorage storage;
    auto read = storage.query(StorageKeys::staffIdentities);
    text = co_await std::move(read);
  } catch (...) {
    text.reset();  // an unreadable cache is an empty one
  }
  co_return fromText(text, std::move(config));
}

PayPeriodAssignment PayPeriodDirectory::forStaff(qint64 staffId) const {
  auto it = byStaff_.constFind(staffId);
  if (it != byStaff_.constEnd()) return *it;
  return PayPeriodAssignment{_defaultAnchor(), config_ ? config_->defaultPayPeriod : PayPeriodType::biweekly};
}
