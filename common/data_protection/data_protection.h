#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

// Protection of bytes at rest for the current user: DPAPI on Windows; elsewhere AES-256-GCM with a
// random per-user key kept in a file only its owner can read, made on first use.
// A protected blob starts with `marker`, so readers can tell it from plain content of earlier versions.
namespace DataProtection {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char marker[] = "QMDP1";

// Encrypts `plain` for the current user. Throws Error when the key cannot be had or encryption fails.
QByteArray protect(const QByteArray& plain);

// Decrypts a blob made by `protect`; nothing when it is not protected, damaged, or made under another key.
std::optional<QByteArray> unprotect(const QByteArray& stored);

// True when `stored` starts with the marker.
bool isProtected(const QByteArray& stored);

// The per-user key file (not used on Windows): by default ".data_protection_key" in the company's folder
// under the user's data folder. `setKeyFilePath` with an empty path goes back to that default.
QString keyFilePath();
void setKeyFilePath(const QString& path);

}  // namespace DataProtection
