/*
 * Turns an RSS feed into release records, ranks them by version and checks a DSA signature over a
 * download. parse() streams the XML once and keeps only items with a usable URL and version, and
 * newest() picks one of such a list through compareVersions(), which callers can also use against
 * their own version. verifyDsa() stands apart and works on raw bytes. The functions share no
 * state.
 */
#include "appcast.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace Appcast {

QList<AppcastItem> parse(const QByteArray& xml) {
  QList<AppcastItem> items;
  QXmlStreamReader r(xml);
  // Holds a value only while the reader is inside an item, so the channel's own title and
  // description are passed over.
  std::optional<AppcastItem> current;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      const QStringView name = r.name();
      if (name == QLatin1String("item")) {
        current = AppcastItem{};
      } else if (current && name == QLatin1String("title") && r.prefix().isEmpty()) {
        // The empty-prefix test keeps a title from another namespace, such as media:title, from
        // replacing the item's own.
        current->title = r.readElementText();
      } else if (current && name == QLatin1String("version")) {
        current->version = r.readElementText().trimmed();
      } else if (current && name == QLatin1String("shortVersionString")) {
        current->shortVersion = r.readElementText().trimmed();
      } else if (current && name == QLatin1String("description")) {
        current->releaseNotes = r.readElementText();
      } else if (current && name == QLatin1String("enclosure")) {
        const auto a = r.attributes();
        current->url = QUrl(a.value(QLatin1String("url")).toString());
        current->length = a.value(QLatin1String("length")).toLongLong();
        for (const auto& attr : a) {
          // Version attributes only fill gaps: a child element seen earlier wins, and one that
          // comes later overwrites the attribute.
          if (attr.name() == QLatin1String("version") && current->version.isEmpty())
            current->version = attr.value().toString().trimmed();
          else if (attr.name() == QLatin1String("shortVersionString") && current->shortVersion.isEmpty())
            current->shortVersion = attr.value().toString().trimmed();
          else if (attr.name() == QLatin1String("dsaSignature"))
            current->dsaSignature = QByteArray::fromBase64(attr.value().toLatin1().trimmed());
        }
      }
    } else if (r.isEndElement() && r.name() == QLatin1String("item") && current) {
      if (current->url.isValid() && !current->url.isEmpty() && !current->version.isEmpty()) items << *current;
      current.reset();
    }
  }
  return items;
}

int compareVersions(const QString& a, const QString& b) {
  auto split = [](const QString& v) {
    const qsizetype plus = v.indexOf(QLatin1Char('+'));
    QStringList parts = v.left(plus < 0 ? v.size() : plus).split(QRegularExpression(QStringLiteral("[.\\-]")));
    // The suffix takes the last slot, "0" when there is no plus: "1.4-2+77" gives 1, 4, 2, 77 and
    // "1.4" gives 1, 4, 0.
    parts << (plus < 0 ? QStringLiteral("0") : v.mid(plus + 1));
    return parts;
  };
  const QStringList pa = split(a), pb = split(b);
  const qsizetype mainA = pa.size() - 1, mainB = pb.size() - 1;
  auto cmpPart = [](const QString& x, const QString& y) {
    bool okx = false, oky = false;
    const qlonglong nx = x.toLongLong(&okx), ny = y.toLongLong(&oky);
    if (okx && oky) return nx < ny ? -1 : (nx > ny ? 1 : 0);
    return QString::compare(x, y);
  };
  // The shorter version is padded with zeros, so "1.2" equals "1.2.0" and comes before "1.2.1".
  // The suffix slot stays out of this loop and decides only when the main parts tie.
  for (qsizetype i = 0; i < qMax(mainA, mainB); ++i) {
    const int c = cmpPart(i < mainA ? pa[i] : QStringLiteral("0"), i < mainB ? pb[i] : QStringLiteral("0"));
    if (c != 0) return c;
  }
  return cmpPart(pa.last(), pb.last());
}

std::optional<AppcastItem> newest(const QList<AppcastItem>& items) {
  // Only a strictly higher version replaces the pick, so among equals the first in the list stays.
  std::optional<AppcastItem> best;
  for (const auto& item : items)
    if (!best || compareVersions(item.version, best->version) > 0) best = item;
  return best;
}

bool verifyDsa(const QByteArray& file, const QByteArray& signature, const QByteArray& publicKeyPem) {
  if (signature.isEmpty() || publicKeyPem.isEmpty()) return false;
  BIO* bio = BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size()));
  if (!bio) return false;
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) return false;
  bool ok = false;
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_DSA) {
    // Hashed here once and again inside EVP_DigestVerify, which takes this 20-byte digest as its
    // message. Dropping either pass would reject signatures made by this scheme.
    const QByteArray digest = QCryptographicHash::hash(file, QCryptographicHash::Sha1);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(digest.constData()), size_t(digest.size())) == 1)
      ok = true;
    EVP_MD_CTX_free(ctx);
  }
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace Appcast
