#include "services/db_helper.h"

DbHelper::DbHelper() : database_(std::make_unique<AppDatabase>(AppDatabase::openConnection())) {}

DbHelper& DbHelper::instance() {
  // Kept for the whole process: the worker thread must not be torn down at exit.
  static DbHelper* const db = new DbHelper();
  return *db;
}
