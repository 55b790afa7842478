/*
 * Encrypts byte arrays for the current user and puts a marker in front, which unprotect() tests
 * before it tries to decrypt. On Windows the system's data-protection service does the work.
 * Elsewhere both directions get their key from userKey(), which looks in a cache by path, then in
 * the key file, and makes that file only for protect(). g_mutex guards the path override and the
 * cache. protect() reports failure by throwing Error, whereas unprotect() returns nothing for a
 * blob it cannot open.
 */
#include "data_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef QM_COMPANY_NAME
// Part of the default key path: a build that changes it looks for another key file, and blobs made
// under the old key no longer decrypt.
#define QM_COMPANY_NAME "Quillmart"
#endif

namespace DataProtection {
namespace {
// Leaves out the string's closing zero, so the 5 bytes of "QMDP1" are stored, not 6.
constexpr qsizetype kMarkerSize = sizeof(marker) - 1;

std::mutex g_mutex;
QString g_keyFileOverride;
}  // namespace

bool isProtected(const QByteArray& stored) {
  return stored.startsWith(QByteArrayView(marker, kMarkerSize));
}

QString keyFilePath() {
  std::lock_guard lock(g_mutex);
  if (!g_keyFileOverride.isEmpty()) return g_keyFileOverride;
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) return {};
  return base + QStringLiteral("/" QM_COMPANY_NAME "/.data_protection_key");
}

void setKeyFilePath(const QString& path) {
  std::lock_guard lock(g_mutex);
  g_keyFileOverride = path;
}

#ifdef _WIN32

QByteArray protect(const QByteArray& plain) {
  DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.constData()))};
  DATA_BLOB out{};
  // The UI_FORBIDDEN flag makes the call fail where it would otherwise show a prompt. On success
  // the system allocates out.pbData, which has to be copied and then released with LocalFree.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    throw Error("the data-protection service refused to protect the data");
  QByteArray result(marker, kMarkerSize);
  result.append(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
  LocalFree(out.pbData);
  return result;
}

