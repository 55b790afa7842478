#pragma once
#include <QListWidget>
#include <QPointF>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <deque>
#include <optional>
#include <vector>

class AppDatabase;
class CategoryBloc;
class ClockTimer;
class QLabel;
class QLineEdit;
class QMouseEvent;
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

// The side panel's list of categories. A tap on a row reports it; a press held 400 ms lifts the
// row, which then follows the pointer and is dropped between two rows; a press that moves before
// that scrolls the list and is neither a tap nor a drag.
class CategoryPanelList : public QListWidget {
  Q_OBJECT
 public:
  explicit CategoryPanelList(QWidget* parent = nullptr);

  std::optional<int> draggingRow() const { return draggingRow_; }
  // Where the lifted row would land: the index before which it goes, count() below the last row.
  std::optional<int> dropRow() const { return dropRow_; }
  // The drop place for a point of the viewport.
  int dropRowAt(const QPoint& viewportPos) const;

 Q_SIGNALS:
  void rowTapped(int row);
  // A lifted row dropped: its index and the index before which it goes (before the removal).
  void rowDropped(int from, int to);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void lift();
  void endDrag();

  ClockTimer* longPress_;
  int pressRow_ = -1;
  QPoint pressPos_;
  QPoint lastPos_;
  bool pressed_ = false;
  bool panning_ = false;
  std::optional<int> draggingRow_;
  std::optional<int> dropRow_;
  QPointer<QLabel> dragCopy_;
  int grabOffset_ = 0;
};

// Tells a quick horizontal swipe from other pointer moves: a press, moves past a small slop more
// sideways than up or down before a long press would lift a tile, and the speed over the last
// moments before the release (0 when the pointer stood still before it), on the module's clock.
class HorizontalFling {
 public:
  static constexpr double kSlop = 18;             // logical pixels before the axis is decided
  static constexpr qint64 kHorizonMs = 100;       // the moves that make the speed
  static constexpr qint64 kStoppedAfterMs = 40;   // no move for this long: the pointer stopped

  void press(qint64 ms, QPointF at);
  void move(qint64 ms, QPointF at);
  // The horizontal speed in logical pixels per second (negative: to the left) when the gesture
  // was a horizontal drag, else nothing. Ends the gesture.
  std::optional<double> release(qint64 ms);

 private:
  enum class Axis { undecided, horizontal, other };
  bool active_ = false;
  Axis axis_ = Axis::undecided;
  QPointF start_;
  qint64 startMs_ = 0;
  std::deque<std::pair<qint64, QPointF>> samples_;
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
  CategoryPanelList* panelList() const { return panelList_; }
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
  // A horizontal fling over the body faster than this to the left opens the floating panel.
  static constexpr double kOpeningFlingVelocity = -300;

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
  void trackFling(QMouseEvent* event);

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
  CategoryPanelList* panelList_;
  HorizontalFling fling_;
};
