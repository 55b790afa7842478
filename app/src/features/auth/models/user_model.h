#pragma once
#include <QCoroTask>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "features/auth/models/valor_model.h"
#include "features/staff/models/role_model.h"

// How a service fee is reckoned.
enum class ServiceFeeType { percentage, fixed };
// "ServiceFeeType.percentage" / "ServiceFeeType.fixed".
QString serviceFeeTypeText(ServiceFeeType type);

// The signed-in account as the session keeps it, also each employee and the staff member at the
// till. Passcodes in it are always digests (PasscodeDigest); the card-service pin and key are empty.
struct UserModel {
  using Json = nlohmann::ordered_json;

  QString userid;
  QString type;
  QString token;
  QString useraddress;
  QString useremail;
  QString userphone;
  QString userstate;
  QString usercity;
  QString userzip;
  QString logo;
  QString username;
  qint64 resReviewStarrating = 0;
  qint64 resSalesVolumeStarrating = 0;
  qint64 resCompleteOrdersStarrating = 0;
  double tax = 0;
  QString taxLabel;
  std::optional<ValorModel> valor;
  double serviceFee = 0;
  ServiceFeeType serviceFeeType = ServiceFeeType::percentage;
  bool tipAskInPerson = false;
  bool tipAskOnTerminal = true;
  bool ebtEnabled = false;
  bool cashDiscount = false;
  bool terminalCashDiscount = false;
  double cashDiscountPercentage = 0;
  bool cashDiscountMarkupPrices = false;
  std::optional<QString> passcode;  // a digest, "" for a blank passcode, none when the source had none
  std::vector<UserModel> employees;
  std::shared_ptr<const UserModel> loginUser;  // the staff member at the till; null while the owner works it
  std::optional<PermissionMap> permissions;

  // Reads a server reply or a decoded stored session. A clear passcode is digested here, which takes a
  // few milliseconds per passcode: replies with staff go through fromJsonInBackground. Throws
  // FormatException where a value breaks the reading rules.
  static UserModel fromJson(const Json& map);
  static QCoro::Task<UserModel> fromJsonInBackground(Json map);
  // The stored format: fixed keys in a fixed order, flags as "1"/"0".
  Json toEncodable() const;
  // Compact JSON text of toEncodable: what the session store keeps.
  QString toText() const;

  bool hasPasscode() const { return passcode && !passcode->isEmpty(); }
  // True when `map` holds a passcode in clear or a card-service pin or key anywhere (a session
  // written before passcodes were digested).
  static bool holdsSecrets(const Json& map);

  bool operator==(const UserModel& other) const;
};
