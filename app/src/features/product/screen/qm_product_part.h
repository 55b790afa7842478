#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "features/product/models/product_model.h"

class AddToCartBloc;
class AppDatabase;
class ClockTimer;
class ProductBloc;
class QLabel;

// What a quick add from the grid or the search does with the new cart text C: C becomes
// registerCartJson and holdCartJson, and the app-wide lines and totals holders reload it.
void publishQuickAdd(const QString& cart);

// The grid of one category's items on the register. The tiles are painted, not made as widgets,
// and only the rows in view are drawn. A tap adds the item at once or opens the add-to-cart
// dialog; a press held 400 ms lifts the tile so it can be dropped on another tile of the same grid.
class QmProductPart : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kLongPressMs = 400;
  static constexpr int kLoadingHeight = 84;
  // The height a grid takes until its items are in: a screenful, so that only the grids near
  // the view start loading.
  void setPlaceholderHeight(int height) { placeholderHeight_ = height; }

  // `db` null: DbHelper's database.
  explicit QmProductPart(QString categoryId, QWidget* parent = nullptr, AppDatabase* db = nullptr);
  ~QmProductPart() override;

  const QString& categoryId() const { return categoryId_; }
  // Makes the holders and loads the items (once); the list calls it as the grid comes near view.
  void activate();
  bool isActive() const { return productBloc_ != nullptr; }
  bool isLoading() const;
  ProductBloc* productBloc() const { return productBloc_; }
  AddToCartBloc* addToCartBloc() const { return addToCart_; }
  const QList<ProductModel>& products() const;

  struct Grid {
    int columns = 1;
    double spacing = 0;
    double tileWidth = 0;
    double rowHeight = 0;
  };
  // The layout of a grid `width` wide when `chosen` columns are chosen.
  static Grid gridFor(double width, int chosen);
  // The grid's own height at `width`.
  int heightFor(int width) const;
  QRectF tileRect(int index) const;  // without the 8-point gap below
  int indexAt(const QPoint& pos) const;  // -1 outside every tile
  std::optional<int> draggingIndex() const { return draggingIndex_; }
  std::optional<int> hoverIndex() const { return hoverIndex_; }

  // The register's tap rule: the add-to-cart dialog for items with a special-instruction flag,
  // sizes, a unit or add-on groups; otherwise one unit goes into the cart at once.
  static bool opensDialog(const ProductModel& product);
  void tap(int index);

 Q_SIGNALS:
  // The grid's height changed (items loaded or reordered, columns changed).
  void contentChanged();
  // A press moved before it became a long press: the list scrolls by `dy`.
  void panned(int dy);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void onProducts();
  void onAdded();
  void startDrag();
  void endDrag(bool drop);
  void updateHover(const QPoint& globalPos);

  QString categoryId_;
  AppDatabase* db_;
  int placeholderHeight_ = kLoadingHeight;
  ProductBloc* productBloc_ = nullptr;
  AddToCartBloc* addToCart_ = nullptr;
  std::optional<int> draggingIndex_;
  std::optional<int> hoverIndex_;
  // The press now held: its tile, where it started, and whether it became a pan.
  int pressIndex_ = -1;
  QPoint pressPos_;
  QPoint lastPanPos_;
  bool panning_ = false;
  ClockTimer* longPress_;
  QPointer<QLabel> dragCopy_;
  QPoint grabOffset_;
};
