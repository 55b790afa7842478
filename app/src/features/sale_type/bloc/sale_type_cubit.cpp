/*
 * Builds a fresh state for each order type, mirrors it in the static `current` and then emits it.
 * Each setter starts from defaults, so a table or caller of the previous order is not carried
 * over. All three end in `change`, which copies the state before moving it away.
 */
#include "features/sale_type/bloc/sale_type_cubit.h"

SaleTypeState SaleTypeCubit::current;

QString SaleTypeState::orderTypeString() const {
  return type == SaleType::dineIn ? QStringLiteral("Dine-In") : QStringLiteral("takeaway");
}

QString SaleTypeState::orderSourceString() const {
  return type == SaleType::phone ? QStringLiteral("phone") : QStringLiteral("pos");
}

// Constructing a holder also puts `current` back to to-go, whatever it held before.
SaleTypeCubit::SaleTypeCubit(QObject* parent) : Cubit(SaleTypeState::toGo(), parent) { current = state(); }

void SaleTypeCubit::setToGo() { change(SaleTypeState::toGo()); }

void SaleTypeCubit::setDineIn(std::optional<qint64> diningCheckId, std::optional<QString> tableNo) {
  SaleTypeState next;
  next.type = SaleType::dineIn;
  next.tableNo = std::move(tableNo);
  next.diningCheckId = diningCheckId;
  change(std::move(next));
}

void SaleTypeCubit::setPhone(QString customerName, QString customerPhone, std::optional<qint64> phoneOrderId) {
  SaleTypeState next;
  next.type = SaleType::phone;
  next.customerName = std::move(customerName);
  next.customerPhone = std::move(customerPhone);
  next.phoneOrderId = phoneOrderId;
  change(std::move(next));
}

void SaleTypeCubit::change(SaleTypeState next) {
  // before the emission: listeners already read the new state from `current`
  current = next;
  emit(std::move(next));
}
