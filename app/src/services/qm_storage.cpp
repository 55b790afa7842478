/*
 * Opens the program's file stores at start and keeps the session present in two places. init opens
 * the session and data stores, moves an old single file's entries into them, then opens the mirror
 * and lets reconcileSession settle differences between the two session copies. After that,
 * storeFor picks the store for a key, and syncSessionMirror has to follow each change of the
 * session entry. The stores live in file-level pointers that the static methods share.
 */
#include "services/qm_storage.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include "durable_file.h"
#include "services/app_folders.h"
#include "services/app_log.h"

namespace {
std::unique_ptr<AtomicFileStore> g_session;
std::unique_ptr<AtomicFileStore> g_data;
std::unique_ptr<AtomicFileStore> g_mirror;
bool g_initialised = false;
}  // namespace

AtomicFileStore* QmStorage::session() { return g_session.get(); }
AtomicFileStore* QmStorage::data() { return g_data.get(); }
AtomicFileStore* QmStorage::mirror() { return g_mirror.get(); }
bool QmStorage::initialised() { return g_initialised; }

// Destroys the stores, so pointers and references handed out earlier by the accessors or storeFor
// must no longer be used.
void QmStorage::resetForTesting() {
  g_session.reset();
  g_data.reset();
  g_mirror.reset();
  g_initialised = false;
}

QCoro::Task<void> QmStorage::init() {
  if (g_initialised) co_return;
  const QString documents = AppFolders::documentsDir();
  g_session = AtomicFileStore::open(documents, sessionStoreName, true);
  g_data = AtomicFileStore::open(documents, dataStoreName, false);
  // Needs both stores open, and comes before the reconcile so that a session found in the old file
  // is copied to the mirror in the same start.
  migrateLegacy(documents);
  g_mirror.reset();
  try {
    // The mirror is optional: when it cannot be opened, g_mirror stays null and the start goes on
    // with the session store alone.
    g_mirror = AtomicFileStore::open(AppFolders::applicationSupportDir(), mirrorStoreName, true);
  } catch (const std::exception& e) {
    dd(QStringLiteral("session mirror unavailable: ") + QString::fromUtf8(e.what()));
  }
  // The files as found at launch, before the reconcile writes either store.
  const QString sessionFiles = g_session->describeFiles();
  const QString mirrorFiles = g_mirror ? g_mirror->describeFiles() : QStringLiteral("n/a");
  const SessionReconcile result = reconcileSession(*g_session, g_mirror.get());
  if (result != SessionReconcile::intact) {
    dd(QStringLiteral("session at launch: %1; session file %2; mirror %3")
           .arg(sessionReconcileName(result), sessionFiles, mirrorFiles));
  }
  // Set last, so an init that threw on the way is run again by the next call.
  g_initialised = true;
}

void QmStorage::migrateLegacy(const QString& documents) {
  const QString legacy = QDir(documents).filePath(legacyFileName);
  if (!QFile::exists(legacy)) return;
  bool hadSession = false;
  AtomicFileStore::Entries withoutSession;
  try {
    // Empty, white-space or malformed content gives nothing: the file is set aside unread.
    if (auto entries = AtomicFileStore::readFile(legacy, false)) {
      AtomicFileStore::Entries rest;
      // Entries already in the stores win over the old file's. withoutSession collects the other
      // keys for the set-aside copy, while rest takes only those the data store lacks.
      for (auto& [key, value] : *entries) {
        if (key == sessionKey) {
          hadSession = true;
          if (!g_session->contains(sessionKey)) g_session->set(sessionKey, value);
          continue;
        }
        withoutSession.emplace_back(key, value);
        if (!g_data->contains(key)) rest.emplace_back(key, value);
      }
      g_data->setAll(rest);
    }
  } catch (...) {
    // Ignored: the file is set aside below all the same.
  }
  try {
    const QString migrated = legacy + QStringLiteral(".migrated");
    // QFile::rename does not overwrite, so a copy left from before has to go first.
    if (QFile::exists(migrated)) QFile::remove(migrated);
    if (QFile::rename(legacy, migrated) && hadSession) {
      // The set-aside copy must not keep the session's credentials in clear.
      nlohmann::ordered_json rest = nlohmann::ordered_json::object();
      for (const auto& [key, value] : withoutSession) rest[key.toStdString()] = value.toStdString();
      DurableFile::writeSynced(migrated, QByteArray::fromStdString(rest.dump()), false);
    }
  } catch (...) {
  }
}

AtomicFileStore& QmStorage::storeFor(const QString& key) {
  AtomicFileStore* store = key == sessionKey ? g_session.get() : g_data.get();
  if (!store) throw StorageError("storage is not initialised");
  return *store;
}

SessionReconcile QmStorage::reconcileSession(AtomicFileStore& session, AtomicFileStore* mirror) {
  const std::optional<QString> s = session.get(sessionKey);
  if (!mirror) return s ? SessionReconcile::intact : SessionReconcile::noneAnywhere;
  const std::optional<QString> m = mirror->get(sessionKey);
  if (!s && !m) return SessionReconcile::noneAnywhere;
  if (!s) {
    // Only the mirror has a session: it is copied back. When both have one and they differ, the
    // session store's wins.
    session.set(sessionKey, *m);
    return SessionReconcile::restoredFromMirror;
  }
  if (s == m) return SessionReconcile::intact;
  mirror->set(sessionKey, *s);
  // m was read before the write above, so it still tells a mirror that held another value from one
  // that held none.
  return m ? SessionReconcile::mirrorUpdated : SessionReconcile::mirrorSeeded;
}

void QmStorage::syncSessionMirror() {
  if (!g_mirror || !g_session) return;
  const std::optional<QString> s = g_session->get(sessionKey);
  // A removed session must leave the mirror too, or the next init would bring it back through
  // reconcileSession.
  if (!s) {
    g_mirror->remove(sessionKey);
  } else if (g_mirror->get(sessionKey) != s) {
    g_mirror->set(sessionKey, *s);
  }
}
