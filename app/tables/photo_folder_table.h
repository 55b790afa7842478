#pragma once
// The folders of the server's photo catalogue, listed by sortorder then name.
#include <QCoroTask>
#include <nlohmann/json.hpp>
#include <vector>

#include "tables/table_layer.h"

#define QM_PHOTO_FOLDER_TABLE_COLUMNS(X)                  \
  X(id, qint64, "id", col().primaryKey())                 \
  X(name, QString, "name", col())                         \
  X(sortorder, qint64, "sortorder", col().defaults("0"))

QM_DECLARE_TABLE(PhotoFolderTable, "photo_folder_table", QM_PHOTO_FOLDER_TABLE_COLUMNS)

class AppDatabase;

namespace photo_library {

PhotoFolderTableData folderFromCatalog(const nlohmann::ordered_json& entry);
// By sortorder, then by name.
QCoro::Task<std::vector<PhotoFolderTableData>> listFolders(AppDatabase& db);

}  // namespace photo_library
