#pragma once
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;
class QWidget;

// One running copy per user. A second copy would reopen the database (putting the first copy's
// orders in flight back to "pending", so both send them) and overwrite the first copy's stores.
// The running copy holds a lock file in the application-support folder for its whole run; a lock
// left by a copy that is no longer running is taken over.
class InstanceLock {
 public:
  static constexpr const char* fileName = "quillmart.lock";

  explicit InstanceLock(const QString& folder);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // False only while another running copy holds the lock; the lock is kept while this lives.
  bool acquire();
  bool held() const { return lock_ != nullptr; }
  QString path() const { return path_; }

  // The running copy: `activate` runs whenever a later start asks it to come to the front.
  void listen(std::function<void()> activate);
  // A later start: asks the running copy to come to the front; false when it could not be reached.
  bool askRunningCopyToFront(int timeoutMs = 1000) const;

 private:
  QString serverName() const;

  QString path_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
};

namespace SingleInstance {

inline constexpr const char* alreadyRunningText = "Quillmart is already running.";

// The lock of this process, made by the module's start.
std::unique_ptr<InstanceLock>& processLock();

// Brings the top-level window that holds `view` to the front, as far as the platform allows.
void bringToFront(QWidget* view);

// Closes the top-level window that holds `view`; the host then ends the run normally (exit code 0).
void closeHostWindow(QWidget* view);

// How the user is told that a copy is running already; a message box unless replaced (tests).
std::function<void(const QString&)>& notice();

}  // namespace SingleInstance
