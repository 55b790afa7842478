#pragma once
#include <QList>
#include <QString>
#include <variant>

#include "core/bloc.h"
#include "features/holded_cart/repository/holded_cart_repository.h"

struct HoldedCartListStarted {
  bool operator==(const HoldedCartListStarted&) const = default;
};
struct HoldedCartAddPressed {
  HoldedCartTableData row;
  bool operator==(const HoldedCartAddPressed&) const = default;
};
struct HoldedCartRemovePressed {
  HoldedCartTableData row;
  bool operator==(const HoldedCartRemovePressed&) const = default;
};
using HoldedCartEvent = std::variant<HoldedCartListStarted, HoldedCartAddPressed, HoldedCartRemovePressed>;

struct HoldedCartListInitial {
  bool operator==(const HoldedCartListInitial&) const = default;
};
struct HoldedCartListLoading {
  bool operator==(const HoldedCartListLoading&) const = default;
};
struct HoldedCartListLoaded {
  QList<HoldedCartTableData> rows;
  bool operator==(const HoldedCartListLoaded&) const = default;
};
// A kind of HoldedCartListLoaded: the remaining rows and the deleted one.
struct HoldedCartRemoved : HoldedCartListLoaded {
  HoldedCartTableData removed;
  bool operator==(const HoldedCartRemoved&) const = default;
};
// The row as sent, with the id the database gave it (tells two equal holds apart).
struct HoldedCartAdded {
  HoldedCartTableData row;
  bool operator==(const HoldedCartAdded&) const = default;
};
struct HoldedCartListError {
  QString message;
  quint64 serial = 0;  // each failure is told, even with the same text
  bool operator==(const HoldedCartListError&) const = default;
};
using HoldedCartState = std::variant<HoldedCartListInitial, HoldedCartListLoading, HoldedCartListLoaded,
                                     HoldedCartRemoved, HoldedCartAdded, HoldedCartListError>;

// The app-wide list of held carts.
class HoldedCartBloc : public Bloc<HoldedCartEvent, HoldedCartState> {
  Q_OBJECT
 public:
  explicit HoldedCartBloc(HoldedCartRepository repository = HoldedCartRepository(), QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(HoldedCartEvent event) override;

 private:
  HoldedCartRepository repository_;
  quint64 errors_ = 0;
};
