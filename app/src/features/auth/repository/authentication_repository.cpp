/*
 * Hands saving, reading and removing the identifier on to Storage, making a new Storage object for
 * each call and keeping no state here.
 */
#include "features/auth/repository/authentication_repository.h"

#include "services/storage.h"

QCoro::Task<void> AuthenticationRepository::saveIdentifier(const QString& identifier) {
  co_await Storage().saveIdentifierStorage(identifier);
}

QCoro::Task<std::optional<QString>> AuthenticationRepository::getIdentifier() {
  co_return co_await Storage().getIdentifierStorage();
}

QCoro::Task<void> AuthenticationRepository::removeIdentifier() { co_await Storage().removeIdentifierStorage(); }
