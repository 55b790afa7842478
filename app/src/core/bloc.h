#pragma once
// State-holder bases. A state is a value type with operator==; emitting a state equal to the
// current one is ignored. Screens connect to `changed` and read `state()`.
#include <QCoroTask>
#include <QObject>
#include <QPointer>

class StateHolderBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void changed();
};

template <typename State>
class Cubit : public StateHolderBase {
 public:
  explicit Cubit(State initial, QObject* parent = nullptr) : StateHolderBase(parent), state_(std::move(initial)) {}
  const State& state() const { return state_; }

 protected:
  void emit(State next) {
    if (next == state_) return;
    state_ = std::move(next);
    Q_EMIT changed();
  }

 private:
  State state_;
};

// Events are handled one after another by the coroutine `onEvent`.
template <typename Event, typename State>
class Bloc : public Cubit<State> {
 public:
  using Cubit<State>::Cubit;
  void add(Event event) { onEvent(std::move(event)); }

 protected:
  // Runs on the event loop; a handler that awaits must check a QPointer guard afterwards.
  virtual QCoro::Task<> onEvent(Event event) = 0;
};
