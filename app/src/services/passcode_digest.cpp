/*
 * Turns a passcode into a salted digest text and checks an entered passcode against one. digest
 * draws a new random salt for each text; matches takes the salt back out of the stored text,
 * derives the key again and compares. Both go through derive, so trimming and cost are the same on
 * both sides. The background forms run these same functions through BackgroundWork.
 */
#include "services/passcode_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <QRegularExpression>
#include <stdexcept>

#include "services/background_work.h"

namespace {

constexpr auto kBase64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;

QByteArray derive(const QString& passcode, const QByteArray& salt) {
  // Trimming happens here, so " 1234 " and "1234" give the same key for one salt.
  const QByteArray secret = passcode.trimmed().toUtf8();
  QByteArray key(PasscodeDigest::keyBytes, Qt::Uninitialized);
  const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                                   reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                   PasscodeDigest::iterations, EVP_sha256(), int(key.size()),
                                   reinterpret_cast<unsigned char*>(key.data()));
  // OpenSSL returns 1 on success; without this check an uninitialised key could be used.
  if (ok != 1) throw std::runtime_error("passcode key derivation failed");
  return key;
}

const QRegularExpression& digestForm() {
  // 16 bytes give 22 base64 characters without padding, 32 bytes give 43.
  static const QRegularExpression form(QStringLiteral("^qmpd1\\$([A-Za-z0-9+/]{22})\\$([A-Za-z0-9+/]{43})$"));
  return form;
}

}  // namespace

QString PasscodeDigest::digest(const QString& passcode) {
  QByteArray salt(saltBytes, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
    throw std::runtime_error("no random salt for a passcode");
  const QByteArray key = derive(passcode, salt);
  return tag + QString::fromLatin1(salt.toBase64(kBase64)) + QLatin1Char('$') +
         QString::fromLatin1(key.toBase64(kBase64));
}

bool PasscodeDigest::isDigest(const QString& text) { return digestForm().match(text).hasMatch(); }

bool PasscodeDigest::matches(const QString& entered, const std::optional<QString>& stored) {
  if (!stored || stored->isEmpty()) return false;
  const auto m = digestForm().match(*stored);
  if (!m.hasMatch()) return false;
  const QByteArray salt = QByteArray::fromBase64(m.captured(1).toLatin1(), kBase64);
  const QByteArray expected = QByteArray::fromBase64(m.captured(2).toLatin1(), kBase64);
  // The comparison below reads keyBytes bytes from both sides, so the decoded lengths are checked
  // first.
  if (salt.size() != saltBytes || expected.size() != keyBytes) return false;
  const QByteArray key = derive(entered, salt);
  // Takes the same time wherever the first difference lies, unlike memcmp.
  return CRYPTO_memcmp(key.constData(), expected.constData(), keyBytes) == 0;
}

QCoro::Task<QString> PasscodeDigest::digestInBackground(QString passcode) {
  // The job captures its own copy of the passcode, so it does not depend on this coroutine's
  // frame.
  std::function<QString()> job = [passcode] { return digest(passcode); };
  QCoro::Task<QString> task = BackgroundWork::run<QString>(std::move(job));
  co_return co_await std::move(task);
}

QCoro::Task<bool> PasscodeDigest::matchesInBackground(QString entered, std::optional<QString> stored) {
  std::function<bool()> job = [entered, stored] { return matches(entered, stored); };
  QCoro::Task<bool> task = BackgroundWork::run<bool>(std::move(job));
  co_return co_await std::move(task);
}