std::optional<QByteArray> unprotect(const QByteArray& stored) {
  if (!isProtected(stored)) return std::nullopt;
  const QByteArray body = stored.mid(kMarkerSize);
  DATA_BLOB in{DWORD(body.size()), reinterpret_cast<BYTE*>(const_cast<char*>(body.constData()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  QByteArray result(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
  LocalFree(out.pbData);
  return result;
}

#else

namespace {
// AES-256 takes a 32-byte key, and the nonce and tag sizes are part of the stored layout, so a
// change here makes existing key files or blobs unreadable.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// Keys already read, by key file; the file never changes once made.
QHash<QString, QByteArray> g_keys;

std::optional<QByteArray> readKeyFile(const QString& path) {
  // O_NOFOLLOW refuses a symbolic link in place of the key file. Only a missing file returns
  // nothing; other open errors throw, so a key that exists but cannot be read is not taken for an
  // absent one.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Error("cannot read the data-protection key: " + std::string(std::strerror(errno)));
  }
  // Asks for one byte more than a key, so a file that is too long shows up: 33 bytes read fail the
  // size test just as 31 do.
  QByteArray key(kKeySize + 1, '\0');
  qsizetype got = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(fd, key.data() + got, size_t(key.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  if (got != kKeySize) throw Error("the data-protection key file is damaged");
  key.truncate(kKeySize);
  return key;
}

// Makes the key file atomically: a complete private file is linked into place, so a racing process
// either finds no file or the whole key, never a part of it.
void createKeyFile(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) throw Error("cannot create the folder of the data-protection key");
  QByteArray key(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
    throw Error("no random bytes for the data-protection key");
  // The temporary file sits beside the target because a hard link cannot cross file systems.
  QByteArray tmpl = QFile::encodeName(path) + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());  // mode 0600
  if (fd < 0) throw Error("cannot create the data-protection key: " + std::string(std::strerror(errno)));
  bool ok = ::write(fd, key.constData(), kKeySize) == kKeySize && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(tmpl.constData());
    throw Error("cannot write the data-protection key");
  }
  // link() fails with EEXIST instead of replacing, so the first process to get here wins and a
  // later one drops its own key; userKey() then reads the file back to get the winner's. errno is
  // saved because unlink() may change it.
  const int linked = ::link(tmpl.constData(), QFile::encodeName(path).constData());
  const int linkErr = errno;
  ::unlink(tmpl.constData());
  if (linked != 0 && linkErr != EEXIST) {
    // Folders without hard links: exclusive creation still keeps a second key from replacing the first.
    const int out = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
      if (errno == EEXIST) return;
      throw Error("cannot create the data-protection key: " + std::string(std::strerror(errno)));
    }
    ok = ::write(out, key.constData(), kKeySize) == kKeySize && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    if (!ok) throw Error("cannot write the data-protection key");
  }
  // Flushes the folder as well, so that the new name survives a crash. This is best effort: the
  // key is usable even if it fails.
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// The key of the current key file; made first when `create` is set. Nothing when there is none.
std::optional<QByteArray> userKey(bool create) {
  // Must come before the lock, because keyFilePath() takes g_mutex itself and std::mutex is not
  // recursive.
  const QString path = keyFilePath();
  if (path.isEmpty()) throw Error("no user data folder for the data-protection key");
  std::lock_guard lock(g_mutex);
  if (auto it = g_keys.constFind(path); it != g_keys.constEnd()) return *it;
  std::optional<QByteArray> key = readKeyFile(path);
  if (!key && create) {
    createKeyFile(path);
    key = readKeyFile(path);
    if (!key) throw Error("the data-protection key vanished after it was made");
  }
  // A missing key is not cached, so protect() can still make one after an unprotect() that found
  // none.
  if (key) g_keys.insert(path, *key);
  return key;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }
}  // namespace

QByteArray protect(const QByteArray& plain) {
  // Dereferenced without a test because userKey(true) either returns a key or throws.
  const QByteArray key = *userKey(true);
  // Each call needs a fresh nonce: GCM loses both secrecy and integrity when a nonce repeats under
  // one key.
  QByteArray nonce(kNonceSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1)
    throw Error("no random bytes for encryption");
  CipherCtx c;
  // Marker, nonce, ciphertext and tag in that order: 100 plain bytes give 5 + 12 + 100 + 16 = 133.
  QByteArray out(kMarkerSize + kNonceSize + plain.size() + kTagSize, '\0');
  std::memcpy(out.data(), marker, kMarkerSize);
  std::memcpy(out.data() + kMarkerSize, nonce.constData(), kNonceSize);
  auto* ct = reinterpret_cast<unsigned char*>(out.data() + kMarkerSize + kNonceSize);
  int len = 0;
  int total = 0;
  // The cipher is chosen first without key or nonce, since the nonce length has to be set before
  // the nonce goes in. The update with a null output feeds in the marker as additional data, which
  // the tag covers though it is not encrypted.
  bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(marker), kMarkerSize) == 1;
  ok = ok && EVP_EncryptUpdate(c.ctx, ct, &len, bytes(plain), int(plain.size())) == 1;
  total = len;
  ok = ok && EVP_EncryptFinal_ex(c.ctx, ct + total, &len) == 1;
  total += len;
  ok = ok && total == plain.size() &&
       EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, ct + total) == 1;
  if (!ok) throw Error("encryption failed");
  return out;
}

std::optional<QByteArray> unprotect(const QByteArray& stored) {
  // A blob of empty content has 5 + 12 + 16 = 33 bytes; with fewer, ctSize below would be
  // negative.
  if (!isProtected(stored) || stored.size() < kMarkerSize + kNonceSize + kTagSize) return std::nullopt;
  std::optional<QByteArray> key;
  try {
    // Does not make a key, since a new one could not open an existing blob.
    key = userKey(false);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!key) return std::nullopt;
  const QByteArray nonce = stored.mid(kMarkerSize, kNonceSize);
  const qsizetype ctSize = stored.size() - kMarkerSize - kNonceSize - kTagSize;
  const QByteArray ct = stored.mid(kMarkerSize + kNonceSize, ctSize);
  QByteArray tag = stored.right(kTagSize);
  QByteArray plain(ctSize, '\0');
  CipherCtx c;
  int len = 0;
  int total = 0;
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(*key), bytes(nonce)) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(marker), kMarkerSize) == 1;
  ok = ok && EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, bytes(ct), int(ctSize)) == 1;
  total = len;
  // The tag has to be set before the final call, which checks it. Until that succeeds the bytes in
  // `plain` are unauthenticated, so on failure they are dropped.
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1;
  ok = ok && EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
  if (!ok) return std::nullopt;
  total += len;
  plain.truncate(total);
  return plain;
}

#endif

}  // namespace DataProtection
