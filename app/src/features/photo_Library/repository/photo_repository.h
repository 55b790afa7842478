#pragma once
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "services/api_provider.h"
#include "tables/photo_folder_table.h"
#include "tables/photo_table.h"

class AppDatabase;

using Photo = PhotoTableData;
using PhotoFolder = PhotoFolderTableData;

// The local copy of the server's photo library: folders and photos, refreshed page by page from
// the "photos" endpoint and replaced whole in one transaction.
class PhotoRepository {
 public:
  // A server that keeps answering "has_more" is not followed past this many pages.
  static constexpr int kPageLimit = 1000;

  // Over the program's database when none is given.
  explicit PhotoRepository(AppDatabase* db = nullptr);

  // A reply that cannot be read as the catalogue ends the refresh without a write.
  struct UnreadableCatalog {};
  // One page of the catalogue as a reply gives it. `usable` false: the server did not answer with a
  // changed catalogue, and the refresh ends without a write.
  struct CatalogPage {
    bool usable = false;
    std::optional<QString> version;
    std::vector<PhotoFolder> folders;  // read from the first page only
    std::vector<Photo> photos;
    bool hasMore = false;
  };
  // Throws UnreadableCatalog where a list is no list, and the reading error of a record that does not read.
  static CatalogPage readPage(const ApiReply& reply, bool withFolders);

  // Brings the local catalogue up to the server's; never throws, and writes all or nothing.
  QCoro::Task<void> refresh();
  // Newest id first; one folder when given; every word of the query in the title or tags.
  QCoro::Task<std::vector<Photo>> search(std::optional<qint64> folderId, QString query);
  // By sortorder, then name.
  QCoro::Task<std::vector<PhotoFolder>> folders();
  QCoro::Task<std::optional<Photo>> byId(qint64 id);

  // Test seam: the "photos" address (the configured one by default).
  void setUrl(std::function<QString()> url) { url_ = std::move(url); }

 private:
  AppDatabase& db_;
  ApiProvider api_;
  std::function<QString()> url_;
};
