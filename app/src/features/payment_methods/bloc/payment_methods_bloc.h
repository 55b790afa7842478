/*
 * Declares the events that ask for gateway list work and the states that answer them, as two
 * variants of plain value structs. An event goes in, onEvent passes its fields to the repository,
 * and the state that comes out holds rows, a message or nothing.
 */
#pragma once
#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "core/bloc.h"
#include "features/payment_methods/repository/payment_methods_repository.h"

struct PaymentMethodsList {
  bool operator==(const PaymentMethodsList&) const = default;
};
struct PaymentMethodsAdd {
  QString name;
  QString description;
  std::optional<QString> icon;
  tables::JsonMap configs;
  bool operator==(const PaymentMethodsAdd& o) const {
    return name == o.name && description == o.description && configs == o.configs;
  }
};
// Carries the full set of editable fields beside the id, and all of them go to the repository, so
// a sender fills in the unchanged ones too.
struct PaymentMethodsUpdate {
  qint64 id = 0;
  QString name;
  QString description;
  std::optional<QString> icon;
  tables::JsonMap configs;
  bool operator==(const PaymentMethodsUpdate& o) const {
    return id == o.id && name == o.name && description == o.description && configs == o.configs;
  }
};
struct PaymentMethodsDelete {
  qint64 id = 0;
  bool operator==(const PaymentMethodsDelete&) const = default;
};
// isActive reaches the repository exactly as sent; the bloc does not flip it.
struct PaymentMethodsToggleActive {
  qint64 id = 0;
  bool isActive = false;
  bool operator==(const PaymentMethodsToggleActive&) const = default;
};
using PaymentMethodsEvent = std::variant<PaymentMethodsList, PaymentMethodsAdd, PaymentMethodsUpdate,
                                         PaymentMethodsDelete, PaymentMethodsToggleActive>;

struct PaymentMethodsInitial {
  bool operator==(const PaymentMethodsInitial&) const = default;
};
struct PaymentMethodsFetching {
  bool operator==(const PaymentMethodsFetching&) const = default;
};
// The only state that carries rows. Its equality compares them in order, so PaymentTableData must
// have an operator== of its own.
struct PaymentMethodsFetched {
  std::vector<PaymentTableData> paymentMethods;
  bool operator==(const PaymentMethodsFetched&) const = default;
};
struct PaymentMethodsAdded {
  bool operator==(const PaymentMethodsAdded&) const = default;
};
struct PaymentMethodsUpdated {
  bool operator==(const PaymentMethodsUpdated&) const = default;
};
struct PaymentMethodsDeleted {
  bool operator==(const PaymentMethodsDeleted&) const = default;
};
// Holds the text of the caught exception and not which event failed.
struct PaymentMethodsError {
  QString message;
  bool operator==(const PaymentMethodsError&) const = default;
};
using PaymentMethodsState = std::variant<PaymentMethodsInitial, PaymentMethodsFetching, PaymentMethodsFetched,
                                         PaymentMethodsAdded, PaymentMethodsUpdated, PaymentMethodsDeleted,
                                         PaymentMethodsError>;

// The payment setup's gateway list. It never re-reads the list after a change by itself: the
// screen asks for it when it sees Added, Updated or Deleted.
class PaymentMethodsBloc : public Bloc<PaymentMethodsEvent, PaymentMethodsState> {
  Q_OBJECT
 public:
  explicit PaymentMethodsBloc(QObject* parent = nullptr);
  explicit PaymentMethodsBloc(PaymentMethodsRepository repository, QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(PaymentMethodsEvent event) override;

 private:
  // Held by value; the constructor that takes only a parent default-constructs it.
  PaymentMethodsRepository repository_;
};
