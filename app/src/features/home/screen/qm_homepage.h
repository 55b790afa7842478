#pragma once
#include <QPointer>
#include <QWidget>

class AppDatabase;
class CategoryBloc;
class OrderPart;
class QmCategoryPart;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RegisterCartWriteThrough;
class GetCartBloc;
class TotalCartBloc;
class UserBloc;

// The register: the order panel (30 % wide) beside the menu on wide screens; below 720 wide
// only the menu, with a "View Cart" button that opens the order panel in a sheet. It feeds the
// customer display and writes the cart through into the open check or phone order.
class QmHomeScreen : public QWidget {
  Q_OBJECT
 public:
  // `categories` null: the app-wide CategoryBloc. `db` null: DbHelper's database.
  explicit QmHomeScreen(QWidget* parent = nullptr, CategoryBloc* categories = nullptr, AppDatabase* db = nullptr);

  bool isCompactLayout() const { return compact_; }
  OrderPart* orderPart() const { return orderPart_; }
  QmCategoryPart* categoryPart() const { return categoryPart_; }
  QWidget* bar() const { return bar_; }
  QPushButton* viewCartButton() const { return viewCart_; }
  QString viewCartText() const;
  int cartBadge() const;  // lines counted on the badge (0: hidden)
  QString signedInText() const;  // empty while the user is not loaded
  QWidget* cartSheet() const { return sheet_; }
  void openCartSheet();
  void closeCartSheet();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  void refreshBar();
  void updateCustomerDisplay();
  QPointer<GetCartBloc> lines_;
  QPointer<TotalCartBloc> totals_;
  QPointer<UserBloc> user_;
  bool compact_ = false;
  bool started_ = false;
  OrderPart* orderPart_;
  QWidget* menuColumn_;
  QmCategoryPart* categoryPart_;
  QWidget* bar_;
  QStackedWidget* barModes_;
  QLabel* signedIn_;
  QPushButton* viewCart_;
  QLabel* badge_;
  QPointer<QWidget> sheet_;
  RegisterCartWriteThrough* writeThrough_;
};

// The register's page: the register across the full width under an app bar as tall as the top
// system inset (none on a desktop window).
class QmHomepage : public QWidget {
  Q_OBJECT
 public:
  explicit QmHomepage(QWidget* parent = nullptr);
  QmHomeScreen* screen() const { return screen_; }

 private:
  QmHomeScreen* screen_;
};
