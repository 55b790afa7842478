#pragma once
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <vector>

class AppDatabase;
class CategoryBloc;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QmProductPart;
class QmProductSearch;

// The whole menu as one scrolling list: one entry (a thin line, a gap of 5 and the category's
// grid) per category. Grids are made for every category, but a grid loads its items only when
// it comes within a screen of the view; the view stays on what it shows while grids above it
// change height.
class CategoryMenuList : public QScrollArea {
  Q_OBJECT
 public:
  explicit CategoryMenuList(QWidget* parent = nullptr, AppDatabase* db = nullptr);

  void setCategories(const QStringList& ids);
  const std::vector<QmProductPart*>& parts() const { return parts_; }
  int entryTop(int index) const;
  // Index of the entry to mark after a scroll: the first whose top is at or below the top of the
  // view, else the last one laid out in view; -1 when none.
  int entryAtTop() const;
  // Whether the last entry's end is in view.
  bool endShowing() const;
  void jumpTo(int index);
  // Animates to the entry over 300 ms; `done` runs at the end unless another scroll came first.
  void animateTo(int index, std::function<void()> done);
  void stopAnimation();
  void relayout();

 Q_SIGNALS:
  void userScrolled();
  void pressed();
  void scrolled();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void activateNearView();
  QWidget* content_;
  AppDatabase* db_;
  std::vector<QmProductPart*> parts_;
  std::vector<int> tops_;
  QVariantAnimation* animation_;
  bool laying_ = false;
};

// The menu side of the register: a header with the order-type bar (or the search field) and the
// register's tools, the category list (or the search results), and the side panel of categories,
// pinned beside the list or floating over its right edge.
class QmCategoryPart : public QWidget {
  Q_OBJECT
 public:
  // `bloc` null: the app-wide CategoryBloc. `db` null: DbHelper's database.
  explicit QmCategoryPart(QWidget* parent = nullptr, CategoryBloc* bloc = nullptr, AppDatabase* db = nullptr);

  const QString& activeCategoryId() const { return activeCategoryId_; }
  bool trackActiveCategory() const { return trackActiveCategory_; }
  bool searchOpen() const { return searchOpen_; }
  QString searchQuery() const { return searchQuery_; }
  bool panelOpen() const { return panelOpen_; }
  bool pinned() const { return pinned_; }
  CategoryMenuList* list() const { return list_; }
  QmProductSearch* search() const { return search_; }
  QListWidget* panelList() const { return panelList_; }
  QWidget* sidePanel() const { return panel_; }
  QLineEdit* searchField() const { return searchField_; }

  void toggleSearch();
  void setSearchText(const QString& text);
  void togglePinned();
  void toggleCategoriesButton();
  void setPanelOpen(bool open);
  void scrollToCategory(const QString& id);
  // A row of the side panel dropped: (old index, new index before the removal).
  void onPanelMoved(int from, int to);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onState();
  void rebuildPanel();
  void layoutBody();
  void updateActiveCategory();
  void setActive(const QString& id);
  void applyQuery();

  QPointer<CategoryBloc> bloc_;
  AppDatabase* db_;
  QString activeCategoryId_;
  bool trackActiveCategory_ = true;
  int scrollRequestCounter_ = 0;
  bool searchOpen_ = false;
  QString searchQuery_;
  bool panelOpen_ = false;
  bool pinned_ = false;
  QStringList shownIds_;

  QStackedWidget* pages_;
  QWidget* loadingPage_;
  QWidget* errorPage_;
  QLabel* errorText_;
  QWidget* initialPage_;
  QWidget* fetchedPage_;
  QWidget* header_;
  QStackedWidget* headerLeft_;
  QLineEdit* searchField_;
  QToolButton* searchButton_;
  QToolButton* homeButton_;
  QToolButton* categoriesButton_;
  QWidget* body_;
  QStackedWidget* content_;
  CategoryMenuList* list_;
  QmProductSearch* search_ = nullptr;
  QWidget* panel_;
  QToolButton* pinButton_;
  QToolButton* panelClose_;
  QListWidget* panelList_;
  bool rebuildingPanel_ = false;
};
