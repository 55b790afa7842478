#pragma once
#include <QString>

// The account's name and logo as the profile page shows them.
struct AccountModel {
  QString username;
  QString logo;
  bool operator==(const AccountModel&) const = default;
};
