#pragma once
#include <QObject>
#include <QCoroTask>
#include <exception>
#include <utility>

#include "services/app_log.h"

// Signal carrier for the state-holder templates (templates cannot hold Q_OBJECT).
class StateHolder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void stateChanged();
};

// A holder of one immutable state, changed by its own methods. Emitting a state equal to the
// current one does nothing, so screens repaint only on real changes.
template <class State>
class Cubit : public StateHolder {
 public:
  explicit Cubit(State initial, QObject* parent = nullptr) : StateHolder(parent), state_(std::move(initial)) {}
  const State& state() const { return state_; }

 protected:
  void emit(State next) {
    if (next == state_) return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
  }

 private:
  State state_;
};

// A holder driven by events. Each event runs its handler as a coroutine on the event loop;
// handlers of different events may interleave where they wait. A handler's failure is logged, never thrown.
template <class Event, class State>
class Bloc : public Cubit<State> {
 public:
  using Cubit<State>::Cubit;
  void add(Event event) { run(std::move(event)); }

 protected:
  virtual QCoro::Task<void> onEvent(Event event) = 0;

 private:
  QCoro::Task<void> run(Event event) {
    try {
      co_await onEvent(std::move(event));
    } catch (const std::exception& e) {
      dd(QString::fromUtf8(e.what()));
    } catch (...) {
      dd(QStringLiteral("unhandled failure in an event handler"));
    }
  }
};
