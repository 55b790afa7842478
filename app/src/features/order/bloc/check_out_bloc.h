#pragma once
#include <QDateTime>
#include <QString>
#include <memory>
#include <variant>

#include "core/bloc.h"
#include "features/order/models/checkout_model.h"
#include "features/order/repository/check_out_repository.h"

using CheckOutEvent = std::variant<CheckOutPress>;

struct InitialCheckOut {
  bool operator==(const InitialCheckOut&) const = default;
};
struct FetchingCheckOut {
  bool operator==(const FetchingCheckOut&) const = default;
};
struct FetchedCheckOut {
  CheckoutModel model;
  QString cart;
  QDateTime time;  // two checkouts of one cart are two states
  bool operator==(const FetchedCheckOut&) const = default;
};
struct ErrorCheckOut {
  QString message;
  bool operator==(const ErrorCheckOut&) const = default;
};
using CheckOutState = std::variant<InitialCheckOut, FetchingCheckOut, FetchedCheckOut, ErrorCheckOut>;

// Runs the payment screen's checkout. A press that arrives while a checkout is being recorded is
// dropped: a double tap on Pay records and sends the sale once.
class CheckOutBloc : public Bloc<CheckOutEvent, CheckOutState> {
  Q_OBJECT
 public:
  explicit CheckOutBloc(QObject* parent = nullptr);
  explicit CheckOutBloc(std::shared_ptr<CheckOutRepository> repository, QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(CheckOutEvent event) override;

 private:
  std::shared_ptr<CheckOutRepository> repository_;
};
