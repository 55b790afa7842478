#pragma once
#include <optional>
#include <variant>

#include "core/bloc.h"
#include "features/auth/models/account_model.h"

struct FetchAccountStarted {
  bool operator==(const FetchAccountStarted&) const = default;
};
using AccountEvent = std::variant<FetchAccountStarted>;

struct InitailizeAccount {
  bool operator==(const InitailizeAccount&) const = default;
};
struct FetchingAccount {
  bool operator==(const FetchingAccount&) const = default;
};
struct FetchedAccount {
  bool operator==(const FetchedAccount&) const = default;
};
struct ErrorFetchedAccount {
  bool operator==(const ErrorFetchedAccount&) const = default;
};
using AccountState = std::variant<InitailizeAccount, FetchingAccount, FetchedAccount, ErrorFetchedAccount>;

// The account's name and logo for the screens that show them, read from the stored record.
class AccountBloc : public Bloc<AccountEvent, AccountState> {
  Q_OBJECT
 public:
  explicit AccountBloc(QObject* parent = nullptr);
  // Set when the state is FetchedAccount.
  const std::optional<AccountModel>& account() const { return account_; }

 protected:
  QCoro::Task<void> onEvent(AccountEvent event) override;

 private:
  std::optional<AccountModel> account_;
};
