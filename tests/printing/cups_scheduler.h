/*
 * Starts and stops a private cupsd for tests that need a real print queue. start() must succeed
 * first, since it finds the tools, writes the configuration and picks the port that server() and
 * addRawQueue() use. Failures come back as false with the reason in why, which lets a fixture skip
 * or fail with a message. The destructor ends the process before the temporary folder is removed.
 */
#pragma once
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "support/loopback_printer.h"

// A CUPS scheduler of its own: configuration, spool and logs in a temporary folder, listening
// on a free loopback port only. Root runs its backends as "lp", so the folders are opened to it.
class CupsScheduler {
 public:
  bool start(QString* why) {
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/usr/local/sbin"});
    lpadmin_ = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {"/usr/sbin", "/usr/bin"});
    if (cupsd.isEmpty() || lpadmin_.isEmpty()) {
      *why = QStringLiteral("cupsd or lpadmin is not installed (tools/setup.sh installs cups)");
      return false;
    }
    if (!dir_.isValid()) return fail(why, QStringLiteral("no temporary folder"));
    port_ = closedLoopbackPort();
    const QString root = dir_.path();
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "ppd"}) QDir(root).mkpath(QString::fromLatin1(sub));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    // A temporary folder is open to its owner alone, so without this another user could not reach
    // the folders below it.
    QFile::setPermissions(root, open);
    for (const char* sub : {"spool", "cache", "state", "log", "ppd"}) QFile::setPermissions(root + "/" + sub, open);
    // The one folder that other users may also write to.
    QFile::setPermissions(root + "/tmp", open | QFile::WriteGroup | QFile::WriteOther);
    write(root + "/cupsd.conf", QStringLiteral("Listen 127.0.0.1:%1\nLogLevel info\nBrowsing No\nWebInterface No\n"
                                               "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n"
                                               "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                               "  </Limit>\n</Policy>\n")
                                    .arg(port_));
    // arg() replaces each %1 in the text, so a single root fills all the paths.
    write(root + "/cups-files.conf",
          QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                         "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                         "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n")
              .arg(root));
    process_.setProgram(cupsd);
    // With -f cupsd stays in the foreground, so process_ is the scheduler itself and terminate()
    // reaches it.
    process_.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), root + "/cupsd.conf", QStringLiteral("-s"),
                           root + "/cups-files.conf"});
    // Merged, so that the failure message below also holds what cupsd wrote to its error output.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start();
    if (!process_.waitForStarted(5000)) return fail(why, QStringLiteral("cupsd did not start"));
    // Ready once it accepts connections.
    const bool up = QTest::qWaitFor(
        [&] {
          QTcpSocket probe;
          // Each try uses a fresh socket and waits at most 200 ms; tries go on for up to ten
          // seconds.
          probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
          return probe.waitForConnected(200);
        },
        10000);
    if (!up) return fail(why, QStringLiteral("cupsd does not listen: ") + QString::fromLocal8Bit(process_.readAll()));
    return true;
  }

  bool addRawQueue(const QString& name, const QString& deviceUri, QString* why) {
    QProcess lpadmin;
    // The place of -E matters: after -p it enables the queue and lets it accept jobs, before it it
    // would ask for encryption.
    lpadmin.start(lpadmin_, {QStringLiteral("-h"), server(), QStringLiteral("-p"), name, QStringLiteral("-E"),
                             QStringLiteral("-v"), deviceUri, QStringLiteral("-m"), QStringLiteral("raw")});
    // The event loop keeps running while lpadmin waits for the scheduler.
    const bool done = QTest::qWaitFor([&] { return lpadmin.state() == QProcess::NotRunning; }, 15000);
    // A run that is still going after 15 seconds counts as failed, and the QProcess destructor
    // then kills it.
    if (!done || lpadmin.exitCode() != 0) return fail(why, QStringLiteral("lpadmin: ") + QString::fromLocal8Bit(lpadmin.readAll()));
    return true;
  }

  QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

  ~CupsScheduler() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      // Five seconds to end in good order, then it is killed.
      if (!process_.waitForFinished(5000)) process_.kill();
    }
  }

 private:
  static void write(const QString& path, const QString& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  }
  static bool fail(QString* why, const QString& text) {
    *why = text;
    return false;
  }
  // Declared before process_, so it is destroyed after it and the folder outlives the scheduler
  // that writes there.
  QTemporaryDir dir_;
  QString lpadmin_;
  quint16 port_ = 0;
  QProcess process_;
};
