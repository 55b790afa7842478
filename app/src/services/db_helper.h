#pragma once
#include "tables/app_database.h"

// The one owner of the local database for the whole run. Created on first use, which starts
// opening the file in the background; never closed or replaced.
class DbHelper {
 public:
  static DbHelper& instance();
  AppDatabase& database() { return *database_; }

 private:
  DbHelper();
  std::unique_ptr<AppDatabase> database_;
};
