#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// One release offered by an appcast feed.
struct AppcastItem {
  QString title;
  QString version;         // the build version compared against ours
  QString shortVersion;    // the version shown to people
  QUrl url;                // the download
  qint64 length = 0;
  QByteArray dsaSignature; // decoded from base64
  QString releaseNotes;
};

namespace Appcast {
// Reads every item with a download from an RSS appcast; malformed items are skipped.
QList<AppcastItem> parse(const QByteArray& xml);
// The item with the highest version, if any.
std::optional<AppcastItem> newest(const QList<AppcastItem>& items);
// Compares dotted versions segment by segment, numbers as numbers ("1.10" > "1.9"); a build
// suffix after "+" is compared last. Returns <0, 0 or >0.
int compareVersions(const QString& a, const QString& b);
// True only when `signature` is a DSA signature, by the holder of `publicKeyPem`, of the SHA-1 digest
// of `file` (the feed's signing scheme: the digest is itself signed with DSA over SHA-1).
bool verifyDsa(const QByteArray& file, const QByteArray& signature, const QByteArray& publicKeyPem);
}  // namespace Appcast
