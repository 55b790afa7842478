#pragma once
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class PendingPhotoDownload;

// The sizes the server keeps a menu photo in, each cached in a folder of its own.
enum class PhotoSize { photo, grid, mini, signage };

// Local copies of menu photos under the application-support folder, "photos", one folder per
// size. Files are downloaded once and then served as they are. One object for the run, with its
// own HTTP client: downloads carry none of the back office's headers. A download stops past the
// size the picture reader takes, and only what decodes as a picture is kept.
class PhotoCache {
 public:
  // A download fails when nothing arrives for this long.
  static constexpr qint64 kDownloadLimitMs = 30000;

  static PhotoCache& instance();
  static QString localFolder(PhotoSize size);  // "photo", "grid", "mini", "signage"
  static QString serverFolder(PhotoSize size);  // "menu/thumbs/", "menu/grid/", "menu/mini/", "menu/"
  // A name the server gave that can be a file in a cache folder: not empty, no separator, not
  // "." or "..", no drive, no control character.
  static bool isPlainFileName(const QString& fileName);

  // The cache file of a size and name (it may not exist); none for a name that is not a plain
  // file name ("", "..", a drive or folder in it).
  std::optional<QString> localFile(PhotoSize size, const QString& fileName) const;

  // The local path of a photo as the server's menu names it: a web path under the assets base
  // URL, or a full http(s) URL. Downloads it when it is not cached yet; none for a blank path or
  // a failed download.
  QCoro::Task<std::optional<QString>> cacheFromWebPath(std::optional<QString> path);
  // The cache file of a library photo, downloaded from the assets area first when missing; none
  // for an empty or refused name or a failed download.
  QCoro::Task<std::optional<QString>> ensure(PhotoSize size, QString fileName);
  // The grid-size file when it is cached; never downloads.
  QCoro::Task<std::optional<QString>> cached(QString fileName);

  // Where the cache lives; the application-support folder when not set (tests point it elsewhere).
  void setRootForTesting(std::function<QString()> root) { root_ = std::move(root); }

 private:
  PhotoCache();
  QString root() const;
  // A second request for a file being downloaded waits for the first one's outcome.
  QCoro::Task<bool> download(QString url, QString file);
  QCoro::Task<bool> fetch(QString url, QString file);
  std::optional<QString> checkedFile(PhotoSize size, const QString& fileName) const;

  std::function<QString()> root_;
  QNetworkAccessManager* client_;
  QHash<QString, std::shared_ptr<PendingPhotoDownload>> pending_;
};
