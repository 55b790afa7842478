#pragma once
#include <QCoroTask>
#include <QString>
#include <memory>

#include "services/atomic_file_store.h"
#include "services/session_reconcile.h"

// The three file stores of the running program: the session store "qm_session" and the data store
// "qm_storage" in the documents folder, and the session mirror "qm_session_mirror" in the
// application-support folder. The session store and the mirror are protected at rest.
class QmStorage {
 public:
  static inline const QString sessionKey = QStringLiteral("identifier-v2");
  static inline const QString sessionStoreName = QStringLiteral("qm_session");
  static inline const QString dataStoreName = QStringLiteral("qm_storage");
  static inline const QString mirrorStoreName = QStringLiteral("qm_session_mirror");
  static inline const QString legacyFileName = QStringLiteral("storage-61f76cb0-842b-4318-a644-e245f50a0b5a.json");

  // Opens the stores, migrates the legacy file, opens the mirror and reconciles the session.
  // Runs once; later calls return at once. Fails when the documents folder cannot be had or a
  // recovery save of the session or data store fails.
  static QCoro::Task<void> init();
  static bool initialised();

  // The session store for "identifier-v2", the data store otherwise. Throws StorageError before init.
  static AtomicFileStore& storeFor(const QString& key);

  static SessionReconcile reconcileSession(AtomicFileStore& session, AtomicFileStore* mirror);
  // Makes the mirror's "identifier-v2" equal to the session store's; nothing without a mirror.
  static void syncSessionMirror();

  // Null before init (and the mirror also when it could not be opened).
  static AtomicFileStore* session();
  static AtomicFileStore* data();
  static AtomicFileStore* mirror();

  // Closes the stores so the next init opens them again.
  static void resetForTesting();

 private:
  static void migrateLegacy(const QString& documents);
};
