#include "data_protection.h"
namespace DataProtection {
QByteArray protect(const QByteArray& plain) { return plain; }
std::optional<QByteArray> unprotect(const QByteArray& stored) { return stored; }
bool isProtected(const QByteArray&) { return false; }
}
