#pragma once
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// The sizes the server keeps a menu photo in, each cached in a folder of its own.
enum class PhotoSize { photo, grid, mini, signage };

// Local copies of menu photos under the application-support folder, "photos", one folder per
// size. Files are downloaded once and then served as they are. One object for the run, with its
// own HTTP client: downloads carry none of the back office's headers.
class PhotoCache {
 public:
  static constexpr qint64 kDownloadLimitMs = 30000;

  static PhotoCache& instance();
  static QString localFolder(PhotoSize size);  // "photo", "grid", "mini", "signage"

  // The cache file of a size and name (it may not exist); none for a name that is not a plain
  // file name ("", "..", a drive or folder in it).
  std::optional<QString> localFile(PhotoSize size, const QString& fileName) const;

  // The local path of a photo as the server's menu names it: a web path under the assets base
  // URL, or a full http(s) URL. Downloads it when it is not cached yet; none for a blank path or
  // a failed download.
  QCoro::Task<std::optional<QString>> cacheFromWebPath(std::optional<QString> path);

  // Where the cache lives; the application-support folder when not set (tests point it elsewhere).
  void setRootForTesting(std::function<QString()> root) { root_ = std::move(root); }

 private:
  PhotoCache();
  QString root() const;
  QCoro::Task<bool> download(QString url, QString file);

  std::function<QString()> root_;
  QNetworkAccessManager* client_;
};
