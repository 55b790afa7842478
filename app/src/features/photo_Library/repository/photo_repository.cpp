#include "features/photo_Library/repository/photo_repository.h"

#include "enviroment/enviroment.h"
#include "services/app_log.h"
#include "services/data_util.h"
#include "services/db_helper.h"
#include "services/storage.h"
#include "tables/app_database.h"

namespace {

using Json = nlohmann::ordered_json;

// A reply that cannot be read as the catalogue ends the refresh without a write.
struct UnreadableCatalog {};

// An absent or null list reads as empty; anything else that is no list makes the page unreadable.
const Json& listOf(const Json& data, const char* key) {
  static const Json empty = Json::array();
  const Json* list = DataUtil::member(data, key);
  if (!list || list->is_null()) return empty;
  if (!list->is_array()) throw UnreadableCatalog{};
  return *list;
}

}  // namespace

PhotoRepository::PhotoRepository(AppDatabase* db)
    : db_(db ? *db : DbHelper::instance().database()),
      url_([] { return Enviroment::endpointUrl(QStringLiteral("END_POINT_PHOTOS"), QStringLiteral("photos")); }) {}

QCoro::Task<void> PhotoRepository::refresh() {
  try {
    QCoro::Task<std::optional<QString>> read = Storage().getStorage(StorageKeys::photoCatalogVersion);
    const std::optional<QString> stored = co_await std::move(read);
    std::vector<PhotoFolder> folderList;
    std::vector<Photo> photoList;
    std::optional<QString> version;
    int page = 1;
    for (;; ++page) {
      if (page > kPageLimit) {
        dd(QStringLiteral("Photo catalog refresh stopped after %1 pages; nothing written").arg(kPageLimit));
        co_return;
      }
      Json body = Json::object();
      body["since"] = (page == 1 && stored ? *stored : QString()).toStdString();
      body["page"] = page;
      QCoro::Task<ApiReply> post = api_.post(url_(), body);
      const ApiReply reply = co_await std::move(post);
      const Json* status = DataUtil::member(reply.data, "status");
      if (reply.statusCode != 200 || !status || *status != Json(true)) co_return;
      const Json* data = DataUtil::member(reply.data, "data");
      if (!data || !data->is_object()) co_return;
      const Json* v = DataUtil::member(*data, "catalog_version");
      version = v && !v->is_null() ? std::optional<QString>(DataUtil::textOf(*v)) : std::nullopt;
      const Json* unchanged = DataUtil::member(*data, "unchanged");
      if (unchanged && *unchanged == Json(true)) co_return;
      if (page == 1) {
        for (const Json& f : listOf(*data, "folders")) folderList.push_back(photo_library::folderFromCatalog(f));
      }
      for (const Json& p : listOf(*data, "photos")) photoList.push_back(photo_library::photoFromCatalog(p));
      const Json* more = DataUtil::member(*data, "has_more");
      if (!more || *more != Json(true)) break;
    }
    QCoro::Task<> replace = photo_library::replaceCatalog(db_, std::move(folderList), std::move(photoList));
    co_await std::move(replace);
    if (version) {
      QCoro::Task<void> save = Storage().saveStorage(*version, StorageKeys::photoCatalogVersion);
      co_await std::move(save);
    }
  } catch (const UnreadableCatalog&) {
    dd(QStringLiteral("Photo catalog refresh: the server's reply could not be read"));
  } catch (const std::exception& e) {
    dd(QStringLiteral("Photo catalog refresh failed: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<std::vector<Photo>> PhotoRepository::search(std::optional<qint64> folderId, QString query) {
  QCoro::Task<std::vector<Photo>> read = photo_library::listPhotos(db_);
  std::vector<Photo> all = co_await std::move(read);
  std::vector<Photo> found;
  for (Photo& p : all) {
    if (folderId && p.folderId != folderId) continue;
    if (!photo_library::matchesSearch(p, query)) continue;
    found.push_back(std::move(p));
  }
  co_return found;
}

QCoro::Task<std::vector<PhotoFolder>> PhotoRepository::folders() { return photo_library::listFolders(db_); }

QCoro::Task<std::optional<Photo>> PhotoRepository::byId(qint64 id) { return photo_library::photoById(db_, id); }
