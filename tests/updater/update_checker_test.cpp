/*
 * Runs UpdateChecker against HTTP servers on the loopback address, with feeds and DSA signatures
 * made on the spot. A test builds its feed with appcast and sign, then calls run, which waits in a
 * local event loop until one of the connected signals ends the check and hands back what was seen
 * as an Outcome. Where an update is refused, the tests also look into the download folder, which
 * must hold no file. The order of versions is tested directly, without a server.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHttpServer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "update_checker.h"

namespace {

struct DsaKey {
  QByteArray publicPem;
  EVP_PKEY* key = nullptr;
};

// DSA works in two stages: domain parameters are generated first, and the key pair is then drawn
// from them, hence the two contexts.
DsaKey makeKey() {
  DsaKey out;
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr);
  EVP_PKEY* params = nullptr;
  EVP_PKEY_paramgen_init(pctx);
  EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 1024);
  EVP_PKEY_paramgen(pctx, &params);
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(params, nullptr);
  EVP_PKEY_keygen_init(kctx);
  EVP_PKEY_keygen(kctx, &out.key);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, out.key);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is freed.
  out.publicPem = QByteArray(data, len);
  BIO_free(bio);
  EVP_PKEY_CTX_free(kctx);
  EVP_PKEY_free(params);
  EVP_PKEY_CTX_free(pctx);
  return out;
}

// Generating parameters is slow, so the pair is made on first use and shared by the tests that
// follow.
const DsaKey& publisherKey() {
  static DsaKey k = makeKey();
  return k;
}
// A second, unrelated pair for the cases where the signing key and the installed key do not belong
// together.
const DsaKey& otherKey() {
  static DsaKey k = makeKey();
  return k;
}

// The publisher's signing: DSA over SHA-1 of the file's SHA-1 digest.
QByteArray sign(const QByteArray& file, EVP_PKEY* key) {
  const QByteArray digest = QCryptographicHash::hash(file, QCryptographicHash::Sha1);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key);
  size_t len = 0;
  // With a null buffer the call only reports the largest size a signature can take; the second
  // call writes it and sets len to the real length.
  EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(digest.constData()), digest.size());
  QByteArray sig(qsizetype(len), '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(digest.constData()), digest.size());
  // A DSA signature is a DER structure whose length varies from one signing to the next, so the
  // unused zero bytes at the end are cut off.
  sig.resize(qsizetype(len));
  EVP_MD_CTX_free(ctx);
  return sig;
}

// Each item states a length of 10, the size of the default payload "installer!". A test with a
// longer payload therefore gets a feed that states too little.
QByteArray appcast(quint16 port, const QList<std::pair<QString, QByteArray>>& versionsAndSigs) {
  QByteArray xml =
      "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
      "<channel><title>quillmart</title>";
  for (const auto& [version, sig] : versionsAndSigs) {
    xml += "<item><title>Version " + version.toUtf8() + "</title><enclosure url=\"http://127.0.0.1:" +
           QByteArray::number(port) + "/POS/quillmart-" + version.toUtf8() + ".exe\" sparkle:version=\"" +
           version.toUtf8() + "\" length=\"10\" type=\"application/octet-stream\" sparkle:dsaSignature=\"" +
           sig.toBase64() + "\"/></item>";
  }
  return xml + "</channel></rss>";
}

class UpdateFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free one. The feed can only be built after this, since the
    // port is part of each download address.
    port = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    // Feed and payload are read when a request comes in, so a test may set them at any point
    // before it calls run.
    server.route("/POS/appcast.xml", [this] { return QHttpServerResponse("application/xml", feed); });
    // Any version asked for gets the same payload. The pattern would fit appcast.xml too, so that
    // route is registered first.
    server.route("/POS/<arg>", [this](const QString&) { return QHttpServerResponse("application/octet-stream", payload); });
  }
  // A failed check sets none of the flags, so it cannot pass for "no update".
  struct Outcome {
    bool verified = false;
    bool rejected = false;
    bool none = false;
    QString path;
    QString reason;
  };
  Outcome run(const QByteArray& installedKey) {
    // The version given here is the installed one, which the feeds' versions are measured against.
    // The checker lives for one run only, so no state passes from one case to the next.
    UpdateChecker checker(installedKey, "1.1.16+143", dir.path() + "/updates");
    // Zero means the test sets no ceiling and the checker keeps its own.
    if (ceiling > 0) checker.setMaxUpdateBytes(ceiling);
    checker.setFeedUrl(QUrl(QString("http://127.0.0.1:%1/POS/appcast.xml").arg(port)));
    Outcome out;
    QEventLoop loop;
    QObject::connect(&checker, &UpdateChecker::updateVerified, [&](const AppcastItem&, const QString& p) {
      out.verified = true;
      out.path = p;
      loop.quit();
    });
    QObject::connect(&checker, &UpdateChecker::updateRejected, [&](const AppcastItem&, const QString& reason) {
      out.rejected = true;
      out.reason = reason;
      loop.quit();
    });
    QObject::connect(&checker, &UpdateChecker::noUpdate, [&] { out.none = true; loop.quit(); });
    QObject::connect(&checker, &UpdateChecker::checkFailed, [&] { loop.quit(); });
    // The signals are connected before the check starts. The outcome has to arrive through the
    // event loop, because a quit before exec has no effect.
    checker.checkNow();
    loop.exec();
    return out;
  }
  QHttpServer server;
  quint16 port = 0;
  QByteArray feed;
  QByteArray payload = "installer!";
  qint64 ceiling = 0;
  QTemporaryDir dir;
};

// Answers every request with a body that never ends, written as fast as the client takes it (up to
// `giveUpAt`, so a client that never stops cannot hold a test for ever).
class EndlessServer : public QTcpServer {
 public:
  static constexpr qint64 giveUpAt = 96ll * 1024 * 1024;
  EndlessServer() {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // A request may arrive in several pieces; the mark makes sure the response head goes out
          // only once.
          if (socket->property("answered").toBool()) return;
          socket->readAll();
          socket->setProperty("answered", true);
          // Without a Content-Length the body ends only when the connection closes, so the client
          // cannot learn the size from the head.
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
          more(socket);
        });
        // Each written piece triggers the next, which keeps the body flowing without a loop that
        // would block the client in the same thread.
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { more(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  qint64 sent = 0;

 private:
  void more(QTcpSocket* socket) {
    // Nothing is added while earlier bytes still wait in the socket, so sent grows only as fast as
    // the data is taken up.
    if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState) return;
    if (sent >= giveUpAt) {
      socket->disconnectFromHost();
      return;
    }
    static const QByteArray piece(64 * 1024, 'u');
    sent += socket->write(piece);
  }
};

}  // namespace

TEST_F(UpdateFeedTest, AcceptsTheNewestItemWhoseSignatureVerifies) {
  // 1.1.17+150 is newer than the installed 1.1.16+143. The older item has a signature that cannot
  // verify, so picking it would fail the test.
  feed = appcast(port, {{"1.1.17+150", sign(payload, publisherKey().key)}, {"1.1.15", QByteArray("x")}});
  const Outcome out = run(publisherKey().publicPem);
  ASSERT_TRUE(out.verified);
  QFile saved(out.path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), payload);
  EXPECT_TRUE(out.path.endsWith("quillmart-1.1.17+150.exe"));
}

TEST_F(UpdateFeedTest, RefusesWrongSignatureOrWrongKeyAndKeepsNothing) {
  // Each case spoils one thing only. "tampered!!" has 10 bytes like the real payload, so its
  // length does not give it away.
  struct Case {
    const char* what;
    QByteArray signature;
    QByteArray installedKey;
  } cases[] = {
      {"signature of other bytes", sign("tampered!!", publisherKey().key), publisherKey().publicPem},
      {"signed by another key", sign(payload, otherKey().key), publisherKey().publicPem},
      {"installed key differs", sign(payload, publisherKey().key), otherKey().publicPem},
      {"garbage signature", QByteArray("not a signature"), publisherKey().publicPem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    feed = appcast(port, {{"2.0.0", c.signature}});
    const Outcome out = run(c.installedKey);
    EXPECT_TRUE(out.rejected);
    EXPECT_FALSE(out.verified);
    EXPECT_TRUE(QDir(dir.path() + "/updates").entryList(QDir::Files).isEmpty());
  }
}

TEST_F(UpdateFeedTest, ADownloadLongerThanItsFeedSaysIsStoppedAndKeepsNothing) {
  // signed by the publisher, but the feed gives 10 bytes: what comes beyond them is not read
  payload = QByteArray(4 * 1024 * 1024, 'i');
  // The signature fits the whole 4 MiB, so a checker that read everything would accept it; the
  // refusal comes from the stated 10 bytes.
  feed = appcast(port, {{"1.1.17", sign(payload, publisherKey().key)}});
  const Outcome out = run(publisherKey().publicPem);
  EXPECT_FALSE(out.verified);
  EXPECT_TRUE(out.rejected);
  EXPECT_TRUE(QDir(dir.path() + "/updates").entryList(QDir::Files).isEmpty());
}

// The bytes are held in memory until their signature verifies: whatever length the feed states, a
// download never grows past the update ceiling.
TEST_F(UpdateFeedTest, ADownloadWithoutEndStopsAtTheCeilingWhateverLengthTheFeedStates) {
  // 8000000000 is more than 32 bits can hold and far above the ceiling, while the empty text
  // leaves the length attribute out altogether.
  for (const char* length : {"8000000000", ""}) {
    SCOPED_TRACE(length);
    EndlessServer endless;
    ASSERT_TRUE(endless.isListening());
    const QByteArray stated = *length ? QByteArray(" length=\"") + length + "\"" : QByteArray();
    feed = "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><item><title>Version 2.0.0</title><enclosure url=\"http://127.0.0.1:" +
           QByteArray::number(endless.serverPort()) + "/POS/quillmart-2.0.0.exe\" sparkle:version=\"2.0.0\"" + stated +
           " type=\"application/octet-stream\" sparkle:dsaSignature=\"" + sign(payload, publisherKey().key).toBase64() +
           "\"/></item></channel></rss>";
    ceiling = 2 * 1024 * 1024;
    const Outcome out = run(publisherKey().publicPem);
    EXPECT_TRUE(out.rejected);
    // The endless body would not match the signature either, so the reason is checked to show that
    // the size stopped it.
    EXPECT_EQ(out.reason.toStdString(), "larger than an update may be");
    EXPECT_FALSE(out.verified);
    // The server may have sent more than the 2 MiB ceiling, because bytes also sit in the socket
    // buffers. Staying under 24 MiB shows that the client broke off, long before the server's own
    // limit of 96 MiB.
    EXPECT_LT(endless.sent, 24ll * 1024 * 1024);
    EXPECT_TRUE(QDir(dir.path() + "/updates").entryList(QDir::Files).isEmpty());
  }
}

TEST_F(UpdateFeedTest, OlderOrSameVersionIsNoUpdate) {
  // Both items are properly signed, so the version alone decides: the first equals the installed
  // one, and 1.1.9 is older although "9" sorts after "16" as text.
  feed = appcast(port, {{"1.1.16+143", sign(payload, publisherKey().key)}, {"1.1.9", sign(payload, publisherKey().key)}});
  EXPECT_TRUE(run(publisherKey().publicPem).none);
}

TEST(AppcastTest, VersionOrder) {
  // Parts compare as numbers, so 1.10 is above 1.9, and a missing part counts as zero, so 1.2
  // equals 1.2.0. The number after the plus decides only between equal versions: 1.1.17 beats
  // 1.1.16+999.
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"1.10", "1.9", 1},       {"1.1.16+143", "1.1.16+150", -1}, {"1.1.16", "1.1.16+0", 0},
               {"2.0", "1.99.99", 1},     {"1.2", "1.2.0", 0},               {"1.1.17", "1.1.16+999", 1}};
  for (const auto& c : cases) {
    const int r = Appcast::compareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign matters and not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}
