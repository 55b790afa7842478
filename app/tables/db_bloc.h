#pragma once
#include <variant>

#include "core/bloc.h"

struct DbInitial {
  bool operator==(const DbInitial&) const = default;
};
using DbState = std::variant<DbInitial>;

struct DbEvent {
  bool operator==(const DbEvent&) const = default;
};

// Provided by the root; it accepts events and does nothing with them.
class DbBloc : public Bloc<DbEvent, DbState> {
 public:
  explicit DbBloc(QObject* parent = nullptr) : Bloc(DbInitial{}, parent) {}

 protected:
  QCoro::Task<> onEvent(DbEvent) override { co_return; }
};
