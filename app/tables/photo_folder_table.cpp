/*
 * Turns a catalogue entry into a complete folder row, with 0 or an empty name where a value is
 * missing or unusable, and lists the stored folders.
 */
#include "tables/photo_folder_table.h"

#include "tables/app_database.h"
#include "tables/product_table.h"

namespace photo_library {

PhotoFolderTableData folderFromCatalog(const nlohmann::ordered_json& entry) {
  const auto get = [&entry](const char* key) {
    // The contains test comes first because reading a missing key from a const object is
    // undefined.
    return entry.is_object() && entry.contains(key) ? entry[key] : nlohmann::ordered_json();
  };
  PhotoFolderTableData folder;
  folder.id = products::jsonInteger(get("id")).value_or(0);
  folder.name = get("name").is_string() ? QString::fromStdString(get("name").get<std::string>()) : QString();
  folder.sortorder = products::jsonInteger(get("sortorder")).value_or(0);
  return folder;
}

QCoro::Task<std::vector<PhotoFolderTableData>> listFolders(AppDatabase& db) {
  return db.select(db.photoFolderTable).orderBy({db.photoFolderTable.sortorder.asc(), db.photoFolderTable.name.asc()}).get();
}

}  // namespace photo_library
