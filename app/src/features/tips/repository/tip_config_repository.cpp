/*
 * Keeps the till's tip settings in one settings row and in the static `current`, which all
 * instances share. load() fills `current` from the row and then lays the signed-in account's two
 * flags over it. save() writes the row first, so a write that throws leaves `current` as it was.
 */
#include "features/tips/repository/tip_config_repository.h"

#include "features/auth/models/user_model.h"
#include "features/tables/repository/setting_upsert.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/storage.h"
#include "tables/setting_table.h"

TipConfig TipConfigRepository::current;

TipConfigRepository::TipConfigRepository() : db_(DbHelper::instance().database()) {}

QCoro::Task<TipConfig> TipConfigRepository::load() const {
  const std::optional<QString> stored = co_await SettingRows(db_).value(SettingNames::tipConfig);
  current = stored ? TipConfig::fromJson(*stored) : TipConfig{};
  std::optional<UserModel> user;
  // A failed read of the login user is only logged; `user` stays empty and the flags from the row
  // stand.
  try {
    user = co_await Storage().getLoginUser<UserModel>();
  } catch (const std::exception& e) {
    dd(QStringLiteral("TipConfigRepository.load: ") + QString::fromUtf8(e.what()));
  }
  // the account's flags win; presets and the custom choice are the till's own
  if (user) current = current.copyWith(user->tipAskInPerson, user->tipAskOnTerminal);
  const TipConfig loaded = current;  // a copy: `current` stays as it is
  co_return loaded;
}

QCoro::Task<void> TipConfigRepository::save(TipConfig config) const {
  QCoro::Task<void> write = upsertSetting(db_, SettingNames::tipConfig, config.toJson());
  co_await std::move(write);
  current = std::move(config);
}
