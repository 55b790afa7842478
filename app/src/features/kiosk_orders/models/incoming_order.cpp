/*
 * Turns the server's JSON into an IncomingOrder and answers questions about its source, type and
 * customer. fromJson() reads each field through member(), which gives JSON null for a missing key,
 * and then through the IncomingJson converters, which accept numbers sent as text and the reverse.
 * A converter that cannot read a value returns an empty optional, and fromJson() decides on the
 * default, so one bad field does not reject the order. The text fields are stored as sent; the
 * query methods do the trimming and case folding.
 */
#include "features/kiosk_orders/models/incoming_order.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

#include "core/outside_number.h"

using Json = nlohmann::ordered_json;

namespace IncomingJson {

// Fractions are cut toward zero: 12.9 gives 12 and -12.9 gives -12. Text must be a whole number,
// so " 42 " gives 42 while "12.5", "true" and an empty string give nothing.
std::optional<qint64> toInt(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The bound lies just under the largest qint64, about 9.22e18; converting a larger double or a
    // NaN would be undefined.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
    return qint64(std::trunc(d));
  }
  static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
  const QString text = toText(value).trimmed();
  if (!whole.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  // Digits that match the pattern can still be too many for 64 bits; that also gives nothing.
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> toReal(const Json& value) {
  if (value.is_number()) return outside_number::finite(value.get<double>());
  return outside_number::decimal(toText(value));
}

// Strings come without quotes and null as empty text; anything else is its JSON form, so the
// number 5 becomes "5".
QString toText(const Json& value) {
  if (value.is_null()) return QString();
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

// Takes a date alone or with a time, with or without separators. Text without a zone is read as
// local time; with a zone the result is in UTC.
std::optional<QDateTime> parseDateTime(const QString& text) {
  static const QRegularExpression iso(QStringLiteral(
      "^\\s*([+-]?\\d{4,6})-?(\\d{2})-?(\\d{2})"
      "(?:[T ](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:[.,](\\d+))?)?)?)?"
      "\\s*(Z|z|[+-]\\d{2}(?::?\\d{2})?)?\\s*$"));
  const auto m = iso.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  // The pattern checks digits only; a date such as 2024-02-30 is turned away here.
  if (!date.isValid()) return std::nullopt;
  const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
  const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
  const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  // Brings the fraction to exactly three digits: ".5" becomes 500 ms and ".123456" becomes 123 ms.
  const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
  const QTime time(hour, minute, second, ms);
  if (!time.isValid()) return std::nullopt;
  const QString zone = m.captured(8);
  if (zone.isEmpty()) return QDateTime(date, time);
  QDateTime utc(date, time, Qt::UTC);
  if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
    const QString digits = QString(zone).remove(QLatin1Char(':'));
    const int sign = digits.startsWith(QLatin1Char('-')) ? -1 : 1;
    const int hours = digits.mid(1, 2).toInt();
    const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
    // The offset is subtracted to reach UTC: 10:00+02:00 becomes 08:00 UTC, and 10:00-05:30
    // becomes 15:30 UTC.
    utc = utc.addSecs(-sign * (hours * 3600 + minutes * 60));
  }
  return utc;
}

}  // namespace IncomingJson

namespace {

// Returns a reference into map or to one shared null, so callers need no check for a missing key,
// but map must outlive the result.
const Json& member(const Json& map, const char* key) {
  static const Json null;
  if (!map.is_object()) return null;
  const auto it = map.find(key);
  return it == map.end() ? null : *it;
}

QString memberText(const Json& map, const char* key) { return IncomingJson::toText(member(map, key)); }

std::optional<QDateTime> dateOf(const Json& map, const char* key) {
  const Json& v = member(map, key);
  if (v.is_null()) return std::nullopt;
  return IncomingJson::parseDateTime(IncomingJson::toText(v));
}

}  // namespace

IncomingOrder IncomingOrder::fromJson(const Json& map) {
  IncomingOrder o;
  o.orderId = IncomingJson::toInt(member(map, "orderid")).value_or(0);
  o.orderGenerateId = memberText(map, "ordergenerateid");
  o.orderSource = memberText(map, "order_source");
  o.total = IncomingJson::toReal(member(map, "total")).value_or(0);
  o.itemCount = IncomingJson::toInt(member(map, "item_count")).value_or(0);
  const Json& kiosk = member(map, "kiosk_device_id");
  // Stays unset only when the key is missing or null; a value that cannot be read gives 0 and so
  // still counts as present.
  if (!kiosk.is_null()) o.kioskDeviceId = IncomingJson::toInt(kiosk).value_or(0);
  o.staffTip = IncomingJson::toReal(member(map, "staff_tip")).value_or(0);
  o.orderType = memberText(map, "order_type");
  const QString table = memberText(map, "table_no");
  if (!table.trimmed().isEmpty()) o.tableNo = table;
  o.customerName = memberText(map, "customer_name");
  o.customerNickname = memberText(map, "customer_nickname");
  o.customerPhone = memberText(map, "customer_phone");
  o.placedAt = dateOf(map, "placed_at");
  const QString status = memberText(map, "status");
  // A missing or blank status counts as pending.
  o.status = status.trimmed().isEmpty() ? IncomingOrderStatus::pending : status;
  o.acknowledgedAt = dateOf(map, "acknowledged_at");
  return o;
}

IncomingOrder IncomingOrder::copyWith(const Changes& changes) const {
  IncomingOrder o = *this;
  if (changes.status) o.status = *changes.status;
  if (changes.acknowledgedAt) o.acknowledgedAt = *changes.acknowledgedAt;
  return o;
}

bool IncomingOrder::isPending() const { return status.toLower() == QLatin1String("pending"); }

// "kiosk" and "online" must match whole, while "web" and "app" match as beginnings, so "WebShop"
// counts and "phone" does not.
bool IncomingOrder::isAlertable() const {
  const QString s = orderSource.toLower();
  return s == QLatin1String("kiosk") || s == QLatin1String("online") || s.startsWith(QLatin1String("web")) ||
         s.startsWith(QLatin1String("app"));
}

bool IncomingOrder::isKiosk() const { return orderSource.toLower() == QLatin1String("kiosk"); }

// A table number is enough, whatever the order type says.
bool IncomingOrder::isDineIn() const {
  return orderType.toLower().contains(QLatin1String("dine")) || (tableNo && !tableNo->trimmed().isEmpty());
}

// A nickname is used whole, a name only up to its first blank: "Guest Two" gives "Guest". The name
// "kiosk" counts as no name.
QString IncomingOrder::displayName() const {
  const QString nick = customerNickname.trimmed();
  if (!nick.isEmpty()) return nick;
  const QString name = customerName.trimmed();
  if (name.isEmpty() || name.toLower() == QLatin1String("kiosk")) return QString();
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return name.split(blanks).first();
}

// The dot appears only between two present parts; with neither the label is empty.
QString IncomingOrder::customerLabel() const {
  QStringList parts;
  const QString name = displayName();
  if (!name.isEmpty()) parts << name;
  const QString phone = customerPhone.trimmed();
  if (!phone.isEmpty()) parts << phone;
  return parts.join(QStringLiteral(" \u00B7 "));
}
