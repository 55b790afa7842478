#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

// The one form in which staff and owner passcodes are kept: "qmpd1$<salt>$<key>", a random 16-byte
// salt and the 32-byte PBKDF2-HMAC-SHA-256 key of the trimmed passcode, both unpadded base64.
// The cost keeps one check a few milliseconds long, so the lock can try every active staff
// member's digest within a quarter of a second.
class PasscodeDigest {
 public:
  static inline const QString tag = QStringLiteral("qmpd1$");
  static constexpr int iterations = 5000;
  static constexpr int saltBytes = 16;
  static constexpr int keyBytes = 32;

  // Throws std::runtime_error only when the system has no randomness to give.
  static QString digest(const QString& passcode);
  static bool isDigest(const QString& text);
  // False for an empty or absent stored value and for anything that is not a digest.
  static bool matches(const QString& entered, const std::optional<QString>& stored);

  // The same, on the background worker.
  static QCoro::Task<QString> digestInBackground(QString passcode);
  static QCoro::Task<bool> matchesInBackground(QString entered, std::optional<QString> stored);
};
