#pragma once
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "features/auth/repository/account_repository.h"

// The owner dialog reads only the contact details of OwnerProfile: the passcode the server may
// send is never taken, the form does not show a stored passcode.

// The two owner-profile calls the owner dialog makes, replaceable in previews.
struct OwnerProfileCalls {
  // Nothing when the call fails or the server refuses.
  std::function<QCoro::Task<std::optional<OwnerProfile>>()> fetch;
  // An absent passcode keeps the owner's current one. Gives "" on success, else the text to show.
  std::function<QCoro::Task<QString>(QString contactName, QString email, std::optional<QString> passcode,
                                     QString phone)>
      save;

  // The back office's "owner_profile" endpoint; a saved change is copied into the stored session.
  static OwnerProfileCalls server();
};
