#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/product/bloc/add_new_product_bloc.h"
#include "features/product/models/product_model.h"

class QLabel;
class QProgressBar;
class QPushButton;

// What the header reads from its editor at the moment of SAVE.
struct ProductEditorForm {
  std::function<bool()> validate;                         // marks failing fields; false when one fails
  std::function<std::optional<QString>()> categoryId;     // none when no category is chosen
  std::function<QString()> sizeOption;                    // "size" or "fixed"
  std::function<QString()> sizesText;                     // "name:price;name:price"
  std::function<AddNewProductPress()> press;              // every value of the form, as it stands
};

// The editor's top bar: its title, SAVE and HOME, and a progress bar while a save runs. SAVE checks
// the form and sends one save; it stays disabled until that save has ended and been reported, so
// a second tap cannot make a second product.
class HeaderAddNewProduct : public QWidget {
  Q_OBJECT
 public:
  HeaderAddNewProduct(ProductEditorForm form, std::optional<ProductModel> product, bool hasOnSaved,
                      QWidget* parent = nullptr, AddNewProductBloc* bloc = nullptr);

  // The editor hands a new product (none: a new one) while it stays open.
  void setProduct(std::optional<ProductModel> product);
  AddNewProductBloc* bloc() const { return bloc_; }
  bool isSaving() const { return saving_; }
  bool wasSaved() const { return saved_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* homeButton() const { return home_; }

  void onSave();
  void onHome();

 Q_SIGNALS:
  // HOME: the editor's route is closed with the saved flag.
  void homeRequested(bool saved);

 private:
  void onState();
  void setSaving(bool saving);
  void refreshTitle();

  ProductEditorForm form_;
  std::optional<ProductModel> product_;
  bool hasOnSaved_;
  AddNewProductBloc* bloc_;
  bool saving_ = false;
  bool saved_ = false;
  QLabel* titleIcon_;
  QLabel* title_;
  QPushButton* save_;
  QPushButton* home_;
  QProgressBar* progress_;
};
