#pragma once
#include <QString>
#include <stdexcept>

// The module's folders, looked up through QStandardPaths (tests point HOME at a temporary folder)
// and made when missing. Each lookup throws FolderError when the folder cannot be had.
namespace AppFolders {

class FolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user's documents folder: the file stores, the app log, the database.
QString documentsDir();
// The application-support folder, named after the company and product: the session mirror.
QString applicationSupportDir();
// The temporary folder.
QString temporaryDir();

}  // namespace AppFolders
