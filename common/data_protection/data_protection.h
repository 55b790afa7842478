#pragma once
#include <QByteArray>
#include <optional>

// Placeholder; the real per-user protection replaces this.
namespace DataProtection {
QByteArray protect(const QByteArray& plain);
std::optional<QByteArray> unprotect(const QByteArray& stored);
bool isProtected(const QByteArray& stored);
}
