#pragma once
#include <QAbstractScrollArea>
#include <QString>

#include "features/product/models/product_model.h"

class AddToCartBloc;
class AppDatabase;
class ProductBloc;

// The items of every category that match the search text, as a scrolling grid of the register's
// tiles (painted, only the rows in view). A tap adds the item at once unless it has sizes,
// add-on groups or a unit to be weighed in, which open the add-to-cart dialog.
class QmProductSearch : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // `db` null: DbHelper's database.
  explicit QmProductSearch(QString query, QWidget* parent = nullptr, AppDatabase* db = nullptr);

  const QString& query() const { return query_; }
  // A new text starts a new search; the same text does nothing.
  void setQuery(const QString& query);
  ProductBloc* productBloc() const { return productBloc_; }
  AddToCartBloc* addToCartBloc() const { return addToCart_; }

  int columns() const;
  QRectF cellRect(int index) const;  // in content coordinates, without the 8-point gap
  int indexAt(const QPoint& viewportPos) const;
  static bool opensDialog(const ProductModel& product);
  void tap(int index);
  // The centred text shown when nothing matches (empty while results or loading show).
  QString noMatchText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void search();
  void relayout();
  double rowHeight() const;
  QString query_;
  ProductBloc* productBloc_;
  AddToCartBloc* addToCart_;
  int pressIndex_ = -1;
};
