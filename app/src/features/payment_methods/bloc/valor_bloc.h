#pragma once
#include <variant>

#include "core/bloc.h"

// The card service's app-wide holder. Its repository has no operations and nothing sends it
// events yet; the gateway form listens to it.
class ValorRepository {};

struct ValorFetchStarted {
  bool operator==(const ValorFetchStarted&) const = default;
};
using ValorEvent = std::variant<ValorFetchStarted>;

struct InitialValor {
  bool operator==(const InitialValor&) const = default;
};
struct FetchedValor {
  bool operator==(const FetchedValor&) const = default;
};
using ValorState = std::variant<InitialValor, FetchedValor>;

class ValorBloc : public Bloc<ValorEvent, ValorState> {
  Q_OBJECT
 public:
  explicit ValorBloc(QObject* parent = nullptr) : Bloc(InitialValor{}, parent) {}

 protected:
  QCoro::Task<void> onEvent(ValorEvent) override {
    emit(FetchedValor{});
    co_return;
  }

 private:
  ValorRepository repository_;
};
