/*
 * Checks the storage side of the photo library without a server: how catalogue entries become
 * rows, how a new catalogue replaces the stored one, how search words match, and the exact table
 * definitions. Entries pass through the tolerant converters first, and the replacement then writes
 * folders and photos as one unit. What the converters let through, such as a missing id, is caught
 * only by the table's key.
 */
#include <gtest/gtest.h>

#include "menu_test_support.h"
#include "tables/photo_folder_table.h"
#include "tables/photo_table.h"

namespace {

// Keeps the row order, so the comparisons check the sorting too.
std::vector<qint64> photoIds(const std::vector<PhotoTableData>& rows) {
  std::vector<qint64> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

// The file name is derived from the id, and the fields not named here keep their defaults.
PhotoTableData photo(qint64 id, std::optional<qint64> folder, const char* title, const char* tags = "") {
  return PhotoTableData{.id = id, .folderId = folder, .fileName = QStringLiteral("p%1.jpg").arg(id), .title = title, .tags = tags};
}

}  // namespace

using PhotoLibraryTest = MenuDbTest;

// Numbers may arrive as text, so "7" and "600" are stored as 7 and 600. A value that cannot be
// read is not an error but takes the fallback.
TEST_F(PhotoLibraryTest, CatalogEntriesTakeTheirValuesOrTheFallbacks) {
  const PhotoTableData full = photo_library::photoFromCatalog(Json{{"id", "7"},
                                                                   {"folder_id", 3},
                                                                   {"file_name", "burger.jpg"},
                                                                   {"title", "Burger"},
                                                                   {"tags", "beef bun"},
                                                                   {"cuisine_id", "12"},
                                                                   {"width", 800},
                                                                   {"height", "600"}});
  EXPECT_EQ(full, (PhotoTableData{7, 3, "burger.jpg", "Burger", "beef bun", 12, 800, 600}));
  // The width 1.5 is not a whole number and becomes 0, and "x" as a folder becomes no folder.
  // Missing fields give 0, an empty text or no value, depending on the column.
  const PhotoTableData bare = photo_library::photoFromCatalog(Json{{"width", 1.5}, {"folder_id", "x"}});
  EXPECT_EQ(bare, (PhotoTableData{0, std::nullopt, "", "", "", std::nullopt, 0, 0}));
  EXPECT_EQ(photo_library::folderFromCatalog(Json{{"id", "4"}, {"name", "Drinks"}, {"sortorder", "2"}}),
            (PhotoFolderTableData{4, "Drinks", 2}));
  EXPECT_EQ(photo_library::folderFromCatalog(Json::object()), (PhotoFolderTableData{0, "", 0}));
}

// Nothing of the earlier catalogue may survive a replacement, so photo 1 is gone at the end.
TEST_F(PhotoLibraryTest, ReplacementHoldsExactlyTheNewCatalogueInOrder) {
  await(photo_library::replaceCatalog(*db, {{1, "Old", 0}}, {photo(1, 1, "old")}));
  await(photo_library::replaceCatalog(*db, {{10, "Mains", 1}, {11, "Bakery", 0}, {12, "Alpha", 1}},
                                      {photo(5, 10, "a"), photo(9, std::nullopt, "b"), photo(7, 99, "c")}));
  // Highest id first, although they were inserted as 5, 9, 7.
  EXPECT_EQ(photoIds(await(photo_library::listPhotos(*db))), (std::vector<qint64>{9, 7, 5}));
  std::vector<QString> names;
  for (const auto& f : await(photo_library::listFolders(*db))) names.push_back(f.name);
  // Sorted by sortorder, then by name: Bakery has 0, while Alpha and Mains share 1 and fall back
  // to the alphabet.
  EXPECT_EQ(names, (std::vector<QString>{"Bakery", "Alpha", "Mains"}));
  const auto seven = await(photo_library::photoById(*db, 7));
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->folderId, 99);  // names no stored folder, still stored
  EXPECT_FALSE(await(photo_library::photoById(*db, 1)).has_value());
}

// Folders and photos change together or not at all. Without that, the failure would leave the new
// folder beside the old photos, or an empty library.
TEST_F(PhotoLibraryTest, AFailedReplacementKeepsThePreviousCatalogue) {
  await(photo_library::replaceCatalog(*db, {{1, "Kept", 0}}, {photo(3, 1, "kept")}));
  // Without an id both photos get 0, so the second one breaks the primary key in the middle of the
  // replacement.
  const Json noId{{"file_name", "a.jpg"}};
  const PhotoTableData first = photo_library::photoFromCatalog(noId);
  EXPECT_EQ(first.id, 0);
  EXPECT_THROW(await(photo_library::replaceCatalog(*db, {{2, "New", 0}}, {first, photo_library::photoFromCatalog(noId)})),
               tables::SqliteException);
  EXPECT_EQ(photoIds(await(photo_library::listPhotos(*db))), (std::vector<qint64>{3}));
  // The old folder is back as well, which shows that the rollback covers both tables.
  EXPECT_EQ(await(photo_library::listFolders(*db)).front().name, "Kept");
}

// Words are matched as parts of a text, ignoring case. "BEEF  cheese" finds one word in the tags
// and the other in the title, "gril" is contained in grill, and "beef fish" fails on its second
// word. A search without words matches everything.
TEST_F(PhotoLibraryTest, SearchNeedsEveryWordInTitleOrTags) {
  const PhotoTableData p = photo(1, 1, "Cheese Burger", "Beef, grill");
  struct Case {
    const char* search;
    bool matches;
  } cases[] = {{"", true}, {"   ", true}, {"burger", true}, {"BEEF  cheese", true}, {"beef fish", false}, {"gril", true}};
  for (const Case& c : cases) EXPECT_EQ(photo_library::matchesSearch(p, QString::fromUtf8(c.search)), c.matches) << c.search;
}

// Compared as whole text, so a changed column order, default or key shows up here. Databases
// already on disk keep their table, because the statement creates it only if it does not exist.
TEST(PhotoLibrarySchema, KeysAreDeclaredAfterTheColumns) {
  EXPECT_EQ(PhotoTableTable().createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"photo_table\" (\"id\" INTEGER NOT NULL, \"folder_id\" INTEGER NULL, "
                           "\"file_name\" TEXT NOT NULL, \"title\" TEXT NOT NULL DEFAULT '', \"tags\" TEXT NOT NULL DEFAULT '', "
                           "\"cuisine_id\" INTEGER NULL, \"width\" INTEGER NOT NULL DEFAULT 0, "
                           "\"height\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"id\"));"));
  EXPECT_EQ(PhotoFolderTableTable().createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"photo_folder_table\" (\"id\" INTEGER NOT NULL, \"name\" TEXT NOT NULL, "
                           "\"sortorder\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"id\"));"));
  std::vector<QString> required;
  // Of all columns only the file name must be given. The others accept null or have a default, and
  // SQLite assigns an integer primary key itself when it is left out.
  for (const auto& c : PhotoTableTable().columns()) {
    if (c.requiredOnInsert()) required.push_back(c.fieldName);
  }
  EXPECT_EQ(required, (std::vector<QString>{"fileName"}));
}
