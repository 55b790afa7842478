/*
 * Holds the local copy of the server's photo catalogue: entries are converted to rows, both tables
 * are replaced together, and photos are then listed, fetched by id or matched against a search.
 * Conversion fills gaps instead of failing, so an unusable entry shows up only when replaceCatalog
 * checks or inserts its row.
 */
#include "tables/photo_table.h"

#include <QRegularExpression>

#include "tables/app_database.h"
#include "tables/product_table.h"

namespace photo_library {

PhotoTableData photoFromCatalog(const Json& entry) {
  const auto get = [&entry](const char* key) { return entry.is_object() && entry.contains(key) ? entry[key] : Json(); };
  const auto text = [&get](const char* key) {
    const Json v = get(key);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
  };
  PhotoTableData photo;
  photo.id = products::jsonInteger(get("id")).value_or(0);
  // No value_or here, unlike for width and height: a missing folder stays NULL and is not confused
  // with folder 0.
  photo.folderId = products::jsonInteger(get("folder_id"));
  photo.fileName = text("file_name");
  photo.title = text("title");
  photo.tags = text("tags");
  photo.cuisineId = products::jsonInteger(get("cuisine_id"));
  photo.width = products::jsonInteger(get("width")).value_or(0);
  photo.height = products::jsonInteger(get("height")).value_or(0);
  return photo;
}

QCoro::Task<> replaceCatalog(AppDatabase& db, std::vector<PhotoFolderTableData> folders, std::vector<PhotoTableData> photos) {
  // the rows are checked here, before the transaction starts
  for (const auto& f : folders) db.photoFolderTable.validateIntegrity(f, true);
  for (const auto& p : photos) db.photoTable.validateIntegrity(p, true);
  const auto photoInsert = db.into(db.photoTable);
  const auto folderInsert = db.into(db.photoFolderTable);
  const auto clearPhotos = db.deleteFrom(db.photoTable);
  const auto clearFolders = db.deleteFrom(db.photoFolderTable);
  // The body captures copies of the row lists and the prepared statements, so it owns what it
  // needs when the transaction runs it.
  std::function<void(tables::Session&)> body = [=](tables::Session& s) {
    // Both tables are emptied before any insert because the ids are the server's: a photo that is
    // in the old and the new catalogue would otherwise collide with its own primary key.
    clearPhotos.go(s);
    clearFolders.go(s);
    // every column given, so the nullable ones are written as NULL explicitly
    for (const auto& f : folders) folderInsert.insert(s, f.toCompanion());
    for (const auto& p : photos) photoInsert.insert(s, p.toCompanion());
  };
  QCoro::Task<> task = db.transaction<void>(std::move(body));  // named: GCC 12 and co_await temporaries
  co_await std::move(task);
}

QCoro::Task<std::vector<PhotoTableData>> listPhotos(AppDatabase& db) {
  return db.select(db.photoTable).orderBy({db.photoTable.id.desc()}).get();
}

QCoro::Task<std::optional<PhotoTableData>> photoById(AppDatabase& db, qint64 id) {
  return db.select(db.photoTable).where(db.photoTable.id.equals(id)).getSingleOrNull();
}

bool matchesSearch(const PhotoTableData& photo, const QString& search) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // A blank search leaves no words, so the loop below is skipped and the photo matches.
  const QStringList words = search.toLower().split(blanks, Qt::SkipEmptyParts);
  const QString title = photo.title.toLower();
  const QString tags = photo.tags.toLower();
  for (const QString& word : words) {
    // Each word may be found in a different field, and parts of words count. With title "Chicken
    // Curry" and tags "spicy", "SPICY curr" matches and "curry beef" does not.
    if (!title.contains(word) && !tags.contains(word)) return false;
  }
  return true;
}

}  // namespace photo_library
