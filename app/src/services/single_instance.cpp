#include "services/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QWidget>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {
constexpr char kActivate[] = "activate\n";
}  // namespace

InstanceLock::InstanceLock(const QString& folder) : path_(QDir(folder).filePath(QString::fromLatin1(fileName))) {}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire() {
  if (lock_) return true;
  auto lock = std::make_unique<QLockFile>(path_);
  // Never stale by age (a till runs for days); a lock whose owner process is gone is stale.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) {
    // Only a lock held by a running copy stops this start; a folder that refuses the file must
    // not keep the till from starting (the database beside it reports its own failure).
    return lock->error() != QLockFile::LockFailedError;
  }
  lock_ = std::move(lock);
  return true;
}

// Per user and per folder, so copies of other users or installs never meet.
QString InstanceLock::serverName() const {
  const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(path_).toUtf8(), QCryptographicHash::Sha1);
  return QStringLiteral("quillmart-") + QString::fromLatin1(hash.toHex().left(20));
}

void InstanceLock::listen(std::function<void()> activate) {
  if (!lock_ || server_) return;
  const QString name = serverName();
  QLocalServer::removeServer(name);  // a socket left by a copy that crashed; only the lock holder gets here
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) return;
  QLocalServer* s = server.get();
  QObject::connect(s, &QLocalServer::newConnection, s, [s, activate = std::move(activate)] {
    while (QLocalSocket* socket = s->nextPendingConnection()) {
      // The request may arrive whole before this runs, and the later start closes at once.
      const auto read = [socket, activate] {
        if (!socket->canReadLine() || socket->readLine() != kActivate) return;
        if (activate) activate();
      };
      QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      read();
    }
  });
  server_ = std::move(server);
}

bool InstanceLock::askRunningCopyToFront(int timeoutMs) const {
#ifdef _WIN32
  // Windows lets only the foreground process hand the foreground on; this start is it.
  AllowSetForegroundWindow(ASFW_ANY);
#endif
  QLocalSocket socket;
  socket.connectToServer(serverName());
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kActivate);
  const bool sent = socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  return sent;
}

namespace SingleInstance {

std::unique_ptr<InstanceLock>& processLock() {
  static std::unique_ptr<InstanceLock> lock;
  return lock;
}

void bringToFront(QWidget* view) {
  if (!view) return;
#ifdef _WIN32
  // The view sits inside the host's native window: that one is raised.
  const HWND root = GetAncestor(reinterpret_cast<HWND>(view->winId()), GA_ROOT);
  if (!root) return;
  if (IsIconic(root)) ShowWindow(root, SW_RESTORE);
  SetForegroundWindow(root);
#else
  QWidget* top = view->window();
  if (top->isMinimized()) top->showNormal();
  top->raise();
  top->activateWindow();
#endif
}

void closeHostWindow(QWidget* view) {
  if (!view) return;
#ifdef _WIN32
  const HWND root = GetAncestor(reinterpret_cast<HWND>(view->winId()), GA_ROOT);
  if (root) PostMessageW(root, WM_CLOSE, 0, 0);
#else
  view->window()->close();
#endif
}

std::function<void(const QString&)>& notice() {
  static std::function<void(const QString&)> show = [](const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Quillmart"), text, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
  };
  return show;
}

}  // namespace SingleInstance
