#pragma once
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// One kiosk, online or phone order as the server lists it for the till.
struct IncomingOrder {
  using Json = nlohmann::ordered_json;

  qint64 orderId = 0;
  QString orderGenerateId;
  QString orderSource;
  double total = 0;
  qint64 itemCount = 0;
  std::optional<qint64> kioskDeviceId;
  double staffTip = 0;
  QString orderType;
  std::optional<QString> tableNo;
  QString customerName;
  QString customerNickname;
  QString customerPhone;
  std::optional<QDateTime> placedAt;
  QString status = QStringLiteral("Pending");
  std::optional<QDateTime> acknowledgedAt;

  // Never fails: every field has its fallback.
  static IncomingOrder fromJson(const Json& map);

  struct Changes {
    std::optional<QString> status;
    std::optional<std::optional<QDateTime>> acknowledgedAt;
  };
  IncomingOrder copyWith(const Changes& changes) const;

  bool isPending() const;
  bool isAlertable() const;  // kiosk, online, web… or app… orders; phone orders never alert
  bool needsAlert() const { return !acknowledgedAt && isAlertable(); }
  bool isKiosk() const;
  bool isDineIn() const;
  QString displayName() const;
  QString customerLabel() const;

  // Only the fields that say whether the order changed for the till.
  bool operator==(const IncomingOrder& o) const {
    return orderId == o.orderId && orderGenerateId == o.orderGenerateId && orderSource == o.orderSource &&
           total == o.total && itemCount == o.itemCount && status == o.status && acknowledgedAt == o.acknowledgedAt;
  }
};

// The status words of the server and of the screens.
namespace IncomingOrderStatus {
inline const QString pending = QStringLiteral("Pending");
inline const QString inPreparation = QStringLiteral("In Preparation");
inline const QString readyForPickup = QStringLiteral("Ready For Pickup");
inline const QString outForDelivery = QStringLiteral("Out for delivery");
inline const QString delivered = QStringLiteral("Delivered");
inline const QString rejected = QStringLiteral("Rejected");
}  // namespace IncomingOrderStatus

// The reading rules of the incoming-order replies.
namespace IncomingJson {
// An integer as is, a real truncated, anything else read from its text; nothing when that fails.
std::optional<qint64> toInt(const nlohmann::ordered_json& value);
// A real as is, an integer converted, anything else read from its text; nothing when that fails.
std::optional<double> toReal(const nlohmann::ordered_json& value);
// A string as is, "" for null, any other value's JSON text (12, 12.5, true).
QString toText(const nlohmann::ordered_json& value);
// A date, an optional time with fraction, an optional "Z" or numeric offset (then a UTC instant);
// without a zone it is local wall-clock time. Nothing when it does not parse.
std::optional<QDateTime> parseDateTime(const QString& text);
}  // namespace IncomingJson
