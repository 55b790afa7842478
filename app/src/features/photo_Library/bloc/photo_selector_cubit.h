#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/bloc.h"
#include "features/photo_Library/repository/photo_repository.h"

struct PhotoSelectorState {
  bool loading = true;
  std::vector<Photo> photos;
  std::vector<PhotoFolder> folders;
  QString query;
  std::optional<qint64> folderId;  // none: all folders
  bool operator==(const PhotoSelectorState&) const = default;

  // The folder is given as a function, so that it can be set back to none.
  PhotoSelectorState copyWith(std::optional<bool> loading = std::nullopt,
                              std::optional<std::vector<Photo>> photos = std::nullopt,
                              std::optional<std::vector<PhotoFolder>> folders = std::nullopt,
                              std::optional<QString> query = std::nullopt,
                              std::function<std::optional<qint64>()> folderId = nullptr) const;
};

// The photo selector's holder: the local catalogue at once, then again after a refresh from the
// server; search words and one folder narrow it.
class PhotoSelectorCubit : public Cubit<PhotoSelectorState> {
 public:
  // Over the program's database when none is given.
  explicit PhotoSelectorCubit(AppDatabase* db = nullptr, QObject* parent = nullptr);

  // Shows the local catalogue for `query`, then refreshes it from the server without waiting
  // and shows it again when the refresh has ended.
  QCoro::Task<void> init(QString query);
  QCoro::Task<void> search(QString query);
  QCoro::Task<void> selectFolder(std::optional<qint64> folderId);
  // The sheet is gone: loads still under way change nothing.
  void close() { closed_ = true; }
  bool isClosed() const { return closed_; }
  PhotoRepository& repository() { return *repository_; }

 private:
  QCoro::Task<void> load();
  static QCoro::Task<void> refreshThenLoad(std::shared_ptr<PhotoRepository> repository,
                                           QPointer<PhotoSelectorCubit> cubit);

  // Shared with a refresh that outlives the holder: it still writes the catalogue for next time.
  std::shared_ptr<PhotoRepository> repository_;
  bool closed_ = false;
};
