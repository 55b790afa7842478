#pragma once
// The photos of the server's photo catalogue (the ready-made menu pictures). The ids are the
// server's; folder_id names a photo_folder_table row without a foreign key.
#include <QCoroTask>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "tables/table_layer.h"

#define QM_PHOTO_TABLE_COLUMNS(X)                                   \
  X(id, qint64, "id", col().primaryKey())                           \
  X(folderId, std::optional<qint64>, "folder_id", col())            \
  X(fileName, QString, "file_name", col())                          \
  X(title, QString, "title", col().defaultsText(""))                \
  X(tags, QString, "tags", col().defaultsText(""))                  \
  X(cuisineId, std::optional<qint64>, "cuisine_id", col())          \
  X(width, qint64, "width", col().defaults("0"))                    \
  X(height, qint64, "height", col().defaults("0"))

QM_DECLARE_TABLE(PhotoTable, "photo_table", QM_PHOTO_TABLE_COLUMNS)

class AppDatabase;
struct PhotoFolderTableData;

namespace photo_library {

using Json = nlohmann::ordered_json;

// A catalogue entry as stored: every column given; missing or non-integer numbers become 0
// (NULL for folder_id and cuisine_id), missing texts "".
PhotoTableData photoFromCatalog(const Json& entry);

// Replaces both tables with the catalogue in one transaction; on any failure (two entries
// with one id, say) the previous catalogue stays.
QCoro::Task<> replaceCatalog(AppDatabase& db, std::vector<PhotoFolderTableData> folders, std::vector<PhotoTableData> photos);
// Highest id first.
QCoro::Task<std::vector<PhotoTableData>> listPhotos(AppDatabase& db);
QCoro::Task<std::optional<PhotoTableData>> photoById(AppDatabase& db, qint64 id);
// Every blank-separated word of `search`, lower-cased, occurs in the lower-cased title or
// tags; a blank search matches every photo.
bool matchesSearch(const PhotoTableData& photo, const QString& search);

}  // namespace photo_library
