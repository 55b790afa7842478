#pragma once
#include <QDateTime>
#include <variant>

#include "core/bloc.h"
#include "features/auth/models/user_model.h"

// Carries when it was made, so each request to re-read is a distinct event.
struct RetrieveLoginUserEvent {
  QDateTime at;
  bool operator==(const RetrieveLoginUserEvent&) const = default;
};
using UserEvent = std::variant<RetrieveLoginUserEvent>;

struct UserInitial {
  bool operator==(const UserInitial&) const = default;
};
struct UserLoaded {
  UserModel user;
  // Each read gives a new record: screens repaint after every read.
  bool operator==(const UserLoaded&) const { return false; }
};
using UserState = std::variant<UserInitial, UserLoaded>;

// Hands the stored account record to the screens that show it.
class UserBloc : public Bloc<UserEvent, UserState> {
  Q_OBJECT
 public:
  explicit UserBloc(QObject* parent = nullptr);

 protected:
  QCoro::Task<void> onEvent(UserEvent event) override;
};
