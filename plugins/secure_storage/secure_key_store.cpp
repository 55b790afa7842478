#include "secure_key_store.h"
// Placeholder until the protected store lands: keeps nothing.
SecureKeyStore::SecureKeyStore(QString folder) : folder_(std::move(folder)) {}
std::optional<QString> SecureKeyStore::read(const QString&) const { return std::nullopt; }
bool SecureKeyStore::write(const QString&, const QString&) { return false; }
bool SecureKeyStore::remove(const QString&) { return false; }
bool SecureKeyStore::contains(const QString&) const { return false; }
QMap<QString, QString> SecureKeyStore::readAll() const { return {}; }
bool SecureKeyStore::removeAll() { return false; }
