#pragma once
#include <QObject>
#include <functional>

#include "features/order/models/checkout_model.h"
#include "features/order/repository/card_sale_recorder.h"
#include "features/sale_type/models/sale_source.h"

class CartExistsBloc;
class GetCartBloc;
class SaleTypeCubit;
class TotalCartBloc;

// What a card sale recorded late (approved after its payment screen had given up on it) does to
// the register. It may be recorded by a payment screen, by Open Checks or at launch; the register
// and its open payment screen follow the same way whichever did, as soon as it is recorded, so a
// check is never asked again for what the card paid.
namespace LateCardSales {

// The register's cart holders; those missing are skipped.
struct RegisterHolders {
  TotalCartBloc* totals = nullptr;
  GetCartBloc* lines = nullptr;
  CartExistsBloc* cart = nullptr;
  SaleTypeCubit* saleType = nullptr;
  static RegisterHolders app();  // the app scope's
};

// `paidFrom` paid from the dining check (the whole check or a part of it) or the phone order that
// `on` is; two different parts of one check are apart.
bool sameCheck(const SaleSource& on, const SaleSource& paidFrom);

// A late sale recorded as `model`, paid from `paidFrom`, while the register holds `on`: when it
// paid from the same check, the register takes what the check still holds (an empty to-go sale
// once nothing is left) and true is given; otherwise nothing changes.
bool takeCheckRest(const SaleSource& on, const SaleSource& paidFrom, const CheckoutModel& model,
                   const RegisterHolders& holders);

// A late sale `recorded` while the register holds `on`: when it paid from the same check, or from
// the to-go cart the register holds (the same cart through its edits), the register takes what is
// left (of a to-go cart, the lines added since the sale was asked; nothing else) and true is
// given; otherwise nothing changes.
bool takeRest(const SaleSource& on, const CardSaleRecorder::Recorded& recorded, const RegisterHolders& holders);

// Whether the late sale `recorded` paid the register's cart `on` (its text `cart`, its identity
// `cartId`) whole: its check or part, or its to-go cart with nothing added since it was asked.
bool paidWhole(const SaleSource& on, const QString& cart, const QString& cartId, const CardSaleRecorder::Recorded& recorded);

// A phone order whose open check was paid in full elsewhere (on Open Checks, or by a card sale
// recorded late): a register still holding it lets it go, so its plates are not taken again.
// True when the register held it.
bool letGoOfPaidPhoneOrder(const CheckoutModel& model, const RegisterHolders& holders);

// A payment screen open on the register follows each late sale itself: it may be paying that
// very cart or check. Its follower answers whether it took the sale; set while it is open.
using Follower = std::function<bool(const CardSaleRecorder::Recorded&)>;
void setFollower(QObject* screen, Follower follower);

// One late sale just recorded, whoever recorded it: the open payment screen takes it, or else
// the app's register as it is now follows it. True when either took another cart or was paid.
bool follow(const CardSaleRecorder::Recorded& recorded);

}  // namespace LateCardSales
