#include "features/auth/repository/session_record.h"

#include "features/auth/models/user_model.h"
#include "services/data_util.h"
#include "services/passcode_digest.h"
#include "services/storage.h"

std::optional<QString> SessionRecord::storedToken() {
  try {
    if (const auto user = Storage().loginUserModel<UserModel>()) return user->token;
  } catch (...) {
  }
  return std::nullopt;
}

QCoro::Task<bool> SessionRecord::apply(Json keys, std::optional<QString> token) {
  // A clear passcode is digested before the record is read: the digest takes a while and runs on
  // the background worker, and nothing may come between the read and the write below.
  if (auto it = keys.find("passcode"); it != keys.end() && !it->is_null()) {
    const QString text = DataUtil::textOf(*it);
    if (!PasscodeDigest::isDigest(text) && !text.trimmed().isEmpty()) {
      QCoro::Task<QString> digesting = PasscodeDigest::digestInBackground(text);
      *it = (co_await std::move(digesting)).toStdString();
    }
  }
  Storage storage;
  const std::optional<Json> stored = storage.getLoginUserJsonSync();
  if (!stored) co_return false;
  const UserModel current = UserModel::fromJson(*stored);
  if (token && current.token != *token) co_return false;
  Json object = current.toEncodable();
  for (const auto& [key, value] : keys.items()) object[key] = value;
  const UserModel next = UserModel::fromJson(object);
  // Storage writes at once; the task only hands the completion back.
  QCoro::Task<void> saving = storage.saveIdentifierStorage(next.toText());
  co_await std::move(saving);
  co_return true;
}
