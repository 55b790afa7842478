/*
 * Joins the declared tables to their migrations and to the database file. The constructor takes a
 * connection and calls installMigrations; migration() holds the steps that create or upgrade the
 * schema and then recover interrupted outbox rows. Both openConnection overloads hand over only a
 * function that finds the path, which the connection calls later on its worker.
 */
#include "tables/app_database.h"


#include "services/app_folders.h"
#include "services/app_log.h"
#include "tables/migrations.h"

AppDatabase::AppDatabase(std::shared_ptr<tables::DatabaseConnection> connection)
    : GeneratedDatabase(std::move(connection)) {
  installMigrations();
}

std::vector<const tables::TableInfoBase*> AppDatabase::allTables() const {
#define QM_APP_DB_POINTER(Decl, member) &member,
  return {QM_APP_DATABASE_TABLES(QM_APP_DB_POINTER)};
#undef QM_APP_DB_POINTER
}

const tables::MigrationStrategy& AppDatabase::migration() const {
  // Built on the first call and kept in a mutable member, as the method is const. The steps
  // capture this, so a copy of the strategy must not outlive the database.
  if (!migration_) {
    tables::MigrationStrategy m;
    m.onCreate = [this](tables::Migrator& migrator) { AppMigrations::onCreate(*this, migrator); };
    m.onUpgrade = [this](tables::Migrator& migrator, int from, int to) {
      AppMigrations::onUpgrade(*this, migrator, from, to);
    };
    m.beforeOpen = [this](tables::Session& s) {
      // This call stands outside the try below: an exception from it reaches the caller, while a
      // failed recovery is only logged.
      AppMigrations::beforeOpen(s);
      // Outbox rows a stopped program left in flight are sent again; the server de-duplicates.
      // A failed recovery leaves them for the next start and must not keep new sales out.
      try {
        // The four calls share one try, so a throw in one skips those after it.
        OrderRecords::recoverInterruptedSends(s);
        ProductOutbox::resumeInterrupted(s);
        TimePunchStore::recoverInFlight(s, timePunchTable);
        ScheduledShiftStore::recoverInFlight(s, scheduledShiftTable);
      } catch (const std::exception& e) {
        dd(QStringLiteral("outbox recovery failed: ") + QString::fromUtf8(e.what()));
      }
    };
    migration_ = std::move(m);
  }
  return *migration_;
}

AppDatabaseManager AppDatabase::managers() { return AppDatabaseManager(this); }

QString AppDatabase::applicationSupportFolder(QString* error) {
  try {
    return AppFolders::applicationSupportDir();
  } catch (const AppFolders::FolderError& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return {};
  }
}

std::shared_ptr<tables::DatabaseConnection> AppDatabase::openConnection() {
  return std::make_shared<tables::DatabaseConnection>([](QString* error) -> QString {
    const QString folder = applicationSupportFolder(error);
    // The empty path tells the connection that the open failed, and the text already put in error
    // becomes the message.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(kFileName);
  });
}

std::shared_ptr<tables::DatabaseConnection> AppDatabase::openConnection(const QString& path) {
  return std::make_shared<tables::DatabaseConnection>([path](QString*) { return path; });
}
