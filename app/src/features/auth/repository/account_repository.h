#pragma once
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "services/api_provider.h"

// Payment settings to save; a setting left empty is neither sent nor changed.
struct PaymentSettings {
  std::optional<bool> tipAskInPerson;
  std::optional<bool> tipAskOnTerminal;
  std::optional<bool> ebtEnabled;
  std::optional<bool> cashDiscount;
  std::optional<bool> terminalCashDiscount;
  std::optional<bool> cashDiscountMarkupPrices;
  std::optional<double> cashDiscountPercentage;
  std::optional<double> salesTax;
  std::optional<QString> taxLabel;
};

// The owner's own profile as the server keeps it.
struct OwnerProfile {
  QString contactName;
  QString phone;
  QString email;
  QString passcode;
  bool operator==(const OwnerProfile&) const = default;
};

// Account calls after sign-in. Each good answer that changes the account is written into the stored
// record (SessionRecord), so every reader sees the server's values. Nothing here logs.
class AccountRepository {
 public:
  using Json = nlohmann::ordered_json;
  static inline const QString kCouldNotSave = QStringLiteral("Could not save - check the connection and try again");

  explicit AccountRepository(ApiProvider api = ApiProvider()) : api_(std::move(api)) {}

  // True when the stored record was refreshed from the server's profile.
  QCoro::Task<bool> refreshProfile();
  // True when the server took the settings (or there was nothing to send).
  QCoro::Task<bool> updatePaymentSettings(PaymentSettings settings);
  // The body sent for `settings`: only the given keys, in the server's order.
  static Json paymentSettingsBody(const PaymentSettings& settings);
  QCoro::Task<std::optional<OwnerProfile>> fetchOwnerProfile();
  // The empty text on success, else the message to show.
  QCoro::Task<QString> updateOwnerProfile(QString contactName, QString email, QString passcode, QString phone);

  // Status 200, a JSON object, and its "success" read as text equal to "1".
  static bool succeeded(int status, const Json& body);

 private:
  ApiProvider api_;
};
