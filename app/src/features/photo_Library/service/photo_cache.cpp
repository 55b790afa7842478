/*
 * Finds or downloads menu photos and hands back their local paths. A name or web path is first
 * turned into a checked path under the cache root; a file that exists is returned at once,
 * otherwise download runs, which lets simultaneous requests for one path share a single fetch.
 * fetch gets the bytes, tests them and puts the file in place in one step, so later calls can go
 * by its existence. Failed downloads end as an empty optional. pending_ and client_ are used
 * without a lock, so calls belong on one thread.
 */
#include "features/photo_Library/service/photo_cache.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QPromise>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <memory>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/my_http_overrides.h"
#include "reply_limit.h"
#include "utils/picture_reader.h"

// One download under way, shared by every request for the same file.
class PendingPhotoDownload {
 public:
  PendingPhotoDownload() { promise.start(); }
  QPromise<bool> promise;
};

PhotoCache& PhotoCache::instance() {
  static PhotoCache* const cache = new PhotoCache;  // kept for the whole run
  return *cache;
}

PhotoCache::PhotoCache() : client_(MyHttpOverrides::createHttpClient()) {}

QString PhotoCache::localFolder(PhotoSize size) {
  switch (size) {
    case PhotoSize::photo: return QStringLiteral("photo");
    case PhotoSize::grid: return QStringLiteral("grid");
    case PhotoSize::mini: return QStringLiteral("mini");
    case PhotoSize::signage: return QStringLiteral("signage");
  }
  return QStringLiteral("signage");
}

QString PhotoCache::serverFolder(PhotoSize size) {
  switch (size) {
    case PhotoSize::photo: return QStringLiteral("menu/thumbs/");
    case PhotoSize::grid: return QStringLiteral("menu/grid/");
    case PhotoSize::mini: return QStringLiteral("menu/mini/");
    case PhotoSize::signage: return QStringLiteral("menu/");
  }
  return QStringLiteral("menu/");
}

bool PhotoCache::isPlainFileName(const QString& fileName) {
  if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..") ||
      fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) || fileName.contains(QLatin1Char(':')))
    return false;
  for (const QChar c : fileName)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  return true;
}

// An empty string means there is no place to cache; localFile then gives none, and nothing is
// downloaded.
QString PhotoCache::root() const {
  if (root_) return root_();
  try {
    return AppFolders::applicationSupportDir();
  } catch (...) {
    return QString();
  }
}

std::optional<QString> PhotoCache::localFile(PhotoSize size, const QString& fileName) const {
  // The name comes from the server: it must stay a file inside the size's folder.
  if (!isPlainFileName(fileName)) return std::nullopt;
  const QString folder = root();
  if (folder.isEmpty()) return std::nullopt;
  // With root "/data", grid and "cup.jpg" this is "/data/photos/grid/cup.jpg", with backslashes on
  // Windows. download uses the same string as its key.
  return QDir::toNativeSeparators(folder + QStringLiteral("/photos/") + localFolder(size) + QLatin1Char('/') + fileName);
}

QCoro::Task<std::optional<QString>> PhotoCache::cacheFromWebPath(std::optional<QString> given) {
  const QString path = given.value_or(QString()).trimmed();
  if (path.isEmpty()) co_return std::nullopt;
  // Either separator ends a folder: a name never climbs out of the cache.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  // Without a separator cut is -1 and the whole path is the name; a path that ends in one leaves
  // an empty name, which checkedFile refuses.
  const QString name = path.mid(cut + 1);
  // The folder in the path tells the size: "menu/thumbs/cup.jpg" is photo, and "menu/cup.jpg",
  // which matches none, is signage.
  const PhotoSize size = path.contains(QLatin1String("/thumbs/")) ? PhotoSize::photo
                         : path.contains(QLatin1String("/grid/")) ? PhotoSize::grid
                         : path.contains(QLatin1String("/mini/")) ? PhotoSize::mini
                                                                  : PhotoSize::signage;
  const std::optional<QString> file = checkedFile(size, name);
  if (!file) co_return std::nullopt;
  if (QFileInfo::exists(*file)) co_return file;
  const QString url =
      path.startsWith(QLatin1String("http")) ? path : Enviroment::assetsBaseUrl() + QLatin1Char('/') + path;
  QCoro::Task<bool> work = download(url, *file);
  const bool ok = co_await std::move(work);
  co_return ok ? file : std::nullopt;
}

