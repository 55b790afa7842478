/*
 * Holds the photo selector's state and fills it from the repository. A new query or folder is put
 * into the state first, and load() then reads the filter from there and emits the matching photos.
 */
#include "features/photo_Library/bloc/photo_selector_cubit.h"

PhotoSelectorState PhotoSelectorState::copyWith(std::optional<bool> loading_,
                                                std::optional<std::vector<Photo>> photos_,
                                                std::optional<std::vector<PhotoFolder>> folders_,
                                                std::optional<QString> query_,
                                                std::function<std::optional<qint64>()> folderId_) const {
  PhotoSelectorState next = *this;
  if (loading_) next.loading = *loading_;
  if (photos_) next.photos = std::move(*photos_);
  if (folders_) next.folders = std::move(*folders_);
  if (query_) next.query = std::move(*query_);
  // An empty function leaves the folder as it is, while one that returns none clears it. A plain
  // optional could not tell the two apart.
  if (folderId_) next.folderId = folderId_();
  return next;
}

PhotoSelectorCubit::PhotoSelectorCubit(AppDatabase* db, QObject* parent)
    : Cubit(PhotoSelectorState{}, parent), repository_(std::make_shared<PhotoRepository>(db)) {}

QCoro::Task<void> PhotoSelectorCubit::init(QString query) {
  emit(state().copyWith(std::nullopt, std::nullopt, std::nullopt, query));
  co_await load();
  // A selector closed during the first load starts no refresh.
  if (closed_) co_return;
  StateHolder::launch(refreshThenLoad(repository_, QPointer<PhotoSelectorCubit>(this)));
}

// Static, so nothing after the wait goes through this. refresh() logs its failures instead of
// throwing them, so the second load also follows a refresh that wrote nothing.
QCoro::Task<void> PhotoSelectorCubit::refreshThenLoad(std::shared_ptr<PhotoRepository> repository,
                                                      QPointer<PhotoSelectorCubit> cubit) {
  co_await repository->refresh();
  if (cubit) co_await cubit->load();
}

QCoro::Task<void> PhotoSelectorCubit::search(QString query) {
  emit(state().copyWith(std::nullopt, std::nullopt, std::nullopt, query));
  co_await load();
}

QCoro::Task<void> PhotoSelectorCubit::selectFolder(std::optional<qint64> folderId) {
  emit(state().copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, [folderId] { return folderId; }));
  co_await load();
}

QCoro::Task<void> PhotoSelectorCubit::load() {
  if (closed_) co_return;
  const std::shared_ptr<PhotoRepository> repository = repository_;
  const std::optional<qint64> folderId = state().folderId;
  const QString query = state().query;
  try {
    std::vector<PhotoFolder> folders = co_await guarded(repository->folders());
    std::vector<Photo> photos = co_await guarded(repository->search(folderId, query));
    if (closed_) co_return;
    // The query and folder are not passed, so copyWith() keeps those in the state now, including a
    // change made during the reads.
    emit(state().copyWith(false, std::move(photos), std::move(folders)));
  } catch (const std::exception& e) {
    dd(QStringLiteral("Photo library: %1").arg(QString::fromUtf8(e.what())));
  }
}
