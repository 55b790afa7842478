#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "features/order/repository/check_out_repository.h"
#include "features/payment_methods/models/valor_sale_result.h"
#include "features/sale_type/models/sale_source.h"

// What the payment screen knew when it asked the terminal to charge: the sale an approval
// records, whenever and wherever that approval is found.
struct CardSaleContext {
  static inline const QString kind = QStringLiteral("register");

  QString cart;
  double posTip = 0;
  QString tipMethod = QStringLiteral("none");
  double tipPercent = 0;
  bool tipsEnabled = false;
  bool terminalTip = false;
  bool ebt = false;  // an EBT sale is asked without tax
  double cardMarkup = 0;
  QString clientOrderId;  // fixed when the sale starts: the record is taken once by the server
  SaleSource source;
  // The order discount the cart was asked at, and who rang it; none in a sale kept by an earlier
  // version, which is recorded at the register's.
  std::optional<double> discountPercent;
  std::optional<SaleStaff> rungBy;
  std::optional<double> taxRate;  // the sales tax rate in percent the cart was asked at
  QString ebtType;  // an EBT sale's "food" or "cash"
  // The register cart's identity (registerCartId); none in a sale kept by an earlier version,
  // whose to-go cart is known by its text.
  QString cartId;
  // A part of a split check: the check's cart its share was asked from; none in a sale kept by an
  // earlier version, which is recorded against the check as it then stands.
  std::optional<QString> checkCart;

  // The tip to record from a terminal result; `notice` gets the till's warning when the terminal
  // charged another tip than the one asked.
  static double reconcileTip(const ValorSaleResult& result, double posTip, bool tipsEnabled, bool terminalTip,
                             QString* notice = nullptr);
  CheckOutPress approvedSale(const ValorSaleResult& result, QString* notice = nullptr) const;
  // An approval for less than asked, paid up with `restPaid` in `restTender`: one sale that
  // records what each tender took. The rest is due at its tender's price less what the card
  // took, so no card mark-up is taken; a cash rest takes `cashDiscount`, the whole sale's.
  CheckOutPress paidUpSale(const ValorSaleResult& result, const QString& restTender, double restPaid,
                           double cashDiscount) const;

  nlohmann::ordered_json toJson() const;
  // Nothing when the context is not a register sale's.
  static std::optional<CardSaleContext> fromJson(const nlohmann::ordered_json& map);
  bool operator==(const CardSaleContext&) const = default;
};

// The open-checks screen's card sale: the check and the tip asked at the till.
struct OpenCheckCardSale {
  static inline const QString kind = QStringLiteral("open_check");

  qint64 orderId = 0;
  double tip = 0;
  bool terminalTip = false;
  bool tipsEnabled = false;

  // The tip and method recorded for a card sale, from the tip asked at the till and the result.
  static std::pair<double, QString> cardTip(double tillTip, std::optional<double> terminalTipAmount, bool tillPromptOn,
                                            bool terminalAsked);

  nlohmann::ordered_json toJson() const;
  static std::optional<OpenCheckCardSale> fromJson(const nlohmann::ordered_json& map);
};