// Adds a log line to the check that localFile makes as well. The name is cut to 200 characters,
// and a line break in it shows as "?".
std::optional<QString> PhotoCache::checkedFile(PhotoSize size, const QString& fileName) const {
  if (!isPlainFileName(fileName)) {
    QString shown = fileName.left(200);
    for (QChar& c : shown)
      if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char('?');  // one log line, whatever came
    dd(QStringLiteral("PhotoCache: refused the file name \"%1\"").arg(shown));
    return std::nullopt;
  }
  return localFile(size, fileName);
}

QCoro::Task<std::optional<QString>> PhotoCache::ensure(PhotoSize size, QString fileName) {
  // Returns before checkedFile, so an empty name is not logged as refused.
  if (fileName.isEmpty()) co_return std::nullopt;
  const std::optional<QString> file = checkedFile(size, fileName);
  if (!file) co_return std::nullopt;
  if (QFileInfo::exists(*file)) co_return file;
  const QString url = Enviroment::assetsBaseUrl() + QStringLiteral("/assets/uploaded_image/") + serverFolder(size) + fileName;
  QCoro::Task<bool> work = download(url, *file);
  const bool ok = co_await std::move(work);
  co_return ok ? file : std::nullopt;
}

QCoro::Task<std::optional<QString>> PhotoCache::cached(QString fileName) {
  const std::optional<QString> file = localFile(PhotoSize::grid, fileName);
  if (file && QFileInfo::exists(*file)) co_return file;
  co_return std::nullopt;
}

QCoro::Task<bool> PhotoCache::download(QString url, QString file) {
  // The key is the target file, so two URLs that lead to one file share a download. The local
  // shared pointer keeps the promise alive after the owner removes its entry.
  if (const auto running = pending_.value(file)) {
    QFuture<bool> outcome = running->promise.future();
    co_await outcome;
    co_return outcome.result();
  }
  const auto mine = std::make_shared<PendingPhotoDownload>();
  pending_.insert(file, mine);
  bool ok = false;
  // An exception becomes false here. If it escaped, the entry would stay in pending_ and its
  // waiters would get no result.
  try {
    QCoro::Task<bool> work = fetch(url, file);
    ok = co_await std::move(work);
  } catch (...) {
    ok = false;
  }
  // Removed before the promise finishes: a waiter that resumes on a failure and asks again starts
  // a new download instead of joining the ended one.
  pending_.remove(file);
  mine->promise.addResult(ok);
  mine->promise.finish();
  co_return ok;
}

QCoro::Task<bool> PhotoCache::fetch(QString url, QString file) {
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) co_return false;
  QNetworkRequest request{QUrl(url)};
  // Deleted through the event loop, because the coroutine can resume from inside a signal of the
  // reply and return at once.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(client_->get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  QNetworkReply* raw = reply.get();
  const std::shared_ptr<const ReplyLimit::Body> body = ReplyLimit::collect(raw, PictureReader::kMaxBytes);
  // A receive time-out: each part that arrives restarts it, so a slow photo that keeps coming is saved.
  ClockTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &ClockTimer::timeout, raw, [raw] {
    // not from inside the timer's signal: the abort resumes this coroutine, which owns the timer
    QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
  });
  // With a limit of 30000 ms, a part that arrives after 25 s moves the deadline to 55 s after the
  // start.
  const auto heard = [&limit] { limit.start(kDownloadLimitMs); };
  QObject::connect(raw, &QNetworkReply::downloadProgress, &limit, heard);
  QObject::connect(raw, &QNetworkReply::metaDataChanged, &limit, heard);
  if (!raw->isFinished()) limit.start(kDownloadLimitMs);
  co_await raw;
  limit.stop();
  const QString shown = raw->url().toDisplayString().left(300);
  if (body->tooLarge) {
    dd(QStringLiteral("PhotoCache: %1 is larger than any picture read; not kept").arg(shown));
    co_return false;
  }
  // A reply without an HTTP status gives 0 here and fails.
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (raw->error() != QNetworkReply::NoError || status != 200) co_return false;
  const QByteArray& bytes = body->bytes;
  if (bytes.isEmpty()) co_return false;
  // a captive portal answers 200 with its own page: only a picture becomes the photo
  if (!PictureReader::isPicture(bytes)) {
    dd(QStringLiteral("PhotoCache: %1 is no picture; not kept").arg(shown));
    co_return false;
  }
  // Written aside and renamed: a reader never finds half a picture, and two downloads of one
  // photo do not share a temporary file.
  QSaveFile out(file);
  // Leaving without commit discards the temporary file, so a failed or short write does not touch
  // the target.
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) co_return false;
  co_return out.commit();
}
