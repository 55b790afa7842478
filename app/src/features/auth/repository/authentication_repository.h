#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

// The sign-in feature's access to the stored session identifier.
class AuthenticationRepository {
 public:
  QCoro::Task<void> saveIdentifier(const QString& identifier);
  QCoro::Task<std::optional<QString>> getIdentifier();
  // Empties the session store and its mirror, and the data store but the two printer choices.
  QCoro::Task<void> removeIdentifier();
};
