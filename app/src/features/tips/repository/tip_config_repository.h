#pragma once
#include <QCoroTask>

#include "features/tips/models/tip_config.h"

class AppDatabase;

class TipConfigRepository {
 public:
  // The tip settings of the run; the default until loaded, and again after sign-out.
  static TipConfig current;

  TipConfigRepository();  // on DbHelper's database
  explicit TipConfigRepository(AppDatabase& db) : db_(db) {}

  // The settings row "tip_config" (the default without it), with the signed-in account's two
  // tip flags over it; becomes `current`. Never writes the row.
  QCoro::Task<TipConfig> load() const;
  // Writes the row and makes `config` current.
  QCoro::Task<void> save(TipConfig config) const;

 private:
  AppDatabase& db_;
};
