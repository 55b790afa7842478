#pragma once
#include <QCoroTask>
#include <QDialog>
#include <optional>
#include <vector>

#include "features/photo_Library/bloc/photo_selector_cubit.h"

class PhotoGrid;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The sheet's content: the search row, the folder chips, and the grid (a progress line while the
// first load runs, a note when the library is empty).
class PhotoSelectorBody : public QWidget {
  Q_OBJECT
 public:
  PhotoSelectorBody(PhotoSelectorCubit* cubit, const QString& initialQuery, std::optional<qint64> selectedId,
                    QWidget* parent);
  QLineEdit* searchField() const { return search_; }
  QPushButton* closeButton() const { return close_; }
  // "All" first, then one per folder.
  QList<QPushButton*> folderChips() const;
  PhotoGrid* grid() const { return grid_; }
  // "loading", "empty" (the library is empty) or "grid".
  QString mainKind() const;
  QString emptyLibraryText() const;

 Q_SIGNALS:
  void closeRequested();
  void photoChosen(const Photo& photo);

 private:
  void render();
  void rebuildChips();

  PhotoSelectorCubit* cubit_;
  std::optional<qint64> selectedId_;
  QLineEdit* search_;
  QPushButton* close_;
  QScrollArea* chipScroll_;
  QWidget* chipGap_;
  QHBoxLayout* chipRow_;
  QStackedWidget* main_;
  QLabel* emptyLibrary_;
  PhotoGrid* grid_;
  std::vector<PhotoFolder> shownFolders_;
  std::optional<qint64> shownFolderId_;
  bool chipsBuilt_ = false;
};

// A modal sheet over the bottom 90 % of the window in which a stock photo of the server's library
// is picked. It owns its holder, which lives as long as the sheet.
class PhotoSelectorSheet : public QDialog {
  Q_OBJECT
 public:
  PhotoSelectorSheet(QWidget* parent, const QString& initialQuery, std::optional<qint64> selectedId,
                     AppDatabase* db = nullptr);
  ~PhotoSelectorSheet() override;

  // Opens the sheet over `parent`'s window; the tapped photo, or none when it was closed.
  static QCoro::Task<std::optional<Photo>> show(QWidget* parent, QString initialQuery, std::optional<qint64> selectedId);
  using QDialog::show;

  PhotoSelectorCubit* cubit() const { return cubit_; }
  PhotoSelectorBody* body() const { return body_; }
  const std::optional<Photo>& chosen() const { return chosen_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  PhotoSelectorCubit* cubit_;
  PhotoSelectorBody* body_;
  std::optional<Photo> chosen_;
};
