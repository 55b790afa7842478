#pragma once
#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "features/product/models/product_model.h"

class AddNewProductPage;
class CategoryBloc;
class ProductBloc;
class ProductListBloc;
class QLineEdit;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QmTopPrifilePart;

// The rows of the product list: a header per category section, then its products (or a
// loading row). Only the rows in view are painted, so a menu of many thousands scrolls freely.
class CategoryProductModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class Kind { header, product, loading };
  struct Row {
    Kind kind = Kind::header;
    qint64 categoryId = 0;
    QString title;     // category name, or product name
    int count = 0;     // header: products shown
    bool open = true;  // header
    const ProductModel* product = nullptr;
  };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  // `lists` keep the product lists the rows point into alive, whatever their holders do next.
  void setRows(std::vector<Row> rows, std::vector<QList<ProductModel>> lists);
  const Row* rowAt(int row) const { return row >= 0 && row < int(rows_.size()) ? &rows_[size_t(row)] : nullptr; }
  // The line under a product's name (its tooltip too): what waits or was refused for it.
  void setNotes(QHash<qint64, QString> notes);
  QString noteOf(qint64 productId) const { return notes_.value(productId); }

 private:
  std::vector<Row> rows_;
  std::vector<QList<ProductModel>> lists_;
  QHash<qint64, QString> notes_;
};

// The categories with their products: a search field, one foldable section per category (by
// name), a row per product with its thumbnail; a swipe to the left deletes a product after a
// question. Each category's products come from a ProductBloc of its own.
class CategoryProductList : public QWidget {
  Q_OBJECT
 public:
  using Selected = std::function<void(const ProductModel&)>;
  CategoryProductList(Selected onSelected, std::optional<ProductModel> selected, QWidget* parent = nullptr);
  ~CategoryProductList() override;

  void setSelected(std::optional<ProductModel> selected);
  const std::optional<ProductModel>& selected() const { return selected_; }
  QLineEdit* searchField() const { return search_; }
  QListView* view() const { return view_; }
  CategoryProductModel* model() const { return model_; }
  ProductBloc* blocFor(qint64 categoryId) const;
  QString query() const { return query_; }
  // The row of a product in the list, -1 when not shown.
  int rowOfProduct(qint64 productId) const;
  int rowOfCategory(qint64 categoryId) const;
  // The ids whose delete waits to be sent; their rows say so.
  const QSet<qint64>& waitingDeletes() const { return waitingDeletes_; }

  // The question, then the delete; what the swipe runs.
  void swipeToDelete(const ProductModel& product);
  void toggle(qint64 categoryId);

 Q_SIGNALS:
  // A delete ended; the text the snack bar showed.
  void deleteReported(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onCategories();
  void onProductListChanged();
  ProductBloc* takeBloc(qint64 categoryId);
  void rebuild();
  void scheduleRebuild();
  void reloadOutboxMarks();
  void onDeleteSettled(ProductBloc* bloc, const QString& id, int outcome, const QString& message);

  Selected onSelected_;
  std::optional<ProductModel> selected_;
  QPointer<CategoryBloc> categories_;
  QPointer<ProductListBloc> productList_;
  std::map<qint64, ProductBloc*> blocs_;
  QSet<qint64> collapsed_;
  QSet<qint64> collapsedInSearch_;
  QString query_;
  QSet<qint64> waitingDeletes_;
  QHash<QString, QString> deletingNames_;
  QLineEdit* search_;
  QToolButton* clear_;
  QListView* view_;
  CategoryProductModel* model_;
  QWidget* loading_;
  // the swipe under way
  int swipeRow_ = -1;
  QPoint swipeStart_;
  int swipeOffset_ = 0;
  bool swiping_ = false;
  bool rebuildPending_ = false;

  friend class CategoryProductDelegate;
};

// The restaurant's header in its compact form over the product list.
class ProductListSidebar : public QWidget {
  Q_OBJECT
 public:
  ProductListSidebar(CategoryProductList::Selected onSelected, std::optional<ProductModel> selected, QWidget* parent = nullptr);
  CategoryProductList* list() const { return list_; }
  QWidget* profile() const { return profile_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* profile_;
  CategoryProductList* list_;
};

// The product management screen (route "/product_list"): the list beside the editor from 600
// pixels on; narrower, the list alone with the editor opened over it.
class ProductListScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ProductListScreen(QWidget* parent = nullptr);

  bool isWide() const { return wide_; }
  const std::optional<ProductModel>& selected() const { return selected_; }
  ProductListSidebar* sidebar() const { return sidebar_; }
  AddNewProductPage* editor() const { return editor_; }
  // The editor opened over the narrow layout, if one is open.
  AddNewProductPage* pushedEditor() const;
  QPushButton* addProductButton() const { return addProduct_; }
  QPushButton* addCategoryButton() const { return addCategory_; }
  // The window may narrow below the wide layout's needs: the screen then changes its layout.
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build(bool wide);
  void select(std::optional<ProductModel> product, bool fromSave);
  void openEditor(std::optional<ProductModel> product);
  QWidget* bottomBar();

  bool built_ = false;
  bool wide_ = true;
  std::optional<ProductModel> selected_;
  QWidget* body_ = nullptr;
  ProductListSidebar* sidebar_ = nullptr;
  AddNewProductPage* editor_ = nullptr;
  QPointer<AddNewProductPage> pushed_;
  QPushButton* addProduct_ = nullptr;
  QPushButton* addCategory_ = nullptr;
};
