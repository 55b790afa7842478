#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

// Downloads an image into a new file in the temporary folder (the account logo).
class CacheService {
 public:
  // The file's path, or none (logged) when the download or the write fails, the reply passes the
  // picture reader's size or is no picture; none without a url.
  static QCoro::Task<std::optional<QString>> cacheImageToFile(std::optional<QString> url);
};
