#pragma once
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

#include "features/order/models/cart_item.h"
#include "features/product/models/product_model.h"

class AddToCartBloc;
class MenuAddonsSelectionWidget;
class MenuSlicesSelectionWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class RemoveCartBloc;

// The add-to-cart dialog: size, add-ons, quantity (or weight and unit for an item sold by
// weight) and a note for a new line, or the same for a line already in the cart (`cartKey` and
// `line` given), which it can also remove.
class DetailProduct : public QDialog {
  Q_OBJECT
 public:
  DetailProduct(ProductModel product, std::optional<QString> cartKey, std::optional<CartItem> line, int quantity,
                QWidget* parent = nullptr);

  // Opens the dialog for a new line / for a line of the register's cart (no animation, deleted on close).
  static DetailProduct* openForProduct(QWidget* parent, const ProductModel& product, int quantity);
  static DetailProduct* openForLine(QWidget* parent, const CartItem& line);

  bool isUnitProduct() const;
  bool isEditing() const { return cartKey_.has_value(); }
  double basePrice() const { return basePrice_; }
  double addonSum() const { return addonSum_; }
  QString priceText() const;
  int quantity() const { return quantity_; }
  const std::optional<ProductSize>& chosenSize() const { return size_; }
  const QList<ProductAddon>& addonGroups() const { return groups_; }
  std::optional<QString> chosenUnit() const { return unit_; }
  // The chosen add-ons as the cart takes them.
  QList<CartItemAddon> chosenAddons() const;
  double computeUnitLinePrice() const;

  MenuSlicesSelectionWidget* sizes() const { return sizes_; }
  MenuAddonsSelectionWidget* addons() const { return addons_; }
  QLineEdit* weightField() const { return weight_; }
  QComboBox* unitBox() const { return units_; }
  QLabel* unitLabel() const { return unitLabel_; }
  QPlainTextEdit* noteField() const { return note_; }
  QSpinBox* quantityStepper() const { return stepper_; }
  QPushButton* mainButton() const { return main_; }
  QToolButton* deleteButton() const { return delete_; }
  QLabel* photo() const { return photo_; }
  AddToCartBloc* addToCartBloc() const { return addToCart_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void setSize(const ProductSize& size);
  void recalcAddons();
  void recalcUnitPrice();
  void refreshPrice();
  void submit();
  void removeLine();
  void onAdded();
  void onRemoved();
  double weight() const;

  ProductModel product_;
  std::optional<QString> cartKey_;
  std::optional<CartItem> line_;
  int quantity_ = 1;
  std::optional<ProductSize> size_;
  double basePrice_ = 0;
  double addonSum_ = 0;
  QList<ProductAddon> groups_;
  std::optional<QString> unit_;

  AddToCartBloc* addToCart_;
  RemoveCartBloc* removeCart_;
  QLabel* price_ = nullptr;
  QLabel* photo_ = nullptr;
  QLabel* unitLabel_ = nullptr;
  QLineEdit* weight_ = nullptr;
  QComboBox* units_ = nullptr;
  MenuSlicesSelectionWidget* sizes_ = nullptr;
  MenuAddonsSelectionWidget* addons_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QSpinBox* stepper_ = nullptr;
  QToolButton* delete_ = nullptr;
  QPushButton* main_ = nullptr;
};
